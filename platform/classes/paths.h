// File names and the file system: the mapping of drive-letter paths such as
// "C:\dir\file.ini" onto a directory tree of this machine, temporary files,
// the file and directory routines of the class library, and the program's
// own path and arguments. Names are UTF-16 here and UTF-8 on disk.
#pragma once

#include "platform/core/ustring.h"

namespace platform {

// Maps a drive-letter path to a path of this machine. The root of drive X
// is, in this order: the environment variable KVD_DRIVE_X (letter upper
// case) when set and not empty, the root given to SetDriveRoot, or
// "$XDG_DATA_HOME/kvd/drive_x" (XDG_DATA_HOME defaulting to
// "~/.local/share"). Backslashes become "/", case is kept, "." and ".."
// are resolved and ".." stops at the drive root as on the original system.
// A path without a drive letter comes back with its backslashes turned.
[[nodiscard]] String MapPath(const String& windows_path);
// Sets the root of a drive (letter in either case); an empty root restores
// the default. Raises EArgumentException for a character that is no letter.
void SetDriveRoot(char16_t drive, const String& root);
// The root that MapPath uses for a drive now, without trailing "/".
[[nodiscard]] String DriveRoot(char16_t drive);

// $TMPDIR, or "/tmp", always ending in "/".
[[nodiscard]] String GetTempPath();
// Creates a new empty file "<dir>/<pre>XXXXXX.tmp" where <pre> is at most
// the first three characters of `prefix`, and answers its name. Raises
// EOSError when the file cannot be created.
[[nodiscard]] String GetTempFileName(const String& dir, const String& prefix);

// True for an existing file that is not a directory.
[[nodiscard]] bool FileExists(const String& file_name);
[[nodiscard]] bool DirectoryExists(const String& directory);
// Creates the directory and any missing parents; true when it exists
// afterwards. Raises EInOutError "Unable to create directory" for an empty
// name.
bool ForceDirectories(const String& directory);
bool CreateDir(const String& directory);
bool RemoveDir(const String& directory);
bool DeleteFile(const String& file_name);
// Fails (false) when `new_name` exists.
bool RenameFile(const String& old_name, const String& new_name);
[[nodiscard]] String GetCurrentDir();

// The program's full path (from /proc/self/exe).
[[nodiscard]] String GetModuleFileName();
// ParamStr(0) is the program's full path, 1..ParamCount() its arguments;
// any other index gives an empty string.
[[nodiscard]] String ParamStr(int index);
[[nodiscard]] int ParamCount();

}  // namespace platform

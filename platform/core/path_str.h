// File-name strings as the class library splits them. Both '/' and '\' are
// path delimiters, so Linux paths and Windows-style paths ("C:\dir\f.ini")
// split alike; ':' counts only as the drive delimiter of "X:". New
// delimiters are written as '/'. Pure string work: nothing touches the disk.
#pragma once

#include "platform/core/ustring.h"

namespace platform {

constexpr char16_t PathDelim = u'/';

// Whether s[index] (1-based) is '/' or '\'; false when out of range.
[[nodiscard]] bool IsPathDelimiter(const String& s, int index);
// Appends '/' unless s already ends with a delimiter ("" gives "/").
[[nodiscard]] String IncludeTrailingPathDelimiter(const String& s);
// Drops one trailing delimiter.
[[nodiscard]] String ExcludeTrailingPathDelimiter(const String& s);
// Up to and including the last delimiter (or drive "X:"); "" without one.
[[nodiscard]] String ExtractFilePath(const String& file_name);
// As ExtractFilePath without the trailing delimiter, except for a root
// ("/", "C:\") or a delimiter that follows another delimiter.
[[nodiscard]] String ExtractFileDir(const String& file_name);
// What follows the last delimiter.
[[nodiscard]] String ExtractFileName(const String& file_name);
// From the last '.' of the name on, dot included; "" without one. A name
// that starts with a dot (".profile") is all extension.
[[nodiscard]] String ExtractFileExt(const String& file_name);
// Replaces the extension (or appends ext when there is none); ext carries
// its own dot.
[[nodiscard]] String ChangeFileExt(const String& file_name, const String& ext);

// `dest_name` as seen from the folder `base_name` (which ends with a
// delimiter, or names a file in that folder): "../" for every folder left,
// then the rest, delimiters written as '/'. A different drive or root, or a
// relative `dest_name`, gives `dest_name` unchanged.
[[nodiscard]] String ExtractRelativePath(const String& base_name, const String& dest_name);

}  // namespace platform

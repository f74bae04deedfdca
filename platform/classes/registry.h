// A stand-in for the operating system's registry, for the keys the system
// keeps its user settings under (such as "\Software\Quavelsoft"). Each root
// key is one INI file, "<config>/kvd/registry/<ROOT NAME>.ini" where
// <config> is $XDG_CONFIG_HOME or "~/.config": a key is the section named
// by its path below the root ("[Software\Quavelsoft\Connections]"), a value
// is a line "name=sz:text" or "name=dword:0000002A" ("@" names the default
// value; characters a line cannot hold are written as %XX). A line without
// a type prefix reads as a string, so the files can be edited by hand.
// Key and value names ignore case. Every call reads the file and every
// change writes it back at once. HKEY_LOCAL_MACHINE is a per-user file too.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/ini_files.h"
#include "platform/classes/object.h"
#include "platform/core/exception.h"

namespace platform {

class TStrings;

PLATFORM_DECLARE_EXCEPTION(ERegistryException, Exception);

using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The directory that holds the registry files.
[[nodiscard]] String RegistryDirectory();

class TRegistry : public TObject {
  PLATFORM_CLASS(TRegistry, TObject)

 public:
  // Root HKEY_CURRENT_USER, no key open.
  TRegistry();
  ~TRegistry() override;

  [[nodiscard]] HKEY RootKey() const { return root_; }
  // Closes the open key. Raises ERegistryException for an unknown root.
  void SetRootKey(HKEY root);
  // The open key's path below the root, without a leading "\".
  [[nodiscard]] const String& CurrentPath() const { return current_path_; }

  // A key starting with "\" is taken from the root, any other from the open
  // key (or the root when none is open). False when the key is missing and
  // `can_create` is false.
  bool OpenKey(const String& key, bool can_create);
  // Opens an existing key for reading: writes to it then fail.
  bool OpenKeyReadOnly(const String& key);
  void CloseKey();
  // Creates the key (true when it exists afterwards).
  bool CreateKey(const String& key);
  // Deletes the key with its subkeys and values; false when it is missing.
  bool DeleteKey(const String& key);
  [[nodiscard]] bool KeyExists(const String& key);
  [[nodiscard]] bool HasSubKeys();
  // Names of the open key's subkeys, and of its values, in file order.
  [[nodiscard]] std::vector<String> GetKeyNames();
  [[nodiscard]] std::vector<String> GetValueNames();
  // The same into a string list, which is cleared first.
  void GetKeyNames(TStrings& strings);
  void GetValueNames(TStrings& strings);

  // Value operations need an open key. Reads answer "" for a missing string
  // value; ReadInteger and ReadBool raise ERegistryException "Failed to get
  // data for '<name>'" for a missing value and "Invalid data type for
  // '<name>'" for one of another type. Writes without an open key, or to a
  // key opened read-only, raise "Failed to set data for '<name>'".
  [[nodiscard]] bool ValueExists(const String& name);
  [[nodiscard]] TRegDataType GetDataType(const String& name);
  bool DeleteValue(const String& name);
  [[nodiscard]] String ReadString(const String& name);
  void WriteString(const String& name, const String& value);
  [[nodiscard]] int ReadInteger(const String& name);
  void WriteInteger(const String& name, int value);
  [[nodiscard]] bool ReadBool(const String& name);
  void WriteBool(const String& name, bool value);

 private:
  [[nodiscard]] String Resolve(const String& key) const;
  void CheckWritable(const String& name) const;

  HKEY root_ = HKEY_CURRENT_USER;
  String current_path_;
  bool open_ = false;
  bool read_only_ = false;
};

// The INI-file interface over a registry key of the current user: sections
// are the key's subkeys, idents their values. Strings and integers read
// across types (an integer stored as text reads with ReadInteger and the
// other way round); a value keeps its type when rewritten. Nothing is
// created until something is written.
class TRegistryIniFile : public TCustomIniFile {
  PLATFORM_CLASS(TRegistryIniFile, TCustomIniFile)

 public:
  explicit TRegistryIniFile(const String& file_name);
  ~TRegistryIniFile() override;

  using TCustomIniFile::ReadSection;
  using TCustomIniFile::ReadSections;

  [[nodiscard]] String ReadString(const String& section, const String& ident, const String& default_value) override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  [[nodiscard]] int ReadInteger(const String& section, const String& ident, int default_value) override;
  void WriteInteger(const String& section, const String& ident, int value) override;
  void WriteBool(const String& section, const String& ident, bool value) override;
  [[nodiscard]] bool ValueExists(const String& section, const String& ident) override;
  [[nodiscard]] std::vector<String> ReadSection(const String& section) override;
  [[nodiscard]] std::vector<String> ReadSections() override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  void UpdateFile() override;

  [[nodiscard]] TRegistry& RegIniFile() { return reg_; }

 private:
  [[nodiscard]] String SectionKey(const String& section) const;

  TRegistry reg_;
};

}  // namespace platform

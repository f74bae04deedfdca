// The class library's INI files. TCustomIniFile holds the typed reads and
// writes, all built on ReadString/WriteString; TMemIniFile keeps the whole
// file in memory until UpdateFile; TIniFile reads the file on every call
// and writes it back on every change, as the operating system's profile
// functions did. File names such as "C:\dir\file.ini" go through MapPath.
// Sections and keys ignore case, names and values are read trimmed, and
// comments and untouched lines survive a rewrite (see ini_document.h).
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/object.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

class TIniDocument;
class TStream;
class TStrings;

class TCustomIniFile : public TObject {
  PLATFORM_CLASS(TCustomIniFile, TObject)

 public:
  explicit TCustomIniFile(String file_name);
  ~TCustomIniFile() override;

  // The name given to the constructor.
  [[nodiscard]] const String& FileName() const { return file_name_; }

  [[nodiscard]] virtual String ReadString(const String& section, const String& ident, const String& default_value) = 0;
  virtual void WriteString(const String& section, const String& ident, const String& value) = 0;

  // Decimal, or hexadecimal after "$" or "0x"; anything else gives the default.
  [[nodiscard]] virtual int ReadInteger(const String& section, const String& ident, int default_value);
  virtual void WriteInteger(const String& section, const String& ident, int value);
  // An integer other than 0 is true; written as "1" or "0".
  [[nodiscard]] virtual bool ReadBool(const String& section, const String& ident, bool default_value);
  virtual void WriteBool(const String& section, const String& ident, bool value);
  // Text in the process format settings (FloatToStr, DateToStr, TimeToStr,
  // DateTimeToStr); text that does not convert gives the default.
  [[nodiscard]] virtual double ReadFloat(const String& section, const String& ident, double default_value);
  virtual void WriteFloat(const String& section, const String& ident, double value);
  [[nodiscard]] virtual TDateTime ReadDate(const String& section, const String& ident, TDateTime default_value);
  virtual void WriteDate(const String& section, const String& ident, TDateTime value);
  [[nodiscard]] virtual TDateTime ReadDateTime(const String& section, const String& ident, TDateTime default_value);
  virtual void WriteDateTime(const String& section, const String& ident, TDateTime value);
  [[nodiscard]] virtual TDateTime ReadTime(const String& section, const String& ident, TDateTime default_value);
  virtual void WriteTime(const String& section, const String& ident, TDateTime value);
  // Bytes as upper-case hexadecimal text. Write takes the stream from its
  // position to its end. Read decodes up to the first character pair that
  // is no hex number, writes the bytes at the stream's position and
  // answers their count (a memory stream is then set back to where they
  // start, as the class library does).
  int ReadBinaryStream(const String& section, const String& ident, TStream& value);
  void WriteBinaryStream(const String& section, const String& ident, TStream& value);

  // As the class library: true when the section has at least one key.
  [[nodiscard]] virtual bool SectionExists(const String& section);
  [[nodiscard]] virtual bool ValueExists(const String& section, const String& ident);

  // Key names of a section, in file order.
  [[nodiscard]] virtual std::vector<String> ReadSection(const String& section) = 0;
  // Section names, in file order.
  [[nodiscard]] virtual std::vector<String> ReadSections() = 0;
  // "name=value" lines of a section.
  [[nodiscard]] virtual std::vector<String> ReadSectionValues(const String& section);
  // The same into a string list, which is cleared first.
  void ReadSection(const String& section, TStrings& strings);
  void ReadSections(TStrings& strings);
  void ReadSectionValues(const String& section, TStrings& strings);
  virtual void EraseSection(const String& section) = 0;
  virtual void DeleteKey(const String& section, const String& ident) = 0;
  // Writes pending changes to the file (nothing for classes that write at once).
  virtual void UpdateFile() = 0;

 private:
  String file_name_;
};

// The whole file in memory: read by the constructor (a missing file is
// empty), written only by UpdateFile, in the encoding it was read in (a
// new file in the ANSI code page).
class TMemIniFile : public TCustomIniFile {
  PLATFORM_CLASS(TMemIniFile, TCustomIniFile)

 public:
  explicit TMemIniFile(const String& file_name);
  ~TMemIniFile() override;

  using TCustomIniFile::ReadSection;
  using TCustomIniFile::ReadSections;

  [[nodiscard]] String ReadString(const String& section, const String& ident, const String& default_value) override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  [[nodiscard]] bool ValueExists(const String& section, const String& ident) override;
  [[nodiscard]] std::vector<String> ReadSection(const String& section) override;
  [[nodiscard]] std::vector<String> ReadSections() override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  void UpdateFile() override;

  // Forgets every line (the file is untouched until UpdateFile).
  void Clear();
  // The text UpdateFile would write, one entry per line; the list form
  // appends to the list.
  [[nodiscard]] std::vector<String> GetStrings() const;
  void GetStrings(TStrings& list) const;
  // Replaces the contents by these lines.
  void SetStrings(const std::vector<String>& lines);
  void SetStrings(const TStrings& list);

 private:
  std::unique_ptr<TIniDocument> doc_;
};

// Every call reads the file; every change writes it at once. Values in
// matching quotes ('...' or "...") are read without them, as the operating
// system's profile functions did.
class TIniFile : public TCustomIniFile {
  PLATFORM_CLASS(TIniFile, TCustomIniFile)

 public:
  explicit TIniFile(const String& file_name);
  ~TIniFile() override;

  using TCustomIniFile::ReadSection;
  using TCustomIniFile::ReadSections;

  [[nodiscard]] String ReadString(const String& section, const String& ident, const String& default_value) override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  [[nodiscard]] std::vector<String> ReadSection(const String& section) override;
  [[nodiscard]] std::vector<String> ReadSections() override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  void UpdateFile() override;

 private:
  TIniDocument Load() const;
  void Save(const TIniDocument& doc) const;
};

}  // namespace platform

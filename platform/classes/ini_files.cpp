/*
 * Gives typed access to INI values on top of a few string operations. The base class converts
 * integers, dates, binary data and the like to and from text, and reaches storage only through
 * ReadString, WriteString and the section readers that the two descendants supply. TMemIniFile
 * loads one document in its constructor and works on it until UpdateFile writes it out. TIniFile
 * keeps no document: each operation loads the file, and each change saves it at once.
 */
#include "platform/classes/ini_files.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/classes/ini_document.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/strings.h"
#include "platform/core/datetime.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"

namespace platform {

PLATFORM_CLASS_INFO(TCustomIniFile) {}
PLATFORM_CLASS_INFO(TMemIniFile) {}
PLATFORM_CLASS_INFO(TIniFile) {}

// --- TCustomIniFile -------------------------------------------------------

TCustomIniFile::TCustomIniFile(String file_name) : file_name_(std::move(file_name)) {}

TCustomIniFile::~TCustomIniFile() = default;

int TCustomIniFile::ReadInteger(const String& section, const String& ident, int default_value) {
  // The empty string stands for a missing value and is no valid number, so missing and malformed
  // values both give the default.
  return StrToIntDef(ReadString(section, ident, String()), default_value);
}

void TCustomIniFile::WriteInteger(const String& section, const String& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const String& section, const String& ident, bool default_value) {
  // Any integer other than 0 counts as true, so "2" and "-1" do too. Text such as "yes" is not an
  // integer and gives the default.
  return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& section, const String& ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

double TCustomIniFile::ReadFloat(const String& section, const String& ident, double default_value) {
  const String text = ReadString(section, ident, String());
  double value = 0;
  // The converted value is used only on success; an absent, empty or malformed entry gives the
  // default. The date and time readers below follow the same pattern.
  return !text.empty() && TryStrToFloat(text, value) ? value : default_value;
}

void TCustomIniFile::WriteFloat(const String& section, const String& ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDate(const String& section, const String& ident, TDateTime default_value) {
  const String text = ReadString(section, ident, String());
  TDateTime value = 0;
  return !text.empty() && TryStrToDate(text, value) ? value : default_value;
}

void TCustomIniFile::WriteDate(const String& section, const String& ident, TDateTime value) {
  WriteString(section, ident, DateToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(const String& section, const String& ident, TDateTime default_value) {
  const String text = ReadString(section, ident, String());
  TDateTime value = 0;
  return !text.empty() && TryStrToDateTime(text, value) ? value : default_value;
}

void TCustomIniFile::WriteDateTime(const String& section, const String& ident, TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

TDateTime TCustomIniFile::ReadTime(const String& section, const String& ident, TDateTime default_value) {
  const String text = ReadString(section, ident, String());
  TDateTime value = 0;
  return !text.empty() && TryStrToTime(text, value) ? value : default_value;
}

void TCustomIniFile::WriteTime(const String& section, const String& ident, TDateTime value) {
  WriteString(section, ident, TimeToStr(value));
}

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// EndUpdate must match BeginUpdate even when an Add throws, or the list would stay in its updating
// state.
void Fill(TStrings& strings, const std::vector<String>& lines) {
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const String& line : lines) strings.Add(line);
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

}  // namespace

int TCustomIniFile::ReadBinaryStream(const String& section, const String& ident, TStream& value) {
  const String text = ReadString(section, ident, String());
  std::string bytes;
  // Takes two digits per byte and stops at the first pair that is not hexadecimal, keeping the
  // bytes before it. "4F4B7" gives 0x4F and 0x4B; the odd last digit is ignored.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  // With nothing decoded the stream is neither written nor moved.
  if (bytes.empty()) return 0;
  const int64_t start = value.Position();
  value.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // A memory stream is put back to where the data starts, ready for reading; other streams stay
  // after the written bytes.
  if (dynamic_cast<TMemoryStream*>(&value)) value.SetPosition(start);
  return static_cast<int>(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const String& section, const String& ident, TStream& value) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // Only the part from the current position to the end is stored. A position past the end would
  // give a negative size, so it is raised to 0 and an empty value is written.
  std::string bytes(static_cast<size_t>(std::max<int64_t>(value.Size() - value.Position(), 0)), '\0');
  if (!bytes.empty()) value.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  String text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  WriteString(section, ident, text);
}

void TCustomIniFile::ReadSection(const String& section, TStrings& strings) { Fill(strings, ReadSection(section)); }

void TCustomIniFile::ReadSections(TStrings& strings) { Fill(strings, ReadSections()); }

void TCustomIniFile::ReadSectionValues(const String& section, TStrings& strings) {
  Fill(strings, ReadSectionValues(section));
}

// A section counts as existing only when it holds at least one pair; a bare header is listed by
// ReadSections but gives false here.
bool TCustomIniFile::SectionExists(const String& section) { return !ReadSection(section).empty(); }

bool TCustomIniFile::ValueExists(const String& section, const String& ident) {
  // Trims and folds the name the way TIniDocument builds its keys, so both agree on what matches.
  const String key = AnsiUpperCase(Trim(ident));
  for (const String& name : ReadSection(section))
    if (AnsiUpperCase(name) == key) return true;
  return false;
}

std::vector<String> TCustomIniFile::ReadSectionValues(const String& section) {
  std::vector<String> lines;
  // Values pass through the virtual ReadString, so TIniFile's lines come without enclosing quotes.
  // For that class each name also means another load of the file.
  for (const String& name : ReadSection(section)) lines.push_back(name + u"=" + ReadString(section, name, String()));
  return lines;
}

// --- TMemIniFile ----------------------------------------------------------

TMemIniFile::TMemIniFile(const String& file_name)
    : TCustomIniFile(file_name), doc_(std::make_unique<TIniDocument>()) {
  // A missing file is not an error; the document just starts empty. An empty file name skips
  // loading altogether.
  if (!file_name.empty()) doc_->LoadFromFile(MapPath(file_name), file_name);
}

TMemIniFile::~TMemIniFile() = default;

// Returns the value as stored, with any enclosing quotes, unlike TIniFile.
String TMemIniFile::ReadString(const String& section, const String& ident, const String& default_value) {
  const String* value = doc_->Find(section, ident);
  return value ? *value : default_value;
}

void TMemIniFile::WriteString(const String& section, const String& ident, const String& value) {
  doc_->Write(section, ident, value);
}

bool TMemIniFile::ValueExists(const String& section, const String& ident) {
  return doc_->Find(section, ident) != nullptr;
}

std::vector<String> TMemIniFile::ReadSection(const String& section) {
  std::vector<String> names;
  for (auto& [name, value] : doc_->SectionPairs(section)) names.push_back(name);
  return names;
}

std::vector<String> TMemIniFile::ReadSections() { return doc_->SectionNames(); }

void TMemIniFile::EraseSection(const String& section) { doc_->EraseSection(section); }

void TMemIniFile::DeleteKey(const String& section, const String& ident) { doc_->DeleteKey(section, ident); }

// The only place where this class writes to disk. The destructor does not save, so changes made
// without this call are lost.
void TMemIniFile::UpdateFile() { doc_->SaveToFile(MapPath(FileName()), FileName()); }

void TMemIniFile::Clear() { doc_->Clear(); }

std::vector<String> TMemIniFile::GetStrings() const { return doc_->Lines(); }

// Appends to the list without clearing it, unlike the readers that go through Fill.
void TMemIniFile::GetStrings(TStrings& list) const {
  list.BeginUpdate();
  try {
    for (const String& line : doc_->Lines()) list.Add(line);
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

void TMemIniFile::SetStrings(const std::vector<String>& lines) { doc_->SetLines(lines); }

// Replaces the lines in memory only; the encoding found on loading stays in force for the next
// UpdateFile.
void TMemIniFile::SetStrings(const TStrings& list) {
  std::vector<String> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  doc_->SetLines(lines);
}

// --- TIniFile -------------------------------------------------------------

TIniFile::TIniFile(const String& file_name) : TCustomIniFile(file_name) {}

TIniFile::~TIniFile() = default;

// A missing file gives an empty document, so reads fall back to their defaults and the first write
// creates the file.
TIniDocument TIniFile::Load() const {
  TIniDocument doc;
  doc.LoadFromFile(MapPath(FileName()), FileName());
  return doc;
}

void TIniFile::Save(const TIniDocument& doc) const { doc.SaveToFile(MapPath(FileName()), FileName()); }

String TIniFile::ReadString(const String& section, const String& ident, const String& default_value) {
  // The document needs a name of its own because `found` points into it; the result is copied out
  // before it is destroyed.
  const TIniDocument doc = Load();
  const String* found = doc.Find(section, ident);
  if (!found) return default_value;
  const String& value = *found;
  // One matching pair of enclosing quotes is removed: "'a b'" gives "a b". The size test keeps a
  // lone quote character from counting as both ends.
  if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

// Loading right before the change picks up what others have written to the file since the last
// call. The whole file is rewritten for each value.
void TIniFile::WriteString(const String& section, const String& ident, const String& value) {
  TIniDocument doc = Load();
  doc.Write(section, ident, value);
  Save(doc);
}

std::vector<String> TIniFile::ReadSection(const String& section) {
  std::vector<String> names;
  // SectionPairs returns its own vector, so the loop does not depend on the temporary document
  // that Load returned.
  for (auto& [name, value] : Load().SectionPairs(section)) names.push_back(name);
  return names;
}

std::vector<String> TIniFile::ReadSections() { return Load().SectionNames(); }

void TIniFile::EraseSection(const String& section) {
  TIniDocument doc = Load();
  // The file is rewritten only when something was removed, so erasing an unknown section neither
  // touches nor creates it.
  if (doc.EraseSection(section)) Save(doc);
}

void TIniFile::DeleteKey(const String& section, const String& ident) {
  TIniDocument doc = Load();
  if (doc.DeleteKey(section, ident)) Save(doc);
}

// Nothing is pending here, because each change has already been saved.
void TIniFile::UpdateFile() {}

}  // namespace platform

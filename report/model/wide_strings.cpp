// The report engine's wide-string list: line storage, text and stream
// forms, and the defined properties of its stored form.
#include "report/model/wide_strings.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/filer.h"
#include "platform/classes/reader.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/writer.h"
#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"

namespace report {

using namespace platform;

// Keeps a list of wide strings, each with an object pointer, and converts it to text, bytes and a
// stored form. Loading decodes the bytes and hands the text to SetTextStr, which splits it into
// lines, while saving encodes what GetTextStr joins. DefineProperties goes round both and handles
// the lines one by one. Reading by an index outside the list gives an empty result, whereas Insert
// and Delete throw.
PLATFORM_CLASS_INFO(TqvxWideStrings) {}

namespace {

// Reads from the current position to the end and leaves the stream there: at position 4 of 10 it
// returns 6 bytes. A position past the end counts as nothing left.
std::string RemainingBytes(TStream& stream) {
  const std::int64_t size = std::max<std::int64_t>(stream.Size() - stream.Position(), 0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  stream.ReadBuffer(bytes.data(), size);
  return bytes;
}

String FromUtf16LE(std::string_view bytes) {
  // A last odd byte is half a character and is dropped, so 5 bytes give two code units.
  if (bytes.size() % 2 != 0) bytes.remove_suffix(1);
  return CodePageToString(bytes, CP_UTF16LE);
}

// A string of the "UTF8" form holds UTF-8 bytes as 8-bit characters; in the
// text form they come back as character codes up to 255, or as the ANSI
// characters of those bytes.
String DecodeUtf8Form(const String& s) {
  // Rebuilds the original bytes first: the characters U+00C3 and U+00A9 become the bytes C3 A9,
  // which then decode to one accented letter.
  std::string bytes;
  bytes.reserve(s.size());
  for (char16_t c : s) {
    if (c <= 0xFF)
      bytes += static_cast<char>(c);
    else
      bytes += StringToAnsi(std::u16string_view(&c, 1));
  }
  // Strict: a string that is not well-formed UTF-8 reads as an empty line.
  const String text = Utf8ToString(bytes);
  // Encoding the result again shows whether decoding lost or replaced anything, since malformed
  // bytes do not come back the same.
  return StringToUtf8(text) == bytes ? text : String();
}

// Brackets the lines read from a stored form in one update.
class UpdateScope {
 public:
  explicit UpdateScope(TStrings& list) : list_(list) { list_.BeginUpdate(); }
  // Runs on an exception from the reader as well, so the list is not left in an open update.
  ~UpdateScope() { list_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TStrings& list_;
};

}  // namespace

TqvxWideStrings::TqvxWideStrings() = default;

TqvxWideStrings::~TqvxWideStrings() = default;

// Drops the object pointers along with the texts; the objects themselves are not freed.
void TqvxWideStrings::Clear() { lines_.clear(); }

int TqvxWideStrings::GetCount() const { return static_cast<int>(lines_.size()); }

// An index out of range looks the same to the caller as an empty line.
String TqvxWideStrings::Get(int index) const {
  if (index < 0 || index >= GetCount()) return String();
  return lines_[static_cast<std::size_t>(index)].text;
}

TObject* TqvxWideStrings::GetObject(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return lines_[static_cast<std::size_t>(index)].object;
}

void TqvxWideStrings::PutObject(int index, TObject* object) {
  if (index < 0 || index >= GetCount()) return;
  lines_[static_cast<std::size_t>(index)].object = object;
}

int TqvxWideStrings::Add(const String& s) {
  lines_.push_back(Line{s, nullptr});
  return GetCount() - 1;
}

int TqvxWideStrings::AddObject(const String& s, TObject* object) {
  const int index = Add(s);
  PutObject(index, object);
  return index;
}

// An index of an existing line replaces its text and keeps its object, and no line is shifted. An
// index equal to the count appends.
void TqvxWideStrings::Insert(int index, const String& s) {
  if (index >= 0 && index < GetCount()) {
    lines_[static_cast<std::size_t>(index)].text = s;
  } else if (index == GetCount()) {
    Add(s);
  } else {
    throw Exception(u"Wide String Out of Bounds");
  }
}

// Shares the range rule of Insert, so putting at the index just past the end adds a line.
void TqvxWideStrings::Put(int index, const String& s) { Insert(index, s); }

void TqvxWideStrings::Delete(int index) {
  if (index < 0 || index >= GetCount()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  lines_.erase(lines_.begin() + index);
}

// The new index counts after the line has been taken out: moving 0 to 2 in A, B, C, D gives B, C,
// A, D. Both indexes are checked before anything changes, so a throw leaves the list as it was;
// equal indexes return before the check.
void TqvxWideStrings::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  for (int index : {cur_index, new_index})
    if (index < 0 || index >= GetCount()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  Line line = std::move(lines_[static_cast<std::size_t>(cur_index)]);
  lines_.erase(lines_.begin() + cur_index);
  lines_.insert(lines_.begin() + new_index, std::move(line));
}

// Exact comparison with case respected; the first of several equal lines is found.
int TqvxWideStrings::IndexOf(const String& s) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].text == s) return static_cast<int>(i);
  return -1;
}

int TqvxWideStrings::CompareStrings(const String& s1, const String& s2) const { return s1.compare(s2); }

String TqvxWideStrings::GetTextStr() const {
  std::size_t size = 0;
  for (const Line& line : lines_) size += line.text.size() + 2;
  String text;
  text.reserve(size);
  for (const Line& line : lines_) {
    text += line.text;
    // The last line gets a break too: an empty list gives an empty text, while a list of one empty
    // line gives a single break.
    text += u"\r\n";
  }
  return text;
}

void TqvxWideStrings::SetTextStr(const String& text) {
  Clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t start = i;
    while (i < n && text[i] != u'\r' && text[i] != u'\n' && text[i] != u'\u2028') ++i;
    // A break at the end adds no empty line, so "a\r\nb\r\n" gives two lines and the output of
    // GetTextStr reads back the same, unless a line itself holds a break.
    Add(text.substr(start, i - start));
    // At most one of each is skipped, in this order, so CR LF is one break while two LFs leave an
    // empty line between them.
    if (i < n && text[i] == u'\r') ++i;
    if (i < n && text[i] == u'\n') ++i;
    if (i < n && text[i] == u'\u2028') ++i;
  }
}

void TqvxWideStrings::SaveToStream(TStream& stream) const {
  // No byte order mark is written, which is the form LoadFromWStream reads.
  const AnsiString bytes = StringToCodePage(GetTextStr(), CP_UTF16LE);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TqvxWideStrings::SaveToFile(const String& file_name) const {
  TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only when writing did not throw, so a failed save is never committed.
  file.Commit();
}

void TqvxWideStrings::LoadFromStream(TStream& stream) {
  const std::string bytes = RemainingBytes(stream);
  // The casts matter because a signed char would never equal 0xFF. The mark is cut off before
  // decoding; without it, or with nothing after it, the bytes are read as ANSI.
  if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    SetTextStr(FromUtf16LE(std::string_view(bytes).substr(2)));
  else
    SetTextStr(AnsiToString(bytes));
}

void TqvxWideStrings::LoadFromFile(const String& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TqvxWideStrings::LoadFromWStream(TStream& stream) { SetTextStr(FromUtf16LE(RemainingBytes(stream))); }

void TqvxWideStrings::DefineProperties(TFiler* filer) {
  // Each reader replaces the lines with the strings of its list value.
  const auto read_list = [this](TReader* reader, String (*convert)(const String&)) {
    reader->ReadListBegin();
    UpdateScope update(*this);
    Clear();
    while (!reader->EndOfList()) {
      const String s = reader->ReadString();
      Add(convert != nullptr ? convert(s) : s);
    }
    reader->ReadListEnd();
  };
  // The one form that is written, and only when there are lines; objects are not stored. The two
  // forms below have no writer, so a list read from them is saved in this one.
  filer->DefineProperty(
      u"UTF8W", [read_list](TReader* reader) { read_list(reader, nullptr); },
      [this](TWriter* writer) {
        writer->WriteListBegin();
        for (const Line& line : lines_) writer->WriteString(line.text);
        writer->WriteListEnd();
      },
      GetCount() > 0);
  filer->DefineProperty(u"UTF8", [read_list](TReader* reader) { read_list(reader, &DecodeUtf8Form); }, nullptr, false);
  filer->DefineProperty(u"Strings", [read_list](TReader* reader) { read_list(reader, nullptr); }, nullptr, false);
}

}  // namespace report

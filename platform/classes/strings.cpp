/*
 * Builds searching, text, delimited, name and value, and stream operations on a few virtual
 * methods such as Get, GetCount, Insert, Delete and Clear. Bulk edits run inside InOneUpdate, and
 * nested ones only raise the update count, so a whole load or assignment is reported once.
 * Incoming text is split into a vector of lines first and then stored with Clear and AddItems.
 * Loading remembers the encoding it used, and saving takes it up again unless the caller names
 * another.
 */
#include "platform/classes/safe_file.h"
#include "platform/classes/strings.h"

#include <algorithm>
#include <string_view>

#include "platform/classes/class_describer.h"
#include "platform/classes/encoding.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/stream.h"
#include "platform/classes/writer.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"

namespace platform {

namespace {

// Runs `body` inside one update of `strings`. The change event at the end
// runs also when the body raised; its own error reaches the caller unless
// the body's is already on its way.
template <typename F>
void InOneUpdate(TStrings& strings, F&& body) {
  // Outside the guarded part on purpose: if this raises, the count has not gone up and no
  // EndUpdate is owed.
  strings.BeginUpdate();
  TryFinally(std::forward<F>(body), [&strings] { strings.EndUpdate(); });
}

using Items = std::vector<std::pair<String, TObject*>>;

// CR, LF and CR LF each end one line, and a line end that closes the text opens no further line.
// The text a CR LF CR LF b LF gives three lines: a, an empty one and b.
Items SplitLines(const String& text) {
  Items lines;
  const std::size_t n = text.size();
  std::size_t p = 0;
  while (p < n) {
    const std::size_t end = std::min(text.find_first_of(u"\r\n", p), n);
    lines.emplace_back(text.substr(p, end - p), nullptr);
    p = end;
    if (p < n && text[p] == u'\r') ++p;
    if (p < n && text[p] == u'\n') ++p;
  }
  return lines;
}

// Everything up to the space counts, so tabs and line ends separate entries as well.
bool IsBlank(char16_t c) { return c <= u' '; }

}  // namespace

PLATFORM_CLASS_INFO(TStrings) {}

TStrings::TStrings() = default;

TStrings::~TStrings() = default;

int TStrings::Add(const String& s) {
  const int index = GetCount();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const String& s, TObject* object) {
  const int index = Add(s);
  // The object goes to the index Add returned, since an overriding Add may place the line
  // somewhere other than the end.
  PutObject(index, object);
  return index;
}

void TStrings::AddStrings(const TStrings& strings) {
  // The lines are collected before the first one is added, so a list can be added to itself
  // without chasing its own growth.
  Items items;
  const int count = strings.Count();
  items.reserve(count);
  for (int i = 0; i < count; ++i) items.emplace_back(strings.Get(i), strings.GetObject(i));
  InOneUpdate(*this, [&] { AddItems(std::move(items)); });
}

void TStrings::AddItems(std::vector<std::pair<String, TObject*>> items) {
  for (auto& [s, object] : items) AddObject(s, object);
}

void TStrings::InsertObject(int index, const String& s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TStrings::Exchange(int index1, int index2) {
  InOneUpdate(*this, [&] {
    const String s = Get(index1);
    TObject* object = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, object);
  });
}

void TStrings::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  InOneUpdate(*this, [&] {
    const String s = Get(cur_index);
    TObject* object = GetObject(cur_index);
    PutObject(cur_index, nullptr);  // a list owning its objects must not free it
    Delete(cur_index);
    // The new index counts in the list without the line: moving 0 to 2 in a b c leaves b c and
    // then gives b c a.
    InsertObject(new_index, s, object);
  });
}

int TStrings::IndexOf(const String& s) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (CompareStrings(Get(i), s) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfName(const String& name) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    const String s = Get(i);
    const std::size_t p = s.find(name_value_separator_);
    // A line without the separator has no name and is passed over, even when the name sought is
    // empty.
    if (p != String::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(TObject* object) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

bool TStrings::Equals(const TStrings& strings) const {
  const int count = GetCount();
  if (count != strings.GetCount()) return false;
  for (int i = 0; i < count; ++i) {
    // Compared with != and not with CompareStrings, so case differences count here; attached
    // objects are not compared.
    if (Get(i) != strings.Get(i)) return false;
  }
  return true;
}

void TStrings::DefineProperties(TFiler* filer) {
  filer->DefineProperty(
      u"Strings",
      [this](TReader* reader) {
        reader->ReadListBegin();
        BeginUpdate();
        // The update must be closed on both ways out, or update_count_ would stay raised and later
        // changes would not be reported.
        try {
          Clear();
          while (!reader->EndOfList()) Add(reader->ReadString());
        } catch (...) {
          EndUpdate();
          throw;
        }
        EndUpdate();
        reader->ReadListEnd();
      },
      [this](TWriter* writer) {
        writer->WriteListBegin();
        for (int i = 0; i < Count(); ++i) writer->WriteString(Get(i));
        writer->WriteListEnd();
      },
      Count() > 0);
}

void TStrings::Assign(TPersistent* persistent) {
  auto* strings = dynamic_cast<TStrings*>(persistent);
  if (!strings) {
    TPersistent::Assign(persistent);
    return;
  }
  // Assigning a list to itself would otherwise clear the lines before they could be copied.
  if (strings == this) return;
  const TStrings& source = *strings;
  InOneUpdate(*this, [&] {
    Clear();
    delimiter_ = source.delimiter_;
    quote_char_ = source.quote_char_;
    name_value_separator_ = source.name_value_separator_;
    strict_delimiter_ = source.strict_delimiter_;
    write_bom_ = source.write_bom_;
    encoding_ = source.encoding_;
    default_encoding_ = source.default_encoding_;
    AddStrings(source);
  });
}

void TStrings::BeginUpdate() {
  // The call comes before the count rises, and in EndUpdate after it has dropped to 0, so an
  // override of SetUpdateState finds the count at 0 both times. TStringList needs this, as its
  // events fire only at 0.
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

void TStrings::EndUpdate() {
  --update_count_;
  if (update_count_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool updating) {}

TObject* TStrings::GetObject(int index) const { return nullptr; }

void TStrings::Put(int index, const String& s) {
  TObject* object = GetObject(index);
  Delete(index);
  InsertObject(index, s, object);
}

void TStrings::PutObject(int index, TObject* object) {}

int TStrings::CompareStrings(const String& s1, const String& s2) const { return AnsiCompareText(s1, s2); }

String TStrings::GetTextStr() const {
  const int count = GetCount();
  String text;
  for (int i = 0; i < count; ++i) {
    text += Get(i);
    text += u"\r\n";
  }
  return text;
}

void TStrings::SetTextStr(const String& text) {
  Items lines = SplitLines(text);
  InOneUpdate(*this, [&] {
    Clear();
    AddItems(std::move(lines));
  });
}

// Comma text has fixed rules: comma, double quote and blanks as separators, whatever the delimiter
// properties are set to.
String TStrings::CommaText() const { return JoinDelimited(u',', u'"', false); }

void TStrings::SetCommaText(const String& text) { SplitDelimited(text, u',', u'"', false); }

String TStrings::DelimitedText() const { return JoinDelimited(delimiter_, quote_char_, strict_delimiter_); }

void TStrings::SetDelimitedText(const String& text) {
  SplitDelimited(text, delimiter_, quote_char_, strict_delimiter_);
}

String TStrings::JoinDelimited(char16_t delimiter, char16_t quote_char, bool strict) const {
  const int count = GetCount();
  // A lone empty line is written as a pair of quotes, because an empty text would be read back as
  // no lines at all.
  if (count == 1 && Get(0).empty()) return String(2, quote_char);
  String text;
  for (int i = 0; i < count; ++i) {
    const String s = Get(i);
    bool quote = false;
    for (const char16_t c : s) {
      // Quoted are the lines that SplitDelimited would break up or misread; blanks matter only
      // when not strict, because only then do they end an entry.
      if (c == quote_char || c == delimiter || (!strict && c != 0 && IsBlank(c))) {
        quote = true;
        break;
      }
    }
    if (i > 0) text += delimiter;
    text += quote ? AnsiQuotedStr(s, quote_char) : s;
  }
  return text;
}

// Unless strict, blanks separate entries just as the delimiter does: a b,c gives a, b and c, but a
// b and c when strict. The entries are complete before the list is cleared.
void TStrings::SplitDelimited(const String& text, char16_t delimiter, char16_t quote_char, bool strict) {
  const std::u16string_view all(text);
  const std::size_t n = all.size();
  std::size_t p = 0;
  auto skip_blanks = [&] {
    if (!strict) {
      while (p < n && IsBlank(all[p])) ++p;
    }
  };
  Items items;
  skip_blanks();
  while (p < n) {
    if (all[p] == quote_char) {
      std::u16string_view rest = all.substr(p);
      items.emplace_back(AnsiExtractQuotedStr(rest, quote_char), nullptr);
      // Extracting the quoted part shortens rest from the front, so its remaining length tells
      // where to go on.
      p = n - rest.size();
    } else {
      // Starting on a delimiter takes no characters and stores an empty entry, so a,,b has three
      // entries.
      const std::size_t start = p;
      while (p < n && all[p] != delimiter && (strict || !IsBlank(all[p]))) ++p;
      items.emplace_back(String(all.substr(start, p - start)), nullptr);
    }
    skip_blanks();
    if (p < n && all[p] == delimiter) {
      // A delimiter at the very end is followed by one more, empty entry, which the loop would not
      // reach: a, gives a and an empty line.
      if (p + 1 == n) items.emplace_back(String(), nullptr);
      ++p;
      skip_blanks();
    }
  }
  InOneUpdate(*this, [&] {
    Clear();
    AddItems(std::move(items));
  });
}

String TStrings::Names(int index) const {
  const String s = Get(index);
  const std::size_t p = s.find(name_value_separator_);
  return p == String::npos ? String() : s.substr(0, p);
}

String TStrings::Values(const String& name) const {
  const int index = IndexOfName(name);
  if (index < 0) return String();
  const String s = Get(index);
  // IndexOfName returns only lines that hold the separator, so the search succeeds. The value
  // starts after the first one: with = as separator, a=b=c has the value b=c.
  return s.substr(s.find(name_value_separator_) + 1);
}

void TStrings::SetValues(const String& name, const String& value) {
  const int index = IndexOfName(name);
  // An empty value removes the line instead of leaving a name with nothing behind it, and does
  // nothing when the name is missing.
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index < 0) {
    Add(name + name_value_separator_ + value);
  } else {
    Put(index, name + name_value_separator_ + value);
  }
}

String TStrings::ValueFromIndex(int index) const {
  if (index < 0) return String();
  const String s = Get(index);
  const std::size_t p = s.find(name_value_separator_);
  return p == String::npos ? String() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const String& value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index < 0) {
    Add(name_value_separator_ + value);
  } else {
    Put(index, Names(index) + name_value_separator_ + value);
  }
}

const TEncoding* TStrings::DefaultEncoding() const {
  return default_encoding_ ? default_encoding_ : TEncoding::Default();
}

void TStrings::LoadFromStream(TStream& stream, const TEncoding* encoding) {
  InOneUpdate(*this, [&] {
    // Reading starts at the current position, so bytes before it are left out; a position past the
    // end counts as nothing to read.
    const std::int64_t size = std::max<std::int64_t>(stream.Size() - stream.Position(), 0);
    TBytes buffer(static_cast<std::size_t>(size));
    stream.ReadBuffer(buffer.data(), size);
    // The encoding may arrive as null and is used below, so this call has to settle it. The number
    // returned is how many leading bytes to skip before decoding.
    const std::size_t preamble = TEncoding::GetBufferEncoding(buffer, encoding, DefaultEncoding());
    encoding_ = encoding;
    SetTextStr(encoding->GetString(buffer.data() + preamble, buffer.size() - preamble));
  });
}

void TStrings::LoadFromFile(const String& file_name, const TEncoding* encoding) {
  // Others may read the file during the load but not write to it.
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream, encoding);
}

void TStrings::SaveToStream(TStream& stream, const TEncoding* encoding) const {
  // The caller's choice comes first, then the encoding of the last load, then the default, so a
  // file that is loaded and saved again keeps its encoding.
  if (!encoding) encoding = encoding_ ? encoding_ : DefaultEncoding();
  TBytes bytes = write_bom_ ? encoding->GetPreamble() : TBytes();
  const TBytes text = encoding->GetBytes(GetTextStr());
  bytes.insert(bytes.end(), text.begin(), text.end());
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TStrings::SaveToFile(const String& file_name, const TEncoding* encoding) const {
  TSafeFile file(file_name);
  SaveToStream(file.Stream(), encoding);
  // Commit puts the new file in place. When SaveToStream raises, this is not reached, and the
  // destructor of file removes the temporary one.
  file.Commit();
}

}  // namespace platform

// The XML item tree, the document that loads, saves and swaps subtrees to
// disk, and the attribute-text helpers.
#include "report/model/xml_document.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/list.h"
#include "platform/classes/paths.h"
#include "platform/classes/safe_file.h"
#include "platform/core/datetime.h"
#include "platform/core/numconv.h"
#include "platform/core/path_str.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/core/variant.h"
#include "report/model/xml_reader.h"
#include "report/model/xml_writer.h"

namespace report {

using namespace platform;

// Keeps an XML tree in memory and moves marked subtrees to and from disk. Attributes are not
// parsed into a list: each item holds the raw text of its start tag, which the property methods
// search and edit in place, escaping on write and unescaping on read. An item owns its children
// and knows its parent, so deleting it frees the subtree and detaches it from the tree. The
// document owns the root and one backing stream, either the partially loaded source or a temporary
// file. An unloaded item keeps only its offset in that stream, so the stream has to outlive such
// items or be replaced by a copy with the same offsets.
PLATFORM_CLASS_INFO(TqvxXMLItem) {}
PLATFORM_CLASS_INFO(TqvxXMLDocument) {}

// ---- Attribute text ------------------------------------------------------------

namespace {

// Characters XML 1.0 forbids even as references are written as a
// hexadecimal reference to a private-use letter, which the reader maps
// back: a control character below 32 as U+E000 + code, U+FFFE and U+FFFF as
// U+E0FE and U+E0FF, a surrogate without its partner as its code + 0x1000
// (U+E800..U+EFFF).
constexpr char16_t kControlBase = 0xE000;
constexpr char16_t kNonCharBase = 0xE0FE;  // U+FFFE
constexpr char16_t kSurrogateShift = 0x1000;

bool IsForbiddenControl(char16_t c) { return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether `c` may need a reference; surrogates only when unpaired.
bool NeedsEscape(char16_t c) {
  // This is only a quick filter. A correct surrogate pair is flagged too, which merely sends the
  // text down the slow path, where StandIn returns 0 for both halves and they are copied
  // unchanged.
  return c < 0x20 || c == u'"' || c == u'&' || c == u'<' || c == u'>' || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE;
}

// The private-use letter standing for text[i], 0 when it may be written as
// it is.
char16_t StandIn(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  // Code 1 becomes U+E001 and is written as &#xE001;. A real U+E001 in the text is written as the
  // plain letter, so the two stay distinct when read back.
  if (IsForbiddenControl(c)) return static_cast<char16_t>(kControlBase + c);
  if (c >= 0xFFFE) return static_cast<char16_t>(kNonCharBase + (c - 0xFFFE));
  if (IsHighSurrogate(c) && !(i + 1 < text.size() && IsLowSurrogate(text[i + 1])))
    return static_cast<char16_t>(c + kSurrogateShift);
  if (IsLowSurrogate(c) && !(i > 0 && IsHighSurrogate(text[i - 1]))) return static_cast<char16_t>(c + kSurrogateShift);
  return 0;
}

}  // namespace

void qvxAppendXMLEscaped(String& out, std::u16string_view text) {
  // Text with nothing to escape is appended in one piece; otherwise the clean start is copied as a
  // block and the loop begins at the first flagged character.
  const auto first = std::find_if(text.begin(), text.end(), NeedsEscape);
  if (first == text.end()) {
    out.append(text);
    return;
  }
  std::size_t i = static_cast<std::size_t>(first - text.begin());
  out.append(text.substr(0, i));
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\t': out += u"&#9;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\r': out += u"&#13;"; break;
      case u'"': out += u"&#34;"; break;
      case u'&': out += u"&#38;"; break;
      case u'<': out += u"&#60;"; break;
      case u'>': out += u"&#62;"; break;
      default:
        if (const char16_t letter = StandIn(text, i)) {
          out += u"&#x";
          // Shifts 12, 8, 4 and 0 give exactly four digits, enough for any UTF-16 unit.
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(letter >> shift) & 0xF];
          out += u';';
        } else {
          out += c;
        }
    }
  }
}

String qvxXMLEscape(const String& text) {
  if (std::none_of(text.begin(), text.end(), NeedsEscape)) return text;
  String out;
  qvxAppendXMLEscaped(out, text);
  return out;
}

namespace {

// A hexadecimal reference: that of a letter standing in for a forbidden
// character gives the character back, any other its code.
bool HexCharCode(std::u16string_view digits, int& code) {
  // `digits` still includes the leading x, so at most six hex digits pass and the largest value,
  // 0xFFFFFF, fits an int.
  if (digits.size() < 2 || (digits[0] != u'x' && digits[0] != u'X') || digits.size() > 7) return false;
  code = 0;
  for (char16_t c : digits.substr(1)) {
    int v;
    if (c >= u'0' && c <= u'9') {
      v = c - u'0';
    } else if ((c | 0x20) >= u'a' && (c | 0x20) <= u'f') {
      v = (c | 0x20) - u'a' + 10;
    } else {
      return false;
    }
    code = code * 16 + v;
  }
  if (code >= kControlBase && code < kControlBase + 0x20 && IsForbiddenControl(static_cast<char16_t>(code - kControlBase))) {
    code -= kControlBase;
  } else if (code == kNonCharBase || code == kNonCharBase + 1) {
    code += 0xFFFE - kNonCharBase;
  } else if (code >= 0xD800 + kSurrogateShift && code <= 0xDFFF + kSurrogateShift) {
    code -= kSurrogateShift;
  }
  return true;
}

void AppendCharCode(String& out, std::u16string_view digits) {
  int code = 0;
  if (!digits.empty() && digits.size() <= 7 &&
      std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    for (char16_t c : digits) code = code * 10 + (c - u'0');
  } else if (!HexCharCode(digits, code)) {
    code = StrToInt(String(digits));  // EConvertError for a bad number
  }
  if (code < 0 || code > 0x10FFFF) throw EConvertError(u"Invalid character reference &#" + String(digits) + u";");
  if (code <= 0xFFFF) {
    out += static_cast<char16_t>(code);
  } else {
    // Codes past U+FFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
    // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
    out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
}

}  // namespace

// Works in a single pass and does not look at its own output again, so "&amp;lt;" yields "&lt;"
// and not "<".
String qvxXMLUnescape(std::u16string_view text) {
  std::size_t i = text.find(u'&');
  if (i == std::u16string_view::npos) return String(text);
  static constexpr std::pair<std::u16string_view, char16_t> kNamed[] = {
      {u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}};
  const std::u16string_view view = text;
  const std::size_t n = text.size();
  String out(text.substr(0, i));
  while (i < n) {
    const char16_t c = text[i];
    if (c != u'&' || i + 1 >= n) {
      out += c;
      ++i;
      continue;
    }
    // The shortest reference, such as "&#9;", has three characters after the ampersand.
    if (n - i - 1 >= 3 && text[i + 1] == u'#') {
      // Everything up to the next ';' is taken as the number, however far away it is, so text that
      // isn't a number there raises EConvertError.
      const std::size_t semi = text.find(u';', i + 2);
      if (semi != std::u16string_view::npos) {
        AppendCharCode(out, text.substr(i + 2, semi - i - 2));
        i = semi + 1;
        continue;
      }
      out += c;  // "&#" without ';' stays
      ++i;
      continue;
    }
    bool replaced = false;
    for (const auto& [form, ch] : kNamed) {
      if (view.substr(i, form.size()) == form) {
        out += ch;
        i += form.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += c;
      ++i;
    }
  }
  return out;
}

String qvxVariantToXMLText(const Variant& value) {
  switch (value.VarType()) {
    case varSmallint:
    case varInteger:
    case varByte:
      return IntToStr(value.AsInteger());
    case varSingle:
    case varDouble:
    case varCurrency:
      return FloatToStr(value.AsDouble());
    case varDate:
      return DateToStr(value.AsDate());
    case varOleStr:
    case varVariant:
    case varString:
    case varUString:
      return qvxXMLEscape(VarToStr(value));
    case varBoolean:
      return value.AsBoolean() ? u"1" : u"0";
    default:
      return String();
  }
}

// ---- TqvxXMLItem ------------------------------------------------------------------

TqvxXMLItem::TqvxXMLItem() = default;

TqvxXMLItem::~TqvxXMLItem() {
  // The children go first, then the parent's list entry; without the second step the parent would
  // later delete this item again.
  Clear();
  if (parent_ != nullptr) parent_->RemoveChild(this);
}

TqvxXMLItem* TqvxXMLItem::Add() {
  auto* item = new TqvxXMLItem;
  AddItem(item);
  return item;
}

void TqvxXMLItem::AddItem(TqvxXMLItem* item) {
  PLATFORM_ASSERT(item != nullptr && item != this);
  if (!items_) items_ = std::make_unique<TList>();
  items_->Add(item);
  // The item is appended before it is removed, which also handles a child already in this list: A,
  // B with A added becomes A, B, A, and removing the first match leaves B, A.
  if (item->parent_ != nullptr) item->parent_->RemoveChild(item);
  item->parent_ = this;
}

void TqvxXMLItem::InsertItem(int index, TqvxXMLItem* item) {
  // When `index` is out of range the move fails after the item was added, so it stays as the last
  // child and is owned by this item.
  AddItem(item);
  items_->Move(items_->Count() - 1, index);
}

void TqvxXMLItem::RemoveChild(TqvxXMLItem* item) {
  // Leaves the item's parent_ as it is; AddItem overwrites it right after the call.
  if (items_) items_->Remove(item);
}

void TqvxXMLItem::Clear() {
  if (items_) {
    for (int i = 0; i < items_->Count(); ++i) {
      auto* child = static_cast<TqvxXMLItem*>(items_->Items(i));
      child->parent_ = nullptr;  // spares the search in this list
      delete child;
    }
    items_.reset();
  }
  // Also applies when there were no children. UnloadItem relies on this to mark the item, and
  // LoadItem reads only items in this state.
  if (unloadable_) loaded_ = false;
}

TqvxXMLItem* TqvxXMLItem::ItemAt(int index) const {
  // The list exists only after a first AddItem and is dropped by Clear, so an item without one has
  // to raise the error itself.
  if (!items_) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return static_cast<TqvxXMLItem*>(items_->Items(index));
}

int TqvxXMLItem::Count() const { return items_ ? items_->Count() : 0; }

int TqvxXMLItem::Find(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(ItemAt(i)->name_, name)) return i;
  return -1;
}

TqvxXMLItem* TqvxXMLItem::FindItem(const String& name) {
  const int i = Find(name);
  if (i >= 0) return ItemAt(i);
  // A failed lookup changes the tree; use Find to test whether a child exists.
  TqvxXMLItem* item = Add();
  item->name_ = name;
  return item;
}

int TqvxXMLItem::IndexOf(const TqvxXMLItem* item) const {
  return items_ ? items_->IndexOf(const_cast<TqvxXMLItem*>(item)) : -1;
}

TqvxXMLItem* TqvxXMLItem::Root() {
  TqvxXMLItem* item = this;
  while (item->parent_ != nullptr) item = item->parent_;
  return item;
}

std::int64_t TqvxXMLItem::Offset() const {
  // The cast must come before the shift, since the 8-bit field would otherwise be promoted to a
  // 32-bit int.
  return (static_cast<std::int64_t>(hi_offset_) << 32) | lo_offset_;
}

void TqvxXMLItem::SetOffset(std::int64_t offset) {
  // An offset of 4294967301 is kept as high part 1 and low part 5.
  hi_offset_ = static_cast<std::uint8_t>(offset / 4294967296LL);
  lo_offset_ = static_cast<std::uint32_t>(offset % 4294967296LL);
}

std::int64_t TqvxXMLItem::FindProp(const String& name) const {
  // Upper-casing keeps the length, so positions carry over to text_.
  const String haystack = AnsiUpperCase(u" " + text_);
  // The blank put before the text lets the first attribute match too, and makes the blank's
  // position in the haystack equal the name's position in text_. For a="1" b="2" the needle for b
  // is found at 6, where b stands.
  const String needle = u" " + AnsiUpperCase(name) + u"=\"";
  const std::size_t pos = haystack.find(needle);
  return pos == String::npos ? -1 : static_cast<std::int64_t>(pos);
}

String TqvxXMLItem::PropValue(const String& name) const {
  const std::int64_t pos = FindProp(name);
  if (pos < 0) return String();
  // Skips the name, the equals sign and the opening quote. A value without a closing quote runs to
  // the end of the text.
  const std::size_t start = static_cast<std::size_t>(pos) + name.size() + 2;
  std::size_t end = text_.find(u'"', start);
  if (end == String::npos) end = text_.size();
  return qvxXMLUnescape(text_.substr(start, end - start));
}

bool TqvxXMLItem::PropExists(const String& name) const { return FindProp(name) >= 0; }

void TqvxXMLItem::SetPropValue(const String& name, const String& value) {
  String pair = name + u"=\"" + qvxXMLEscape(value) + u"\"";
  const std::int64_t pos = FindProp(name);
  if (pos >= 0) {
    const auto start = static_cast<std::size_t>(pos);
    const std::size_t close = text_.find(u'"', start + name.size() + 2);
    const std::size_t end = close == String::npos ? text_.size() : close + 1;
    // Replaces from the name through the closing quote, so the order of the attributes and the
    // blanks around them are kept.
    text_.replace(start, end - start, pair);
    return;
  }
  // Without this blank FindProp would not find the new attribute, as it accepts a name only at the
  // start or after a blank.
  if (!text_.empty() && text_.back() != u' ') pair.insert(pair.begin(), u' ');
  text_ += pair;
}

void TqvxXMLItem::DeleteProp(const String& name) {
  const std::int64_t pos = FindProp(name);
  if (pos < 0) return;
  // Emptying the value first gives the attribute a known length, the name plus three characters,
  // while its start position stays valid.
  SetPropValue(name, String());
  // Name="" and the blank after it.
  const auto start = static_cast<std::size_t>(pos);
  // The fourth character is the following blank. The last attribute has none, so the length is cut
  // to what is left; a blank before it then remains, which SetPropValue takes into account.
  text_.erase(start, std::min(name.size() + 4, text_.size() - start));
}

// ---- TqvxXMLDocument -------------------------------------------------------------

TqvxXMLDocument::TqvxXMLDocument() : root_(new TqvxXMLItem) {}

TqvxXMLDocument::~TqvxXMLDocument() {
  DeleteTempFile();
  delete root_;
}

void TqvxXMLDocument::DeleteTempFile() {
  if (temp_file_created_) {
    // The stream has to be closed before the file can be deleted, because CreateTempFile opens it
    // for exclusive use.
    delete temp_stream_;
    temp_stream_ = nullptr;
    DeleteFile(temp_file_);
    temp_file_created_ = false;
    temp_file_.clear();
  }
  // Reached with a stream only when it came from a partial load; that one is freed, but its file
  // is left alone.
  delete temp_stream_;
  temp_stream_ = nullptr;
}

void TqvxXMLDocument::Clear() {
  // Removes the children only; the root object itself, with its name and attribute text, remains.
  root_->Clear();
  DeleteTempFile();
}

void TqvxXMLDocument::LoadFromStream(TStream* stream, bool allow_partial_loading) {
  // The document's own backing stream can't be loaded from, as the next step frees it.
  PLATFORM_ASSERT(stream != nullptr && stream != temp_stream_);
  DeleteTempFile();
  // Ownership is taken before anything is read, so the stream is still freed later if the reader
  // raises an exception.
  if (allow_partial_loading) temp_stream_ = stream;
  root_->Clear();
  root_->SetOffset(0);
  old_version_ = false;
  TqvxXMLReader reader(stream);
  reader.ReadHeader();
  old_version_ = reader.OldFormat();
  // Items read back later are taken as UTF-8, so a file of the old form is
  // loaded whole.
  reader.ReadRootItem(root_, !allow_partial_loading || old_version_);
}

void TqvxXMLDocument::SaveToStream(TStream* stream) {
  TqvxXMLWriter writer(stream);
  writer.SetAutoIndent(auto_indent_);
  // Gives the writer access to the children of unloaded items, which exist only in this stream.
  writer.SetTempStream(temp_stream_);
  writer.WriteHeader();
  writer.WriteRootItem(root_);
}

void TqvxXMLDocument::LoadFromFile(const String& file_name) {
  // The file is opened before the load begins, so when opening fails the current tree and its
  // stream are untouched.
  LoadFromStream(new TFileStream(file_name, fmOpenRead | fmShareDenyWrite), true);
}

void TqvxXMLDocument::SaveToFile(const String& file_name) {
  // Items not yet read come from the old file, which stays readable while
  // the new one takes its name.
  platform::TSafeFile file(file_name);
  SaveToStream(&file.Stream());
  file.Commit();
  // The old stream is needed until the new file is complete. The reload then rebuilds the tree, so
  // pointers to items below the root are invalid after a save; Root() stays the same object.
  DeleteTempFile();
  LoadFromFile(file_name);
}

void TqvxXMLDocument::CreateTempFile() {
  String dir = temp_dir_;
  // An unset or missing directory falls back to the system's temporary directory.
  if (dir.empty() || !DirectoryExists(dir)) dir = GetTempPath();
  const String name = GetTempFileName(IncludeTrailingPathDelimiter(dir), u"qv");
  TStream* file = nullptr;
  try {
    file = new TFileStream(name, fmOpenReadWrite | fmShareExclusive);
    // Items still unloaded from a partial load keep their offsets: the
    // temporary file starts as a copy of the stream they were read from.
    if (temp_stream_ != nullptr) file->CopyFrom(*temp_stream_, 0);
  } catch (...) {
    delete file;
    DeleteFile(name);
    throw;
  }
  // The old stream is given up only once the copy has succeeded; a failure before this leaves the
  // document as it was.
  delete temp_stream_;
  temp_stream_ = file;
  temp_file_ = name;
  temp_file_created_ = true;
}

void TqvxXMLDocument::UnloadItem(TqvxXMLItem* item) {
  if (item == nullptr || !item->loaded_ || !item->unloadable_) return;
  if (!temp_file_created_) CreateTempFile();
  // The end of the file is where the item's start tag will stand, and so becomes its offset. Each
  // unload appends anew; space used by earlier copies is not reused.
  const std::int64_t end = temp_stream_->Seek(0, soEnd);
  {
    TqvxXMLWriter writer(temp_stream_);
    writer.SetTempStream(temp_stream_);
    writer.WriteRootItem(item);
  }
  // The offset changes and the children are freed only after writing, so an exception in the
  // writer leaves the item loaded. Pointers to its descendants are invalid afterwards.
  item->SetOffset(end);
  item->Clear();
}

void TqvxXMLDocument::LoadItem(TqvxXMLItem* item) {
  if (temp_stream_ == nullptr || item == nullptr || !item->unloadable_ || item->loaded_) return;
  // The reader overwrites name and attribute text with the stored ones; saving them here keeps
  // changes made while the item was unloaded.
  const String name = item->name_;
  const String text = item->text_;
  temp_stream_->SetPosition(item->Offset());
  {
    TqvxXMLReader reader(temp_stream_);
    reader.ReadRootItem(item, true);
  }
  item->name_ = name;
  item->text_ = text;
  // Clear reset this flag and the reader does not set it, so it is set here, and only after a
  // successful read.
  item->loaded_ = true;
}

}  // namespace report

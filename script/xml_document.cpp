// The interpreter's XML model: items, escaping, attribute access on the
// raw attribute text, and the reader and writer over bytes in memory. The
// stream entry points are in xml_stream.cpp.
#include "script/xml_document.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace script {

using platform::S;

namespace {

// Reads XML bytes into a tree of items and writes such a tree back. The attributes of an element
// stay one raw, still escaped string, which the property methods search and edit, so a value is
// escaped when set and unescaped when read. An item owns the children in its list and deletes them
// with itself. The reader goes tag by tag, recursing for children and dropping text between tags;
// the writer gathers its output in a buffer that WriteRootItem flushes at the end. In both
// directions the header comes before the root item.
constexpr size_t kBufferSize = 4096;
// The deepest element nesting a document may have.
constexpr int kMaxDepth = 1024;

// Plain ASCII is converted here; the first character beyond it hands the whole string to the
// library.
String UpperCopy(const String& s) {
  for (char16_t c : s) {
    if (c >= 0x80) return platform::AnsiUpperCase(s);
  }
  String r = s;
  for (char16_t& c : r) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return r;
}

// Decodes and encodes again: malformed bytes do not come back the same. Pure ASCII needs no such
// round trip.
bool IsValidUtf8(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c >= 0x80) return platform::StringToUtf8(platform::Utf8ToString(bytes)) == bytes;
  }
  return true;
}

String DecimalRef(char16_t c) {
  String r = u"&#";
  r += platform::S(std::to_string(static_cast<int>(c)));
  r += u';';
  return r;
}

}  // namespace

// The reader depends on this: a raw '>' would end the tag early, a raw '<' raises, and a raw quote
// would end the value in PropValue. '<' becomes "&#60;".
String qsXMLEscape(const String& text) {
  String r;
  r.reserve(text.size() + 8);
  for (char16_t c : text) {
    switch (c) {
      case 10:
      case 13:
      case u'"':
      case u'<':
      case u'>':
      case u'&':  // every ampersand, so that a literal "&#N;" survives reading
        r += DecimalRef(c);
        break;
      default:
        r += c;
    }
  }
  return r;
}

String qsXMLUnescape(const String& text) {
  if (text.find(u'&') == String::npos) return text;
  String r;
  r.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char16_t c = text[i];
    if (c == u'&' && i + 1 < n) {
      // Only decimal references and "&quot;" are decoded; other entities, and a reference without
      // a semicolon, are copied as they stand. "&#65;" gives "A" and reading goes on behind the
      // semicolon.
      if (i + 3 < n && text[i + 1] == u'#') {
        size_t semi = text.find(u';', i + 2);
        if (semi != String::npos) {
          // Past U+FFFF a surrogate pair; a code that names no character U+FFFD.
          const int code = platform::StrToInt(text.substr(i + 2, semi - i - 2));
          platform::AppendCodePoint(r, code < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(code));
          i = semi + 1;
          continue;
        }
      } else if (text.compare(i + 1, 5, u"quot;") == 0) {
        r += u'"';
        i += 6;
        continue;
      }
    }
    r += c;
    ++i;
  }
  return r;
}

// --- TqsXMLItem

PLATFORM_CLASS_INFO(TqsXMLItem) {}

// The children go first, then the item leaves its parent's list, so deleting an item directly
// leaves no dangling pointer there.
TqsXMLItem::~TqsXMLItem() {
  Clear();
  if (parent_ != nullptr) parent_->Unlink(this);
}

void TqsXMLItem::Unlink(TqsXMLItem* child) {
  if (!items_) return;
  auto it = std::find(items_->begin(), items_->end(), child);
  if (it != items_->end()) items_->erase(it);
}

TqsXMLItem* TqsXMLItem::Add() {
  auto* item = new TqsXMLItem();
  if (!items_) items_ = std::make_unique<std::vector<TqsXMLItem*>>();
  items_->push_back(item);
  item->parent_ = this;
  return item;
}

// Takes ownership of the item, moving it away from its old parent. With children A, B, C, adding A
// again gives A, B, C, A for a moment and then B, C, A.
void TqsXMLItem::AddItem(TqsXMLItem* item) {
  if (!items_) items_ = std::make_unique<std::vector<TqsXMLItem*>>();
  items_->push_back(item);
  if (item->parent_ != nullptr) {
    // The first occurrence: when the old parent is this item, that is the
    // item's old place, so it ends up last.
    auto& old = *item->parent_->items_;
    auto it = std::find(old.begin(), old.end(), item);
    if (it != old.end()) old.erase(it);
  }
  item->parent_ = this;
}

void TqsXMLItem::InsertItem(int index, TqsXMLItem* item) {
  AddItem(item);
  // AddItem has put the item last; it is taken off and placed again. The index therefore counts
  // without the item's old place: in A, B, C, inserting A at 1 gives B, A, C. An index out of
  // range goes to the nearer end.
  items_->pop_back();
  index = std::clamp(index, 0, static_cast<int>(items_->size()));
  items_->insert(items_->begin() + index, item);
}

void TqsXMLItem::Clear() {
  if (!items_) return;
  // The list is detached and each child's parent link cut before the delete, otherwise the child's
  // destructor would erase from the list being walked.
  auto items = std::move(items_);
  for (TqsXMLItem* child : *items) {
    child->parent_ = nullptr;
    delete child;
  }
}

TqsXMLItem* TqsXMLItem::ItemAt(int index) const {
  if (index < 0 || index >= Count()) {
    throw platform::EListError(S("List index out of bounds (" + std::to_string(index) + ")"));
  }
  return (*items_)[index];
}

int TqsXMLItem::Find(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (platform::AnsiSameText((*items_)[i]->name_, name)) return i;
  }
  return -1;
}

// Finds the first child of that name, ignoring case, or appends an empty one, so the result is
// never nullptr. Use Find to look without changing the tree.
TqsXMLItem* TqsXMLItem::FindItem(const String& name) {
  int i = Find(name);
  if (i >= 0) return (*items_)[i];
  TqsXMLItem* item = Add();
  item->name_ = name;
  return item;
}

int TqsXMLItem::IndexOf(const TqsXMLItem* item) const {
  for (int i = 0; i < Count(); ++i) {
    if ((*items_)[i] == item) return i;
  }
  return -1;
}

TqsXMLItem* TqsXMLItem::Root() {
  TqsXMLItem* r = this;
  while (r->parent_ != nullptr) r = r->parent_;
  return r;
}

// Leaves the old parent's list but does not enter the new one's; AddItem does both.
void TqsXMLItem::SetParent(TqsXMLItem* parent) {
  if (parent_ != nullptr) parent_->Unlink(this);
  parent_ = parent;
}

// A deep copy that replaces the children. With nullptr the children are dropped and the name, text
// and data stay. The source must not lie below this item, since Clear would free it first.
void TqsXMLItem::Assign(const TqsXMLItem* item) {
  Clear();
  if (item == nullptr) return;
  name_ = item->name_;
  text_ = item->text_;
  data_ = item->data_;
  for (int i = 0; i < item->Count(); ++i) Add()->Assign((*item->items_)[i]);
}

size_t TqsXMLItem::FindProp(const String& name) const {
  // The blank put in front lets the first attribute match too and keeps "b" from matching inside
  // "ab". In a="1" b="2" the needle for b is found at 6 in hay, which is where b stands in text_.
  String hay = u" " + UpperCopy(text_);
  String needle = u" " + UpperCopy(name) + u"=\"";
  size_t p = hay.find(needle);
  return p == String::npos ? p : p;  // index in hay of the blank = index in text_ of the name
}

String TqsXMLItem::PropValue(const String& name) const {
  size_t p = FindProp(name);
  if (p == String::npos) return String();
  // Skips the name, the equals sign and the opening quote: for b at 6 the value starts at 9.
  // Without a closing quote it runs to the end of the text.
  size_t start = p + name.size() + 2;
  size_t end = text_.find(u'"', start);
  if (end == String::npos) end = text_.size();
  return qsXMLUnescape(text_.substr(start, end - start));
}

bool TqsXMLItem::PropExists(const String& name) const { return FindProp(name) != String::npos; }

void TqsXMLItem::SetPropValue(const String& name, const String& value) {
  String pair = name + u"=\"" + qsXMLEscape(value) + u"\"";
  size_t p = FindProp(name);
  size_t at;
  if (p != String::npos) {
    size_t start = p + name.size() + 2;
    size_t end = text_.find(u'"', start);
    end = end == String::npos ? text_.size() : end + 1;
    // The old pair goes with its closing quote and the new one takes its place, so the order of
    // attributes is kept. A new name is appended.
    text_.erase(p, end - p);
    at = p;
  } else {
    at = text_.size();
  }
  // Keeps pairs apart, as FindProp needs a blank before a name: setting b on a="1" inserts at 5
  // with a blank in front.
  if (at > 0 && text_[at - 1] != u' ') pair.insert(pair.begin(), u' ');
  text_.insert(at, pair);
}

// --- TqsXMLDocument

PLATFORM_CLASS_INFO(TqsXMLDocument) {}

TqsXMLDocument::TqsXMLDocument() : root_(std::make_unique<TqsXMLItem>()) {}
TqsXMLDocument::~TqsXMLDocument() = default;

void TqsXMLDocument::Clear() { root_->Clear(); }

void TqsXMLDocument::LoadFromBytes(std::string_view bytes) {
  TqsXMLReader reader(bytes);
  // The old children are gone before anything is parsed, so a load that raises leaves an empty or
  // partly filled tree.
  root_->Clear();
  reader.ReadHeader();
  reader.ReadRootItem(root_.get());
}

std::string TqsXMLDocument::SaveToBytes() {
  TqsXMLWriter writer;
  writer.SetAutoIndent(auto_indent_);
  writer.WriteHeader();
  writer.WriteRootItem(root_.get());
  return writer.Output();
}

// --- TqsXMLReader

TqsXMLReader::TqsXMLReader(std::string_view bytes)
    : memory_(bytes), size_(static_cast<int64_t>(bytes.size())) {}

void TqsXMLReader::RaiseException() { throw platform::Exception("Invalid file format"); }

bool TqsXMLReader::FillBuffer() {
  if (!fill_) return false;
  buffer_.resize(kBufferSize);
  buf_pos_ = 0;
  buf_end_ = fill_(buffer_.data(), kBufferSize);
  return buf_end_ > 0;
}

TqsXMLReader::~TqsXMLReader() {
  // The buffer may have read ahead; this puts the stream back just behind the last byte actually
  // consumed.
  if (seek_) seek_(position_);
}

void TqsXMLReader::SetPosition(int64_t position) {
  position_ = position;
  // Buffered bytes belong to the old position and are discarded.
  buf_pos_ = buf_end_ = 0;
  if (seek_) seek_(position);
}

// Returns -1 at the end of input. Bytes go through unsigned char so that 0xFF is 255 and not
// mistaken for the end. A memory source bypasses the buffer, while position_ counts consumed bytes
// for both.
int TqsXMLReader::NextByte() {
  if (buf_pos_ >= buf_end_) {
    if (stream_ == nullptr) {
      if (position_ >= size_) return -1;
      ++position_;
      return static_cast<unsigned char>(memory_[position_ - 1]);
    }
    if (!FillBuffer()) return -1;
  }
  ++position_;
  return static_cast<unsigned char>(buffer_[buf_pos_++]);
}

// Splits the next tag at its first blank into name and attributes, skipping text and comments.
// False, with both empty, means the input ended before a tag; an end inside a tag raises.
bool TqsXMLReader::ReadTag(std::string& name, std::string& attributes) {
  name.clear();
  attributes.clear();
  int c;
  for (;;) {
    do {
      c = NextByte();
      if (c < 0) return false;
    } while (c != '<');
    std::string tag;
    for (;;) {
      c = NextByte();
      if (c < 0 || c == '<') RaiseException();
      if (c == '>') break;
      tag += static_cast<char>(c);
    }
    if (tag.size() >= 3 && tag.compare(0, 3, "!--") == 0) {
      // A comment: the '>' just read ends it only when two hyphens precede it.
      if (!(tag.size() >= 5 && tag.compare(tag.size() - 2, 2, "--") == 0)) {
        int h = 0;
        for (;;) {
          c = NextByte();
          if (c < 0) return false;
          if (c == '>' && h >= 2) break;
          h = c == '-' ? h + 1 : 0;
        }
      }
      continue;
    }
    // One blank before the '>' is dropped, so "<a >" is named "a"; "<a />" gives the name "a" and
    // the attributes "/".
    if (!tag.empty() && tag.back() == ' ') tag.pop_back();
    size_t blank = tag.find(' ');
    if (blank == std::string::npos) {
      name = std::move(tag);
    } else {
      name = tag.substr(0, blank);
      attributes = tag.substr(blank + 1);
    }
    return true;
  }
}

void TqsXMLReader::ReadHeader() {
  std::string name, attributes;
  // The result can be ignored: at the end of input the name is empty and fails the test below.
  ReadTag(name, attributes);
  if (name.compare(0, 4, "?xml") != 0) RaiseException();
}

void TqsXMLReader::ReadRootItem(TqsXMLItem* item) { ReadItem(item, 0); }

void TqsXMLReader::ReadItem(TqsXMLItem* item, int depth) {
  std::string name, attributes;
  ReadTag(name, attributes);
  String uname = platform::AnsiToString(name);
  last_tag_ = uname;
  bool leaf = false;
  // The closing slash sits in the name for "<a/>" and in the attributes for "<a b="1"/>".
  if (!uname.empty() && uname.back() == u'/') {
    uname.pop_back();
    leaf = true;
  } else if (!attributes.empty() && attributes.back() == '/') {
    attributes.pop_back();
    leaf = true;
  }
  item->SetName(uname);
  item->SetText(IsValidUtf8(attributes) ? platform::Utf8ToString(attributes) : String());
  // A closing tag also arrives here as an item, named "/a", and is returned for the caller to
  // recognise. Returning before the depth test lets the deepest permitted element still read its
  // own closing tag.
  if (leaf || uname.empty() || uname[0] == u'/') return;
  // Deeper nesting is a broken or hostile document, not a reason to run out of stack.
  if (depth >= kMaxDepth) {
    throw platform::Exception(S("Invalid file format: elements nested deeper than " + std::to_string(kMaxDepth)));
  }
  for (;;) {
    TqsXMLItem* child = item->Add();
    ReadItem(child, depth + 1);
    const String& n = child->Name();
    if (n.empty() || n[0] == u'/') {
      // Its destructor also takes it out of the item's list, so the end marker does not remain as
      // a child.
      delete child;
      break;
    }
  }
  // last_tag_ is now the tag that ended the loop. For "<a><b/></a>" it is "/a" and matches. It is
  // empty at the end of input, which closes the open elements without an error.
  if (!last_tag_.empty() && !platform::AnsiSameText(last_tag_, u"/" + uname)) RaiseException();
}

// --- TqsXMLWriter

TqsXMLWriter::TqsXMLWriter() = default;
TqsXMLWriter::~TqsXMLWriter() = default;

void TqsXMLWriter::Flush() {
  if (sink_) {
    sink_(buffer_);
  } else {
    output_ += buffer_;
  }
  buffer_.clear();
}

void TqsXMLWriter::WriteLine(std::string line, int level) {
  if (auto_indent_) {
    buffer_.append(static_cast<size_t>(level), ' ');
    buffer_ += line;
    buffer_ += "\r\n";
  } else {
    buffer_ += line;
  }
  // Whole lines are added before the test, so the buffer can exceed the limit; what remains below
  // it waits for the Flush in WriteRootItem.
  if (buffer_.size() > kBufferSize) Flush();
}

void TqsXMLWriter::WriteHeader() { WriteLine("<?xml version=\"1.0\"?>", 0); }

void TqsXMLWriter::WriteItem(const TqsXMLItem* item, int level) {
  // Names are written in the ANSI code page and attributes in UTF-8, the same split ReadItem
  // makes.
  std::string tag = "<" + platform::StringToAnsi(item->Name());
  const String& text = item->Text();
  if (!text.empty()) {
    // The raw text may begin with its own blank; a second one is not added.
    if (text[0] != u' ') tag += ' ';
    tag += platform::StringToUtf8(text);
  }
  const int step = auto_indent_ ? 2 : 0;
  if (item->Count() == 0) {
    WriteLine(tag + "/>", level);
    return;
  }
  WriteLine(tag + ">", level);
  for (int i = 0; i < item->Count(); ++i) WriteItem((*item)[i], level + step);
  WriteLine("</" + platform::StringToAnsi(item->Name()) + ">", level);
}

void TqsXMLWriter::WriteRootItem(const TqsXMLItem* root) {
  WriteItem(root, 0);
  Flush();
}

}  // namespace script

// The RTF document tree: the parser, the font and colour tables, searching
// and writing back.
#include "report/export/rtf/gml_rtf.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include "platform/classes/memory_stream.h"
#include "platform/classes/stream.h"
#include "platform/core/format.h"

namespace report {

using platform::String;

namespace {

// Deeper groups end the parse: no input can exhaust the stack of the
// recursive walks.
constexpr int kMaxDepth = 512;

// Tests ASCII ranges only, whatever the locale, so a byte above 0x7F ends a control word.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hexadecimal digit, which Parse uses to detect a broken
// escape.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Put(platform::TStream& stream, const AnsiString& bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

[[noreturn]] void Raise(const String& format, std::initializer_list<platform::FormatArg> args) {
  throw EGmlRtfError(platform::Format(format, args));
}

}  // namespace

// --- nodes

void TGmlNode::UpdateParent() {
  // Iterative: the tree's depth is bounded by the parser, a caller's is not.
  std::vector<TGmlNode*> todo{this};
  while (!todo.empty()) {
    TGmlNode* node = todo.back();
    todo.pop_back();
    // Only nodes below the starting one get a new parent; the starting node keeps its own.
    for (TGmlNode* sub : node->FSubNodes) {
      sub->FParent = node;
      todo.push_back(sub);
    }
  }
}

void TGmlNode::Remove(bool destroy_itself) {
  if (FParent != nullptr) {
    auto& list = FParent->FSubNodes;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // The document keeps the node itself until it goes.
  if (destroy_itself) FSubNodes.clear();
}

// Remove leaves FParent set, so a node taken out of its list raises here, whereas a node that
// never had a parent gives -1.
int TGmlNode::SelfSubIndex() const {
  if (FParent == nullptr) return -1;
  const auto& list = FParent->FSubNodes;
  const auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) throw EGmlRtfError(u"RTF node is not contained in the list of parent's subnodes");
  return static_cast<int>(it - list.begin());
}

std::vector<TGmlNode*> TGmlNode::Select(int first, int last) const {
  // On a node without subnodes this leaves `last` at -1, and the range check then raises. With
  // three subnodes, Select(1, -1) returns the nodes at 1 and 2.
  if (last == -1) last = NodesCount() - 1;
  if (first < 0 || last < first || last >= NodesCount()) Raise(u"Invalid range of subnodes [%d, %d]", {first, last});
  return std::vector<TGmlNode*>(FSubNodes.begin() + first, FSubNodes.begin() + last + 1);
}

AnsiString TGmlRtfNode::Header() const {
  // A value set by a caller wins over the slice of the document. Setting an empty value brings the
  // slice back, and a node without a document has only its Data.
  if (!FHeader.Data.empty() || FDoc == nullptr) return FHeader.Data;
  return FDoc->Copy(FHeader);
}

AnsiString TGmlRtfNode::Body() const {
  if (!FBody.Data.empty() || FDoc == nullptr) return FBody.Data;
  return FDoc->Copy(FBody);
}

void TGmlRtfNode::Serialize(platform::TStream& stream) const { SerializeSubNodes(stream, 0, -1); }

void TGmlRtfNode::SerializeSubNodes(platform::TStream& stream, int first, int last) const {
  // Select raises on an empty list, so an empty group such as "{}" has to leave here.
  if (Empty()) return;
  for (TGmlNode* node : Select(first, last)) static_cast<TGmlRtfNode*>(node)->Serialize(stream);
}

AnsiString TGmlRtfNode::SerializeToString() const {
  platform::TMemoryStream stream;
  Serialize(stream);
  return AnsiString(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

TGmlRtfNode* TGmlRtfNode::Node(int index) const {
  if (index < 0 || index >= NodesCount()) return nullptr;
  return static_cast<TGmlRtfNode*>(FSubNodes[static_cast<size_t>(index)]);
}

TGmlRtfNode* TGmlRtfNode::Find(const AnsiString& hdr) const {
  // FindAll returns this node too if its header matches, so it is skipped. The limit of 0 means
  // the whole subtree is walked even when the first match comes early.
  for (TGmlRtfNode* node : FindAll(hdr, 0)) {
    if (node != this) return node;
  }
  return nullptr;
}

std::vector<TGmlRtfNode*> TGmlRtfNode::FindAll(const AnsiString& hdr, int max_count) const {
  std::vector<TGmlRtfNode*> found;
  std::vector<const TGmlRtfNode*> todo{this};
  while (!todo.empty()) {
    const TGmlRtfNode* node = todo.back();
    todo.pop_back();
    if (hdr.empty() || node->Header() == hdr) {
      found.push_back(const_cast<TGmlRtfNode*>(node));
      if (max_count >= 1 && static_cast<int>(found.size()) >= max_count) break;
    }
    // Subnodes are pushed last to first so that the first is popped next, which yields matches in
    // document order.
    for (auto it = node->FSubNodes.rbegin(); it != node->FSubNodes.rend(); ++it)
      todo.push_back(static_cast<const TGmlRtfNode*>(*it));
  }
  return found;
}

void TGmlRtfGroup::Serialize(platform::TStream& stream) const {
  Put(stream, "{");
  SerializeSubNodes(stream, 0, -1);
  Put(stream, "}");
}

void TGmlRtfControl::Serialize(platform::TStream& stream) const {
  AnsiString word = "\\" + Header();
  // The parameter is written with its original digits while they are known, so "\fs024" keeps its
  // leading zero although the value is 24. SetValue clears that slice, and the number is printed
  // instead.
  if (FArg) word += FArgText.Len > 0 && FDoc != nullptr ? FDoc->Copy(FArgText) : std::to_string(FArgValue);
  // The blank that ended the word in the text, or one that keeps a
  // following text from being read as part of the word.
  bool space = FSpace;
  if (!space && FParent != nullptr) {
    const int i = SelfSubIndex();
    // Only a text node can run into the word; groups, words, symbols and hex escapes start with a
    // brace or a backslash, which ends it.
    auto* next = i + 1 < FParent->NodesCount() ? dynamic_cast<TGmlRtfText*>(FParent->FSubNodes[i + 1]) : nullptr;
    if (next != nullptr) {
      const AnsiString text = next->Body();
      // Without the blank, "\b" before the text "old" would read back as the word "bold", and
      // "\fs24" before "5" as size 245. A minus matters only in front of a digit, and a leading
      // blank would be swallowed as the word's delimiter.
      space = !text.empty() && (IsLetter(text[0]) || IsDigit(text[0]) || text[0] == ' ' ||
                                (text[0] == '-' && text.size() > 1 && IsDigit(text[1])));
    }
  }
  if (space) word += ' ';
  Put(stream, word);
}

int32_t TGmlRtfControl::Value() const {
  if (!FArg) throw EGmlRtfError(u"RTF control word doesn't have a value");
  return FArgValue;
}

void TGmlRtfNumber::Serialize(platform::TStream& stream) const {
  char hex[8];
  // The mask keeps the value to two digits: 233 is written as \'e9.
  std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned>(FValue) & 0xFF);
  Put(stream, hex);
}

void TGmlRtfSymbol::Serialize(platform::TStream& stream) const { Put(stream, AnsiString{'\\', Symbol}); }

void TGmlRtfText::Serialize(platform::TStream& stream) const { Put(stream, Body()); }

// --- tables

int32_t TGmlRtfFont::Index() const {
  // Parse gives headers to control words only, which is what makes the cast hold for a parsed
  // tree. An "f" word without a number makes Value raise.
  auto* f = static_cast<TGmlRtfControl*>(group_->Find("f"));
  return f != nullptr ? f->Value() : -1;
}

int32_t TGmlRtfFont::Charset() const {
  auto* c = static_cast<TGmlRtfControl*>(group_->Find("fcharset"));
  return c != nullptr ? c->Value() : 0;
}

AnsiString TGmlRtfFont::Name() const {
  // Looks at direct subnodes only, so text inside nested groups is not taken for the name.
  // "Arial;" gives Arial.
  for (TGmlNode* node : group_->FSubNodes) {
    if (auto* text = dynamic_cast<TGmlRtfText*>(node)) {
      AnsiString name = text->Body();
      if (!name.empty() && name.back() == ';') name.pop_back();
      return name;
    }
  }
  return AnsiString();
}

AnsiString TGmlRtfColor::Serialize() const {
  // ReadColorTable stores entries with all three components or none, so checking R is enough.
  if (R == nullptr) return AnsiString();
  return "\\red" + std::to_string(R->Value()) + "\\green" + std::to_string(G->Value()) + "\\blue" +
         std::to_string(B->Value());
}

// --- document

TGmlRtf::TGmlRtf(AnsiString text) : text_(std::move(text)), root_(std::make_unique<TGmlRtfNode>()) {
  root_->FDoc = this;
  root_->FBody = TGmlStr{0, Length(), {}};
  // The last position is inclusive; an empty text gives -1 and the parse loop does not run.
  Parse(0, Length() - 1);
  // Make does not set FParent, and both table readers reach their table through it, so this has to
  // come before them.
  root_->UpdateParent();
  if (!root_->Empty()) {
    ReadFontTable();
    ReadColorTable();
  }
}

TGmlRtf::~TGmlRtf() = default;

char TGmlRtf::Char(int32_t pos) const {
  if (pos < 0 || pos >= Length())
    Raise(u"The specified index %d is out of bounds [%d, %d]", {pos, 0, Length() - 1});
  return text_[static_cast<size_t>(pos)];
}

int32_t TGmlRtf::Copy(int32_t pos, int32_t len, char* dest) const {
  if (pos < 0 || pos > Length()) return 0;
  // Cuts the count at the end of the text: with 10 bytes, position 8 and length 5, two bytes are
  // copied.
  const int32_t count = std::min(len, Length() - pos);
  if (count <= 0) return 0;
  std::copy_n(text_.data() + pos, count, dest);
  return count;
}

AnsiString TGmlRtf::Copy(int32_t pos, int32_t len) const {
  if (len <= 0) return AnsiString();
  AnsiString out;
  try {
    out.resize(static_cast<size_t>(len));
  } catch (const std::bad_alloc&) {
    Raise(u"Failed to allocate %d bytes", {len});
  }
  // The buffer was sized for the full request and shrinks here to what was really copied, possibly
  // nothing.
  out.resize(static_cast<size_t>(std::max(0, Copy(pos, len, out.data()))));
  return out;
}

AnsiString TGmlRtf::Copy(const TGmlStr& str) const { return !str.Data.empty() ? str.Data : Copy(str.Pos, str.Len); }

const TGmlRtfFont* TGmlRtf::Font(int i) const {
  return i >= 0 && i < FontsCount() ? &fonts_[static_cast<size_t>(i)] : nullptr;
}

const TGmlRtfColor* TGmlRtf::Color(int i) const {
  return i >= 0 && i < ColorsCount() ? colors_[static_cast<size_t>(i)].get() : nullptr;
}

template <typename T>
T* TGmlRtf::Make(TGmlNode* parent, int32_t pos) {
  // The document owns the node through nodes_, and the parent's list holds a bare pointer. That
  // pointer stays valid as nodes_ grows because only the unique_ptr moves. The body length stays 0
  // until the parser sets it.
  auto node = std::make_unique<T>();
  node->FDoc = this;
  node->FBody.Pos = pos;
  T* raw = node.get();
  nodes_.push_back(std::move(node));
  parent->FSubNodes.push_back(raw);
  return raw;
}

void TGmlRtf::Parse(int32_t first, int32_t last) {
  // The open groups; what cannot be read ends the parse quietly.
  std::vector<TGmlNode*> stack{root_.get()};
  int32_t pos = first;
  const char* t = text_.data();
  while (pos <= last) {
    const char c = t[pos];
    if (c == '{') {
      // The root counts in the stack, so 512 nested groups are accepted and the 513th ends the
      // parse.
      if (static_cast<int>(stack.size()) > kMaxDepth) return;
      stack.push_back(Make<TGmlRtfGroup>(stack.back(), pos));
      ++pos;
    } else if (c == '}') {
      // A closing brace with only the root open matches no group and ends the parse; the nodes
      // read so far stay.
      if (stack.size() == 1) return;
      // The group's body includes both braces: "{ab}" at 0 closes at 3 and gets length 4. A group
      // still open when the parse ends keeps length 0.
      stack.back()->FBody.Len = pos + 1 - stack.back()->FBody.Pos;
      stack.pop_back();
      ++pos;
    } else if (c == '\\') {
      if (pos + 1 > last) return;
      const char n = t[pos + 1];
      if (IsLetter(n)) {
        auto* word = Make<TGmlRtfControl>(stack.back(), pos);
        int32_t p = pos + 1;
        while (p <= last && IsLetter(t[p])) ++p;
        // The header leaves out the backslash: for "\fs24" at 10 it starts at 11 and has length 2.
        word->FHeader = TGmlStr{pos + 1, p - pos - 1, {}};
        // A minus belongs to the word only if a digit follows; otherwise it starts the next text
        // run.
        const bool negative = p + 1 <= last && t[p] == '-' && IsDigit(t[p + 1]);
        if (negative) ++p;
        if (p <= last && IsDigit(t[p])) {
          int64_t value = 0;
          const int32_t digits = p;
          while (p <= last && IsDigit(t[p])) {
            value = value * 10 + (t[p] - '0');
            // Allows one more than the largest int32 because the sign is applied later:
            // -2147483648 passes, while the positive 2147483648 is refused below. Checking after
            // each digit also keeps the 64-bit value from overflowing.
            if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
              Raise(u"RTF control word parameter at %d is out of range", {digits});
            ++p;
          }
          if (negative) value = -value;
          if (value > std::numeric_limits<int32_t>::max())
            Raise(u"RTF control word parameter at %d is out of range", {digits});
          // SetValue clears FArgText, so the slice has to be stored after it. For "-12" the slice
          // starts at the minus and has length 3.
          word->SetValue(static_cast<int32_t>(value));
          word->FArgText = TGmlStr{negative ? digits - 1 : digits, p - digits + (negative ? 1 : 0), {}};
        }
        // One blank at most belongs to the word; further blanks are text.
        if (p <= last && t[p] == ' ') {
          word->FSpace = true;
          ++p;
        }
        pos = p;
      } else if (n == '\'') {
        // An escape cut short or with a bad digit ends the parse. A good one takes four
        // characters: \'e9 gives 14 * 16 + 9 = 233.
        if (pos + 3 > last || HexDigit(t[pos + 2]) < 0 || HexDigit(t[pos + 3]) < 0) return;
        Make<TGmlRtfNumber>(stack.back(), pos)->FValue = HexDigit(t[pos + 2]) * 16 + HexDigit(t[pos + 3]);
        pos += 4;
      } else {
        // Escaped braces and backslashes land here as symbols, so they neither open nor close a
        // group.
        Make<TGmlRtfSymbol>(stack.back(), pos)->Symbol = n;
        pos += 2;
      }
    } else {
      // The run reaches to the next brace or backslash and keeps raw line breaks.
      int32_t p = pos;
      while (p <= last && t[p] != '{' && t[p] != '}' && t[p] != '\\') ++p;
      Make<TGmlRtfText>(stack.back(), pos)->FBody.Len = p - pos;
      pos = p;
    }
  }
}

void TGmlRtf::ReadFontTable() {
  // The first "fonttbl" word marks the table, and the group around it holds the entries.
  TGmlRtfNode* word = root_->Find("fonttbl");
  if (word == nullptr || word->FParent == nullptr) return;
  auto* table = static_cast<TGmlRtfNode*>(word->FParent);
  for (TGmlNode* node : table->FSubNodes) {
    if (auto* group = dynamic_cast<TGmlRtfGroup*>(node)) fonts_.emplace_back(group);
  }
  // A table of one entry written without its own braces.
  if (fonts_.empty() && table->Find("f") != nullptr) fonts_.emplace_back(table);
}

void TGmlRtf::ReadColorTable() {
  TGmlRtfNode* word = root_->Find("colortbl");
  if (word == nullptr || word->FParent == nullptr) return;
  auto malformed = [](int32_t at) { Raise(u"Malformed RTF colour table at %d", {at}); };
  // Components collect in `entry` until a ";" stores it. In "\colortbl;\red255\green0\blue0;" the
  // first ";" stores the empty default colour as entry 0 and the second stores red as entry 1.
  auto entry = std::make_unique<TGmlRtfColor>();
  for (TGmlNode* node : word->FParent->FSubNodes) {
    if (node == word) continue;
    auto* rtf = static_cast<TGmlRtfNode*>(node);
    if (auto* c = dynamic_cast<TGmlRtfControl*>(rtf)) {
      const AnsiString name = c->Header();
      TGmlRtfControl** slot = name == "red" ? &entry->R : name == "green" ? &entry->G : name == "blue" ? &entry->B : nullptr;
      if (slot == nullptr) continue;  // tints and shades of newer writers
      // A component given twice before the ";", one without a parameter, or one outside 0 to 255
      // raises.
      if (*slot != nullptr || !c->FArg || c->FArgValue < 0 || c->FArgValue > 255) malformed(c->FBody.Pos);
      *slot = c;
    } else if (dynamic_cast<TGmlRtfText*>(rtf) != nullptr) {
      for (char ch : rtf->Body()) {
        if (ch == ';') {
          const int parts = (entry->R != nullptr) + (entry->G != nullptr) + (entry->B != nullptr);
          if (parts != 0 && parts != 3) malformed(rtf->FBody.Pos);
          colors_.push_back(std::move(entry));
          entry = std::make_unique<TGmlRtfColor>();
        } else if (ch != ' ' && ch != '\r' && ch != '\n' && ch != '\t') {
          malformed(rtf->FBody.Pos);
        }
      }
    } else {
      // Groups, symbols and hex escapes have no place in a colour table and raise.
      malformed(rtf->FBody.Pos);
    }
  }
  // Components left without a closing ";" raise; an unfinished entry that is still empty is simply
  // dropped.
  if (entry->R != nullptr || entry->G != nullptr || entry->B != nullptr) malformed(word->FBody.Pos);
}

}  // namespace report

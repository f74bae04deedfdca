// TGmlRtf: a small in-memory model of an RTF document. The text is parsed
// into a tree of groups, control words, control symbols, hex-escaped bytes
// and text runs; nodes refer to slices of the document's text and hold only
// values a caller sets. Callers search the tree, change control words'
// parameters, take nodes out, gather siblings under a group of their own and
// write a tree or subtree back out. The document's font and colour tables
// are read when it is made.
//
// The document owns every node its parser made (they live as long as the
// document); a subnode list never owns its nodes, so a caller's own group
// filled with Select leaves the document's nodes alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/ustring.h"

namespace platform {
class TStream;
}

namespace report {

using platform::AnsiString;

// Misuse of the tree's accessors, impossible ranges, malformed colour tables
// and parameters beyond 32 bits.
using platform::Exception;
PLATFORM_DECLARE_EXCEPTION(EGmlRtfError, Exception);

class TGmlRtf;

// The header or body of a node: a slice of the document text, or Data when a
// caller set a value.
struct TGmlStr {
  int32_t Pos = 0;
  int32_t Len = 0;
  AnsiString Data;
};

class TGmlNode {
 public:
  virtual ~TGmlNode() = default;

  [[nodiscard]] virtual AnsiString Header() const = 0;
  [[nodiscard]] virtual AnsiString Body() const = 0;
  void SetHeader(const AnsiString& value) { FHeader.Data = value; }
  void SetBody(const AnsiString& value) { FBody.Data = value; }

  [[nodiscard]] bool Empty() const { return FSubNodes.empty(); }
  [[nodiscard]] int NodesCount() const { return static_cast<int>(FSubNodes.size()); }
  // Sets the parent of every node below this one.
  void UpdateParent();
  // Takes the node out of its parent's subnodes; with `destroy_itself` its
  // own subtree is dropped as well.
  void Remove(bool destroy_itself);
  // The position among the parent's subnodes; -1 without parent.
  [[nodiscard]] int SelfSubIndex() const;
  // Subnodes first..last (-1: the last one), not owned by the list.
  [[nodiscard]] std::vector<TGmlNode*> Select(int first, int last) const;

  TGmlStr FHeader;
  TGmlStr FBody;
  TGmlNode* FParent = nullptr;
  std::vector<TGmlNode*> FSubNodes;
};

class TGmlRtfNode : public TGmlNode {
 public:
  [[nodiscard]] AnsiString Header() const override;
  [[nodiscard]] AnsiString Body() const override;
  // The node as RTF; the root and a plain node write their subnodes only.
  virtual void Serialize(platform::TStream& stream) const;
  void SerializeSubNodes(platform::TStream& stream, int first, int last) const;
  [[nodiscard]] AnsiString SerializeToString() const;

  [[nodiscard]] TGmlRtfNode* Node(int index) const;
  // The first node below this one (pre-order) whose header is `hdr`.
  [[nodiscard]] TGmlRtfNode* Find(const AnsiString& hdr) const;
  // The nodes of the subtree, this one included, whose header is `hdr` (an
  // empty `hdr` matches every node); at most `max_count` when it is >= 1.
  [[nodiscard]] std::vector<TGmlRtfNode*> FindAll(const AnsiString& hdr, int max_count) const;

  const TGmlRtf* FDoc = nullptr;
};

class TGmlRtfGroup : public TGmlRtfNode {
 public:
  void Serialize(platform::TStream& stream) const override;
};

class TGmlRtfControl : public TGmlRtfNode {
 public:
  void Serialize(platform::TStream& stream) const override;
  // Raises "RTF control word doesn't have a value" without a parameter.
  [[nodiscard]] int32_t Value() const;
  void SetValue(int32_t value) {
    FArgValue = value;
    FArg = true;
    FArgText = TGmlStr{};
  }

  bool FArg = false;
  int32_t FArgValue = 0;
  // The parameter as the text wrote it (kept until a value is set) and the
  // blank that ended the word: both written back.
  TGmlStr FArgText;
  bool FSpace = false;
};

class TGmlRtfNumber : public TGmlRtfNode {
 public:
  void Serialize(platform::TStream& stream) const override;
  int32_t FValue = 0;
};

class TGmlRtfSymbol : public TGmlRtfNode {
 public:
  void Serialize(platform::TStream& stream) const override;
  char Symbol = 0;
};

class TGmlRtfText : public TGmlRtfNode {
 public:
  void Serialize(platform::TStream& stream) const override;
};

// A font-table entry: a view of its group.
class TGmlRtfFont {
 public:
  explicit TGmlRtfFont(TGmlRtfNode* group) : group_(group) {}
  // The "f" word's value; -1 when there is none.
  [[nodiscard]] int32_t Index() const;
  // The "fcharset" word's value; 0 when there is none.
  [[nodiscard]] int32_t Charset() const;
  // The entry's first text without its ending ";".
  [[nodiscard]] AnsiString Name() const;
  [[nodiscard]] TGmlRtfNode* Group() const { return group_; }

 private:
  TGmlRtfNode* group_;
};

// A colour-table entry; the components are nodes of the tree. The empty
// entry (the default colour) has none.
class TGmlRtfColor {
 public:
  // "\redR\greenG\blueB"; empty for the default colour.
  [[nodiscard]] AnsiString Serialize() const;

  TGmlRtfControl* R = nullptr;
  TGmlRtfControl* G = nullptr;
  TGmlRtfControl* B = nullptr;
};

class TGmlRtf {
 public:
  // Parses `text`; raises out of the constructor on an error.
  explicit TGmlRtf(AnsiString text);
  ~TGmlRtf();
  TGmlRtf(const TGmlRtf&) = delete;
  TGmlRtf& operator=(const TGmlRtf&) = delete;

  [[nodiscard]] TGmlRtfNode* Root() const { return root_.get(); }
  [[nodiscard]] int32_t Length() const { return static_cast<int32_t>(text_.size()); }
  // Raises "The specified index %d is out of bounds [%d, %d]".
  [[nodiscard]] char Char(int32_t pos) const;
  // Copies up to `len` bytes from `pos` (cut at the end of the text) into
  // `dest`; the count copied, 0 when none.
  int32_t Copy(int32_t pos, int32_t len, char* dest) const;
  [[nodiscard]] AnsiString Copy(int32_t pos, int32_t len) const;
  [[nodiscard]] AnsiString Copy(const TGmlStr& str) const;
  void Serialize(platform::TStream& stream) const { root_->Serialize(stream); }

  [[nodiscard]] int FontsCount() const { return static_cast<int>(fonts_.size()); }
  [[nodiscard]] const TGmlRtfFont* Font(int i) const;
  [[nodiscard]] int ColorsCount() const { return static_cast<int>(colors_.size()); }
  [[nodiscard]] const TGmlRtfColor* Color(int i) const;

 private:
  template <typename T>
  T* Make(TGmlNode* parent, int32_t pos);
  void Parse(int32_t first, int32_t last);
  void ReadFontTable();
  void ReadColorTable();

  AnsiString text_;
  std::unique_ptr<TGmlRtfNode> root_;
  std::vector<std::unique_ptr<TGmlRtfNode>> nodes_;
  std::vector<TGmlRtfFont> fonts_;
  std::vector<std::unique_ptr<TGmlRtfColor>> colors_;
};

}  // namespace report

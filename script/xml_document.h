// The interpreter's small XML model: a tree of items whose attributes are
// kept as one raw, escaped text, a buffered reader for the subset of XML
// the interpreter writes (header, nested elements, empty-element tags,
// comments) and a writer. Grammars and IL documents live in it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/object.h"
#include "platform/core/ustring.h"

namespace platform {
class TStream;
}

namespace script {

using platform::String;

// Line feed, carriage return, double quote, <, > and & become &#N;; every
// other character stays.
[[nodiscard]] String qsXMLEscape(const String& text);
// The inverse: "&#N;" becomes the character N, "&quot;" a double quote.
// A group whose number is no integer raises EConvertError.
[[nodiscard]] String qsXMLUnescape(const String& text);

// Items and documents are class-library objects so that scripts can hold them.
class TqsXMLItem : public platform::TObject {
  PLATFORM_CLASS(TqsXMLItem, platform::TObject)

 public:
  TqsXMLItem() = default;
  // Frees the subtree and takes the item out of its parent's list.
  ~TqsXMLItem() override;

  TqsXMLItem* Add();
  // Moves an existing item (with its subtree) to the end of this item's children.
  void AddItem(TqsXMLItem* item);
  void InsertItem(int index, TqsXMLItem* item);
  void Clear();
  // Raises EListError for an index outside 0..Count-1.
  [[nodiscard]] TqsXMLItem* ItemAt(int index) const;
  [[nodiscard]] TqsXMLItem* operator[](int index) const { return (*items_)[index]; }
  // Index of the first child of that name (case-insensitive), -1 when none.
  [[nodiscard]] int Find(const String& name) const;
  // That child, or a new child of that name appended when none exists.
  TqsXMLItem* FindItem(const String& name);
  [[nodiscard]] int IndexOf(const TqsXMLItem* item) const;
  [[nodiscard]] TqsXMLItem* Root();
  // Deep copy of name, attribute text, Data and children.
  void Assign(const TqsXMLItem* item);

  [[nodiscard]] String PropValue(const String& name) const;
  void SetPropValue(const String& name, const String& value);
  [[nodiscard]] bool PropExists(const String& name) const;

  [[nodiscard]] int Count() const { return items_ ? static_cast<int>(items_->size()) : 0; }
  [[nodiscard]] void* Data() const { return data_; }
  void SetData(void* data) { data_ = data; }
  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(String name) { name_ = std::move(name); }
  [[nodiscard]] TqsXMLItem* Parent() const { return parent_; }
  // Leaves the old parent's list; does not join the new parent's list.
  void SetParent(TqsXMLItem* parent);
  [[nodiscard]] const String& Text() const { return text_; }
  void SetText(String text) { text_ = std::move(text); }

 private:
  // Position of name="..." in the text: the index of the name, or npos.
  [[nodiscard]] size_t FindProp(const String& name) const;
  void Unlink(TqsXMLItem* child);

  void* data_ = nullptr;
  std::unique_ptr<std::vector<TqsXMLItem*>> items_;
  String name_;
  TqsXMLItem* parent_ = nullptr;
  String text_;
};

class TqsXMLDocument : public platform::TObject {
  PLATFORM_CLASS(TqsXMLDocument, platform::TObject)

 public:
  TqsXMLDocument();
  ~TqsXMLDocument() override;

  void Clear();
  // Malformed input raises Exception "Invalid file format"; the root keeps
  // what was read up to the error.
  void LoadFromStream(platform::TStream& stream);
  void SaveToStream(platform::TStream& stream);
  void LoadFromFile(const String& file_name);
  void SaveToFile(const String& file_name);
  // The same over a byte text (names in the ANSI code page, attributes UTF-8).
  void LoadFromBytes(std::string_view bytes);
  [[nodiscard]] std::string SaveToBytes();

  [[nodiscard]] bool AutoIndent() const { return auto_indent_; }
  void SetAutoIndent(bool value) { auto_indent_ = value; }
  [[nodiscard]] TqsXMLItem* Root() const { return root_.get(); }

 private:
  bool auto_indent_ = false;
  std::unique_ptr<TqsXMLItem> root_;
};

// Reads tags from a stream through a 4 KiB buffer; the stream is not owned
// and, when the reader is destroyed, is left just after the last byte used.
class TqsXMLReader {
 public:
  explicit TqsXMLReader(platform::TStream& stream);
  // Over bytes in memory (no stream).
  explicit TqsXMLReader(std::string_view bytes);
  ~TqsXMLReader();
  TqsXMLReader(const TqsXMLReader&) = delete;
  TqsXMLReader& operator=(const TqsXMLReader&) = delete;

  void ReadHeader();
  void ReadRootItem(TqsXMLItem* item);
  [[noreturn]] void RaiseException();

  [[nodiscard]] int64_t Position() const { return position_; }
  void SetPosition(int64_t position);
  [[nodiscard]] int64_t Size() const { return size_; }

 private:
  // Next byte, or -1 at the end of the data.
  int NextByte();
  bool FillBuffer();
  // Reads one tag; false at the end of the data outside a tag.
  bool ReadTag(std::string& name, std::string& attributes);
  void ReadItem(TqsXMLItem* item, int depth);

  platform::TStream* stream_ = nullptr;
  std::function<size_t(char*, size_t)> fill_;  // stream reads, set by the stream constructor
  std::function<void(int64_t)> seek_;
  std::string_view memory_;
  std::vector<char> buffer_;
  size_t buf_pos_ = 0;
  size_t buf_end_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  String last_tag_;
};

class TqsXMLWriter {
 public:
  // Collects the output in memory (Output).
  TqsXMLWriter();
  explicit TqsXMLWriter(platform::TStream& stream);
  ~TqsXMLWriter();
  TqsXMLWriter(const TqsXMLWriter&) = delete;
  TqsXMLWriter& operator=(const TqsXMLWriter&) = delete;

  void WriteHeader();
  void WriteRootItem(const TqsXMLItem* root);
  [[nodiscard]] bool AutoIndent() const { return auto_indent_; }
  void SetAutoIndent(bool value) { auto_indent_ = value; }
  // Bytes written so far when there is no stream.
  [[nodiscard]] const std::string& Output() const { return output_; }

 private:
  void WriteLine(std::string line, int level);
  void WriteItem(const TqsXMLItem* item, int level);
  void Flush();

  bool auto_indent_ = false;
  std::string buffer_;
  std::string output_;
  platform::TStream* stream_ = nullptr;
  std::function<void(const std::string&)> sink_;  // stream writes
};

}  // namespace script

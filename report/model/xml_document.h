// The report engine's XML document model: a tree of items (element name,
// raw attribute text, content value, children) owned by a document that
// reads and writes the subset of XML its own writer produces. Subtrees
// marked unloadable can be kept on disk (in the source stream or a
// temporary file) and read back on demand. Also the attribute-text helpers
// qvxXMLEscape, qvxXMLUnescape and qvxVariantToXMLText. Reading and writing
// go through TqvxXMLReader and TqvxXMLWriter (xml_reader.h, xml_writer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/classes/object.h"
#include "platform/core/exception.h"
#include "platform/core/ustring.h"

namespace platform {
class TList;
class TStream;
class Variant;
}  // namespace platform

namespace report {

using platform::Exception;

// Raised with "Invalid file format" for input the reader does not accept.
PLATFORM_DECLARE_EXCEPTION(TqvxInvalidXMLException, Exception);

// Replaces tab, line feed, carriage return, '"', '&', '<' and '>' by
// decimal character references (&#9; &#10; ...); the other control
// characters below 32, which XML does not allow, become &#xE0NN; (NN the
// code in hex), which qvxXMLUnescape turns back into the control character.
[[nodiscard]] platform::String qvxXMLEscape(const platform::String& text);
// qvxXMLEscape(text) appended to `out`.
void qvxAppendXMLEscaped(platform::String& out, std::u16string_view text);
// Decodes &#N;, &#xN; and the named forms &quot; &amp; &lt; &gt; once,
// left to right; other ampersands stay. A reference whose number is not a valid
// integer or no character code raises EConvertError; "&#" without a
// closing ';' stays as it is.
[[nodiscard]] platform::String qvxXMLUnescape(std::u16string_view text);
// Attribute text of a value: integers in decimal, floats with FloatToStr,
// dates by DateToStr, strings escaped, Booleans "1"/"0", anything else "".
[[nodiscard]] platform::String qvxVariantToXMLText(const platform::Variant& value);

class TqvxXMLItem : public platform::TObject {
  PLATFORM_CLASS(TqvxXMLItem, platform::TObject)

 public:
  TqvxXMLItem();
  // Frees the subtree and leaves the parent's child list.
  ~TqvxXMLItem() override;

  // Creates a child and appends it.
  TqvxXMLItem* Add();
  // Appends `item`, taking it out of its previous parent's list; a child of
  // this item moves to the end.
  void AddItem(TqvxXMLItem* item);
  // AddItem, then moves the item to `index` (EListError when out of range).
  void InsertItem(int index, TqvxXMLItem* item);
  // Frees every child; an unloadable item is then not loaded.
  void Clear();
  // Raises EListError "List index out of bounds (i)" outside 0..Count-1.
  [[nodiscard]] TqvxXMLItem* ItemAt(int index) const;
  [[nodiscard]] TqvxXMLItem* Items(int index) const { return ItemAt(index); }
  // Index of the first child named `name` (locale-aware, without case), -1.
  [[nodiscard]] int Find(const platform::String& name) const;
  // That child, or a new child of that name; never nil.
  TqvxXMLItem* FindItem(const platform::String& name);
  // -1 when `item` is not a child.
  [[nodiscard]] int IndexOf(const TqvxXMLItem* item) const;
  // The topmost ancestor (this item when it has no parent).
  [[nodiscard]] TqvxXMLItem* Root();

  // Attributes on the raw Text. A name matches without regard to case when
  // it starts the text or follows a blank and is followed by '="'.
  [[nodiscard]] platform::String PropValue(const platform::String& name) const;  // unescaped, "" when absent
  // Replaces the attribute in place or appends it; the value is escaped.
  void SetPropValue(const platform::String& name, const platform::String& value);
  [[nodiscard]] bool PropExists(const platform::String& name) const;
  void DeleteProp(const platform::String& name);
  [[nodiscard]] platform::String Prop(const platform::String& name) const { return PropValue(name); }
  void SetProp(const platform::String& name, const platform::String& value) { SetPropValue(name, value); }

  [[nodiscard]] int Count() const;
  [[nodiscard]] void* Data() const { return data_; }
  void SetData(void* data) { data_ = data; }
  [[nodiscard]] bool Loaded() const { return loaded_; }
  [[nodiscard]] bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  [[nodiscard]] const platform::String& Name() const { return name_; }
  void SetName(const platform::String& name) { name_ = name; }
  // 40 bits: values up to 2^40 - 1 are kept.
  [[nodiscard]] std::int64_t Offset() const;
  void SetOffset(std::int64_t offset);
  [[nodiscard]] TqvxXMLItem* Parent() const { return parent_; }
  // The attribute text as it stands in the start tag, values escaped.
  [[nodiscard]] const platform::String& Text() const { return text_; }
  void SetText(const platform::String& text) { text_ = text; }
  void SetText(platform::String&& text) { text_ = std::move(text); }
  [[nodiscard]] bool Unloadable() const { return unloadable_; }
  void SetUnloadable(bool unloadable) { unloadable_ = unloadable; }
  [[nodiscard]] const platform::String& Value() const { return value_; }
  void SetValue(const platform::String& value) { value_ = value; }

 private:
  friend class TqvxXMLReader;
  friend class TqvxXMLDocument;

  // Start of the matched attribute name in text_, or -1.
  [[nodiscard]] std::int64_t FindProp(const platform::String& name) const;
  void RemoveChild(TqvxXMLItem* item);

  void* data_ = nullptr;
  std::uint8_t hi_offset_ = 0;
  std::unique_ptr<platform::TList> items_;
  bool loaded_ = true;
  std::uint32_t lo_offset_ = 0;
  bool modified_ = false;
  platform::String name_;
  TqvxXMLItem* parent_ = nullptr;
  platform::String text_;
  bool unloadable_ = false;
  platform::String value_;
};

class TqvxXMLDocument : public platform::TObject {
  PLATFORM_CLASS(TqvxXMLDocument, platform::TObject)

 public:
  TqvxXMLDocument();
  ~TqvxXMLDocument() override;

  // Clears the root and drops the temporary stream.
  void Clear();
  // Reads the header and the root element. With `allow_partial_loading`
  // the document owns `stream` from this call on (also when reading fails)
  // and reads unloaded items back from it; unloadable elements are left
  // unloaded. Otherwise everything is loaded and the stream stays the
  // caller's. Malformed input raises TqvxInvalidXMLException.
  void LoadFromStream(platform::TStream* stream, bool allow_partial_loading = false);
  // Writes the header and the whole tree; unloaded items are read back for
  // the write and dropped again.
  void SaveToStream(platform::TStream* stream);
  // Opens the file (others may not write to it) and loads it partially; the
  // file stays open as the document's temporary stream.
  void LoadFromFile(const platform::String& file_name);
  // Writes "<file>.tmp", replaces the file with it and loads it again.
  void SaveToFile(const platform::String& file_name);
  // For a loaded unloadable item: appends it to the temporary file and
  // clears it, leaving it not loaded.
  void UnloadItem(TqvxXMLItem* item);
  // For a not-loaded unloadable item: reads its children back.
  void LoadItem(TqvxXMLItem* item);

  [[nodiscard]] bool AutoIndent() const { return auto_indent_; }
  void SetAutoIndent(bool auto_indent) { auto_indent_ = auto_indent; }
  [[nodiscard]] TqvxXMLItem* Root() const { return root_; }
  [[nodiscard]] const platform::String& TempDir() const { return temp_dir_; }
  void SetTempDir(const platform::String& temp_dir) { temp_dir_ = temp_dir; }
  // The last load met the old header form (ANSI attribute text).
  [[nodiscard]] bool OldVersion() const { return old_version_; }
  // Where unloaded items are read back from; nil when there is none.
  [[nodiscard]] platform::TStream* TempStream() const { return temp_stream_; }
  // Name of the temporary file once the document has created one.
  [[nodiscard]] const platform::String& TempFile() const { return temp_file_; }

 private:
  void CreateTempFile();
  void DeleteTempFile();

  bool auto_indent_ = false;
  TqvxXMLItem* root_;
  platform::String temp_dir_;
  platform::String temp_file_;
  platform::TStream* temp_stream_ = nullptr;
  bool temp_file_created_ = false;
  bool old_version_ = false;
};

}  // namespace report

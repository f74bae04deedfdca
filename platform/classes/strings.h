// The class library's abstract list of strings with attached objects
// (TStrings): line access, name=value lines, the Text, CommaText and
// DelimitedText forms, update brackets, and loading and saving through a
// text encoding with byte-order-mark detection. TStringList is the concrete
// list; other lists (memo lines, INI sections) derive from TStrings too.
#pragma once

#include <utility>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/core/ustring.h"

namespace platform {

class TEncoding;
class TStream;

class TStrings : public TPersistent {
  PLATFORM_CLASS(TStrings, TPersistent)

 public:
  ~TStrings() override;

  [[nodiscard]] int Count() const { return GetCount(); }
  [[nodiscard]] String Strings(int index) const { return Get(index); }
  void SetStrings(int index, const String& s) { Put(index, s); }
  [[nodiscard]] TObject* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, TObject* object) { PutObject(index, object); }

  // Index of the new line.
  virtual int Add(const String& s);
  virtual int AddObject(const String& s, TObject* object);
  // Adds every line of `strings` with its object, inside one update.
  void AddStrings(const TStrings& strings);
  virtual void Insert(int index, const String& s) = 0;
  virtual void InsertObject(int index, const String& s, TObject* object);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int index1, int index2);
  virtual void Move(int cur_index, int new_index);

  // -1 when absent; lines compare through CompareStrings.
  [[nodiscard]] virtual int IndexOf(const String& s) const;
  [[nodiscard]] int IndexOfName(const String& name) const;
  [[nodiscard]] int IndexOfObject(TObject* object) const;
  // Same count and the same lines, case included (objects are not compared).
  [[nodiscard]] bool Equals(const TStrings& strings) const;
  // From another TStrings: replaces the lines (with their objects) and
  // takes its separators, quote character and encodings. Anything else goes
  // to TPersistent::Assign.
  void Assign(TPersistent* source) override;
  // Stored definitions keep the lines as the defined property "Strings", a
  // list of strings, written when there is at least one line.
  void DefineProperties(TFiler* filer) override;

  // Brackets a batch of changes: the list reports one change for it.
  void BeginUpdate();
  void EndUpdate();
  [[nodiscard]] int UpdateCount() const { return update_count_; }

  // Every line followed by CR LF, the last one included.
  [[nodiscard]] String Text() const { return GetTextStr(); }
  // Replaces the lines; breaks are CR LF, LF or CR.
  void SetText(const String& text) { SetTextStr(text); }
  // The delimited form with ',' and '"', blanks separating items.
  [[nodiscard]] String CommaText() const;
  void SetCommaText(const String& text);
  // Items containing the quote character, the delimiter or (unless
  // StrictDelimiter) a blank or control character are quoted, quotes
  // doubled; a list of one empty line reads as two quote characters. On
  // reading, blanks around items are dropped and separate items unless
  // StrictDelimiter; a delimiter at the very end adds an empty item.
  [[nodiscard]] String DelimitedText() const;
  void SetDelimitedText(const String& text);
  [[nodiscard]] char16_t Delimiter() const { return delimiter_; }
  void SetDelimiter(char16_t c) { delimiter_ = c; }
  [[nodiscard]] char16_t QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char16_t c) { quote_char_ = c; }
  [[nodiscard]] bool StrictDelimiter() const { return strict_delimiter_; }
  void SetStrictDelimiter(bool strict) { strict_delimiter_ = strict; }

  // Lines of the form name=value.
  [[nodiscard]] char16_t NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char16_t c) { name_value_separator_ = c; }
  // The part before the separator; "" when the line has none.
  [[nodiscard]] String Names(int index) const;
  // The value of the first line named `name`; "" when there is none.
  [[nodiscard]] String Values(const String& name) const;
  // Replaces the value of the line named `name` or adds name=value; an empty
  // value deletes the line.
  void SetValues(const String& name, const String& value);
  [[nodiscard]] String ValueFromIndex(int index) const;
  // index < 0 adds a line with an empty name; an empty value deletes the line.
  void SetValueFromIndex(int index, const String& value);

  // The stream is read from its position to its end. Without an encoding a
  // byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE), else
  // DefaultEncoding; the encoding used becomes Encoding.
  void LoadFromStream(TStream& stream, const TEncoding* encoding = nullptr);
  void LoadFromFile(const String& file_name, const TEncoding* encoding = nullptr);
  // Without an encoding: Encoding when set, else DefaultEncoding. The
  // encoding's byte-order mark goes first when WriteBOM is on.
  void SaveToStream(TStream& stream, const TEncoding* encoding = nullptr) const;
  void SaveToFile(const String& file_name, const TEncoding* encoding = nullptr) const;
  // The encoding of the last load; nullptr before any.
  [[nodiscard]] const TEncoding* Encoding() const { return encoding_; }
  // TEncoding::Default() unless set.
  [[nodiscard]] const TEncoding* DefaultEncoding() const;
  void SetDefaultEncoding(const TEncoding* encoding) { default_encoding_ = encoding; }
  [[nodiscard]] bool WriteBOM() const { return write_bom_; }
  void SetWriteBOM(bool write_bom) { write_bom_ = write_bom; }

 protected:
  TStrings();

  [[nodiscard]] virtual String Get(int index) const = 0;
  [[nodiscard]] virtual int GetCount() const = 0;
  // nullptr here: lists without objects.
  [[nodiscard]] virtual TObject* GetObject(int index) const;
  // Deletes and re-inserts the line with its object.
  virtual void Put(int index, const String& s);
  // Does nothing here.
  virtual void PutObject(int index, TObject* object);
  [[nodiscard]] virtual String GetTextStr() const;
  virtual void SetTextStr(const String& text);
  // Called when the first BeginUpdate opens and the last EndUpdate closes.
  virtual void SetUpdateState(bool updating);
  // AnsiCompareText here.
  [[nodiscard]] virtual int CompareStrings(const String& s1, const String& s2) const;
  // Adds lines one by one; lists that can do better override it.
  virtual void AddItems(std::vector<std::pair<String, TObject*>> items);

 private:
  [[nodiscard]] String JoinDelimited(char16_t delimiter, char16_t quote_char, bool strict) const;
  void SplitDelimited(const String& text, char16_t delimiter, char16_t quote_char, bool strict);

  int update_count_ = 0;
  char16_t delimiter_ = u',';
  char16_t quote_char_ = u'"';
  char16_t name_value_separator_ = u'=';
  bool strict_delimiter_ = false;
  bool write_bom_ = true;
  const TEncoding* encoding_ = nullptr;
  const TEncoding* default_encoding_ = nullptr;
};

}  // namespace platform

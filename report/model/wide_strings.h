// TqvxWideStrings: the report engine's list of text lines with attached
// objects, used for the lines of text objects, the resource-string values
// and the lines of the text layout. Lines are kept exactly as given (no
// sorting, no duplicate checks, case-sensitive comparison). Its stored
// form in component definitions is the list value "UTF8W" ("Memo.UTF8W"
// in the application's layouts); the older "UTF8" and "Strings" forms are
// read too. Text and streams are UTF-16 here; there is no separate 8-bit
// list, so the class library's wide-string list base is TStrings itself.
#pragma once

#include <vector>

#include "platform/classes/strings.h"
#include "platform/core/ustring.h"

namespace platform {
class TFiler;
class TStream;
}  // namespace platform

namespace report {

class TqvxWideStrings : public platform::TStrings {
  PLATFORM_CLASS(TqvxWideStrings, platform::TStrings)

 public:
  TqvxWideStrings();
  ~TqvxWideStrings() override;

  void Clear() override;
  int Add(const platform::String& s) override;
  int AddObject(const platform::String& s, platform::TObject* object) override;
  // Unlike other lists: for 0 <= index < Count the line's text is replaced
  // (it keeps its object, nothing moves); index == Count appends; any other
  // index raises Exception "Wide String Out of Bounds".
  void Insert(int index, const platform::String& s) override;
  // EListError "List index out of bounds (i)" outside 0..Count-1.
  void Delete(int index) override;
  // Exact, case-sensitive.
  [[nodiscard]] int IndexOf(const platform::String& s) const override;
  // Moves the line with its object (Insert would overwrite a line).
  void Move(int cur_index, int new_index) override;

  // Text as UTF-16LE code units, without a byte-order mark.
  void SaveToStream(platform::TStream& stream) const;
  void SaveToFile(const platform::String& file_name) const;
  // From the position to the end: UTF-16LE after a mark FF FE (when more
  // than two bytes remain), otherwise 8-bit text in the ANSI code page.
  void LoadFromStream(platform::TStream& stream);
  void LoadFromFile(const platform::String& file_name);
  // From the position to the end: UTF-16LE without a mark; an odd last
  // byte is ignored.
  void LoadFromWStream(platform::TStream& stream);

  // "UTF8W" (read and written), "UTF8" and "Strings" (read only).
  void DefineProperties(platform::TFiler* filer) override;

 protected:
  // "" outside 0..Count-1.
  [[nodiscard]] platform::String Get(int index) const override;
  [[nodiscard]] int GetCount() const override;
  // nil outside 0..Count-1.
  [[nodiscard]] platform::TObject* GetObject(int index) const override;
  // The same as Insert.
  void Put(int index, const platform::String& s) override;
  // Nothing outside 0..Count-1.
  void PutObject(int index, platform::TObject* object) override;
  // Every line followed by CR LF.
  [[nodiscard]] platform::String GetTextStr() const override;
  // Lines end at CR, LF or U+2028; after a line one CR, then one LF, then
  // one U+2028 are skipped.
  void SetTextStr(const platform::String& text) override;
  // Ordinal comparison.
  [[nodiscard]] int CompareStrings(const platform::String& s1, const platform::String& s2) const override;

 private:
  struct Line {
    platform::String text;
    platform::TObject* object = nullptr;
  };
  std::vector<Line> lines_;
};

}  // namespace report

// Blob fields. Their values live outside the record buffer and are read
// and written through the dataset's blob streams (CreateBlobStream); a
// dataset without blob streams reads every blob as empty and refuses to
// write one. TBlobField and TGraphicField hold bytes, TMemoField 8-bit
// text in the ANSI code page, TWideMemoField UTF-16LE text. DisplayText is
// the class description: "(BLOB)", "(MEMO)", or "(Blob)" when null.
#pragma once

#include "platform/db/field.h"

namespace platform {

class TStream;

class TBlobField : public TField {
  PLATFORM_CLASS(TBlobField, TField)

 public:
  // ftBlob.
  explicit TBlobField(TComponent* owner);

  [[nodiscard]] bool IsBlob() const override { return true; }
  [[nodiscard]] TBlobType BlobType() const { return DataType(); }
  void SetBlobType(TBlobType value) { SetFieldType(value); }
  // Set by the dataset's blob stream after writing; null-tests then look at
  // the stream's size.
  [[nodiscard]] bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  [[nodiscard]] int64_t BlobSize() const;
  // The blob types: ftBlob .. ftTypedBinary, ftOraBlob, ftOraClob.
  void SetFieldType(TFieldType value) override;
  // Empties the blob.
  void Clear() override;
  void FreeBuffers() override;

  // Replaces the value with the whole of `stream` (from its start).
  void LoadFromStream(TStream& stream);
  // Writes the value at the stream's position.
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const String& file_name);
  void SaveToFile(const String& file_name) const;

  [[nodiscard]] TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
  [[nodiscard]] AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& value) override;
  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  // A byte array (memo fields: text); Null when empty.
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  [[nodiscard]] bool GetIsNull() const override;
  void GetText(String& text, bool display_text) const override;
  void SetVarValue(const Variant& value) override;
  void CheckTypeSize(int32_t value) const override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
  PLATFORM_CLASS(TMemoField, TBlobField)

 public:
  // ftMemo.
  explicit TMemoField(TComponent* owner);
  [[nodiscard]] bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool value) { transliterate_ = value; }
  [[nodiscard]] Variant AsVariant() const override;

 private:
  bool transliterate_ = true;
};

class TWideMemoField : public TBlobField {
  PLATFORM_CLASS(TWideMemoField, TBlobField)

 public:
  // ftWideMemo.
  explicit TWideMemoField(TComponent* owner);
  void SetFieldType(TFieldType value) override {}
  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& value) override;
  [[nodiscard]] Variant AsVariant() const override;
};

class TGraphicField : public TBlobField {
  PLATFORM_CLASS(TGraphicField, TBlobField)
 public:
  // ftGraphic.
  explicit TGraphicField(TComponent* owner);
};

}  // namespace platform

// String fields. Native values: TStringField (ftString, ftFixedChar,
// ftGuid) holds zero-terminated 8-bit text in the ANSI code page in Size + 1
// bytes; TWideStringField (ftWideString, ftFixedWideChar) zero-terminated
// UTF-16 in (Size + 1) * 2 bytes. Longer values are cut to Size characters.
#pragma once

#include "platform/classes/guid.h"
#include "platform/db/field.h"

namespace platform {

class TStringField : public TField {
  PLATFORM_CLASS(TStringField, TField)

 public:
  // ftString, Size 20.
  explicit TStringField(TComponent* owner);

  [[nodiscard]] int DataSize() const override { return Size() + 1; }
  [[nodiscard]] bool FixedChar() const { return fixed_char_; }
  void SetFixedChar(bool value);
  [[nodiscard]] bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool value) { transliterate_ = value; }
  // ftString and ftFixedChar (the latter also sets FixedChar).
  void SetFieldType(TFieldType value) override;

  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& value) override;
  // True when the text starts with T, t, Y or y; written as "True"/"False".
  [[nodiscard]] bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  [[nodiscard]] TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  [[nodiscard]] double AsFloat() const override;
  void SetAsFloat(double value) override;
  [[nodiscard]] int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  [[nodiscard]] int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  // False for null; `value` gets the bytes up to the terminating zero.
  bool GetValue(AnsiString& value) const;
  void SetVarValue(const Variant& value) override;
  void CheckTypeSize(int32_t value) const override;
  [[nodiscard]] int32_t GetDefaultWidth() const override { return Size(); }

 private:
  bool fixed_char_ = false;
  bool transliterate_ = true;
};

class TWideStringField : public TField {
  PLATFORM_CLASS(TWideStringField, TField)

 public:
  // ftWideString, Size 20.
  explicit TWideStringField(TComponent* owner);

  [[nodiscard]] int DataSize() const override { return (Size() + 1) * 2; }
  [[nodiscard]] bool FixedChar() const { return DataType() == ftFixedWideChar; }
  void SetFieldType(TFieldType value) override;

  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(String& value) const;
  void SetVarValue(const Variant& value) override;
  void CheckTypeSize(int32_t value) const override;
  [[nodiscard]] int32_t GetDefaultWidth() const override { return Size(); }
};

// A GUID as its 38-character text "{...}".
class TGuidField : public TStringField {
  PLATFORM_CLASS(TGuidField, TStringField)

 public:
  explicit TGuidField(TComponent* owner);
  void SetFieldType(TFieldType value) override {}
  // Raises EConvertError for text that is no GUID.
  [[nodiscard]] TGUID AsGuid() const;
  void SetAsGuid(const TGUID& value) { SetAsString(GUIDToString(value)); }

 protected:
  // Only 38.
  void CheckTypeSize(int32_t value) const override;
};

}  // namespace platform

// Byte-string fields. Native values: TBytesField (ftBytes) Size bytes,
// shorter values padded with zeros; TVarBytesField (ftVarBytes) a 16-bit
// length followed by up to Size bytes (Size + 2 in all). As text the bytes
// read as 8-bit characters in the ANSI code page; as a Variant they are a
// byte array. Values longer than Size raise "Invalid variant type or size
// for field '%s'".
#pragma once

#include "platform/db/field.h"

namespace platform {

class TBinaryField : public TField {
  PLATFORM_CLASS(TBinaryField, TField)

 public:
  explicit TBinaryField(TComponent* owner);

  [[nodiscard]] TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  // The bytes of the value; false when null.
  virtual bool GetValue(TBytes& value) const = 0;
  virtual void SetValue(const TBytes& value) = 0;
  // A byte array, or text taken as its ANSI bytes.
  void SetVarValue(const Variant& value) override;
  // "(Bytes)", "(VarBytes)".
  void GetText(String& text, bool display_text) const override;
  // Size must be positive.
  void CheckTypeSize(int32_t value) const override;
};

class TBytesField : public TBinaryField {
  PLATFORM_CLASS(TBytesField, TBinaryField)

 public:
  // ftBytes, Size 16.
  explicit TBytesField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return Size(); }

 protected:
  bool GetValue(TBytes& value) const override;
  void SetValue(const TBytes& value) override;
};

class TVarBytesField : public TBinaryField {
  PLATFORM_CLASS(TVarBytesField, TBinaryField)

 public:
  // ftVarBytes, Size 16.
  explicit TVarBytesField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return Size() + 2; }

 protected:
  bool GetValue(TBytes& value) const override;
  void SetValue(const TBytes& value) override;
};

}  // namespace platform

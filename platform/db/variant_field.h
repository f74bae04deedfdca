// TVariantField: ftVariant. Its native buffer is a live Variant: the
// dataset assigns the value to it (GetFieldData) or reads it from there
// (SetFieldData) rather than copying bytes.
#pragma once

#include "platform/db/field.h"

namespace platform {

class TVariantField : public TField {
  PLATFORM_CLASS(TVariantField, TField)

 public:
  explicit TVariantField(TComponent* owner);

  [[nodiscard]] int DataSize() const override { return static_cast<int>(sizeof(Variant)); }
  [[nodiscard]] Variant AsVariant() const override;
  // The conversions are the Variant's.
  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override { SetAsVariant(Variant(value)); }
  [[nodiscard]] bool AsBoolean() const override { return AsVariant().AsBoolean(); }
  void SetAsBoolean(bool value) override { SetAsVariant(Variant(value)); }
  [[nodiscard]] TDateTime AsDateTime() const override { return VarToDateTime(AsVariant()); }
  void SetAsDateTime(TDateTime value) override { SetAsVariant(Variant::FromDate(value)); }
  [[nodiscard]] double AsFloat() const override { return AsVariant().AsDouble(); }
  void SetAsFloat(double value) override { SetAsVariant(Variant(value)); }
  [[nodiscard]] int32_t AsInteger() const override { return AsVariant().AsInteger(); }
  void SetAsInteger(int32_t value) override { SetAsVariant(Variant(value)); }
  [[nodiscard]] int64_t AsLargeInt() const override { return AsVariant().AsInt64(); }
  void SetAsLargeInt(int64_t value) override { SetAsVariant(Variant(value)); }
  [[nodiscard]] Currency AsCurrency() const override { return AsVariant().AsCurrency(); }
  void SetAsCurrency(Currency value) override { SetAsVariant(Variant(value)); }

 protected:
  void SetVarValue(const Variant& value) override { SetData(&value); }
};

}  // namespace platform

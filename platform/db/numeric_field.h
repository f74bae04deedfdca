// Numeric fields. Native values: the integer fields hold their type's
// integer (ftShortint, ftByte 1 byte; ftSmallint, ftWord 2; ftInteger,
// ftAutoInc, ftLongWord 4; ftLargeint 8), TFloatField and TCurrencyField an
// 8-byte double, TSingleField a float, TExtendedField a long double,
// TBCDField a Currency (the value times 10,000 in 64 bits) and
// TFMTBCDField the 34-byte TBcd. Text conversions use FormatSettings();
// DisplayFormat and EditFormat are FormatFloat patterns.
#pragma once

#include "platform/db/field.h"

namespace platform {

class TNumericField : public TField {
  PLATFORM_CLASS(TNumericField, TField)

 public:
  explicit TNumericField(TComponent* owner) : TField(owner) {}
  [[nodiscard]] const String& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const String& value) { display_format_ = value; }
  [[nodiscard]] const String& EditFormat() const { return edit_format_; }
  void SetEditFormat(const String& value) { edit_format_ = value; }

 protected:
  // The pattern for display (DisplayFormat) or editing (EditFormat, else DisplayFormat).
  [[nodiscard]] const String& FormatFor(bool display_text) const;

 private:
  String display_format_;
  String edit_format_;
};

// ftInteger; the base of the smaller integer fields. MinValue and
// MaxValue (both 0: only the type's range) bound the values written.
class TIntegerField : public TNumericField {
  PLATFORM_CLASS(TIntegerField, TNumericField)

 public:
  explicit TIntegerField(TComponent* owner);

  [[nodiscard]] int DataSize() const override;
  [[nodiscard]] int32_t MinValue() const { return min_value_; }
  void SetMinValue(int32_t value) { min_value_ = value; }
  [[nodiscard]] int32_t MaxValue() const { return max_value_; }
  void SetMaxValue(int32_t value) { max_value_ = value; }

  [[nodiscard]] String AsString() const override;
  // "" clears; "'%s' is not a valid integer value for field '%s'".
  void SetAsString(const String& value) override;
  [[nodiscard]] int32_t AsInteger() const override;
  // "%g is not a valid value for field '%s'. The allowed range is %g to %g".
  void SetAsInteger(int32_t value) override;
  [[nodiscard]] int64_t AsLargeInt() const override { return AsInteger(); }
  void SetAsLargeInt(int64_t value) override;
  [[nodiscard]] double AsFloat() const override { return AsInteger(); }
  // Rounded half to even.
  void SetAsFloat(double value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  // The limits of the native type.
  void SetRange(int64_t min, int64_t max);
  bool GetValue(int32_t& value) const;
  void SetVarValue(const Variant& value) override;
  void GetText(String& text, bool display_text) const override;
  void CheckRangeOf(int64_t value) const;

 private:
  int32_t min_value_ = 0;
  int32_t max_value_ = 0;
  int64_t min_range_ = INT32_MIN;
  int64_t max_range_ = INT32_MAX;
};

class TSmallintField : public TIntegerField {
  PLATFORM_CLASS(TSmallintField, TIntegerField)
 public:
  explicit TSmallintField(TComponent* owner);
};

class TShortintField : public TIntegerField {
  PLATFORM_CLASS(TShortintField, TIntegerField)
 public:
  explicit TShortintField(TComponent* owner);
};

class TByteField : public TIntegerField {
  PLATFORM_CLASS(TByteField, TIntegerField)
 public:
  explicit TByteField(TComponent* owner);
};

class TWordField : public TIntegerField {
  PLATFORM_CLASS(TWordField, TIntegerField)
 public:
  explicit TWordField(TComponent* owner);
};

class TAutoIncField : public TIntegerField {
  PLATFORM_CLASS(TAutoIncField, TIntegerField)
 public:
  explicit TAutoIncField(TComponent* owner);
};

// ftLongWord: 0 .. 4294967295.
class TLongWordField : public TNumericField {
  PLATFORM_CLASS(TLongWordField, TNumericField)

 public:
  explicit TLongWordField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return 4; }
  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  // Values above 2147483647 raise the range error.
  [[nodiscard]] int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  [[nodiscard]] int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  [[nodiscard]] double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(uint32_t& value) const;
  void SetVarValue(const Variant& value) override;
  void GetText(String& text, bool display_text) const override;
};

// ftLargeint.
class TLargeintField : public TNumericField {
  PLATFORM_CLASS(TLargeintField, TNumericField)

 public:
  explicit TLargeintField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return 8; }
  [[nodiscard]] int64_t MinValue() const { return min_value_; }
  void SetMinValue(int64_t value) { min_value_ = value; }
  [[nodiscard]] int64_t MaxValue() const { return max_value_; }
  void SetMaxValue(int64_t value) { max_value_ = value; }

  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  // Values outside the Integer range raise the range error.
  [[nodiscard]] int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  [[nodiscard]] int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  [[nodiscard]] double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(int64_t& value) const;
  void SetVarValue(const Variant& value) override;
  void GetText(String& text, bool display_text) const override;

 private:
  int64_t min_value_ = 0;
  int64_t max_value_ = 0;
};

// ftFloat; with Currency the text is a money amount.
class TFloatField : public TNumericField {
  PLATFORM_CLASS(TFloatField, TNumericField)

 public:
  explicit TFloatField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return 8; }
  [[nodiscard]] bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  // Significant digits of the text, 2..15 (18 for TExtendedField).
  [[nodiscard]] int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value);
  [[nodiscard]] double MinValue() const { return min_value_; }
  void SetMinValue(double value) { min_value_ = value; }
  [[nodiscard]] double MaxValue() const { return max_value_; }
  void SetMaxValue(double value) { max_value_ = value; }

  // FloatToStr of the value.
  [[nodiscard]] String AsString() const override;
  // "" clears; "'%s' is not a valid floating point value for field '%s'".
  void SetAsString(const String& value) override;
  [[nodiscard]] double AsFloat() const override;
  // With MinValue or MaxValue set, the range error outside them.
  void SetAsFloat(double value) override;
  // Rounded half to even; the range error outside Integer.
  [[nodiscard]] int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  [[nodiscard]] int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  // The native value, and back.
  virtual bool GetValue(Extended& value) const;
  virtual void SetValue(Extended value);
  [[nodiscard]] virtual int32_t MaxPrecision() const { return 15; }
  void SetVarValue(const Variant& value) override;
  // DisplayFormat/EditFormat through FormatFloat; otherwise ffGeneral with
  // Precision digits, or for Currency ffCurrency (display) / ffFixed (edit)
  // with CurrencyDecimals.
  void GetText(String& text, bool display_text) const override;

 private:
  bool currency_ = false;
  int32_t precision_ = 15;
  double min_value_ = 0;
  double max_value_ = 0;
};

class TCurrencyField : public TFloatField {
  PLATFORM_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* owner);
};

class TSingleField : public TFloatField {
  PLATFORM_CLASS(TSingleField, TFloatField)

 public:
  explicit TSingleField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return static_cast<int>(sizeof(float)); }

 protected:
  bool GetValue(Extended& value) const override;
  void SetValue(Extended value) override;
  [[nodiscard]] int32_t MaxPrecision() const override { return 7; }
};

class TExtendedField : public TFloatField {
  PLATFORM_CLASS(TExtendedField, TFloatField)

 public:
  explicit TExtendedField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return static_cast<int>(sizeof(Extended)); }
  [[nodiscard]] Extended AsExtended() const;
  void SetAsExtended(Extended value);

 protected:
  bool GetValue(Extended& value) const override;
  void SetValue(Extended value) override;
  [[nodiscard]] int32_t MaxPrecision() const override { return 18; }
};

// ftBCD held as Currency; Size is the count of decimals (0..4).
class TBCDField : public TNumericField {
  PLATFORM_CLASS(TBCDField, TNumericField)

 public:
  explicit TBCDField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return 8; }
  [[nodiscard]] bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  [[nodiscard]] int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }
  [[nodiscard]] platform::Currency MinValue() const { return min_value_; }
  void SetMinValue(platform::Currency value) { min_value_ = value; }
  [[nodiscard]] platform::Currency MaxValue() const { return max_value_; }
  void SetMaxValue(platform::Currency value) { max_value_ = value; }

  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] platform::Currency AsCurrency() const override;
  void SetAsCurrency(platform::Currency value) override;
  [[nodiscard]] double AsFloat() const override { return AsCurrency().ToDouble(); }
  void SetAsFloat(double value) override;
  [[nodiscard]] int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  [[nodiscard]] int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  [[nodiscard]] TBcd AsBCD() const override;
  void SetAsBCD(const TBcd& value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(platform::Currency& value) const;
  void SetVarValue(const Variant& value) override;
  void CheckTypeSize(int32_t value) const override;
  void GetText(String& text, bool display_text) const override;

 private:
  bool currency_ = false;
  int32_t precision_ = 0;
  platform::Currency min_value_;
  platform::Currency max_value_;
};

// ftFMTBcd held as TBcd; Size is the count of decimals (0..64).
class TFMTBCDField : public TNumericField {
  PLATFORM_CLASS(TFMTBCDField, TNumericField)

 public:
  explicit TFMTBCDField(TComponent* owner);
  [[nodiscard]] int DataSize() const override { return static_cast<int>(sizeof(TBcd)); }
  [[nodiscard]] bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  [[nodiscard]] int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }

  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] platform::Currency AsCurrency() const override;
  void SetAsCurrency(platform::Currency value) override;
  [[nodiscard]] double AsFloat() const override;
  void SetAsFloat(double value) override;
  [[nodiscard]] int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  [[nodiscard]] int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  [[nodiscard]] TBcd AsBCD() const override;
  void SetAsBCD(const TBcd& value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(TBcd& value) const;
  void SetVarValue(const Variant& value) override;
  void CheckTypeSize(int32_t value) const override;
  // Formats go through the value as a double.
  void GetText(String& text, bool display_text) const override;

 private:
  bool currency_ = false;
  int32_t precision_ = 15;
};

}  // namespace platform

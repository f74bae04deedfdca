/*
 * Converts between a dataset field's stored number and the text, integer, float, decimal and
 * variant forms callers ask for. Each storage form has a GetValue that reads it at its native
 * width and reports false when there is no data; the getters turn that into zero, empty text or a
 * Null variant. Setters convert their input and pass it on to one central setter per storage form,
 * which checks the limits that form has before SetData. GetText produces the text for display or
 * editing, with a format pattern taking priority over the built-in forms.
 */
#include "platform/db/numeric_field.h"

#include <cstring>

#include "platform/classes/class_describer.h"
#include "platform/core/currency.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"

namespace platform {

PLATFORM_CLASS_INFO(TNumericField) {
  c.Property<&TNumericField::display_format_, &TNumericField::SetDisplayFormat>("DisplayFormat");
  c.Property<&TNumericField::edit_format_, &TNumericField::SetEditFormat>("EditFormat");
}
PLATFORM_CLASS_INFO(TIntegerField) {
  c.Property<&TIntegerField::max_value_, &TIntegerField::SetMaxValue>("MaxValue").Default(0);
  c.Property<&TIntegerField::min_value_, &TIntegerField::SetMinValue>("MinValue").Default(0);
}
PLATFORM_CLASS_INFO(TSmallintField) {}
PLATFORM_CLASS_INFO(TShortintField) {}
PLATFORM_CLASS_INFO(TByteField) {}
PLATFORM_CLASS_INFO(TWordField) {}
PLATFORM_CLASS_INFO(TAutoIncField) {}
PLATFORM_CLASS_INFO(TLongWordField) {}
PLATFORM_CLASS_INFO(TLargeintField) {
  c.Property<&TLargeintField::max_value_, &TLargeintField::SetMaxValue>("MaxValue").Default(0);
  c.Property<&TLargeintField::min_value_, &TLargeintField::SetMinValue>("MinValue").Default(0);
}
// The Default values here and in the descendants repeat what the constructors leave in the field,
// such as 15 for Precision, so the two must be changed together.
PLATFORM_CLASS_INFO(TFloatField) {
  c.Property<&TFloatField::currency_, &TFloatField::SetCurrency>("Currency").Default(0);
  c.Property<&TFloatField::max_value_, &TFloatField::SetMaxValue>("MaxValue");
  c.Property<&TFloatField::min_value_, &TFloatField::SetMinValue>("MinValue");
  c.Property<&TFloatField::precision_, &TFloatField::SetPrecision>("Precision").Default(15);
}
// Currency is registered again because this constructor turns it on, while the inherited entry has
// a default of 0.
PLATFORM_CLASS_INFO(TCurrencyField) {
  c.Property<&TCurrencyField::Currency, &TCurrencyField::SetCurrency>("Currency").Default(1);
}
PLATFORM_CLASS_INFO(TSingleField) {
  c.Property<&TSingleField::Precision, &TSingleField::SetPrecision>("Precision").Default(7);
}
PLATFORM_CLASS_INFO(TExtendedField) {
  c.Property<&TExtendedField::Precision, &TExtendedField::SetPrecision>("Precision").Default(18);
}
PLATFORM_CLASS_INFO(TBCDField) {
  c.Property<&TBCDField::currency_, &TBCDField::SetCurrency>("Currency").Default(0);
  c.Property<&TBCDField::max_value_, &TBCDField::SetMaxValue>("MaxValue");
  c.Property<&TBCDField::min_value_, &TBCDField::SetMinValue>("MinValue");
  c.Property<&TBCDField::precision_, &TBCDField::SetPrecision>("Precision").Default(0);
  c.Property<&TBCDField::Size, &TBCDField::SetSize>("Size").Default(4);
}
PLATFORM_CLASS_INFO(TFMTBCDField) {
  c.Property<&TFMTBCDField::currency_, &TFMTBCDField::SetCurrency>("Currency").Default(0);
  c.Property<&TFMTBCDField::precision_, &TFMTBCDField::SetPrecision>("Precision").Default(15);
  c.Property<&TFMTBCDField::Size, &TFMTBCDField::SetSize>("Size").Default(8);
}

namespace {

// Being noreturn, this lets callers use the parsed number straight after the check without an else
// branch.
[[noreturn]] void InvalidInteger(const String& text, const TField* field) {
  throw EConvertError(Format(dbmsg::SInvalidIntegerValue, {text, field->DisplayName()}));
}

[[noreturn]] void InvalidFloat(const String& text, const TField* field) {
  throw EConvertError(Format(dbmsg::SInvalidFloatValue, {text, field->DisplayName()}));
}

// Text into an integer field: empty clears, anything else must be a whole number.
void SetIntegerText(TField* field, const String& value) {
  // Empty text is not a number, so it must be caught before the parser, which would otherwise
  // report it as invalid.
  if (value.empty()) {
    field->Clear();
    return;
  }
  int64_t v = 0;
  // Parsing is 64-bit for all integer fields, so the limits are left to the virtual setter. "300"
  // in a TByteField parses, then fails there with the range error; "abc" fails here with the
  // conversion error.
  if (!TryStrToInt64(value, v)) InvalidInteger(value, field);
  field->SetAsLargeInt(v);
}

}  // namespace

// The condition groups as (display_text or no edit format), so an empty EditFormat falls back to
// DisplayFormat. With "0.00" and an empty EditFormat, both modes get "0.00". The result refers to
// a member, so it lasts only as long as the field and that string stay unchanged.
const String& TNumericField::FormatFor(bool display_text) const {
  return display_text || edit_format_.empty() ? display_format_ : edit_format_;
}

// ---- Integer fields --------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); }

// The base constructor has already set ftInteger; this replaces it. The data type selects the
// storage width in DataSize, GetValue and SetAsLargeInt, so type and range must be set as a
// matching pair.
TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  SetRange(INT16_MIN, INT16_MAX);
}

TShortintField::TShortintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftShortint);
  SetRange(INT8_MIN, INT8_MAX);
}

TByteField::TByteField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftByte);
  SetRange(0, UINT8_MAX);
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
  SetRange(0, UINT16_MAX);
}

// Keeps the 32-bit limits from the member initialisers and uses the default branches of the
// switches on the data type.
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

void TIntegerField::SetRange(int64_t min, int64_t max) {
  min_range_ = min;
  max_range_ = max;
}

// These sizes must agree with the local variable types in GetValue and SetAsLargeInt, since those
// are the buffers handed to GetData and SetData.
int TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftShortint:
    case ftByte:
      return 1;
    default:
      return 4;
  }
}

// Reads into a variable of the exact native type, then widens it. Signedness matters: the two
// bytes FF FF are -1 for ftSmallint but 65535 for ftWord. On false, the narrow cases leave the
// argument untouched, so callers initialise it first.
bool TIntegerField::GetValue(int32_t& value) const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t v;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
    case ftWord: {
      uint16_t v;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
    case ftShortint: {
      int8_t v;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
    case ftByte: {
      uint8_t v;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
    default:
      return GetData(&value);
  }
}

// Takes 64 bits so that the check sees the value before it is narrowed.
void TIntegerField::CheckRangeOf(int64_t value) const {
  // The declared bounds come first so that the error quotes the tighter range the user set. Once
  // either is nonzero both apply: MinValue 0 with MaxValue 100 rejects -1.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(static_cast<Extended>(value), min_value_, max_value_);
  }
  // The type's own limits still hold when MinValue and MaxValue are wider: with MaxValue 1000 on a
  // TByteField, 300 passes the first test and is rejected here.
  if (value < min_range_ || value > max_range_) {
    RangeError(static_cast<Extended>(value), static_cast<Extended>(min_range_), static_cast<Extended>(max_range_));
  }
}

// A field without data reads as 0, the same as a stored 0; AsVariant tells the two apart by
// returning Null.
int32_t TIntegerField::AsInteger() const {
  int32_t v = 0;
  return GetValue(v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  // Must precede the casts below, which would wrap silently: 300 stored as a byte would become 44.
  CheckRangeOf(value);
  switch (DataType()) {
    case ftSmallint: {
      const auto v = static_cast<int16_t>(value);
      SetData(&v);
      break;
    }
    case ftWord: {
      const auto v = static_cast<uint16_t>(value);
      SetData(&v);
      break;
    }
    case ftShortint: {
      const auto v = static_cast<int8_t>(value);
      SetData(&v);
      break;
    }
    case ftByte: {
      const auto v = static_cast<uint8_t>(value);
      SetData(&v);
      break;
    }
    default: {
      const auto v = static_cast<int32_t>(value);
      SetData(&v);
      break;
    }
  }
}

void TIntegerField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

// Rounding happens before the range check, so 255.4 becomes 255 and fits a TByteField.
void TIntegerField::SetAsFloat(double value) { SetAsLargeInt(Round(value)); }

String TIntegerField::AsString() const {
  int32_t v = 0;
  return GetValue(v) ? IntToStr(v) : String();
}

void TIntegerField::SetAsString(const String& value) { SetIntegerText(this, value); }

Variant TIntegerField::AsVariant() const {
  int32_t v = 0;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

// Taken as 64 bits so that an oversized number reaches the range check whole.
void TIntegerField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

void TIntegerField::GetText(String& text, bool display_text) const {
  int32_t v = 0;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  const String& format = FormatFor(display_text);
  text = format.empty() ? IntToStr(v) : FormatFloat(format, v);
}

// ---- TLongWordField --------------------------------------------------------------

TLongWordField::TLongWordField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLongWord); }

bool TLongWordField::GetValue(uint32_t& value) const { return GetData(&value); }

// The result is 64-bit because the upper half of the unsigned range does not fit an int32_t.
int64_t TLongWordField::AsLargeInt() const {
  uint32_t v = 0;
  return GetValue(v) ? v : 0;
}

int32_t TLongWordField::AsInteger() const {
  const int64_t v = AsLargeInt();
  // Only the upper limit needs testing, as an unsigned source cannot be negative. 3000000000
  // raises the error.
  if (v > INT32_MAX) RangeError(static_cast<Extended>(v), INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

void TLongWordField::SetAsLargeInt(int64_t value) {
  // Without this test the cast would turn -1 into 4294967295. There are no user-set bounds in this
  // class, so the type's range is the only limit.
  if (value < 0 || value > UINT32_MAX) RangeError(static_cast<Extended>(value), 0, UINT32_MAX);
  const auto v = static_cast<uint32_t>(value);
  SetData(&v);
}

void TLongWordField::SetAsFloat(double value) { SetAsLargeInt(Round(value)); }

String TLongWordField::AsString() const {
  uint32_t v = 0;
  return GetValue(v) ? UIntToStr(v) : String();
}

void TLongWordField::SetAsString(const String& value) { SetIntegerText(this, value); }

Variant TLongWordField::AsVariant() const {
  uint32_t v = 0;
  // Stays unsigned, since 4294967295 would read as -1 in a signed 32-bit value.
  return GetValue(v) ? Variant(static_cast<unsigned>(v)) : Variant::Null();
}

void TLongWordField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

void TLongWordField::GetText(String& text, bool display_text) const {
  uint32_t v = 0;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  const String& format = FormatFor(display_text);
  text = format.empty() ? UIntToStr(v) : FormatFloat(format, v);
}

// ---- TLargeintField --------------------------------------------------------------

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

bool TLargeintField::GetValue(int64_t& value) const { return GetData(&value); }

int64_t TLargeintField::AsLargeInt() const {
  int64_t v = 0;
  return GetValue(v) ? v : 0;
}

int32_t TLargeintField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<Extended>(v), INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

void TLargeintField::SetAsLargeInt(int64_t value) {
  // The native type needs no range test because the parameter has the same width. Comparison is
  // done on integers; the casts to Extended serve only the error message.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(static_cast<Extended>(value), static_cast<Extended>(min_value_), static_cast<Extended>(max_value_));
  }
  SetData(&value);
}

void TLargeintField::SetAsFloat(double value) { SetAsLargeInt(Round(value)); }

String TLargeintField::AsString() const {
  int64_t v = 0;
  return GetValue(v) ? IntToStr(v) : String();
}

void TLargeintField::SetAsString(const String& value) { SetIntegerText(this, value); }

Variant TLargeintField::AsVariant() const {
  int64_t v = 0;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

void TLargeintField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

void TLargeintField::GetText(String& text, bool display_text) const {
  int64_t v = 0;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  const String& format = FormatFor(display_text);
  // Without a pattern the digits come straight from the integer, with no floating-point step.
  text = format.empty() ? IntToStr(v) : FormatFloat(format, static_cast<Extended>(v));
}

// ---- Float fields ----------------------------------------------------------------

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

// Storage remains the 8-byte double handled by TFloatField; only the data type and the default
// text form differ.
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

// Precision has to be set in this body: during the base constructor MaxPrecision still resolves to
// TFloatField's 15, while here it gives this class's 7.
TSingleField::TSingleField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftSingle);
  SetPrecision(7);
}

// Raises the inherited precision of 15 to 18, which SetPrecision accepts because MaxPrecision
// already resolves to this class.
TExtendedField::TExtendedField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftExtended);
  SetPrecision(18);
}

// Out-of-range values are pulled to the nearest limit without an error: 0 becomes 2, and 20
// becomes 15, or 7 in a TSingleField. This affects GetText, not the stored number or AsString.
void TFloatField::SetPrecision(int32_t value) { precision_ = std::clamp(value, 2, MaxPrecision()); }

// Widening to Extended lets the other conversions be written once for all float fields;
// descendants override just this and SetValue for their own storage type.
bool TFloatField::GetValue(Extended& value) const {
  double v;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TFloatField::SetValue(Extended value) {
  const auto v = static_cast<double>(value);
  SetData(&v);
}

// Must read a float, matching DataSize. Widening exposes the float's rounding error, 0.1 becoming
// about 0.1000000015, which the limit of 7 digits hides again in text.
bool TSingleField::GetValue(Extended& value) const {
  float v;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TSingleField::SetValue(Extended value) {
  const auto v = static_cast<float>(value);
  SetData(&v);
}

bool TExtendedField::GetValue(Extended& value) const { return GetData(&value); }

void TExtendedField::SetValue(Extended value) { SetData(&value); }

// Reads the stored value directly, as AsFloat would narrow it to double.
Extended TExtendedField::AsExtended() const {
  Extended v = 0;
  return GetValue(v) ? v : 0;
}

// Repeats the bounds check of SetAsFloat instead of calling it, because that method's double
// parameter would lose digits.
void TExtendedField::SetAsExtended(Extended value) {
  if ((MinValue() != 0 || MaxValue() != 0) && (value < MinValue() || value > MaxValue())) {
    RangeError(value, MinValue(), MaxValue());
  }
  SetValue(value);
}

double TFloatField::AsFloat() const {
  Extended v = 0;
  return GetValue(v) ? static_cast<double>(v) : 0.0;
}

void TFloatField::SetAsFloat(double value) {
  // Both bounds at 0 mean no limit. When one is set, the other still counts as 0, so MaxValue 100
  // alone also rejects -1.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(value, min_value_, max_value_);
  }
  // Virtual, so each descendant stores the checked value in its own width.
  SetValue(value);
}

// The range is tested after rounding: 2147483647.4 becomes 2147483647 and passes, while
// 2147483647.6 rounds up and raises the error.
int32_t TFloatField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<Extended>(v), INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t TFloatField::AsLargeInt() const {
  Extended v = 0;
  return GetValue(v) ? Round(v) : 0;
}

// Uses the type's full digit count, not the Precision property, so changing Precision alters the
// GetText text but not this one.
String TFloatField::AsString() const {
  Extended v = 0;
  return GetValue(v) ? FloatToStrF(v, ffGeneral, MaxPrecision(), 0) : String();
}

void TFloatField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Extended v = 0;
  if (!TryStrToFloat(value, v)) InvalidFloat(value, this);
  SetAsFloat(static_cast<double>(v));
}

Variant TFloatField::AsVariant() const {
  Extended v = 0;
  return GetValue(v) ? Variant(static_cast<double>(v)) : Variant::Null();
}

void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(value.AsDouble()); }

void TFloatField::GetText(String& text, bool display_text) const {
  Extended v = 0;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  const String& format = FormatFor(display_text);
  // A pattern wins over Currency, so a money field with a DisplayFormat shows just what the
  // pattern says.
  if (!format.empty()) {
    text = FormatFloat(format, v);
  } else if (currency_) {
    // Editing uses the fixed form, which has no currency symbol to type around.
    text = FloatToStrF(v, display_text ? ffCurrency : ffFixed, precision_, FormatSettings().CurrencyDecimals);
  } else {
    text = FloatToStrF(v, ffGeneral, precision_, 0);
  }
}

// ---- TBCDField -------------------------------------------------------------------

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  // The qualified call goes straight to the base implementation during construction. The 4 matches
  // the default registered for Size.
  TField::SetSize(4);
}

// Currency stores four decimals, so a larger Size would promise digits the field cannot hold.
void TBCDField::CheckTypeSize(int32_t value) const {
  if (value < 0 || value > 4) DatabaseError(dbmsg::SInvalidFieldSize);
}

// Transfers the scaled 64-bit integer itself: 12.34 is read as 123400.
bool TBCDField::GetValue(platform::Currency& value) const { return GetData(&value.raw); }

platform::Currency TBCDField::AsCurrency() const {
  platform::Currency v;
  return GetValue(v) ? v : platform::Currency{};
}

void TBCDField::SetAsCurrency(platform::Currency value) {
  // Testing the raw integers for zero tells whether a bound was set. The conversions to double in
  // the next line are only for the message.
  if ((min_value_.raw != 0 || max_value_.raw != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(CurrToDouble(value), CurrToDouble(min_value_), CurrToDouble(max_value_));
  }
  SetData(&value.raw);
}

void TBCDField::SetAsFloat(double value) { SetAsCurrency(DoubleToCurr(value)); }

int32_t TBCDField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<Extended>(v), INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

// Rounds half to even as the float fields do, so 2.5 gives 2 and 3.5 gives 4.
int64_t TBCDField::AsLargeInt() const { return Round(CurrToDouble(AsCurrency())); }

// Goes through the scaled form and the bounds check: 7 is stored as 70000.
void TBCDField::SetAsInteger(int32_t value) { SetAsCurrency(DoubleToCurr(value)); }

void TBCDField::SetAsLargeInt(int64_t value) { SetAsCurrency(DoubleToCurr(static_cast<Extended>(value))); }

// Without data the default-constructed TBcd is returned, as TFMTBCDField does.
TBcd TBCDField::AsBCD() const {
  TBcd bcd;
  platform::Currency v;
  if (GetValue(v)) CurrToBcd(v, bcd);
  return bcd;
}

// Passing through Currency applies the bounds but keeps no more than four decimals.
void TBCDField::SetAsBCD(const TBcd& value) { SetAsCurrency(BcdToCurr(value)); }

String TBCDField::AsString() const {
  platform::Currency v;
  return GetValue(v) ? CurrToStr(v) : String();
}

void TBCDField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  platform::Currency v;
  // Decimal text shares the floating-point error message. Parsing goes directly to Currency,
  // without a double in between.
  if (!TryStrToCurr(value, v)) InvalidFloat(value, this);
  SetAsCurrency(v);
}

Variant TBCDField::AsVariant() const {
  platform::Currency v;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

void TBCDField::SetVarValue(const Variant& value) { SetAsCurrency(value.AsCurrency()); }

void TBCDField::GetText(String& text, bool display_text) const {
  platform::Currency v;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  const String& format = FormatFor(display_text);
  if (!format.empty()) {
    text = FormatCurr(format, v);
  } else if (currency_) {
    text = CurrToStrF(v, display_text ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  } else {
    text = CurrToStrF(v, ffGeneral, 0);
  }
}

// ---- TFMTBCDField ----------------------------------------------------------------

TFMTBCDField::TFMTBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftFMTBcd);
  TField::SetSize(8);
}

// The limit is much higher than TBCDField's four because the native value is a TBcd, not a
// Currency.
void TFMTBCDField::CheckTypeSize(int32_t value) const {
  if (value < 0 || value > MaxFMTBcdFractionSize) DatabaseError(dbmsg::SInvalidFieldSize);
}

bool TFMTBCDField::GetValue(TBcd& value) const { return GetData(&value); }

TBcd TFMTBCDField::AsBCD() const {
  TBcd v;
  return GetValue(v) ? v : TBcd{};
}

// The single write path for this class: the other setters convert to TBcd and end here. There are
// no MinValue or MaxValue bounds to check.
void TFMTBCDField::SetAsBCD(const TBcd& value) { SetData(&value); }

// Currency has four decimals, so a value with more cannot come through in full; AsBCD returns it
// unchanged.
platform::Currency TFMTBCDField::AsCurrency() const {
  TBcd v;
  return GetValue(v) ? BcdToCurr(v) : platform::Currency{};
}

void TFMTBCDField::SetAsCurrency(platform::Currency value) {
  TBcd bcd;
  CurrToBcd(value, bcd);
  SetAsBCD(bcd);
}

// A double carries about 15 to 17 significant digits, so longer values should be read with AsBCD
// or AsString.
double TFMTBCDField::AsFloat() const {
  TBcd v;
  return GetValue(v) ? BcdToDouble(v) : 0.0;
}

void TFMTBCDField::SetAsFloat(double value) { SetAsBCD(DoubleToBcd(value)); }

// Converts straight from the TBcd rather than through AsLargeInt, so rounding and overflow follow
// BcdToInteger, not the RangeError test used by the other field types.
int32_t TFMTBCDField::AsInteger() const {
  TBcd v;
  return GetValue(v) ? BcdToInteger(v) : 0;
}

void TFMTBCDField::SetAsInteger(int32_t value) { SetAsBCD(IntegerToBcd(value)); }

int64_t TFMTBCDField::AsLargeInt() const {
  TBcd v;
  return GetValue(v) ? BcdToInt64(v) : 0;
}

void TFMTBCDField::SetAsLargeInt(int64_t value) { SetAsBCD(Int64ToBcd(value)); }

String TFMTBCDField::AsString() const {
  TBcd v;
  return GetValue(v) ? BcdToStr(v) : String();
}

void TFMTBCDField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TBcd v;
  if (!TryStrToBcd(value, v)) InvalidFloat(value, this);
  SetAsBCD(v);
}

Variant TFMTBCDField::AsVariant() const {
  TBcd v;
  // Wraps the TBcd in its own variant kind, so the value does not pass through double or Currency;
  // VarToBcd in SetVarValue is the way back.
  return GetValue(v) ? VarFMTBcdCreate(v) : Variant::Null();
}

void TFMTBCDField::SetVarValue(const Variant& value) { SetAsBCD(VarToBcd(value)); }

void TFMTBCDField::GetText(String& text, bool display_text) const {
  TBcd v;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  const String& format = FormatFor(display_text);
  if (!format.empty()) {
    text = FormatFloat(format, BcdToDouble(v));
  } else if (currency_) {
    text = FloatToStrF(BcdToDouble(v), display_text ? ffCurrency : ffFixed, 18, FormatSettings().CurrencyDecimals);
  } else {
    // With neither a pattern nor Currency, the text is made from the decimal digits directly,
    // avoiding the double used in the two branches above.
    text = BcdToStr(v);
  }
}

}  // namespace platform

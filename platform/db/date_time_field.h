// Date and time fields. Native values, as the record store exchanges
// them: ftDate a 32-bit day number (1 Jan 0001 is day 1), ftTime 32-bit
// milliseconds since midnight, ftDateTime a double of milliseconds since
// 1 Jan 0001 (day number x 86,400,000 + time), ftTimeStamp the 16-byte
// TSQLTimeStamp. The typed accessors work with TDateTime; the dataset's
// DataConvert moves between the two forms.
#pragma once

#include "platform/db/field.h"

namespace platform {

class TDateTimeField : public TField {
  PLATFORM_CLASS(TDateTimeField, TField)

 public:
  // ftDateTime.
  explicit TDateTimeField(TComponent* owner);

  [[nodiscard]] int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }
  // A FormatDateTime pattern for DisplayText.
  [[nodiscard]] const String& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const String& value) { display_format_ = value; }

  // Text: the date alone (ShortDateFormat) for ftDate, the time alone
  // (LongTimeFormat) for ftTime, DateTimeToStr for ftDateTime.
  [[nodiscard]] String AsString() const override;
  // "" clears; parsed by StrToDate, StrToTime or StrToDateTime.
  void SetAsString(const String& value) override;
  [[nodiscard]] TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  [[nodiscard]] double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  [[nodiscard]] TSQLTimeStamp AsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(TDateTime& value) const;
  void SetVarValue(const Variant& value) override;
  void GetText(String& text, bool display_text) const override;

 private:
  String display_format_;
};

class TDateField : public TDateTimeField {
  PLATFORM_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* owner);
};

class TTimeField : public TDateTimeField {
  PLATFORM_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* owner);
};

class TSQLTimeStampField : public TField {
  PLATFORM_CLASS(TSQLTimeStampField, TField)

 public:
  // ftTimeStamp.
  explicit TSQLTimeStampField(TComponent* owner);

  [[nodiscard]] int DataSize() const override { return static_cast<int>(sizeof(TSQLTimeStamp)); }
  [[nodiscard]] const String& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const String& value) { display_format_ = value; }
  void SetFieldType(TFieldType value) override;

  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  [[nodiscard]] double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  [[nodiscard]] TSQLTimeStamp AsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(TSQLTimeStamp& value) const;
  void SetVarValue(const Variant& value) override;
  void GetText(String& text, bool display_text) const override;

 private:
  String display_format_;
};

}  // namespace platform

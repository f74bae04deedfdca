// TBooleanField: ftBoolean, native a 16-bit value (0 false, any other
// value true; written as -1). Its text comes from DisplayValues,
// "True;False" by default.
#pragma once

#include "platform/db/field.h"

namespace platform {

class TBooleanField : public TField {
  PLATFORM_CLASS(TBooleanField, TField)

 public:
  explicit TBooleanField(TComponent* owner);

  [[nodiscard]] int DataSize() const override { return 2; }
  // "<true text>;<false text>"; a missing ";" leaves the false text empty.
  [[nodiscard]] const String& DisplayValues() const { return display_values_; }
  void SetDisplayValues(const String& value);

  [[nodiscard]] bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  [[nodiscard]] String AsString() const override;
  // "" clears (or sets the value whose text is empty); otherwise a prefix
  // of the false or true text, without regard to case, else "'%s' is not
  // a valid boolean value for field '%s'".
  void SetAsString(const String& value) override;
  [[nodiscard]] Variant AsVariant() const override;

 protected:
  bool GetValue(bool& value) const;
  void SetVarValue(const Variant& value) override;
  [[nodiscard]] int32_t GetDefaultWidth() const override;

 private:
  [[nodiscard]] bool IsDisplayValuesStored() const { return display_values_ != u"True;False"; }

  String display_values_ = u"True;False";
  String text_true_ = u"True";
  String text_false_ = u"False";
};

}  // namespace platform

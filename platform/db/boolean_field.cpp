/*
 * Converts a nullable 16-bit stored value to and from bool, text and Variant. Reads go through
 * GetValue, which keeps null apart from false, and writes through SetAsBoolean, or Clear for null.
 * SetDisplayValues splits the display string into a true and a false text, which AsString,
 * SetAsString and GetDefaultWidth then share.
 */
#include "platform/db/boolean_field.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/core/sysstr.h"

namespace platform {

PLATFORM_CLASS_INFO(TBooleanField) {
  c.Property<&TBooleanField::display_values_, &TBooleanField::SetDisplayValues>("DisplayValues")
      .Stored<&TBooleanField::IsDisplayValuesStored>();
}

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// Splits at the first semicolon only: "Yes;No;Maybe" gives the true text "Yes" and the false text
// "No;Maybe".
void TBooleanField::SetDisplayValues(const String& value) {
  display_values_ = value;
  const size_t semicolon = value.find(u';');
  if (semicolon == String::npos) {
    text_true_ = value;
    text_false_.clear();
  } else {
    text_true_ = value.substr(0, semicolon);
    text_false_ = value.substr(semicolon + 1);
  }
}

// Returns false for null and leaves the argument as it was, so callers set their own default
// first.
bool TBooleanField::GetValue(bool& value) const {
  int16_t v = 0;
  if (!GetData(&v)) return false;
  value = v != 0;
  return true;
}

bool TBooleanField::AsBoolean() const {
  bool v = false;
  return GetValue(v) && v;
}

void TBooleanField::SetAsBoolean(bool value) {
  const int16_t v = value ? -1 : 0;
  SetData(&v);
}

String TBooleanField::AsString() const {
  bool v = false;
  if (!GetValue(v)) return String();
  return v ? text_true_ : text_false_;
}

void TBooleanField::SetAsString(const String& value) {
  if (value.empty()) {
    if (text_false_.empty()) {
      SetAsBoolean(false);
    } else if (text_true_.empty()) {
      SetAsBoolean(true);
    } else {
      Clear();
    }
    return;
  }
  auto is_prefix_of = [&value](const String& text) {
    return value.size() <= text.size() && AnsiSameText(text.substr(0, value.size()), value);
  };
  // The false text is tried first, so with "Yes;Yep" the input "Y" stores false. Empty input is
  // handled above because it would be a prefix of either text.
  if (is_prefix_of(text_false_)) {
    SetAsBoolean(false);
  } else if (is_prefix_of(text_true_)) {
    SetAsBoolean(true);
  } else {
    DatabaseErrorFmt(dbmsg::SInvalidBoolValue, {value, DisplayName()});
  }
}

Variant TBooleanField::AsVariant() const {
  bool v = false;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(value.AsBoolean()); }

int32_t TBooleanField::GetDefaultWidth() const {
  return static_cast<int32_t>(std::max(text_true_.size(), text_false_.size()));
}

}  // namespace platform

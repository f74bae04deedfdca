// TVariantObject: the shared holder of one Variant that the record store
// keeps in every dcVariant field of a record.
#pragma once

#include "dataaccess/common/shared_object.h"
#include "platform/core/variant.h"

namespace dataaccess {

class TVariantObject : public TSharedObject {
 public:
  TVariantObject() = default;

  [[nodiscard]] const platform::Variant& Value() const { return value_; }
  [[nodiscard]] platform::Variant& Value() { return value_; }
  void SetValue(const platform::Variant& value) { value_ = value; }

  [[nodiscard]] const char* ClassName() const override { return "TVariantObject"; }

 private:
  platform::Variant value_;
};

}  // namespace dataaccess

/*
 * Reads a variant-typed field through GetData, turning a failed read into Null, and derives the
 * field's text from that same value.
 */
#include "platform/db/variant_field.h"

#include "platform/classes/class_describer.h"

namespace platform {

PLATFORM_CLASS_INFO(TVariantField) {}

TVariantField::TVariantField(TComponent* owner) : TField(owner) { SetDataType(ftVariant); }

Variant TVariantField::AsVariant() const {
  Variant value;
  if (!GetData(&value)) return Variant::Null();
  return value;
}

String TVariantField::AsString() const { return VarToStr(AsVariant()); }

}  // namespace platform

/*
 * Reaches the Variant inside a shared holder through untyped pointers; the casts are unchecked, so
 * a holder passed in must really be a TVariantObject.
 */
#include "dataaccess/common/variant_object.h"

#include "dataaccess/common/variant_slot_internal.h"

namespace dataaccess {

TSharedObject* NewVariantObject() { return new TVariantObject; }

void CopyVariantObject(const TSharedObject* from, TSharedObject* to) {
  static_cast<TVariantObject*>(to)->SetValue(static_cast<const TVariantObject*>(from)->Value());
}

void GetVariantObject(const TSharedObject* holder, void* dest) {
  auto& value = *static_cast<platform::Variant*>(dest);
  // A null holder reads as a default-constructed Variant; PutVariantObject has no such branch and
  // needs a holder.
  if (holder == nullptr)
    value = platform::Variant();
  else
    value = static_cast<const TVariantObject*>(holder)->Value();
}

void PutVariantObject(TSharedObject* holder, const void* source) {
  static_cast<TVariantObject*>(holder)->SetValue(*static_cast<const platform::Variant*>(source));
}

}  // namespace dataaccess

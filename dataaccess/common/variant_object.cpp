#include "dataaccess/common/variant_slot_internal.h"

#include "dataaccess/common/shared_object.h"

#if __has_include("platform/core/variant.h")
#include "dataaccess/common/variant_object.h"
#define KVD_HAVE_VARIANT 1
#endif

namespace dataaccess {

#ifdef KVD_HAVE_VARIANT

TSharedObject* NewVariantObject() { return new TVariantObject; }

void CopyVariantObject(const TSharedObject* from, TSharedObject* to) {
  static_cast<TVariantObject*>(to)->SetValue(static_cast<const TVariantObject*>(from)->Value());
}

void GetVariantObject(const TSharedObject* holder, void* dest) {
  *static_cast<platform::Variant*>(dest) = static_cast<const TVariantObject*>(holder)->Value();
}

void PutVariantObject(TSharedObject* holder, const void* source) {
  static_cast<TVariantObject*>(holder)->SetValue(*static_cast<const platform::Variant*>(source));
}

#else

TSharedObject* NewVariantObject() { return new TSharedObject; }
void CopyVariantObject(const TSharedObject*, TSharedObject*) {}
void GetVariantObject(const TSharedObject*, void*) {}
void PutVariantObject(TSharedObject*, const void*) {}

#endif

}  // namespace dataaccess

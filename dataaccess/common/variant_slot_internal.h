// The record store's access to dcVariant holders without the Variant
// header: a record's slot holds a TVariantObject; the exchange form of a
// dcVariant field is a Variant.
#pragma once

namespace dataaccess {

class TSharedObject;

[[nodiscard]] TSharedObject* NewVariantObject();
// Copies the held value of `from` into `to`.
void CopyVariantObject(const TSharedObject* from, TSharedObject* to);
// `dest` and `source` point at a platform::Variant.
void GetVariantObject(const TSharedObject* holder, void* dest);
void PutVariantObject(TSharedObject* holder, const void* source);

}  // namespace dataaccess

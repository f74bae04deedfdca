/*
 * Keeps a parameter's value either as a Variant or as a borrowed object pointer, with
 * holds_object_ telling which one counts, and stores the descriptors in a vector that is searched
 * by name.
 */
#include "dataaccess/common/param_desc.h"

#include "dataaccess/common/assert_internal.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {
constexpr const char* kUnit = "CRAccess";
}  // namespace

TParamDesc::~TParamDesc() = default;

void TParamDesc::SetValue(const Variant& value) {
  data_ = value;
  holds_object_ = false;
  object_ = nullptr;
  is_null_ = platform::VarIsNullOrEmpty(value);
}

TSharedObject* TParamDesc::GetObject() const {
  if (holds_object_) return object_;
  if (platform::VarIsNullOrEmpty(data_)) return nullptr;
  DA_ASSERT(kUnit, false);
  return nullptr;
}

void TParamDesc::SetObject(TSharedObject* value) {
  data_ = Variant();
  object_ = value;
  holds_object_ = true;
}

void TParamDesc::SetNull(bool value) {
  is_null_ = value;
  // Either argument empties a plain value, so SetNull(false) does not bring an earlier value back.
  if (!holds_object_) data_ = Variant();
}

// ---- TParamDescs ---------------------------------------------------------------

TParamDescs::~TParamDescs() = default;

// The returned pointer survives later additions, because the vector moves the owning pointers and
// not the descriptors.
TParamDesc* TParamDescs::Add(std::unique_ptr<TParamDesc> param) {
  items_.push_back(std::move(param));
  return items_.back().get();
}

// Destroys the descriptor and moves the later ones down: after Delete(1) the former index 2 is 1.
void TParamDescs::Delete(int index) {
  DA_ASSERT(kUnit, index >= 0 && index < Count());
  items_.erase(items_.begin() + index);
}

TParamDesc* TParamDescs::FindParam(const String& name) const {
  for (const auto& p : items_)
    if (platform::AnsiSameText(p->GetName(), name)) return p.get();
  return nullptr;
}

TParamDesc* TParamDescs::ParamByName(const String& name) const {
  TParamDesc* p = FindParam(name);
  DA_ASSERT(kUnit, p != nullptr);
  return p;
}

}  // namespace dataaccess

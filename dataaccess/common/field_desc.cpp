/*
 * Keeps the list of field descriptors and the counted reference that a descriptor holds on its
 * object type. TFieldDescs owns the descriptors and hands out plain pointers, which end with Clear
 * or the list itself; Add and Clear raise the generation so that holders of such pointers can
 * notice. FieldByName relies on FindField and turns its null result into an exception.
 */
#include "dataaccess/common/field_desc.h"

#include "dataaccess/common/shared_object.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

TFieldDesc::~TFieldDesc() {
  if (object_type_ != nullptr) object_type_->Release();
}

void TFieldDesc::Assign(const TFieldDesc& source) {
  name_ = source.name_;
  actual_name_ = source.actual_name_;
  data_type_ = source.data_type_;
  length_ = source.length_;
  scale_ = source.scale_;
  size_ = source.size_;
  offset_ = source.offset_;
  required_ = source.required_;
  field_no_ = source.field_no_;
}

void TFieldDesc::SetObjectType(TObjectType* value) {
  // Without this test, setting the same type again could release its last reference before AddRef.
  if (value == object_type_) return;
  if (object_type_ != nullptr) object_type_->Release();
  object_type_ = value;
  if (object_type_ != nullptr) object_type_->AddRef();
}

TFieldDescs::~TFieldDescs() { Clear(); }

TFieldDesc* TFieldDescs::Add(std::unique_ptr<TFieldDesc> desc) {
  ++generation_;
  items_.push_back(std::move(desc));
  // The vector may move its unique_ptrs as it grows, but the descriptor stays put and this pointer
  // remains valid.
  return items_.back().get();
}

void TFieldDescs::Clear() {
  ++generation_;
  // Later descriptors may point at earlier ones as their parent: free from the end.
  while (!items_.empty()) items_.pop_back();
}

TFieldDesc* TFieldDescs::FindField(const String& name) const {
  for (const auto& d : items_)
    if (!d->HasParent() && platform::AnsiSameText(d->Name(), name)) return d.get();
  const bool is_path = name.find_first_of(u".[") != String::npos;
  for (const auto& d : items_) {
    if (is_path) {
      if (platform::AnsiSameText(d->ActualName(), name)) return d.get();
    } else if (d->HasParent() && platform::AnsiSameText(d->Name(), name)) {
      return d.get();
    }
  }
  return nullptr;
}

TFieldDesc* TFieldDescs::FieldByName(const String& name) const {
  TFieldDesc* d = FindField(name);
  if (d == nullptr) throw platform::Exception(u"Field " + name + u" not found");
  return d;
}

}  // namespace dataaccess

/*
 * Counts references for shared values, resolves attribute paths through nested composite types and
 * keeps the process-wide hook pointers. An object starts with one reference, and Release deletes
 * it with the last. A TObjectType owns its attributes, while attributes and composite values point
 * back to types by counted references, so types can form chains that are freed one through
 * another. Whether an attribute's reference counts depends on its owner, so AddAttribute sets the
 * owner before it attaches the type.
 */
#include "dataaccess/common/shared_object.h"

#include "dataaccess/common/assert_internal.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";

// Works as a range test because the composite codes are contiguous, 15 to 18.
bool IsCompositeType(TDataTypeCode t) { return t >= dcObject && t <= dcTable; }

TWaitProc wait_start_hook = nullptr;
TWaitProc wait_stop_hook = nullptr;
TGetTitleProc title_hook = nullptr;

}  // namespace

// ---- TSharedObject ---------------------------------------------------------

TSharedObject::TSharedObject() = default;

TSharedObject::~TSharedObject() { ref_count_ = 0; }

void TSharedObject::Release() {
  if (ref_count_ <= 0) {
    platform::AssertFailed(kUnit, __LINE__,
                           platform::Utf8ToString(std::string(ClassName()) + ".Free RefCount = " +
                                                  std::to_string(ref_count_)));
  }
  // The count is still 1 while the destructors run, so CheckValid called from one of them does not
  // raise.
  if (ref_count_ == 1) {
    delete this;
    return;
  }
  --ref_count_;
}

void TSharedObject::CheckValid() const {
  if (ref_count_ == 0) throw platform::Exception(u"Invalid SharedObject");
}

// ---- TAttribute ---------------------------------------------------------------

bool TAttribute::Counted(const TObjectType* type) const {
  // Types are compared by name, not by pointer. The answer must be the same when a type is
  // attached and when it is let go, so the owner and both names may not change in between.
  return type != nullptr && !(owner_ != nullptr && type->Name() == owner_->Name());
}

TAttribute::~TAttribute() {
  if (Counted(object_type_)) object_type_->Release();
}

void TAttribute::SetObjectType(TObjectType* value) {
  // Without this test, setting the same type again could release its last reference and then store
  // a dead pointer.
  if (value == object_type_) return;
  if (Counted(object_type_)) object_type_->Release();
  object_type_ = value;
  if (Counted(object_type_)) object_type_->AddRef();
}

// ---- TObjectType ----------------------------------------------------------------

TObjectType::~TObjectType() { ClearAttributes(); }

TAttribute* TObjectType::AddAttribute(std::unique_ptr<TAttribute> attribute) {
  // The owner decides whether the attribute's type is counted: re-attach it.
  TObjectType* type = attribute->ObjectType();
  attribute->SetObjectType(nullptr);
  attribute->SetOwner(this);
  attribute->SetObjectType(type);
  attributes_.push_back(std::move(attribute));
  return attributes_.back().get();
}

void TObjectType::ClearAttributes() {
  // Freeing an attribute may free a type that refers back to this one.
  std::vector<std::unique_ptr<TAttribute>> attributes;
  // The attributes' destructors read this type's name through their owner, so they must run while
  // name_ still exists; the destructor body calls this in time.
  attributes.swap(attributes_);
  attributes.clear();
}

TAttribute* TObjectType::FindAttribute(const String& name) const {
  // One path step is taken per round. For "LIST[1].NAME" the steps are LIST, then ELEMENT, then
  // NAME, each looked up in the type of the attribute before it.
  String rest = platform::AnsiUpperCase(name);
  const TObjectType* type = this;
  for (;;) {
    size_t i = 0;
    while (i < rest.size() && rest[i] == u' ') ++i;
    rest.erase(0, i);

    String step;
    bool dot = false;
    if (!rest.empty() && rest[0] == u'[') {
      step = u"ELEMENT";
      const size_t close = rest.find(u']');
      if (close == String::npos) return nullptr;
      // The index itself is dropped: "[1]" and "[7]" both lead to the attribute named ELEMENT.
      rest.erase(0, close + 1);
      if (!rest.empty() && rest[0] == u'.') {
        dot = true;
        rest.erase(0, 1);
      }
    } else {
      const size_t d = rest.find(u'.');
      const size_t b = rest.find(u'[');
      if (d != String::npos && (b == String::npos || d < b)) {
        step = rest.substr(0, d);
        rest.erase(0, d + 1);
        dot = true;
      } else if (b != String::npos) {
        step = rest.substr(0, b);
        rest.erase(0, b);
      } else {
        step.swap(rest);
      }
    }

    TAttribute* found = nullptr;
    for (const auto& a : type->attributes_) {
      if (platform::AnsiUpperCase(a->Name()) == step) {
        found = a.get();
        break;
      }
    }
    if (found == nullptr) return nullptr;
    if (dot && !IsCompositeType(found->DataType())) return nullptr;
    // After a trailing dot, as in "A.", the search does not end here but goes on to look for an
    // empty name.
    if (!dot && rest.empty()) return found;
    if (found->ObjectType() == nullptr) return nullptr;
    type = found->ObjectType();
  }
}

TAttribute* TObjectType::AttributeByName(const String& name) const {
  TAttribute* a = FindAttribute(name);
  if (a == nullptr) throw platform::Exception(u"Attribute " + name + u" not found");
  return a;
}

// ---- TDBObject -------------------------------------------------------------------

TDBObject::~TDBObject() {
  if (object_type_ != nullptr) object_type_->Release();
}

void TDBObject::SetObjectType(TObjectType* value) {
  if (value == object_type_) return;
  if (object_type_ != nullptr) object_type_->Release();
  object_type_ = value;
  if (object_type_ != nullptr) object_type_->AddRef();
}

void TDBObject::GetAttributeValue(const String&, void*& value_buf, bool& is_blank, bool& native_buffer) {
  // Reports null, with native_buffer true so that the caller has nothing to free.
  value_buf = nullptr;
  is_blank = true;
  native_buffer = true;
}

void TDBObject::SetAttributeValue(const String&, const void*) {}

bool TDBObject::GetAttrIsNull(const String&) { return true; }

// ---- Hooks ---------------------------------------------------------------------------

void SetWaitHooks(TWaitProc start, TWaitProc stop) {
  wait_start_hook = start;
  wait_stop_hook = stop;
}

void SetApplicationTitleHook(TGetTitleProc hook) { title_hook = hook; }

void NotifyWaitStart() {
  if (wait_start_hook != nullptr) wait_start_hook();
}

void NotifyWaitStop() {
  if (wait_stop_hook != nullptr) wait_stop_hook();
}

String GetApplicationTitle() { return title_hook != nullptr ? title_hook() : String(); }

}  // namespace dataaccess

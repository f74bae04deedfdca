// Reference-counted values shared between record buffers and drivers: the
// TSharedObject base (blobs, variant holders, composite values, cursors),
// composite types with their attributes (TObjectType, TAttribute) and
// composite values (TDBObject). Counts are plain, not atomic: a shared object
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/common/data_types.h"
#include "platform/core/ustring.h"

namespace dataaccess {

using platform::String;

class TSharedObject {
 public:
  // One reference.
  TSharedObject();
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;
  virtual ~TSharedObject();

  [[nodiscard]] int RefCount() const { return ref_count_; }
  void AddRef() { ++ref_count_; }
  // Drops one reference and destroys the object with the last one. A count
  // already 0 or less is an internal error ("<class>.Free RefCount = <n>").
  void Release();
  // Release that does nothing for nullptr.
  static void Free(TSharedObject* object) {
    if (object != nullptr) object->Release();
  }
  // Raises Exception "Invalid SharedObject" when the count is 0.
  void CheckValid() const;
  // What record slots hold: the object itself.
  [[nodiscard]] void* GCHandle() { return this; }
  [[nodiscard]] static TSharedObject* FromGCHandle(void* handle) { return static_cast<TSharedObject*>(handle); }

  // A driver's cursor or large object drops its server link here.
  virtual void Disconnect() {}
  [[nodiscard]] virtual const char* ClassName() const { return "TSharedObject"; }

 private:
  int ref_count_ = 1;
};

class TObjectType;

// One attribute of a composite type. Its ObjectType is a counted reference
// except when that type has the owner's name (a type containing itself).
class TAttribute {
 public:
  TAttribute() = default;
  TAttribute(const TAttribute&) = delete;
  TAttribute& operator=(const TAttribute&) = delete;
  // Virtual: a driver keeps its own attributes (with more to them) here.
  virtual ~TAttribute();

  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  [[nodiscard]] TDataTypeCode DataType() const { return data_type_; }
  void SetDataType(TDataTypeCode value) { data_type_ = value; }
  [[nodiscard]] TDataTypeCode SubDataType() const { return sub_data_type_; }
  void SetSubDataType(TDataTypeCode value) { sub_data_type_ = value; }
  [[nodiscard]] uint16_t Length() const { return length_; }
  void SetLength(uint16_t value) { length_ = value; }
  [[nodiscard]] uint16_t Scale() const { return scale_; }
  void SetScale(uint16_t value) { scale_ = value; }
  [[nodiscard]] uint32_t Size() const { return size_; }
  void SetSize(uint32_t value) { size_ = value; }
  [[nodiscard]] uint32_t DataSize() const { return data_size_; }
  void SetDataSize(uint32_t value) { data_size_ = value; }
  [[nodiscard]] uint32_t Offset() const { return offset_; }
  void SetOffset(uint32_t value) { offset_ = value; }
  [[nodiscard]] uint32_t IndicatorOffset() const { return indicator_offset_; }
  void SetIndicatorOffset(uint32_t value) { indicator_offset_ = value; }
  [[nodiscard]] uint16_t AttributeNo() const { return attribute_no_; }
  void SetAttributeNo(uint16_t value) { attribute_no_ = value; }
  [[nodiscard]] TObjectType* ObjectType() const { return object_type_; }
  void SetObjectType(TObjectType* value);
  [[nodiscard]] TObjectType* Owner() const { return owner_; }
  void SetOwner(TObjectType* value) { owner_ = value; }
  [[nodiscard]] bool Fixed() const { return fixed_; }
  void SetFixed(bool value) { fixed_ = value; }

 private:
  [[nodiscard]] bool Counted(const TObjectType* type) const;

  String name_;
  TDataTypeCode data_type_ = dcUnknown;
  TDataTypeCode sub_data_type_ = dcUnknown;
  uint16_t length_ = 0;
  uint16_t scale_ = 0;
  uint32_t size_ = 0;
  uint32_t data_size_ = 0;
  uint32_t offset_ = 0;
  uint32_t indicator_offset_ = 0;
  uint16_t attribute_no_ = 0;
  TObjectType* object_type_ = nullptr;
  TObjectType* owner_ = nullptr;
  bool fixed_ = false;
};

// A composite type: object (15), reference (16), array (17) or table (18).
// For an array type Size is the number of elements.
class TObjectType : public TSharedObject {
 public:
  TObjectType() = default;
  ~TObjectType() override;

  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  [[nodiscard]] TDataTypeCode DataType() const { return data_type_; }
  void SetDataType(TDataTypeCode value) { data_type_ = value; }
  [[nodiscard]] int Size() const { return size_; }
  void SetSize(int value) { size_ = value; }
  [[nodiscard]] int AttributeCount() const { return static_cast<int>(attributes_.size()); }
  [[nodiscard]] TAttribute* Attributes(int index) const { return attributes_[static_cast<size_t>(index)].get(); }
  // Takes ownership and makes this type its owner; returns the attribute.
  TAttribute* AddAttribute(std::unique_ptr<TAttribute> attribute);

  // The attribute at a path such as "A.B", "[3].NAME" or "LIST[1]" (case
  // ignored), or nullptr.
  [[nodiscard]] TAttribute* FindAttribute(const String& name) const;
  // Raises Exception "Attribute %s not found".
  [[nodiscard]] TAttribute* AttributeByName(const String& name) const;
  void ClearAttributes();

  [[nodiscard]] const char* ClassName() const override { return "TObjectType"; }

 private:
  String name_;
  TDataTypeCode data_type_ = dcUnknown;
  int size_ = 0;
  std::vector<std::unique_ptr<TAttribute>> attributes_;
};

// A value of a composite type. The base holds no attribute values; drivers
// (composite rows) supply them.
class TDBObject : public TSharedObject {
 public:
  TDBObject() = default;
  ~TDBObject() override;

  [[nodiscard]] TObjectType* ObjectType() const { return object_type_; }
  // Releases the old type and adds a reference to the new one.
  void SetObjectType(TObjectType* value);

  // Where the value of the attribute at the path lies; with native_buffer
  // false the caller frees value_buf (Marshal::FreeHGlobal) after use.
  virtual void GetAttributeValue(const String& name, void*& value_buf, bool& is_blank, bool& native_buffer);
  // A null value_buf sets the attribute null.
  virtual void SetAttributeValue(const String& name, const void* value_buf);
  [[nodiscard]] virtual bool GetAttrIsNull(const String& name);

  [[nodiscard]] const char* ClassName() const override { return "TDBObject"; }

 private:
  TObjectType* object_type_ = nullptr;
};

// Process-wide hooks around long-running operations and for the
// application's title. Nothing in this system sets them; without a hook the
// calls do nothing (the title is empty).
using TWaitProc = void (*)();
using TGetTitleProc = String (*)();
void SetWaitHooks(TWaitProc start, TWaitProc stop);
void SetApplicationTitleHook(TGetTitleProc hook);
void NotifyWaitStart();
void NotifyWaitStop();
[[nodiscard]] String GetApplicationTitle();

}  // namespace dataaccess

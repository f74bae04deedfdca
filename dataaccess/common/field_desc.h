// Field descriptors of a record store: TFieldDesc describes one field (name,
// type code, length, scale, place in the record, flags), TFieldDescs is the
// owning, ordered list with case-insensitive lookup by name or path.
// Drivers derive their own descriptor class and hand it to the store
// through TData::GetFieldDescType.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/common/data_types.h"
#include "platform/core/ustring.h"

namespace dataaccess {

using platform::String;
class TObjectType;

class TFieldDesc {
 public:
  TFieldDesc() = default;
  TFieldDesc(const TFieldDesc&) = delete;
  TFieldDesc& operator=(const TFieldDesc&) = delete;
  virtual ~TFieldDesc();

  // Copies Name, ActualName, DataType, Length, Scale, Size, Offset, Required
  // and FieldNo, and nothing else.
  virtual void Assign(const TFieldDesc& source);

  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  [[nodiscard]] const String& ActualName() const { return actual_name_; }
  void SetActualName(const String& value) { actual_name_ = value; }
  [[nodiscard]] TDataTypeCode DataType() const { return data_type_; }
  void SetDataType(TDataTypeCode value) { data_type_ = value; }
  [[nodiscard]] TDataTypeCode SubDataType() const { return sub_data_type_; }
  void SetSubDataType(TDataTypeCode value) { sub_data_type_ = value; }
  // Characters for strings, bytes for byte strings.
  [[nodiscard]] uint16_t Length() const { return length_; }
  void SetLength(uint16_t value) { length_ = value; }
  [[nodiscard]] uint16_t Scale() const { return scale_; }
  void SetScale(uint16_t value) { scale_ = value; }
  // 1-based position in the list.
  [[nodiscard]] uint16_t FieldNo() const { return field_no_; }
  void SetFieldNo(uint16_t value) { field_no_ = value; }
  [[nodiscard]] int16_t ActualFieldNo() const { return actual_field_no_; }
  void SetActualFieldNo(int16_t value) { actual_field_no_ = value; }
  // Bytes the value takes in the record.
  [[nodiscard]] uint32_t Size() const { return size_; }
  void SetSize(uint32_t value) { size_ = value; }
  // Byte offset of the value in the record buffer.
  [[nodiscard]] uint32_t Offset() const { return offset_; }
  void SetOffset(uint32_t value) { offset_ = value; }
  // Offset in the driver's row buffer (driver's use).
  [[nodiscard]] uint32_t DataOffset() const { return data_offset_; }
  void SetDataOffset(uint32_t value) { data_offset_ = value; }
  [[nodiscard]] bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  [[nodiscard]] bool IsKey() const { return is_key_; }
  void SetIsKey(bool value) { is_key_ = value; }
  // A fixed-length character field.
  [[nodiscard]] bool Fixed() const { return fixed_; }
  void SetFixed(bool value) { fixed_ = value; }
  [[nodiscard]] bool Hidden() const { return hidden_; }
  void SetHidden(bool value) { hidden_ = value; }
  // Counted reference: setting releases the old type and adds one to the new.
  [[nodiscard]] TObjectType* ObjectType() const { return object_type_; }
  void SetObjectType(TObjectType* value);
  // The composite field this one is an element of (not owned).
  [[nodiscard]] TFieldDesc* ParentField() const { return parent_field_; }
  void SetParentField(TFieldDesc* value) { parent_field_ = value; }
  [[nodiscard]] bool HasParent() const { return parent_field_ != nullptr; }
  [[nodiscard]] bool HiddenObject() const { return hidden_object_; }
  void SetHiddenObject(bool value) { hidden_object_ = value; }
  [[nodiscard]] void* Handle() const { return handle_; }
  void SetHandle(void* value) { handle_ = value; }
  // Mark used while names are made unique.
  [[nodiscard]] bool Reserved() const { return reserved_; }
  void SetReserved(bool value) { reserved_ = value; }
  [[nodiscard]] TFieldDescKind FieldDescKind() const { return field_desc_kind_; }
  void SetFieldDescKind(TFieldDescKind value) { field_desc_kind_ = value; }

 private:
  String name_;
  String actual_name_;
  TDataTypeCode data_type_ = dcUnknown;
  TDataTypeCode sub_data_type_ = dcUnknown;
  uint16_t length_ = 0;
  uint16_t scale_ = 0;
  uint16_t field_no_ = 0;
  int16_t actual_field_no_ = 0;
  uint32_t size_ = 0;
  uint32_t offset_ = 0;
  uint32_t data_offset_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  bool is_key_ = false;
  bool fixed_ = false;
  bool hidden_ = false;
  bool hidden_object_ = false;
  bool reserved_ = false;
  TFieldDescKind field_desc_kind_ = fdkData;
  TObjectType* object_type_ = nullptr;
  TFieldDesc* parent_field_ = nullptr;
  void* handle_ = nullptr;
};

// Makes a descriptor of a store's descriptor class.
using TFieldDescClass = std::unique_ptr<TFieldDesc> (*)();

// The ordered descriptors of a store; owns them. Items(i) is the field with
// FieldNo i + 1.
class TFieldDescs {
 public:
  TFieldDescs() = default;
  TFieldDescs(const TFieldDescs&) = delete;
  TFieldDescs& operator=(const TFieldDescs&) = delete;
  ~TFieldDescs();

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TFieldDesc* Items(int index) const { return items_[static_cast<size_t>(index)].get(); }
  [[nodiscard]] TFieldDesc* operator[](int index) const { return Items(index); }
  // Takes ownership; returns the descriptor.
  TFieldDesc* Add(std::unique_ptr<TFieldDesc> desc);
  void Clear();
  // Changes with every Add and Clear: what was found among the descriptors
  // holds while it stays the same.
  [[nodiscard]] uint64_t Generation() const { return generation_; }

  // By name ignoring case: first a top-level field of that name; then, for a
  // path (with "." or "["), the field whose ActualName is the path, else a
  // child field of that name. nullptr when none.
  [[nodiscard]] TFieldDesc* FindField(const String& name) const;
  // Raises Exception "Field %s not found".
  [[nodiscard]] TFieldDesc* FieldByName(const String& name) const;

  [[nodiscard]] auto begin() const { return items_.begin(); }
  [[nodiscard]] auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TFieldDesc>> items_;
  uint64_t generation_ = 1;
};

}  // namespace dataaccess

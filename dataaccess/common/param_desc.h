// TParamDesc, a driver command's description of one parameter (name, type,
// direction, size, value), and TParamDescs, the command's owning list of
// them in text order. An object value (blob, cursor, other shared object)
// is held by reference, without a reference count of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/common/data_types.h"
#include "platform/core/variant.h"

namespace dataaccess {

using platform::String;
using platform::Variant;

class TSharedObject;

enum TParamDirection : uint8_t { pdUnknown, pdInput, pdOutput, pdInputOutput, pdResult };

class TParamDesc {
 public:
  TParamDesc() = default;
  TParamDesc(const TParamDesc&) = delete;
  TParamDesc& operator=(const TParamDesc&) = delete;
  virtual ~TParamDesc();

  virtual void SetDataType(TDataTypeCode value) { data_type_ = value; }
  virtual void SetSubDataType(TDataTypeCode value) { sub_data_type_ = value; }
  virtual void SetParamType(TParamDirection value) { param_type_ = value; }
  virtual void SetSize(int32_t value) { size_ = value; }
  // Empty while the descriptor holds an object.
  [[nodiscard]] virtual Variant GetValue() const { return data_; }
  // Also sets IsNull from the value (Empty or Null); drops a held object.
  virtual void SetValue(const Variant& value);
  // nullptr for an empty or null value; a value that is neither, nor an
  // object, is an internal error.
  [[nodiscard]] virtual TSharedObject* GetObject() const;
  // Empties the value and holds the object by reference.
  virtual void SetObject(TSharedObject* value);
  [[nodiscard]] virtual bool GetNull() const { return is_null_; }
  // Empties the value unless it is an object reference.
  virtual void SetNull(bool value);
  virtual void SetIsBound(bool value) { is_bound_ = value; }
  [[nodiscard]] virtual bool GetNational() const { return national_; }
  virtual void SetNational(bool value) { national_ = value; }

  // Forgets the data type (0).
  void Clear() { data_type_ = dcUnknown; }
  [[nodiscard]] const String& GetName() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  [[nodiscard]] TDataTypeCode GetDataType() const { return data_type_; }
  [[nodiscard]] TDataTypeCode GetSubDataType() const { return sub_data_type_; }
  [[nodiscard]] TParamDirection GetParamType() const { return param_type_; }
  [[nodiscard]] int32_t GetSize() const { return size_; }
  [[nodiscard]] bool GetIsBound() const { return is_bound_; }
  [[nodiscard]] bool GetConvertEOL() const { return convert_eol_; }
  void SetConvertEOL(bool value) { convert_eol_ = value; }
  // Whether the value is an object reference.
  [[nodiscard]] bool HoldsObject() const { return holds_object_; }

 protected:
  String name_;
  TDataTypeCode data_type_ = dcUnknown;
  TDataTypeCode sub_data_type_ = dcUnknown;
  TParamDirection param_type_ = pdUnknown;
  int32_t size_ = 0;
  Variant data_;
  // The object reference that stands for the value while holds_object_.
  TSharedObject* object_ = nullptr;
  bool holds_object_ = false;
  bool is_null_ = false;
  bool is_bound_ = true;
  bool convert_eol_ = false;
  bool national_ = false;
};

// Owns its descriptors.
class TParamDescs {
 public:
  TParamDescs() = default;
  TParamDescs(const TParamDescs&) = delete;
  TParamDescs& operator=(const TParamDescs&) = delete;
  ~TParamDescs();

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TParamDesc* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  [[nodiscard]] TParamDesc* operator[](int index) const { return Items(index); }
  TParamDesc* Add(std::unique_ptr<TParamDesc> param);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // The first descriptor of that name, ignoring case; nullptr when none.
  [[nodiscard]] TParamDesc* FindParam(const String& name) const;
  // FindParam; an absent name is an internal error.
  [[nodiscard]] TParamDesc* ParamByName(const String& name) const;

 private:
  std::vector<std::unique_ptr<TParamDesc>> items_;
};

}  // namespace dataaccess

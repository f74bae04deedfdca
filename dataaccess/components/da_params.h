// TDAParam and TDAParams: the parameters of SQL components and datasets.
// A parameter of a blob type (ftBlob, ftMemo, ftWideMemo) keeps its value
// in a shared TBlob, the parameter object; every other value lives in the
// class library's parameter. TDAParamsInfo records which field (and which
// version of it) each generated parameter stands for.
#pragma once

#include <cstdint>
#include <functional>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/shared_object.h"
#include "platform/db/field.h"
#include "platform/db/params.h"

namespace dataaccess {
class TCRCursor;
}

namespace uni {

using dataaccess::TBlob;
using dataaccess::TSharedObject;
using platform::String;
using platform::TFieldType;
using platform::Variant;

class TDAParam : public platform::TParam {
  PLATFORM_CLASS(TDAParam, platform::TParam)

 public:
  explicit TDAParam(platform::TCollection* collection);
  ~TDAParam() override;

  // Frees the object of an object type, creates one for the new type.
  void SetDataType(TFieldType value) override;
  [[nodiscard]] int32_t GetSize() const override { return size_; }
  void SetSize(int32_t value) override { size_ = value; }
  [[nodiscard]] uint16_t SubDataType() const { return sub_data_type_; }
  void SetSubDataType(uint16_t value) { sub_data_type_ = value; }
  [[nodiscard]] bool National() const { return national_; }
  void SetNational(bool value) { national_ = value; }

  [[nodiscard]] virtual bool IsObjectDataType(TFieldType data_type) const;
  [[nodiscard]] virtual bool IsBlobDataType(TFieldType data_type) const;
  [[nodiscard]] bool IsObjectDataType() const { return IsObjectDataType(GetDataType()); }
  [[nodiscard]] bool IsBlob() const { return IsBlobDataType(GetDataType()); }
  // The shared value object (a blob for blob types); nullptr otherwise.
  [[nodiscard]] TSharedObject* ParamObject() const { return param_object_; }
  // Shares `value` (one reference taken); the base value reads "Object".
  void SetParamObject(TSharedObject* value);
  // The base value of an object parameter after execution: Null, or an
  // empty text (so that the parameter is not null).
  void SetObjectNull(bool value);
  // The object the driver receives: the parameter object itself here.
  [[nodiscard]] virtual TSharedObject* GetParamObject() { return param_object_; }

  [[nodiscard]] Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  [[nodiscard]] String AsString() const override;
  void SetAsString(const String& value) override;
  [[nodiscard]] platform::AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const platform::AnsiString& value) override;
  [[nodiscard]] String AsWideString() const override;
  void SetAsWideString(const String& value) override;
  [[nodiscard]] platform::TBytes AsBytes() const override;
  void SetAsBytes(const platform::TBytes& value) override;
  void SetAsMemo(const String& value) override;
  void SetAsBlob(const platform::TBytes& value) override;
  void SetText(const String& value) override;
  [[nodiscard]] bool IsNull() const override;
  void Clear() override;
  // An ftUnknown parameter becomes ftBlob (ftMemo) first; nullptr for
  // types that are no blob types.
  [[nodiscard]] TBlob* AsBlobRef();
  void SetAsBlobRef(TBlob* value);
  [[nodiscard]] TBlob* AsMemoRef();
  void SetAsMemoRef(TBlob* value);
  void AssignFieldValue(platform::TField* field, const Variant& value) override;
  void LoadFromStream(platform::TStream& stream, platform::TBlobType blob_type) override;
  // `size` bytes from `buffer` as the blob value.
  void SetBlobData(const void* buffer, int size);
  // A blob holding the zero-terminated ANSI text at `buffer`.
  void SetBlobData(const char* buffer);
  // From a TDAParam (sharing its object), a TParam, a TField, a TStrings
  // (as memo text) or an IStreamPersist object (its stream form as the
  // value of a blob-type parameter; other types raise "Data type is not
  // supported").
  void Assign(platform::TPersistent* source) override;

 protected:
  void AssignTo(platform::TPersistent* dest) override;
  virtual void CreateObject();
  void FreeObject();
  // Stores a new object (its reference taken over) where none is held.
  void TakeObject(TSharedObject* value);

 private:
  [[nodiscard]] TBlob* Blob() const;
  // The blob's text; a character it cannot hold is told under this name.
  void SetBlobText(const String& value);

  int32_t size_ = 0;
  uint16_t sub_data_type_ = 0;
  TSharedObject* param_object_ = nullptr;
  bool national_ = false;
};

class TDAParams : public platform::TParams {
  PLATFORM_CLASS(TDAParams, platform::TParams)

 public:
  explicit TDAParams(platform::TPersistent* owner = nullptr);

  [[nodiscard]] TDAParam* Items(int index) const;
  // Raises "Parameter '%s' not found".
  [[nodiscard]] TDAParam* ParamByName(const String& name) const;
  [[nodiscard]] TDAParam* FindParam(const String& name) const;
  TDAParam* CreateParam(TFieldType field_type, const String& name, platform::TParamType param_type);
  // Lets go of the parameters' objects' server resources.
  void DisconnectObjects();
  // Runs on every change of the collection or of an item outside
  // BeginUpdate/EndUpdate (the owning SQL component forgets which parameter
  // feeds which driver position).
  std::function<void()> OnItemsChanged;

 protected:
  TDAParams(platform::TPersistent* owner, platform::TCollectionItemClass item_class);
  void Update(platform::TCollectionItem* item) override;
};

// Which field, and which version of it, a generated parameter stands for:
// item i describes parameter i of the statement the SQL generator built.
class TDAParamInfo : public platform::TCollectionItem {
  PLATFORM_CLASS(TDAParamInfo, platform::TCollectionItem)

 public:
  explicit TDAParamInfo(platform::TCollection* collection) : TCollectionItem(collection) {}

  [[nodiscard]] platform::TField* Field() const { return field_; }
  void SetField(platform::TField* value) { field_ = value; }
  // The field's old value is meant.
  [[nodiscard]] bool Old() const { return old_; }
  void SetOld(bool value) { old_ = value; }
  // The statement of a batch the parameter belongs to, or -1.
  [[nodiscard]] int ParamIndex() const { return param_index_; }
  void SetParamIndex(int value) { param_index_ = value; }

  void Assign(platform::TPersistent* source) override;

 private:
  platform::TField* field_ = nullptr;
  bool old_ = false;
  int param_index_ = 0;
};

class TDAParamsInfo : public platform::TCollection {
  PLATFORM_CLASS(TDAParamsInfo, platform::TCollection)

 public:
  // Items of `item_class`, a TDAParamInfo descendant (a provider's adds
  // what its generator needs).
  explicit TDAParamsInfo(platform::TCollectionItemClass item_class = TDAParamInfo::StaticClass());

  [[nodiscard]] TDAParamInfo* Items(int index) const {
    return static_cast<TDAParamInfo*>(TCollection::Items(index));
  }
};

// A column of data type ftCursor: its record data is a reference to the
// record store's cursor object, which a dataset can open (SetCursor).
class TDACursorField : public platform::TField {
  PLATFORM_CLASS(TDACursorField, platform::TField)

 public:
  explicit TDACursorField(platform::TComponent* owner);

  [[nodiscard]] int DataSize() const override { return static_cast<int>(sizeof(void*)); }
  // The current record's cursor; nullptr when the field has no data.
  [[nodiscard]] dataaccess::TCRCursor* AsCursor() const;
};

}  // namespace uni

// TParam and TParams: the named, typed values a statement takes. A
// parameter holds a Variant and a field type; the typed setters set both
// (AsDate gives ftDate), the getters convert and answer 0, "" or False for
// a null parameter. The accessors are virtual so that the data-access
// layer's parameters can keep large values elsewhere. TParams is the
// collection, looked up by name without regard to case; ParseSQL finds the
// :name parameters of a statement.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/collection.h"
#include "platform/db/db_consts.h"

namespace platform {

class TField;
class TParams;
class TStream;

using TBytes = std::vector<uint8_t>;

class TParam : public TCollectionItem {
  PLATFORM_CLASS(TParam, TCollectionItem)

 public:
  // ftUnknown, ptUnknown, Null, not bound.
  explicit TParam(TCollection* collection);
  TParam(TParams* params, TParamType param_type);

  [[nodiscard]] TParams* Params() const;
  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  [[nodiscard]] TFieldType DataType() const { return GetDataType(); }
  // Converts the value to the type's Variant kind; a value that does not
  // convert is cleared.
  virtual void SetDataType(TFieldType value);
  [[nodiscard]] TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType value) { param_type_ = value; }
  [[nodiscard]] int32_t Size() const { return GetSize(); }
  virtual void SetSize(int32_t value) { size_ = value; }
  [[nodiscard]] int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }
  [[nodiscard]] int32_t NumericScale() const { return numeric_scale_; }
  void SetNumericScale(int32_t value) { numeric_scale_ = value; }
  // Set by every value assignment except of Unassigned.
  [[nodiscard]] bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  [[nodiscard]] virtual bool IsNull() const;
  // Unassigned (the type stays).
  virtual void Clear();
  [[nodiscard]] Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  [[nodiscard]] virtual Variant AsVariant() const { return data_; }
  // Stores the value; an ftUnknown parameter takes the type from it.
  virtual void SetAsVariant(const Variant& value);

  // "" for null; Booleans as "True"/"False".
  [[nodiscard]] virtual String AsString() const;
  virtual void SetAsString(const String& value);
  [[nodiscard]] virtual AnsiString AsAnsiString() const;
  virtual void SetAsAnsiString(const AnsiString& value);
  [[nodiscard]] virtual String AsWideString() const;
  virtual void SetAsWideString(const String& value);
  [[nodiscard]] virtual TBytes AsBytes() const;
  virtual void SetAsBytes(const TBytes& value);
  [[nodiscard]] virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  [[nodiscard]] int32_t AsSmallInt() const { return AsInteger(); }
  virtual void SetAsSmallInt(int32_t value);
  [[nodiscard]] int32_t AsWord() const { return AsInteger(); }
  virtual void SetAsWord(int32_t value);
  [[nodiscard]] int32_t AsShortInt() const { return AsInteger(); }
  virtual void SetAsShortInt(int32_t value);
  [[nodiscard]] int32_t AsByte() const { return AsInteger(); }
  virtual void SetAsByte(int32_t value);
  [[nodiscard]] virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  [[nodiscard]] virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  [[nodiscard]] virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  // ftBCD: the value as Currency.
  [[nodiscard]] virtual Currency AsBCD() const;
  virtual void SetAsBCD(Currency value);
  [[nodiscard]] virtual TBcd AsFMTBCD() const;
  virtual void SetAsFMTBCD(const TBcd& value);
  [[nodiscard]] virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  [[nodiscard]] virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  [[nodiscard]] TDateTime AsDate() const { return AsDateTime(); }
  virtual void SetAsDate(TDateTime value);
  [[nodiscard]] TDateTime AsTime() const { return AsDateTime(); }
  virtual void SetAsTime(TDateTime value);
  [[nodiscard]] virtual TSQLTimeStamp AsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  [[nodiscard]] String AsMemo() const { return AsString(); }
  virtual void SetAsMemo(const String& value);
  [[nodiscard]] TBytes AsBlob() const { return AsBytes(); }
  virtual void SetAsBlob(const TBytes& value);
  [[nodiscard]] String Text() const { return AsString(); }
  // Stores the text without changing the type.
  virtual void SetText(const String& value);

  // From a TParam (type, value, name, bound, sizes; the parameter type
  // only when this one's is ptUnknown), a TField (AssignField) or a TStrings
  // (AsMemo := Text).
  void Assign(TPersistent* source) override;
  // The field's value and name.
  void AssignField(TField* field);
  // The field's type (fixed-length strings as ftFixedChar and
  // ftFixedWideChar, long memos as strings) and `value` (Null clears).
  virtual void AssignFieldValue(TField* field, const Variant& value);
  // The whole stream from its start as a blob of `blob_type` (memo types as text).
  virtual void LoadFromStream(TStream& stream, TBlobType blob_type);
  void LoadFromFile(const String& file_name, TBlobType blob_type);
  // Same name, type, kind, binding and value.
  [[nodiscard]] bool IsEqual(const TParam* other) const;

  [[nodiscard]] String GetDisplayName() const override;

 protected:
  [[nodiscard]] virtual TFieldType GetDataType() const { return data_type_; }
  [[nodiscard]] virtual int32_t GetSize() const { return size_; }
  void AssignTo(TPersistent* dest) override;
  // Sets the type without converting the value.
  void SetDataTypeOnly(TFieldType value) { data_type_ = value; }
  // The stored value itself.
  [[nodiscard]] const Variant& Data() const { return data_; }

 private:
  [[nodiscard]] bool IsValueStored() const { return bound_ && !VarIsArray(data_); }
  // The value of a stored definition: it takes the type declared before it,
  // as a type declared after it converts it (kept as read when it does not
  // convert).
  void SetStoredValue(const Variant& value);
  void ConvertToDataType(bool clear_when_not_converted);
  void SetTypedValue(TFieldType type, const Variant& value);

  String name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  int32_t numeric_scale_ = 0;
  bool bound_ = false;
  Variant data_;
};

class TParams : public TCollection {
  PLATFORM_CLASS(TParams, TCollection)

 public:
  // `owner`'s name prefixes the lookup error when it is a component.
  explicit TParams(TPersistent* owner = nullptr);

  [[nodiscard]] TPersistent* GetOwner() const override { return owner_; }
  [[nodiscard]] TParam* Items(int index) const;
  TParam* CreateParam(TFieldType data_type, const String& name, TParamType param_type);
  // Moves `param` into this collection.
  void AddParam(TParam* param);
  // Takes `param` out without freeing it.
  void RemoveParam(TParam* param);
  // The first parameter of that name (without regard to case), or nullptr.
  [[nodiscard]] TParam* FindParam(const String& name) const;
  // Raises "Parameter '%s' not found", prefixed with the owner's name.
  [[nodiscard]] TParam* ParamByName(const String& name) const;
  // The parameters of a ";"-separated list, raising for unknown names.
  void GetParamList(std::vector<TParam*>& list, const String& names) const;
  [[nodiscard]] bool IsEqual(const TParams* other) const;
  // Copies the values of the parameters `source` has by name.
  void AssignValues(const TParams* source);
  // One value, or a Variant array for a ";"-separated list.
  [[nodiscard]] Variant ParamValues(const String& names) const;
  void SetParamValues(const String& names, const Variant& value);
  // `sql` with every :name parameter replaced by "?"; with `do_create` the
  // collection is cleared and gets one parameter per occurrence. Text in
  // quotes ('...', "..."), comments (-- to the end of the line, /* */) and
  // "::" (a type cast) hold no parameters. A name is a run of letters,
  // digits, "_" and "$", or a quoted "name".
  String ParseSQL(const String& sql, bool do_create);

 protected:
  // For collections of a TParam descendant.
  TParams(TPersistent* owner, TCollectionItemClass item_class);

 private:
  TPersistent* owner_;
};

}  // namespace platform

// TField: one column of a dataset as the program sees it. A field reads and
// writes its value through its dataset (GetFieldData / SetFieldData) in the
// field type's native format and converts between that and the typed
// accessors (AsString, AsInteger, ...) by the class library's rules. The
// base class refuses every typed access with "Cannot access field '%s' as
// type %s"; the descendants in the other field units implement theirs.
// Fields are components: persistent fields belong to a form and name their
// dataset as parent; default fields belong to the dataset.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/classes/component.h"
#include "platform/db/db_consts.h"

namespace platform {

class TDataSet;
class TField;

using TFieldNotifyEvent = Event<void(TField* sender)>;
PLATFORM_TYPEINFO(TFieldNotifyEvent);
using TFieldGetTextEvent = Event<void(TField* sender, String& text, bool display_text)>;
PLATFORM_TYPEINFO(TFieldGetTextEvent);
using TFieldSetTextEvent = Event<void(TField* sender, const String& text)>;
PLATFORM_TYPEINFO(TFieldSetTextEvent);

using TBytes = std::vector<uint8_t>;

class TField : public TComponent {
  PLATFORM_CLASS(TField, TComponent)

 public:
  explicit TField(TComponent* owner);
  // Leaves the dataset's field list.
  ~TField() override;

  // --- Identity and layout
  [[nodiscard]] TDataSet* DataSet() const { return dataset_; }
  // Moves the field to another dataset's Fields (both must be closed);
  // raises "Duplicate field name '%s'" when the new dataset has the name.
  virtual void SetDataSet(TDataSet* value);
  [[nodiscard]] const String& FieldName() const { return field_name_; }
  void SetFieldName(const String& value);
  [[nodiscard]] const String& FullName() const { return field_name_; }
  // DisplayLabel when set, else FieldName.
  [[nodiscard]] const String& DisplayName() const;
  [[nodiscard]] const String& DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(const String& value);
  [[nodiscard]] int32_t DisplayWidth() const;
  void SetDisplayWidth(int32_t value);
  [[nodiscard]] TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind value);
  [[nodiscard]] bool Calculated() const { return field_kind_ == fkCalculated; }
  void SetCalculated(bool value);
  [[nodiscard]] bool Lookup() const { return field_kind_ == fkLookup; }
  void SetLookup(bool value);
  [[nodiscard]] TFieldType DataType() const { return data_type_; }
  // Characters of a string field, bytes of a bytes field, decimals of a
  // BCD field; 0 elsewhere. Raises "Invalid field size" for a size the
  // type cannot take and the closed-dataset check's error while open.
  [[nodiscard]] int32_t Size() const { return size_; }
  void SetSize(int32_t value);
  // Bytes of the native value (see the units of the field classes).
  [[nodiscard]] virtual int DataSize() const { return 0; }
  // 1-based column of the dataset's field definitions; -1 for calculated
  // and lookup fields; 0 while unbound.
  [[nodiscard]] int FieldNo() const { return field_no_; }
  // Offset in the dataset's calculated-field area (calculated and lookup fields).
  [[nodiscard]] int Offset() const { return offset_; }
  // Position in the dataset's Fields; -1 without dataset.
  [[nodiscard]] int Index() const;
  void SetIndex(int value);
  [[nodiscard]] bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  [[nodiscard]] bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  [[nodiscard]] const String& Origin() const { return origin_; }
  void SetOrigin(const String& value) { origin_ = value; }
  [[nodiscard]] TAutoRefreshFlag AutoGenerateValue() const { return auto_generate_value_; }
  void SetAutoGenerateValue(TAutoRefreshFlag value) { auto_generate_value_ = value; }
  [[nodiscard]] const String& DefaultExpression() const { return default_expression_; }
  void SetDefaultExpression(const String& value) { default_expression_ = value; }
  [[nodiscard]] TProviderFlags ProviderFlags() const { return provider_flags_; }
  void SetProviderFlags(TProviderFlags value) { provider_flags_ = value; }
  [[nodiscard]] virtual bool IsBlob() const { return false; }
  // Not read-only, bound to an active dataset that can modify, and not a
  // calculated field.
  [[nodiscard]] virtual bool CanModify() const;

  // --- Lookup fields: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  [[nodiscard]] TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* value);
  [[nodiscard]] const String& KeyFields() const { return key_fields_; }
  void SetKeyFields(const String& value);
  [[nodiscard]] const String& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(const String& value);
  [[nodiscard]] const String& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(const String& value);
  [[nodiscard]] bool LookupCache() const { return lookup_cache_; }
  void SetLookupCache(bool value) { lookup_cache_ = value; }
  // Looks the value up; called by the dataset while computing calculated fields.
  virtual void CalcLookupValue();

  // --- Values. Getters of a null field answer "", 0, False, Null.
  [[nodiscard]] bool IsNull() const { return GetIsNull(); }
  virtual void Clear();
  [[nodiscard]] virtual String AsString() const;
  virtual void SetAsString(const String& value);
  // The text in the ANSI code page (string fields: their bytes).
  [[nodiscard]] virtual AnsiString AsAnsiString() const;
  virtual void SetAsAnsiString(const AnsiString& value);
  [[nodiscard]] virtual String AsWideString() const;
  virtual void SetAsWideString(const String& value);
  [[nodiscard]] virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  [[nodiscard]] virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  [[nodiscard]] virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  // The base converts through AsFloat.
  [[nodiscard]] virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  [[nodiscard]] virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  [[nodiscard]] virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  [[nodiscard]] virtual TSQLTimeStamp AsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  [[nodiscard]] virtual TBcd AsBCD() const;
  virtual void SetAsBCD(const TBcd& value);
  // The base gives the native value's bytes (empty when null).
  [[nodiscard]] virtual TBytes AsBytes() const;
  virtual void SetAsBytes(const TBytes& value);
  [[nodiscard]] virtual Variant AsVariant() const;
  // Null and Empty clear the field; other values go to SetVarValue.
  void SetAsVariant(const Variant& value);
  [[nodiscard]] Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }

  // Text for editing and for display: OnGetText when assigned, else the
  // field's own text (DisplayFormat / EditFormat where the class has them).
  [[nodiscard]] String Text() const;
  // OnSetText when assigned, else SetText (which sets AsString).
  void SetText(const String& value);
  [[nodiscard]] String DisplayText() const;

  // Values of the record in other states (through the dataset's temporary
  // states): Null for fields that are not data fields.
  [[nodiscard]] Variant OldValue() const;
  [[nodiscard]] Variant NewValue() const;
  void SetNewValue(const Variant& value);
  [[nodiscard]] Variant CurValue() const;

  // The native value. Buffer nil only asks whether there is a value. Raises
  // "Field '%s' has no dataset" without dataset.
  bool GetData(void* buffer, bool native_format = true) const;
  // The native text of a string value read in place when the dataset can
  // (TDataSet::GetFieldText); false: read it through GetData.
  bool GetDataText(std::string_view& text, bool& is_null) const;
  // A nil buffer makes the field null.
  void SetData(const void* buffer, bool native_format = true);
  // Runs OnValidate with `buffer` as the value GetData answers meanwhile.
  virtual void Validate(const void* buffer);
  // OnChange; the dataset calls it when the field's value changed.
  virtual void Change();
  // Releases values a field keeps outside the record buffer; nothing here.
  virtual void FreeBuffers() {}
  // Checks and prepares the lookup information when binding.
  virtual void Bind(bool binding);
  // Sets the data type when the class accepts it (field definitions call
  // it when creating a field); the base accepts only its own type.
  virtual void SetFieldType(TFieldType value);

  // From another field its value (Null clears); nil clears.
  void Assign(TPersistent* source) override;

  [[nodiscard]] const TFieldNotifyEvent& OnChange() const { return on_change_; }
  void SetOnChange(const TFieldNotifyEvent& value) { on_change_ = value; }
  [[nodiscard]] const TFieldNotifyEvent& OnValidate() const { return on_validate_; }
  void SetOnValidate(const TFieldNotifyEvent& value) { on_validate_ = value; }
  [[nodiscard]] const TFieldGetTextEvent& OnGetText() const { return on_get_text_; }
  void SetOnGetText(const TFieldGetTextEvent& value) { on_get_text_ = value; }
  [[nodiscard]] const TFieldSetTextEvent& OnSetText() const { return on_set_text_; }
  void SetOnSetText(const TFieldSetTextEvent& value) { on_set_text_ = value; }

  // Stored definitions: a field is a child of its dataset.
  [[nodiscard]] bool HasParent() const override { return true; }
  [[nodiscard]] TComponent* GetParentComponent() const override;
  // While loading, the dataset is joined after the properties are read.
  void SetParentComponent(TComponent* value) override;
  void ReadState(TReader* reader) override;

 protected:
  [[nodiscard]] virtual bool GetIsNull() const;
  // The text of the value for display or editing; "" when null.
  virtual void GetText(String& text, bool display_text) const;
  virtual void SetTextValue(const String& value) { SetAsString(value); }
  // A value that is neither Null nor Empty.
  virtual void SetVarValue(const Variant& value);
  // "(Memo)", "(BLOB)": the class name without T and Field, upper case when not null.
  [[nodiscard]] virtual String GetClassDesc() const;
  // Raises "Invalid field size" for sizes the class cannot take.
  virtual void CheckTypeSize(int32_t value) const;
  [[nodiscard]] virtual int32_t GetDefaultWidth() const { return 10; }
  void SetDataType(TFieldType value) { data_type_ = value; }
  // Raises "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(const char16_t* type_name) const;
  // Raises "%g is not a valid value for field '%s'. The allowed range is %g to %g".
  [[noreturn]] void RangeError(Extended value, Extended min, Extended max) const;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TFields;
  void CheckInactiveDataSet() const;
  void ValidateLookupInfo(bool all);
  [[nodiscard]] bool IsDisplayLabelStored() const { return !display_label_.empty(); }
  [[nodiscard]] bool IsDisplayWidthStored() const { return display_width_ > 0; }

  TDataSet* dataset_ = nullptr;
  String field_name_;
  String display_label_;
  int32_t display_width_ = 0;
  TFieldKind field_kind_ = fkData;
  TAutoRefreshFlag auto_generate_value_ = arNone;
  TFieldType data_type_ = ftUnknown;
  int32_t size_ = 0;
  int field_no_ = 0;
  int offset_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  bool lookup_cache_ = false;
  String origin_;
  String default_expression_;
  TProviderFlags provider_flags_{pfInUpdate, pfInWhere};
  TDataSet* lookup_dataset_ = nullptr;
  String key_fields_;
  String lookup_key_fields_;
  String lookup_result_field_;
  // While OnValidate runs: the value being written (nil writes null).
  mutable const void* value_buffer_ = nullptr;
  mutable bool validating_ = false;
  TFieldNotifyEvent on_change_;
  TFieldNotifyEvent on_validate_;
  TFieldGetTextEvent on_get_text_;
  TFieldSetTextEvent on_set_text_;
};

}  // namespace platform

/*
 * Implements the common base of the field classes: identity within a dataset, lookup settings,
 * value access and text conversion. A field holds no value of its own; reads and writes go through
 * GetData and SetData to the owning dataset, except during validation, when reads are served from
 * the pending value. The typed accessors either refuse or fall back on another accessor, so a
 * subclass overrides those its type supports. Structural changes such as the name, kind, size or
 * lookup keys first ask the dataset to confirm that it is inactive.
 */
#include "platform/db/field.h"

#include <cstring>

#include "platform/classes/class_describer.h"
#include "platform/classes/reader.h"
#include "platform/core/codepage.h"
#include "platform/core/currency.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

namespace platform {

PLATFORM_EVENT_INFO(TFieldNotifyEvent)
PLATFORM_EVENT_INFO(TFieldGetTextEvent)
PLATFORM_EVENT_INFO(TFieldSetTextEvent)

PLATFORM_CLASS_INFO(TField) {
  c.Property<&TField::auto_generate_value_, &TField::SetAutoGenerateValue>("AutoGenerateValue").Default(arNone);
  // Calculated and Lookup are views of FieldKind, which is the property that gets stored; storing
  // them as well would record the same fact twice.
  c.Property<&TField::Calculated, &TField::SetCalculated>("Calculated").Stored(false);
  c.Property<&TField::default_expression_, &TField::SetDefaultExpression>("DefaultExpression");
  c.Property<&TField::DisplayLabel, &TField::SetDisplayLabel>("DisplayLabel").Stored<&TField::IsDisplayLabelStored>();
  c.Property<&TField::DisplayWidth, &TField::SetDisplayWidth>("DisplayWidth").Stored<&TField::IsDisplayWidthStored>();
  c.Property<&TField::field_kind_, &TField::SetFieldKind>("FieldKind").Default(fkData);
  c.Property<&TField::field_name_, &TField::SetFieldName>("FieldName");
  c.Property<&TField::key_fields_, &TField::SetKeyFields>("KeyFields");
  c.Property<&TField::Lookup, &TField::SetLookup>("Lookup").Stored(false);
  c.Property<&TField::lookup_cache_, &TField::SetLookupCache>("LookupCache").Default(0);
  c.Property<&TField::lookup_dataset_, &TField::SetLookupDataSet>("LookupDataSet");
  c.Property<&TField::lookup_key_fields_, &TField::SetLookupKeyFields>("LookupKeyFields");
  c.Property<&TField::lookup_result_field_, &TField::SetLookupResultField>("LookupResultField");
  c.Property<&TField::origin_, &TField::SetOrigin>("Origin");
  c.Property<&TField::provider_flags_, &TField::SetProviderFlags>("ProviderFlags")
      .Default(static_cast<int32_t>(TProviderFlags{pfInUpdate, pfInWhere}.ToInt()));
  c.Property<&TField::read_only_, &TField::SetReadOnly>("ReadOnly").Default(0);
  c.Property<&TField::required_, &TField::SetRequired>("Required").Default(0);
  c.Property<&TField::visible_, &TField::SetVisible>("Visible").Default(1);
  c.Property<&TField::on_change_, &TField::SetOnChange>("OnChange");
  c.Property<&TField::on_get_text_, &TField::SetOnGetText>("OnGetText");
  c.Property<&TField::on_set_text_, &TField::SetOnSetText>("OnSetText");
  c.Property<&TField::on_validate_, &TField::SetOnValidate>("OnValidate");
}

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  // Leaves the dataset's list, which would otherwise keep a pointer to a destroyed field.
  if (dataset_ != nullptr) dataset_->Fields()->Remove(this);
}

// ---- Identity --------------------------------------------------------------------

void TField::CheckInactiveDataSet() const {
  if (dataset_ != nullptr) dataset_->CheckInactive();
}

void TField::SetDataSet(TDataSet* value) {
  if (value == dataset_) return;
  // All checks on both datasets come before the first change, so if one throws, the field stays
  // where it was. dataset_ is only read here; the lists' Remove and Add carry out the move.
  if (dataset_ != nullptr) dataset_->CheckInactive();
  if (value != nullptr) {
    value->CheckInactive();
    value->Fields()->CheckFieldName(field_name_);
  }
  if (dataset_ != nullptr) dataset_->Fields()->Remove(this);
  if (value != nullptr) value->Fields()->Add(this);
}

TComponent* TField::GetParentComponent() const { return dataset_; }

void TField::SetParentComponent(TComponent* value) {
  // Ignored during loading, when ReadState attaches the field instead.
  if (!ComponentState().Contains(csLoading)) SetDataSet(dynamic_cast<TDataSet*>(value));
}

void TField::ReadState(TReader* reader) {
  // The inherited call comes first so that the field's stored state is in place before SetDataSet
  // hands field_name_ to the new dataset's CheckFieldName.
  TComponent::ReadState(reader);
  if (auto* dataset = dynamic_cast<TDataSet*>(reader->Parent())) SetDataSet(dataset);
}

void TField::SetFieldName(const String& value) {
  CheckInactiveDataSet();
  // A change of letter case alone skips the check, since the new name would collide with this
  // field's own entry.
  if (dataset_ != nullptr && !AnsiSameText(value, field_name_)) dataset_->Fields()->CheckFieldName(value);
  field_name_ = value;
  // Keeps the rule that a label equal to the name is held as empty. If a field labelled "Total" is
  // renamed to "Total", its label is cleared and follows later renames.
  if (display_label_ == value) display_label_.clear();
  if (dataset_ != nullptr) dataset_->DataEvent(deFieldListChange, 0);
}

const String& TField::DisplayName() const { return display_label_.empty() ? field_name_ : display_label_; }

// An empty label means that DisplayName falls back on the field name.
void TField::SetDisplayLabel(const String& value) { display_label_ = value == field_name_ ? String() : value; }

// Zero or a negative width selects the default width of the field class.
int32_t TField::DisplayWidth() const { return display_width_ > 0 ? display_width_ : GetDefaultWidth(); }

void TField::SetDisplayWidth(int32_t value) { display_width_ = value; }

void TField::SetFieldKind(TFieldKind value) {
  // Returns before the inactivity check, so setting the current kind again is accepted on an open
  // dataset too.
  if (value == field_kind_) return;
  CheckInactiveDataSet();
  field_kind_ = value;
}

void TField::SetCalculated(bool value) {
  if (value) {
    SetFieldKind(fkCalculated);
  } else if (field_kind_ == fkCalculated) {
    // Only a calculated field goes back to fkData; clearing Calculated on a lookup field leaves
    // its kind alone. SetLookup mirrors this.
    SetFieldKind(fkData);
  }
}

void TField::SetLookup(bool value) {
  if (value) {
    SetFieldKind(fkLookup);
  } else if (field_kind_ == fkLookup) {
    SetFieldKind(fkData);
  }
}

void TField::SetSize(int32_t value) {
  CheckInactiveDataSet();
  CheckTypeSize(value);
  size_ = value;
}

void TField::CheckTypeSize(int32_t value) const {
  // Zero is accepted for every type, any other size only for blobs.
  if (value != 0 && !IsBlob()) DatabaseError(dbmsg::SInvalidFieldSize);
}

int TField::Index() const { return dataset_ != nullptr ? dataset_->Fields()->IndexOf(this) : -1; }

void TField::SetIndex(int value) {
  if (dataset_ != nullptr) dataset_->Fields()->SetFieldIndex(this, value);
}

bool TField::CanModify() const {
  // A field_no_ of zero or less makes the field unmodifiable whatever the dataset allows. The null
  // test has to precede the two calls on dataset_.
  return !read_only_ && field_no_ > 0 && dataset_ != nullptr && dataset_->Active() && dataset_->CanModify();
}

// The base ignores the request; a class that can represent several types, such as
// TSQLTimeStampField, overrides it.
void TField::SetFieldType(TFieldType value) {}

// ---- Lookup fields ---------------------------------------------------------------

void TField::SetLookupDataSet(TDataSet* value) {
  if (value == lookup_dataset_) return;
  CheckInactiveDataSet();
  // A field cannot look up values in the dataset it belongs to.
  if (value != nullptr && value == dataset_) DatabaseError(dbmsg::SCircularDataLink, this);
  // The free notification moves along with the pointer. Without it Notification would not hear of
  // the lookup dataset's destruction and lookup_dataset_ would dangle.
  if (lookup_dataset_ != nullptr) lookup_dataset_->RemoveFreeNotification(this);
  lookup_dataset_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TField::SetKeyFields(const String& value) {
  CheckInactiveDataSet();
  key_fields_ = value;
}

void TField::SetLookupKeyFields(const String& value) {
  CheckInactiveDataSet();
  lookup_key_fields_ = value;
}

void TField::SetLookupResultField(const String& value) {
  CheckInactiveDataSet();
  lookup_result_field_ = value;
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == lookup_dataset_) lookup_dataset_ = nullptr;
}

void TField::ValidateLookupInfo(bool all) {
  // With `all` false only the key fields must be set, and the lookup dataset is left untouched.
  // The field must already belong to a dataset, as dataset_ is used without a test.
  if ((all && (lookup_dataset_ == nullptr || lookup_key_fields_.empty() || lookup_result_field_.empty())) ||
      key_fields_.empty()) {
    DatabaseErrorFmt(dbmsg::SLookupInfoError, {DisplayName()});
  }
  dataset_->Fields()->CheckFieldNames(key_fields_);
  if (all) {
    // Binding a lookup field therefore opens its lookup dataset as a side effect. It is opened
    // before the names are checked, because its fields may exist only once it is open.
    lookup_dataset_->Open();
    lookup_dataset_->Fields()->CheckFieldNames(lookup_key_fields_);
    (void)lookup_dataset_->FieldByName(lookup_result_field_);
  }
}

void TField::Bind(bool binding) {
  if (binding && field_kind_ == fkLookup) ValidateLookupInfo(true);
}

void TField::CalcLookupValue() {
  // Without an active lookup dataset the field keeps whatever value it has; it is not cleared.
  if (lookup_dataset_ == nullptr || !lookup_dataset_->Active() || dataset_ == nullptr) return;
  // The current record's key values are matched against the lookup keys. Going through
  // SetAsVariant means that a Null result clears the field.
  SetAsVariant(lookup_dataset_->Lookup(lookup_key_fields_, dataset_->FieldValues(key_fields_), lookup_result_field_));
}

// ---- Data access -----------------------------------------------------------------

bool TField::GetData(void* buffer, bool native_format) const {
  if (dataset_ == nullptr) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  // While OnValidate runs, the ordinary accessors must show the value about to be stored, not the
  // one still in the record.
  if (validating_) {
    // A null pending buffer means that the new value is null. A null `buffer` argument, by
    // contrast, only asks whether there is a value, which is how GetIsNull works.
    if (value_buffer_ == nullptr) return false;
    if (buffer != nullptr) {
      // A Variant may own a string or an array, so it is assigned; copying its bytes would leave
      // two owners of the same data.
      if (data_type_ == ftVariant) {
        *static_cast<Variant*>(buffer) = *static_cast<const Variant*>(value_buffer_);
      } else if (native_format) {
        // The pending value is in native form, so it can be copied as it is. The caller's buffer
        // must hold DataSize() bytes.
        std::memcpy(buffer, value_buffer_, static_cast<size_t>(DataSize()));
      } else {
        dataset_->DataConvert(const_cast<TField*>(this), value_buffer_, buffer, false);
      }
    }
    return true;
  }
  return dataset_->GetFieldData(const_cast<TField*>(this), buffer, native_format);
}

bool TField::GetDataText(std::string_view& text, bool& is_null) const {
  // Refused during validation, since the dataset's text would bypass the pending value. A field
  // without a dataset returns false here, whereas GetData raises an error.
  return dataset_ != nullptr && !validating_ && dataset_->GetFieldText(const_cast<TField*>(this), text, is_null);
}

void TField::SetData(const void* buffer, bool native_format) {
  if (dataset_ == nullptr) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  // A null buffer stands for the null value; Clear relies on this.
  dataset_->SetFieldData(this, buffer, native_format);
}

void TField::Validate(const void* buffer) {
  if (!on_validate_) return;
  // The previous state is saved, not just reset, because a handler that writes to the field can
  // lead to a nested validation.
  const void* saved_buffer = value_buffer_;
  const bool saved_validating = validating_;
  value_buffer_ = buffer;
  validating_ = true;
  // Runs on an exception as well, so a handler that throws to reject a value does not leave the
  // field reading from a buffer its caller may have released.
  const ScopeExit restore([=, this]() noexcept {
    value_buffer_ = saved_buffer;
    validating_ = saved_validating;
  });
  on_validate_(this);
}

void TField::Change() {
  if (on_change_) on_change_(this);
}

bool TField::GetIsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

// ---- Typed access: the base refuses what the class does not support ---------------

void TField::AccessError(const char16_t* type_name) const {
  throw EDatabaseError(Format(dbmsg::SFieldAccessError, {DisplayName(), type_name}));
}

void TField::RangeError(Extended value, Extended min, Extended max) const {
  // The arguments follow the order of the message's format: value, field name, minimum, maximum.
  DatabaseErrorFmt(dbmsg::SFieldRangeError, {value, DisplayName(), min, max});
}

String TField::GetClassDesc() const {
  const String& name = ClassName();
  size_t begin = !name.empty() && name[0] == u'T' ? 1 : 0;
  size_t end = name.size();
  // TMemoField becomes "Memo": the leading T and the last five characters are cut. The length test
  // keeps shorter names from underflowing.
  if (end - begin >= 5 && SameText(name.substr(end - 5), u"Field")) end -= 5;
  String result = u"(" + name.substr(begin, end - begin) + u")";
  // The letter case tells whether there is a value: "(Memo)" when null, "(MEMO)" otherwise.
  return IsNull() ? result : AnsiUpperCase(result);
}

String TField::AsString() const { return GetClassDesc(); }
void TField::SetAsString(const String& value) { AccessError(u"String"); }
// The ANSI and wide forms convert through the String accessors, so overriding AsString and
// SetAsString covers them too.
AnsiString TField::AsAnsiString() const { return StringToAnsi(AsString()); }
void TField::SetAsAnsiString(const AnsiString& value) { SetAsString(AnsiToString(value)); }
String TField::AsWideString() const { return AsString(); }
void TField::SetAsWideString(const String& value) { SetAsString(value); }
int32_t TField::AsInteger() const { AccessError(u"Integer"); }
void TField::SetAsInteger(int32_t value) { AccessError(u"Integer"); }
int64_t TField::AsLargeInt() const { AccessError(u"LargeInt"); }
void TField::SetAsLargeInt(int64_t value) { AccessError(u"LargeInt"); }
double TField::AsFloat() const { AccessError(u"Float"); }
void TField::SetAsFloat(double value) { AccessError(u"Float"); }
// Currency goes through the float accessors. A class that supports neither reports "Float" as the
// refused type, even when currency was asked for.
Currency TField::AsCurrency() const { return DoubleToCurr(AsFloat()); }
void TField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }
bool TField::AsBoolean() const { AccessError(u"Boolean"); }
void TField::SetAsBoolean(bool value) { AccessError(u"Boolean"); }
TDateTime TField::AsDateTime() const { AccessError(u"DateTime"); }
void TField::SetAsDateTime(TDateTime value) { AccessError(u"DateTime"); }
TSQLTimeStamp TField::AsSQLTimeStamp() const { AccessError(u"SQLTimeStamp"); }
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { AccessError(u"SQLTimeStamp"); }
TBcd TField::AsBCD() const { AccessError(u"BCD"); }
void TField::SetAsBCD(const TBcd& value) { AccessError(u"BCD"); }
Variant TField::AsVariant() const { AccessError(u"Variant"); }
void TField::SetVarValue(const Variant& value) { AccessError(u"Variant"); }

TBytes TField::AsBytes() const {
  TBytes result(static_cast<size_t>(DataSize()));
  // A null value and a data size of zero both give an empty array.
  if (result.empty() || !GetData(result.data())) result.clear();
  return result;
}

void TField::SetAsBytes(const TBytes& value) {
  // SetData receives no length, so the array must match DataSize() exactly; a 4-byte ftDate field
  // refuses 3 or 5 bytes.
  if (static_cast<int>(value.size()) != DataSize()) DatabaseErrorFmt(dbmsg::SInvalidVarByteArray, {DisplayName()});
  SetData(value.data());
}

void TField::SetAsVariant(const Variant& value) {
  // Null and Empty both clear the field, so SetVarValue is called from here only with an actual
  // value.
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
  } else {
    SetVarValue(value);
  }
}

// ---- Text ------------------------------------------------------------------------

void TField::GetText(String& text, bool display_text) const { text = AsString(); }

String TField::Text() const {
  String text;
  // A handler replaces GetText altogether. The text starts empty, so a handler that leaves it
  // alone yields an empty string. The flag is false for text to edit and true in DisplayText.
  if (on_get_text_) {
    on_get_text_(const_cast<TField*>(this), text, false);
  } else {
    GetText(text, false);
  }
  return text;
}

String TField::DisplayText() const {
  String text;
  if (on_get_text_) {
    on_get_text_(const_cast<TField*>(this), text, true);
  } else {
    GetText(text, true);
  }
  return text;
}

void TField::SetText(const String& value) {
  // With a handler set, nothing is stored here; the handler has to write the field itself.
  if (on_set_text_) {
    on_set_text_(this, value);
  } else {
    SetTextValue(value);
  }
}

// ---- Values of other states ------------------------------------------------------

Variant TField::OldValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  // The dataset is asked to read the field as of another state. The const_cast is needed because
  // its interface takes a non-const field.
  return dataset_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  return dataset_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& value) {
  if (dataset_ == nullptr) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  dataset_->SetStateFieldValue(dsNewValue, this, value);
}

Variant TField::CurValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(dbmsg::SDataSetMissing, {DisplayName()});
  return dataset_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

void TField::Assign(TPersistent* source) {
  // Assigning nullptr clears the field.
  if (source == nullptr) {
    Clear();
    return;
  }
  if (auto* field = dynamic_cast<TField*>(source)) {
    // Copying by Variant allows source and target to be of different field classes, provided the
    // source supports AsVariant and the target SetVarValue; the base versions raise an access
    // error.
    SetAsVariant(field->AsVariant());
    return;
  }
  TComponent::Assign(source);
}

}  // namespace platform

/*
 * Holds the column definitions of a dataset and turns each one into a live field. TFieldDefs is
 * the collection; a TFieldDef reaches its dataset through it, both to pick a field class and to
 * join the new field to the dataset. Setters store a value and then call Changed, while the
 * parameterless Update has the dataset refill the whole list inside one BeginUpdate/EndUpdate
 * pair. Name lookups share IndexOf, so duplicate checks and searches treat case alike.
 */
#include "platform/db/field_defs.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"
#include "platform/core/sysstr.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace platform {

// Reads take the member directly but writes go through the setter, so a name set this way also
// passes the duplicate check. FieldNo and InternalCalcField are not registered here.
PLATFORM_CLASS_INFO(TFieldDef) {
  c.Property<&TFieldDef::name_, &TFieldDef::SetName>("Name");
  c.Property<&TFieldDef::attributes_, &TFieldDef::SetAttributes>("Attributes").Default(0);
  c.Property<&TFieldDef::data_type_, &TFieldDef::SetDataType>("DataType").Default(ftUnknown);
  c.Property<&TFieldDef::precision_, &TFieldDef::SetPrecision>("Precision").Default(0);
  c.Property<&TFieldDef::size_, &TFieldDef::SetSize>("Size").Default(0);
}

PLATFORM_CLASS_INFO(TFieldDefs) {}

// ---- TFieldDef -------------------------------------------------------------------

TFieldDef::TFieldDef(TCollection* collection) : TCollectionItem(collection) {}

// The cast is unchecked, so a definition belongs only in a TFieldDefs. Without a collection the
// result is null, which SetName and FieldClass test for.
TFieldDefs* TFieldDef::FieldDefs() const { return static_cast<TFieldDefs*>(Collection()); }

void TFieldDef::SetName(const String& value) {
  if (value == name_) return;
  if (!value.empty() && FieldDefs() != nullptr) {
    TFieldDef* other = FieldDefs()->FindDef(value);
    // FindDef ignores case and may return this very definition, so renaming "id" to "ID" is
    // accepted. Empty names skip the check, and several definitions may be unnamed.
    if (other != nullptr && other != this) {
      DatabaseErrorFmt(dbmsg::SDuplicateName, {value, FieldDefs()->ClassName()});
    }
  }
  name_ = value;
  Changed(false);
}

void TFieldDef::SetDataType(TFieldType value) {
  data_type_ = value;
  Changed(false);
}

void TFieldDef::SetSize(int32_t value) {
  size_ = value;
  Changed(false);
}

void TFieldDef::SetPrecision(int32_t value) {
  precision_ = value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  TFieldAttributes a = attributes_;
  if (value) {
    a.Include(faRequired);
  } else {
    a.Exclude(faRequired);
  }
  SetAttributes(a);
}

TClass TFieldDef::FieldClass() const {
  TDataSet* dataset = FieldDefs() != nullptr ? FieldDefs()->DataSet() : nullptr;
  return dataset != nullptr ? dataset->GetFieldClass(data_type_) : nullptr;
}

TField* TFieldDef::CreateField(TComponent* owner, const String& field_name) {
  TClass field_class = FieldClass();
  // A class is found only when the collection and its dataset exist, so past this line
  // FieldDefs()->DataSet() is not null.
  if (field_class == nullptr) DatabaseErrorFmt(dbmsg::SUnknownFieldType, {name_});
  auto* field = dynamic_cast<TField*>(CreateComponent(field_class, owner));
  PLATFORM_ASSERT(field != nullptr);
  try {
    field->SetSize(size_);
    field->SetFieldName(field_name.empty() ? name_ : field_name);
    field->SetRequired(attributes_.Contains(faRequired));
    field->SetReadOnly(attributes_.Contains(faReadonly));
    field->SetFieldType(data_type_);
    if (internal_calc_field_) field->SetFieldKind(fkInternalCalc);
    // Joining comes last: SetSize refuses an open dataset, and the duplicate name check here needs
    // the name already set.
    field->SetDataSet(FieldDefs()->DataSet());
  } catch (...) {
    // A refused size, type or name must not leave a half-built field with the owner.
    field->Free();
    throw;
  }
  return field;
}

void TFieldDef::Assign(TPersistent* source) {
  if (auto* def = dynamic_cast<TFieldDef*>(source)) {
    // The members are copied without their setters, inside one update. The field number is not
    // copied, so the target keeps its own.
    if (Collection() != nullptr) Collection()->BeginUpdate();
    name_ = def->name_;
    data_type_ = def->data_type_;
    size_ = def->size_;
    precision_ = def->precision_;
    attributes_ = def->attributes_;
    internal_calc_field_ = def->internal_calc_field_;
    if (Collection() != nullptr) Collection()->EndUpdate();
    return;
  }
  TCollectionItem::Assign(source);
}

// ---- TFieldDefs ------------------------------------------------------------------

TFieldDefs::TFieldDefs(TDataSet* dataset) : TOwnedCollection(dataset, TFieldDef::StaticClass()), dataset_(dataset) {}

TFieldDef* TFieldDefs::Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

TFieldDef* TFieldDefs::Add(const String& name, TFieldType data_type, int32_t size, bool required) {
  if (name.empty()) DatabaseError(dbmsg::SFieldNameMissing, dataset_);
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = AddFieldDef();
    // Count already includes the new item, so the first definition gets 1 and the third 3. The
    // number then stays fixed: after the first is deleted, the second has Index 0 but still
    // FieldNo 2.
    def->SetFieldNo(Count());
    def->SetName(name);
    def->SetDataType(data_type);
    def->SetSize(size);
    def->SetRequired(required);
  } catch (...) {
    // Still null when AddFieldDef itself failed; otherwise, as with a duplicate name, the new item
    // is taken away before the update ends.
    if (def != nullptr) def->Free();
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

int TFieldDefs::IndexOf(const String& name) const {
  // An exact match anywhere wins over an earlier one that differs in case: with "id" at 0 and "ID"
  // at 1, "ID" gives 1 and "Id" gives 0.
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->Name() == name) return i;
  }
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i)->Name(), name)) return i;
  }
  return -1;
}

TFieldDef* TFieldDefs::FindDef(const String& name) const {
  const int i = IndexOf(name);
  return i >= 0 ? Items(i) : nullptr;
}

TFieldDef* TFieldDefs::Find(const String& name) const {
  TFieldDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt(dbmsg::SFieldNotFound, {name}, dataset_);
  return def;
}

void TFieldDefs::Update() {
  if (dataset_ == nullptr || dataset_->ComponentState().Contains(csLoading)) return;
  BeginUpdate();
  try {
    dataset_->InitFieldDefs();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  // Set only after EndUpdate, because a change notification marks the definitions not updated.
  // When InitFieldDefs raises, the flag is not set.
  updated_ = true;
}

void TFieldDefs::Update(TCollectionItem* item) {
  if (dataset_ != nullptr && !dataset_->ComponentState().Contains(csLoading)) {
    dataset_->DataEvent(dePropertyChange, 0);
  }
}

}  // namespace platform

/*
 * Keeps the ordered list of a dataset's fields in step with each field's own pointer to that
 * dataset. Add, Remove and Clear alter both sides together, and changes to the list end in
 * Changed, which tells the dataset. Add does not check names; CheckFieldName is a separate call to
 * make beforehand. The name lookups rest on FindField.
 */
#include "platform/db/fields.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/classes/strings.h"
#include "platform/core/sysstr.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace platform {

PLATFORM_CLASS_INFO(TFields) {}

TFields::TFields(TDataSet* dataset) : dataset_(dataset) {}

TFields::~TFields() { Clear(); }

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(dbmsg::SFieldIndexError, dataset_);
  return list_[static_cast<size_t>(index)];
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

void TFields::Add(TField* field) {
  list_.push_back(field);
  field->dataset_ = dataset_;
  Changed();
}

void TFields::Remove(TField* field) {
  auto it = std::find(list_.begin(), list_.end(), field);
  if (it == list_.end()) return;
  list_.erase(it);
  field->dataset_ = nullptr;
  Changed();
}

void TFields::Clear() {
  if (list_.empty()) return;
  while (!list_.empty()) {
    // The field is unlinked on both sides before Free, because its destructor leaves the dataset's
    // list and must not touch this one while it is being emptied. One notification follows for the
    // whole list.
    TField* field = list_.back();
    list_.pop_back();
    field->dataset_ = nullptr;
    field->Free();
  }
  Changed();
}

TField* TFields::FindField(const String& name) const {
  // Exact spelling is tried over the whole list before case is ignored.
  for (TField* field : list_) {
    if (field->FieldName() == name) return field;
  }
  for (TField* field : list_) {
    if (AnsiSameText(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField* TFields::FieldByName(const String& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(dbmsg::SFieldNotFound, {name}, dataset_);
  return field;
}

TField* TFields::FieldByNumber(int field_no) const {
  for (TField* field : list_) {
    // Unbound fields have number 0 and calculated or lookup fields -1, so those arguments give the
    // first such field, not nullptr.
    if (field->FieldNo() == field_no) return field;
  }
  return nullptr;
}

void TFields::CheckFieldName(const String& name) const {
  if (name.empty()) DatabaseError(dbmsg::SFieldNameMissing, dataset_);
  if (FindField(name) != nullptr) DatabaseErrorFmt(dbmsg::SDuplicateFieldName, {name}, dataset_);
}

void TFields::CheckFieldNames(const String& names) const {
  // ExtractFieldName moves the 1-based pos past each name it returns, which ends the loop. An
  // empty list checks nothing.
  int pos = 1;
  while (pos <= static_cast<int>(names.size())) (void)FieldByName(ExtractFieldName(names, pos));
}

void TFields::GetFieldNames(TStrings* list) const {
  list->BeginUpdate();
  try {
    list->Clear();
    for (TField* field : list_) list->Add(field->FieldName());
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

void TFields::SetFieldIndex(TField* field, int value) {
  const int current = IndexOf(field);
  if (current < 0) return;
  // Out-of-range positions go to the nearest end: with 3 fields, 10 becomes 2 and -5 becomes 0.
  value = std::clamp(value, 0, Count() - 1);
  if (value == current) return;
  list_.erase(list_.begin() + current);
  // The value is the final position, counted after the removal: moving A to 2 in A,B,C,D leaves
  // B,C,D, then gives B,C,A,D.
  list_.insert(list_.begin() + value, field);
  Changed();
}

void TFields::Changed() {
  // A dataset being destroyed gets no event, though its fields may still be cleared then.
  if (dataset_ != nullptr && !dataset_->ComponentState().Contains(csDestroying)) {
    dataset_->DataEvent(deFieldListChange, 0);
  }
}

}  // namespace platform

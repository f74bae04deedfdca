// The lookup combo box over a list data source.
#include "platform/ui/db_ctrls.h"

#include <QComboBox>

#include "platform/classes/class_describer.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/ui_internal.h"

namespace platform {

namespace {

// Keys compare by value; keys that cannot be compared are different.
bool SameKey(const Variant& a, const Variant& b) {
  // A Null or empty key matches nothing, not even another Null, so a Null KeyValue leaves the
  // combo without a choice even when some record's key is Null.
  if (VarIsNullOrEmpty(a) || VarIsNullOrEmpty(b)) return false;
  try {
    return VarSameValue(a, b);
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

PLATFORM_CLASS_INFO(TLookupListLink) {}

// The three notifications all end in a full reread. ListChanged itself decides when to ignore one:
// during its own walk, while loading, or while a record is being edited.
void TLookupListLink::ActiveChanged() { control_->ListChanged(); }
void TLookupListLink::DataSetChanged() { control_->ListChanged(); }
void TLookupListLink::LayoutChanged() { control_->ListChanged(); }

PLATFORM_CLASS_INFO(TDBLookupComboBox) {
  c.Property<&TDBLookupComboBox::drop_down_rows_, &TDBLookupComboBox::SetDropDownRows>("DropDownRows").Default(7);
  c.Property<&TDBLookupComboBox::key_field_, &TDBLookupComboBox::SetKeyField>("KeyField");
  c.Property<&TDBLookupComboBox::list_field_, &TDBLookupComboBox::SetListField>("ListField");
  c.Property<&TDBLookupComboBox::ListSource, &TDBLookupComboBox::SetListSource>("ListSource");
}

TDBLookupComboBox::TDBLookupComboBox(TComponent* owner)
    : TWinControl(owner), list_link_(std::make_unique<TLookupListLink>(this)), key_value_(Variant::Null()) {
  SetBounds(0, 0, 145, 21);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

TDBLookupComboBox::~TDBLookupComboBox() {
  Destroying();
  // Unlinked while the lists and field names still exist, because a notification from the link
  // would run ListChanged on them.
  list_link_->SetDataSource(nullptr);
}

void TDBLookupComboBox::SetListSource(TDataSource* value) {
  if (value == ListSource()) return;
  // The free notification moves from the old source to the new one, so that Notification hears
  // when the linked source is destroyed.
  if (ListSource() != nullptr) ListSource()->RemoveFreeNotification(this);
  list_link_->SetDataSource(value);
  if (value != nullptr) value->FreeNotification(this);
  ListChanged();
}

void TDBLookupComboBox::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && list_link_ != nullptr && component == list_link_->DataSource())
    list_link_->SetDataSource(nullptr);
}

void TDBLookupComboBox::SetListField(const String& value) {
  list_field_ = value;
  ListChanged();
}

void TDBLookupComboBox::SetKeyField(const String& value) {
  key_field_ = value;
  ListChanged();
}

void TDBLookupComboBox::Loaded() {
  TWinControl::Loaded();
  // Properties set while csLoading is on read nothing, so the form's source and field names lead
  // to one read here, after the inherited Loaded.
  ListChanged();
}

// Reads every record's shown text and key, then puts the dataset back on
// the record it was on. The dataset's own notifications during the walk
// are ignored.
void TDBLookupComboBox::ListChanged() {
  // First and Next below can notify the link and so re-enter this method; reading_ stops that from
  // clearing the lists in mid-walk.
  if (reading_ || ComponentState().Contains(csLoading)) return;
  TDataSet* ds = list_link_->DataSet();
  // While a record is edited the list stays as it was until it is posted.
  if (list_link_->Active() && ds != nullptr && ds->State() != dsBrowse) return;
  texts_.clear();
  keys_.clear();
  if (list_link_->Active() && ds != nullptr && !list_field_.empty() && !key_field_.empty()) {
    TField* list = ds->FieldByName(list_field_);
    TField* key = ds->FieldByName(key_field_);
    reading_ = true;
    ds->DisableControls();
    struct Restore {
      TDBLookupComboBox* self;
      TDataSet* ds;
      TBookmark mark;
      // Runs when the walk ends or throws. The bookmark goes first, while controls are still
      // disabled, and reading_ is cleared last, so that notifications sent by EnableControls don't
      // start another read. A failed GotoBookmark is swallowed because a destructor must not
      // throw.
      ~Restore() {
        try {
          if (!mark.empty()) ds->GotoBookmark(mark);
        } catch (const Exception&) {
        }
        ds->EnableControls();
        self->reading_ = false;
      }
    } restore{this, ds, ds->GetBookmark()};
    for (ds->First(); !ds->Eof(); ds->Next()) {
      texts_.push_back(list->DisplayText());
      keys_.push_back(key->AsVariant());
    }
  }
  // The chosen key stays chosen when it is still in the list.
  item_index_ = -1;
  // With duplicate keys the first record wins: keys 10, 20, 20 and KeyValue 20 give index 1. When
  // nothing matches, key_value_ is kept, so a later read that brings the record back selects it
  // again.
  for (size_t i = 0; i < keys_.size(); ++i)
    if (SameKey(keys_[i], key_value_)) {
      item_index_ = static_cast<int>(i);
      break;
    }
  FillWidget();
}

void TDBLookupComboBox::FillWidget() {
  // Without a widget the list lives only in texts_ and keys_; InitWidget calls this again once
  // there is one.
  if (widget_ == nullptr) return;
  auto* b = static_cast<QComboBox*>(widget_);
  QSignalBlocker block(b);
  b->clear();
  for (const String& t : texts_) b->addItem(ToQ(t));
  // Set after filling, since Qt makes the first item added to an empty combo current; -1 shows no
  // choice.
  b->setCurrentIndex(item_index_);
}

void TDBLookupComboBox::SetKeyValue(const Variant& value) {
  // Stored even when the list lacks it: KeyValue then returns this value while ItemIndex is -1.
  // Neither the dataset nor OnClick is involved.
  key_value_ = value;
  item_index_ = -1;
  for (size_t i = 0; i < keys_.size(); ++i)
    if (SameKey(keys_[i], value)) {
      item_index_ = static_cast<int>(i);
      break;
    }
  if (widget_ != nullptr) {
    QSignalBlocker block(widget_);
    static_cast<QComboBox*>(widget_)->setCurrentIndex(item_index_);
  }
}

void TDBLookupComboBox::SetItemIndex(int index) {
  // With 3 items, -1 to 2 are accepted and 3 throws, before any state has changed.
  if (index < -1 || index >= ItemCount()) throw EListError("List index out of bounds");
  item_index_ = index;
  key_value_ = index >= 0 ? keys_[static_cast<size_t>(index)] : Variant::Null();
  if (widget_ != nullptr) {
    QSignalBlocker block(widget_);
    static_cast<QComboBox*>(widget_)->setCurrentIndex(index);
  }
}

void TDBLookupComboBox::ChooseItem(int index) {
  SetItemIndex(index);
  TDataSet* ds = list_link_->DataSet();
  // The new key is already in key_value_, so a reread set off by Locate selects the same key
  // again.
  if (index >= 0 && list_link_->Active() && ds != nullptr && !key_field_.empty())
    ds->Locate(key_field_, key_value_, TLocateOptions{});
  Change();
}

String TDBLookupComboBox::Text() const { return item_index_ >= 0 ? texts_[static_cast<size_t>(item_index_)] : String(); }

QWidget* TDBLookupComboBox::CreateWidget(QWidget* parent) {
  auto* b = new QComboBox(parent);
  // Qt emits activated only for the user's choice, not for setCurrentIndex, so changes made by the
  // program don't reach ChooseItem. Guarded is there because exceptions must not pass through Qt's
  // signal code.
  QObject::connect(b, &QComboBox::activated, bridge_.get(), [this](int index) {
    Guarded([&] { ChooseItem(index); });
  });
  return b;
}

void TDBLookupComboBox::InitWidget() {
  TWinControl::InitWidget();
  static_cast<QComboBox*>(widget_)->setMaxVisibleItems(drop_down_rows_);
  FillWidget();
}

// ClicksOnMouseUp is false for this control, so OnClick comes from here and not from the mouse
// release as well.
void TDBLookupComboBox::Change() { Click(); }

}  // namespace platform

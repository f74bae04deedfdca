// Preview, print and report options; the report's dataset lists.
#include "report/model/report_options.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/registry.h"
#include "platform/classes/string_list.h"
#include "platform/core/datetime.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/picture.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/utils.h"

namespace report {

using namespace platform;

// Describes the option objects and dataset lists to the property system and implements their
// reset, copy and lookup. Enumeration names are listed in the order of the declarations in
// report_options.h, and the defaults given to the class descriptions repeat the values the
// constructors set. The option classes hold plain fields, except where a setter has to copy an
// object or start a lookup. A dataset item holds a pointer together with a name, so that it can
// keep the wanted name while no dataset is linked.
PLATFORM_ENUM_INFO(TqvxPreviewButton, "pbPrint", "pbLoad", "pbSave", "pbExport", "pbZoom", "pbFind", "pbOutline",
                   "pbPageSetup", "pbTools", "pbEdit", "pbNavigator", "pbExportQuick", "pbNoClose", "pbNoFullScreen",
                   "pbNoEmail")
PLATFORM_SET_INFO(TqvxPreviewButtons, TqvxPreviewButton)
PLATFORM_ENUM_INFO(TqvxZoomMode, "zmDefault", "zmWholePage", "zmPageWidth", "zmManyPages")
PLATFORM_ENUM_INFO(TqvxPrintMode, "pmDefault", "pmSplit", "pmJoin", "pmScale")
PLATFORM_ENUM_INFO(TqvxPrintPages, "ppAll", "ppOdd", "ppEven")

namespace {

// pbPrint .. pbExportQuick.
TqvxPreviewButtons DefaultButtons() {
  // Takes in the twelve buttons with ordinals 0 to 11 and leaves out pbNoClose, pbNoFullScreen and
  // pbNoEmail. A button added between pbPrint and pbExportQuick would become a default one.
  TqvxPreviewButtons buttons;
  for (int b = pbPrint; b <= pbExportQuick; ++b) buttons.Include(static_cast<TqvxPreviewButton>(b));
  return buttons;
}

}  // namespace

// A value equal to its Default can be left out when the object is written, so each default has to
// match the initial value in the header; otherwise an omitted property would read back as
// something else.
PLATFORM_CLASS_INFO(TqvxPreviewOptions) {
  using P = TqvxPreviewOptions;
  c.Property<&P::AllowEdit, &P::AllowEdit>("AllowEdit").Default(1);
  // Uses the same function as the constructor, so the described default and the initial set cannot
  // drift apart.
  c.Property<&P::Buttons, &P::Buttons>("Buttons").Default(static_cast<int32_t>(DefaultButtons().ToInt()));
  c.Property<&P::DoubleBuffered, &P::DoubleBuffered>("DoubleBuffered").Default(1);
  c.Property<&P::Maximized, &P::Maximized>("Maximized").Default(1);
  c.Property<&P::MDIChild, &P::MDIChild>("MDIChild").Default(0);
  c.Property<&P::Modal, &P::Modal>("Modal").Default(1);
  c.Property<&P::OutlineExpand, &P::OutlineExpand>("OutlineExpand").Default(1);
  c.Property<&P::OutlineVisible, &P::OutlineVisible>("OutlineVisible").Default(0);
  c.Property<&P::OutlineWidth, &P::OutlineWidth>("OutlineWidth").Default(120);
  c.Property<&P::PagesInCache, &P::PagesInCache>("PagesInCache").Default(50);
  c.Property<&P::ShowCaptions, &P::ShowCaptions>("ShowCaptions").Default(0);
  c.Property<&P::ThumbnailVisible, &P::ThumbnailVisible>("ThumbnailVisible").Default(0);
  c.Property<&P::Zoom, &P::Zoom>("Zoom");
  c.Property<&P::ZoomMode, &P::ZoomMode>("ZoomMode").Default(zmDefault);
  c.Property<&P::PictureCacheInFile, &P::PictureCacheInFile>("PictureCacheInFile").Default(0);
}

PLATFORM_CLASS_INFO(TqvxPrintOptions) {
  using P = TqvxPrintOptions;
  c.Property<&P::Copies, &P::Copies>("Copies").Default(1);
  c.Property<&P::Collate, &P::Collate>("Collate").Default(1);
  c.Property<&P::PageNumbers, &P::PageNumbers>("PageNumbers");
  c.Property<&P::Printer, &P::Printer>("Printer");
  c.Property<&P::PrintMode, &P::PrintMode>("PrintMode").Default(pmDefault);
  c.Property<&P::PrintOnSheet, &P::PrintOnSheet>("PrintOnSheet");
  c.Property<&P::PrintPages, &P::PrintPages>("PrintPages").Default(ppAll);
  c.Property<&P::Reverse, &P::Reverse>("Reverse").Default(0);
  c.Property<&P::ShowDialog, &P::ShowDialog>("ShowDialog").Default(1);
  // Available as a property but not written with the object, so it lasts only as long as the
  // options do.
  c.Property<&P::SwapPageSize, &P::SwapPageSize>("SwapPageSize").Stored(false);
}

PLATFORM_CLASS_INFO(TqvxReportOptions) {
  using R = TqvxReportOptions;
  c.Property<&R::Author, &R::Author>("Author");
  c.Property<&R::Compressed, &R::Compressed>("Compressed").Default(0);
  // Goes through the setter, so assigning the name as a property starts the connection lookup too.
  c.Property<&R::ConnectionName, &R::SetConnectionName>("ConnectionName");
  c.Property<&R::CreateDate, &R::CreateDate>("CreateDate", &kTypeTDateTime);
  c.Property<&R::Description, &R::SetDescription>("Description");
  c.Property<&R::InitString, &R::InitString>("InitString");
  c.Property<&R::LastChange, &R::LastChange>("LastChange", &kTypeTDateTime);
  c.Property<&R::Name, &R::Name>("Name");
  c.Property<&R::Password, &R::Password>("Password");
  // Whether the picture is written is decided at the time by IsPictureStored, as an object has no
  // simple default to compare with.
  c.Property<&R::Picture, &R::SetPicture>("Picture").Stored<&R::IsPictureStored>();
  c.Property<&R::VersionBuild, &R::VersionBuild>("VersionBuild");
  c.Property<&R::VersionMajor, &R::VersionMajor>("VersionMajor");
  c.Property<&R::VersionMinor, &R::VersionMinor>("VersionMinor");
  c.Property<&R::VersionRelease, &R::VersionRelease>("VersionRelease");
}

PLATFORM_CLASS_INFO(TqvxDataSetItem) {
  c.Property<&TqvxDataSetItem::DataSet, &TqvxDataSetItem::SetDataSet>("DataSet");
  c.Property<&TqvxDataSetItem::DataSetName, &TqvxDataSetItem::SetDataSetName>("DataSetName");
}
PLATFORM_CLASS_INFO(TqvxReportDataSets) {}

TqvxPreviewOptions::TqvxPreviewOptions() : Buttons(DefaultButtons()) {}

void TqvxPreviewOptions::Clear() {
  OutlineExpand = true;
  OutlineVisible = false;
  OutlineWidth = 120;
  PagesInCache = 50;
  ThumbnailVisible = false;
}

// Copies field by field from an object of the same class. Another class, or null, fails the cast
// and is left to the base class.
void TqvxPreviewOptions::Assign(TPersistent* source) {
  auto* o = dynamic_cast<TqvxPreviewOptions*>(source);
  if (o == nullptr) return inherited::Assign(source);
  AllowEdit = o->AllowEdit;
  Buttons = o->Buttons;
  DoubleBuffered = o->DoubleBuffered;
  Maximized = o->Maximized;
  MDIChild = o->MDIChild;
  Modal = o->Modal;
  OutlineExpand = o->OutlineExpand;
  OutlineVisible = o->OutlineVisible;
  OutlineWidth = o->OutlineWidth;
  PagesInCache = o->PagesInCache;
  ShowCaptions = o->ShowCaptions;
  ThumbnailVisible = o->ThumbnailVisible;
  Zoom = o->Zoom;
  ZoomMode = o->ZoomMode;
  PictureCacheInFile = o->PictureCacheInFile;
  // Copied here although it is not among the described properties, so writing the object out does
  // not carry it.
  RTLPreview = o->RTLPreview;
}

// The field initializers leave Printer empty; Clear gives it the default name from the resources.
TqvxPrintOptions::TqvxPrintOptions() { Clear(); }

void TqvxPrintOptions::Clear() {
  Copies = 1;
  Collate = true;
  PageNumbers.clear();
  PagesOnSheet = 0;
  Printer = qvxSharedResources().Get(u"prDefault");
  PrintMode = pmDefault;
  PrintOnSheet = 0;
  PrintPages = ppAll;
  Reverse = false;
  ShowDialog = true;
  SplicingLine = 3;
}

void TqvxPrintOptions::Assign(TPersistent* source) {
  auto* o = dynamic_cast<TqvxPrintOptions*>(source);
  if (o == nullptr) return inherited::Assign(source);
  Copies = o->Copies;
  Collate = o->Collate;
  PageNumbers = o->PageNumbers;
  Printer = o->Printer;
  PrintMode = o->PrintMode;
  PrintOnSheet = o->PrintOnSheet;
  PrintPages = o->PrintPages;
  Reverse = o->Reverse;
  ShowDialog = o->ShowDialog;
  SplicingLine = o->SplicingLine;
}

// LastChange is initialized from CreateDate, not from a second Now(), so a new report has equal
// dates. This relies on CreateDate being declared before LastChange in the header.
TqvxReportOptions::TqvxReportOptions(TqvxReport* report)
    : CreateDate(Now()),
      LastChange(CreateDate),
      report_(report),
      description_(std::make_unique<TStringList>()),
      picture_(std::make_unique<TPicture>()) {}

// Defined here because the header only forward-declares TStrings and TPicture, and the unique_ptr
// members need the full types to destroy them.
TqvxReportOptions::~TqvxReportOptions() = default;

bool TqvxReportOptions::CheckPassword() {
  if (Password.empty() || Password == PrevPassword || Password == HiddenPassword) return true;
  String typed;
  // The order matters: the hook has to be installed, then confirmed by the user, and only then is
  // the text it filled in compared.
  if (qvxPasswordFormHook() && qvxPasswordFormHook()(typed) && typed == Password) {
    // Remembers the accepted text, not a flag, so a later change of Password makes the check ask
    // again.
    PrevPassword = Password;
    return true;
  }
  report_->Errors()->Add(qvxSharedResources().Get(u"Invalid password"));
  qvxReportError(report_, qvxSharedResources().Get(u"clErrors") + u"\r\n" + report_->Errors()->Text());
  return false;
}

void TqvxReportOptions::SetConnectionName(const String& value) {
  connection_name_ = value;
  // The name is stored in either case; the registry is searched only when a report has a handler
  // to receive the result.
  if (value.empty() || report_ == nullptr || !report_->OnSetConnection) return;
  for (const char16_t* key : {u"\\Software\\Quavelsoft\\Connections", u"\\Software\\Quavelsoft\\ConnectionsFIB"}) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      TRegistry registry;
      registry.SetRootKey(root);
      if (!registry.OpenKeyReadOnly(key)) continue;
      const String text = registry.ReadString(value);
      // The search does not stop at the first hit. With the name present everywhere the handler is
      // called four times, for machine and user under the first key and then under the second, so
      // the last text it gets is the user's under the second key.
      if (!text.empty()) report_->OnSetConnection(text);
    }
  }
}

// One hook for the whole process, created empty on first use; callers install a window by
// assigning to the returned reference.
TqvxPasswordFormHook& qvxPasswordFormHook() {
  static TqvxPasswordFormHook hook;
  return hook;
}

TStrings* TqvxReportOptions::Description() const { return description_.get(); }
// The content is copied into the object's own list; the caller keeps the list passed in.
void TqvxReportOptions::SetDescription(TStrings* value) { description_->Assign(value); }
void TqvxReportOptions::SetPicture(TPicture* value) { picture_->Assign(value); }

bool TqvxReportOptions::IsPictureStored() const {
  return picture_->Graphic() != nullptr && !picture_->Graphic()->Empty();
}

void TqvxReportOptions::Clear() {
  if (!Info) {
    Author.clear();
    Compressed = false;
    // Cleared options count as newly created, so both dates restart from the same moment.
    CreateDate = Now();
    LastChange = CreateDate;
    description_->Clear();
    picture_->Assign(nullptr);
    VersionBuild.clear();
    VersionMajor.clear();
    VersionMinor.clear();
    VersionRelease.clear();
  }
  // Set directly, not through SetConnectionName. HiddenPassword and Info are not touched by Clear.
  connection_name_.clear();
  InitString.clear();
  Name.clear();
  Password.clear();
  PrevPassword.clear();
}

void TqvxReportOptions::Assign(TPersistent* source) {
  auto* o = dynamic_cast<TqvxReportOptions*>(source);
  if (o == nullptr) return inherited::Assign(source);
  Author = o->Author;
  Compressed = o->Compressed;
  // Copies the name without the setter, so assigning options does not look the connection up
  // again. PrevPassword is not copied either: an accepted password has to be accepted anew in the
  // target.
  connection_name_ = o->connection_name_;
  CreateDate = o->CreateDate;
  description_->Assign(o->description_.get());
  InitString = o->InitString;
  LastChange = o->LastChange;
  Name = o->Name;
  Password = o->Password;
  picture_->Assign(o->picture_.get());
  VersionBuild = o->VersionBuild;
  VersionMajor = o->VersionMajor;
  VersionMinor = o->VersionMinor;
  VersionRelease = o->VersionRelease;
}

TqvxDataSetItem::TqvxDataSetItem(TCollection* collection) : TCollectionItem(collection) {}

// A null dataset clears the stored name as well, unlike a failed lookup in SetDataSetName, which
// keeps it.
void TqvxDataSetItem::SetDataSet(TqvxDataSet* value) {
  Link(value);
  data_set_name_ = value != nullptr ? value->UserName() : String();
}

void TqvxDataSetItem::Link(TqvxDataSet* value) {
  data_set_ = value;
  // The report drops the item when the dataset is freed, whoever owns it.
  auto* list = dynamic_cast<TqvxReportDataSets*>(Collection());
  if (value != nullptr && list != nullptr && list->Report() != nullptr) value->FreeNotification(list->Report());
}

// While linked, the name is read from the dataset, so a change of its user name shows at once; the
// stored name serves only when there is no link.
String TqvxDataSetItem::DataSetName() const { return data_set_ != nullptr ? data_set_->UserName() : data_set_name_; }

void TqvxDataSetItem::SetDataSetName(const String& value) {
  data_set_name_ = value;
  if (value.empty()) {
    data_set_ = nullptr;
    return;
  }
  auto* list = dynamic_cast<TqvxReportDataSets*>(Collection());
  // If no dataset is found the link becomes null but the name set above remains, so the lookup can
  // be repeated later.
  if (list != nullptr && list->Report() != nullptr) Link(list->Report()->FindDataSet(data_set_, value));
}

// Passing the item class makes TCollection::Add create TqvxDataSetItem objects, on which the casts
// in Add and ItemAt rely.
TqvxReportDataSets::TqvxReportDataSets(TqvxReport* report)
    : TCollection(TqvxDataSetItem::StaticClass()), report_(report) {}

// The item is created inside the collection first, because Link needs its collection to reach the
// report for the free notification.
void TqvxReportDataSets::Add(TqvxDataSet* ds) { static_cast<TqvxDataSetItem*>(TCollection::Add())->SetDataSet(ds); }

// Compares pointers, so null finds the first item that has no dataset linked.
TqvxDataSetItem* TqvxReportDataSets::Find(TqvxDataSet* ds) const {
  for (int i = 0; i < Count(); ++i) {
    if (ItemAt(i)->DataSet() == ds) return ItemAt(i);
  }
  return nullptr;
}

// Items without a linked dataset are passed over even if their stored name matches, and so Delete
// by name does not remove them.
TqvxDataSetItem* TqvxReportDataSets::Find(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    TqvxDataSet* ds = ItemAt(i)->DataSet();
    if (ds != nullptr && CompareText(ds->UserName(), name) == 0) return ItemAt(i);
  }
  return nullptr;
}

void TqvxReportDataSets::Delete(const String& name) {
  if (TqvxDataSetItem* item = Find(name)) TCollection::Delete(item->Index());
}

void TqvxReportDataSets::Initialize() {
  for (int i = 0; i < Count(); ++i) {
    if (TqvxDataSet* ds = ItemAt(i)->DataSet()) {
      ds->SetReportRef(report_);
      ds->Initialize();
    }
  }
}

void TqvxReportDataSets::Finalize() {
  for (int i = 0; i < Count(); ++i) {
    if (TqvxDataSet* ds = ItemAt(i)->DataSet()) ds->Finalize();
  }
}

}  // namespace report

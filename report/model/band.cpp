// Band classes: numbering, child chains, data-band columns, dot-matrix
// snapping.
#include "report/model/band.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/core/math.h"
#include "platform/core/sysexcept.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

namespace {

// Describes the band classes' published properties to the class system and implements the band
// behaviour that goes beyond plain getters and setters. TqvxBand publishes a common set, and the
// derived classes add their own to it. Child and data set links are plain pointers that
// Notification clears when their target is removed. Data bands take both their position and
// ColumnLeft from one effective column width, so the two agree on where a column starts.
constexpr Extended kCharX = 9.6;  // one character column of a dot-matrix page
constexpr int kCharY = 17;        // one character row

// T is the class whose IsFontStored decides whether Font is written; C is the describer type,
// deduced from the argument. The template keyword is needed because the type of c depends on a
// template parameter.
template <typename T, typename C>
void PublishCommon(C& c) {
  c.template Property<&TqvxComponent::Description, &TqvxComponent::SetDescription>("Description");
  c.template Property<&TqvxComponent::Font, &TqvxComponent::SetFont>("Font").template Stored<&T::IsFontStored>();
  c.template Property<&TqvxComponent::Height, &TqvxComponent::SetHeight>("Height");
  c.template Property<&TqvxComponent::Left, &TqvxComponent::SetLeft>("Left");
  c.template Property<&TqvxComponent::ParentFont, &TqvxComponent::SetParentFont>("ParentFont").Default(1);
  c.template Property<&TqvxComponent::Restrictions, &TqvxComponent::SetRestrictions>("Restrictions").Default(0);
  c.template Property<&TqvxComponent::Top, &TqvxComponent::SetTop>("Top");
  c.template Property<&TqvxBand::Vertical, &TqvxBand::SetVertical>("Vertical").Default(0);
  c.template Property<&TqvxComponent::Visible, &TqvxComponent::SetVisible>("Visible").Default(1);
  c.template Property<&TqvxComponent::Width, &TqvxComponent::SetWidth>("Width");
  c.template Property<&TqvxBand::OnAfterCalcHeight, &TqvxBand::SetOnAfterCalcHeight>("OnAfterCalcHeight");
  c.template Property<&TqvxReportComponent::OnAfterPrint, &TqvxReportComponent::SetOnAfterPrint>("OnAfterPrint");
  c.template Property<&TqvxReportComponent::OnBeforePrint, &TqvxReportComponent::SetOnBeforePrint>(
      "OnBeforePrint");
}

// The band properties a class publishes beyond the common ones, in one
// order for all of them.
enum : unsigned {
  // Each value is a separate bit, so a class can combine them with | and PublishBandProps can test
  // them one by one.
  kAllowSplit = 1,
  kChild = 2,
  kKeepChild = 4,
  kPrintChildIfInvisible = 8,
  kStartNewPage = 16,
  kStretched = 32,
  kOutlineText = 64,
};
constexpr unsigned kTitleProps = kAllowSplit | kChild | kKeepChild | kPrintChildIfInvisible | kStartNewPage | kStretched;

// Publishes the selected properties in the order of the tests below, whatever the order of the
// flags in the call. A class that needs one of its own properties in between calls this more than
// once, with different flags each time.
template <typename C>
void PublishBandProps(C& c, unsigned props) {
  if (props & kAllowSplit) c.template Property<&TqvxBand::AllowSplit, &TqvxBand::SetAllowSplit>("AllowSplit").Default(0);
  if (props & kChild) c.template Property<&TqvxBand::Child, &TqvxBand::SetChild>("Child");
  if (props & kKeepChild) c.template Property<&TqvxBand::KeepChild, &TqvxBand::SetKeepChild>("KeepChild").Default(0);
  if (props & kOutlineText) c.template Property<&TqvxBand::OutlineText, &TqvxBand::SetOutlineText>("OutlineText");
  if (props & kPrintChildIfInvisible) {
    c.template Property<&TqvxBand::PrintChildIfInvisible, &TqvxBand::SetPrintChildIfInvisible>(
         "PrintChildIfInvisible")
        .Default(0);
  }
  if (props & kStartNewPage) {
    c.template Property<&TqvxBand::StartNewPage, &TqvxBand::SetStartNewPage>("StartNewPage").Default(0);
  }
  if (props & kStretched) c.template Property<&TqvxBand::Stretched, &TqvxBand::SetStretched>("Stretched").Default(0);
}

}  // namespace

PLATFORM_CLASS_INFO(TqvxBand) { PublishCommon<TqvxBand>(c); }
PLATFORM_CLASS_INFO(TqvxReportTitle) { PublishBandProps(c, kTitleProps); }
PLATFORM_CLASS_INFO(TqvxReportSummary) { PublishBandProps(c, kTitleProps); }
PLATFORM_CLASS_INFO(TqvxPageHeader) {
  // Split into two calls so that PrintOnFirstPage falls between PrintChildIfInvisible and
  // Stretched.
  PublishBandProps(c, kChild | kPrintChildIfInvisible);
  c.Property<&TqvxPageHeader::PrintOnFirstPage, &TqvxPageHeader::SetPrintOnFirstPage>("PrintOnFirstPage").Default(1);
  PublishBandProps(c, kStretched);
}
PLATFORM_CLASS_INFO(TqvxPageFooter) {
  c.Property<&TqvxPageFooter::PrintOnFirstPage, &TqvxPageFooter::SetPrintOnFirstPage>("PrintOnFirstPage").Default(1);
  c.Property<&TqvxPageFooter::PrintOnLastPage, &TqvxPageFooter::SetPrintOnLastPage>("PrintOnLastPage").Default(1);
}
PLATFORM_CLASS_INFO(TqvxHeader) {
  PublishBandProps(c, kAllowSplit | kChild | kKeepChild | kPrintChildIfInvisible);
  c.Property<&TqvxHeader::ReprintOnNewPage, &TqvxHeader::SetReprintOnNewPage>("ReprintOnNewPage").Default(0);
  PublishBandProps(c, kStartNewPage | kStretched);
}
PLATFORM_CLASS_INFO(TqvxFooter) {
  PublishBandProps(c, kAllowSplit | kChild | kKeepChild | kPrintChildIfInvisible | kStretched);
}
PLATFORM_CLASS_INFO(TqvxDataBand) {
  using D = TqvxDataBand;
  PublishBandProps(c, kAllowSplit | kChild);
  c.Property<&D::Columns, &D::SetColumns>("Columns").Default(0);
  c.Property<&D::ColumnWidth, &D::SetColumnWidth>("ColumnWidth");
  c.Property<&D::ColumnGap, &D::SetColumnGap>("ColumnGap");
  c.Property<&D::DataSet, &D::SetDataSet>("DataSet");
  c.Property<&D::DataSetName, &D::SetDataSetName>("DataSetName");
  c.Property<&D::FooterAfterEach, &D::SetFooterAfterEach>("FooterAfterEach").Default(0);
  PublishBandProps(c, kKeepChild);
  c.Property<&D::KeepFooter, &D::SetKeepFooter>("KeepFooter").Default(0);
  c.Property<&D::KeepHeader, &D::SetKeepHeader>("KeepHeader").Default(0);
  c.Property<&D::KeepTogether, &D::SetKeepTogether>("KeepTogether").Default(0);
  PublishBandProps(c, kOutlineText | kPrintChildIfInvisible);
  c.Property<&D::PrintIfDetailEmpty, &D::SetPrintIfDetailEmpty>("PrintIfDetailEmpty").Default(0);
  c.Property<&D::RowCount, &D::SetRowCount>("RowCount");
  PublishBandProps(c, kStartNewPage | kStretched);
  c.Property<&D::OnMasterDetail, &D::SetOnMasterDetail>("OnMasterDetail");
}
// The data band levels add nothing to what TqvxDataBand publishes; they differ by class, which is
// what BandNumber looks at.
PLATFORM_CLASS_INFO(TqvxMasterData) {}
PLATFORM_CLASS_INFO(TqvxDetailData) {}
PLATFORM_CLASS_INFO(TqvxSubdetailData) {}
PLATFORM_CLASS_INFO(TqvxDataBand4) {}
PLATFORM_CLASS_INFO(TqvxDataBand5) {}
PLATFORM_CLASS_INFO(TqvxDataBand6) {}
PLATFORM_CLASS_INFO(TqvxGroupHeader) {
  using G = TqvxGroupHeader;
  PublishBandProps(c, kAllowSplit | kChild);
  c.Property<&G::Condition, &G::SetCondition>("Condition");
  c.Property<&G::DrillDown, &G::SetDrillDown>("DrillDown").Default(0);
  c.Property<&G::ExpandDrillDown, &G::SetExpandDrillDown>("ExpandDrillDown").Default(0);
  PublishBandProps(c, kKeepChild);
  c.Property<&G::KeepTogether, &G::SetKeepTogether>("KeepTogether").Default(0);
  c.Property<&G::ReprintOnNewPage, &G::SetReprintOnNewPage>("ReprintOnNewPage").Default(0);
  PublishBandProps(c, kOutlineText | kPrintChildIfInvisible);
  c.Property<&G::ResetPageNumbers, &G::SetResetPageNumbers>("ResetPageNumbers").Default(0);
  c.Property<&G::ShowFooterIfDrillDown, &G::SetShowFooterIfDrillDown>("ShowFooterIfDrillDown").Default(0);
  c.Property<&G::ShowChildIfDrillDown, &G::SetShowChildIfDrillDown>("ShowChildIfDrillDown").Default(0);
  PublishBandProps(c, kStartNewPage | kStretched);
  c.Property<&G::DrillName, &G::SetDrillName>("DrillName");
}
PLATFORM_CLASS_INFO(TqvxGroupFooter) {
  PublishBandProps(c, kAllowSplit | kChild);
  c.Property<&TqvxGroupFooter::HideIfSingleDataRecord, &TqvxGroupFooter::SetHideIfSingleDataRecord>(
       "HideIfSingleDataRecord")
      .Default(0);
  PublishBandProps(c, kKeepChild | kPrintChildIfInvisible | kStretched);
}
PLATFORM_CLASS_INFO(TqvxChild) { PublishBandProps(c, kTitleProps); }
PLATFORM_CLASS_INFO(TqvxColumnHeader) { PublishBandProps(c, kChild | kStretched); }
PLATFORM_CLASS_INFO(TqvxColumnFooter) {}
PLATFORM_CLASS_INFO(TqvxOverlay) {
  c.Property<&TqvxOverlay::PrintOnTop, &TqvxOverlay::SetPrintOnTop>("PrintOnTop").Default(0);
}
PLATFORM_CLASS_INFO(TqvxNullBand) {}

namespace {

// The numbering table of the engine and the prepared pages.
const std::array<TClass (*)(), 18> kNumberedBands = {
    &TqvxReportTitle::StaticClass,   &TqvxReportSummary::StaticClass, &TqvxPageHeader::StaticClass,
    &TqvxPageFooter::StaticClass,    &TqvxHeader::StaticClass,        &TqvxFooter::StaticClass,
    &TqvxMasterData::StaticClass,    &TqvxDetailData::StaticClass,    &TqvxSubdetailData::StaticClass,
    &TqvxDataBand4::StaticClass,     &TqvxDataBand5::StaticClass,     &TqvxDataBand6::StaticClass,
    &TqvxGroupHeader::StaticClass,   &TqvxGroupFooter::StaticClass,   &TqvxChild::StaticClass,
    &TqvxColumnHeader::StaticClass,  &TqvxColumnFooter::StaticClass,  &TqvxOverlay::StaticClass,
};

}  // namespace

TqvxBand::TqvxBand(TComponent* owner) : TqvxReportComponent(owner), sub_bands_(std::make_unique<TList>()) {}

TqvxBand::~TqvxBand() = default;

// The number is the position in kNumberedBands, for example 6 for TqvxMasterData and 12 for
// TqvxGroupHeader. Inserting or moving a table entry therefore renumbers the bands after it.
// Result 0 is ambiguous: it stands for TqvxReportTitle and also for a class with no entry, such as
// TqvxNullBand or a plain TqvxDataBand.
int TqvxBand::BandNumber() const {
  int result = 0;
  for (size_t i = 0; i < kNumberedBands.size(); ++i) {
    if (InheritsFrom(kNumberedBands[i]())) result = static_cast<int>(i);
  }
  return result;
}

String TqvxBand::BandName() const {
  String name = ClassName();
  // Only the first occurrence of each part is cut, wherever it stands: TqvxDataBand4 gives Data4,
  // while TqvxMasterData has no Band in it and gives MasterData.
  for (const char16_t* part : {u"Tqvx", u"Band"}) {
    const size_t at = name.find(part);
    if (at != String::npos) name.erase(at, std::char_traits<char16_t>::length(part));
  }
  return name;
}

// Looks at the parent's class by name. A band without a parent counts as not on such a page, so
// positions set before the parent is assigned are not snapped.
bool TqvxBand::OnDotMatrixPage() const { return Parent() != nullptr && qvxInheritsFrom(Parent(), u"TqvxDMPPage"); }

void TqvxBand::SetLeft(Extended value) {
  // Rounds to whole character columns: 25 / 9.6 is about 2.6, so 25 becomes 3 columns, or 28.8.
  // The product is taken in Extended because the column width is fractional.
  if (OnDotMatrixPage()) value = static_cast<Extended>(Round(value / kCharX)) * kCharX;
  inherited::SetLeft(value);
}

void TqvxBand::SetTop(Extended value) {
  // Rounds to whole character rows: 40 / 17 is about 2.35, so 40 becomes 2 rows, or 34.
  if (OnDotMatrixPage()) value = static_cast<Extended>(Round(value / kCharY) * kCharY);
  inherited::SetTop(value);
}

void TqvxBand::SetHeight(Extended value) {
  // Same row grid as Top, so a band's top and bottom edges both fall on rows. A height of 8 rounds
  // to 0 rows and becomes 0.
  if (OnDotMatrixPage()) value = static_cast<Extended>(Round(value / kCharY) * kCharY);
  inherited::SetHeight(value);
}

String TqvxBand::GetDescription() const { return qvxSharedResources().Get(u"obBand"); }

void TqvxBand::SetChild(TqvxChild* value) {
  // Walks the chain from the new child before anything is changed, so a refused value leaves the
  // old link in place. Passing the band itself is caught at the first step, and null skips the
  // loop. The walk ends because every link set here has passed the same check.
  for (TqvxBand* band = value; band != nullptr; band = band->Child()) {
    if (band == this) throw Exception(u"Circular child reference is not allowed");
  }
  // The old child is released before the new one is registered. In the reverse order, setting the
  // same child again would end with no notification, and child_ would dangle once that child was
  // freed.
  if (child_ != nullptr) child_->RemoveFreeNotification(this);
  child_ = value;
  if (child_ != nullptr) child_->FreeNotification(this);
}

void TqvxBand::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // The child is not owned here, so its removal must clear the pointer before Child or SetChild
  // follows it again.
  if (operation == opRemove && component == child_) child_ = nullptr;
}

TqvxDataBand::TqvxDataBand(TComponent* owner)
    : TqvxBand(owner), virtual_data_set_(std::make_unique<TqvxUserDataSet>(nullptr)) {
  // Makes the virtual set end after a number of records; SetRowCount supplies that number. The set
  // is created with a null owner because the unique_ptr alone owns it.
  virtual_data_set_->SetRangeEnd(reCount);
}

TqvxDataBand::~TqvxDataBand() = default;

String TqvxDataBand::GetDescription() const { return qvxSharedResources().Get(u"obDataBand"); }

void TqvxDataBand::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // Only the pointer is cleared here. DataSetName then falls back to the stored data_set_name_.
  if (operation == opRemove && component == data_set_) data_set_ = nullptr;
}

// Wraps past the last column, then moves the band. With 3 columns, 4 becomes 1. With an effective
// width of 200 and a gap of 10, column 3 puts Left at 2 * 210 = 420. MaxY is reset on reaching
// column 1, even for a vertical band, whose Left is not touched.
void TqvxDataBand::SetCurColumn(int32_t value) {
  if (value > columns_) value = 1;
  cur_column_ = value;
  if (cur_column_ == 1) MaxY = 0;
  // A vertical band stays where it is designed: its cells begin there.
  if (Vertical()) return;
  // Directly into the position: the Left setter would snap on a dot-matrix page.
  TqvxComponent::SetLeft((cur_column_ - 1) * (EffectiveColumnWidth() + column_gap_));
}

// Computed from the column number and not read from Left, so it also gives the offset for a
// vertical band, which SetCurColumn does not move. Returns 0 with fewer than two columns or before
// a column has been set.
Extended TqvxDataBand::ColumnLeft() const {
  if (columns_ < 2 || cur_column_ < 1) return 0;
  return (cur_column_ - 1) * (EffectiveColumnWidth() + column_gap_);
}

Extended TqvxDataBand::EffectiveColumnWidth() const {
  // An explicit ColumnWidth wins over everything else. With fewer than two columns there is
  // nothing to share, so the stored width is returned even when it is 0 or less.
  if (column_width_ > 0 || columns_ < 2) return column_width_;
  // The engine's narrower room comes before the page's own, so the columns fit where the band is
  // actually being printed.
  if (shared_column_width_ > 0) return shared_column_width_;
  const auto* page = ClassCast<TqvxReportPage>(Page());
  if (page == nullptr) return column_width_;
  // The gaps lie between columns, so there is one fewer than the columns. A room of 700 with 3
  // columns and a gap of 20 gives (700 - 40) / 3 = 220. Gaps wider than the room give 0 instead of
  // a negative width.
  return std::max<Extended>(0, (page->DataBandRoom() - (columns_ - 1) * column_gap_) / columns_);
}

void TqvxDataBand::SetDataSet(TqvxDataSet* value) { LinkDataSet(data_set_, data_set_name_, value); }

// While a data set is linked its current UserName is returned, so renaming the set shows up here;
// the stored name serves only when there is no link.
String TqvxDataBand::DataSetName() const { return data_set_ != nullptr ? data_set_->UserName() : data_set_name_; }

void TqvxDataBand::SetDataSetName(const String& value) { LinkDataSetByName(data_set_, data_set_name_, value); }

// Keeps the published value and the virtual set's record limit equal; writing row_count_ alone
// would leave the set at its old count.
void TqvxDataBand::SetRowCount(int32_t value) {
  row_count_ = value;
  virtual_data_set_->SetRangeEndCount(value);
}

String TqvxGroupHeader::Diff(TqvxComponent* component) {
  String text = CommonDiff(component);
  // The leading space separates this attribute from the common text before it.
  if (drill_down_) text += u" DrillName=\"" + drill_name_ + u"\"";
  return text;
}

// A new band class needs an entry here, and also one in kNumberedBands if it is to have its own
// number. TqvxNullBand and the plain TqvxDataBand are registered without a number; the base
// TqvxBand is not registered.
void RegisterBands() {
  RegisterClasses({TqvxReportTitle::StaticClass(), TqvxReportSummary::StaticClass(), TqvxPageHeader::StaticClass(),
                   TqvxPageFooter::StaticClass(), TqvxHeader::StaticClass(), TqvxFooter::StaticClass(),
                   TqvxMasterData::StaticClass(), TqvxDetailData::StaticClass(), TqvxSubdetailData::StaticClass(),
                   TqvxDataBand4::StaticClass(), TqvxDataBand5::StaticClass(), TqvxDataBand6::StaticClass(),
                   TqvxGroupHeader::StaticClass(), TqvxGroupFooter::StaticClass(), TqvxChild::StaticClass(),
                   TqvxColumnHeader::StaticClass(), TqvxColumnFooter::StaticClass(), TqvxOverlay::StaticClass(),
                   TqvxNullBand::StaticClass(), TqvxDataBand::StaticClass()});
}

}  // namespace report

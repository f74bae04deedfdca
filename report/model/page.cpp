// Printable pages, dialog pages, the data page and subreports.
#include "report/model/page.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/classes/string_list.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphics.h"
#include "platform/classes/control_events.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "report/model/band.h"
#include "report/model/dialog_control.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"
#include "report/model/utils.h"
#include "script/variables.h"
#include "report/model/dataset.h"
#include "report/model/frame.h"
#include "report/model/picture_view.h"
#include "report/model/printers.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

// Holds the geometry of printable report pages, runs dialog pages through a window, and links a
// subreport object to the page it prints. Paper and margins are kept in millimetres, while bounds
// are pixels obtained by multiplying by qv01cm; the paper setters end in SizeToPaper so that the
// two agree. A dialog page keeps its own copy of the layout and pushes changes to its window;
// window events come back through Form handlers that copy bounds or run the report's script
// procedures. A page and its subreport point at each other, and both destructors and SetPage
// maintain that pair. The property tables at the top expose this state by name, and RegisterPages
// registers the concrete classes.
PLATFORM_ENUM_INFO(TqvxDuplexMode, "dmNone", "dmVertical", "dmHorizontal", "dmSimplex")

PLATFORM_CLASS_INFO(TqvxPage) {
  c.Property<&TqvxComponent::Font, &TqvxComponent::SetFont>("Font").Stored<&TqvxComponent::IsFontStored>();
  c.Property<&TqvxComponent::Visible, &TqvxComponent::SetVisible>("Visible").Default(1);
}

// A default given here has to equal what a new page starts with, such as 7 for Bin, 1 for
// PageCount or the clNone colour set by the constructor. Otherwise a reader that takes a missing
// attribute as the default would disagree with the object. Change the field initialiser and this
// table together.
PLATFORM_CLASS_INFO(TqvxReportPage) {
  using P = TqvxReportPage;
  c.Property<&P::Orientation, &P::SetOrientation>("Orientation").Default(poPortrait);
  c.Property<&P::PaperWidth, &P::SetPaperWidth>("PaperWidth");
  c.Property<&P::PaperHeight, &P::SetPaperHeight>("PaperHeight");
  c.Property<&P::PaperSize, &P::SetPaperSize>("PaperSize");
  c.Property<&P::LeftMargin, &P::SetLeftMargin>("LeftMargin");
  c.Property<&P::RightMargin, &P::SetRightMargin>("RightMargin");
  c.Property<&P::TopMargin, &P::SetTopMargin>("TopMargin");
  c.Property<&P::BottomMargin, &P::SetBottomMargin>("BottomMargin");
  c.Property<&P::MirrorMargins, &P::SetMirrorMargins>("MirrorMargins").Default(0);
  c.Property<&P::Columns, &P::SetColumns>("Columns").Default(0);
  c.Property<&P::ColumnWidth, &P::SetColumnWidth>("ColumnWidth");
  c.Property<&P::ColumnPositions, &P::SetColumnPositions>("ColumnPositions");
  c.Property<&P::Bin, &P::SetBin>("Bin").Default(7);
  c.Property<&P::BinOtherPages, &P::SetBinOtherPages>("BinOtherPages").Default(7);
  c.Property<&P::BackPicture, &P::SetBackPicture>("BackPicture");
  c.Property<&P::BackPictureVisible, &P::SetBackPictureVisible>("BackPictureVisible").Default(1);
  c.Property<&P::BackPicturePrintable, &P::SetBackPicturePrintable>("BackPicturePrintable").Default(1);
  c.Property<&P::PageCount, &P::SetPageCount>("PageCount").Default(1);
  c.Property<&P::Color, &P::SetColor>("Color", &kTypeTColor).Default(clNone);
  // DataSet and DataSetName are two views of one link: the name getter asks the linked dataset
  // first and falls back on the stored name.
  c.Property<&P::DataSet, &P::SetDataSet>("DataSet");
  c.Property<&P::DataSetName, &P::SetDataSetName>("DataSetName");
  c.Property<&P::Duplex, &P::SetDuplex>("Duplex").Default(dmNone);
  c.Property<&P::Frame, &P::SetFrame>("Frame");
  c.Property<&P::EndlessHeight, &P::SetEndlessHeight>("EndlessHeight").Default(0);
  c.Property<&P::EndlessWidth, &P::SetEndlessWidth>("EndlessWidth").Default(0);
  c.Property<&P::LargeDesignHeight, &P::SetLargeDesignHeight>("LargeDesignHeight").Default(0);
  c.Property<&P::OutlineText, &P::SetOutlineText>("OutlineText");
  c.Property<&P::PrintIfEmpty, &P::SetPrintIfEmpty>("PrintIfEmpty").Default(1);
  c.Property<&P::PrintOnPreviousPage, &P::SetPrintOnPreviousPage>("PrintOnPreviousPage").Default(0);
  c.Property<&P::ResetPageNumbers, &P::SetResetPageNumbers>("ResetPageNumbers").Default(0);
  c.Property<&P::TitleBeforeHeader, &P::SetTitleBeforeHeader>("TitleBeforeHeader").Default(1);
  c.Property<&P::HGuides, &P::SetHGuides>("HGuides");
  c.Property<&P::VGuides, &P::SetVGuides>("VGuides");
  c.Property<&P::OnAfterPrint, &P::SetOnAfterPrint>("OnAfterPrint");
  c.Property<&P::OnBeforePrint, &P::SetOnBeforePrint>("OnBeforePrint");
  c.Property<&P::OnManualBuild, &P::SetOnManualBuild>("OnManualBuild");
}

PLATFORM_CLASS_INFO(TqvxDialogPage) {
  using D = TqvxDialogPage;
  c.Property<&D::BorderStyle, &D::SetBorderStyle>("BorderStyle").Default(bsSizeable);
  c.Property<&D::Caption, &D::SetCaption>("Caption");
  c.Property<&D::Color, &D::SetColor>("Color", &kTypeTColor).Default(clBtnFace);
  c.Property<&TqvxComponent::Height, &TqvxComponent::SetHeight>("Height");
  // The client size wins in either reading order. Read after Height, it resizes the window; read
  // before, it makes SetHeight leave the window alone while loading.
  c.Property<&D::ClientHeight, &D::SetClientHeight>("ClientHeight");
  c.Property<&TqvxComponent::Left, &TqvxComponent::SetLeft>("Left");
  c.Property<&D::Position, &D::SetPosition>("Position").Default(poScreenCenter);
  c.Property<&TqvxComponent::Top, &TqvxComponent::SetTop>("Top");
  c.Property<&TqvxComponent::Width, &TqvxComponent::SetWidth>("Width");
  c.Property<&D::ClientWidth, &D::SetClientWidth>("ClientWidth");
  c.Property<&D::WindowState, &D::SetWindowState>("WindowState").Default(wsNormal);
  // The event members are public strings holding script procedure names, so the same member serves
  // as getter and setter.
  c.Property<&D::OnActivate, &D::OnActivate>("OnActivate");
  c.Property<&D::OnClick, &D::OnClick>("OnClick");
  c.Property<&D::OnCloseQuery, &D::OnCloseQuery>("OnCloseQuery");
  c.Property<&D::OnDeactivate, &D::OnDeactivate>("OnDeactivate");
  c.Property<&D::OnHide, &D::OnHide>("OnHide");
  c.Property<&D::OnKeyDown, &D::OnKeyDown>("OnKeyDown");
  c.Property<&D::OnKeyPress, &D::OnKeyPress>("OnKeyPress");
  c.Property<&D::OnKeyUp, &D::OnKeyUp>("OnKeyUp");
  c.Property<&D::OnShow, &D::OnShow>("OnShow");
  c.Property<&D::OnResize, &D::OnResize>("OnResize");
}

PLATFORM_CLASS_INFO(TqvxCustomDialogForm) {}

PLATFORM_CLASS_INFO(TqvxDataPage) {
  c.Property<&TqvxComponent::Height, &TqvxComponent::SetHeight>("Height");
  c.Property<&TqvxComponent::Left, &TqvxComponent::SetLeft>("Left");
  c.Property<&TqvxComponent::Top, &TqvxComponent::SetTop>("Top");
  c.Property<&TqvxComponent::Width, &TqvxComponent::SetWidth>("Width");
}

PLATFORM_CLASS_INFO(TqvxSubreport) {
  c.Property<&TqvxSubreport::Page, &TqvxSubreport::SetPage>("Page");
  c.Property<&TqvxSubreport::PrintOnParent, &TqvxSubreport::SetPrintOnParent>("PrintOnParent").Default(0);
}

namespace {

// Page bounds are whole pixels, so the paper's size is rounded here; the printable area used for
// aligning bands stays unrounded.
int32_t RoundInt(Extended value) { return static_cast<int32_t>(Round(value)); }

// More columns than any sheet has room for.
constexpr int32_t kMaxPageColumns = 1000;

}  // namespace

TqvxReportPage::TqvxReportPage(TComponent* owner)
    : TqvxPage(owner),
      back_picture_(std::make_unique<TqvxPictureView>(nullptr)),
      column_positions_(std::make_unique<TStringList>()),
      h_guides_(std::make_unique<TStringList>()),
      v_guides_(std::make_unique<TStringList>()),
      sub_bands_(std::make_unique<TList>()),
      v_sub_bands_(std::make_unique<TList>()) {
  // The view behind the page also stores the page's colour and frame, so this is the initial value
  // of the Color property.
  back_picture_->SetColor(clNone);
  back_picture_->SetKeepAspectRatio(false);
  // Runs after the members are set up. Orientation is still portrait, so the size from the paper
  // list is taken unswapped, and the page's pixel bounds are set along with it.
  SetPaperSize(9);
}

TqvxReportPage::~TqvxReportPage() {
  // SetPage(nullptr) clears both ends of the link, calling back into this page while its members
  // still exist. Without it the subreport would keep a pointer to a destroyed page.
  if (sub_report_ != nullptr) sub_report_->SetPage(nullptr);
}

std::span<const std::u16string_view> TqvxReportPage::AttributesReadLast() const {
  // The Orientation setter swaps the paper and rotates the margins; PaperSize
  // takes the table size, PaperWidth and PaperHeight make it custom; Columns
  // computes the column width and positions from the paper and margins.
  static constexpr std::u16string_view kGeometry[] = {
      u"Orientation", u"PaperWidth", u"PaperHeight", u"PaperSize",   u"LeftMargin",          u"RightMargin",
      u"TopMargin",   u"BottomMargin", u"Columns",   u"ColumnWidth", u"ColumnPositions.Text"};
  // The order carries the meaning. Orientation comes first so that it cannot swap paper or margins
  // already read; PaperSize follows the two sides because they reset the code to 256; ColumnWidth
  // and ColumnPositions come last so that stored values replace those computed by Columns.
  return kGeometry;
}

String TqvxReportPage::GetDescription() const { return qvxSharedResources().Get(u"obRepPage"); }

void TqvxReportPage::SetPaperWidth(Extended value) {
  paper_width_ = qvxRoundToEightDecimals(value);
  // A side set by hand no longer belongs to a listed paper, so the code becomes 256 even when the
  // value equals the old one. The orientation is left as it was.
  paper_size_ = 256;
  SizeToPaper();
}

void TqvxReportPage::SetPaperHeight(Extended value) {
  paper_height_ = qvxRoundToEightDecimals(value);
  paper_size_ = 256;
  SizeToPaper();
}

void TqvxReportPage::SetPaperSize(int32_t value) {
  paper_size_ = value;
  // Codes from 256 up skip the paper list and keep the present sides. A lower code that the list
  // does not know is stored too, again with the sides unchanged.
  if (value < 256) {
    Extended width = 0;
    Extended height = 0;
    if (qvxFindPaperSize(value, width, height)) {
      // The list's width and height are exchanged for landscape: 210 x 297 becomes 297 x 210. The
      // orientation must therefore be right before a listed size is set.
      if (orientation_ == poLandscape) std::swap(width, height);
      paper_width_ = width;
      paper_height_ = height;
    }
  }
  SizeToPaper();
}

// Stores the code together with the sides, which the separate setters cannot do because each of
// them resets the code to 256. The sides are used as given: no list lookup and no swap for
// landscape.
void TqvxReportPage::SetSizeAndDimensions(int32_t size, Extended width, Extended height) {
  paper_size_ = size;
  paper_width_ = qvxRoundToEightDecimals(width);
  paper_height_ = qvxRoundToEightDecimals(height);
  SizeToPaper();
}

void TqvxReportPage::SetOrientation(TPrinterOrientation value) {
  // Only a real change rotates the page; setting the same orientation twice must not swap the
  // sides back.
  if (value != orientation_) {
    std::swap(paper_width_, paper_height_);
    const Extended l = left_margin_, r = right_margin_, t = top_margin_, b = bottom_margin_;
    if (value == poLandscape) {
      // The margins turn with the sheet, and the portrait branch is the exact inverse. Left 10,
      // right 20, top 30, bottom 40 become 30, 40, 20, 10 in landscape, and turning back gives 10,
      // 20, 30, 40 again.
      StoreMargins(t, b, r, l);
    } else {
      StoreMargins(b, t, l, r);
    }
    SizeToPaper();
  }
  orientation_ = value;
}

void TqvxReportPage::StoreMargins(Extended left, Extended right, Extended top, Extended bottom) {
  left_margin_ = left;
  right_margin_ = right;
  top_margin_ = top;
  bottom_margin_ = bottom;
}

void TqvxReportPage::SetColumns(int32_t value) {
  // A damaged file must not make the page list millions of columns.
  if (value > kMaxPageColumns) throw Exception(u"Invalid property value");
  // The limit is tested before anything is stored, so a rejected value leaves the old columns
  // intact. Zero or a negative count is stored and empties the positions, but leaves the column
  // width as it was.
  columns_ = value;
  column_positions_->Clear();
  if (columns_ <= 0) return;
  // Width and positions are in millimetres, counted from the left margin. Paper 210 wide with
  // margins of 10 and two columns gives a width of 95 and positions 0 and 95. Later changes of
  // paper or margins do not recompute them.
  column_width_ = (paper_width_ - left_margin_ - right_margin_) / columns_;
  for (int i = 0; i < columns_; ++i) column_positions_->Add(FloatToStr(i * column_width_));
}

Extended TqvxReportPage::DataBandRoom() const {
  // A single column counts as no columns, so the column width matters only from two up. With 190
  // mm between the margins the full room is about 718.11 pixels; a 95 mm column gives about
  // 359.06.
  if (columns_ > 1) return column_width_ * qv01cm;
  return (paper_width_ - left_margin_ - right_margin_) * qv01cm;
}

void TqvxReportPage::SetPageCount(int32_t value) {
  if (value >= 1) page_count_ = value;
}

void TqvxReportPage::SizeToPaper() {
  // For example, 210 x 297 mm gives 793.70 x 1122.52, stored as 794 x 1123 pixels. Margins play no
  // part here.
  SetWidth(RoundInt(paper_width_ * qv01cm));
  SetHeight(RoundInt(paper_height_ * qv01cm));
}

void TqvxReportPage::SetDefaults() {
  StoreMargins(10, 10, 10, 10);
  // Without a printer the current paper and orientation stay, and only the margins change.
  if (TqvxCustomPrinter* printer = qvxGlobalPrinters().Printer()) {
    paper_size_ = printer->DefPaper();
    paper_width_ = printer->DefPaperWidth();
    paper_height_ = printer->DefPaperHeight();
    // Written straight to the field: SetOrientation would swap the sides just taken from the
    // printer and rotate the margins.
    orientation_ = printer->DefOrientation();
  }
  SizeToPaper();
}

// Looks at direct children only, in their order on the page. The search ends at the first class
// match.
TqvxBand* TqvxReportPage::FindBand(TClass band_class) const {
  for (int i = 0; i < ObjectCount(); ++i) {
    TqvxComponent* c = ObjectAt(i);
    if (c->InheritsFrom(band_class)) return dynamic_cast<TqvxBand*>(c);
  }
  return nullptr;
}

void TqvxReportPage::ClearGuides() {
  h_guides_->Clear();
  v_guides_->Clear();
}

// Picture, colour and frame have no fields of their own on the page; these accessors forward to
// the background view, which the page owns.
TPicture* TqvxReportPage::BackPicture() const { return back_picture_->Picture(); }
void TqvxReportPage::SetBackPicture(TPicture* value) { back_picture_->SetPicture(value); }
TStrings* TqvxReportPage::ColumnPositions() const { return column_positions_.get(); }
// The assignment copies the strings into the page's own list, so the caller keeps its list. The
// guide setters work the same way.
void TqvxReportPage::SetColumnPositions(TStrings* value) { column_positions_->Assign(value); }
TStrings* TqvxReportPage::HGuides() const { return h_guides_.get(); }
void TqvxReportPage::SetHGuides(TStrings* value) { h_guides_->Assign(value); }
TStrings* TqvxReportPage::VGuides() const { return v_guides_.get(); }
void TqvxReportPage::SetVGuides(TStrings* value) { v_guides_->Assign(value); }
TColor TqvxReportPage::Color() const { return back_picture_->Color(); }
void TqvxReportPage::SetColor(TColor value) { back_picture_->SetColor(value); }
TqvxFrame* TqvxReportPage::Frame() const { return back_picture_->Frame(); }
void TqvxReportPage::SetFrame(TqvxFrame* value) { back_picture_->SetFrame(value); }

void TqvxReportPage::SetDataSet(TqvxDataSet* value) { LinkDataSet(data_set_, data_set_name_, value); }

// A live link answers with the dataset's current name, so a renamed dataset is followed; the
// stored name serves while nothing is linked.
String TqvxReportPage::DataSetName() const { return data_set_ != nullptr ? data_set_->UserName() : data_set_name_; }

void TqvxReportPage::SetDataSetName(const String& value) { LinkDataSetByName(data_set_, data_set_name_, value); }

void TqvxReportPage::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // The dataset is not owned by the page. The pointer is dropped when the dataset goes away, and
  // DataSetName then returns the stored name.
  if (operation == opRemove && component == data_set_) data_set_ = nullptr;
}

void TqvxReportPage::SizeBackgroundToPrintableArea() {
  // The view sits at 0, 0 and covers only the area inside the margins; Draw adds the margin
  // offset. A 210 x 297 page with 10 mm margins gives about 718.11 x 1046.93 pixels.
  back_picture_->SetBounds(0, 0, (paper_width_ - left_margin_ - right_margin_) * qv01cm,
                           (paper_height_ - top_margin_ - bottom_margin_) * qv01cm);
}

// Lays out the bands against the printable area. The page's own Width and Height are narrowed to
// that area for the duration, because the inherited alignment and the width formulas below read
// them, and the paper size is put back at the end.
void TqvxReportPage::AlignChildren() {
  const Extended width = (paper_width_ - left_margin_ - right_margin_) * qv01cm;
  const Extended height = (paper_height_ - top_margin_ - bottom_margin_) * qv01cm;
  TqvxComponent::SetWidth(width);
  TqvxComponent::SetHeight(height);
  inherited::AlignChildren();
  for (int i = 0; i < ObjectCount(); ++i) {
    // Children that are not bands get no width here; the inherited alignment above is all they
    // receive.
    auto* band = platform::ClassCast<TqvxBand>(ObjectAt(i));
    if (band == nullptr) continue;
    auto* data = platform::ClassCast<TqvxDataBand>(band);
    if (band->Vertical()) {
      // A vertical band runs from its top to the bottom of the printable area and keeps its own
      // width.
      band->SetHeight(height - band->Top());
    } else if (data != nullptr && data->Columns() > 1) {
      // A row of a band of columns is as wide as its own column.
      band->SetWidth(data->EffectiveColumnWidth());
    } else if (columns_ > 1 && !dynamic_cast<TqvxNullBand*>(band) && !dynamic_cast<TqvxReportSummary*>(band) &&
               !dynamic_cast<TqvxPageHeader*>(band) && !dynamic_cast<TqvxPageFooter*>(band) &&
               !dynamic_cast<TqvxReportTitle*>(band) && !dynamic_cast<TqvxOverlay*>(band)) {
      // The bands excluded above span the whole printable width even on a page with columns. For
      // the others the width is converted to pixels, then cut below if it runs too far: a 359.06
      // wide band at left 400 in a 718.11 area ends up 318.11 wide.
      band->SetWidth(column_width_ * qv01cm);
    } else {
      band->SetWidth(Width() - band->Left());
    }
    // A band placed right of its page column's left (a row's details in a
    // band's own columns, a subreport's band) ends at the paper's edge.
    if (!band->Vertical() && band->Left() + band->Width() > Width())
      band->SetWidth(std::max<Extended>(0, Width() - band->Left()));
    // Comes after the final width is set, since the band's children are aligned within it.
    band->AlignChildren();
  }
  // Undoes the temporary printable size; left out, the page would shrink to the area inside its
  // margins.
  SizeToPaper();
}

void TqvxReportPage::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                          Extended offset_y) {
  // Done before the visibility test, so the background view's bounds follow the paper even when
  // nothing is drawn.
  SizeBackgroundToPrintableArea();
  if (!back_picture_visible_ || (IsPrinting() && !back_picture_printable_)) return;
  // The margin is scaled with the page while the offset is already in canvas units. At scale 2 a
  // 10 mm margin moves the background by about 75.59 pixels.
  back_picture_->Draw(canvas, scale_x, scale_y, offset_x + scale_x * left_margin_ * qv01cm,
                      offset_y + scale_y * top_margin_ * qv01cm);
}

namespace {

// The page's Tag while its window is made: the window builds itself in its
// thread-safe form.
constexpr intptr_t kThreadSafeWindowTag = 318;

int32_t RoundToPixels(Extended value) { return static_cast<int32_t>(Round(value)); }

}  // namespace

TqvxDialogPage::TqvxDialogPage(TComponent* owner) : TqvxPage(owner) {
  // An empty factory means no windowing layer: the page then has no window and works as plain
  // stored layout, which is why the setters below test form_.
  if (const TqvxDialogFormFactory& make_form = qvxDialogFormClass()) {
    const intptr_t tag = Tag();
    TqvxReport* report = Report();
    SetTag(report != nullptr && report->EngineOptions()->EnableThreadSafe() ? kThreadSafeWindowTag : 0);
    // The tag is lent to the window's construction only. The old value returns when this block
    // ends, also if the factory throws.
    ScopeExit put_back([&] { SetTag(tag); });
    form_ = make_form(this);
  }
  if (form_ != nullptr) {
    form_->SetKeyPreview(true);
    form_->SetShowHint(true);
  }
  Font()->SetName(u"Tahoma");
  Font()->SetSize(8);
  // Goes through the setter so that the window gets the colour as well as the page.
  SetColor(clBtnFace);
}

TqvxDialogPage::~TqvxDialogPage() {
  TqvxLockGuard guard(qvxGlobalLock());
  // The controls sit on the window: they go first.
  Clear();
  // Reset by hand because the lock is released when this body ends, before the members are
  // destroyed; left to the member's own destructor, the window would go outside the lock.
  form_.reset();
}

TForm& TqvxDialogPage::Window() const {
  if (form_ == nullptr) throw EInvalidOperation(u"The dialog page " + Name() + u" has no window");
  return *form_;
}

void TqvxDialogPage::SetLeft(Extended value) {
  TqvxPage::SetLeft(value);
  if (form_ != nullptr) form_->SetLeft(RoundToPixels(Left()));  // as held, not as given
}

void TqvxDialogPage::SetTop(Extended value) {
  TqvxPage::SetTop(value);
  if (form_ != nullptr) form_->SetTop(RoundToPixels(Top()));  // as held, not as given
}

void TqvxDialogPage::SetWidth(Extended value) {
  TqvxPage::SetWidth(value);
  // While loading, a client width other than zero has already sized the window, and the outer
  // width read later must not override it. The page's own Width still takes the value. Zero stands
  // for no client size read.
  if (form_ != nullptr && !(IsLoading() && client_width_ != 0)) form_->SetWidth(RoundToPixels(Width()));
}

void TqvxDialogPage::SetHeight(Extended value) {
  TqvxPage::SetHeight(value);
  if (form_ != nullptr && !(IsLoading() && client_height_ != 0)) form_->SetHeight(RoundToPixels(Height()));
}

void TqvxDialogPage::SetCaption(const String& value) {
  caption_ = value;
  if (form_ != nullptr) form_->SetCaption(value);
}

void TqvxDialogPage::SetColor(TColor value) {
  color_ = value;
  if (form_ != nullptr) form_->SetColor(value);
}

// The window's actual client size comes first, as it can differ from the last value set; the field
// answers only when there is no window.
Extended TqvxDialogPage::ClientWidth() const { return form_ != nullptr ? form_->ClientWidth() : client_width_; }

void TqvxDialogPage::SetClientWidth(Extended value) {
  client_width_ = value;
  if (form_ == nullptr) return;
  form_->SetClientWidth(RoundToPixels(value));
  // The window adds its borders, so its outer width is read back into the page. The base setter is
  // named explicitly: this class's own SetWidth would send the value to the window again.
  TqvxPage::SetWidth(form_->Width());
}

Extended TqvxDialogPage::ClientHeight() const { return form_ != nullptr ? form_->ClientHeight() : client_height_; }

void TqvxDialogPage::SetClientHeight(Extended value) {
  client_height_ = value;
  if (form_ == nullptr) return;
  form_->SetClientHeight(RoundToPixels(value));
  TqvxPage::SetHeight(form_->Height());
}

void TqvxDialogPage::FontChanged(TObject* sender) {
  TqvxPage::FontChanged(sender);
  if (form_ != nullptr) form_->Font()->Assign(Font());
}

TModalResult TqvxDialogPage::ModalResult() const { return Window().ModalResult(); }
void TqvxDialogPage::SetModalResult(TModalResult value) { Window().SetModalResult(value); }

// Raises through Window() when the page has no window. Repeated calls are fine: each binding is
// assigned anew and replaces the previous one. The border style is not applied here but in
// ShowModal.
void TqvxDialogPage::Initialize() {
  TForm& form = Window();
  // Hidden first, so that position and state are applied before the window appears and ShowModal
  // starts from a hidden window.
  if (form.Visible()) form.Hide();
  form.SetPosition(position_);
  form.SetWindowState(window_state_);
  form.on_activate_ = TNotifyEvent::Bind<&TqvxDialogPage::FormActivate>(this);
  form.on_click_ = TNotifyEvent::Bind<&TqvxDialogPage::FormClick>(this);
  form.on_close_query_ = TCloseQueryEvent::Bind<&TqvxDialogPage::FormCloseQuery>(this);
  form.on_deactivate_ = TNotifyEvent::Bind<&TqvxDialogPage::FormDeactivate>(this);
  form.on_hide_ = TNotifyEvent::Bind<&TqvxDialogPage::FormHide>(this);
  form.on_key_down_ = TKeyEvent::Bind<&TqvxDialogPage::FormKeyDown>(this);
  form.on_key_press_ = TKeyPressEvent::Bind<&TqvxDialogPage::FormKeyPress>(this);
  form.on_key_up_ = TKeyEvent::Bind<&TqvxDialogPage::FormKeyUp>(this);
  form.on_show_ = TNotifyEvent::Bind<&TqvxDialogPage::FormShow>(this);
  form.on_resize_ = TNotifyEvent::Bind<&TqvxDialogPage::FormResize>(this);
  form.on_mouse_move_ = TMouseMoveEvent::Bind<&TqvxDialogPage::FormMouseMove>(this);
}

TModalResult TqvxDialogPage::ShowModal() {
  Initialize();
  TForm& form = Window();
  form.SetBorderStyle(border_style_);
  form.SetFormStyle(fsNormal);
  // Only this window class reports moves and sizing through OnModify; with another class the page
  // takes the window's bounds on activation only.
  if (auto* dialog_form = dynamic_cast<TqvxCustomDialogForm*>(&form))
    dialog_form->OnModify = TNotifyEvent::Bind<&TqvxDialogPage::FormModify>(this);
  // Shown again later (by a script), the window stays above the preview.
  ScopeExit on_top([&form] { form.SetFormStyle(fsStayOnTop); });
  // The result is obtained first, then the scope exit changes the form style, also when the modal
  // loop throws.
  return form.ShowModal();
}

void TqvxDialogPage::TakeWindowBounds() {
  if (form_ == nullptr) return;
  // The base setters record the bounds without passing them back to the window, which would
  // otherwise be moved and sized in answer to its own change.
  TqvxPage::SetLeft(form_->Left());
  TqvxPage::SetTop(form_->Top());
  TqvxPage::SetWidth(form_->Width());
  TqvxPage::SetHeight(form_->Height());
}

void TqvxDialogPage::FormModify(TObject*) { TakeWindowBounds(); }

void TqvxDialogPage::RunEvent(TObject* sender, const String& procedure) {
  // Without an owning report there is no script to run, so the event is dropped quietly.
  if (TqvxReport* report = Report()) report->DoNotifyEvent(sender, procedure, true);
}

void TqvxDialogPage::FormActivate(TObject* sender) {
  TakeWindowBounds();
  RunEvent(sender, OnActivate);
  // Asked for after the page's script has run. The controls' own OnActivate handlers follow, each
  // receiving the page as sender and not the window.
  TList* objects = AllObjects();
  for (int i = 0; i < objects->Count(); ++i) {
    // The list holds untyped pointers, so each goes to TObject first; only then can the dynamic
    // cast pick out the dialog controls.
    auto* control = dynamic_cast<TqvxDialogControl*>(static_cast<TObject*>(objects->Items(i)));
    if (control != nullptr && control->OnActivate) control->OnActivate(this);
  }
}

void TqvxDialogPage::FormClick(TObject* sender) { RunEvent(sender, OnClick); }
void TqvxDialogPage::FormDeactivate(TObject* sender) { RunEvent(sender, OnDeactivate); }
void TqvxDialogPage::FormHide(TObject* sender) { RunEvent(sender, OnHide); }
void TqvxDialogPage::FormResize(TObject* sender) { RunEvent(sender, OnResize); }
void TqvxDialogPage::FormShow(TObject* sender) {
  // The active control takes the focus before the procedure runs.
  if (form_ != nullptr && form_->ActiveControl() != nullptr && form_->ActiveControl()->CanFocus())
    form_->ActiveControl()->SetFocus();
  RunEvent(sender, OnShow);
}

void TqvxDialogPage::FormCloseQuery(TObject* sender, bool& can_close) {
  TqvxReport* report = Report();
  if (report == nullptr) return;
  Variant params = VarArrayOf({script::qsObjectToVariant(sender), Variant(can_close)});
  report->DoParamEvent(OnCloseQuery, params, true);
  // The script's changes arrive in the parameter array: element 0 is the sender, element 1 the
  // answer. With no report can_close keeps the value the window passed in.
  can_close = VarArrayGet(params, {1}).AsBoolean();
}

void TqvxDialogPage::RunKeyEvent(TObject* sender, const String& procedure, uint16_t& key, TShiftState shift) {
  TqvxReport* report = Report();
  if (report == nullptr) return;
  Variant params = VarArrayOf({script::qsObjectToVariant(sender), Variant(static_cast<int32_t>(key)),
                               Variant(static_cast<int32_t>(shift.ToInt()))});
  report->DoParamEvent(procedure, params, true);
  // Only the key is read back; a change to the shift state is ignored. The key travels as a 32-bit
  // integer and is cut to 16 bits on return, so 65549 would come back as 13.
  key = static_cast<uint16_t>(VarArrayGet(params, {1}).AsInteger());
}

void TqvxDialogPage::FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  RunKeyEvent(sender, OnKeyDown, key, shift);
}

void TqvxDialogPage::FormKeyUp(TObject* sender, uint16_t& key, TShiftState shift) {
  RunKeyEvent(sender, OnKeyUp, key, shift);
}

void TqvxDialogPage::FormKeyPress(TObject* sender, char16_t& key) {
  TqvxReport* report = Report();
  if (report == nullptr) return;
  Variant params = VarArrayOf({script::qsObjectToVariant(sender), Variant(String(1, key))});
  report->DoParamEvent(OnKeyPress, params, true);
  const String text = VarToStr(VarArrayGet(params, {1}));
  // The character travels as a one-character string. An empty string from the script gives the
  // null character, and of a longer one only the first character counts: AB returns A.
  key = text.empty() ? u'\0' : text.front();
}

void TqvxDialogPage::FormMouseMove(TObject*, TShiftState, int32_t, int32_t) {
  // Clears the hint in the preview's status bar.
  if (TqvxReport* report = Report()) report->SetProgressMessage(String(), true);
}

String TqvxDialogPage::GetDescription() const { return qvxSharedResources().Get(u"obDlgPage"); }

TqvxDataPage::TqvxDataPage(TComponent* owner) : TqvxPage(owner) {
  SetWidth(1000);
  SetHeight(1000);
}

String TqvxDataPage::GetDescription() const { return qvxSharedResources().Get(u"obDataPage"); }

TqvxSubreport::TqvxSubreport(TComponent* owner) : TqvxView(owner) {
  TqvxComponentStyle style = qvComponentStyle();
  style.Exclude(csPreviewVisible);
  SetqvComponentStyle(style);
  Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
  Font()->SetName(u"Tahoma");
  Font()->SetSize(8);
  SetColor(clSilver);
}

TqvxSubreport::~TqvxSubreport() {
  // The subreport does not free its page; it only clears the page's pointer back, which the page's
  // destructor would otherwise follow.
  if (page_ != nullptr) page_->SetSubReport(nullptr);
}

String TqvxSubreport::GetDescription() const { return qvxSharedResources().Get(u"obSubRep"); }

// Detaches the old page completely before attaching the new one. Null just detaches, and setting
// the same page again ends with the same links.
void TqvxSubreport::SetPage(TqvxReportPage* value) {
  if (page_ != nullptr) {
    page_->RemoveFreeNotification(this);
    // The old page may have been given to another subreport since; that newer link must survive,
    // so only a pointer to this object is cleared.
    if (page_->SubReport() == this) page_->SetSubReport(nullptr);
  }
  page_ = value;
  if (page_ != nullptr) {
    page_->SetSubReport(this);
    // Asks to be told when the page is destroyed, which is what lets Notification drop the
    // pointer. SetPage withdraws the request when the page changes.
    page_->FreeNotification(this);
  }
}

void TqvxSubreport::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == page_) page_ = nullptr;
}

void TqvxSubreport::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                         Extended offset_y) {
  inherited::Draw(canvas, scale_x, scale_y, offset_x, offset_y);
  // Set after the inherited drawing, which may use the canvas font itself. The 2 pixel inset of
  // the name is fixed and does not grow with the scale.
  canvas->Font()->Assign(Font());
  canvas->TextOut(x_ + 2, y_ + 2, Name());
}

void RegisterPages() {
  // Lists only the concrete classes; the common base TqvxPage and the dialog window class are not
  // registered here.
  RegisterClasses({TqvxReportPage::StaticClass(), TqvxDialogPage::StaticClass(), TqvxDataPage::StaticClass(),
                   TqvxSubreport::StaticClass()});
}

}  // namespace report

// Pages, the direct children of a report: printable pages (paper, margins,
// columns, background), dialog pages (a window of dialog controls shown
// before the report runs), the data page holding the report's datasets,
// and the subreport object that prints a page inside another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/printers/print_device.h"
#include "platform/ui/forms.h"
#include "report/model/printers.h"
#include "report/model/view.h"

namespace platform {
class TList;
class TStrings;
class TPicture;
}  // namespace platform

namespace report {

class TqvxBand;
class TqvxFrame;
class TqvxPictureView;
class TqvxSubreport;

// Pixels per millimetre (96 dpi).
inline constexpr Extended qv01cm = 3.77953;

class TqvxPage : public TqvxComponent {
  PLATFORM_CLASS(TqvxPage, TqvxComponent)

 public:
  explicit TqvxPage(platform::TComponent* owner) : TqvxComponent(owner) {}
};

PLATFORM_TYPEINFO(TqvxDuplexMode);

class TqvxReportPage : public TqvxPage {
  PLATFORM_CLASS(TqvxReportPage, TqvxPage)

 public:
  // A4 portrait, zero margins.
  explicit TqvxReportPage(platform::TComponent* owner);
  ~TqvxReportPage() override;

  [[nodiscard]] platform::String GetDescription() const override;
  void AlignChildren() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  // Orientation, paper and margins, in the order their setters expect.
  [[nodiscard]] std::span<const std::u16string_view> AttributesReadLast() const override;
  // The background: fill, picture and frame inside the margins.
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x, Extended offset_y);

  // Rounded to eight decimals; the size becomes custom (256).
  virtual void SetPaperHeight(Extended value);
  virtual void SetPaperWidth(Extended value);
  // A known paper takes its size from the paper list (swapped in landscape).
  virtual void SetPaperSize(int32_t value);
  // 10 mm margins and the current printer's default paper.
  virtual void SetDefaults();

  void SetSizeAndDimensions(int32_t size, Extended width, Extended height);
  // Width and Height follow the paper size in pixels.
  void SizeToPaper();
  // The first child band of `band_class` or a descendant; nil.
  [[nodiscard]] TqvxBand* FindBand(platform::TClass band_class) const;
  [[nodiscard]] bool IsSubReport() const { return sub_report_ != nullptr; }
  void ClearGuides();

  [[nodiscard]] TqvxPictureView* BackPictureView() const { return back_picture_.get(); }
  [[nodiscard]] platform::TPicture* BackPicture() const;
  void SetBackPicture(platform::TPicture* value);
  [[nodiscard]] int32_t Bin() const { return bin_; }
  void SetBin(int32_t value) { bin_ = value; }
  [[nodiscard]] int32_t BinOtherPages() const { return bin_other_pages_; }
  void SetBinOtherPages(int32_t value) { bin_other_pages_ = value; }
  [[nodiscard]] Extended BottomMargin() const { return bottom_margin_; }
  void SetBottomMargin(Extended value) { bottom_margin_ = value; }
  [[nodiscard]] int32_t Columns() const { return columns_; }
  // Spreads the columns over the printable width.
  void SetColumns(int32_t value);
  [[nodiscard]] Extended ColumnWidth() const { return column_width_; }
  void SetColumnWidth(Extended value) { column_width_ = value; }
  // The width in pixels a data band fills from its page column's left:
  // the page column's, or the printable width.
  [[nodiscard]] Extended DataBandRoom() const;
  [[nodiscard]] platform::TStrings* ColumnPositions() const;
  void SetColumnPositions(platform::TStrings* value);
  [[nodiscard]] TqvxDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TqvxDataSet* value);
  [[nodiscard]] platform::String DataSetName() const;
  void SetDataSetName(const platform::String& value);
  [[nodiscard]] TqvxDuplexMode Duplex() const { return duplex_; }
  void SetDuplex(TqvxDuplexMode value) { duplex_ = value; }
  [[nodiscard]] bool EndlessHeight() const { return endless_height_; }
  void SetEndlessHeight(bool value) { endless_height_ = value; }
  [[nodiscard]] bool EndlessWidth() const { return endless_width_; }
  void SetEndlessWidth(bool value) { endless_width_ = value; }
  [[nodiscard]] platform::TStrings* HGuides() const;
  void SetHGuides(platform::TStrings* value);
  [[nodiscard]] bool LargeDesignHeight() const { return large_design_height_; }
  void SetLargeDesignHeight(bool value) { large_design_height_ = value; }
  [[nodiscard]] Extended LeftMargin() const { return left_margin_; }
  void SetLeftMargin(Extended value) { left_margin_ = value; }
  [[nodiscard]] bool MirrorMargins() const { return mirror_margins_; }
  void SetMirrorMargins(bool value) { mirror_margins_ = value; }
  [[nodiscard]] platform::TPrinterOrientation Orientation() const { return orientation_; }
  // Swaps the paper sides and rotates the margins when it changes.
  void SetOrientation(platform::TPrinterOrientation value);
  [[nodiscard]] const platform::String& OutlineText() const { return outline_text_; }
  void SetOutlineText(const platform::String& value) { outline_text_ = value; }
  [[nodiscard]] bool PrintIfEmpty() const { return print_if_empty_; }
  void SetPrintIfEmpty(bool value) { print_if_empty_ = value; }
  [[nodiscard]] bool PrintOnPreviousPage() const { return print_on_previous_page_; }
  void SetPrintOnPreviousPage(bool value) { print_on_previous_page_ = value; }
  [[nodiscard]] bool ResetPageNumbers() const { return reset_page_numbers_; }
  void SetResetPageNumbers(bool value) { reset_page_numbers_ = value; }
  [[nodiscard]] Extended RightMargin() const { return right_margin_; }
  void SetRightMargin(Extended value) { right_margin_ = value; }
  [[nodiscard]] TqvxSubreport* SubReport() const { return sub_report_; }
  void SetSubReport(TqvxSubreport* value) { sub_report_ = value; }
  [[nodiscard]] bool TitleBeforeHeader() const { return title_before_header_; }
  void SetTitleBeforeHeader(bool value) { title_before_header_ = value; }
  [[nodiscard]] Extended TopMargin() const { return top_margin_; }
  void SetTopMargin(Extended value) { top_margin_ = value; }
  [[nodiscard]] platform::TStrings* VGuides() const;
  void SetVGuides(platform::TStrings* value);
  [[nodiscard]] const platform::String& OnAfterPrint() const { return on_after_print_; }
  void SetOnAfterPrint(const platform::String& value) { on_after_print_ = value; }
  [[nodiscard]] const platform::String& OnBeforePrint() const { return on_before_print_; }
  void SetOnBeforePrint(const platform::String& value) { on_before_print_ = value; }
  [[nodiscard]] const platform::String& OnManualBuild() const { return on_manual_build_; }
  void SetOnManualBuild(const platform::String& value) { on_manual_build_ = value; }
  [[nodiscard]] bool BackPictureVisible() const { return back_picture_visible_; }
  void SetBackPictureVisible(bool value) { back_picture_visible_ = value; }
  [[nodiscard]] bool BackPicturePrintable() const { return back_picture_printable_; }
  void SetBackPicturePrintable(bool value) { back_picture_printable_ = value; }
  [[nodiscard]] int32_t PageCount() const { return page_count_; }
  // Values below 1 are ignored.
  void SetPageCount(int32_t value);
  [[nodiscard]] Extended PaperHeight() const { return paper_height_; }
  [[nodiscard]] int32_t PaperSize() const { return paper_size_; }
  [[nodiscard]] Extended PaperWidth() const { return paper_width_; }
  [[nodiscard]] platform::TColor Color() const;
  void SetColor(platform::TColor value);
  [[nodiscard]] TqvxFrame* Frame() const;
  void SetFrame(TqvxFrame* value);

  // Engine working lists.
  [[nodiscard]] platform::TList* SubBands() const { return sub_bands_.get(); }
  [[nodiscard]] platform::TList* VSubBands() const { return v_sub_bands_.get(); }

 protected:
  // The paper fields without the setters' side effects (dot-matrix pages).
  void StorePaper(int32_t size, Extended width, Extended height) {
    paper_size_ = size;
    paper_width_ = width;
    paper_height_ = height;
  }
  void StoreOrientation(platform::TPrinterOrientation value) { orientation_ = value; }
  void StoreMargins(Extended left, Extended right, Extended top, Extended bottom);

 private:
  void SizeBackgroundToPrintableArea();

  std::unique_ptr<TqvxPictureView> back_picture_;
  int32_t bin_ = 7;
  int32_t bin_other_pages_ = 7;
  Extended bottom_margin_ = 0;
  int32_t columns_ = 0;
  Extended column_width_ = 0;
  std::unique_ptr<platform::TStrings> column_positions_;
  TqvxDataSet* data_set_ = nullptr;
  platform::String data_set_name_;
  TqvxDuplexMode duplex_ = dmNone;
  bool endless_height_ = false;
  bool endless_width_ = false;
  std::unique_ptr<platform::TStrings> h_guides_;
  bool large_design_height_ = false;
  Extended left_margin_ = 0;
  bool mirror_margins_ = false;
  platform::TPrinterOrientation orientation_ = platform::poPortrait;
  platform::String outline_text_;
  bool print_if_empty_ = true;
  bool print_on_previous_page_ = false;
  bool reset_page_numbers_ = false;
  Extended right_margin_ = 0;
  TqvxSubreport* sub_report_ = nullptr;
  bool title_before_header_ = true;
  Extended top_margin_ = 0;
  std::unique_ptr<platform::TStrings> v_guides_;
  platform::String on_after_print_;
  platform::String on_before_print_;
  platform::String on_manual_build_;
  bool back_picture_visible_ = true;
  bool back_picture_printable_ = true;
  int32_t page_count_ = 1;
  Extended paper_height_ = 0;
  int32_t paper_size_ = 0;
  Extended paper_width_ = 0;
  std::unique_ptr<platform::TList> sub_bands_;
  std::unique_ptr<platform::TList> v_sub_bands_;
};

// The run-time window of a dialog page: OnModify tells that the user moved
// or sized it.
class TqvxCustomDialogForm : public platform::TForm {
  PLATFORM_CLASS(TqvxCustomDialogForm, platform::TForm)

 public:
  using platform::TForm::TForm;

  platform::TNotifyEvent OnModify;
};

// A dialog page's layout. Its run-time window comes from the engine layer's
// dialog windows; the page keeps what the window is built from.
class TqvxDialogPage : public TqvxPage {
  PLATFORM_CLASS(TqvxDialogPage, TqvxPage)

 public:
  // Makes the run-time window through qvxDialogFormClass when the windowing
  // layer installed it (a thread-safe one for a report in thread-safe mode).
  explicit TqvxDialogPage(platform::TComponent* owner);
  // Under qvxGlobalLock: the children go, then the window.
  ~TqvxDialogPage() override;

  [[nodiscard]] platform::String GetDescription() const override;

  // Left, Top, Width and Height move and size the window too; while the
  // page is read, a stored client size wins over Width and Height.
  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetHeight(Extended value) override;

  // Applied to the window by ShowModal.
  [[nodiscard]] platform::TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(platform::TFormBorderStyle value) { border_style_ = value; }
  [[nodiscard]] const platform::String& Caption() const { return caption_; }
  void SetCaption(const platform::String& value);
  [[nodiscard]] platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor value);
  [[nodiscard]] platform::TPosition Position() const { return position_; }
  void SetPosition(platform::TPosition value) { position_ = value; }
  [[nodiscard]] platform::TWindowState WindowState() const { return window_state_; }
  void SetWindowState(platform::TWindowState value) { window_state_ = value; }
  // The window's client size when there is a window; setting it sizes the
  // window's client area and takes the window's outer size as Width or
  // Height.
  [[nodiscard]] Extended ClientWidth() const;
  void SetClientWidth(Extended value);
  [[nodiscard]] Extended ClientHeight() const;
  void SetClientHeight(Extended value);

  // The run-time window; nil without a windowing layer.
  [[nodiscard]] platform::TForm* DialogForm() const { return form_.get(); }
  // The window's; raise EInvalidOperation without a window.
  [[nodiscard]] platform::TModalResult ModalResult() const;
  void SetModalResult(platform::TModalResult value);
  // Hides the window, applies Position and WindowState and connects the
  // window's events to the page's script procedures.
  void Initialize();
  // Initialize, the border style, then the window shown modally; its modal
  // result. While it is shown, the page follows the window's bounds. Afterwards (also after an error) the window stays on top.
  platform::TModalResult ShowModal();

  platform::String OnActivate;
  platform::String OnClick;
  platform::String OnDeactivate;
  platform::String OnHide;
  platform::String OnKeyDown;
  platform::String OnKeyPress;
  platform::String OnKeyUp;
  platform::String OnResize;
  platform::String OnShow;
  platform::String OnCloseQuery;

 protected:
  void FontChanged(platform::TObject* sender) override;

 private:
  [[nodiscard]] platform::TForm& Window() const;
  // The page takes the window's bounds.
  void TakeWindowBounds();
  void RunEvent(platform::TObject* sender, const platform::String& procedure);
  // The procedure with (sender, var key, shift); the key as it comes back.
  void RunKeyEvent(platform::TObject* sender, const platform::String& procedure, uint16_t& key,
                   platform::TShiftState shift);
  void FormActivate(platform::TObject* sender);
  void FormClick(platform::TObject* sender);
  void FormCloseQuery(platform::TObject* sender, bool& can_close);
  void FormDeactivate(platform::TObject* sender);
  void FormHide(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, uint16_t& key, platform::TShiftState shift);
  void FormKeyPress(platform::TObject* sender, char16_t& key);
  void FormKeyUp(platform::TObject* sender, uint16_t& key, platform::TShiftState shift);
  void FormMouseMove(platform::TObject* sender, platform::TShiftState shift, int32_t x, int32_t y);
  void FormModify(platform::TObject* sender);
  void FormResize(platform::TObject* sender);
  void FormShow(platform::TObject* sender);

  platform::TFormBorderStyle border_style_ = platform::bsSizeable;
  platform::String caption_;
  platform::TColor color_ = platform::clBtnFace;
  platform::TPosition position_ = platform::poScreenCenter;
  platform::TWindowState window_state_ = platform::wsNormal;
  Extended client_width_ = 0;
  Extended client_height_ = 0;
  std::unique_ptr<platform::TForm> form_;
};

class TqvxDataPage : public TqvxPage {
  PLATFORM_CLASS(TqvxDataPage, TqvxPage)

 public:
  // 1000 x 1000.
  explicit TqvxDataPage(platform::TComponent* owner);
  [[nodiscard]] platform::String GetDescription() const override;
};

class TqvxSubreport : public TqvxView {
  PLATFORM_CLASS(TqvxSubreport, TqvxView)

 public:
  // Framed on all sides, silver, not printed itself.
  explicit TqvxSubreport(platform::TComponent* owner);
  ~TqvxSubreport() override;

  [[nodiscard]] platform::String GetDescription() const override;
  // Fill and frame, then the name at (2, 2).
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  [[nodiscard]] TqvxReportPage* Page() const { return page_; }
  // The page's SubReport becomes this object.
  void SetPage(TqvxReportPage* value);
  [[nodiscard]] bool PrintOnParent() const { return print_on_parent_; }
  void SetPrintOnParent(bool value) { print_on_parent_ = value; }

 private:
  TqvxReportPage* page_ = nullptr;
  bool print_on_parent_ = false;
};

void RegisterPages();

}  // namespace report

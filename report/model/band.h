// Bands: the strips of a report page that the engine prints once, per page,
// per record, per group or as a continuation. A band holds views; its own
// properties say when and how it is printed. The working fields belong to
// the engine and are neither published nor stored.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/variant.h"
#include "report/model/report_component.h"

namespace platform {
class TList;
}

namespace report {

class TqvxChild;
class TqvxDataSet;
class TqvxUserDataSet;

class TqvxBand : public TqvxReportComponent {
  PLATFORM_CLASS(TqvxBand, TqvxReportComponent)

 public:
  explicit TqvxBand(platform::TComponent* owner);
  ~TqvxBand() override;

  // Index in the fixed table of band classes; 0 when none matches.
  [[nodiscard]] int BandNumber() const;
  // The class name without its first "Tqvx" and then its first "Band".
  [[nodiscard]] platform::String BandName() const;

  // On a dot-matrix page Left snaps to 9.6 pixels, Top and Height to 17.
  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetHeight(Extended value) override;
  [[nodiscard]] platform::String GetDescription() const override;
  // A band draws nothing of its own.
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override {}
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  [[nodiscard]] bool AllowSplit() const { return allow_split_; }
  void SetAllowSplit(bool value) { allow_split_ = value; }
  [[nodiscard]] TqvxChild* Child() const { return child_; }
  // Raises "Circular child reference is not allowed" when the chain from
  // `value` leads back to this band.
  void SetChild(TqvxChild* value);
  [[nodiscard]] bool KeepChild() const { return keep_child_; }
  void SetKeepChild(bool value) { keep_child_ = value; }
  [[nodiscard]] const platform::String& OnAfterCalcHeight() const { return on_after_calc_height_; }
  void SetOnAfterCalcHeight(const platform::String& value) { on_after_calc_height_ = value; }
  [[nodiscard]] const platform::String& OutlineText() const { return outline_text_; }
  void SetOutlineText(const platform::String& value) { outline_text_ = value; }
  [[nodiscard]] bool Overflow() const { return overflow_; }
  void SetOverflow(bool value) { overflow_ = value; }
  [[nodiscard]] bool StartNewPage() const { return start_new_page_; }
  void SetStartNewPage(bool value) { start_new_page_ = value; }
  [[nodiscard]] bool Stretched() const { return stretched_; }
  void SetStretched(bool value) { stretched_ = value; }
  [[nodiscard]] bool PrintChildIfInvisible() const { return print_child_if_invisible_; }
  void SetPrintChildIfInvisible(bool value) { print_child_if_invisible_ = value; }
  [[nodiscard]] bool Vertical() const { return vertical_; }
  void SetVertical(bool value) { vertical_ = value; }

  // Engine working fields.
  [[nodiscard]] platform::TList* SubBands() const { return sub_bands_.get(); }
  TqvxBand* Header = nullptr;
  TqvxBand* Footer = nullptr;
  TqvxBand* Group = nullptr;
  int32_t LineN = 0;
  int32_t LineThrough = 0;
  int32_t OriginalObjectsCount = -1;
  bool HasVBands = false;
  Extended StretchedHeight = 0;

 private:
  [[nodiscard]] bool OnDotMatrixPage() const;

  bool allow_split_ = false;
  TqvxChild* child_ = nullptr;
  bool keep_child_ = false;
  platform::String on_after_calc_height_;
  platform::String outline_text_;
  bool overflow_ = false;
  bool start_new_page_ = false;
  bool stretched_ = false;
  bool print_child_if_invisible_ = false;
  bool vertical_ = false;
  std::unique_ptr<platform::TList> sub_bands_;
};

#define QVX_BAND_CLASS(Name, Base)                                    \
  class Name : public Base {                                          \
    PLATFORM_CLASS(Name, Base)                                        \
                                                                      \
   public:                                                            \
    explicit Name(platform::TComponent* owner) : Base(owner) {}       \
  };

QVX_BAND_CLASS(TqvxReportTitle, TqvxBand)
QVX_BAND_CLASS(TqvxReportSummary, TqvxBand)
QVX_BAND_CLASS(TqvxFooter, TqvxBand)
QVX_BAND_CLASS(TqvxChild, TqvxBand)
QVX_BAND_CLASS(TqvxColumnHeader, TqvxBand)
QVX_BAND_CLASS(TqvxColumnFooter, TqvxBand)
QVX_BAND_CLASS(TqvxNullBand, TqvxBand)

class TqvxPageHeader : public TqvxBand {
  PLATFORM_CLASS(TqvxPageHeader, TqvxBand)

 public:
  explicit TqvxPageHeader(platform::TComponent* owner) : TqvxBand(owner) {}
  [[nodiscard]] bool PrintOnFirstPage() const { return print_on_first_page_; }
  void SetPrintOnFirstPage(bool value) { print_on_first_page_ = value; }

 private:
  bool print_on_first_page_ = true;
};

class TqvxPageFooter : public TqvxBand {
  PLATFORM_CLASS(TqvxPageFooter, TqvxBand)

 public:
  explicit TqvxPageFooter(platform::TComponent* owner) : TqvxBand(owner) {}
  [[nodiscard]] bool PrintOnFirstPage() const { return print_on_first_page_; }
  void SetPrintOnFirstPage(bool value) { print_on_first_page_ = value; }
  [[nodiscard]] bool PrintOnLastPage() const { return print_on_last_page_; }
  void SetPrintOnLastPage(bool value) { print_on_last_page_ = value; }

 private:
  bool print_on_first_page_ = true;
  bool print_on_last_page_ = true;
};

class TqvxHeader : public TqvxBand {
  PLATFORM_CLASS(TqvxHeader, TqvxBand)

 public:
  explicit TqvxHeader(platform::TComponent* owner) : TqvxBand(owner) {}
  [[nodiscard]] bool ReprintOnNewPage() const { return reprint_on_new_page_; }
  void SetReprintOnNewPage(bool value) { reprint_on_new_page_ = value; }

 private:
  bool reprint_on_new_page_ = false;
};

class TqvxDataBand : public TqvxBand {
  PLATFORM_CLASS(TqvxDataBand, TqvxBand)

 public:
  // Makes VirtualDataSet (records counted by RowCount).
  explicit TqvxDataBand(platform::TComponent* owner);
  ~TqvxDataBand() override;

  [[nodiscard]] platform::String GetDescription() const override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  [[nodiscard]] Extended ColumnGap() const { return column_gap_; }
  void SetColumnGap(Extended value) { column_gap_ = value; }
  [[nodiscard]] Extended ColumnWidth() const { return column_width_; }
  void SetColumnWidth(Extended value) { column_width_ = value; }
  // The width of each column: ColumnWidth, or without one (0 or less) the
  // room of the band's page column shared by its columns, less the gaps
  // (or the room it prints in, while it prints in less). ColumnWidth is
  // left as it is.
  [[nodiscard]] Extended EffectiveColumnWidth() const;
  // The width its columns without one share while it prints in less room
  // than its page column's (0: none).
  [[nodiscard]] Extended SharedColumnWidth() const { return shared_column_width_; }
  void SetSharedColumnWidth(Extended value) { shared_column_width_ = value; }
  [[nodiscard]] int32_t Columns() const { return columns_; }
  void SetColumns(int32_t value) { columns_ = value; }
  [[nodiscard]] int32_t CurColumn() const { return cur_column_; }
  // A value past Columns restarts at 1; column 1 resets MaxY. Moves the
  // band to its column.
  void SetCurColumn(int32_t value);
  // The current column's left in the band's place (0 without columns).
  [[nodiscard]] Extended ColumnLeft() const;
  [[nodiscard]] TqvxDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TqvxDataSet* value);
  [[nodiscard]] platform::String DataSetName() const;
  void SetDataSetName(const platform::String& value);
  [[nodiscard]] bool FooterAfterEach() const { return footer_after_each_; }
  void SetFooterAfterEach(bool value) { footer_after_each_ = value; }
  [[nodiscard]] bool KeepFooter() const { return keep_footer_; }
  void SetKeepFooter(bool value) { keep_footer_ = value; }
  [[nodiscard]] bool KeepHeader() const { return keep_header_; }
  void SetKeepHeader(bool value) { keep_header_ = value; }
  [[nodiscard]] bool KeepTogether() const { return keep_together_; }
  void SetKeepTogether(bool value) { keep_together_ = value; }
  [[nodiscard]] bool PrintIfDetailEmpty() const { return print_if_detail_empty_; }
  void SetPrintIfDetailEmpty(bool value) { print_if_detail_empty_ = value; }
  [[nodiscard]] int32_t RowCount() const { return row_count_; }
  void SetRowCount(int32_t value);
  [[nodiscard]] const platform::String& OnMasterDetail() const { return on_master_detail_; }
  void SetOnMasterDetail(const platform::String& value) { on_master_detail_ = value; }
  [[nodiscard]] TqvxUserDataSet* VirtualDataSet() const { return virtual_data_set_.get(); }
  Extended MaxY = 0;

 private:
  Extended column_gap_ = 0;
  Extended column_width_ = 0;
  Extended shared_column_width_ = 0;
  int32_t columns_ = 0;
  int32_t cur_column_ = 0;
  TqvxDataSet* data_set_ = nullptr;
  platform::String data_set_name_;
  bool footer_after_each_ = false;
  bool keep_footer_ = false;
  bool keep_header_ = false;
  bool keep_together_ = false;
  bool print_if_detail_empty_ = false;
  int32_t row_count_ = 0;
  platform::String on_master_detail_;
  std::unique_ptr<TqvxUserDataSet> virtual_data_set_;
};

QVX_BAND_CLASS(TqvxMasterData, TqvxDataBand)
QVX_BAND_CLASS(TqvxDetailData, TqvxDataBand)
QVX_BAND_CLASS(TqvxSubdetailData, TqvxDataBand)
QVX_BAND_CLASS(TqvxDataBand4, TqvxDataBand)
QVX_BAND_CLASS(TqvxDataBand5, TqvxDataBand)
QVX_BAND_CLASS(TqvxDataBand6, TqvxDataBand)

class TqvxGroupHeader : public TqvxBand {
  PLATFORM_CLASS(TqvxGroupHeader, TqvxBand)

 public:
  explicit TqvxGroupHeader(platform::TComponent* owner) : TqvxBand(owner) {}

  // The common text, and " DrillName=" with the quoted name when DrillDown.
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;

  [[nodiscard]] const platform::String& Condition() const { return condition_; }
  void SetCondition(const platform::String& value) { condition_ = value; }
  [[nodiscard]] const platform::String& DrillName() const { return drill_name_; }
  void SetDrillName(const platform::String& value) { drill_name_ = value; }
  [[nodiscard]] bool DrillDown() const { return drill_down_; }
  void SetDrillDown(bool value) { drill_down_ = value; }
  [[nodiscard]] bool ExpandDrillDown() const { return expand_drill_down_; }
  void SetExpandDrillDown(bool value) { expand_drill_down_ = value; }
  [[nodiscard]] bool ShowFooterIfDrillDown() const { return show_footer_if_drill_down_; }
  void SetShowFooterIfDrillDown(bool value) { show_footer_if_drill_down_ = value; }
  [[nodiscard]] bool ShowChildIfDrillDown() const { return show_child_if_drill_down_; }
  void SetShowChildIfDrillDown(bool value) { show_child_if_drill_down_ = value; }
  [[nodiscard]] bool KeepTogether() const { return keep_together_; }
  void SetKeepTogether(bool value) { keep_together_ = value; }
  [[nodiscard]] bool ReprintOnNewPage() const { return reprint_on_new_page_; }
  void SetReprintOnNewPage(bool value) { reprint_on_new_page_ = value; }
  [[nodiscard]] bool ResetPageNumbers() const { return reset_page_numbers_; }
  void SetResetPageNumbers(bool value) { reset_page_numbers_ = value; }
  // The engine's last value of Condition.
  platform::Variant LastValue;
  // The data band's LineThrough at the group's first row.
  int32_t FirstLine = 0;

 private:
  platform::String condition_;
  platform::String drill_name_;
  bool drill_down_ = false;
  bool expand_drill_down_ = false;
  bool show_footer_if_drill_down_ = false;
  bool show_child_if_drill_down_ = false;
  bool keep_together_ = false;
  bool reprint_on_new_page_ = false;
  bool reset_page_numbers_ = false;
};

class TqvxGroupFooter : public TqvxBand {
  PLATFORM_CLASS(TqvxGroupFooter, TqvxBand)

 public:
  explicit TqvxGroupFooter(platform::TComponent* owner) : TqvxBand(owner) {}
  [[nodiscard]] bool HideIfSingleDataRecord() const { return hide_if_single_data_record_; }
  void SetHideIfSingleDataRecord(bool value) { hide_if_single_data_record_ = value; }

 private:
  bool hide_if_single_data_record_ = false;
};

class TqvxOverlay : public TqvxBand {
  PLATFORM_CLASS(TqvxOverlay, TqvxBand)

 public:
  explicit TqvxOverlay(platform::TComponent* owner) : TqvxBand(owner) {}
  [[nodiscard]] bool PrintOnTop() const { return print_on_top_; }
  void SetPrintOnTop(bool value) { print_on_top_ = value; }

 private:
  bool print_on_top_ = false;
};

#undef QVX_BAND_CLASS

// Registers every band class for streaming.
void RegisterBands();

}  // namespace report

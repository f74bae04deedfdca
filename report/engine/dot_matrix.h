// Dot-matrix objects and page: text, lines and raw printer commands for a
// character printer, laid out on a grid of character cells (9.6 by 17
// pixels), and the page whose paper and margins snap to that grid.
#pragma once

#include <cstdint>

#include "platform/classes/set.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"

namespace report {

// One character cell: a tenth of an inch wide, 17 pixels high.
inline constexpr Extended qv1CharX = 9.6;
inline constexpr Extended qv1CharY = 17;

enum TqvxDMPFontStyle : uint8_t {
  fsxBold,
  fsxItalic,
  fsxUnderline,
  fsxSuperScript,
  fsxSubScript,
  fsxCondensed,
  fsxWide,
  fsx12cpi,
  fsx15cpi
};
PLATFORM_TYPEINFO(TqvxDMPFontStyle);
using TqvxDMPFontStyles = platform::Set<TqvxDMPFontStyle>;
PLATFORM_TYPEINFO(TqvxDMPFontStyles);

class TqvxDMPMemoView : public TqvxCustomMemoView {
  PLATFORM_CLASS(TqvxDMPMemoView, TqvxCustomMemoView)

 public:
  explicit TqvxDMPMemoView(platform::TComponent* owner);

  [[nodiscard]] platform::String GetDescription() const override;
  // "Courier New" 12 with the printable styles; no spacing or gaps.
  void ResetFontOptions();
  // Left, Top, Width and Height snap to cells.
  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetHeight(Extended value) override;
  void SetParentFont(bool value) override;
  void SetBoundsDirect(Extended left, Extended top, Extended width, Extended height);
  [[nodiscard]] Extended CalcHeight() override;
  [[nodiscard]] Extended CalcWidth() override;
  // The frame runs through the middle of the cells around the text.
  void PaintFrame() override;
  // The text cut to the object's rows and columns, each line ended by CR LF.
  [[nodiscard]] platform::String GetoutBoundText();
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;

  [[nodiscard]] TqvxDMPFontStyles FontStyle() const { return font_style_; }
  void SetFontStyle(TqvxDMPFontStyles value);
  [[nodiscard]] bool TruncOutboundText() const { return trunc_outbound_text_; }
  void SetTruncOutboundText(bool value) { trunc_outbound_text_ = value; }
  // Direct store (the page hands its style down).
  void StoreFontStyle(TqvxDMPFontStyles value) { font_style_ = value; }

 private:
  TqvxDMPFontStyles font_style_;
  bool trunc_outbound_text_ = false;
};

class TqvxDMPLineView : public TqvxCustomLineView {
  PLATFORM_CLASS(TqvxDMPLineView, TqvxCustomLineView)

 public:
  explicit TqvxDMPLineView(platform::TComponent* owner) : TqvxCustomLineView(owner) {}

  [[nodiscard]] platform::String GetDescription() const override;
  // A line runs through the middle of a column or row of cells.
  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetParentFont(bool value) override;
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;

  [[nodiscard]] TqvxDMPFontStyles FontStyle() const { return font_style_; }
  void SetFontStyle(TqvxDMPFontStyles value);
  void StoreFontStyle(TqvxDMPFontStyles value) { font_style_ = value; }

 private:
  TqvxDMPFontStyles font_style_;
};

class TqvxDMPCommand : public TqvxView {
  PLATFORM_CLASS(TqvxDMPCommand, TqvxView)

 public:
  explicit TqvxDMPCommand(platform::TComponent* owner) : TqvxView(owner) {}

  [[nodiscard]] platform::String GetDescription() const override;
  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;
  // The command as characters: "#27#64" (decimal codes) or "1B40" (pairs
  // of hexadecimal digits). A bad number raises EConvertError.
  [[nodiscard]] platform::String ToChr() const;

  [[nodiscard]] const platform::String& Command() const { return command_; }
  void SetCommand(const platform::String& value) { command_ = value; }

 private:
  platform::String command_;
};

class TqvxDMPPage : public TqvxReportPage {
  PLATFORM_CLASS(TqvxDMPPage, TqvxReportPage)

 public:
  explicit TqvxDMPPage(platform::TComponent* owner);

  void ResetFontOptions();
  // The paper snaps to whole cells.
  void SetPaperHeight(Extended value) override;
  void SetPaperWidth(Extended value) override;
  void SetPaperSize(int32_t value) override;
  // The report page's defaults with margins of one cell.
  void SetDefaults() override;

  [[nodiscard]] TqvxDMPFontStyles FontStyle() const { return font_style_; }
  // Objects with ParentFont take the page's font and style.
  void SetFontStyle(TqvxDMPFontStyles value);

 private:
  void SnapPaper();

  TqvxDMPFontStyles font_style_;
};

// Registers the page class for streaming and the three object classes in
// the object registry (once).
void RegisterDotMatrix();

}  // namespace report

// Small controls of the preview window: TqvxScrollWin, a painted control
// with its own scroll bars and a hook for each scroll change (the base of
// the page workspace); TqvxComboBox, the editable zoom box; TqvxTBPanel, a
// bevel-less panel that holds controls inside a tool bar; and colour
// blending.
#pragma once

#include <cstdint>

#include "platform/graphics/color.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"

namespace platform {
class TCanvas;
class TScrollBar;
struct TTextMetric;
}  // namespace platform

namespace report {

// The width of a vertical (and height of a horizontal) scroll bar.
inline constexpr int32_t kScrollBarSize = 17;

[[nodiscard]] uint16_t qvxMinWord(uint16_t a, uint16_t b);
// The text metrics of `font` on the screen.
void qvxGetFontMetrics(platform::TFont* font, platform::TTextMetric& metrics);
// Font height of `font` in pixels (its text metric's height).
[[nodiscard]] int32_t qvxGetFontHeight(platform::TFont* font);
// `weight` per cent of `color1` over `color2` (per mille from 100 up);
// system colours are resolved first.
[[nodiscard]] platform::TColor qvxBlendColors(platform::TColor color1, platform::TColor color2, int32_t weight);
// A sheet of paper for the dialogs' pictures: white with a folded corner
// and a few grey lines of text, filling `rect`.
void qvxDrawSheet(platform::TCanvas* canvas, const platform::TRect& rect);

class TqvxScrollWin : public platform::TCustomControl {
  PLATFORM_CLASS(TqvxScrollWin, platform::TCustomControl)

 public:
  explicit TqvxScrollWin(platform::TComponent* owner);
  ~TqvxScrollWin() override;

  // The area inside the scroll bars.
  [[nodiscard]] int32_t ClientWidth() const override;
  [[nodiscard]] int32_t ClientHeight() const override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

  [[nodiscard]] int32_t HorzPage() const { return horz_page_; }
  void SetHorzPage(int32_t value);
  [[nodiscard]] int32_t HorzPosition() const { return horz_position_; }
  // Clamped to 0 .. range - page.
  void SetHorzPosition(int32_t value);
  [[nodiscard]] int32_t HorzRange() const { return horz_range_; }
  void SetHorzRange(int32_t value);
  [[nodiscard]] int32_t VertPage() const { return vert_page_; }
  void SetVertPage(int32_t value);
  [[nodiscard]] int32_t VertPosition() const { return vert_position_; }
  void SetVertPosition(int32_t value);
  [[nodiscard]] int32_t VertRange() const { return vert_range_; }
  void SetVertRange(int32_t value);
  [[nodiscard]] int32_t SmallChange() const { return small_change_; }
  void SetSmallChange(int32_t value);
  [[nodiscard]] int32_t LargeChange() const { return large_change_; }
  void SetLargeChange(int32_t value);
  [[nodiscard]] platform::TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(platform::TFormBorderStyle value) { border_style_ = value; }

  // The scroll codes of a scroll message.
  enum ScrollCode : uint8_t { sbLineUp, sbLineDown, sbPageUp, sbPageDown, sbThumbPosition, sbThumbTrack, sbTop,
                              sbBottom, sbEndScroll };
  // A scroll request as a scroll bar sends it; codes above sbBottom do nothing.
  void Scroll(bool vertical, int code, int32_t thumb = 0);

  [[nodiscard]] platform::TScrollBar* HorzScrollBar() const { return horz_bar_; }
  [[nodiscard]] platform::TScrollBar* VertScrollBar() const { return vert_bar_; }

 protected:
  virtual void HorzPositionChanged() {}
  virtual void VertPositionChanged() {}
  void Paint() override;
  // Places the bars, then the resize step of the control.
  void Resize() override;

 private:
  [[nodiscard]] bool HorzBarShown() const;
  void UpdateBar(bool vertical);
  void PlaceBars();
  void BarChanged(platform::TObject* sender);

  platform::TFormBorderStyle border_style_ = platform::bsSingle;
  int32_t horz_page_ = 0;
  int32_t horz_position_ = 0;
  int32_t horz_range_ = 0;
  int32_t large_change_ = 10;
  int32_t small_change_ = 1;
  int32_t vert_page_ = 0;
  int32_t vert_position_ = 0;
  int32_t vert_range_ = 0;
  platform::TScrollBar* horz_bar_ = nullptr;  // owned as components
  platform::TScrollBar* vert_bar_ = nullptr;
  bool updating_bar_ = false;
};

// A flat editable combo box: a thin frame and a narrow button that turn to
// the highlight colour while the box is active (dropped down, focused or
// under the mouse), and a drop-down list of its own width and height.
class TqvxCustomComboBox : public platform::TCustomComboBox {
  PLATFORM_CLASS(TqvxCustomComboBox, platform::TCustomComboBox)

 public:
  explicit TqvxCustomComboBox(platform::TComponent* owner);

  // Width of the drop-down list; 0: as wide as the box.
  [[nodiscard]] int32_t ListWidth() const { return list_width_; }
  void SetListWidth(int32_t value) { list_width_ = value; }
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  // Read-only: the edit takes no typing, deleting or pasting; the list
  // still chooses.
  void SetReadOnly(bool value);
  [[nodiscard]] int32_t ButtonWidth() const { return button_width_; }
  // Height of the open list: DropDownCount items (fewer when there are
  // fewer), one item when empty, plus the frame.
  [[nodiscard]] int32_t ListHeight() const;
  // The look of the box now: 0 cold, 1 hot, 2 dropped down.
  [[nodiscard]] int ButtonState() const;

  [[nodiscard]] bool CustomFrame() const override { return true; }
  [[nodiscard]] platform::TRect EditRect() const override;
  void ListSize(int32_t& width, int32_t& height) override;

 protected:
  void KeyPress(char16_t& key) override;
  void PaintFrame() override;
  void FontChanged() override;

 private:
  void DrawFrame(bool hot);
  void DrawButton(int state);
  void DrawArrow(platform::TColor color);

  int32_t button_width_ = 11;
  int32_t edit_offset_ = 0;
  int32_t list_width_ = 0;
  bool read_only_ = false;
};

class TqvxComboBox : public TqvxCustomComboBox {
  PLATFORM_CLASS(TqvxComboBox, TqvxCustomComboBox)

 public:
  explicit TqvxComboBox(platform::TComponent* owner) : TqvxCustomComboBox(owner) {}
};

class TqvxTBPanel : public platform::TPanel {
  PLATFORM_CLASS(TqvxTBPanel, platform::TPanel)

 public:
  explicit TqvxTBPanel(platform::TComponent* owner);
  // Inside a panel it stacks at the top when that panel's own parent is
  // aligned to a side, otherwise it lines up from the left; a tool bar
  // places it itself.
  void SetParent(platform::TWinControl* value) override;
};

// Registers the controls with the class registry.
void RegisterCustomControls();

}  // namespace report

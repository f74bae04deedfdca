// Small controls of the preview window.
#include "report/preview/custom_controls.h"

#include <algorithm>
#include <cmath>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_engine.h"
#include "platform/ui/com_ctrls.h"

namespace report {

using namespace platform;

// Implements a scrolling window, a flat combo box and a tool bar panel, with the font and drawing
// helpers they share. The scrolling window holds range, page and position itself: UpdateBar copies
// them to the bars, while a bar moved by the user comes back through BarChanged and Scroll to the
// position setters, which clamp the value and call the change hooks. The combo box derives its
// item height from the font and picks its colours from ButtonState at each paint. The panel
// chooses its alignment from the parent it is given.
PLATFORM_CLASS_INFO(TqvxScrollWin) {}
PLATFORM_CLASS_INFO(TqvxCustomComboBox) {}
PLATFORM_CLASS_INFO(TqvxComboBox) {
  // These defaults have to agree with the initial values of list_width_ and read_only_, because
  // the XML serializer leaves out values equal to the declared default.
  c.Property<&TqvxComboBox::ListWidth, &TqvxComboBox::SetListWidth>("ListWidth").Default(0);
  c.Property<&TqvxComboBox::ReadOnly, &TqvxComboBox::SetReadOnly>("ReadOnly").Default(0);
}
PLATFORM_CLASS_INFO(TqvxTBPanel) {}

uint16_t qvxMinWord(uint16_t a, uint16_t b) { return std::min(a, b); }

void qvxGetFontMetrics(TFont* font, TTextMetric& metrics) {
  // A one-pixel bitmap supplies a canvas to measure on, so no window is needed. The metrics are
  // copied out before the bitmap goes.
  TBitmap bitmap;
  bitmap.SetSize(1, 1);
  bitmap.Canvas()->SetFont(font);
  metrics = bitmap.Canvas()->GetTextMetrics();
}

int32_t qvxGetFontHeight(TFont* font) {
  TTextMetric metrics{};
  qvxGetFontMetrics(font, metrics);
  return metrics.tmHeight;
}

TColor qvxBlendColors(TColor color1, TColor color2, int32_t weight) {
  const int32_t a = ColorToRGB(color1);
  const int32_t b = ColorToRGB(color2);
  // The scale changes at 100: 99 means 99 per cent, but 100 means 10 per cent, and color1 alone
  // takes 1000. Weights must stay within 0 to 1000, or a channel leaves its byte and spills into
  // its neighbours.
  const int32_t d = weight < 100 ? 100 : 1000;
  auto mix = [&](int shift) {
    const int32_t ca = (a >> shift) & 0xFF;
    const int32_t cb = (b >> shift) & 0xFF;
    // Adding d / 2 rounds to the nearest value. With weight 30, ca 200 and cb 100 this is (7000 +
    // 6000 + 50) / 100 = 130.
    return (((d - weight) * cb + weight * ca + d / 2) / d) << shift;
  };
  return mix(0) | mix(8) | mix(16);
}

void qvxDrawSheet(TCanvas* canvas, const TRect& rect) {
  // A quarter of the shorter side but at least 3: a 40 by 60 sheet gets a fold of 10, an 8 by 8
  // one gets 3.
  const int32_t fold = std::max<int32_t>(3, std::min(rect.Right - rect.Left, rect.Bottom - rect.Top) / 4);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetColor(clBlack);
  canvas->Brush()->SetColor(clWhite);
  canvas->Brush()->SetStyle(bsSolid);
  // Right and Bottom lie just outside the rectangle, hence the - 1. The slanted edge from the
  // second to the third point cuts off the corner.
  const TPoint outline[] = {{rect.Left, rect.Top},
                            {rect.Right - 1 - fold, rect.Top},
                            {rect.Right - 1, rect.Top + fold},
                            {rect.Right - 1, rect.Bottom - 1},
                            {rect.Left, rect.Bottom - 1}};
  canvas->Polygon(outline);
  canvas->MoveTo(rect.Right - 1 - fold, rect.Top);
  canvas->LineTo(rect.Right - 1 - fold, rect.Top + fold);
  canvas->LineTo(rect.Right - 1, rect.Top + fold);
  canvas->Pen()->SetColor(clGray);
  // On a 40 by 60 sheet at the origin the lines run from y = 13 to y = 55. A sheet too low for
  // them gets none.
  for (int32_t y = rect.Top + fold + 3; y < rect.Bottom - 3; y += 3) {
    canvas->MoveTo(rect.Left + 3, y);
    canvas->LineTo(rect.Right - 4, y);
  }
}

// TqvxScrollWin

TqvxScrollWin::TqvxScrollWin(TComponent* owner) : TCustomControl(owner) {
  // The bars are owned by this control as components, so they are not deleted here. Both must
  // exist before UpdateBar, which can hide the horizontal bar and then place the two of them.
  horz_bar_ = new TScrollBar(this);
  horz_bar_->SetKind(sbHorizontal);
  horz_bar_->SetParent(this);
  horz_bar_->SetTabStop(false);
  horz_bar_->on_change_ = TNotifyEvent::Bind<&TqvxScrollWin::BarChanged>(this);
  vert_bar_ = new TScrollBar(this);
  vert_bar_->SetKind(sbVertical);
  vert_bar_->SetParent(this);
  vert_bar_->SetTabStop(false);
  vert_bar_->on_change_ = TNotifyEvent::Bind<&TqvxScrollWin::BarChanged>(this);
  SetTabStop(true);
  UpdateBar(false);
  UpdateBar(true);
  PlaceBars();
}

TqvxScrollWin::~TqvxScrollWin() {
  // The bars outlive this destructor body, since the owner frees them later. A change reported by
  // then must not reach BarChanged on a half-destroyed object.
  horz_bar_->on_change_ = nullptr;
  vert_bar_->on_change_ = nullptr;
}

// The vertical bar's strip is always kept; the horizontal bar shows only
// while the range does not fit the page, and leaves its strip to the client
// area otherwise.
int32_t TqvxScrollWin::ClientWidth() const { return std::max(Width() - kScrollBarSize, 0); }
int32_t TqvxScrollWin::ClientHeight() const {
  return std::max(Height() - (HorzBarShown() ? kScrollBarSize : 0), 0);
}

// Until the bar exists it counts as shown, so its strip is reserved.
bool TqvxScrollWin::HorzBarShown() const { return horz_bar_ == nullptr || horz_bar_->Visible(); }

void TqvxScrollWin::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Compared before the base call, which takes over the new size.
  const bool resized = width != Width() || height != Height();
  TCustomControl::SetBounds(left, top, width, height);
  // The program's own resizing runs the resize step as the toolkit's does.
  if (resized) {
    Resize();
  } else {
    PlaceBars();
  }
}

void TqvxScrollWin::Resize() {
  PlaceBars();
  TCustomControl::Resize();
}

void TqvxScrollWin::PlaceBars() {
  // Placing can be asked for while the constructor has not yet made both bars.
  if (horz_bar_ == nullptr || vert_bar_ == nullptr) return;
  // At 200 by 100 with both bars shown, the horizontal one is 183 wide at y = 83 and the vertical
  // one 83 high at x = 183, leaving the corner free. With the horizontal bar hidden the vertical
  // one is 100 high.
  horz_bar_->SetBounds(0, std::max(Height() - kScrollBarSize, 0), ClientWidth(), kScrollBarSize);
  vert_bar_->SetBounds(ClientWidth(), 0, kScrollBarSize, ClientHeight());
}

void TqvxScrollWin::SetHorzPage(int32_t value) {
  horz_page_ = value;
  // Going through the range setter recomputes the bar for the new page, which may also show or
  // hide it.
  SetHorzRange(horz_range_);
}

void TqvxScrollWin::SetVertPage(int32_t value) {
  vert_page_ = value;
  SetVertRange(vert_range_);
}

void TqvxScrollWin::SetHorzRange(int32_t value) {
  horz_range_ = value;
  UpdateBar(false);
}

void TqvxScrollWin::SetVertRange(int32_t value) {
  vert_range_ = value;
  UpdateBar(true);
}

void TqvxScrollWin::UpdateBar(bool vertical) {
  TScrollBar* bar = vertical ? vert_bar_ : horz_bar_;
  const int32_t range = vertical ? vert_range_ : horz_range_;
  const int32_t page = vertical ? vert_page_ : horz_page_;
  const int32_t position = vertical ? vert_position_ : horz_position_;
  // Setting the bar's values can fire its change event; BarChanged ignores it while this flag is
  // set. The guard object clears the flag on every exit, also after an exception.
  updating_bar_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{updating_bar_};
  // The bar's maximum includes the page, so its last position is range - page.
  const int32_t max = range < page || range <= 0 ? 0 : range - 1;
  // With range 1000 and page 300 the maximum is 999 and the last position 700. With range 200 and
  // page 300 the maximum is 0, so the bar cannot move.
  bar->SetPageSize(std::max(page, 1));
  bar->SetSmallChange(small_change_);
  bar->SetLargeChange(large_change_);
  bar->SetParams(std::min(position, max), 0, max);
  // The vertical bar is never hidden, so its client width does not depend on the range.
  if (vertical) return;
  // Showing or hiding the horizontal bar changes the client area.
  const bool shown = range > page;
  // Stopping when nothing changes ends the recursion: Resize may lead a derived class to set a new
  // page, which comes back here. For the same reason this step follows the setting of the bar's
  // values.
  if (shown == bar->Visible()) return;
  bar->SetVisible(shown);
  Resize();
}

void TqvxScrollWin::SetHorzPosition(int32_t value) {
  // The lower limit is applied last because range - page can be negative: with range 200 and page
  // 300, 50 becomes -100 and then 0.
  value = std::max(std::min(value, horz_range_ - horz_page_), 0);
  if (value == horz_position_) return;
  horz_position_ = value;
  // The bar is brought into line before the hook runs, so an override sees both in agreement. An
  // unchanged position has returned above and calls no hook.
  UpdateBar(false);
  HorzPositionChanged();
}

void TqvxScrollWin::SetVertPosition(int32_t value) {
  value = std::max(std::min(value, vert_range_ - vert_page_), 0);
  if (value == vert_position_) return;
  vert_position_ = value;
  UpdateBar(true);
  VertPositionChanged();
}

void TqvxScrollWin::SetSmallChange(int32_t value) {
  small_change_ = value;
  UpdateBar(false);
  UpdateBar(true);
}

void TqvxScrollWin::SetLargeChange(int32_t value) {
  large_change_ = value;
  UpdateBar(false);
  UpdateBar(true);
}

void TqvxScrollWin::Scroll(bool vertical, int code, int32_t thumb) {
  const int32_t position = vertical ? vert_position_ : horz_position_;
  int32_t value = position;
  switch (code) {
    // Steps may go past either end here, since the position setters clamp the result.
    case sbLineUp: value = position - small_change_; break;
    case sbLineDown: value = position + small_change_; break;
    case sbPageUp: value = position - large_change_; break;
    case sbPageDown: value = position + large_change_; break;
    case sbThumbPosition:
    case sbThumbTrack: value = thumb; break;
    case sbTop: value = 0; break;
    // The whole range is passed on and the setter cuts it to range - page.
    case sbBottom: value = vertical ? vert_range_ : horz_range_; break;
    default: return;
  }
  if (vertical) {
    SetVertPosition(value);
  } else {
    SetHorzPosition(value);
  }
}

void TqvxScrollWin::BarChanged(TObject* sender) {
  // Without this test, the setters' own bar updates would come back as user scrolling.
  if (updating_bar_) return;
  if (sender == vert_bar_) {
    Scroll(true, sbThumbTrack, vert_bar_->Position());
  } else {
    Scroll(false, sbThumbTrack, horz_bar_->Position());
  }
}

void TqvxScrollWin::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(TRect{0, 0, Width(), Height()});
}

// TqvxCustomComboBox

TqvxCustomComboBox::TqvxCustomComboBox(TComponent* owner) : TCustomComboBox(owner) {
  SetStyle(csDropDown);
  // Set here as well as in FontChanged, because an override is not reached while the base
  // constructor runs.
  SetItemHeight(qvxGetFontHeight(Font()));
  SetWidth(100);
}

int32_t TqvxCustomComboBox::ListHeight() const {
  const int32_t count = Items()->Count();
  // The 2 is the frame's top and bottom line. With items 16 high and a DropDownCount of 8, three
  // items give 50 and an empty list 18.
  if (DropDownCount() > 0 && count > 0) return ItemHeight() * std::min(DropDownCount(), count) + 2;
  return ItemHeight() + 2;
}

void TqvxCustomComboBox::FontChanged() {
  TCustomComboBox::FontChanged();
  SetItemHeight(qvxGetFontHeight(Font()));
}

TRect TqvxCustomComboBox::EditRect() const {
  const int32_t left = edit_offset_ + 3;
  // At width 100, height 21 and the default button, the edit spans x 3 to 84 and y 3 to 18, ending
  // just left of the separator at 85. The max calls keep a tiny box from giving an inverted
  // rectangle.
  return TRect{left, 3, left + std::max(Width() - button_width_ - edit_offset_ - 8, 0), std::max(Height() - 3, 3)};
}

void TqvxCustomComboBox::ListSize(int32_t& width, int32_t& height) {
  width = list_width_ > 0 ? list_width_ : Width();
  height = ListHeight();
}

int TqvxCustomComboBox::ButtonState() const {
  // An open list wins over the hot state. In the designer a closed box is always hot.
  if (DroppedDown()) return 2;
  const bool hot = ComponentState().Contains(csDesigning) || EditFocused() || MouseInControl();
  return hot ? 1 : 0;
}

void TqvxCustomComboBox::SetReadOnly(bool value) {
  read_only_ = value;
  SetEditReadOnly(value);
}

void TqvxCustomComboBox::KeyPress(char16_t& key) {
  TCustomComboBox::KeyPress(key);
  // Cleared after the base has handled the key, so the caller gets 0 back.
  if (read_only_) key = 0;
}

void TqvxCustomComboBox::PaintFrame() {
  TCanvas* canvas = Canvas();
  if (!Enabled()) {
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(TRect{0, 0, Width(), Height()});
    canvas->Brush()->SetColor(clBtnShadow);
    canvas->FrameRect(TRect{0, 0, Width(), Height()});
    // A disabled box gets only the arrow, with no button face or separator.
    DrawArrow(clGrayText);
    return;
  }
  if (edit_offset_ > 0) {
    canvas->Brush()->SetColor(clWindow);
    canvas->FillRect(TRect{3, 3, edit_offset_ + 3, Height() - 3});
  }
  const int state = ButtonState();
  // The frame comes first because the button covers the right end of its inner ring; the other way
  // round, that ring would cut into the button.
  DrawFrame(state != 0);
  DrawButton(state);
}

void TqvxCustomComboBox::DrawFrame(bool hot) {
  TCanvas* canvas = Canvas();
  TRect r{0, 0, Width(), Height()};
  canvas->Brush()->SetColor(hot ? clHighlight : clBtnFace);
  canvas->FrameRect(r);
  r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  canvas->Brush()->SetColor(clWindow);
  canvas->FrameRect(r);
  // At 100 by 21 the three nested frames are 0,0,100,21, then 1,1,99,20, then 2,2,85,19. The last
  // stops short of the separator and button.
  r = TRect{r.Left + 1, r.Top + 1, r.Right - 1 - (button_width_ + 2), r.Bottom - 1};
  canvas->FrameRect(r);
}

void TqvxCustomComboBox::DrawButton(int state) {
  TCanvas* canvas = Canvas();
  const TRect button{Width() - button_width_ - 3, 1, Width() - 1, Height() - 1};
  // At width 100 the separator is at 85 and the button starts at 86. It is drawn with the pen
  // colour the switch selects, so in the cold state it blends into the window colour.
  const int32_t separator = Width() - (button_width_ + 4);
  switch (state) {
    case 0:
      canvas->Brush()->SetColor(clBtnFace);
      canvas->FillRect(button);
      canvas->Brush()->SetColor(clWindow);
      canvas->FrameRect(button);
      canvas->Pen()->SetColor(clWindow);
      break;
    default:
      // Below 100 the weights are percentages: 30 per cent highlight when hot, 50 when dropped
      // down.
      canvas->Brush()->SetColor(qvxBlendColors(clHighlight, clWindow, state == 1 ? 30 : 50));
      canvas->FillRect(button);
      canvas->Pen()->SetColor(clHighlight);
      break;
  }
  canvas->Pen()->SetWidth(1);
  canvas->MoveTo(separator, 1);
  canvas->LineTo(separator, Height() - 1);
  DrawArrow(state == 2 ? clCaptionText : clBtnText);
}

void TqvxCustomComboBox::DrawArrow(TColor color) {
  // A downward triangle 5 pixels wide and 3 high.
  TCanvas* canvas = Canvas();
  // nearbyint rounds halves to even in the default mode: a button of 11 gives 5.5, so 6, and x =
  // 91 at width 100. At height 21, 8.5 becomes 8 and y = 9.
  const int32_t x = static_cast<int32_t>(std::nearbyint(button_width_ / 2.0)) + Width() - button_width_ - 4;
  const int32_t y = static_cast<int32_t>(std::nearbyint((Height() - 4) / 2.0)) + 1;
  canvas->Pen()->SetColor(color);
  canvas->Pen()->SetWidth(1);
  for (int32_t i = 0; i < 3; ++i) {
    canvas->MoveTo(x + i, y + i);
    // LineTo leaves out its end point, so the rows are 5, 3 and 1 pixels long.
    canvas->LineTo(x + 5 - i, y + i);
  }
}

// TqvxTBPanel

TqvxTBPanel::TqvxTBPanel(TComponent* owner) : TPanel(owner) {
  SetAlign(alLeft);
  SetBounds(Left(), Top(), 8, 8);
  SetBevelInner(bvNone);
  SetBevelOuter(bvNone);
}

void TqvxTBPanel::SetParent(TWinControl* value) {
  TPanel::SetParent(value);
  // A tool bar places its controls itself, side by side.
  if (dynamic_cast<TToolBar*>(value) != nullptr) SetAlign(alNone);
  // Also ends the call for a nil parent, for which both casts give nil; the alignment then stays
  // as it was.
  if (dynamic_cast<TPanel*>(value) == nullptr) return;
  const TWinControl* outer = value->Parent();
  // Looked up only when the parent is set, so the outer control should have its alignment by then.
  // In a panel whose parent is aligned left or right the controls stack downwards, else they line
  // up from the left.
  const bool side = outer != nullptr && (outer->Align() == alLeft || outer->Align() == alRight);
  SetAlign(side ? alTop : alLeft);
}

void RegisterCustomControls() {
  // TqvxCustomComboBox is left out, being only the base of TqvxComboBox.
  RegisterClasses({TqvxScrollWin::StaticClass(), TqvxComboBox::StaticClass(), TqvxTBPanel::StaticClass()});
}

}  // namespace report

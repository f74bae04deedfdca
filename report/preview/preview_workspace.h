// The scrolling surface on which prepared pages are drawn: pages laid out
// in centred rows at the workspace's zoom, only those in view painted, the
// current page framed, the view dragged with the mouse, clicks handed to
// the prepared pages' hit test, and the text search over drawn pages.
// TqvxPageList keeps the page geometry and knows nothing of drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/metafile.h"
#include "report/model/engine_base.h"
#include "report/preview/custom_controls.h"

namespace report {

class TqvxPreview;

// One page of the layout, in pixels at the workspace's zoom.
struct TqvxPageItem {
  int32_t Height = 0;
  int32_t Width = 0;
  // Left edge in the scrollable area, before mirroring.
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
};

class TqvxPageList {
 public:
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] const TqvxPageItem& ItemAt(int index) const { return items_.at(static_cast<size_t>(index)); }
  void Clear() { items_.clear(); }
  // Appends a page of the size rounded at `zoom`.
  void AddPage(int32_t width, int32_t height, Extended zoom);
  // Lays the pages out in rows like words in a paragraph: as many side by
  // side as fit `client_width` (at least one), rows centred, 10 pixels
  // apart.
  void CalcBounds(int32_t client_width);
  // The page at a position: with offset_x 0 the page shown at this
  // vertical position (a page counts once its top is within a fifth of its
  // height below it), otherwise the page containing the point; -1 above
  // the first page.
  [[nodiscard]] int FindPage(int32_t offset_y, int32_t offset_x = 0) const;
  // The page's rectangle in the scrollable area; outside the list a
  // centred A4 page at `scale`.
  [[nodiscard]] platform::TRect GetPageBounds(int index, int32_t client_width, bool rtl, Extended scale) const;
  // The extent of the layout: widest row and bottom of the last page.
  [[nodiscard]] platform::TPoint GetMaxBounds() const;

 private:
  std::vector<TqvxPageItem> items_;
  int32_t max_width_ = 0;
};

// The search over drawn pages, shared by every preview.
struct TqvxSearchState {
  platform::String Text;
  bool CaseSensitive = false;
  bool Found = false;
  // The hit's box in pixels of the page at zoom 1.
  platform::TRect FoundRect;
  int RecordCount = 0;
  // Index of the last matching record on the current page; -1 for none.
  int LastHit = -1;
};
[[nodiscard]] TqvxSearchState& qvxSearchState();

class TqvxPreviewWorkspace : public TqvxScrollWin {
  PLATFORM_CLASS(TqvxPreviewWorkspace, TqvxScrollWin)

 public:
  explicit TqvxPreviewWorkspace(platform::TComponent* owner);
  ~TqvxPreviewWorkspace() override;

  void AddPage(int32_t width, int32_t height) { page_list_.AddPage(width, height, zoom_); }
  void CalcPageBounds(int32_t client_width) { page_list_.CalcBounds(client_width); }
  void ClearPageList() { page_list_.Clear(); }
  [[nodiscard]] const TqvxPageList& PageList() const { return page_list_; }
  // Scrolls so that the point `top` pixels below the page's top margin is
  // at the top of the view (page 1-based; top 0: the paper's top).
  void SetPosition(int page_n, int top);
  [[nodiscard]] int GetTopPosition();
  // Repaints (only the current page's frame moved when active_frame_only).
  void DrawPages(bool active_frame_only);
  // Repaints unless the last painting already shows what painting now would:
  // the same pages in the same places with the same contents, the same
  // frame and search mark.
  void DrawChangedPages();
  void ScrollToPage(int page_n);
  void UpdateScrollRanges();
  // Continues the search from LastFoundPage; a message box says when
  // nothing more is found.
  void FindNextText();
  // The rectangle of page `index` (0-based) in the client area.
  [[nodiscard]] platform::TRect PageRect(int index) const;

  [[nodiscard]] platform::TColor ActiveFrameColor() const { return active_frame_color_; }
  void SetActiveFrameColor(platform::TColor value) { active_frame_color_ = value; }
  [[nodiscard]] platform::TColor BackColor() const { return back_color_; }
  void SetBackColor(platform::TColor value) { back_color_ = value; }
  [[nodiscard]] platform::TColor FrameColor() const { return frame_color_; }
  void SetFrameColor(platform::TColor value) { frame_color_ = value; }
  [[nodiscard]] bool IsThumbnail() const { return is_thumbnail_; }
  void SetIsThumbnail(bool value) { is_thumbnail_ = value; }
  [[nodiscard]] bool Locked() const { return locked_; }
  void SetLocked(bool value) { locked_ = value; }
  [[nodiscard]] int PageNo() const { return page_no_; }
  void SetPageNo(int value) { page_no_ = value; }
  [[nodiscard]] TqvxPreview* Preview() const { return preview_; }
  void SetPreview(TqvxPreview* value) { preview_ = value; }
  [[nodiscard]] TqvxCustomPreviewPages* PreviewPages() const { return preview_pages_; }
  void SetPreviewPages(TqvxCustomPreviewPages* value) { preview_pages_ = value; }
  [[nodiscard]] Extended Zoom() const { return zoom_; }
  void SetZoom(Extended value) { zoom_ = value; }
  [[nodiscard]] bool RTLLanguage() const { return rtl_; }
  void SetRTLLanguage(bool value) { rtl_ = value; }
  [[nodiscard]] int LastFoundPage() const { return last_found_page_; }
  void SetLastFoundPage(int value) { last_found_page_ = value; }
  // -1 makes the next search record its page again.
  void SetEMFImagePage(int value) { emf_image_page_ = value; }
  [[nodiscard]] platform::TPoint Offset() const { return offset_; }

  platform::TNotifyEvent on_dbl_click_;

 protected:
  void Paint() override;
  void HorzPositionChanged() override;
  void VertPositionChanged() override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(platform::TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(platform::TMouseButton button, platform::TShiftState shift, int32_t x, int32_t y) override;
  void DblClick() override;
  void Resize() override;
  void KeyDown(uint16_t& key, platform::TShiftState shift) override;
  // The form's OnMouseWheel sees the wheel first, as it does for every
  // control of the form.
  bool DoMouseWheel(platform::TShiftState shift, int32_t wheel_delta, platform::TPoint mouse_pos) override;

 private:
  // The page under a client point, mirrored with right-to-left placement.
  [[nodiscard]] int PageAtPoint(int32_t x, int32_t y) const;
  [[nodiscard]] int32_t LayoutWidth() const;
  // Makes the page the preview's current one without scrolling back to it.
  void SetPreviewPage(int page_n);

  // What a painting shows; pages carry a digest of their contents.
  struct TqvxPaintedPage {
    int Index = 0;
    platform::TRect Rect;
    uint64_t Digest = 0;
    bool operator==(const TqvxPaintedPage&) const = default;
  };
  struct TqvxPaintedView {
    platform::TPoint Size;
    platform::TPoint Offset;
    Extended Zoom = 0;
    bool RTL = false;
    bool Locked = false;
    const TqvxCustomPreviewPages* Pages = nullptr;
    platform::TColor BackColor = 0;
    platform::TColor FrameColor = 0;
    platform::TColor ActiveFrameColor = 0;
    platform::TRect ActiveFrame;
    bool Found = false;
    int FoundPage = 0;
    platform::TRect FoundRect;
    std::vector<TqvxPaintedPage> InView;
    bool operator==(const TqvxPaintedView&) const = default;
  };
  // The view as a painting now shows it, with the pages in view but
  // without their digests.
  [[nodiscard]] TqvxPaintedView ViewNow() const;

  platform::TColor active_frame_color_ = 8405024;
  platform::TColor back_color_ = 8421504;
  platform::TCursor default_cursor_ = platform::crHandPoint;
  bool disable_update_ = false;
  bool down_ = false;
  std::unique_ptr<platform::TMetafile> emf_image_;
  int emf_image_page_ = -1;
  platform::TColor frame_color_ = 0;
  bool is_thumbnail_ = false;
  int last_found_page_ = 0;
  platform::TPoint last_point_{};
  bool locked_ = false;
  platform::TPoint offset_{};
  uint32_t time_offset_ = 0;
  TqvxPageList page_list_;
  int page_no_ = 0;
  TqvxPreview* preview_ = nullptr;
  TqvxCustomPreviewPages* preview_pages_ = nullptr;
  Extended zoom_ = 1;
  bool rtl_ = false;
  // What the last painting showed; empty when not known.
  std::optional<TqvxPaintedView> painted_;
};

}  // namespace report

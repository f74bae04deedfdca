// The page workspace: layout, painting, dragging, clicks and search.
#include "report/preview/preview_workspace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/classes/class_describer.h"
#include "platform/classes/system_services.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "report/engine/dictionary.h"
#include "report/engine/preview_pages.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/resources.h"
#include "report/model/xml_document.h"
#include "report/preview/preview.h"

namespace report {

using namespace platform;

// Arranges prepared pages in rows, paints the ones near the top of the view and turns scrolling,
// dragging, clicks and text search into page positions. The page list holds geometry in
// scroll-area pixels; subtracting offset_, which follows the scroll bars, gives client pixels.
// Pages are added and CalcPageBounds run before UpdateScrollRanges or any position can be right.
// Each painting leaves a record of the view with a digest per page, and DrawChangedPages compares
// a fresh one with it to skip needless repaints. The search state is one object shared by all
// workspaces, while the page being searched belongs to each.
PLATFORM_CLASS_INFO(TqvxPreviewWorkspace) {}

namespace {

constexpr int32_t kGap = 10;
// A4 at 96 pixels per inch, for a page not listed yet.
constexpr Extended kA4Width = 794;
constexpr Extended kA4Height = 1123;
// Pages painted and hit-tested around the page at the top of the view.
constexpr int kPaintSpan = 40;
constexpr int kHitSpan = 20;

// In the default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes
// 4.
int32_t RoundInt(Extended value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Whether a text holds `name` (lower case), case ignored as a text object
// ignores it in the macros it replaces when it is drawn (the long s
// upper-cases to S).
bool Names(std::u16string_view text, std::u16string_view name) {
  // Folds A to Z and the long s only, and only on the text's side, so `name` must already be lower
  // case.
  const auto lower = [](char16_t c) -> char16_t {
    if (c == u'\u017F') return u's';
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  };
  // Adding on the left instead of subtracting on the right keeps the unsigned sizes from wrapping
  // when the text is shorter than the name; the loop then doesn't run.
  for (size_t i = 0; i + name.size() <= text.size(); ++i) {
    size_t n = 0;
    while (n < name.size() && lower(text[i + n]) == name[n]) ++n;
    if (n == name.size()) return true;
  }
  return false;
}

// The macros a text object replaces when it is drawn.
constexpr std::u16string_view kTotalPages = u"totalpages";
constexpr std::u16string_view kCopyName = u"copyname";

// An order-dependent running hash: each unit is xored in and the result multiplied, so the same
// values added in another order give another digest. Equal digests are taken as equal contents.
class TDigest {
 public:
  void Add(std::u16string_view text) {
    for (char16_t c : text) Mix(c);
    // Marks the end of the string, so that "ab" then "c" differs from "a" then "bc".
    Mix(0xFFFF);
  }
  void Add(int64_t value) {
    for (int i = 0; i < 8; ++i) Mix(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Add(Extended value) {
    // Narrowed to a double, whose 64 bits go through the integer overload. Values that differ only
    // beyond double precision therefore count as equal.
    const double d = static_cast<double>(value);
    int64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    Add(bits);
  }
  [[nodiscard]] uint64_t Value() const { return value_; }

 private:
  void Mix(uint32_t c) {
    value_ ^= c;
    value_ *= 0x100000001B3ULL;
  }
  uint64_t value_ = 0xCBF29CE484222325ULL;
};

// A digest of what DrawPage draws for page `index` as the prepared pages
// hold it now: its records and the source pages' paper, the copy and
// scale, and the page count when a text may show the total pages. Empty when
// it cannot be told (not the engine's store, a page not in memory, a text
// that may show a copy name).
std::optional<uint64_t> PageDigest(TqvxCustomPreviewPages* store, int index) {
  // The cast also gives null for a null store, so one test covers a missing store and one of
  // another class.
  auto* pages = dynamic_cast<TqvxPreviewPages*>(store);
  if (pages == nullptr || index < 0 || index >= pages->Count()) return std::nullopt;
  TDigest digest;
  bool total_pages = false;
  bool copy_name = false;
  // Both flags only ever go from false to true, over the page's own records and then the source
  // objects' texts.
  const auto look = [&](std::u16string_view text) {
    total_pages = total_pages || Names(text, kTotalPages);
    copy_name = copy_name || Names(text, kCopyName);
  };
  // Walks the item and its children depth first; a std::function because the lambda calls itself.
  // One item that isn't loaded makes the whole walk fail, as a digest of part of a page would hide
  // changes in the rest.
  std::function<bool(TqvxXMLItem*)> add = [&](TqvxXMLItem* item) {
    if (!item->Loaded()) return false;
    digest.Add(item->Name());
    digest.Add(item->Text());
    look(item->Text());
    // The child count fixes the nesting: without it, two siblings and a parent with one child
    // could hash alike.
    digest.Add(int64_t{item->Count()});
    for (int i = 0; i < item->Count(); ++i)
      if (!add(item->ItemAt(i))) return false;
    return true;
  };
  if (!add(pages->PagesItem()->ItemAt(index))) return std::nullopt;
  // Objects whose record leaves the text as it was take it from their source.
  for (const TqvxDictionary::TqvxSourceEntry& source : pages->Dictionary()->SourceNames())
    if (const auto* memo = dynamic_cast<const TqvxCustomMemoView*>(source.Object)) look(memo->Text());
  if (copy_name) return std::nullopt;
  // Takes in all source pages, not just the one behind this page, so a change to any paper size or
  // margin changes the digest of every page.
  for (int i = 0; i < pages->SourcePageCount(); ++i) {
    const TqvxReportPage* page = pages->SourcePage(i);
    for (Extended value : {page->PaperWidth(), page->PaperHeight(), page->LeftMargin(), page->RightMargin(),
                           page->TopMargin(), page->BottomMargin()})
      digest.Add(value);
  }
  digest.Add(int64_t{pages->CopyNo()});
  digest.Add(pages->PrintScale());
  // Left out when no text names the total, so that pages added at the end don't change the digests
  // of earlier pages.
  if (total_pages) digest.Add(int64_t{pages->Count()});
  return digest.Value();
}

}  // namespace

TqvxSearchState& qvxSearchState() {
  // Created at the first call and kept for the life of the program, so a hit found in one
  // workspace also sets Found for the others.
  static TqvxSearchState state;
  return state;
}

// TqvxPageList

void TqvxPageList::AddPage(int32_t width, int32_t height, Extended zoom) {
  // Height comes first in TqvxPageItem, hence the order here. The offsets stay 0 until CalcBounds
  // runs.
  items_.push_back(TqvxPageItem{RoundInt(zoom * height), RoundInt(zoom * width), 0, 0});
}

// Fills one row per outer pass, then shifts it to the centre. With client_width 500 and pages 200
// wide and 300 high, the first two get x 0 and 210; a third would end at 620, so it opens the next
// row. x is then 420, the shift is (500 - 420 + 10) / 2 + 10 = 55, the pages land at 55 and 265,
// and the next row starts at y 320.
void TqvxPageList::CalcBounds(int32_t client_width) {
  max_width_ = 0;
  int32_t y = kGap;
  size_t i = 0;
  while (i < items_.size()) {
    const size_t row_start = i;
    int32_t x = 0;
    int32_t row_height = 0;
    // The x == 0 case takes a page wider than the client as a row of its own; without it the outer
    // loop would never advance.
    while (i < items_.size() && (x == 0 || x + items_[i].Width <= client_width)) {
      items_[i].OffsetX = x;
      items_[i].OffsetY = y;
      x += items_[i].Width + kGap;
      row_height = std::max(row_height, items_[i].Height);
      ++i;
    }
    max_width_ = std::max(max_width_, x);
    const int32_t shift = std::max((client_width - x + kGap) / 2, 0) + kGap;
    for (size_t j = row_start; j < i; ++j) items_[j].OffsetX += shift;
    y += row_height + kGap;
  }
}

// A binary search for the last page whose top is at or above the position, relying on OffsetY
// never falling along the list. Pages of one row share their top, so among equal heights the row's
// last page is found.
int TqvxPageList::FindPage(int32_t offset_y, int32_t offset_x) const {
  int lo = 0;
  int hi = Count() - 1;
  int result = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const TqvxPageItem& item = items_[static_cast<size_t>(mid)];
    // With a page 1000 high the allowance is 200, so a page whose top is at 1010 already counts
    // from offset 810.
    const int32_t c = offset_x == 0 ? RoundInt(item.Height / 5.0L) : 0;
    if (item.OffsetY <= offset_y + c) {
      result = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // The vertical search can't tell pages of a row apart, so the neighbours on both sides are
  // tested against the point. If none contains it, as in a gap between pages, the vertical result
  // is still returned.
  if (offset_x != 0) {
    for (int i = std::max(result - kHitSpan, 0); i <= std::min(result + kHitSpan, Count() - 1); ++i) {
      const TqvxPageItem& item = items_[static_cast<size_t>(i)];
      if (offset_x >= item.OffsetX && offset_x < item.OffsetX + item.Width && offset_y >= item.OffsetY &&
          offset_y < item.OffsetY + item.Height) {
        return i;
      }
    }
  }
  return result;
}

// Mirroring is done here and never stored: at client width 500, a 200 wide page stored at 55 gets
// its left edge at 500 - 200 - 55 = 245. `scale` matters only for an index outside the list, since
// listed sizes are already zoomed; at scale 1 and client width 1000 that gives left 103, top 10,
// right 897 and bottom 1133.
TRect TqvxPageList::GetPageBounds(int index, int32_t client_width, bool rtl, Extended scale) const {
  if (index >= 0 && index < Count()) {
    const TqvxPageItem& item = items_[static_cast<size_t>(index)];
    const int32_t left = rtl ? client_width - item.Width - item.OffsetX : item.OffsetX;
    return TRect{left, item.OffsetY, left + item.Width, item.OffsetY + item.Height};
  }
  const Extended width = scale * kA4Width;
  const int32_t left = client_width >= width ? RoundInt((client_width - width) / 2) : kGap;
  const int32_t top = RoundInt(scale * kGap);
  return TRect{left, top, left + RoundInt(width), top + RoundInt(scale * kA4Height)};
}

TPoint TqvxPageList::GetMaxBounds() const {
  // Clear leaves max_width_ as it was, so this test also keeps an old width from being reported
  // for an empty list.
  if (items_.empty()) return TPoint{0, 0};
  return TPoint{max_width_, items_.back().OffsetY + items_.back().Height};
}

// TqvxPreviewWorkspace

TqvxPreviewWorkspace::TqvxPreviewWorkspace(TComponent* owner) : TqvxScrollWin(owner) {
  SetLargeChange(300);
  SetSmallChange(8);
}

TqvxPreviewWorkspace::~TqvxPreviewWorkspace() = default;

// Affects placement only when mirroring or when a page isn't listed; otherwise GetPageBounds
// ignores the width.
int32_t TqvxPreviewWorkspace::LayoutWidth() const { return Width() - kScrollBarSize - 26; }

TRect TqvxPreviewWorkspace::PageRect(int index) const {
  TRect r = page_list_.GetPageBounds(index, LayoutWidth(), rtl_, zoom_);
  return TRect{r.Left - offset_.X, r.Top - offset_.Y, r.Right - offset_.X, r.Bottom - offset_.Y};
}

// `top` is in unzoomed pixels. If the margin comes to 40 of them, top is 10, the zoom 2 and the
// page's top 1010, then a is 100 and the position 1010 + 100 - 10 = 1100. A page number out of
// range changes nothing.
void TqvxPreviewWorkspace::SetPosition(int page_n, int top) {
  if (preview_pages_ == nullptr || page_n < 1 || page_n > preview_pages_->Count()) return;
  int32_t a = 0;
  if (top != 0) {
    TqvxReportPage* page = preview_pages_->PageAt(page_n - 1);
    const Extended margin = page != nullptr ? page->TopMargin() : 0;
    a = RoundInt((margin * qv01cm + top) * zoom_);
  }
  SetVertPosition(page_list_.GetPageBounds(page_n - 1, LayoutWidth(), rtl_, zoom_).Top + a - kGap);
}

// The inverse of SetPosition: in the same example (1100 - 1010 + 10) / 2 - 40 gives 10 again. At
// the paper's top the result is minus the margin, which SetPosition turns back into the same
// place.
int TqvxPreviewWorkspace::GetTopPosition() {
  if (preview_pages_ == nullptr) return 0;
  TqvxReportPage* page = page_no_ >= 1 ? preview_pages_->PageAt(page_no_ - 1) : nullptr;
  if (page == nullptr) return 0;
  const int32_t page_top = page_list_.GetPageBounds(page_no_ - 1, LayoutWidth(), rtl_, zoom_).Top;
  return RoundInt((VertPosition() - page_top + kGap) / zoom_ - page->TopMargin() * qv01cm);
}

void TqvxPreviewWorkspace::DrawPages(bool) { Invalidate(); }

TqvxPreviewWorkspace::TqvxPaintedView TqvxPreviewWorkspace::ViewNow() const {
  TqvxPaintedView view;
  view.Size = TPoint{ClientWidth(), ClientHeight()};
  view.Offset = offset_;
  view.Zoom = zoom_;
  view.RTL = rtl_;
  view.Locked = locked_;
  view.BackColor = back_color_;
  // The same test that ends Paint early. The remaining fields keep their defaults, so a changed
  // frame colour or search hit doesn't count as a difference while no page is shown.
  if (locked_ || page_list_.Count() == 0 || preview_pages_ == nullptr) return view;
  view.Pages = preview_pages_;
  view.FrameColor = frame_color_;
  view.ActiveFrameColor = active_frame_color_;
  view.ActiveFrame = PageRect(page_no_ - 1);
  const TqvxSearchState& search = qvxSearchState();
  view.Found = search.Found;
  if (search.Found) {
    view.FoundPage = last_found_page_;
    view.FoundRect = search.FoundRect;
  }
  const int p = page_list_.FindPage(offset_.Y, 0);
  // Range and view test must stay the same as in Paint's page loop, which matches its pages to
  // InView by order.
  for (int i = std::max(p - kPaintSpan, 0); i <= std::min(p + kPaintSpan, page_list_.Count() - 1); ++i) {
    const TRect r = PageRect(i);
    if (r.Top > ClientHeight() || r.Bottom + 1 < 0) continue;
    view.InView.push_back(TqvxPaintedPage{i, r, 0});
  }
  return view;
}

// Digests are computed only while everything so far agrees, and a page without one forces the
// repaint. painted_ isn't touched here; the painting that follows renews it.
void TqvxPreviewWorkspace::DrawChangedPages() {
  TqvxPaintedView now = ViewNow();
  bool same = painted_.has_value() && Visible();
  for (TqvxPaintedPage& page : now.InView) {
    if (!same) break;
    const std::optional<uint64_t> digest = PageDigest(preview_pages_, page.Index);
    same = digest.has_value();
    if (same) page.Digest = *digest;
  }
  if (!same || now != *painted_) Invalidate();
}

void TqvxPreviewWorkspace::ScrollToPage(int page_n) {
  // Set while SetPreviewPage is telling the preview its new page, so a call coming back from there
  // can't move the view the user has just scrolled or clicked.
  if (disable_update_) return;
  SetVertPosition(page_list_.GetPageBounds(page_n - 1, LayoutWidth(), rtl_, zoom_).Top - kGap);
}

// The extra gap leaves the same border after the last page as before the first. Needs calling
// again after each new layout.
void TqvxPreviewWorkspace::UpdateScrollRanges() {
  const TPoint max = page_list_.GetMaxBounds();
  SetHorzRange(max.X + kGap);
  SetVertRange(max.Y + kGap);
}

// Only the visible extents follow the new size; the rows stay as they are until CalcPageBounds is
// called.
void TqvxPreviewWorkspace::Resize() {
  TqvxScrollWin::Resize();
  SetHorzPage(ClientWidth());
  SetVertPage(ClientHeight());
}

void TqvxPreviewWorkspace::HorzPositionChanged() {
  offset_.X = HorzPosition();
  Invalidate();
}

void TqvxPreviewWorkspace::VertPositionChanged() {
  // Must come before the page lookup below, and before any painting, since both read offset_.
  offset_.Y = VertPosition();
  Invalidate();
  if (is_thumbnail_ || preview_ == nullptr) return;
  const int found = page_list_.FindPage(offset_.Y, 0);
  // Pages side by side share their row's top: the current page stays
  // current while its row is the one at the top.
  const int current = page_no_ - 1;
  // With two pages per row and page 1 current, FindPage reports page 2; without this test any
  // small scroll would make page 2 current.
  if (found >= 0 && current >= 0 && current < page_list_.Count() &&
      page_list_.ItemAt(current).OffsetY == page_list_.ItemAt(found).OffsetY) {
    return;
  }
  SetPreviewPage(found + 1);
}

// Callers check preview_ first. The local object's destructor clears the flag even when SetPageNo
// throws.
void TqvxPreviewWorkspace::SetPreviewPage(int page_n) {
  disable_update_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{disable_update_};
  preview_->SetPageNo(page_n);
}

void TqvxPreviewWorkspace::Paint() {
  TCanvas* canvas = Canvas();
  auto* control_canvas = dynamic_cast<TControlCanvas*>(canvas);
  const TRect client{0, 0, ClientWidth(), ClientHeight()};
  // Tells whether all of the rectangle that lies in the client area is being repainted. A canvas
  // that isn't a control canvas counts as repainted whole.
  const auto repainted = [&](const TRect& r) {
    return control_canvas == nullptr || control_canvas->RectRepainted(IntersectRect(r, client));
  };
  // What the view shows after this painting. Where only a part is
  // repainted, the rest shows what the last painting drew: the record then
  // holds only where the view and the pages' contents are as they were.
  std::optional<TqvxPaintedView> before = std::move(painted_);
  painted_ = ViewNow();
  // For a thumbnail strip the record is thus dropped after each painting, and DrawChangedPages
  // always repaints it.
  bool known = !is_thumbnail_;  // a thumbnail strip is repainted whole
  // A painting that fails leaves nothing known.
  const ScopeExit forget([&] {
    // Also runs at the early return below, where the record of a view without pages is kept if it
    // is known.
    if (!known) painted_.reset();
  });
  if (!repainted(client)) {
    // The new view has no digests yet, so the old ones are zeroed in a copy; what is left to
    // compare is everything but the contents.
    const auto same_places = [](const TqvxPaintedView& a, const TqvxPaintedView& b) {
      TqvxPaintedView a_places = a;
      for (TqvxPaintedPage& page : a_places.InView) page.Digest = 0;
      return a_places == b;
    };
    known = known && before.has_value() && same_places(*before, *painted_);
  }
  const auto kept_digest = [&](const TqvxPaintedPage& page) -> std::optional<uint64_t> {
    if (!before.has_value()) return std::nullopt;
    for (const TqvxPaintedPage& old : before->InView)
      if (old.Index == page.Index && old.Rect == page.Rect) return old.Digest;
    return std::nullopt;
  };
  canvas->Brush()->SetColor(back_color_);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(TRect{0, 0, ClientWidth(), ClientHeight()});
  if (locked_ || page_list_.Count() == 0 || preview_pages_ == nullptr) return;
  canvas->IntersectClipRect(TRect{0, 0, ClientWidth(), ClientHeight()});

  // The frame of the current page.
  const TRect active = PageRect(page_no_ - 1);
  canvas->Pen()->SetColor(active_frame_color_);
  canvas->Pen()->SetWidth(2);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetMode(pmCopy);
  // Four sides need five points; the last runs one pixel past the first so the outline closes at
  // the upper left corner. The frame lies just outside the page, which is painted afterwards.
  const TPoint frame[] = {{active.Left - 1, active.Top - 1},
                          {active.Right + 1, active.Top - 1},
                          {active.Right + 1, active.Bottom + 1},
                          {active.Left - 1, active.Bottom + 1},
                          {active.Left - 1, active.Top - 2}};
  canvas->Polyline(frame);

  const TqvxSearchState& search = qvxSearchState();
  const int p = page_list_.FindPage(offset_.Y, 0);
  size_t in_view = 0;
  for (int i = std::max(p - kPaintSpan, 0); i <= std::min(p + kPaintSpan, page_list_.Count() - 1); ++i) {
    const TRect r = PageRect(i);
    if (r.Top > ClientHeight() || r.Bottom + 1 < 0) continue;
    // Advances once for each page that passes the test above, in the order ViewNow listed them.
    TqvxPaintedPage& record = painted_->InView.at(in_view++);
    // A page outside the part being repainted keeps its pixels (the
    // search mark reaches a pixel beyond the page).
    if (!canvas->RectVisible(TRect{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1})) {
      // Once `known` is false it stays false for the rest of the painting, and the 0 stored in
      // place of a digest goes away with the record.
      const std::optional<uint64_t> digest = known ? kept_digest(record) : std::nullopt;
      known = digest.has_value();
      record.Digest = digest.value_or(0);
      continue;
    }
    canvas->Pen()->SetColor(frame_color_);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetMode(pmCopy);
    canvas->Brush()->SetColor(clWhite);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Rectangle(r.Left, r.Top, r.Right, r.Bottom - 1);
    // If DrawPage throws, `known` is still false when the scope ends and the record is dropped.
    const bool known_before = known;
    known = false;  // until the page is drawn
    preview_pages_->DrawPage(i, canvas, zoom_, zoom_, r.Left, r.Top);
    known = known_before;
    if (known) {
      // A page drawn only in part shows its new contents only where they
      // are the same as before.
      const TRect drawn{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1};
      const std::optional<uint64_t> digest = PageDigest(preview_pages_, i);
      // When only a strip of a page is repainted, unchanged contents keep the record valid.
      // Changed contents would leave old pixels beside new ones, so the record is dropped and the
      // next DrawChangedPages repaints.
      known = digest.has_value() && (repainted(drawn) || kept_digest(record) == digest);
      record.Digest = digest.value_or(0);
    }
    if (is_thumbnail_) {
      // Drawn after the page so that the 1-based number lies on top of it.
      canvas->Font()->SetName(u"Arial");
      canvas->Font()->SetSize(8);
      canvas->Font()->SetColor(clWhite);
      canvas->Brush()->SetColor(back_color_);
      canvas->TextOut(r.Left + 1, r.Top + 1, u" " + IntToStr(i + 1) + u" ");
    }
    // The hit's box is in zoom 1 pixels and is scaled here: Top 10 and Bottom 22 at zoom 1.5
    // become rows 15 to 33.
    if (search.Found && i == last_found_page_) {
      const int32_t left = RoundInt(search.FoundRect.Left * zoom_);
      const int32_t top = RoundInt(search.FoundRect.Top * zoom_);
      const int32_t right = RoundInt(search.FoundRect.Right * zoom_);
      const int32_t bottom = RoundInt(search.FoundRect.Bottom * zoom_);
      canvas->Pen()->SetColor(clWhite);
      canvas->Pen()->SetWidth(1);
      // Xor with white inverts what is beneath, so the text stays readable. Each row is drawn
      // exactly once, as a second pass would undo the first.
      canvas->Pen()->SetMode(pmXor);
      for (int32_t y = top; y <= bottom; ++y) {
        canvas->MoveTo(r.Left + left - 1, r.Top + y);
        canvas->LineTo(r.Left + right + 1, r.Top + y);
      }
      canvas->Pen()->SetMode(pmCopy);
    }
  }
}

// Mirrors the point instead of the pages, since the list stores unmirrored offsets. With layout
// width 500, scroll-area x 250 becomes 250, inside the page stored at 55 to 255 and shown at 245
// to 445.
int TqvxPreviewWorkspace::PageAtPoint(int32_t x, int32_t y) const {
  const int32_t px = rtl_ ? LayoutWidth() - (x + offset_.X) : offset_.X + x;
  return page_list_.FindPage(offset_.Y + y, px);
}

void TqvxPreviewWorkspace::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // The handler and the focus change come before the checks, so they also happen with no pages,
  // when locked or with other buttons.
  if (on_mouse_down_) on_mouse_down_(this, button, shift, x, y);
  if (CanFocus()) SetFocus();
  if (page_list_.Count() == 0 || locked_ || button != mbLeft) return;
  down_ = true;
  last_point_ = TPoint{x, y};
}

void TqvxPreviewWorkspace::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (page_list_.Count() == 0 || locked_ || is_thumbnail_) return;
  if (down_) {
    // The view moves against the mouse: going from x 100 to 90 adds 10 to the position.
    // last_point_ is renewed at each move, so every step adds just the latest distance.
    SetHorzPosition(HorzPosition() - (x - last_point_.X));
    SetVertPosition(VertPosition() - (y - last_point_.Y));
    last_point_ = TPoint{x, y};
    return;
  }
  const int page = PageAtPoint(x, y);
  if (page < 0 || preview_pages_ == nullptr) return;
  const TRect r = page_list_.GetPageBounds(page, LayoutWidth(), rtl_, zoom_);
  // Starts as the default and is handed to the hit test, so the cursor set afterwards is the
  // default unless an object under the mouse asks for another.
  TCursor cursor = default_cursor_;
  preview_pages_->ObjectOver(page, x, y, mbLeft, {}, zoom_, r.Left - offset_.X, r.Top - offset_.Y, false, cursor,
                             false);
  SetCursor(cursor);
}

void TqvxPreviewWorkspace::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Runs for any button, and even while the workspace is locked or empty.
  if (!is_thumbnail_ && preview_ != nullptr && preview_->on_click_) preview_->on_click_(preview_);
  if (page_list_.Count() == 0 || locked_) return;
  down_ = false;
  const int page = PageAtPoint(x, y);
  // Any button makes the page current, also in a thumbnail strip; the hit test below is for the
  // other buttons and the main view.
  if (preview_ != nullptr) SetPreviewPage(page + 1);
  if (is_thumbnail_ || button == mbRight || page < 0 || preview_pages_ == nullptr) return;
  const TRect r = page_list_.GetPageBounds(page, LayoutWidth(), rtl_, zoom_);
  TCursor cursor = default_cursor_;
  const uint32_t now = GetTickCount();
  // 0 in time_offset_ means no earlier click to pair with. With a limit of 500 ms, clicks at 1000,
  // 1200 and 1300 give single, double, single, because the double click resets it. The unsigned
  // difference stays right when the tick count wraps.
  const bool double_click = time_offset_ != 0 && now - time_offset_ <= GetDoubleClickTime();
  time_offset_ = double_click ? 0 : now;
  preview_pages_->ObjectOver(page, x, y, button, shift, zoom_, r.Left - offset_.X, r.Top - offset_.Y, true, cursor,
                             double_click);
}

void TqvxPreviewWorkspace::DblClick() {
  // Only the preview's event is raised here; double clicks on page objects are timed in MouseUp.
  if (!is_thumbnail_ && preview_ != nullptr && preview_->on_dbl_click_) preview_->on_dbl_click_(preview_);
}

void TqvxPreviewWorkspace::KeyDown(uint16_t& key, TShiftState shift) {
  TqvxScrollWin::KeyDown(key, shift);
  // The base class sees the key first, and a key it has set to 0 goes no further.
  if (preview_ != nullptr && key != 0) preview_->HandleKey(key, shift);
}

bool TqvxPreviewWorkspace::DoMouseWheel(TShiftState shift, int32_t wheel_delta, TPoint mouse_pos) {
  // The form's handler is asked only when the base class reports the wheel as not handled.
  if (TqvxScrollWin::DoMouseWheel(shift, wheel_delta, mouse_pos)) return true;
  TCustomForm* form = GetParentForm();
  if (form == nullptr || !form->on_mouse_wheel_) return false;
  bool handled = false;
  form->on_mouse_wheel_(form, shift, wheel_delta, mouse_pos, handled);
  return handled;
}

// Resumes after record LastHit of page last_found_page_, then goes on page by page. A match must
// lie within one text record, so words drawn as two records aren't found together.
void TqvxPreviewWorkspace::FindNextText() {
  TqvxSearchState& search = qvxSearchState();
  search.Found = false;
  if (preview_pages_ == nullptr) return;
  const String wanted = search.CaseSensitive ? search.Text : AnsiUpperCase(search.Text);
  while (last_found_page_ < preview_pages_->Count()) {
    // The recording is reused while the search stays on a page, so SetEMFImagePage(-1) is needed
    // once the page's contents have changed.
    if (emf_image_ == nullptr || emf_image_page_ != last_found_page_) {
      emf_image_ = std::make_unique<TMetafile>();
      {
        // The inner block destroys the canvas, ending the recording, before Records is read.
        TMetafileCanvas canvas(emf_image_.get());
        preview_pages_->DrawPage(last_found_page_, &canvas, 1, 1, 0, 0);
      }
      emf_image_page_ = last_found_page_;
    }
    search.RecordCount = 0;
    for (const TMetafileRecord& record : emf_image_->Records()) {
      // Counts records of all kinds, not just text, so the index means the same on the next call.
      // With LastHit 4, records 0 to 4 are passed over and a match at 7 becomes the new LastHit.
      const int index = search.RecordCount++;
      if (record.Kind != TMetafileRecordKind::Text || index <= search.LastHit) continue;
      const String text = search.CaseSensitive ? record.Text : AnsiUpperCase(record.Text);
      if (text.find(wanted) == String::npos) continue;
      search.Found = true;
      search.FoundRect = record.Bounds;
      search.LastHit = index;
      break;
    }
    if (search.Found) {
      const TRect page = page_list_.GetPageBounds(last_found_page_, LayoutWidth(), rtl_, zoom_);
      const int32_t hit_top = RoundInt(search.FoundRect.Top * zoom_);
      const int32_t hit_bottom = RoundInt(search.FoundRect.Bottom * zoom_);
      const int32_t hit_left = RoundInt(search.FoundRect.Left * zoom_);
      const int32_t hit_right = RoundInt(search.FoundRect.Right * zoom_);
      // Scrolls only if the hit isn't wholly in view, and then puts its bottom 20 pixels above the
      // lower edge. With the hit's bottom at 1510 and a client height of 600 the position becomes
      // 930, and the hit ends at 580.
      if (page.Top + hit_top < offset_.Y || ClientHeight() + offset_.Y < page.Top + hit_bottom) {
        SetVertPosition(page.Top + hit_bottom - ClientHeight() + 20);
      }
      if (page.Left + hit_left < offset_.X || ClientWidth() + offset_.X < page.Left + hit_right) {
        SetHorzPosition(page.Left + hit_right - ClientWidth() + 20);
      }
      // Needed even without scrolling, so that the new mark appears and the old one goes.
      Invalidate();
      return;
    }
    // Record indexes start again on each page, so the next page has to be searched from its first
    // record.
    search.LastHit = -1;
    ++last_found_page_;
  }
  // last_found_page_ now equals the page count, so further calls come straight here until
  // SetLastFoundPage moves it back.
  platform::ShowMessage(qvxSharedResources().Get(u"clStrNotFound"));
}

}  // namespace report

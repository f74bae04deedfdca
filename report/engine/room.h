// The room on the page and column being filled: the paper's printable
// bottom, the footers that still print there, the bands the opening page
// still prints above, the left and top of the page column and the block
// being kept. Every placement, split, break, paste of a kept block and
// outline entry asks it; nothing else reckons room. A page height a
// script sets is its paper's bottom from then on.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "report/model/engine_base.h"

namespace report {

class TqvxBand;

class TqvxRoom {
 public:
  // How far a band may reach past the room it has, for rounding; also
  // how close two places are to be one.
  static constexpr Extended kTolerance = 0.0001;
  // The room of an endless page: its bottom, and the free space below
  // any place on it.
  static constexpr Extended kEndless = 1000000;

  // A template page starts: its printable height, whether it grows with
  // its content, and its column and page footer (nil when none).
  void StartPage(Extended paper_bottom, bool endless, const TqvxBand* column_footer, const TqvxBand* page_footer);
  // An endless page grew to this height.
  void SetPaperBottom(Extended value) { paper_bottom_ = value; }
  // The printable height was set while the template page runs (by a
  // script): this page and the next ones end there.
  void SetPageHeight(Extended value) { paper_bottom_ = own_paper_bottom_ = value; }
  // Whether the page being filled grows with its content (not on the
  // previous page's room).
  [[nodiscard]] bool Endless() const { return endless_; }
  // An endless page is at least this tall: its overlay lies on it.
  void SetLeastHeight(Extended value) { least_height_ = value; }
  // Where the footers ending an endless page begin, output having reached
  // `y`: low enough for the page to hold its overlay.
  [[nodiscard]] Extended EndlessEnd(Extended y) const { return std::max(y, least_height_ - Footers()); }
  // An endless page's height, output having reached `y`: down to there
  // and its footers.
  [[nodiscard]] Extended EndlessHeight(Extended y) const { return y + Footers(); }

  // A fresh prepared page opens: no earlier footer lies on it, and the
  // footers' heights are measured again.
  void OpenPage();
  // Output goes on on a page whose page footer of that height printed
  // already, nullopt when none lies there (a page printed on the previous
  // page's room): that page's printable bottom is the paper's, also for an
  // endless page (its own pages grow).
  void ShareWithPrevious(std::optional<Extended> footer_height, Extended paper_bottom) {
    previous_footer_ = footer_height;
    paper_bottom_ = paper_bottom;
    endless_ = false;
  }
  [[nodiscard]] std::optional<Extended> PreviousFooter() const { return previous_footer_; }
  // A footer's height calculated with the data of the row being placed
  // (or of the page opening), and the height it printed at last on this
  // template page where that was more than calculated (its events set its
  // text): the data of another page's last row does not count here.
  void Measured(const TqvxBand* footer, Extended height) { Note(measured_, footer, height); }
  // Whether the footer was measured since the prepared page opened.
  [[nodiscard]] bool WasMeasured(const TqvxBand* footer) const;
  void Printed(const TqvxBand* footer, Extended height);
  // The height kept free for a footer: the most of its designed,
  // measured and last printed height.
  [[nodiscard]] Extended FooterRoom(const TqvxBand* footer) const;
  // What the footers at this page's bottom take: its column footer and
  // the page footer lying there, the previous page's where one does (its
  // own is not printed there then).
  [[nodiscard]] Extended Footers() const;

  // Bands the opening page prints below the one being placed (the page
  // header after the title): their height is not room.
  void Reserve(Extended height) { reserved_ = height; }

  // The paper's printable bottom; kEndless on an endless page.
  [[nodiscard]] Extended PaperBottom() const { return endless_ ? kEndless : paper_bottom_; }
  // The top of the footers: nothing else prints below it.
  [[nodiscard]] Extended Bottom() const { return PaperBottom() - Footers() - reserved_; }
  // Room left below `y`; an endless page has no end.
  [[nodiscard]] Extended Free(Extended y) const { return endless_ ? kEndless : Bottom() - y; }
  // Whether `height` fits from `top`.
  [[nodiscard]] bool Fits(Extended top, Extended height) const { return top + height <= Bottom() + kTolerance; }
  // The same on a fresh page of the template page, with its own paper and
  // footers (a page printed on the previous page's room has that page's).
  [[nodiscard]] Extended FreshBottom() const;
  [[nodiscard]] Extended FreeFresh(Extended y) const { return own_endless_ ? kEndless : FreshBottom() - y; }
  [[nodiscard]] bool FitsFresh(Extended top, Extended height) const {
    return top + height <= FreshBottom() + kTolerance;
  }
  // The room after a break: on a fresh page (`page`) its own, in the next
  // column of this page this page's.
  [[nodiscard]] Extended FreeAfterBreak(Extended top, bool page) const { return page ? FreeFresh(top) : Free(top); }
  [[nodiscard]] bool FitsAfterBreak(Extended top, Extended height, bool page) const {
    return page ? FitsFresh(top, height) : Fits(top, height);
  }
  [[nodiscard]] bool Past(Extended y) const { return y > Bottom() + kTolerance; }
  // Whether output at `y` (right below the headers reprinted atop a page
  // column and a gap an event left under them) has no room for `height`
  // that the place after the next break, `top` of a fresh page (`page`) or
  // of the next column, has: it goes on there.
  [[nodiscard]] bool GoesOnPast(Extended y, Extended height, Extended top, bool page) const {
    return Past(y + height) && FitsAfterBreak(top, height, page);
  }
  // Whether a break passes over the next page column, output going on at
  // `page_top` of a fresh page instead of `column_top`: that column (below
  // a tall title) has no room for `height` where a page has.
  [[nodiscard]] bool SkipsColumn(Extended column_top, Extended page_top, Extended height) const {
    return !FitsAfterBreak(column_top, height, false) && FitsAfterBreak(page_top, height, true);
  }
  // Whether a fresh page below `page_top` has more room than the next
  // column of this page below `column_top`.
  [[nodiscard]] bool PageHasMore(Extended column_top, Extended page_top) const {
    return !endless_ && Below(FreeFresh(page_top), Free(column_top));
  }
  // Whether the bands printed on every page (the headers above `top`, the
  // footers) take part of the paper's room below `top`.
  [[nodiscard]] bool Shared(Extended top) const {
    return !endless_ && (top > kTolerance || Below(paper_bottom_, Bottom()));
  }
  // Whether `height` fits between `top` and the paper's bottom, footers
  // aside (a footer itself).
  [[nodiscard]] bool FitsPaper(Extended top, Extended height) const {
    return endless_ || top + height <= paper_bottom_ + kTolerance;
  }
  [[nodiscard]] static bool Same(Extended a, Extended b) { return a - b < kTolerance && b - a < kTolerance; }
  [[nodiscard]] static bool Below(Extended a, Extended b) { return a > b + kTolerance; }

  // The page column being filled: its left edge and where its output
  // starts (below the page header).
  void SetColumn(Extended left, Extended top) {
    column_left_ = left;
    column_top_ = top;
  }
  [[nodiscard]] Extended ColumnLeft() const { return column_left_; }
  [[nodiscard]] Extended ColumnTop() const { return column_top_; }
  // The width of the template page's columns; 0 when it has one.
  void SetColumnWidth(Extended value) { column_width_ = value; }
  // The right edge of the page column, on paper `paper_right` wide.
  [[nodiscard]] Extended ColumnRight(Extended paper_right) const {
    return column_width_ > 0 ? std::min(paper_right, column_left_ + column_width_) : paper_right;
  }

  // The block being kept, from `top`; the band waiting to print after it
  // when it has to move.
  void Keep(Extended top) { keep_top_ = top; }
  void Unkeep() { keep_top_ = 0; }
  [[nodiscard]] Extended KeepTop() const { return keep_top_; }
  // How far the block reaches down from its top when output is at `y`.
  [[nodiscard]] Extended KeepHeight(Extended y) const { return y - keep_top_; }
  void Wait(Extended height) { waiting_ = height; }
  [[nodiscard]] Extended Waiting() const { return waiting_; }
  // Whether the block, which reaches down to `y`, fits with the waiting
  // band when it starts at `top` of a fresh page (`page`) or the next
  // column.
  [[nodiscard]] bool KeepFits(Extended top, Extended y, bool page) const {
    return FitsAfterBreak(top, KeepHeight(y) + waiting_, page);
  }
  // Whether anything was output since the block began.
  [[nodiscard]] bool KeepHolds(Extended y) const { return !Same(y, keep_top_) && y > keep_top_; }

 private:
  using Heights = std::vector<std::pair<const TqvxBand*, Extended>>;
  static void Note(Heights& heights, const TqvxBand* footer, Extended height);

  Extended paper_bottom_ = 0;
  Extended own_paper_bottom_ = 0;  // the template page's own
  bool endless_ = false;
  bool own_endless_ = false;  // the template page's own
  Extended least_height_ = 0;
  const TqvxBand* column_footer_ = nullptr;
  const TqvxBand* page_footer_ = nullptr;
  Extended column_footer_height_ = 0;
  Extended page_footer_height_ = 0;
  std::optional<Extended> previous_footer_;
  Extended reserved_ = 0;
  Heights measured_;
  Heights printed_;
  Extended column_left_ = 0;
  Extended column_top_ = 0;
  Extended column_width_ = 0;
  Extended keep_top_ = 0;
  Extended waiting_ = 0;
};

}  // namespace report

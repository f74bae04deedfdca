// The room on the page and column being filled.
#include "report/engine/room.h"

#include <algorithm>

#include "report/model/band.h"

namespace report {

void TqvxRoom::StartPage(Extended paper_bottom, bool endless, const TqvxBand* column_footer,
                         const TqvxBand* page_footer) {
  paper_bottom_ = paper_bottom;
  own_paper_bottom_ = paper_bottom;
  endless_ = endless;
  own_endless_ = endless;
  least_height_ = 0;
  column_footer_ = column_footer;
  page_footer_ = page_footer;
  // Designed heights: a footer being calculated has another one.
  column_footer_height_ = column_footer != nullptr ? column_footer->Height() : 0;
  page_footer_height_ = page_footer != nullptr ? page_footer->Height() : 0;
  previous_footer_.reset();
  reserved_ = 0;
  measured_.clear();
  printed_.clear();
  column_left_ = 0;
  column_top_ = 0;
  keep_top_ = 0;
  waiting_ = 0;
}

// Undoes what ShareWithPrevious or SetPaperBottom did to the current page by copying the own
// values back. printed_ stays, so a footer that outgrew its calculated height keeps that room on
// the template page's later pages.
void TqvxRoom::OpenPage() {
  previous_footer_.reset();
  paper_bottom_ = own_paper_bottom_;
  endless_ = own_endless_;
  reserved_ = 0;
  measured_.clear();
}

// Keeps one entry per footer; a later height replaces the earlier one even when it is smaller.
void TqvxRoom::Note(Heights& heights, const TqvxBand* footer, Extended height) {
  for (auto& [band, value] : heights) {
    if (band != footer) continue;
    value = height;
    return;
  }
  heights.emplace_back(footer, height);
}

bool TqvxRoom::WasMeasured(const TqvxBand* footer) const {
  return std::any_of(measured_.begin(), measured_.end(), [footer](const auto& noted) { return noted.first == footer; });
}

void TqvxRoom::Printed(const TqvxBand* footer, Extended height) {
  Extended measured = 0;
  for (const auto& [band, value] : measured_)
    if (band == footer) measured = value;
  // Noting 0 withdraws an earlier excess: measured 20 and printed 30 keeps 30, but a later print
  // at 20 drops it. A footer not measured since the page opened compares against 0, so its printed
  // height is kept.
  Note(printed_, footer, Below(height, measured) ? height : 0);
}

Extended TqvxRoom::FooterRoom(const TqvxBand* footer) const {
  if (footer == nullptr) return 0;
  // The designed height is the floor; noted heights can only raise it.
  Extended room = footer == column_footer_ ? column_footer_height_ : footer == page_footer_ ? page_footer_height_ : 0;
  for (const Heights* heights : {&measured_, &printed_}) {
    for (const auto& [band, height] : *heights)
      if (band == footer) room = std::max(room, height);
  }
  return room;
}

Extended TqvxRoom::Footers() const {
  // A previous footer replaces the page footer's room even when its height is 0; only nullopt
  // falls back.
  return FooterRoom(column_footer_) + previous_footer_.value_or(FooterRoom(page_footer_));
}

Extended TqvxRoom::FreshBottom() const {
  // previous_footer_ is left out because a fresh page has no earlier footer on it.
  return (own_endless_ ? kEndless : own_paper_bottom_) - FooterRoom(column_footer_) - FooterRoom(page_footer_) -
         reserved_;
}

}  // namespace report

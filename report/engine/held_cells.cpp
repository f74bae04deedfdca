// The cells held for the pages to the right of a kept block's page.
#include "report/engine/held_cells.h"

#include <algorithm>

#include "report/model/xml_document.h"

namespace report {

// Holds cells back in one item per page to the right until the caller takes them out for placing.
// Note records how many cells each page has and how often cells were placed; StartBlock turns such
// a mark into the block's start on each page, and TakeBlock cuts there. Hold replaces whatever is
// held, so the rest must be taken out first.
TqvxHeldCells::TqvxHeldCells() = default;
TqvxHeldCells::~TqvxHeldCells() = default;

TqvxXMLItem& TqvxHeldCells::OnPage(size_t k) {
  while (pages_.size() <= k) pages_.push_back(std::make_unique<TqvxXMLItem>());
  return *pages_[k];
}

TqvxHeldCells::Mark TqvxHeldCells::Note() const {
  Mark mark;
  for (const std::unique_ptr<TqvxXMLItem>& cells : pages_) mark.Counts.push_back(cells->Count());
  mark.Placed = placed_;
  return mark;
}

TqvxHeldCells::Mark TqvxHeldCells::InBlock(const Mark& mark) const {
  Mark within;
  if (mark.Placed != placed_) return within;
  for (size_t k = 0; k < mark.Counts.size(); ++k) {
    // A block start of 3 turns a mark of 5 into 2; a page without a recorded start counts from 0.
    const int before = k < block_start_.size() ? block_start_[k] : 0;
    within.Counts.push_back(std::max(mark.Counts[k] - before, 0));
  }
  return within;
}

void TqvxHeldCells::StartBlock(const Mark& mark) {
  if (mark.Placed == placed_) {
    block_start_ = mark.Counts;
  } else {
    block_start_.clear();
  }
}

TqvxHeldCells::Pages TqvxHeldCells::TakeBlock() {
  Pages block;
  for (size_t k = 0; k < pages_.size(); ++k) {
    // The loop below reads the same index each time and relies on AddItem removing the item from
    // its old parent.
    const int before = k < block_start_.size() ? block_start_[k] : 0;
    block.push_back(std::make_unique<TqvxXMLItem>());
    while (pages_[k]->Count() > before) block.back()->AddItem(pages_[k]->ItemAt(before));
  }
  block_start_.clear();
  // A page to the right that holds none of either's cells is not opened
  // for it.
  for (Pages* cells : {&pages_, &block}) {
    while (!cells->empty() && cells->back()->Count() == 0) cells->pop_back();
  }
  return block;
}

void TqvxHeldCells::Hold(Pages pages) { pages_ = std::move(pages); }

TqvxHeldCells::Pages TqvxHeldCells::TakeAll() {
  Pages pages = std::move(pages_);
  pages_.clear();
  block_start_.clear();
  // Advancing the count makes earlier marks stale for InBlock and StartBlock. Taking nothing
  // leaves them valid.
  if (!pages.empty()) ++placed_;
  return pages;
}

void TqvxHeldCells::ForEachCell(const std::function<void(TqvxXMLItem&)>& visit) const {
  for (const std::unique_ptr<TqvxXMLItem>& cells : pages_) {
    for (int i = 0; i < cells->Count(); ++i) visit(*cells->ItemAt(i));
  }
}

void TqvxHeldCells::Clear() {
  pages_.clear();
  block_start_.clear();
}

}  // namespace report

// The cells that rows being kept run onto the pages to the right of
// their page: held back until the block has its place, then put on those
// pages. The cells held for the rows before a kept block stay where they
// are when the block moves.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace report {

class TqvxXMLItem;

class TqvxHeldCells {
 public:
  // One item per page to the right, the nearest first.
  using Pages = std::vector<std::unique_ptr<TqvxXMLItem>>;
  // How many cells were held on each page to the right, and after how
  // many placings.
  struct Mark {
    std::vector<int> Counts;
    int Placed = -1;
  };

  TqvxHeldCells();
  ~TqvxHeldCells();
  TqvxHeldCells(const TqvxHeldCells&) = delete;
  TqvxHeldCells& operator=(const TqvxHeldCells&) = delete;

  [[nodiscard]] bool Empty() const { return pages_.empty(); }
  // The cells held for the k-th page to the right (0: the nearest), a new
  // item when none were held there yet.
  TqvxXMLItem& OnPage(size_t k);
  [[nodiscard]] Mark Note() const;
  // `mark`, noted inside the block being kept, reckoned from the block's
  // start, for when the block's cells are held alone (TakeBlock, Hold);
  // no counts when cells were placed since it was noted (every cell held
  // is past it). Its Placed is left to the caller.
  [[nodiscard]] Mark InBlock(const Mark& mark) const;
  // The kept block's cells begin at `mark`; when held cells were placed
  // since (with the earlier rows' cells), every held cell is the block's.
  void StartBlock(const Mark& mark);
  // Every held cell is the block's.
  void StartBlock() { block_start_.clear(); }
  // Takes the block's cells out; those of the rows before it stay held.
  // A page to the right holding none of either's cells is dropped.
  Pages TakeBlock();
  // Holds a block's cells taken out before (none are held meanwhile).
  void Hold(Pages pages);
  // Takes every held cell out to be placed.
  Pages TakeAll();
  // Each cell held, on every page to the right.
  void ForEachCell(const std::function<void(TqvxXMLItem&)>& visit) const;
  void Clear();

 private:
  Pages pages_;
  // Where the block being kept begins on each page (none: at the start).
  std::vector<int> block_start_;
  // How often held cells were taken out to be placed.
  int placed_ = 0;
};

}  // namespace report

// The cells held for the pages to the right of a kept block's page: the
// block's own cells are taken out to move with it, those of the rows
// before it stay.
#include "report/engine/held_cells.h"

#include <gtest/gtest.h>

#include <vector>

#include "report/model/xml_document.h"

namespace report {
namespace {

// How many cells each page to the right holds.
std::vector<int> Counts(const TqvxHeldCells::Pages& pages) {
  std::vector<int> counts;
  for (const auto& cells : pages) counts.push_back(cells->Count());
  return counts;
}

void HoldCells(TqvxHeldCells& held, size_t page, int count) {
  for (int i = 0; i < count; ++i) held.OnPage(page).Add();
}

TEST(HeldCellsTest, OnlyTheBlocksOwnCellsMoveWithIt) {
  TqvxHeldCells held;
  // The rows before the block: two cells on the first page to the right.
  HoldCells(held, 0, 2);
  held.StartBlock(held.Note());
  // The block's rows: one more there, and three on the second page.
  HoldCells(held, 0, 1);
  HoldCells(held, 1, 3);
  EXPECT_EQ(Counts(held.TakeBlock()), (std::vector<int>{1, 3}));
  // The earlier rows' cells stay; a page left with none is not opened.
  EXPECT_EQ(Counts(held.TakeAll()), (std::vector<int>{2}));
  EXPECT_TRUE(held.Empty());
}

TEST(HeldCellsTest, AMarkTakenBeforeTheHeldCellsWerePlacedMakesEveryCellTheBlocks) {
  TqvxHeldCells held;
  HoldCells(held, 0, 2);
  const TqvxHeldCells::Mark mark = held.Note();
  // The two cells go on their page; the block's cell is held after.
  EXPECT_EQ(Counts(held.TakeAll()), (std::vector<int>{2}));
  HoldCells(held, 0, 1);
  held.StartBlock(mark);
  EXPECT_EQ(Counts(held.TakeBlock()), (std::vector<int>{1}));
  EXPECT_TRUE(held.Empty());
}

}  // namespace
}  // namespace report

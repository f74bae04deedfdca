// The diagnosis rows of a morbidity report, read from its row table
// (app/data/rows_<name>.txt, built into the program): which rows a visit's
// category and subdivision match, and the chapters that group the rows.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "platform/core/ustring.h"

namespace app {

using platform::String;

// A chapter subtotal: rows first..last; `prefix` + printed column names its memos.
struct TRowChapter {
  int slot = 0;
  int first = 0;
  int last = 0;
  String prefix;
};

class TRowTable {
 public:
  // Reads the text of a row table; a malformed line raises EReportRunError
  // naming `source`, the line and what is wrong.
  static TRowTable Parse(std::string_view text, std::string_view source);

  [[nodiscard]] int RowCount() const { return row_count_; }
  [[nodiscard]] const std::vector<TRowChapter>& Chapters() const { return chapters_; }
  // The rows the visit matches, ascending, each once, into `rows` (cleared first).
  void MatchingRows(const String& category, const String& subdivision, std::vector<int>& rows) const;

 private:
  struct Test {
    int row;
    bool only;                  // subdivision must be one of `subs`; else none of them
    std::vector<String> subs;
  };
  static constexpr int kCategories = 26 * 100;
  // Tests per category (letter x 100 + number), in row order.
  std::array<std::vector<Test>, kCategories> by_category_;
  std::vector<TRowChapter> chapters_;
  int row_count_ = 0;
};

// The built-in row table "adult", "youth" or "children", read once.
const TRowTable& LoadRowTable(std::string_view name);

}  // namespace app

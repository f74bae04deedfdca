// The vocabulary of local sorting and of value comparison in the record
// list: sort types, comparison options, and the sort columns that the
// IndexFieldNames text ("Name DESC CIS; ID") parses into.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dataaccess {

class TFieldDesc;

enum TSortType : uint8_t { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };

// A set of TCompareOption bits.
enum TCompareOption : uint8_t {
  coCaseInsensitive = 1,
  coPartialKey = 2,       // the value matches the start of the field
  coPartialCompare = 4,   // the value matches anywhere in the field
  coOrdinalCompare = 8    // bytes or code units instead of the locale's order
};
using TCompareOptions = uint8_t;

struct TSortColumn {
  TFieldDesc* FieldDesc = nullptr;  // not owned
  bool DescendingOrder = false;
  TSortType SortType = stCaseSensitive;
};

// The ordered sort columns; owns them.
class TSortColumns {
 public:
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TSortColumn* Items(int index) const { return items_[static_cast<size_t>(index)].get(); }
  TSortColumn* Add() {
    items_.push_back(std::make_unique<TSortColumn>());
    return items_.back().get();
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TSortColumn>> items_;
};

}  // namespace dataaccess

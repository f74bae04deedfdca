// Deleting rows one after another through the dataset: half of a result
// deleted from its first row on, from its last, and every other row, with
// cached updates against the same run without them (the peer), at several
// sizes, and rows appended under cached updates deleted again. With cached
// updates the deleted rows stay in the list, hidden; the time per row must
// not grow with their number.
//   dataaccess_cached_delete_bench [rows ...]   (default 10000 40000 80000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/dataaccess/common/wide_result.h"
#include "bench/support/bench_process.h"
#include "dataaccess/common/mem_data_set.h"

using namespace dataaccess;

namespace {

using bench::ResultDataSet;

enum class Walk { FromFirst, FromLast, EveryOther };

// Seconds to delete half of `rows` rows; `appended`: rows appended under
// cached updates (pending inserts), else fetched ones.
double DeleteHalf(long rows, bool cached, Walk walk, bool appended, long& left) {
  ResultDataSet ds;
  ds.SetCachedUpdates(cached);
  ds.Open();
  ds.SetLocalUpdate(!appended);
  ds.Fill(rows);
  ds.SetLocalUpdate(false);
  if (walk == Walk::FromLast) ds.Last(); else ds.First();
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < rows / 2; ++i) {
    ds.Delete();
    if (walk == Walk::EveryOther) ds.Next();
  }
  const double s = bench::Seconds(t0);
  left = ds.RecordCount();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 40000, 80000};
  bool ok = true;
  const struct {
    Walk walk;
    bool appended;
    const char* name;
  } walks[] = {{Walk::FromFirst, false, "from the first"},
               {Walk::FromLast, false, "from the last"},
               {Walk::EveryOther, false, "every other"},
               {Walk::EveryOther, true, "appended, every other"},
               {Walk::FromLast, true, "appended, from the last"}};
  for (const auto& w : walks) {
    for (long rows : sizes) {
      long left_plain = 0;
      long left_cached = 0;
      const double plain = DeleteHalf(rows, false, w.walk, w.appended, left_plain);
      const double cached = DeleteHalf(rows, true, w.walk, w.appended, left_cached);
      std::printf("%-23s rows %6ld, %ld deleted: plain %8.4f s, cached updates %8.4f s, ratio %6.1f\n", w.name, rows,
                  rows / 2, plain, cached, cached / plain);
      ok = ok && left_plain == rows - rows / 2 && left_cached == left_plain;
    }
  }
  return ok ? 0 : 1;
}

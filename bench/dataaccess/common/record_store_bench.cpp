// Appends and walks a report-sized result in the in-memory record list:
// rows of 40 fields (fixed-width strings, dates and integers, as the
// statistics queries return them) and prints the time per row and the
// memory per row against the raw size of the data.
//   dataaccess_common_bench [rows]   (default 1000000)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/dataaccess/common/wide_result.h"
#include "bench/support/bench_process.h"
#include "dataaccess/common/data.h"
#include "dataaccess/common/mem_data.h"
#include "platform/core/variant.h"

using namespace dataaccess;

namespace {

using bench::Column;
using bench::Columns;
using bench::Seconds;

// Bytes the values themselves take: characters, 4-byte day numbers,
// 8-byte date-times, the integers' own widths.
size_t RawRowSize() {
  size_t n = 0;
  for (const Column& c : Columns()) {
    switch (c.type) {
      case dcString: n += c.length; break;
      case dcDate: n += 4; break;
      case dcDateTime: n += 8; break;
      case dcInt16: n += 2; break;
      case dcInt32: n += 4; break;
      default: n += 8; break;
    }
  }
  return n;
}

class ResultStore : public bench::WideResult {
 public:
  ResultStore() { Open(); }
};

size_t HeapInUse() { return mallinfo2().uordblks; }

// Appends `rows` rows; returns the seconds taken.
double AppendRows(ResultStore& store, long rows) {
  const auto t0 = std::chrono::steady_clock::now();
  bench::AppendWideRows(store, rows);
  return Seconds(t0);
}

// Walks forward reading every field in its exchange form.
double WalkFields(ResultStore& store, uint64_t& checksum, long& seen) {
  void* rec = store.AllocRecBuf();
  char buf[128];
  const auto t0 = std::chrono::steady_clock::now();
  store.SetToBegin();
  seen = 0;
  for (store.GetNextRecord(rec); !store.Eof(); store.GetNextRecord(rec)) {
    for (int f = 1; f <= store.FieldCount(); ++f) {
      bool blank;
      store.GetField(f, rec, buf, blank);
      checksum += static_cast<uint8_t>(buf[0]);
    }
    ++seen;
  }
  const double s = Seconds(t0);
  store.FreeRecBuf(rec);
  return s;
}

// Walks backward reading every field as a Variant, as a dataset field does.
double WalkVariants(ResultStore& store, uint64_t& checksum) {
  void* rec = store.AllocRecBuf();
  platform::Variant v;
  const auto t0 = std::chrono::steady_clock::now();
  store.SetToEnd();
  for (store.GetPriorRecord(rec); !store.Bof(); store.GetPriorRecord(rec)) {
    for (int f = 1; f <= store.FieldCount(); ++f) {
      store.GetFieldAsVariant(f, rec, v);
      checksum += v.VarType();
    }
  }
  const double s = Seconds(t0);
  store.FreeRecBuf(rec);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  // Freed memory stays with the process, so that the second round shows
  // the store's own cost without the first touch of fresh pages.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  uint64_t checksum = 0;
  long seen = 0;

  const size_t heap_before = HeapInUse();
  auto* store = new ResultStore;
  const int record_size = store->RecordSize();
  const double append_cold = AppendRows(*store, rows);
  const size_t heap_after = HeapInUse();
  const double walk = WalkFields(*store, checksum, seen);
  const double walk_variant = WalkVariants(*store, checksum);
  auto t0 = std::chrono::steady_clock::now();
  delete store;
  const double free_s = Seconds(t0);

  store = new ResultStore;
  const double append_warm = AppendRows(*store, rows);
  const double walk_warm = WalkFields(*store, checksum, seen);
  delete store;

  const double per_row = static_cast<double>(heap_after - heap_before) / static_cast<double>(rows);
  const auto ns = [rows](double s) { return s * 1e9 / static_cast<double>(rows); };
  std::printf("rows %ld, fields %zu, record size %d bytes, raw data %zu bytes per row\n", rows, Columns().size(),
              record_size, RawRowSize());
  std::printf("append, fresh memory:  %8.1f ns per row (%.2f s)\n", ns(append_cold), append_cold);
  std::printf("append, reused memory: %8.1f ns per row (%.2f s)\n", ns(append_warm), append_warm);
  std::printf("walk, GetField:        %8.1f ns per row (%.2f s; again %.2f s)\n", ns(walk), walk, walk_warm);
  std::printf("walk, Variant:         %8.1f ns per row (%.2f s)\n", ns(walk_variant), walk_variant);
  std::printf("free:                  %8.1f ns per row (%.2f s)\n", ns(free_s), free_s);
  std::printf("memory:                %8.1f bytes per row, %.2f x the raw data\n", per_row,
              per_row / static_cast<double>(RawRowSize()));
  std::printf("(rows walked %ld, checksum %llu)\n", seen, static_cast<unsigned long long>(checksum));
  return seen == rows ? 0 : 1;
}

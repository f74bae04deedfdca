// The dataset layer's overhead: a report-sized result (rows of 40 fields:
// fixed-width strings, dates, date-times and integers, as the statistics
// queries return them) walked through TMemDataSet reading every field,
// against the same walk on the record store directly, in the same run.
//   dataaccess_dataset_bench [rows]   (default 1000000)
// Two pairs: native values (TField::GetData against TData::GetField), and
// typed values (the fields' AsString / AsInteger / AsDateTime against the
// store's Variant read).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dataaccess/common/wide_result.h"
#include "bench/support/bench_process.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/mem_data_set.h"
#include "platform/core/variant.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

using namespace dataaccess;

namespace {

using bench::Columns;
using bench::ResultDataSet;
using bench::Seconds;

// Baseline for the native values: the record buffer is allocated before the clock starts and freed
// after it stops, so the time covers the walk alone.
double WalkStore(TData& store, uint64_t& checksum) {
  void* rec = store.AllocRecBuf();
  char buf[128];
  const auto t0 = std::chrono::steady_clock::now();
  store.SetToBegin();
  // The first fetch stands in the loop header and Eof is tested after each fetch, so the body runs
  // only for a record that was read.
  for (store.GetNextRecord(rec); !store.Eof(); store.GetNextRecord(rec)) {
    for (int f = 1; f <= store.FieldCount(); ++f) {
      bool blank;
      store.GetField(f, rec, buf, blank);
      // Adding a byte to the checksum, which main prints, gives each read a result that is used.
      // Store fields are numbered from 1, the dataset's from 0.
      checksum += static_cast<uint8_t>(buf[0]);
    }
  }
  const double s = Seconds(t0);
  store.FreeRecBuf(rec);
  return s;
}

// The counterpart of WalkDataSetTyped. One Variant serves every field, and only its type code
// enters the checksum, so the sum says nothing about the values.
double WalkStoreVariants(TData& store, uint64_t& checksum) {
  void* rec = store.AllocRecBuf();
  platform::Variant v;
  const auto t0 = std::chrono::steady_clock::now();
  store.SetToBegin();
  for (store.GetNextRecord(rec); !store.Eof(); store.GetNextRecord(rec)) {
    for (int f = 1; f <= store.FieldCount(); ++f) {
      store.GetFieldAsVariant(f, rec, v);
      checksum += v.VarType();
    }
  }
  const double s = Seconds(t0);
  store.FreeRecBuf(rec);
  return s;
}

// Collects the field pointers before the clock starts, so looking fields up by index isn't charged
// to the dataset. `seen` restarts at 0 on each call, while `checksum` keeps growing across all
// walks.
double WalkDataSet(ResultDataSet& ds, uint64_t& checksum, long& seen) {
  std::vector<platform::TField*> fields;
  for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(ds.Fields()->Fields(i));
  char buf[128];
  seen = 0;
  const auto t0 = std::chrono::steady_clock::now();
  ds.First();
  while (!ds.Eof()) {
    for (platform::TField* f : fields) {
      f->GetData(buf);
      checksum += static_cast<uint8_t>(buf[0]);
    }
    ++seen;
    ds.Next();
  }
  return Seconds(t0);
}

double WalkDataSetTyped(ResultDataSet& ds, uint64_t& checksum) {
  std::vector<platform::TField*> fields;
  for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(ds.Fields()->Fields(i));
  const auto t0 = std::chrono::steady_clock::now();
  ds.First();
  while (!ds.Eof()) {
    for (platform::TField* f : fields) {
      // Each field is read through the accessor for its own type, with the choice made per value
      // inside the timed loop, so the switch is part of the measured cost.
      switch (f->DataType()) {
        case platform::ftString:
          checksum += f->AsString().size();
          break;
        case platform::ftDate:
        case platform::ftDateTime:
          checksum += static_cast<uint64_t>(f->AsDateTime());
          break;
        // Large integers have their own case so that they are read at full width and not through
        // AsInteger.
        case platform::ftLargeint:
          checksum += static_cast<uint64_t>(f->AsLargeInt());
          break;
        default:
          checksum += static_cast<uint64_t>(f->AsInteger());
          break;
      }
    }
    ds.Next();
  }
  return Seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  uint64_t checksum = 0;
  long seen = 0;
  ResultDataSet ds;
  ds.Open();
  ds.Fill(rows);
  ds.First();
  // The store walks run on the dataset's own store, so both sides of a ratio read the same records
  // and differ only in the layer they go through.
  TData& store = *ds.Data();

  // Each walk twice, alternating, keeping the better time of each.
  double store_s = 1e9, ds_s = 1e9, store_v = 1e9, ds_t = 1e9;
  // The minimum drops a round slowed by a cold cache or other load: 1.2 s and then 1.0 s leaves
  // 1.0 s. The 1e9 starting values give way to the first real time.
  for (int round = 0; round < 2; ++round) {
    store_s = std::min(store_s, WalkStore(store, checksum));
    ds_s = std::min(ds_s, WalkDataSet(ds, checksum, seen));
    store_v = std::min(store_v, WalkStoreVariants(store, checksum));
    ds_t = std::min(ds_t, WalkDataSetTyped(ds, checksum));
  }
  // Seconds for a whole walk become nanoseconds per row: 0.5 s over 1000000 rows is 500 ns.
  const auto ns = [rows](double s) { return s * 1e9 / static_cast<double>(rows); };
  std::printf("rows %ld, fields %zu\n", rows, Columns().size());
  std::printf("native values: store %8.1f ns per row, dataset %8.1f ns per row, ratio %.2f\n", ns(store_s),
              ns(ds_s), ds_s / store_s);
  std::printf("typed values:  store Variant %8.1f ns per row, dataset As... %8.1f ns per row, ratio %.2f\n",
              ns(store_v), ns(ds_t), ds_t / store_v);
  std::printf("(rows walked %ld, checksum %llu)\n", seen, static_cast<unsigned long long>(checksum));
  // The exit status is 0 only when the last native dataset walk met as many rows as were filled
  // in, so a walk that stops early shows up as a failed run.
  return seen == rows ? 0 : 1;
}

// A report-sized result for the record-store benchmarks: rows of 40 fields
// (16 fixed-width strings, 12 dates and date-times, 12 integers), as the
// statistics queries return them, and the rows appended the way a
// driver's fetch does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/mem_data_set.h"
#include "platform/core/ustring.h"

namespace bench {

// One entry per result field, in field order. WideResult turns the entries into field descriptions
// and AppendWideRows picks each value's type and width from the same list, so the two agree only
// while both read Columns(). Only the strings carry a length; the other types pass 0.
struct Column {
  dataaccess::TDataTypeCode type;
  uint16_t length;
};

// Built once, on the first call, and shared by reference afterwards. The order fixes the field
// numbers: strings 1-16, dates 17-24, date-times 25-28, int32 29-34, int16 35-38, int64 39-40.
inline const std::vector<Column>& Columns() {
  using namespace dataaccess;
  static const std::vector<Column> columns = [] {
    std::vector<Column> c;
    for (uint16_t n : {1, 1, 2, 3, 5, 8, 10, 10, 12, 15, 20, 25, 30, 40, 50, 60}) c.push_back({dcString, n});
    for (int i = 0; i < 8; ++i) c.push_back({dcDate, 0});
    for (int i = 0; i < 4; ++i) c.push_back({dcDateTime, 0});
    for (int i = 0; i < 6; ++i) c.push_back({dcInt32, 0});
    for (int i = 0; i < 4; ++i) c.push_back({dcInt16, 0});
    for (int i = 0; i < 2; ++i) c.push_back({dcInt64, 0});
    return c;
  }();
  return columns;
}

class WideResult : public dataaccess::TMemData {
 protected:
  void InternalInitFields() override {
    int i = 0;
    for (const Column& c : Columns()) {
      std::unique_ptr<dataaccess::TFieldDesc> d = GetFieldDescType()();
      d->SetName(u"F" + platform::Utf8ToString(std::to_string(++i)));
      d->SetDataType(c.type);
      d->SetLength(c.length);
      d->SetFixed(c.type == dataaccess::dcString);
      d->SetSize(dataaccess::DefaultFieldSize(c.type, c.length));
      // Taken before Add, so the first field gets number 1, in step with the name F1.
      d->SetFieldNo(static_cast<uint16_t>(FieldCount() + 1));
      Fields().Add(std::move(d));
    }
  }
  void InternalOpen(bool) override {
    BlockMan().SetDefaultItemCount(25);  // a driver fetches in blocks of its FetchRows
    InitFields();
  }
};

// Appends rows 0 .. rows-1; strings fill their char(n) width.
inline void AppendWideRows(dataaccess::TData& store, long rows) {
  using namespace dataaccess;
  const int fields = store.FieldCount();
  // One buffer per field, kept across rows, so a string's storage is reused instead of allocated
  // for each value.
  std::vector<std::string> text(static_cast<size_t>(fields));
  void* rec = store.AllocRecBuf();
  for (long r = 0; r < rows; ++r) {
    // The same record buffer serves every row, so it is reset before the next values go in.
    store.InitRecord(rec);
    for (int f = 1; f <= fields; ++f) {
      const Column& c = Columns()[static_cast<size_t>(f - 1)];
      switch (c.type) {
        case dcString: {
          std::string& s = text[static_cast<size_t>(f - 1)];
          // Row 0, field 1 gives 'B'; row 25, field 1 gives 26 % 26 = 0 and so 'A'.
          s.assign(c.length, static_cast<char>('A' + (r + f) % 26));
          store.PutField(f, rec, s.c_str());
          break;
        }
        case dcDate: {
          const int32_t day = 693594 + 40000 + static_cast<int32_t>((r + f) % 5000);
          store.PutField(f, rec, &day);
          break;
        }
        case dcDateTime: {
          // Milliseconds: whole days times 86400000, plus a time of day that moves one second per
          // row. The field number plays no part, so a row's four date-times are equal.
          const double ms = (693594.0 + 45000 + static_cast<double>(r % 3000)) * 86400000.0 + (r % 86400) * 1000.0;
          store.PutField(f, rec, &ms);
          break;
        }
        case dcInt16: {
          // The cast wraps for large rows: field 35 holds 32767 in row 32732 and -32768 in the
          // next.
          const int16_t v = static_cast<int16_t>(r + f);
          store.PutField(f, rec, &v);
          break;
        }
        case dcInt32: {
          const int32_t v = static_cast<int32_t>(r * 7 + f);
          store.PutField(f, rec, &v);
          break;
        }
        // Serves dcInt64; a type newly added to Columns() would also land here and be handed eight
        // bytes.
        default: {
          const int64_t v = r * 1000003 + f;
          store.PutField(f, rec, &v);
          break;
        }
      }
    }
    store.AppendRecord(rec);
  }
  store.FreeRecBuf(rec);
}

// A dataset over the wide result; Fill appends rows straight into the
// store, as a driver's fetch does.
class ResultDataSet : public dataaccess::TMemDataSet {
 public:
  ResultDataSet() : TMemDataSet(nullptr) {}
  ~ResultDataSet() override {
    // Done here rather than left to the base destructor, because virtual calls reach this class's
    // overrides only while its own destructor runs.
    Destroying();
    Close();
  }
  void Fill(long rows) { AppendWideRows(*Data(), rows); }

 protected:
  void CreateData() override { AttachData(std::make_unique<WideResult>()); }
};

}  // namespace bench

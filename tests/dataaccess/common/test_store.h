// A record list with a fixed column set, as a driver would describe it, and
// a record buffer that owns its complex values until it is appended.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "dataaccess/common/mem_data.h"
#include "platform/core/exception.h"
#include "platform/core/variant.h"

namespace dataaccess::test {

struct FieldSpec {
  const char16_t* name;
  TDataTypeCode type;
  uint16_t length = 0;
  bool fixed = false;
  uint16_t scale = 0;
  TFieldDescKind kind = fdkData;
  bool required = false;
};

class TestStore : public TMemData {
 public:
  explicit TestStore(std::vector<FieldSpec> specs) : specs_(std::move(specs)) {}

  // Counts what the driver hooks saw.
  int internal_open_calls = 0;
  int internal_close_calls = 0;
  int fetch_calls = 0;
  // Rows a Fetch appends (called by SetRecordNo and DeleteRecord).
  std::function<bool()> on_fetch;
  bool fail_open = false;

  bool Fetch(bool) override {
    ++fetch_calls;
    return on_fetch ? on_fetch() : false;
  }

 protected:
  void InternalInitFields() override {
    for (const FieldSpec& s : specs_) {
      std::unique_ptr<TFieldDesc> d = GetFieldDescType()();
      d->SetName(s.name);
      d->SetActualName(s.name);
      d->SetDataType(s.type);
      d->SetLength(s.length);
      d->SetScale(s.scale);
      d->SetFixed(s.fixed);
      d->SetSize(DefaultFieldSize(s.type, s.length));
      d->SetFieldDescKind(s.kind);
      d->SetRequired(s.required);
      d->SetFieldNo(static_cast<uint16_t>(FieldCount() + 1));
      Fields().Add(std::move(d));
    }
  }
  void InternalOpen(bool) override {
    ++internal_open_calls;
    if (fail_open) throw platform::Exception(u"open failed");
    InitFields();
  }
  void InternalClose() override { ++internal_close_calls; }

 private:
  std::vector<FieldSpec> specs_;
};

// A record buffer of a store, blank, with fresh complex values that it
// releases unless they were handed to the store (Give).
class Rec {
 public:
  explicit Rec(TData& data, bool with_values = true) : data_(data), buf_(data.AllocRecBuf()) {
    data_.InitRecord(buf_);
    if (with_values) data_.CreateComplexFields(buf_, true);
    owns_values_ = with_values;
  }
  ~Rec() {
    if (owns_values_) data_.FreeComplexFields(buf_, true);
    data_.FreeRecBuf(buf_);
  }
  Rec(const Rec&) = delete;
  Rec& operator=(const Rec&) = delete;

  [[nodiscard]] void* get() const { return buf_; }
  operator void*() const { return buf_; }
  // The buffer, its values now owned by whoever keeps the record.
  void* Give() {
    owns_values_ = false;
    return buf_;
  }

 private:
  TData& data_;
  void* buf_;
  bool owns_values_ = false;
};

// Fills a record's fields from `values` in field order; Null (or a
// missing value) leaves a field null.
inline void PutValues(TData& data, void* rec_buf, std::initializer_list<platform::Variant> values) {
  int field_no = 1;
  for (const platform::Variant& v : values) data.PutFieldAsVariant(field_no++, rec_buf, v);
}

// Appends a record with the given values.
inline void AppendValues(TData& data, std::initializer_list<platform::Variant> values) {
  Rec r(data);
  PutValues(data, r, values);
  data.AppendRecord(r.Give());
}

// A field of the current item (Null without one).
inline platform::Variant CurrentValue(TMemData& data, int field_no) {
  platform::Variant v = platform::Variant::Null();
  if (data.CurrentItem() != nullptr) data.GetFieldAsVariant(field_no, TBlockManager::GetRecordPtr(data.CurrentItem()), v);
  return v;
}

// A field of every visible record from the first, as text ("null" for Null).
inline std::vector<platform::String> Column(TMemData& data, int field_no) {
  std::vector<platform::String> out;
  data.SetToBegin();
  for (data.GetNextRecord(nullptr); !data.Eof(); data.GetNextRecord(nullptr)) {
    const platform::Variant v = CurrentValue(data, field_no);
    out.push_back(platform::VarIsNull(v) ? platform::String(u"null") : platform::VarToStr(v));
  }
  return out;
}

}  // namespace dataaccess::test

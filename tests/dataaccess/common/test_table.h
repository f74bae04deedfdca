// An in-memory table for dataset tests: a TMemDataSet over a TestStore with
// a given column set, and a column set holding every field type the store
// knows. Rows are added through the dataset (Append, field writes, Post).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "dataaccess/common/mem_data_set.h"
#include "platform/db/field.h"
#include "tests/dataaccess/common/test_store.h"

namespace dataaccess::test {

class TTestTable : public TMemDataSet {
 public:
  explicit TTestTable(std::vector<FieldSpec> specs, platform::TComponent* owner = nullptr)
      : TMemDataSet(owner), specs_(std::move(specs)) {}
  ~TTestTable() override {
    Destroying();
    Close();
  }

  [[nodiscard]] TestStore* Store() const { return static_cast<TestStore*>(Data()); }
  // A service of the test's own kind (nullptr: the base service).
  std::function<std::unique_ptr<TDataSetService>(TMemDataSet*)> make_service;

  // Appends one row: values in field order, Null leaves a field null.
  void AddRow(std::initializer_list<platform::Variant> values) {
    Append();
    int i = 0;
    for (const platform::Variant& v : values) {
      platform::TField* field = Fields()->Fields(i++);
      if (!platform::VarIsNull(v)) field->SetAsVariant(v);
    }
    Post();
  }

  using TMemDataSet::ActiveBuffer;

 protected:
  void CreateData() override { AttachData(std::make_unique<TestStore>(specs_)); }
  [[nodiscard]] TDataSetServiceClass GetDataSetServiceClass() const override {
    if (!make_service) return TMemDataSet::GetDataSetServiceClass();
    return &MakeTestService;
  }
  [[nodiscard]] bool IsDataSetServiceOfClass(const TDataSetService* service) const override {
    return !make_service || dynamic_cast<const TDataSetService*>(service) != nullptr;
  }

 private:
  static std::unique_ptr<TDataSetService> MakeTestService(TMemDataSet* owner) {
    return static_cast<TTestTable*>(owner)->make_service(owner);
  }
  std::vector<FieldSpec> specs_;
};

// ID, NAME and CITY: the small table most tests use.
inline std::vector<FieldSpec> PeopleSpecs() {
  return {{u"ID", dcInt32}, {u"NAME", dcString, 20}, {u"CITY", dcString, 20}};
}

// One column of every type the record store holds.
inline std::vector<FieldSpec> AllTypeSpecs() {
  return {
      {u"ID", dcInt32},           {u"STR", dcString, 20},       {u"WSTR", dcWideString, 20},
      {u"XSTR", dcExtString, 30}, {u"XWSTR", dcExtWideString, 30}, {u"I8", dcInt8},
      {u"I16", dcInt16},          {u"U16", dcUInt16},           {u"I64", dcInt64},
      {u"U32", dcUInt32},         {u"FLT", dcFloat},            {u"CUR", dcCurrency},
      {u"BCD", dcBCD, 10, false, 2}, {u"FBCD", dcFMTBCD, 20, false, 4}, {u"FLAG", dcBoolean},
      {u"DAY", dcDate},           {u"TOD", dcTime},             {u"STAMP", dcDateTime},
      {u"GID", dcGuid, 38},       {u"BYT", dcBytes, 4},         {u"VBYT", dcVarBytes, 8},
      {u"XVBYT", dcExtVarBytes, 8}, {u"MEMO", dcMemo},          {u"WMEMO", dcWideMemo},
      {u"BLB", dcBlob},           {u"VAR", dcVariant},
  };
}

}  // namespace dataaccess::test

// A table with one composite column POS, as a driver describes an object
// column: its element descriptors follow the top-level columns, and a
// PointValue holds a row's int32 elements by name.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "dataaccess/common/shared_object.h"
#include "tests/dataaccess/common/test_table.h"

namespace dataaccess::test {

// A composite value keeping its int32 attributes in a map of paths.
class PointValue : public TDBObject {
 public:
  std::map<String, int32_t> values;
  void GetAttributeValue(const String& name, void*& value_buf, bool& is_blank, bool& native_buffer) override {
    auto it = values.find(name);
    is_blank = it == values.end();
    native_buffer = true;
    value_buf = is_blank ? nullptr : &it->second;
  }
  void SetAttributeValue(const String& name, const void* value_buf) override {
    if (value_buf == nullptr) {
      values.erase(name);
    } else {
      values[name] = *static_cast<const int32_t*>(value_buf);
    }
  }
  bool GetAttrIsNull(const String& name) override { return !values.contains(name); }
};

// The top-level columns (ID alone unless given), then the composite POS.
class PointStore : public TestStore {
 public:
  explicit PointStore(TObjectType* type, std::vector<FieldSpec> top = {{u"ID", dcInt32}})
      : TestStore(std::move(top)), type_(type) {}

 protected:
  void InternalInitFields() override {
    TestStore::InternalInitFields();
    std::unique_ptr<TFieldDesc> d = GetFieldDescType()();
    d->SetName(u"POS");
    d->SetActualName(u"POS");
    d->SetDataType(dcObject);
    d->SetSize(sizeof(void*));
    d->SetObjectType(type_);
    d->SetFieldNo(static_cast<uint16_t>(FieldCount() + 1));
    TFieldDesc* parent = Fields().Add(std::move(d));
    AddObjectFieldDescs(type_, parent);
  }

 private:
  TObjectType* type_;
};

class PointTable : public TTestTable {
 public:
  explicit PointTable(TObjectType* type, std::vector<FieldSpec> top = {{u"ID", dcInt32}})
      : TTestTable({}), type_(type), top_(std::move(top)) {}

 protected:
  void CreateData() override { AttachData(std::make_unique<PointStore>(type_, top_)); }

 private:
  TObjectType* type_;
  std::vector<FieldSpec> top_;
};

}  // namespace dataaccess::test

/*
 * Checks how TCRMetaData turns the name of a metadata kind into an in-memory result, and how it
 * lists restrictions and builds WHERE conditions. GetMetaData picks a builder by kind; the
 * builders in FakeMetaData note the request, lay out their fields and open the data without rows.
 * Layout, Rows and FieldValue then turn the result into strings that are easy to compare. The
 * builders return the object's own MemData, so a result has to be read before the next request
 * lays out another one.
 */
#include "dataaccess/common/cr_metadata.h"

#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/common/mem_data.h"
#include "fake_driver.h"
#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;

namespace {

// Builders that lay out their kind and add no rows, noting what was asked.
class FakeMetaData : public TCRMetaData {
 public:
  // Kinds in the order their builders were called, which shows where GetMetaData sent each
  // request.
  std::vector<String> asked;
  using TCRMetaData::AddWhere;
  using TCRMetaData::CreateDatabasesFields;

 protected:
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override { return std::make_unique<test::FakeRecordSet>(); }
  // Takes the layout method as a member pointer, so that one body serves all seven builders. The
  // fields are laid out before Open, and the data stays empty.
  TData* Build(const char16_t* kind, void (FakeMetaData::*layout)()) {
    asked.push_back(kind);
    (this->*layout)();
    MemData()->Open();
    return MemData();
  }
  TData* GetTables(TStrings*) override { return Build(u"tables", &FakeMetaData::CreateTablesFields); }
  TData* GetColumns(TStrings*) override { return Build(u"columns", &FakeMetaData::CreateColumnsFields); }
  TData* GetProcedures(TStrings*) override { return Build(u"procedures", &FakeMetaData::CreateProceduresFields); }
  TData* GetProcedureParameters(TStrings*) override {
    return Build(u"procedureparameters", &FakeMetaData::CreateProcedureParametersFields);
  }
  TData* GetIndexes(TStrings*) override { return Build(u"indexes", &FakeMetaData::CreateIndexesFields); }
  TData* GetIndexColumns(TStrings*) override {
    return Build(u"indexcolumns", &FakeMetaData::CreateIndexColumnsFields);
  }
  TData* GetConstraints(TStrings*) override { return Build(u"constraints", &FakeMetaData::CreateConstraintsFields); }
};

// Reads one field of the current record as text. Field numbers start at 1, and the caller must
// have moved onto a record first. The cast relies on the data being the TMemData that the builders
// return.
String FieldValue(TData* data, int field_no) {
  Variant v;
  data->GetFieldAsVariant(field_no, TBlockManager::GetRecordPtr(static_cast<TMemData*>(data)->CurrentItem()), v);
  return platform::VarToStr(v);
}

// Every record, fields joined with "/".
std::vector<String> Rows(TData* data) {
  std::vector<String> rows;
  data->SetToBegin();
  // SetToBegin stands before the first record, so one GetNextRecord is needed to reach it; on an
  // empty set that same call sets Eof and the loop body is skipped.
  for (data->GetNextRecord(nullptr); !data->Eof(); data->GetNextRecord(nullptr)) {
    String row;
    for (int f = 1; f <= data->FieldCount(); ++f) row += (f > 1 ? u"/" : u"") + FieldValue(data, f);
    rows.push_back(row);
  }
  return rows;
}

// Describes each field as name, colon and type code, with the length in brackets only when it is
// above zero, as in "TABLE_NAME:1(100)" or "POSITION:4". It also checks that field numbers run
// from 1 without gaps.
String Layout(const TData* data) {
  String out;
  for (int i = 0; i < data->FieldCount(); ++i) {
    const TFieldDesc* fd = data->Fields()[i];
    EXPECT_EQ(fd->FieldNo(), i + 1);
    if (i > 0) out += u",";
    out += fd->Name() + u":" + platform::IntToStr(fd->DataType());
    if (fd->Length() > 0) out += u"(" + platform::IntToStr(fd->Length()) + u")";
  }
  return out;
}

TEST(CRMetaData, KindsListsTheNineBaseKinds) {
  FakeMetaData md;
  // An empty kind asks for the same list as MetaDataKinds, and spaces around the name are ignored.
  for (const char16_t* kind : {u"", u" MetaDataKinds "}) {
    TData* data = md.GetMetaData(nullptr, nullptr, kind, nullptr);
    EXPECT_EQ(Layout(data), u"METADATA_NAME:1(50)");
    EXPECT_EQ(Rows(data), (std::vector<String>{u"MetaDataKinds", u"Restrictions", u"Tables", u"Columns",
                                               u"Procedures", u"ProcedureParameters", u"Indexes", u"IndexColumns",
                                               u"Constraints"}));
  }
}

TEST(CRMetaData, KindsReachTheirBuilders) {
  FakeMetaData md;
  md.GetMetaData(nullptr, nullptr, u"  Tables ", nullptr);
  md.GetMetaData(nullptr, nullptr, u"INDEXCOLUMNS", nullptr);
  EXPECT_EQ(md.asked, (std::vector<String>{u"tables", u"indexcolumns"}));
  // The base class refuses "databases" like an unknown name, although it has a layout method for
  // that kind.
  for (const char16_t* kind : {u"nonsense", u"databases", u"datatypes", u"users", u"roles", u"userdefinedtypes",
                               u"packages"}) {
    try {
      md.GetMetaData(nullptr, nullptr, kind, nullptr);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining kinds, where FAIL
      // would leave the test.
      ADD_FAILURE() << platform::StringToUtf8(kind);
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), u"Unsupported metadata kind");
    }
  }
}

TEST(CRMetaData, Layouts) {
  struct Case {
    const char16_t* kind;
    const char16_t* layout;
  };
  const Case cases[] = {
      {u"tables", u"TABLE_CATALOG:1(100),TABLE_SCHEMA:1(100),TABLE_NAME:1(100),TABLE_TYPE:1(50)"},
      {u"columns",
       u"TABLE_CATALOG:1(100),TABLE_SCHEMA:1(100),TABLE_NAME:1(100),COLUMN_NAME:1(100),POSITION:4,DATA_TYPE:1(50),"
       u"DATA_LENGTH:4,DATA_PRECISION:4,DATA_SCALE:4,NULLABLE:4,DEFAULT_VALUE:14"},
      {u"procedures", u"PROCEDURE_CATALOG:1(100),PROCEDURE_SCHEMA:1(100),PROCEDURE_NAME:1(100),PROCEDURE_TYPE:1(50)"},
      {u"procedureparameters",
       u"PROCEDURE_CATALOG:1(100),PROCEDURE_SCHEMA:1(100),PROCEDURE_NAME:1(100),PARAMETER_NAME:1(100),POSITION:4,"
       u"DIRECTION:1(10),DATA_TYPE:1(50),DATA_LENGTH:4,DATA_PRECISION:4,DATA_SCALE:4"},
      {u"indexes",
       u"TABLE_CATALOG:1(100),TABLE_SCHEMA:1(100),TABLE_NAME:1(100),INDEX_CATALOG:1(100),INDEX_SCHEMA:1(100),"
       u"INDEX_NAME:1(100),UNIQUE:4"},
      {u"indexcolumns",
       u"TABLE_CATALOG:1(100),TABLE_SCHEMA:1(100),TABLE_NAME:1(100),INDEX_CATALOG:1(100),INDEX_SCHEMA:1(100),"
       u"INDEX_NAME:1(100),COLUMN_NAME:1(100),COLUMN_POSITION:4,SORT_ORDER:1(4)"},
      {u"constraints",
       u"TABLE_CATALOG:1(100),TABLE_SCHEMA:1(100),TABLE_NAME:1(100),CONSTRAINT_NAME:1(100),CONSTRAINT_TYPE:1(100),"
       u"INDEX_CATALOG:1(100),INDEX_SCHEMA:1(100),INDEX_NAME:1(100)"},
      {u"restrictions", u"METADATA_NAME:1(50),RESTRICTION_NAME:1(50)"},
  };
  FakeMetaData md;
  // One object serves all the cases in turn, so fields left over from the previous kind would show
  // up in the next layout string.
  for (const Case& c : cases)
    EXPECT_EQ(Layout(md.GetMetaData(nullptr, nullptr, c.kind, nullptr)), c.layout) << platform::StringToUtf8(c.kind);
  // GetMetaData does not accept this kind here, so the layout method is called directly and its
  // fields are read from MemData.
  md.CreateDatabasesFields();
  EXPECT_EQ(Layout(md.MemData()), u"DATABASE_NAME:1(100)");
}

// A layout with a memo takes rows with their text.
TEST(CRMetaData, ColumnsLayoutHoldsRows) {
  struct Builder : FakeMetaData {
    TData* GetColumns(TStrings*) override {
      CreateColumnsFields();
      MemData()->Open();
      // One buffer serves all the records: InitRecord prepares it, SetFieldValue fills it by field
      // number and AppendRecord adds the result to the set.
      MemDataHelper().AllocBuffer();
      for (int i = 1; i <= 2; ++i) {
        MemDataHelper().InitRecord();
        MemDataHelper().SetFieldValue(4, String(u"c") + platform::IntToStr(i));
        MemDataHelper().SetFieldValue(5, i);
        // Field 11 is DEFAULT_VALUE, the memo of this layout; 4 and 5 are COLUMN_NAME and
        // POSITION.
        MemDataHelper().SetFieldValue(11, String(u"nextval('s')"));
        MemDataHelper().AppendRecord();
      }
      MemDataHelper().InitRecord();  // a record that is not appended
      return MemData();
    }
  } md;
  TData* data = md.GetMetaData(nullptr, nullptr, u"columns", nullptr);
  // The loop appended two records; the third was only initialised and does not count.
  ASSERT_EQ(data->RecordCount(), 2);
  data->SetToBegin();
  data->GetNextRecord(nullptr);
  // The first record keeps its own value although the buffer was filled again with c2 afterwards.
  EXPECT_EQ(FieldValue(data, 4), u"c1");
  EXPECT_EQ(FieldValue(data, 5), u"1");
  EXPECT_EQ(FieldValue(data, 11), u"nextval('s')");
}

TEST(CRMetaData, RestrictionsOfEveryKind) {
  FakeMetaData md;
  std::vector<String> rows = Rows(md.GetMetaData(nullptr, nullptr, u"Restrictions", nullptr));
  ASSERT_EQ(rows.size(), 30u);
  // MetaDataKinds has no restrictions of its own, so the list opens with the second kind.
  EXPECT_EQ(rows.front(), u"Restrictions/METADATA_NAME");
  EXPECT_EQ(rows[1], u"Tables/TABLE_CATALOG");
  EXPECT_EQ(rows.back(), u"Constraints/CONSTRAINT_TYPE");
}

// The kind may be named by METAINFO_NAME or by METADATA_NAME, the name the
// restrictions list itself advertises.
TEST(CRMetaData, RestrictionsOfOneKind) {
  // When one kind is asked for, its name comes back in lower case however the caller wrote it,
  // while the full list has "Tables".
  const std::vector<String> tables = {u"tables/TABLE_CATALOG", u"tables/TABLE_SCHEMA", u"tables/TABLE_NAME",
                                      u"tables/TABLE_TYPE"};
  struct Case {
    std::vector<const char16_t*> lines;
    std::vector<String> rows;
  };
  // When both names are given, METAINFO_NAME wins even though it comes second, and its value is
  // trimmed. An unknown kind gives an empty result and not an error.
  const Case cases[] = {
      {{u"METAINFO_NAME=Tables"}, tables},
      {{u"METADATA_NAME=tables"}, tables},
      {{u"METADATA_NAME=columns", u"METAINFO_NAME= Tables "}, tables},
      {{u"METAINFO_NAME=nothing"}, {}},
  };
  FakeMetaData md;
  for (const Case& c : cases) {
    platform::TStringList restrictions;
    for (const char16_t* line : c.lines) restrictions.Add(line);
    EXPECT_EQ(Rows(md.GetMetaData(nullptr, nullptr, u"restrictions", &restrictions)), c.rows);
  }
}

TEST(CRMetaData, RestrictionsList) {
  FakeMetaData md;
  platform::TStringList a, b;
  md.GetRestrictionsList(&a, u" Indexes");
  md.GetRestrictionsList(&b, u"IndexColumns");
  EXPECT_EQ(a.Text(), u"TABLE_CATALOG\r\nTABLE_SCHEMA\r\nTABLE_NAME\r\nINDEX_NAME\r\n");
  EXPECT_TRUE(a.Equals(b));
  // The list still holds four names from the first call, so a count of 0 shows that it is cleared
  // before it is filled.
  md.GetRestrictionsList(&a, u"MetaDataKinds");
  EXPECT_EQ(a.Count(), 0);
  md.GetMetaDataKindsList(&a);
  EXPECT_EQ(a.Count(), 9);
}

TEST(CRMetaData, AddWhere) {
  struct Case {
    const char16_t* before;
    bool add_null;
    const char16_t* value;
    const char16_t* after;
  };
  // With an empty value add_null decides between no condition and IS NULL. AND is put in only when
  // there is text before it. Double quotes around a name are removed before it becomes a string
  // literal, and a single quote inside is doubled, so o'k turns into 'o''k'.
  const Case cases[] = {
      {u"", false, u"", u""},
      {u"", true, u"", u"c IS NULL"},
      {u"a = 1", true, u"", u"a = 1 AND c IS NULL"},
      {u"", false, u"t1", u"c = 't1'"},
      {u"x", false, u"\"My T\"", u"x AND c = 'My T'"},
      {u"", false, u"o'k", u"c = 'o''k'"},
  };
  FakeMetaData md;
  for (const Case& c : cases) {
    String where = c.before;
    md.AddWhere(where, u"c", c.add_null, c.value);
    EXPECT_EQ(where, c.after) << platform::StringToUtf8(c.value);
  }
  // The operator replaces the equals sign between column and value in the conditions added
  // afterwards.
  md.SetOperator(u"LIKE");
  String where;
  md.AddWhere(where, u"c", false, u"t%");
  EXPECT_EQ(where, u"c LIKE 't%'");
}

TEST(CRMetaData, RequestsConfigureTheRecordSet) {
  FakeMetaData md;
  test::FakeConnection connection;
  md.GetMetaData(&connection, nullptr, u"tables", nullptr);
  // The connection handed to GetMetaData has to reach the command of the internal record set,
  // which is the one that would run the queries.
  EXPECT_EQ(md.RecordSet()->GetCommand()->GetConnection(), &connection);
  EXPECT_TRUE(md.RecordSet()->FetchAllOption());
  EXPECT_FALSE(md.RecordSet()->FlatBuffers());
}

}  // namespace

/*
 * Exercises the row order and column rules of TCRLoader, and the property handling of TCRAlerter,
 * without a database. FakeLoader supplies a fake record set from which CreateColumns learns its
 * columns, while Loader adds two columns by hand and prepares itself, so the row tests can put
 * data at once. PutColumnData numbers rows from 1, but LastRow is zero based and is -1 when there
 * are none. Errors are compared by their text through MessageOf.
 */
#include "dataaccess/common/cr_loader.h"

#include <gtest/gtest.h>

#include "dataaccess/common/cr_alerter.h"
#include "fake_driver.h"
#include "platform/classes/string_list.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;

namespace {

// Runs f and returns the message of the platform exception it throws. The fixed text stands for a
// run without an error, so a missing exception fails the comparison instead of passing unnoticed.
String MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

// Learns its columns from the fake record set (ID integer, NAME read-only).
class FakeLoader : public TCRLoader {
 protected:
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override { return std::make_unique<test::FakeRecordSet>(); }
};

// A loader with columns a, b.
struct Loader : FakeLoader {
  Loader() {
    for (const char16_t* name : {u"a", u"b"}) {
      auto c = std::make_unique<TCRLoaderColumn>();
      c->SetName(name);
      Columns().Add(std::move(c));
    }
    SetTableName(u"t");
    // Must follow SetTableName, because Prepare refuses a blank table name.
    Prepare();
  }
};

TEST(CRLoader, RowsComeInOrder) {
  Loader loader;
  EXPECT_EQ(MessageOf([&] { loader.PutColumnData(0, 2, 1); }), u"Invalid row number");
  EXPECT_EQ(MessageOf([&] { loader.PutColumnData(2, 1, 1); }), u"Invalid column number");
  EXPECT_EQ(MessageOf([&] { loader.PutColumnData(-1, 1, 1); }), u"Invalid column number");
  for (int row = 1; row <= 3; ++row) loader.PutColumnData(0, row, 1);
  EXPECT_EQ(loader.LastRow(), 2);
  // Another column of the current row 3 is accepted and does not move LastRow.
  loader.PutColumnData(1, 3, 1);
  // From row 3 only row 3 itself or row 4 may follow: 5 would leave a gap and 2 would go back.
  EXPECT_EQ(MessageOf([&] { loader.PutColumnData(0, 5, 1); }), u"Invalid row number");
  EXPECT_EQ(MessageOf([&] { loader.PutColumnData(0, 2, 1); }), u"Invalid row number");
  loader.PutColumnData(0, 4, 1);
  EXPECT_EQ(loader.LastRow(), 3);

  // Row 4 has not been loaded yet, so it is dropped and LastRow goes from 3 to 2.
  loader.DiscardRow();
  EXPECT_EQ(loader.LastRow(), 2);
  loader.Reset();
  EXPECT_EQ(loader.LastRow(), -1);
  EXPECT_EQ(loader.LoadedRows(), 0);
}

TEST(CRLoader, DiscardKeepsALoadedRow) {
  struct Loaded : Loader {
    // Counts every row put so far as loaded. With two rows last_row_ is 1 and loaded_rows_ becomes
    // 2, so DiscardRow finds no pending row to drop.
    void MarkLoaded() { loaded_rows_ = last_row_ + 1; }
  } loader;
  loader.PutColumnData(0, 1, 1);
  loader.PutColumnData(0, 2, 1);
  loader.MarkLoaded();
  loader.DiscardRow();
  EXPECT_EQ(loader.LastRow(), 1);
}

TEST(CRLoader, ColumnsFromTheTable) {
  FakeLoader loader;
  EXPECT_EQ(MessageOf([&] { loader.CreateColumns(); }), u"TableName must be defined");
  loader.SetTableName(u"  ");
  EXPECT_EQ(MessageOf([&] { loader.Prepare(); }), u"TableName must be defined");
  loader.SetTableName(u"public.t");
  loader.CreateColumns();
  // The condition 1=0 matches no row, since only the column descriptions are wanted.
  EXPECT_EQ(test::FakeCommand::last_executed, u"SELECT * FROM public.t WHERE 1=0");
  ASSERT_EQ(loader.Columns().Count(), 1);  // NAME is read-only
  EXPECT_EQ(loader.Columns()[0]->Name(), u"ID");
  loader.SetSkipReadOnlyFieldDescs(false);
  loader.CreateColumns();
  // Two and not three: CreateColumns replaces the columns of the earlier call.
  ASSERT_EQ(loader.Columns().Count(), 2);
  EXPECT_EQ(loader.Columns()[1]->Size(), 20);
  // Name lookups ignore case. For an unknown name FindColumnByName returns null, while
  // GetColumnByName throws.
  EXPECT_EQ(loader.Columns().GetColumnIndexByName(u"name"), 1);
  EXPECT_EQ(loader.Columns().GetColumnByName(u"Id"), loader.Columns()[0]);
  EXPECT_EQ(loader.Columns().FindColumnByName(u"x"), nullptr);
  EXPECT_EQ(MessageOf([&] { (void)loader.Columns().GetColumnByName(u"x"); }), u"Invalid column name");
}

TEST(CRLoader, FillColumnByType) {
  FakeLoader loader;
  for (TDataTypeCode type : {dcInt8, dcInt16, dcInt32, dcFloat, dcUInt16, dcInt64, dcCurrency, dcUInt32, dcBCD,
                             dcFMTBCD, dcString, dcMemo, dcDate, dcWideString}) {
    TFieldDesc fd;
    fd.SetName(u"f");
    fd.SetDataType(type);
    fd.SetLength(12);
    fd.SetScale(3);
    TCRLoaderColumn column;
    loader.FillColumn(&column, &fd);
    // The range test relies on the type codes from dcInt8 to dcFloat being consecutive numeric
    // types. For numeric types the field's length of 12 becomes the precision, for the others it
    // becomes the size.
    const bool numeric = (type >= dcInt8 && type <= dcFloat) || type == dcUInt16 || type == dcInt64 || type == dcCurrency ||
                         type == dcUInt32 || type == dcBCD || type == dcFMTBCD;
    EXPECT_EQ(column.DataType(), type);
    EXPECT_EQ(column.Precision(), numeric ? 12 : 0) << type;
    EXPECT_EQ(column.Scale(), numeric ? 3 : 0) << type;
    EXPECT_EQ(column.Size(), numeric ? 0 : 12) << type;
  }
}

TEST(CRLoader, BaseHasNoRecordSetAndNoProperties) {
  TCRLoader loader;
  // The name is set so that CreateColumns gets past the table name check and fails on the record
  // set instead.
  loader.SetTableName(u"t");
  Variant v;
  EXPECT_THROW(loader.CreateColumns(), platform::EAssertionFailed);
  EXPECT_THROW(loader.SetProp(prop::AutoCommit, true), platform::EAssertionFailed);
  EXPECT_THROW(loader.GetProp(prop::AutoCommit, v), platform::EAssertionFailed);
}

TEST(CRAlerter, Properties) {
  struct Alerter : TCRAlerter {
    void SendEvent(const String&, const String&) override {}
    void Start() override { active_ = true; }
    void Stop() override { active_ = false; }
  } alerter;
  Variant v;
  EXPECT_TRUE(alerter.SetProp(prop::AutoCommit, true));
  EXPECT_THROW(alerter.SetProp(prop::FetchAll, true), platform::EAssertionFailed);
  EXPECT_THROW(alerter.GetProp(prop::AutoCommit, v), platform::EAssertionFailed);
  EXPECT_EQ(alerter.EventNames().Count(), 0);
  EXPECT_FALSE(alerter.IsActive());
  alerter.Start();
  EXPECT_TRUE(alerter.IsActive());
}

}  // namespace

// The metadata component against the test cluster: what closes it, what
// keeps its rows, the kinds and restrictions the driver lists, and the
// transaction it reads in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dataaccess/components/da_metadata.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/string_list.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/other_provider.h"
#include "tests/dataaccess/components/server/uni_components.h"

namespace unitest {
namespace {

using platform::String;
using uni::TUniConnection;
using uni::TUniMetaData;

void OpenColumnsOfPgAm(TUniMetaData& md) {
  md.SetMetaDataKind(u"Columns");
  md.Restrictions()->Clear();
  md.Restrictions()->Add(u"TABLE_SCHEMA=pg_catalog");
  md.Restrictions()->Add(u"TABLE_NAME=pg_am");
  md.Open();
}

// Closing the connection closes an open metadata component, except in
// disconnected mode where its rows stay readable.
TEST(MetaDataTest, ClosingTheConnection) {
  KVD_REQUIRE_PG(pg);
  for (const bool disconnected : {false, true}) {
    TUniConnection c(nullptr);
    ConfigureUni(c, pg);
    c.Options()->SetDisconnectedMode(disconnected);
    c.Connect();
    TUniMetaData md(nullptr);
    md.SetConnection(&c);
    OpenColumnsOfPgAm(md);
    const int rows = md.RecordCount();
    ASSERT_GT(rows, 0);
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(md.Active(), disconnected) << "disconnected mode " << disconnected;
    if (disconnected) {
      EXPECT_EQ(md.RecordCount(), rows);
      md.First();
      EXPECT_EQ(platform::StringToUtf8(md.FieldByName(u"TABLE_NAME")->AsString()), "pg_am");
    }
    // A new kind closes it as well.
    OpenColumnsOfPgAm(md);
    EXPECT_TRUE(md.Active());
    md.SetMetaDataKind(u"Tables");
    EXPECT_FALSE(md.Active());
  }
}

// Rows kept in disconnected mode belong to the driver's metadata object: a
// new provider closes the component before that object is replaced.
TEST(MetaDataTest, NewProviderClosesKeptRows) {
  KVD_REQUIRE_PG(pg);
  const uni::test_providers::OtherProviderRegistration other;
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Options()->SetDisconnectedMode(true);
  TUniMetaData md(nullptr);
  md.SetConnection(&c);
  OpenColumnsOfPgAm(md);
  c.Disconnect();
  ASSERT_TRUE(md.Active());
  c.SetProviderName(u"OtherTest");
  platform::TStringList kinds;
  md.GetMetaDataKinds(&kinds);
  EXPECT_GE(kinds.IndexOf(u"OtherKind"), 0);
  EXPECT_FALSE(md.Active());
  OpenColumnsOfPgAm(md);
  EXPECT_GT(md.RecordCount(), 0);
}

// The driver's kinds and the restrictions of a kind; a component of its own
// transaction reads in it.
TEST(MetaDataTest, KindsRestrictionsAndTransaction) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  TUniMetaData md(nullptr);
  EXPECT_EQ(md.UsedTransaction(), nullptr);
  md.SetConnection(&c);
  platform::TStringList kinds;
  md.GetMetaDataKinds(&kinds);
  EXPECT_GE(kinds.IndexOf(u"Tables"), 0) << platform::StringToUtf8(kinds.Text());
  EXPECT_GE(kinds.IndexOf(u"Columns"), 0);
  platform::TStringList names;
  md.GetRestrictions(&names, u"Columns");
  EXPECT_GE(names.IndexOf(u"TABLE_NAME"), 0) << platform::StringToUtf8(names.Text());

  c.Connect();
  UseOwnSchema(c);
  uni::TUniTransaction tr(nullptr);
  tr.SetDefaultConnection(&c);
  md.SetTransaction(&tr);
  EXPECT_EQ(md.UsedTransaction(), c.IsMultipleTransactionsSupported() ? &tr : c.UsedTransaction());
  // A table made inside the connection's open transaction is seen there.
  c.StartTransaction();
  c.ExecSQL(u"create table md_in_tr (x int)");
  md.SetMetaDataKind(u"Tables");
  md.Restrictions()->Clear();
  md.Restrictions()->Add(u"TABLE_NAME=md_in_tr");
  md.Open();
  EXPECT_EQ(md.RecordCount(), 1);
  md.Close();
  c.Rollback();
  md.Open();
  EXPECT_EQ(md.RecordCount(), 0);
  md.Close();
  md.SetTransaction(static_cast<uni::TUniTransaction*>(nullptr));
}

}  // namespace
}  // namespace unitest

namespace unitest {
namespace {

// The end of the connection use after an open may fail (a disconnect
// handler in disconnected mode): the error passes on and the component
// opens again later.
TEST(MetaDataTest, FailingEndOfTheConnectionUse) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Options()->SetDisconnectedMode(true);
  std::function<void(platform::TObject*)> refuse = [](platform::TObject*) {
    throw platform::Exception(u"refused");
  };
  c.BeforeDisconnect = platform::TNotifyEvent::Of(&refuse);
  TUniMetaData md(nullptr);
  md.SetConnection(&c);
  md.SetMetaDataKind(u"Tables");
  try {
    md.Open();
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(platform::StringToUtf8(e.Message()), "refused");
  }
  c.BeforeDisconnect = nullptr;
  md.Close();
  md.Open();
  EXPECT_TRUE(md.Active());
  EXPECT_FALSE(c.Connected());
}

}  // namespace
}  // namespace unitest

// The transaction the universal components run in: fixed at their first
// connection use for as long as they are prepared or open, and the
// connection's own transaction for providers that need one per dataset.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dataaccess/components/postgresql_uni_provider.h"
#include "dataaccess/components/uni.h"
#include "platform/core/scope_exit.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace unitest {
namespace {

using platform::String;
using uni::TDATransaction;
using uni::TUniConnection;
using uni::TUniTransaction;

// One universal component that holds a transaction while it is in use.
struct FixingComponent {
  const char* name;
  std::function<void(TUniConnection&)> make;
  std::function<void()> start;  // prepare or open
  std::function<void()> stop;   // unprepare or close
  std::function<TDATransaction*()> used;
};

// Another transaction started on the connection changes the connection's
// answer, not the one a prepared or open component fixed; after it stops
// the component follows the connection again.
TEST(UniTransactionTest, PreparedOrOpenComponentsKeepTheTransactionTheyFixed) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();

  std::unique_ptr<uni::TUniSQL> sql;
  std::unique_ptr<uni::ZOdeDidov> query;
  std::unique_ptr<uni::TUniMetaData> meta;
  const FixingComponent components[] = {
      {"prepared command",
       [&](TUniConnection& conn) {
         sql = std::make_unique<uni::TUniSQL>(nullptr);
         sql->SetConnection(&conn);
         sql->SQL()->SetText(u"select 1");
       },
       [&] { sql->Prepare(); }, [&] { sql->UnPrepare(); }, [&] { return sql->UsedTransaction(); }},
      {"open query",
       [&](TUniConnection& conn) {
         query = std::make_unique<uni::ZOdeDidov>(nullptr);
         query->SetConnection(&conn);
         query->SQL()->SetText(u"select 1 as n");
       },
       [&] { query->Open(); }, [&] { query->Close(); }, [&] { return query->UsedTransaction(); }},
      {"prepared query",
       [&](TUniConnection& conn) {
         query = std::make_unique<uni::ZOdeDidov>(nullptr);
         query->SetConnection(&conn);
         query->SQL()->SetText(u"select 1 as n");
       },
       [&] { query->Prepare(); }, [&] { query->UnPrepare(); }, [&] { return query->UsedTransaction(); }},
      {"open metadata",
       [&](TUniConnection& conn) {
         meta = std::make_unique<uni::TUniMetaData>(nullptr);
         meta->SetConnection(&conn);
         meta->SetMetaDataKind(u"Tables");
       },
       [&] { meta->Open(); }, [&] { meta->Close(); }, [&] { return meta->UsedTransaction(); }},
  };
  for (const FixingComponent& k : components) {
    SCOPED_TRACE(k.name);
    k.make(c);
    TUniTransaction other(nullptr);
    other.SetDefaultConnection(&c);
    k.start();
    TDATransaction* fixed = k.used();
    EXPECT_EQ(fixed, c.DefaultTransaction());
    other.StartTransaction();
    EXPECT_EQ(c.UsedTransaction(), &other);
    EXPECT_EQ(k.used(), fixed);
    k.stop();
    EXPECT_EQ(k.used(), &other);
    other.Rollback();
  }
  c.Close();
}

// A fixed transaction destroyed while the component is open is let go of.
TEST(UniTransactionTest, DestroyedFixedTransactionIsLetGo) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  auto* tr = new TUniTransaction(nullptr);
  tr->SetDefaultConnection(&c);
  c.SetDefaultTransaction(tr);
  uni::TUniMetaData meta(nullptr);
  meta.SetConnection(&c);
  meta.SetMetaDataKind(u"Tables");
  meta.Open();
  EXPECT_EQ(meta.UsedTransaction(), tr);
  delete tr;
  EXPECT_EQ(meta.UsedTransaction(), c.DefaultTransaction());
  meta.Close();
  c.Close();
}

// A provider whose datasets need a transaction of their own; it reaches
// the test cluster through the PostgreSQL driver.
class TDataSetTransactionProvider : public uni::TPostgreSQLUniProvider {
 public:
  TDataSetTransactionProvider() : TPostgreSQLUniProvider(nullptr) {}
  [[nodiscard]] String GetProviderName() const override { return u"SQLite"; }
  [[nodiscard]] bool IsDataSetNeedTransaction() const override { return true; }
};

// With such a provider the connection offers several transactions: its
// datasets run in the connection's internal transaction until the default
// transaction is started, and a dataset whose transaction is changed away
// from the one it fixed is disconnected first. With PostgreSQL neither
// happens.
TEST(UniTransactionTest, ProviderThatNeedsADataSetTransaction) {
  KVD_REQUIRE_PG(pg);
  uni::UniProviders().RegisterProvider(std::make_unique<TDataSetTransactionProvider>());
  platform::ScopeExit unregister([] { uni::UniProviders().UnRegisterProvider(u"SQLite"); });

  struct Case {
    const char16_t* provider;
    bool multiple;
  };
  for (const Case& k : {Case{u"SQLite", true}, Case{u"PostgreSQL", false}}) {
    SCOPED_TRACE(platform::StringToUtf8(k.provider));
    TUniConnection c(nullptr);
    ConfigureUni(c, pg, k.provider);
    EXPECT_EQ(c.IsMultipleTransactionsSupported(), k.multiple);
    c.Connect();
    TDATransaction* internal = c.UsedTransaction();
    if (k.multiple) {
      EXPECT_NE(internal, c.DefaultTransaction());
      EXPECT_NE(dynamic_cast<TUniTransaction*>(internal), nullptr);
      EXPECT_EQ(internal->IsolationLevel(), dataaccess::ilReadCommitted);
    } else {
      EXPECT_EQ(internal, c.DefaultTransaction());
    }
    c.StartTransaction();
    EXPECT_EQ(c.UsedTransaction(), c.DefaultTransaction());
    c.Rollback();

    TUniTransaction other(nullptr);
    other.SetDefaultConnection(&c);
    uni::ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(u"select 1 as n");
    q.Open();
    EXPECT_EQ(q.UsedTransaction(), internal);
    q.SetTransaction(&other);
    EXPECT_EQ(q.Active(), !k.multiple);
    q.Close();

    uni::TUniMetaData meta(nullptr);
    meta.SetConnection(&c);
    meta.SetMetaDataKind(u"Tables");
    meta.Open();
    meta.SetTransaction(&other);
    EXPECT_EQ(meta.Active(), !k.multiple);
    meta.Close();
    c.Close();
  }
}

// A connection whose server went away is destroyed quietly, also with an
// open query and a transaction running.
TEST(UniTransactionTest, ConnectionWhoseServerWentAwayIsDestroyedQuietly) {
  KVD_REQUIRE_PG(pg);
  TUniConnection killer(nullptr);
  ConfigureUni(killer, pg);
  killer.Connect();
  auto c = std::make_unique<TUniConnection>(nullptr);
  ConfigureUni(*c, pg);
  c->Connect();
  c->StartTransaction();
  auto q = std::make_unique<uni::ZOdeDidov>(nullptr);
  q->SetConnection(c.get());
  q->SQL()->SetText(u"select pg_backend_pid() as pid");
  q->Open();
  killer.ExecSQL(u"select pg_terminate_backend(" + q->FieldByName(u"pid")->AsString() + u")");
  c.reset();  // the open query hears of it and closes
  EXPECT_FALSE(q->Active());
  q.reset();
  killer.Close();
}

}  // namespace
}  // namespace unitest

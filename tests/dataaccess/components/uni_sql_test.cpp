// The universal command before it reaches a server: its parameter scan
// without a connection, its result parameter, and a pooled connection's
// I/O handler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "dataaccess/common/cr_io_handler.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"

namespace uni {
namespace {

using platform::String;

std::vector<String> ParamNames(const TUniParams& params) {
  std::vector<String> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params.Items(i)->Name());
  return names;
}

// Without a connection the command, also a query's, scans its own text for
// parameters.
TEST(UniSQLTest, LocalParameterScan) {
  struct Case {
    const char16_t* sql;
    std::vector<String> names;
    const char* why;
  };
  const Case cases[] = {
      {u"select * from t where a = :p and b = :p", {u"p"}, "a name used twice is one parameter"},
      {u"select 'x:y' -- :c", {}, "colons inside a string and a comment"},
      {u"select * from t where a = :a::int", {u"a"}, "a cast follows the placeholder"},
      {u"select :\"Quoted Name\"", {u"Quoted Name"}, "a quoted name loses its quotes"},
      {u"select :@x", {u"@x"}, "a name after @"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    TUniSQL sql(nullptr);
    sql.SQL()->SetText(k.sql);
    EXPECT_EQ(ParamNames(*sql.Params()), k.names);
    ZOdeDidov query(nullptr);
    query.SQL()->SetText(k.sql);
    EXPECT_EQ(ParamNames(*query.Params()), k.names);
  }
}

// Values set before the text changes stay with parameters of the same name.
TEST(UniSQLTest, LocalScanKeepsValuesByName) {
  TUniSQL sql(nullptr);
  sql.SQL()->SetText(u"select :a, :b");
  sql.ParamByName(u"b")->SetValue(5);
  sql.SQL()->SetText(u"select :b, :c");
  EXPECT_EQ(ParamNames(*sql.Params()), (std::vector<String>{u"b", u"c"}));
  EXPECT_EQ(sql.ParamByName(u"b")->Value().AsInteger(), 5);
  EXPECT_THROW((void)sql.ParamByName(u"a"), platform::Exception);
}

TEST(UniSQLTest, ResultParameterOfUnknownTypeBecomesInteger) {
  TUniSQL sql(nullptr);
  EXPECT_EQ(sql.FindResultParam(), nullptr);
  TDAParam* result = sql.Params()->CreateParam(platform::ftUnknown, u"result", platform::ptResult);
  EXPECT_EQ(sql.FindResultParam(), result);
  EXPECT_EQ(result->DataType(), platform::ftInteger);
}

// The base command does not commit after execution; the universal one does.
// Either value, stored with the command, comes back.
TEST(UniSQLTest, AutoCommitDefaults) {
  TCustomDASQL base(nullptr);
  EXPECT_FALSE(base.AutoCommit());
  TUniSQL sql(nullptr);
  EXPECT_TRUE(sql.AutoCommit());
  auto round_trip = [](auto& command, bool value) {
    command.SetAutoCommit(value);
    platform::TMemoryStream stream;
    platform::WriteComponentToStream(stream, &command);
    stream.SetPosition(0);
    std::remove_reference_t<decltype(command)> back(nullptr);
    platform::ReadComponentFromStream(stream, &back);
    return back.AutoCommit();
  };
  for (bool value : {false, true}) {
    SCOPED_TRACE(value ? "True" : "False");
    EXPECT_EQ(round_trip(base, value), value);
    EXPECT_EQ(round_trip(sql, value), value);
  }
}

// An I/O handler that refuses every connection and counts the attempts.
class RefusingHandler : public dataaccess::TCRIOHandler {
 public:
  RefusingHandler() : TCRIOHandler(nullptr) {}
  platform::TObject* Connect(const String&, int, const String&, const String&, const String&) override {
    ++connects;
    throw platform::Exception(u"refused by the handler");
  }
  int connects = 0;
};

// A pooled connection is made through the connection's I/O handler, as an
// unpooled one is.
TEST(UniSQLTest, PooledConnectionGoesThroughTheIOHandler) {
  for (bool pooling : {false, true}) {
    SCOPED_TRACE(pooling ? "pooled" : "unpooled");
    RefusingHandler handler;
    TUniConnection c(nullptr);
    c.SetProviderName(u"PostgreSQL");
    c.SetServer(u"127.0.0.1");
    c.SetPort(1);  // nothing listens here: only the handler can answer
    c.SetUsername(u"nobody");
    c.SetLoginPrompt(false);
    c.SetPooling(pooling);
    c.SetIOHandler(&handler);
    EXPECT_THROW(c.Connect(), platform::Exception);
    EXPECT_EQ(handler.connects, 1);
    c.SetIOHandler(nullptr);
  }
}

// On a connection whose provider is missing the text is still scanned
// locally (setting it used to abort the process with the provider error);
// running it raises that error, and a bound provider makes the driver
// command.
TEST(UniSQLTest, ConnectionWithoutAProviderScansLocally) {
  struct Case {
    const char16_t* provider;
    const char16_t* error;
  };
  const Case cases[] = {{u"", u"Provider is not defined"},
                        {u"Foo", u"Foo is not a valid provider name"},
                        {u"Oracle", nullptr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.provider));
    TUniConnection c(nullptr);
    c.SetLoginPrompt(false);
    c.SetProviderName(k.provider);
    TUniSQL sql(nullptr);
    sql.SetConnection(&c);
    sql.SQL()->SetText(u"select :a, :b, :a");
    EXPECT_EQ(ParamNames(*sql.Params()), (std::vector<String>{u"a", u"b"}));
    ZOdeDidov query(nullptr);
    query.SetConnection(&c);
    query.SQL()->SetText(u"select :a, :b");
    EXPECT_EQ(ParamNames(*query.Params()), (std::vector<String>{u"a", u"b"}));
    const std::function<void()> runs[] = {[&] { sql.Execute(); }, [&] { query.Open(); }};
    for (const auto& run : runs) {
      try {
        run();
        ADD_FAILURE() << "no error";
      } catch (const platform::Exception& e) {
        if (k.error != nullptr) {
          EXPECT_EQ(e.Message(), k.error);
        }
      }
    }
    EXPECT_EQ(sql.ICommand(), nullptr);
    c.SetProviderName(u"PostgreSQL");
    sql.SQL()->SetText(u"select :a");
    EXPECT_NE(sql.ICommand(), nullptr);
  }
}

}  // namespace
}  // namespace uni

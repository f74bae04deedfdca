// Master/detail links and dataset options as a program meets them: link
// columns named in any case or script, null and large master values, a
// master editing its link value, detail rows added while the master
// inserts or changed under cached updates, every option's effect on the
// rows written, options copied and stored, and what a data provider reads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dataaccess/components/components_register.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/db/data_source.h"
#include "platform/db/db_register.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

// The first column of every record, " " after each; "!" and the message
// when reading raises.
std::string Column(platform::TDataSet& q, int index = 0) {
  std::string out;
  for (q.First(); !q.Eof(); q.Next()) {
    platform::TField* f = q.Fields()->Fields(index);
    out += (f->IsNull() ? std::string("null") : Utf8(f->AsString())) + " ";
  }
  return out;
}

class MasterDetailOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    unitest::ConnectWithOwnSchema(c_, *server);
    unitest::ConnectToOwnSchema(other_, *server);
    master_.SetConnection(&c_);
    detail_.SetConnection(&c_);
    source_.SetDataSet(&master_);
  }
  void TearDown() override {
    detail_.Close();
    detail_.SetMasterSource(nullptr);
    master_.Close();
  }

  std::string Server(const String& sql) {
    ZOdeDidov r(nullptr);
    r.SetConnection(&other_);
    r.SQL()->SetText(sql);
    r.Open();
    return Column(r);
  }

  TUniConnection c_{nullptr};
  TUniConnection other_{nullptr};
  ZOdeDidov master_{nullptr};
  ZOdeDidov detail_{nullptr};
  platform::TDataSource source_{nullptr};
};

// Link columns named as users name them: each master row shows its own
// detail rows, server-side and filtered locally; a new detail row takes
// the master's value and stays in the set.
TEST_F(MasterDetailOptionsTest, LinkColumnsOfEveryName) {
  struct Case {
    const char* master_column;  // as written in SQL
    const char* detail_column;
    const char* master_fields;  // as typed in the property
    const char* detail_fields;
  };
  const Case cases[] = {
      {"\"Id\"", "\"MasterId\"", "Id", "MasterId"},
      {"\"Код\"", "\"КодГлавной\"", "Код", "КодГлавной"},
      {"код", "главный", "код", "главный"},
      {"\"master id\"", "\"link id\"", "master id", "link id"},
      {"\"a\"\"b\"", "\"c\"\"d\"", "a\"b", "c\"d"},
      {"\"order\"", "\"group\"", "order", "group"},
      {"id", "head", " id ", " head "},
  };
  enum Mode { kServer, kQuoted, kLocal };
  const char* const mode_names[] = {" server", " quoted", " local"};
  int n = 0;
  for (const Case& k : cases) {
    for (Mode mode : {kServer, kQuoted, kLocal}) {
      SCOPED_TRACE(k.master_fields + std::string(mode_names[mode]));
      const bool local = mode == kLocal;
      const String m = U("m" + std::to_string(n)), d = U("d" + std::to_string(n));
      ++n;
      c_.ExecSQL(u"create table " + m + u" (" + U(k.master_column) + u" int)");
      c_.ExecSQL(u"create table " + d + u" (id int primary key, " + U(k.detail_column) + u" int)");
      c_.ExecSQL(u"insert into " + m + u" values (1), (2), (3)");
      c_.ExecSQL(u"insert into " + d + u" values (10, 1), (11, 2), (12, 2), (13, null)");
      master_.Close();
      master_.SQL()->SetText(u"select " + U(k.master_column) + u" from " + m + u" order by 1");
      master_.Open();
      detail_.Close();
      detail_.SetMasterSource(nullptr);
      detail_.Options()->SetLocalMasterDetail(local);
      detail_.Options()->SetQuoteNames(mode == kQuoted);
      detail_.SQL()->SetText(u"select id, " + U(k.detail_column) + u" from " + d + u" order by id");
      detail_.SetMasterSource(&source_);
      detail_.SetMasterFields(U(k.master_fields));
      detail_.SetDetailFields(U(k.detail_fields));
      ASSERT_EQ(ErrorOf([&] { detail_.Open(); }), "");
      EXPECT_EQ(Column(detail_), "10 ");
      master_.Next();
      EXPECT_EQ(Column(detail_), "11 12 ");
      master_.Next();
      EXPECT_EQ(Column(detail_), "");
      detail_.Append();
      detail_.Fields()->Fields(0)->SetAsInteger(20);
      EXPECT_EQ(Utf8(detail_.Fields()->Fields(1)->AsString()), "3");
      EXPECT_EQ(ErrorOf([&] { detail_.Post(); }), "");
      EXPECT_EQ(Column(detail_), "20 ");
      EXPECT_EQ(Server(u"select id from " + d + u" where " + U(k.detail_column) + u" = 3"), "20 ");
    }
  }
}

// Large master values: a text or bytea link (by parameter, by field lists,
// filtered locally) reads the detail rows of that value, '' apart from
// null, and follows the master as it moves.
TEST_F(MasterDetailOptionsTest, LargeMasterValues) {
  enum Link { kParameter, kFields, kLocal };
  const char* const link_names[] = {"parameter", "fields", "local"};
  for (const char* type : {"text", "bytea"}) {
    for (Link link : {kParameter, kFields, kLocal}) {
      SCOPED_TRACE(std::string(type) + " " + link_names[link]);
      c_.ExecSQL(u"drop table if exists m, d");
      c_.ExecSQL(u"create table m (id int primary key, t " + U(type) + u")");
      c_.ExecSQL(u"create table d (id int primary key, t " + U(type) + u")");
      const String big = u"repeat('x', 20000)::" + U(type);
      c_.ExecSQL(u"insert into m values (1, 'a'), (2, ''), (3, null), (4, 'a'), (5, " + big + u"), (6, 'b')");
      c_.ExecSQL(u"insert into d values (10, 'a'), (11, ''), (12, null), (13, " + big + u"), (14, 'a')");
      detail_.Close();
      master_.Close();
      master_.SQL()->SetText(u"select id, t from m order by id");
      master_.Open();
      detail_.SetMasterSource(nullptr);
      detail_.Options()->SetLocalMasterDetail(link == kLocal);
      detail_.SQL()->SetText(link == kParameter ? u"select id from d where t is not distinct from :t order by id"
                                                : u"select id, t from d order by id");
      detail_.SetMasterSource(&source_);
      detail_.SetMasterFields(link == kParameter ? u"" : u"t");
      detail_.SetDetailFields(link == kParameter ? u"" : u"t");
      ASSERT_EQ(ErrorOf([&] { detail_.Open(); }), "");
      const char* expected[] = {"10 14 ", "11 ", link == kFields ? "" : "12 ", "10 14 ", "13 ", ""};
      auto rows = [this] {
        std::string out;
        const std::string error = ErrorOf([&] { out = Column(detail_); });
        return error.empty() ? out : "!" + error;
      };
      for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(master_.FieldByName(u"id")->AsInteger(), i + 1);
        EXPECT_EQ(rows(), expected[i]) << i + 1;
        EXPECT_EQ(ErrorOf([&] { master_.Next(); }), "");
      }
      for (int i = 6; i-- > 0;) {
        EXPECT_EQ(rows(), expected[i]) << i + 1;
        EXPECT_EQ(ErrorOf([&] { master_.Prior(); }), "");
      }
    }
  }
}

// A master that edits its large link value: the detail follows the edit,
// goes back with a cancel, and keeps its rows after the master closes.
TEST_F(MasterDetailOptionsTest, MasterEditsItsLargeLinkValue) {
  c_.ExecSQL(u"create table m (id int primary key, t text)");
  c_.ExecSQL(u"create table d (id int primary key, t text)");
  c_.ExecSQL(u"insert into m values (1, 'a')");
  c_.ExecSQL(u"insert into d values (10, 'a'), (11, 'b'), (12, 'c')");
  master_.SQL()->SetText(u"select id, t from m");
  master_.Open();
  detail_.SQL()->SetText(u"select id from d where t = :t order by id");
  detail_.SetMasterSource(&source_);
  detail_.Open();
  EXPECT_EQ(Column(detail_), "10 ");
  master_.Edit();
  master_.FieldByName(u"t")->SetAsString(u"b");
  EXPECT_EQ(Column(detail_), "11 ");
  master_.Cancel();
  EXPECT_EQ(Column(detail_), "10 ");
  master_.Edit();
  master_.FieldByName(u"t")->SetAsString(u"c");
  master_.Post();
  EXPECT_EQ(Column(detail_), "12 ");
  EXPECT_EQ(Server(u"select t from m"), "c ");
  master_.Close();
  detail_.Close();
  detail_.Open();
  EXPECT_EQ(Column(detail_), "12 ");
}

// A master key edited and posted, which the server cascades to the detail
// rows: the detail read while the master edited is read again after the post.
TEST_F(MasterDetailOptionsTest, AKeyCascadedByTheServerShowsAfterThePost) {
  c_.ExecSQL(u"create table m (id int primary key)");
  c_.ExecSQL(u"create table d (id int primary key, head int references m on update cascade)");
  for (bool by_parameter : {true, false}) {
    SCOPED_TRACE(by_parameter ? "parameter" : "fields");
    c_.ExecSQL(u"delete from d");
    c_.ExecSQL(u"delete from m");
    c_.ExecSQL(u"insert into m values (1)");
    c_.ExecSQL(u"insert into d values (10, 1), (11, 1)");
    detail_.Close();
    master_.Close();
    master_.SQL()->SetText(u"select id from m");
    master_.Open();
    detail_.SetMasterSource(nullptr);
    detail_.SQL()->SetText(by_parameter ? u"select id from d where head = :id order by id"
                                        : u"select id, head from d order by id");
    detail_.SetMasterSource(&source_);
    detail_.SetMasterFields(by_parameter ? u"" : u"id");
    detail_.SetDetailFields(by_parameter ? u"" : u"head");
    detail_.Open();
    EXPECT_EQ(Column(detail_), "10 11 ");
    master_.Edit();
    master_.FieldByName(u"id")->SetAsInteger(100);
    EXPECT_EQ(Column(detail_), "");  // nothing holds 100 yet
    master_.Post();
    EXPECT_EQ(Server(u"select id from d where head = 100 order by id"), "10 11 ");
    EXPECT_EQ(Column(detail_), "10 11 ");
  }
}

// Detail rows added while the master inserts its own row take the value
// the master row is given, reach the server, and show once the master is
// posted; a second master row that is cancelled leaves them alone.
TEST_F(MasterDetailOptionsTest, DetailRowsAddedWhileTheMasterInserts) {
  c_.ExecSQL(u"create table m (id int primary key, v text)");
  c_.ExecSQL(u"create table d (id int primary key, head int, w text)");
  c_.ExecSQL(u"insert into m values (1, 'one')");
  c_.ExecSQL(u"insert into d values (10, 1, 'x')");
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "server");
    c_.ExecSQL(u"delete from m where id > 1");
    c_.ExecSQL(u"delete from d where id > 10");
    master_.Close();
    master_.SQL()->SetText(u"select id, v from m order by id");
    master_.Open();
    detail_.Close();
    detail_.SetMasterSource(nullptr);
    detail_.Options()->SetLocalMasterDetail(local);
    detail_.SQL()->SetText(u"select id, head, w from d order by id");
    detail_.SetMasterSource(&source_);
    detail_.SetMasterFields(u"id");
    detail_.SetDetailFields(u"head");
    detail_.Open();
    EXPECT_EQ(Column(detail_), "10 ");
    master_.Append();
    EXPECT_EQ(Column(detail_), "");
    master_.FieldByName(u"id")->SetAsInteger(2);
    master_.FieldByName(u"v")->SetAsString(u"two");
    detail_.Append();
    detail_.FieldByName(u"id")->SetAsInteger(20);
    EXPECT_EQ(detail_.FieldByName(u"head")->AsInteger(), 2);
    EXPECT_EQ(ErrorOf([&] { detail_.Post(); }), "");
    detail_.Append();  // left inserting while the master posts
    detail_.FieldByName(u"id")->SetAsInteger(21);
    detail_.FieldByName(u"w")->SetAsString(u"typed");
    EXPECT_EQ(ErrorOf([&] { master_.Post(); }), "");
    EXPECT_EQ(detail_.State(), platform::dsBrowse);
    EXPECT_EQ(Column(detail_), "20 21 ");
    EXPECT_EQ(Server(u"select id || ':' || head || ':' || coalesce(w, '-') from d order by id"),
              "10:1:x 20:2:- 21:2:typed ");
    master_.Append();
    master_.FieldByName(u"id")->SetAsInteger(3);
    master_.Cancel();
    EXPECT_EQ(Column(detail_), "20 21 ");
    master_.First();
    EXPECT_EQ(Column(detail_), "10 ");
  }
}

// Options copied from another dataset act on a dataset that was open
// before, as the same options set one by one do.
TEST_F(MasterDetailOptionsTest, CopiedOptionsTakeEffect) {
  const String sql = u"select 'a '::char(3) as c, 'b  '::varchar(5) as v";
  ZOdeDidov from(nullptr);
  from.Options()->SetTrimFixedChar(false);
  from.Options()->SetTrimVarChar(true);
  detail_.SQL()->SetText(sql);
  detail_.Open();
  EXPECT_EQ(Utf8(detail_.FieldByName(u"c")->AsString() + u"|" + detail_.FieldByName(u"v")->AsString()), "a|b  ");
  detail_.Close();
  detail_.Options()->Assign(from.Options());
  EXPECT_FALSE(detail_.Options()->TrimFixedChar());
  EXPECT_TRUE(detail_.Options()->TrimVarChar());
  detail_.Open();
  EXPECT_EQ(Utf8(detail_.FieldByName(u"c")->AsString() + u"|" + detail_.FieldByName(u"v")->AsString()), "a  |b");
}

// Local filtering switched off again: the server reads the detail rows of
// the master's value.
TEST_F(MasterDetailOptionsTest, LocalMasterDetailSwitchedOffAgain) {
  c_.ExecSQL(u"create table m (id int primary key)");
  c_.ExecSQL(u"create table d (id int primary key, head int)");
  c_.ExecSQL(u"insert into m values (1), (2)");
  c_.ExecSQL(u"insert into d values (10, 1), (11, 2), (12, 2)");
  master_.SQL()->SetText(u"select id from m order by id");
  master_.Open();
  detail_.SQL()->SetText(u"select id, head from d order by id");
  detail_.SetMasterSource(&source_);
  detail_.SetMasterFields(u"id");
  detail_.SetDetailFields(u"head");
  for (bool local : {true, false, true, false}) {
    SCOPED_TRACE(local);
    detail_.Close();
    detail_.Options()->SetLocalMasterDetail(local);
    master_.First();
    ASSERT_EQ(ErrorOf([&] { detail_.Open(); }), "");
    EXPECT_EQ(Column(detail_), "10 ");
    master_.Next();
    EXPECT_EQ(Column(detail_), "11 12 ");
  }
}

// Default values go to the columns of the updating table, also to one
// the program made read-only; a joined column of the same name takes none.
TEST_F(MasterDetailOptionsTest, DefaultValuesOfReadOnlyAndJoinedColumns) {
  c_.ExecSQL(u"create table dm (id int primary key, v text default 'master')");
  c_.ExecSQL(u"create table dd (id int primary key, m int, v text default 'detail', n int default 7)");
  c_.ExecSQL(u"insert into dm values (1, 'a')");
  detail_.SQL()->SetText(u"select d.id, d.m, d.v, d.n, m.v from dd d left join dm m on m.id = d.m");
  detail_.Options()->SetDefaultValues(true);
  detail_.Open();
  detail_.FieldByName(u"n")->SetReadOnly(true);
  ASSERT_EQ(ErrorOf([&] { detail_.Append(); }), "");
  auto value = [this](int i) {
    platform::TField* f = detail_.Fields()->Fields(i);
    return f->IsNull() ? std::string("null") : Utf8(f->AsString());
  };
  EXPECT_EQ(value(2) + " " + value(3) + " " + value(4), "detail 7 null");
  detail_.FieldByName(u"id")->SetAsInteger(1);
  detail_.Post();
  EXPECT_EQ(Server(u"select id || ':' || v || ':' || n from dd"), "1:detail:7 ");
}

// Each option changes how rows are read and kept, never what reaches the
// server: one edit, one insert and one delete, sent under each option,
// leave the table as the same changes made in plain SQL leave its twin,
// and the values read back are those written.
TEST_F(MasterDetailOptionsTest, EveryOptionWritesTheSameRows) {
  struct Case {
    const char* name;
    std::function<void(ZOdeDidov&)> set;
  };
  const Case cases[] = {
      {"defaults", [](ZOdeDidov&) {}},
      {"compressed in the client", [](ZOdeDidov& q) { q.Options()->SetCompressBlobMode(uni::cbClient); }},
      {"compressed on the server", [](ZOdeDidov& q) { q.Options()->SetCompressBlobMode(uni::cbServer); }},
      {"compressed both ways", [](ZOdeDidov& q) { q.Options()->SetCompressBlobMode(uni::cbClientServer); }},
      {"flat buffers", [](ZOdeDidov& q) { q.Options()->SetFlatBuffers(true); }},
      {"no long strings", [](ZOdeDidov& q) { q.Options()->SetLongStrings(false); }},
      {"quoted names", [](ZOdeDidov& q) { q.Options()->SetQuoteNames(true); }},
      {"number range", [](ZOdeDidov& q) { q.Options()->SetNumberRange(true); }},
      {"BCD", [](ZOdeDidov& q) { q.Options()->SetEnableBCD(true); }},
      {"FMTBCD", [](ZOdeDidov& q) { q.Options()->SetEnableFMTBCD(true); }},
      {"all fields", [](ZOdeDidov& q) { q.Options()->update_all_fields = true; }},
      {"fields not read-only", [](ZOdeDidov& q) { q.Options()->set_fields_read_only = false; }},
      {"not required", [](ZOdeDidov& q) { q.Options()->SetRequiredFields(false); }},
      {"untrimmed", [](ZOdeDidov& q) { q.Options()->SetTrimFixedChar(false); }},
      {"trimmed", [](ZOdeDidov& q) { q.Options()->SetTrimVarChar(true); }},
      {"prepared", [](ZOdeDidov& q) {
         q.Options()->prepare_update_sql = true;
         q.Options()->SetAutoPrepare(true);
       }},
      {"return parameters", [](ZOdeDidov& q) { q.Options()->return_params = true; }},
      {"full refresh", [](ZOdeDidov& q) {
         q.Options()->full_refresh = true;
         q.SetRefreshOptions({uni::roAfterInsert, uni::roAfterUpdate});
       }},
      {"origin and defaults", [](ZOdeDidov& q) {
         q.Options()->SetFieldsOrigin(true);
         q.Options()->SetDefaultValues(true);
         q.Options()->SetExtendedFieldsInfo(true);
       }},
      {"cached in batches", [](ZOdeDidov& q) {
         q.SetCachedUpdates(true);
         q.Options()->update_batch_size = 3;
       }},
      {"cached, compressed, all fields", [](ZOdeDidov& q) {
         q.SetCachedUpdates(true);
         q.Options()->SetCompressBlobMode(uni::cbClientServer);
         q.Options()->update_all_fields = true;
       }},
  };
  const String columns = u"(id int primary key, c char(4), v varchar(300), t text, b bytea, n numeric(7,2), "
                         u"f float8, s timestamp, k text not null default 'k')";
  const String rows = u"(1, 'ab', 'v', 'short', '\\x0102', 12.34, 1.5, '2024-01-01 10:00', 'k1'), "
                      u"(2, null, null, null, null, null, null, null, 'k2')";
  const String seen = u"select id || ':' || coalesce(c, '-') || ':' || coalesce(v, '-') || ':' || "
                      u"coalesce(md5(t), '-') || ':' || coalesce(md5(b), '-') || ':' || coalesce(n::text, '-') || "
                      u"':' || coalesce(f::text, '-') || ':' || coalesce(s::text, '-') || ':' || k from ";
  platform::TBytes bytes(20000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  const String text(20000, u'y');
  const String long_varchar(300, u'w');
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c_.ExecSQL(u"drop table if exists o, o2");
    c_.ExecSQL(u"create table o " + columns);
    c_.ExecSQL(u"create table o2 " + columns);
    c_.ExecSQL(u"insert into o values " + rows);
    c_.ExecSQL(u"insert into o2 values " + rows);
    c_.ExecSQL(u"update o2 set t = repeat('y', 20000), b = (select string_agg(set_byte('\\x00', 0, g % 251), "
               u"'' order by g) from generate_series(0, 19999) g), v = repeat('w', 300), n = 99.99 where id = 1");
    c_.ExecSQL(u"insert into o2 values (3, 'cd', '', '', '', -0.5, 2.25, '2025-06-30 23:59:59', 'k3')");
    c_.ExecSQL(u"delete from o2 where id = 2");

    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    k.set(q);
    q.SQL()->SetText(u"select id, c, v, t, b, n, f, s, k from o order by id");
    ASSERT_EQ(ErrorOf([&] { q.Open(); }), "");
    const std::string error = ErrorOf([&] {
      q.Edit();
      q.FieldByName(u"t")->SetAsString(text);
      q.FieldByName(u"b")->SetAsBytes(bytes);
      q.FieldByName(u"v")->SetAsString(long_varchar);
      q.FieldByName(u"n")->SetAsFloat(99.99);
      q.Post();
      q.Append();
      q.FieldByName(u"id")->SetAsInteger(3);
      q.FieldByName(u"c")->SetAsString(u"cd");
      q.FieldByName(u"v")->SetAsString(u"");
      q.FieldByName(u"t")->SetAsString(u"");
      q.FieldByName(u"b")->SetAsBytes({});
      q.FieldByName(u"n")->SetAsFloat(-0.5);
      q.FieldByName(u"f")->SetAsFloat(2.25);
      q.FieldByName(u"s")->SetAsDateTime(platform::EncodeDate(2025, 6, 30) + platform::EncodeTime(23, 59, 59, 0));
      q.FieldByName(u"k")->SetAsString(u"k3");
      q.Post();
      ASSERT_TRUE(q.Locate(u"id", 2, {}));
      q.Delete();
      if (q.CachedUpdates()) q.ApplyUpdates();
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(Server(seen + u"o order by id"), Server(seen + u"o2 order by id"));
    ASSERT_TRUE(q.Locate(u"id", 1, {}));
    EXPECT_TRUE(q.FieldByName(u"t")->AsString() == text);
    EXPECT_TRUE(q.FieldByName(u"b")->AsBytes() == bytes);
    EXPECT_EQ(Utf8(q.FieldByName(u"v")->AsString()).size(), 300u);
  }
}

}  // namespace

namespace {

// What a data provider reads from a dataset: the table of a closed one as
// the open one names it, and statements with "?" markers whose literals
// reach the server as written.
TEST_F(MasterDetailOptionsTest, ProviderTableAndStatements) {
  c_.ExecSQL(u"create table \"Mixed Table\" (id int primary key, v text)");
  c_.ExecSQL(u"create table plain (id int primary key, v text)");
  struct Case {
    const char16_t* sql;
  } cases[] = {{u"select * from \"Mixed Table\" m"}, {u"select * from plain p"}, {u"select * from \"Mixed Table\""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(Utf8(k.sql));
    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    q.SQL()->SetText(k.sql);
    const String closed = q.ProviderTableName();
    q.Open();
    EXPECT_EQ(Utf8(closed), Utf8(q.ProviderTableName()));
  }
  detail_.SQL()->SetText(u"select * from plain");
  EXPECT_EQ(detail_.ProviderExecuteStatement(u"insert into plain values (?, 'why? ''?''')", {1}, nullptr), 1);
  EXPECT_EQ(Server(u"select v from plain"), "why? '?' ");
}

}  // namespace

namespace {

// A detail with cached changes not yet applied is not read again for
// another master row: the move is refused and the changes kept.
TEST_F(MasterDetailOptionsTest, CachedDetailChangesSurviveAMasterMove) {
  c_.ExecSQL(u"create table m (id int primary key)");
  c_.ExecSQL(u"create table d (id int primary key, head int, w text)");
  c_.ExecSQL(u"insert into m values (1), (2)");
  c_.ExecSQL(u"insert into d values (10, 1, 'a'), (11, 2, 'b')");
  master_.SQL()->SetText(u"select id from m order by id");
  master_.Open();
  detail_.SQL()->SetText(u"select id, head, w from d where head = :id order by id");
  detail_.SetMasterSource(&source_);
  detail_.SetCachedUpdates(true);
  detail_.Open();
  detail_.Edit();
  detail_.FieldByName(u"w")->SetAsString(u"mine");
  EXPECT_EQ(ErrorOf([&] { master_.Next(); }), "Can not use Master/Detail with CachedUpdates");
  EXPECT_TRUE(detail_.UpdatesPending());
  EXPECT_EQ(Column(detail_, 2), "mine ");
  detail_.ApplyUpdates();
  EXPECT_EQ(Server(u"select w from d order by id"), "mine b ");
  master_.First();
  master_.Next();
  EXPECT_EQ(Column(detail_, 2), "b ");
}

}  // namespace

namespace {

// Every option of a stored dataset is read back as written.
TEST(MasterDetailOptionsStoredTest, EveryOptionIsStored) {
  platform::RegisterDbClasses();
  uni::RegisterComponentsClasses();
  if (platform::GetClass(u"ZOdeDidov") == nullptr) platform::RegisterClasses({ZOdeDidov::StaticClass()});
  ZOdeDidov q(nullptr);
  q.SetName(u"Q");
  q.Options()->SetCompressBlobMode(uni::cbClientServer);
  q.Options()->SetCacheCalcFields(true);
  q.Options()->SetDetailDelay(300);
  q.Options()->SetTrimVarChar(true);
  platform::TMemoryStream stream;
  platform::WriteComponentToStream(stream, &q);
  const String text = U(std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())));
  std::unique_ptr<platform::TComponent> read;
  ASSERT_EQ(ErrorOf([&] { read.reset(platform::ObjectTextToComponent(text)); }), "") << Utf8(text);
  auto* back = dynamic_cast<ZOdeDidov*>(read.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Options()->CompressBlobMode(), uni::cbClientServer);
  EXPECT_TRUE(back->Options()->CacheCalcFields());
  EXPECT_EQ(back->Options()->DetailDelay(), 300);
  EXPECT_TRUE(back->Options()->TrimVarChar());
}

}  // namespace

namespace {

// A detail whose cached change was applied in the running transaction is
// not read again for another master row either: the rollback makes the
// change pending again and it is sent.
TEST_F(MasterDetailOptionsTest, AppliedDetailChangesSurviveAMasterMove) {
  c_.ExecSQL(u"create table m (id int primary key)");
  c_.ExecSQL(u"create table d (id int primary key, head int, w text)");
  c_.ExecSQL(u"insert into m values (1), (2)");
  c_.ExecSQL(u"insert into d values (10, 1, 'a'), (11, 2, 'b')");
  master_.SQL()->SetText(u"select id from m order by id");
  master_.Open();
  detail_.SQL()->SetText(u"select id, head, w from d where head = :id order by id");
  detail_.SetMasterSource(&source_);
  detail_.SetCachedUpdates(true);
  detail_.Open();
  c_.StartTransaction();
  detail_.Edit();
  detail_.FieldByName(u"w")->SetAsString(u"mine");
  detail_.Post();
  detail_.ApplyUpdates();
  EXPECT_EQ(ErrorOf([&] { master_.Next(); }), "Can not use Master/Detail with CachedUpdates");
  c_.Rollback();
  EXPECT_TRUE(detail_.UpdatesPending());
  EXPECT_EQ(ErrorOf([&] {
              detail_.ApplyUpdates();
              detail_.CommitUpdates();
            }),
            "");
  EXPECT_EQ(Server(u"select w from d order by id"), "mine b ");
}

}  // namespace

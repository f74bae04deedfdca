// The SQL dataset against the test cluster: the application's query road
// (two date parameters over a joined table, Open, First/Next/Eof, fields by
// name, the SQL rewritten between opens), macros, Execute, fetch control
// and master/detail.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/db/data_source.h"
#include "tests/dataaccess/components/server/pg_components.h"

namespace pgcomp {
namespace {

using platform::EncodeDate;
using platform::EDatabaseError;
using platform::Exception;

// Runs queries on a live PostgreSQL server and checks the rows, counts and field values that come
// back through the dataset. The fixture connects and rebuilds two small tables before a test body
// starts, so a test may change the rows without affecting the next one. The test bodies create
// their own query objects on the shared connection, set text, parameters or options, then open or
// execute. Expected counts and sums follow from the five visits inserted here: two for person 1,
// one for person 2, two for person 3.
class SqlDataSetTest : public ::testing::Test {
 protected:
  // Without a server the skip returns from here and the test body does not run. The table names
  // below carry no schema, so the schema has to be chosen before the first statement.
  void SetUp() override {
    auto pg = kvdtest::FindPgServer();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test cluster";
    Configure(conn, *pg);
    conn.Connect();
    UseOwnSchema(conn);
    for (const char16_t* sql : {
             // The visits go first because their foreign key would make the server refuse to drop
             // the persons; creation and filling run the other way round for the same reason.
             u"drop table if exists comp_visit",
             u"drop table if exists comp_person",
             u"create table comp_person (id int primary key, name varchar(40))",
             u"create table comp_visit (person_id int references comp_person, visit_date date, "
             u"amount numeric(10,2))",
             u"insert into comp_person values (1, 'Ана'), (2, 'Ѓорѓи'), (3, 'O''Neil \\ x')",
             u"insert into comp_visit values (1, '2026-01-05', 10.5), (1, '2026-02-10', 20), "
             u"(2, '2026-01-20', 7.25), (3, '2025-12-31', 1), (3, '2026-01-31', 2)",
         }) {
      conn.ExecSQL(sql);
    }
  }

  // Queries are locals of the test bodies, so they are destroyed before this connection.
  TPgTestConnection conn{nullptr};
};

// Fixed-length values reach the fields without their trailing blanks, as the
// dataset option says; variable-length ones keep them.
TEST_F(SqlDataSetTest, FixedCharValuesArriveTrimmed) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  // The server pads 'A01' to five characters, so getting three back shows that two blanks were
  // dropped; a value of blanks alone shrinks to an empty string.
  q.SQL()->SetText(u"select 'A01'::char(5) as kod, '  '::char(2) as sub, 'x '::varchar(5) as v");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"kod")->AsString(), u"A01");
  EXPECT_EQ(q.FieldByName(u"sub")->AsString(), u"");
  EXPECT_EQ(q.FieldByName(u"v")->AsString(), u"x ");
}

TEST_F(SqlDataSetTest, QueryRoadWithTwoDateParameters) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SQL()->SetText(
      u"select p.name, v.visit_date, v.amount\r\n"
      u"from comp_person p join comp_visit v on v.person_id = p.id\r\n"
      u"where v.visit_date between :datumod and :datumdo\r\n"
      u"order by v.visit_date");
  // The parameters exist as soon as the text is set, before any open. The test stops here if they
  // do not, since the next lines look them up by name.
  ASSERT_EQ(q.ParamCount(), 2);
  q.ParamByName(u"datumod")->SetAsDate(EncodeDate(2026, 1, 1));
  q.ParamByName(u"datumdo")->SetAsDate(EncodeDate(2026, 1, 31));
  q.Open();
  // BETWEEN takes in both ends: 5, 20 and 31 January match, while 31 December and 10 February fall
  // outside. The amounts 10.5 + 7.25 + 2 give the 19.75 checked below.
  EXPECT_EQ(q.RecordCount(), 3);
  std::vector<std::string> names;
  double total = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    names.push_back(Utf8(q.FieldByName(u"name")->AsString()));
    total += q.FieldByName(u"amount")->AsFloat();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ана", "Ѓорѓи", "O'Neil \\ x"}));
  EXPECT_DOUBLE_EQ(total, 19.75);
  // Running into Eof leaves the last record current, so its fields can still be read after the
  // loop.
  EXPECT_EQ(q.FieldByName(u"visit_date")->AsDateTime(), EncodeDate(2026, 1, 31));
  // A SELECT reports -1 here, not the number of rows it returned.
  EXPECT_EQ(q.RowsAffected(), -1);

  // The handler's way: close, rewrite a line, set the parameters again, open.
  q.Close();
  // Lines count from zero, so index 2 is the WHERE line and the ORDER BY after it stays.
  q.SQL()->SetStrings(2, u"where v.visit_date between :datumod and :datumdo and v.amount > 5");
  q.ParamByName(u"datumod")->SetAsDate(EncodeDate(2025, 12, 1));
  // A parameter whose name survives the rewrite keeps its value; only the changed one has to be
  // set again.
  EXPECT_EQ(q.ParamByName(u"datumdo")->AsDateTime(), EncodeDate(2026, 1, 31));
  q.Open();
  // The wider range now reaches 31 December too, but of the amounts 1, 10.5, 7.25 and 2 only two
  // exceed 5.
  EXPECT_EQ(q.RecordCount(), 2);

  // A value with quotes and backslashes travels as a parameter, unchanged.
  q.Close();
  q.SQL()->SetText(u"select id from comp_person where name = :n");
  q.ParamByName(u"n")->SetAsString(u"O'Neil \\ x");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName(u"id")->AsInteger(), 3);
}

TEST_F(SqlDataSetTest, ClauseEditsOfTheDataSetSql) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  // The text holds decoys: "where" in a comment, in a string literal and in a subquery, and "order
  // by" in a line comment. An edit that took one of these for the outer clause would break the
  // statement or change its rows.
  const String base =
      u"select id, name /* where */ from comp_person -- order by x\r\n"
      u"where name <> 'a where b' and id in (select person_id from comp_visit where amount > 1)";
  q.SQL()->SetText(base);
  struct Case {
    const char* what;
    std::function<void()> edit;
    int rows;
  };
  // Each person has a visit above 1, so the unedited text gives three rows; adding id > 1 leaves
  // persons 2 and 3.
  const Case cases[] = {
      {"AddWhere", [&] { q.AddWhere(u"id > 1"); }, 2},
      {"DeleteWhere", [&] { q.DeleteWhere(); }, 3},
      {"SetOrderBy", [&] { q.SetOrderBy(u"name desc"); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    q.Close();
    // Takes back the edit of the previous case, so the edits do not pile up. The text read back
    // ends in a line break because the string list closes its last line too.
    q.RestoreSQL();
    EXPECT_EQ(q.SQL()->Text(), base + u"\r\n");
    c.edit();
    q.Open();
    EXPECT_EQ(q.RecordCount(), c.rows) << Utf8(q.SQL()->Text());
  }
  // The last case's edit is still in place, and the order read back is the real one, not the
  // "order by x" in the comment.
  EXPECT_EQ(Utf8(q.GetOrderBy()), "name desc");
  q.Close();
  q.RestoreSQL();
  q.SQL()->SetText(u"select id from comp_person where id = 1 union select id from comp_person where id = 3");
  // The order must apply to the union as a whole; "1" is the first result column, so id 1 comes
  // before id 3.
  q.SetOrderBy(u"1");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName(u"id")->AsInteger(), 1);
}

TEST_F(SqlDataSetTest, MacrosFetchControlAndExecute) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SQL()->SetText(u"select id from comp_person where &cond order by id");
  ASSERT_EQ(q.Macros()->Count(), 1);
  // A macro is replaced in the text itself, so it can carry a whole condition, which a parameter
  // cannot.
  q.MacroByName(u"cond")->SetValue(u"id > 1");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(Utf8(q.FinalSQL()), "select id from comp_person where id > 1 order by id");
  q.MacroByName(u"cond")->SetValue(u"id > 2");
  // A new macro value makes a different statement, so the open dataset is closed and must be
  // opened again to show it.
  EXPECT_FALSE(q.Active());
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);

  // The two values lie just outside either end of the allowed range; the upper limit itself is
  // accepted below.
  for (int rows : {0, 10001}) {
    q.Close();
    try {
      q.SetFetchRows(rows);
      FAIL() << rows;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Utf8(e.Message()), "FetchRows must be 1..10000");
    }
  }
  q.SetFetchRows(10000);
  EXPECT_EQ(q.FetchRows(), 10000);
  // One-way reading and fetching everything exclude each other: switching one on leaves the other
  // off.
  q.SetUniDirectional(true);
  EXPECT_FALSE(q.GetFetchAll());
  q.SetFetchAll(true);
  EXPECT_FALSE(q.UniDirectional());

  // Execute: a statement without rows leaves the dataset closed.
  TPgTestQuery upd(nullptr);
  upd.SetConnection(&conn);
  upd.SQL()->SetText(u"update comp_visit set amount = amount + 1 where person_id = :p");
  upd.ParamByName(u"p")->SetAsInteger(1);
  bool after = false;
  upd.AfterExecute = [&](platform::TObject*, bool result) { after = result; };
  upd.Execute();
  EXPECT_FALSE(upd.Active());
  // Person 1 has two visits.
  EXPECT_EQ(upd.RowsAffected(), 2);
  EXPECT_TRUE(after);
  // ... and one that returns rows opens it.
  upd.SQL()->SetText(u"select * from comp_person");
  upd.Execute();
  EXPECT_TRUE(upd.Active());
  EXPECT_EQ(upd.RecordCount(), 3);
}

TEST_F(SqlDataSetTest, FetchInBlocksInsideATransaction) {
  conn.StartTransaction();
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SetFetchAll(false);
  q.SetFetchRows(2);
  int fetches = 0;
  q.AfterFetch = [&](platform::TDataSet*) { ++fetches; };
  q.SQL()->SetText(u"select generate_series(1, 7) as n");
  q.Open();
  // Opening reads a first block of two of the seven rows, so the end is not yet known.
  EXPECT_FALSE(q.Fetched());
  int sum = 0;
  for (q.First(); !q.Eof(); q.Next()) sum += q.FieldByName(u"n")->AsInteger();
  EXPECT_EQ(sum, 28);
  EXPECT_TRUE(q.Fetched());
  // Seven rows in blocks of two take four fetches (2 + 2 + 2 + 1); the lower bound leaves room for
  // one more that finds the end.
  EXPECT_GE(fetches, 4);
  q.Close();

  // With QueryRecCount the count is known before the rows are read.
  q.Options()->query_rec_count = true;
  q.Open();
  EXPECT_FALSE(q.Fetched());
  EXPECT_EQ(q.RecordCount(), 7);
  q.Last();
  // Reading the remaining rows must not add them to the count already obtained from the server.
  EXPECT_EQ(q.RecordCount(), 7);
  q.Close();
  conn.Rollback();
}

// The record count asked of the server at the very first open, before the
// dataset had any service.
TEST_F(SqlDataSetTest, QueryRecCountAtTheFirstOpen) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SetFetchAll(false);
  q.SetFetchRows(2);
  q.Options()->query_rec_count = true;
  q.SQL()->SetText(u"select id from comp_person order by id");
  conn.StartTransaction();
  q.Open();
  // Blocks hold two rows, so a count of three cannot come from the first block alone.
  EXPECT_EQ(q.RecordCount(), 3);
  q.Close();
  conn.Rollback();
}

// Options set before the dataset has a record set reach the record set and
// its command when they are made.
TEST_F(SqlDataSetTest, OptionsSetBeforeTheRecordSetReachIt) {
  struct Case {
    bool bcd, fmt_bcd;
    platform::TFieldType numeric;
  };
  // The same numeric(10,2) column becomes a float, BCD or FMTBcd field depending only on the two
  // flags.
  const Case cases[] = {{false, false, platform::ftFloat},
                        {true, false, platform::ftBCD},
                        {false, true, platform::ftFMTBcd}};
  for (const Case& k : cases) {
    TPgTestQuery q(nullptr);
    q.Options()->SetEnableBCD(k.bcd);
    q.Options()->SetEnableFMTBCD(k.fmt_bcd);
    q.Options()->SetExtendedFieldsInfo(true);
    q.Options()->SetDefaultValues(true);
    q.Options()->SetFieldsOrigin(true);
    q.SetConnection(&conn);
    q.SQL()->SetText(u"select 1.5::numeric(10,2) as n");
    q.Open();
    EXPECT_EQ(q.FieldByName(u"n")->DataType(), k.numeric);
    for (dataaccess::TCRPropId id :
         {dataaccess::prop::ExtendedFieldsInfo, dataaccess::prop::DefaultValues, dataaccess::prop::FieldsOrigin}) {
      Variant v;
      ASSERT_TRUE(q.IRecordSet()->GetProp(id, v));
      EXPECT_TRUE(v.AsBoolean()) << static_cast<int>(id);
    }
  }
}

TEST_F(SqlDataSetTest, MasterDetailFollowsTheMaster) {
  TPgTestQuery master(nullptr);
  master.SetConnection(&conn);
  master.SQL()->SetText(u"select id, name from comp_person order by id");
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);

  // Parameters named after master fields.
  TPgTestQuery detail(nullptr);
  detail.SetConnection(&conn);
  detail.SQL()->SetText(u"select visit_date from comp_visit where person_id = :id order by visit_date");
  detail.SetMasterSource(&source);
  // The master is opened first so that it has a current record, whose id fills the detail's :id
  // parameter.
  master.Open();
  detail.Open();
  EXPECT_EQ(detail.RecordCount(), 2);
  master.Next();
  // Moving the master is enough: the detail is not reopened by hand. Persons 1, 2 and 3 give 2, 1
  // and 2 visits.
  EXPECT_EQ(detail.RecordCount(), 1);
  master.Next();
  EXPECT_EQ(detail.RecordCount(), 2);
  EXPECT_EQ(detail.FieldByName(u"visit_date")->AsDateTime(), EncodeDate(2025, 12, 31));

  // Field lists: the final SQL gets the condition.
  TPgTestQuery detail2(nullptr);
  detail2.SetConnection(&conn);
  detail2.SQL()->SetText(u"select person_id, amount from comp_visit");
  detail2.SetMasterSource(&source);
  detail2.SetMasterFields(u"id");
  detail2.SetDetailFields(u"person_id");
  detail2.SetCachedUpdates(true);
  // The SQL as written has no condition; the pair of field lists adds one that compares the detail
  // field with a parameter named after the master field.
  EXPECT_NE(Utf8(detail2.FinalSQL()).find("person_id = :id"), std::string::npos);
  detail2.Open();
  // The master still stands on person 3 from the steps above.
  EXPECT_EQ(detail2.RecordCount(), 2);
  master.First();
  EXPECT_EQ(detail2.RecordCount(), 2);
  master.Next();
  EXPECT_EQ(detail2.RecordCount(), 1);
  EXPECT_EQ(detail2.FieldByName(u"person_id")->AsInteger(), 2);

  // A new detail record takes the master's value.
  detail2.Append();
  EXPECT_EQ(detail2.FieldByName(u"person_id")->AsInteger(), 2);
  detail2.Cancel();
}

// The rowset export names each column's table: a column of a table of the
// SELECT its table, a computed column none. Read back by Python's xml.etree.
TEST_F(SqlDataSetTest, RowsetNamesTheTableOfEachColumn) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SQL()->SetText(
      u"select p.id, p.name, v.amount, p.id + 1 as next from comp_person p join comp_visit v on v.person_id = p.id "
      u"order by v.visit_date");
  q.Open();
  // The process id keeps test processes running at the same time from sharing a file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kvd_basetable_" + std::to_string(getpid()) + ".xml");
  q.SaveToXML(platform::Utf8ToString(file.string()));
  const std::filesystem::path script = file.string() + ".py";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python reads it. A column without a table attribute prints "-".
  std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                           "S = '{uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882}'\n"
                           "RS = '{urn:schemas-microsoft-com:rowset}'\n"
                           "for col in ET.parse(sys.argv[1]).getroot().iter(S + 'AttributeType'):\n"
                           "    print(col.get('name') + '=' + col.get(RS + 'basetable', '-'))\n";
  // Error output joins the pipe, so a Python traceback appears in the failure message below.
  const std::string command = "/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  // Reads until the script closes its end; only then is the exit status collected.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  std::filesystem::remove(script);
  std::filesystem::remove(file);
  // The computed column names no table although it is built from p.id.
  EXPECT_EQ(out, "id=comp_person\nname=comp_person\namount=comp_visit\nnext=-\n");
}

}  // namespace
}  // namespace pgcomp

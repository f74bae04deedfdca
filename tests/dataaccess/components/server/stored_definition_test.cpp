// A stored definition holding a connection and a query with persistent
// fields and a parameter: read, connected and opened in Loaded, and
// written back with its SQL and parameters.
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/components/components_register.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/format.h"
#include "platform/db/db_register.h"
#include "tests/dataaccess/components/server/pg_components.h"

namespace pgcomp {

// A data module: stores the components it owns (datasets store their fields).
class TTestModule : public platform::TComponent {
  // Both tests register this class through StaticClass(), which lets the reader resolve `object
  // Module: TTestModule` by its name.
  PLATFORM_CLASS(TTestModule, platform::TComponent)

 public:
  explicit TTestModule(platform::TComponent* owner) : TComponent(owner) {}
  // Passes on the owned components that report no parent. One that has a parent is left to that
  // parent to write, so it isn't stored a second time at module level.
  void GetChildren(const platform::TGetChildProc& proc, platform::TComponent* root) override {
    for (int i = 0; i < ComponentCount(); ++i) {
      if (!Components(i)->HasParent()) proc(Components(i));
    }
  }
};

PLATFORM_CLASS_INFO(TTestModule) {}

namespace {

TEST(StoredDefinitionTest, ConnectionAndQueryWithPersistentFieldsLoadAndOpen) {
  KVD_REQUIRE_PG(pg);
  platform::RegisterDbClasses();
  uni::RegisterComponentsClasses();
  // Class registration outlives a single test and either test may run first or alone, so each
  // checks before registering. One name stands for all three classes because they are registered
  // together.
  if (platform::GetClass(u"TPgTestConnection") == nullptr) {
    platform::RegisterClasses(
        {TPgTestConnection::StaticClass(), TPgTestQuery::StaticClass(), TTestModule::StaticClass()});
  }
  {
    // The table must exist before the definition is read, since loading already opens the query.
    // This connection lives only in this block; the module brings its own.
    TPgTestConnection setup(nullptr);
    Configure(setup, pg);
    setup.ExecSQL(u"drop table if exists comp_stored");
    setup.ExecSQL(u"create table comp_stored (id int, name varchar(30))");
    setup.ExecSQL(u"insert into comp_stored values (1, 'one'), (2, 'two ''2'''), (3, 'три')");
  }
  // The four %s take host, port, database and user in that order; Port is unquoted because it is
  // stored as a number. Active = True stands ahead of ParamData and the field objects, so the
  // query has to open after the whole text is read. With minid = 2 it returns rows 2 and 3 and
  // leaves out row 1.
  const String text = platform::Format(
      u"object Module: TTestModule\n"
      u"  object Conn: TPgTestConnection\n"
      u"    Server = '%s'\n"
      u"    Port = %s\n"
      u"    Database = '%s'\n"
      u"    Username = '%s'\n"
      u"    LoginPrompt = False\n"
      u"    Connected = True\n"
      u"  end\n"
      u"  object Query: TPgTestQuery\n"
      u"    Connection = Conn\n"
      u"    SQL.Strings = (\n"
      u"      'select id, name from comp_stored'\n"
      u"      'where id >= :minid order by id')\n"
      u"    Active = True\n"
      u"    ParamData = <\n"
      u"      item\n"
      u"        DataType = ftInteger\n"
      u"        Name = 'minid'\n"
      u"        ParamType = ptInput\n"
      u"        Value = 2\n"
      u"      end>\n"
      u"    object QueryID: TIntegerField\n"
      u"      FieldName = 'id'\n"
      u"    end\n"
      u"    object QueryNAME: TWideStringField\n"
      u"      FieldName = 'name'\n"
      u"      Size = 30\n"
      u"    end\n"
      u"  end\n"
      u"end\n",
      {platform::Utf8ToString(pg.host), platform::Utf8ToString(pg.port), platform::Utf8ToString(pg.database),
       platform::Utf8ToString(pg.trust_user)});
  // The module owns what the text created, so `conn` and `query` below are plain pointers that are
  // valid only while it lives.
  std::unique_ptr<platform::TComponent> module(platform::ObjectTextToComponent(text));
  auto* conn = dynamic_cast<TPgTestConnection*>(module->FindComponent(u"Conn"));
  auto* query = dynamic_cast<TPgTestQuery*>(module->FindComponent(u"Query"));
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(conn->Connected());
  ASSERT_TRUE(query->Active());
  // False means the query uses the fields stored in the definition instead of creating its own on
  // opening.
  EXPECT_FALSE(query->DefaultFields());
  EXPECT_EQ(query->ParamByName(u"minid")->AsInteger(), 2);
  std::string names;
  for (query->First(); !query->Eof(); query->Next()) {
    // Compares pointers: the column's field must be the very QueryNAME object read from the text.
    // A field made separately for the column would add "?;" for the row instead of its value.
    names += Utf8(module->FindComponent(u"QueryNAME") == query->FieldByName(u"name")
                      ? query->FieldByName(u"name")->AsString()
                      : u"?") +
             ";";
  }
  EXPECT_EQ(names, "two '2';три;");

  // Written back: the SQL lines, the parameter and the persistent fields.
  query->Close();
  platform::TMemoryStream stream;
  platform::WriteComponentToStream(stream, module.get());
  // The length comes from Size(), so the buffer needs no terminating zero.
  const std::string written(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  // The quotes are part of the search, so the line must come back as a string item of its own, not
  // joined to the select line.
  EXPECT_NE(written.find("'where id >= :minid order by id'"), std::string::npos) << written;
  EXPECT_NE(written.find("ParamData = <"), std::string::npos) << written;
  EXPECT_NE(written.find("Name = 'minid'"), std::string::npos) << written;
  EXPECT_NE(written.find("object QueryNAME: TWideStringField"), std::string::npos) << written;
}

// A stored query marked active stays closed at run time when its
// connection does not keep design-time connections; opening it later works.
TEST(StoredDefinitionTest, ActiveQueryStaysClosedWithoutKeepDesignConnected) {
  KVD_REQUIRE_PG(pg);
  platform::RegisterDbClasses();
  uni::RegisterComponentsClasses();
  if (platform::GetClass(u"TPgTestConnection") == nullptr) {
    platform::RegisterClasses(
        {TPgTestConnection::StaticClass(), TPgTestQuery::StaticClass(), TTestModule::StaticClass()});
  }
  // The query selects a constant, so this test needs no table. Connected and Active are both
  // stored as True, yet both are expected to be False after loading.
  const String text = platform::Format(
      u"object Module: TTestModule\n"
      u"  object Conn: TPgTestConnection\n"
      u"    Server = '%s'\n"
      u"    Port = %s\n"
      u"    Database = '%s'\n"
      u"    Username = '%s'\n"
      u"    LoginPrompt = False\n"
      u"    Options.KeepDesignConnected = False\n"
      u"    Connected = True\n"
      u"  end\n"
      u"  object Query: TPgTestQuery\n"
      u"    Connection = Conn\n"
      u"    SQL.Strings = (\n"
      u"      'select 1 as a')\n"
      u"    Active = True\n"
      u"  end\n"
      u"end\n",
      {platform::Utf8ToString(pg.host), platform::Utf8ToString(pg.port), platform::Utf8ToString(pg.database),
       platform::Utf8ToString(pg.trust_user)});
  std::unique_ptr<platform::TComponent> module(platform::ObjectTextToComponent(text));
  auto* conn = dynamic_cast<TPgTestConnection*>(module->FindComponent(u"Conn"));
  auto* query = dynamic_cast<TPgTestQuery*>(module->FindComponent(u"Query"));
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(query, nullptr);
  // Shows that the dotted name reached the nested options object; without that, the closed state
  // checked next would prove nothing about this option.
  EXPECT_FALSE(conn->Options()->KeepDesignConnected());
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(conn->Connected());
  // The connection was just seen closed and nothing connects it explicitly, so Open has to bring
  // it up itself.
  query->Open();
  EXPECT_EQ(query->FieldByName(u"a")->AsInteger(), 1);
}

}  // namespace
}  // namespace pgcomp

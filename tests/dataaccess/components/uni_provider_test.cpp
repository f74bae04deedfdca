// The PostgreSQL provider's option lists applied to its driver objects,
// the registry's answers and the connection's macros.
#include "dataaccess/components/postgresql_uni_provider.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <typeindex>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/components/connect_dialog.h"
#include "dataaccess/components/da_dump.h"
#include "dataaccess/components/da_params.h"
#include "dataaccess/components/da_script.h"
#include "dataaccess/components/pg_dataset_service.h"
#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "dataaccess/common/cr_alerter.h"
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "dataaccess/postgresql/pg_notifications.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/components/da_params.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/string_list.h"
#include "platform/classes/writer.h"
#include "platform/core/exception.h"

namespace uni {
namespace {

namespace prop = dataaccess::prop;

// Feeds option lines to the PostgreSQL provider and checks what lands on connections, record sets
// and processors, then covers the registry, the object factories and a connection's macros, with
// no server involved. Option tests start from a string list, pass it to SetObjectProps or
// ImportOptions, and read the result through GetProp, a callback or a recording subclass. Most
// tests share the one provider held by the process-wide UniProviders() registry, so whatever a
// test changes there stays visible to the tests after it. Expected errors are compared by exact
// message, with ADD_FAILURE marking the path where nothing was thrown.
Variant Prop(dataaccess::TCRConnection& c, dataaccess::TCRPropId id) {
  Variant v;
  EXPECT_TRUE(c.GetProp(id, v));
  return v;
}

// The lower-case name here and the mixed-case one in the other tests reach the same provider, so
// lookup ignores case. GetProvider gives null for an unknown name, so dereferencing it relies on
// PostgreSQL being registered.
TEST(UniProviderTest, ConnectionOptionLines) {
  TUniProvider& p = *UniProviders().GetProvider(u"postgresql");
  struct Case {
    std::vector<String> lines;
    bool use_unicode;
    String schema;
    int protocol;
    const char16_t* error;
  };
  // A line counts when its prefix is PostgreSQL or absent: in the third row the MySQL line is
  // skipped, while the bare ProtocolVersion=pv20 turns the default 1 into 0. A line without an
  // equals sign is passed over without an error. Bad values raise, and the message quotes the
  // value untrimmed, which is why " yes" shows two blanks after the colon.
  const Case cases[] = {
      {{}, false, u"", 1, nullptr},
      {{u"PostgreSQL.UseUnicode=true", u"Schema=a.b"}, true, u"a.b", 1, nullptr},
      {{u"MySQL.UseUnicode=True", u"ProtocolVersion=pv20"}, false, u"", 0, nullptr},
      {{u"UseUnicode=True", u"useunicode=False"}, true, u"", 1, nullptr},  // the first line decides
      {{u"no equals sign", u"Schema=s"}, false, u"s", 1, nullptr},
      {{u"UseUnicode= yes"}, false, u"", 1, u"Invalid value:  yes for option UseUnicode"},
      {{u"ConnectionTimeout=-2147483647"}, false, u"", 1,
       u"Invalid value: -2147483647 for option ConnectionTimeout"},
      {{u"SSLMode=require"}, false, u"", 1, u"Invalid value: require for option SSLMode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? std::string() : platform::StringToUtf8(c.lines[0]));
    // A new connection for each row keeps one row's values from hiding a missing write in the
    // next.
    pg::TPgSQLConnection conn;
    conn.SetProp(prop::UseUnicode, true);  // reset to the default by an import without a line
    platform::TStringList lines;
    for (const String& l : c.lines) lines.Add(l);
    if (c.error != nullptr) {
      try {
        p.SetObjectProps(conn, lines);
        ADD_FAILURE() << "no error";
      } catch (const platform::Exception& e) {
        EXPECT_EQ(platform::StringToUtf8(e.Message()), platform::StringToUtf8(c.error));
      }
      // After a refused value the properties are not examined, so these rows make no promise about
      // which options were already written.
      continue;
    }
    p.SetObjectProps(conn, lines);
    EXPECT_EQ(Prop(conn, prop::UseUnicode).AsBoolean(), c.use_unicode);
    EXPECT_EQ(Prop(conn, prop::Schema).AsString(), c.schema);
    EXPECT_EQ(Prop(conn, prop::ProtocolVersion).AsInteger(), c.protocol);
    // No row names these two options, so their defaults must hold whatever other lines were
    // imported.
    EXPECT_FALSE(Prop(conn, prop::EnablePgTimeStamps).AsBoolean());
    EXPECT_TRUE(Prop(conn, prop::IntervalAsString).AsBoolean());
  }
}

// The value each option line gives to its identifier on the objects of
// the classes it applies to, and the defaults without a line.
TEST(UniProviderTest, OptionValuesByIdentifier) {
  TUniProvider& p = *UniProviders().GetProvider(u"PostgreSQL");
  // An option lists the classes it applies to, and these type indexes select the target class
  // without building an object of it.
  const std::type_index connection = typeid(pg::TPgSQLConnection);
  const std::type_index parameters = typeid(pg::TPgConnectionParameters);
  const std::type_index service = typeid(TCustomPgDataSetService);
  struct Case {
    // The list is held by reference, so the provider that hands it out must outlive the table.
    TOptionsList& list;
    std::type_index dest;
    std::vector<String> lines;
    dataaccess::TCRPropId id;
    const char16_t* expected;
  };
  TOptionsList& c = p.GetConnectionOptions();
  TOptionsList& d = p.GetDataSetOptions();
  // Expected values are the text form of the variant: booleans read True or False, and
  // enumerations read as their ordinal, so smRequire gives "1" and smInsert gives "0".
  // ConnectionTimeout is checked on two classes because one option can serve both the connection
  // and its parameters object. The MySQL line leaves the default of 15 in place.
  const Case cases[] = {
      {c, connection, {}, prop::ConnectionTimeout, u"15"},
      {c, connection, {}, prop::ProtocolVersion, u"1"},
      {c, connection, {}, prop::SSLMode, u"0"},
      {c, connection, {}, prop::UseUnicode, u"False"},
      {c, connection, {}, prop::Charset, u""},
      {c, connection, {}, prop::Schema, u""},
      {c, connection, {}, prop::SSLCACert, u""},
      {c, connection, {}, prop::SSLCert, u""},
      {c, connection, {}, prop::SSLKey, u""},
      {c, connection, {}, prop::SSLCipherList, u""},
      {c, connection, {u"PostgreSQL.ConnectionTimeout=30"}, prop::ConnectionTimeout, u"30"},
      {c, parameters, {u"ConnectionTimeout=30"}, prop::ConnectionTimeout, u"30"},
      {c, connection, {u"MySQL.ConnectionTimeout=30"}, prop::ConnectionTimeout, u"15"},
      {c, connection, {u"SSLMode=smRequire"}, prop::SSLMode, u"1"},
      {d, service, {}, prop::SequenceMode, u"1"},
      {d, service, {u"SequenceMode=smInsert"}, prop::SequenceMode, u"0"},
      {d, service, {}, prop::AutoDeleteBlob, u"True"},
      {d, service, {}, prop::KeySequence, u""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.id << (k.lines.empty() ? "" : " " + platform::StringToUtf8(k.lines[0])));
    platform::TStringList lines;
    for (const String& l : k.lines) lines.Add(l);
    // The optional tells an identifier that was not delivered from one delivered with an empty
    // value, as Charset and Schema are by default.
    std::optional<Variant> seen;
    // The callback receives the options that apply to the target class, defaults included, so it
    // has to filter for the identifier under test.
    k.list.ImportOptions(lines, k.dest, [&](dataaccess::TCRPropId id, const Variant& v) {
      if (id == k.id) seen = v;
    });
    // A fatal check, since the next line dereferences the optional.
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(platform::StringToUtf8(seen->AsString()), platform::StringToUtf8(k.expected));
  }
}

// Parameter objects by data type; other types have none.
TEST(UniProviderTest, ParameterObjects) {
  TUniProvider& p = *UniProviders().GetProvider(u"PostgreSQL");
  TDAParams params;
  struct Case {
    platform::TFieldType type;
    std::type_index expected;
    bool unicode;
  };
  // The PostgreSQL provider uses the compressed class for memos too, unlike the base provider
  // tested in ParamObjects below. Only the wide memo row expects a Unicode blob.
  const Case cases[] = {
      {platform::ftBlob, typeid(dataaccess::TCompressedBlob), false},
      {platform::ftMemo, typeid(dataaccess::TCompressedBlob), false},
      {platform::ftWideMemo, typeid(dataaccess::TCompressedBlob), true},
      {platform::ftCursor, typeid(pg::TPgRefCursor), false},
      {platform::ftOraBlob, typeid(pg::TPgSQLLargeObject), false},
  };
  for (const Case& k : cases) {
    TDAParam* param = params.CreateParam(k.type, u"p", platform::ptInput);
    // The class query and the factory are separate calls that must agree, so both are held to the
    // same expected type.
    EXPECT_EQ(p.GetParamObjectClass(*param), k.expected);
    dataaccess::TSharedObject* object = p.CreateParamObject(*param);
    // Must be fatal: typeid on a dereferenced null pointer throws std::bad_typeid.
    ASSERT_NE(object, nullptr);
    // Compares the dynamic type exactly, so a class derived from the expected one would fail too.
    EXPECT_EQ(std::type_index(typeid(*object)), k.expected);
    if (auto* blob = dynamic_cast<dataaccess::TBlob*>(object)) {
      EXPECT_EQ(blob->IsUnicode(), k.unicode);
    }
    // The large object starts without a connection, so one has to be given to it before it can
    // work with the server.
    if (auto* lo = dynamic_cast<pg::TPgSQLLargeObject*>(object)) {
      EXPECT_EQ(lo->GetConnection(), nullptr);
    }
    // The factory returns a raw pointer that the caller has to release through Free.
    dataaccess::TSharedObject::Free(object);
  }
  TDAParam* text = params.CreateParam(platform::ftString, u"s", platform::ptInput);
  // Both entry points must refuse a plain string parameter. The second call wraps the factory in
  // Free so that an object returned by mistake is still released.
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { (void)p.GetParamObjectClass(*text); },
           [&] { dataaccess::TSharedObject::Free(p.CreateParamObject(*text)); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), u"Unknown data type");
    }
  }
}

// Exported defaults carry the provider prefix and keep a fixed order, so adding or reordering an
// SQL option means updating these lines.
TEST(UniProviderTest, OptionListsAndRecordSetDefaults) {
  TUniProvider& p = *UniProviders().GetProvider(u"PostgreSQL");
  platform::TStringList out;
  p.GetSQLOptions().ExportDefOptions(out);
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out.Strings(0), u"PostgreSQL.CommandTimeout=0");
  EXPECT_EQ(out.Strings(1), u"PostgreSQL.UnpreparedExecute=False");
  EXPECT_EQ(out.Strings(2), u"PostgreSQL.UseParamTypes=False");

  pg::TPgSQLRecordSet rs;
  platform::TStringList none;
  // Importing an empty list is not a no-op: it writes the defaults, which is how FetchAll becomes
  // True here.
  p.SetObjectProps(rs, none);
  Variant v;
  ASSERT_TRUE(rs.GetProp(prop::FetchAll, v));
  EXPECT_TRUE(v.AsBoolean());
  platform::TStringList off;
  off.Add(u"FetchAll=False");
  // The same record set is reused to show that a later import overwrites the value set by an
  // earlier one.
  p.SetObjectProps(rs, off);
  ASSERT_TRUE(rs.GetProp(prop::FetchAll, v));
  EXPECT_FALSE(v.AsBoolean());
}

TEST(UniProviderTest, Registry) {
  platform::TStringList names;
  UniProviders().GetProviderNames(names);
  // Holds as long as no other provider is registered in this test process.
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), u"PostgreSQL");
  // GetProvider reports an unknown name by returning null, while GetProviderDesc below raises for
  // the same name.
  EXPECT_EQ(UniProviders().GetProvider(u"Informix"), nullptr);
  try {
    (void)UniProviders().GetProviderDesc(u"Informix");
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Informix is not a valid provider name");
  }
  try {
    RaiseProviderError(u"");
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Provider is not defined");
  }
}

// A provider whose name has no row in the registry.
class TInformixProvider : public TPostgreSQLUniProvider {
 public:
  TInformixProvider() : TPostgreSQLUniProvider(nullptr) {}
  // Apart from its name the class behaves like the PostgreSQL provider, so a refusal can be due to
  // the name alone.
  [[nodiscard]] String GetProviderName() const override { return u"Informix"; }
};

TEST(UniProviderTest, RegisteringAnUnknownNameChangesNothing) {
  try {
    UniProviders().RegisterProvider(std::make_unique<TInformixProvider>());
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Informix is not a valid provider name");
  }
  // The registry outlives this test, so a half-finished registration would also upset the Registry
  // test's count.
  platform::TStringList names;
  UniProviders().GetProviderNames(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), u"PostgreSQL");
}

// The base provider's value objects of blob parameters; other types have
// none.
TEST(UniProviderTest, ParamObjects) {
  TUniProvider& p = *UniProviders().GetProvider(u"PostgreSQL");
  TDAParams params;
  struct Case {
    platform::TFieldType type;
    bool compressed, unicode;
  };
  for (const Case& k : {Case{platform::ftBlob, true, false}, Case{platform::ftMemo, false, false},
                        Case{platform::ftWideMemo, false, true}}) {
    SCOPED_TRACE(static_cast<int>(k.type));
    TDAParam* param = params.CreateParam(k.type, u"p", platform::ptInput);
    // The qualified call bypasses virtual dispatch and runs the base version, although p is really
    // a PostgreSQL provider.
    dataaccess::TSharedObject* object = p.TUniProvider::CreateParamObject(*param);
    auto* blob = dynamic_cast<dataaccess::TBlob*>(object);
    ASSERT_NE(blob, nullptr);
    // In the base provider only ftBlob gets the compressed class; both memo types must be a plain
    // TBlob, which a cast to TBlob alone would not show.
    EXPECT_EQ(dynamic_cast<dataaccess::TCompressedBlob*>(blob) != nullptr, k.compressed);
    EXPECT_EQ(blob->IsUnicode(), k.unicode);
    dataaccess::TSharedObject::Free(object);
    // Empties the collection so that the next round's parameter p has no namesake.
    params.Clear();
  }
  TDAParam* text = params.CreateParam(platform::ftString, u"s", platform::ptInput);
  try {
    (void)p.TUniProvider::CreateParamObject(*text);
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Unknown data type");
  }
}

// The alerter and loader factories: PostgreSQL hands out its own; an
// alerter of a system without notifications refuses every operation.
TEST(UniProviderTest, AlerterAndLoaderFactories) {
  TUniProvider& p = *UniProviders().GetProvider(u"PostgreSQL");
  // The temporary returned by CreateAlerter lives until the end of the full expression, so the raw
  // pointer is still valid during the cast.
  EXPECT_NE(dynamic_cast<pg::TPgSQLAlerter*>(p.CreateAlerter().get()), nullptr);
  EXPECT_NE(dynamic_cast<pg::TPgSQLLoader*>(p.CreateLoader().get()), nullptr);

  dataaccess::TCRDummyAlerter dummy;
  const std::function<void()> operations[] = {[&] { dummy.Start(); }, [&] { dummy.Stop(); },
                                              [&] { dummy.SendEvent(u"e", u"m"); }};
  for (const auto& operation : operations) {
    try {
      operation();
      ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), u"Event notification is not supported by DBMS or provider");
    }
  }
  // The refused Start must not leave the alerter marked as active.
  EXPECT_FALSE(dummy.IsActive());

  // Server discovery and the connect-dialog defaults.
  EXPECT_NE(dynamic_cast<TPgServerEnumerator*>(p.CreateServerEnumerator().get()), nullptr);
  std::unique_ptr<TConnectDialogService> service = p.CreateConnectDialogService();
  EXPECT_EQ(service->GetDefaultDatabase(), u"template1");
  EXPECT_EQ(service->GetConnectMode(), 1);
  EXPECT_FALSE(service->UseDatabaseHistory());
  EXPECT_TRUE(service->UsernameEnabled() && service->PasswordEnabled() && service->ServerEnabled() &&
              service->DatabaseEnabled() && service->PortEnabled());
  // The base service has an empty default, so "template1" above comes from the PostgreSQL service.
  EXPECT_EQ(TConnectDialogService().GetDefaultDatabase(), u"");
  Variant v;
  // Asking this service for a property is a programming error and raises an assertion instead of
  // returning false.
  EXPECT_THROW(service->GetProp(1, v), platform::EAssertionFailed);
}

// Script and dump processors take the script and dump option lists, like
// every other kind of driver object takes its own list.
template <class Base, class Owner>
class TRecordingProcessor : public Base {
 public:
  explicit TRecordingProcessor(Owner* owner) : Base(owner) {}
  // Stores the write instead of passing it to the base class, so a test sees the identifiers and
  // values in call order. Values are read as integers, which suits the integer option used below.
  void SetProp(int prop, const Variant& value) override { written.emplace_back(prop, value.AsInteger()); }
  std::vector<std::pair<int, int>> written;
};
using TRecordingScriptProcessor = TRecordingProcessor<TDAScriptProcessor, TDAScript>;
using TRecordingDumpProcessor = TRecordingProcessor<TDADumpProcessor, TDADump>;

// Supplies one Width option per list, with default 1 and a different identifier for each: 7 for
// scripts, 8 for dumps. The identifier recorded by a processor therefore tells which list it was
// given.
class TProcessorOptionsProvider : public TPostgreSQLUniProvider {
 public:
  TProcessorOptionsProvider() : TPostgreSQLUniProvider(nullptr) {}
  TOptionsList& GetScriptOptions() override { return With(script_options_, typeid(TRecordingScriptProcessor), 7); }
  TOptionsList& GetDumpOptions() override { return With(dump_options_, typeid(TRecordingDumpProcessor), 8); }

 private:
  TOptionsList& With(std::unique_ptr<TOptionsList>& list, std::type_index cls, int id) {
    // The option is added only when the list is first created; without the check each call would
    // append another Width. Lazy must fill the pointer, since it is dereferenced right after.
    if (list == nullptr) Lazy(list).Add(std::make_unique<TIntegerOption>(u"Width", 1, std::vector{cls}, id));
    return *list;
  }
};

TEST(UniProviderTest, ScriptAndDumpProcessorsTakeTheirOptionLists) {
  TProcessorOptionsProvider p;
  platform::TStringList lines;
  lines.Add(u"PostgreSQL.Width=5");
  TDAScript script(nullptr);
  TRecordingScriptProcessor script_processor(&script);
  p.SetObjectProps(script_processor, lines);
  // The provider keeps the inherited name, so the PostgreSQL prefix matches: Width=5 arrives as
  // identifier 7 with value 5, and nothing from the dump list comes along.
  EXPECT_EQ(script_processor.written, (std::vector<std::pair<int, int>>{{7, 5}}));
  TDADump dump(nullptr);
  TRecordingDumpProcessor dump_processor(&dump);
  p.SetObjectProps(dump_processor, platform::TStringList());
  EXPECT_EQ(dump_processor.written, (std::vector<std::pair<int, int>>{{8, 1}}));  // the default
  // The PostgreSQL lists are empty: nothing reaches a processor of its own.
  TRecordingScriptProcessor untouched(&script);
  // This local hides the pg namespace for the rest of the test.
  TUniProvider& pg = *UniProviders().GetProvider(u"PostgreSQL");
  pg.SetObjectProps(untouched, lines);
  // The Width line has no matching option in this provider's script list, and such a line is
  // ignored without an error.
  EXPECT_TRUE(untouched.written.empty());
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

TEST(UniMacrosTest, ActiveValuesAndConditions) {
  TUniConnection c(nullptr);
  EXPECT_TRUE(platform::VarIsEmpty(c.ActiveMacroValueByName(u"A")));  // no provider yet
  c.SetProviderName(u"PostgreSQL");
  c.Macros()->Add(u"a", u"X");
  // Names are matched without regard to case, so this is a second definition of the same macro.
  // Its condition holds for the PostgreSQL provider, so Y wins over the unconditional X.
  c.Macros()->Add(u"A", u"Y", u"postgresql");
  c.Macros()->Add(u"B", u"1", u"MYSQL");
  c.Macros()->Add(u"C", u"2", u"a");  // holds through the active macro A
  EXPECT_EQ(c.ActiveMacroValueByName(u"a").AsString(), u"Y");
  // A macro whose condition fails gives an empty variant, not an empty string, though the macro
  // itself exists.
  EXPECT_TRUE(platform::VarIsEmpty(c.ActiveMacroValueByName(u"B")));
  EXPECT_EQ(c.ActiveMacroValueByName(u"C").AsString(), u"2");
  String sql = u"select {a} {C}";
  c.ExpandUniSQL(sql);
  EXPECT_EQ(sql, u"select Y 2");
  // MacroByName adds a macro that is missing, with an empty value, which raises the count from
  // four to five. FindMacro below is used on one that exists.
  EXPECT_EQ(c.Macros()->MacroByName(u"NEW").Value(), u"");
  EXPECT_EQ(c.Macros()->Count(), 5);
  // Each write to an item marks the change: the active values follow at once.
  c.Macros()->FindMacro(u"B")->SetCondition(u"POSTGRESQL");
  EXPECT_EQ(c.ActiveMacroValueByName(u"B").AsString(), u"1");
  c.MacroByName(u"NEW").SetName(u"D");
  c.MacroByName(u"D").SetValue(u"4");
  EXPECT_EQ(c.ActiveMacroValueByName(u"D").AsString(), u"4");
  // Item 0 is the unconditional definition. Its new value stays hidden while item 1 is active, and
  // shows once item 1's condition is changed to MYSQL.
  c.Macros()->Items(0)->SetValue(u"Z");
  EXPECT_EQ(c.ActiveMacroValueByName(u"a").AsString(), u"Y");
  c.Macros()->Items(1)->SetCondition(u"MYSQL");
  EXPECT_EQ(c.ActiveMacroValueByName(u"a").AsString(), u"Z");
  int32_t version = c.MacrosVersion();
  c.MacroByName(u"D").SetValue(u"4");  // same text: no change
  EXPECT_EQ(c.MacrosVersion(), version);
  // Inside BeginUpdate/EndUpdate the changes count once, at the end.
  c.Macros()->BeginUpdate();
  c.MacroByName(u"D").SetValue(u"5");
  c.MacroByName(u"C").SetValue(u"6");
  // The version must stand still until EndUpdate, which then adds one for the two writes together.
  EXPECT_EQ(c.MacrosVersion(), version);
  c.Macros()->EndUpdate();
  EXPECT_EQ(c.MacrosVersion(), version + 1);
  EXPECT_EQ(c.ActiveMacroValueByName(u"D").AsString(), u"5");

  // Assigned macros replace the connection's and count as a change.
  TUniConnection other(nullptr);
  other.SetProviderName(u"PostgreSQL");
  other.Macros()->Add(u"D", u"5");
  const int32_t before = c.MacrosVersion();
  c.SetMacros(other.Macros());
  EXPECT_EQ(c.Macros()->Count(), 1);
  // Checks only for growth, since replacing the collection may count as more than one change.
  EXPECT_GT(c.MacrosVersion(), before);
  EXPECT_EQ(c.ActiveMacroValueByName(u"D").AsString(), u"5");
  EXPECT_TRUE(platform::VarIsEmpty(c.ActiveMacroValueByName(u"A")));
  other.MacroByName(u"D").SetValue(u"6");  // a copy, not shared
  EXPECT_EQ(c.ActiveMacroValueByName(u"D").AsString(), u"5");

  c.Macros()->Clear();
  // P is active only if Q is, and Q only if P is. Evaluating P leads back to P, which must end in
  // an error, not endless recursion.
  c.Macros()->Add(u"P", u"1", u"Q");
  c.Macros()->Add(u"Q", u"2", u"P");
  try {
    (void)c.ActiveMacroValueByName(u"P");
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Cyclic macros conditions");
  }
}

// The connection's macros are stored with it (only when there are any) and
// read back active.
TEST(UniMacrosTest, StoredWithTheConnection) {
  // Searches the raw bytes of the binary stream. The string is built with an explicit length
  // because zero bytes in the data would otherwise cut the search short.
  auto contains = [](platform::TMemoryStream& stream, const std::string& text) {
    const auto* bytes = static_cast<const char*>(stream.Memory());
    return std::string(bytes, static_cast<size_t>(stream.Size())).find(text) != std::string::npos;
  };
  TUniConnection c(nullptr);
  c.SetName(u"Conn");
  c.SetProviderName(u"PostgreSQL");
  platform::TMemoryStream empty;
  platform::WriteComponentToStream(empty, &c);
  EXPECT_FALSE(contains(empty, "Macros"));

  c.Macros()->Add(u"tab", u"people");
  // The blank and the apostrophe check that the value survives storage unaltered, and the repeated
  // name that both definitions are kept in order.
  c.Macros()->Add(u"tab", u"persons it's", u"postgresql");
  platform::TMemoryStream stream;
  platform::WriteComponentToStream(stream, &c);
  EXPECT_TRUE(contains(stream, "Macros"));
  // Writing leaves the position at the end, so reading needs a rewind first.
  stream.SetPosition(0);
  TUniConnection back(nullptr);
  platform::ReadComponentFromStream(stream, &back);
  ASSERT_EQ(back.Macros()->Count(), 2);
  EXPECT_EQ(back.Macros()->Items(1)->Name(), u"tab");
  EXPECT_EQ(back.Macros()->Items(1)->Value(), u"persons it's");
  EXPECT_EQ(back.Macros()->Items(1)->Condition(), u"postgresql");
  EXPECT_EQ(back.Macros()->Items(0)->Condition(), u"");
  // This also shows that the provider name was restored: the second definition depends on
  // postgresql and would be inactive without it.
  EXPECT_EQ(back.ActiveMacroValueByName(u"TAB").AsString(), u"persons it's");
}

}  // namespace
}  // namespace uni

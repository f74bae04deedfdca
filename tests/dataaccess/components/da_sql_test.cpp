// The SQL component's parameters on their way to the driver command and
// back, without a server: which directions carry values back and how string
// parameters are sized.
#include "dataaccess/components/da_sql.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/components/da_params.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/variant.h"
#include "tests/dataaccess/common/fake_driver.h"

namespace uni {
namespace {

using dataaccess::test::FakeCommand;
using dataaccess::test::FakeConnection;
using namespace platform;
namespace prop = dataaccess::prop;

// A component whose driver keeps or lacks in/out parameters.
class TInOutSQL : public TCustomDASQL {
 public:
  explicit TInOutSQL(bool in_out) : TCustomDASQL(nullptr), in_out_(in_out) {}
  [[nodiscard]] bool IsInOutParamSupported() const override { return in_out_; }

 private:
  bool in_out_;
};

// The driver puts a value into every description after execution; the
// parameter takes it back unless it is an input one, or a ptUnknown one
// where the driver knows no in/out parameters.
TEST(DASQLParams, ValuesComeBackByDirection) {
  struct Case {
    TParamType type;
    bool in_out;
    bool comes_back;
    int32_t size;  // of the string description with the value "abc"
  };
  const Case cases[] = {
      {ptInput, true, false, 3},   {ptUnknown, true, true, 0},  {ptUnknown, false, false, 3},
      {ptInputOutput, true, true, 0}, {ptOutput, true, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.type) * 10 + k.in_out);
    FakeCommand command;
    TInOutSQL sql(k.in_out);
    sql.SQL()->SetText(u"select :a");
    sql.SetICommand(&command);
    ASSERT_EQ(sql.ParamCount(), 1);
    TDAParam* a = sql.ParamByName(u"a");
    a->SetParamType(k.type);
    a->SetDataType(platform::ftString);
    a->SetAsString(u"abc");
    sql.WriteParams(true);
    ASSERT_EQ(command.GetParamCount(), 1);
    EXPECT_EQ(command.GetParam(0)->GetSize(), k.size);
    command.GetParam(0)->SetValue(Variant(String(u"from the server")));
    sql.ReadParams();
    EXPECT_EQ(a->AsString(), k.comes_back ? u"from the server" : u"abc");
    sql.SetICommand(nullptr);
  }
}

// Blob values from memory and from a file.
TEST(DASQLParams, BlobDataFromABufferAndAFile) {
  TDAParams params;
  auto* p = static_cast<TDAParam*>(params.Add());
  const char bytes[] = {'a', 0, 'b'};
  p->SetBlobData(bytes, 3);
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(p->AsBlob(), (TBytes{'a', 0, 'b'}));
  p->SetBlobData("text");
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(p->AsAnsiString(), "text");

  char path[] = "/tmp/kvd_param_blob_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "from file", 9), 9);
  close(fd);
  p->LoadFromFile(Utf8ToString(path), ftMemo);
  unlink(path);
  EXPECT_EQ(p->DataType(), ftMemo);
  EXPECT_EQ(p->AsAnsiString(), "from file");
}

// What the driver is told of each input value.
TEST(DASQLParams, InputValuesAsDescribed) {
  struct Case {
    const char* what;
    TFieldType type;
    Variant value;
    Variant described;
    int32_t size;
  };
  const TBytes bytes{0x98, 0x00, 0x41, 0xFF};
  const Case cases[] = {
      // A date with a time part is sent as the whole day.
      {"date", ftDate, Variant::FromDate(45000.75), Variant::FromDate(45000), 0},
      {"string", ftString, Variant(String(u"abc")), Variant(String(u"abc")), 3},
      // A byte array is sized by its bytes.
      {"bytes", ftVarBytes, VarArrayFromBytes(bytes), VarArrayFromBytes(bytes), 4},
  };
  const dataaccess::TDataTypesMap map;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TDAParams params;
    auto* p = static_cast<TDAParam*>(params.Add());
    p->SetParamType(ptInput);
    p->SetDataType(k.type);
    p->SetAsVariant(k.value);
    dataaccess::TParamDesc desc;
    AssignParamDesc(map, nullptr, p, &desc, true);
    EXPECT_EQ(desc.GetSize(), k.size);
    if (VarIsArray(k.described)) {
      EXPECT_EQ(VarArrayToBytes(desc.GetValue()), VarArrayToBytes(k.described));
    } else {
      EXPECT_TRUE(VarSameValue(desc.GetValue(), k.described));
    }
  }
}

// Line ends removed from a memo for the server are no edit of the value: a
// blob that keeps a rollback copy for its field takes none for this.
TEST(DASQLParams, MemoLineEndsGoWithoutARollbackCopy) {
  FakeConnection connection;
  connection.SetProp(prop::ConvertEOL, true);
  TDAParams params;
  auto* p = static_cast<TDAParam*>(params.Add());
  p->SetParamType(ptInput);
  p->SetAsMemo(u"a\r\nb");
  TBlob* blob = p->AsMemoRef();
  blob->EnableRollback();
  dataaccess::TParamDesc desc;
  AssignParamDesc(dataaccess::TDataTypesMap(), &connection, p, &desc, true);
  EXPECT_EQ(p->AsString(), u"a\nb");
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_TRUE(blob->RollbackEnabled());
}

// A command that remembers what it was told of the stored procedure.
class TProcCommand : public FakeCommand {
 public:
  bool SetProp(dataaccess::TCRPropId id, const Variant& value) override {
    if (id == prop::IsStoredProc) is_stored_proc = value.AsBoolean();
    return FakeCommand::SetProp(id, value);
  }
  bool is_stored_proc = false;
};

// A new driver command learns that the text is a procedure call; a macro
// change is a change of the text, which then is no call any more.
TEST(DASQLCommand, StoredProcFlagAndMacroChanges) {
  TCustomDASQL sql(nullptr);
  sql.SQL()->SetText(u"select * from &tab");
  sql.SetStoredProcName(u"proc");
  TProcCommand command;
  sql.SetICommand(&command);
  EXPECT_TRUE(command.is_stored_proc);
  EXPECT_EQ(command.SQL(), u"select * from ");

  sql.MacroByName(u"tab")->SetValue(u"people");
  EXPECT_EQ(sql.StoredProcName(), u"");
  EXPECT_FALSE(command.is_stored_proc);
  EXPECT_EQ(command.SQL(), u"select * from people");
  EXPECT_EQ(sql.MacroByName(u"tab")->Value(), u"people");
  sql.SetICommand(nullptr);
}

// Parameters described by the driver at preparation keep the values given.
TEST(DASQLCommand, DescribedParametersKeepTheirValues) {
  TCustomDASQL sql(nullptr);
  FakeCommand command;
  sql.SQL()->SetText(u"select :a, :b, :c");
  sql.SetICommand(&command);
  ASSERT_EQ(sql.ParamCount(), 3);
  sql.ParamByName(u"a")->SetAsInteger(5);
  sql.ParamByName(u"b")->SetAsString(u"x");
  command.Params().Delete(2);
  command.GetParam(0)->SetDataType(dataaccess::dcInt32);
  command.GetParam(0)->SetParamType(dataaccess::pdInput);
  dataaccess::TParamDesc* out = command.AddParam();
  out->SetName(u"r");
  out->SetDataType(dataaccess::dcString);
  out->SetParamType(dataaccess::pdOutput);
  sql.DescribeParamsByPosition();
  ASSERT_EQ(sql.ParamCount(), 3);
  EXPECT_EQ(sql.Params()->Items(0)->DataType(), ftInteger);
  EXPECT_EQ(sql.Params()->Items(0)->ParamType(), ptInput);
  EXPECT_EQ(sql.Params()->Items(0)->AsInteger(), 5);
  EXPECT_EQ(sql.Params()->Items(1)->AsString(), u"x");
  EXPECT_EQ(sql.Params()->Items(2)->Name(), u"r");
  EXPECT_EQ(sql.Params()->Items(2)->ParamType(), ptOutput);
  sql.SetICommand(nullptr);
}

// Parameters stored with the component come back with their types and
// values, blob bytes included.
TEST(DASQLCommand, StoredParametersKeepTypesAndValues) {
  TCustomDASQL sql(nullptr);
  sql.SetName(u"Cmd");
  sql.SQL()->SetText(u"select :d, :b, :m, :s");
  ASSERT_EQ(sql.ParamCount(), 4);
  sql.ParamByName(u"d")->SetAsDate(45000);
  const TBytes bytes{0x00, 0x98, 0xFF, 0x41, 0x0A};
  sql.ParamByName(u"b")->SetAsBlob(bytes);
  sql.ParamByName(u"m")->SetAsMemo(u"x\r\ny \u0436");
  sql.ParamByName(u"s")->SetAsString(u"it's");
  TMemoryStream stream;
  WriteComponentToStream(stream, &sql);
  stream.SetPosition(0);
  TCustomDASQL back(nullptr);
  ReadComponentFromStream(stream, &back);
  ASSERT_EQ(back.ParamCount(), 4);
  EXPECT_EQ(back.ParamByName(u"d")->DataType(), ftDate);
  EXPECT_EQ(back.ParamByName(u"d")->AsDateTime(), 45000);
  EXPECT_EQ(back.ParamByName(u"b")->DataType(), ftBlob);
  EXPECT_EQ(back.ParamByName(u"b")->AsBlob(), bytes);
  EXPECT_EQ(back.ParamByName(u"m")->DataType(), ftMemo);
  EXPECT_EQ(back.ParamByName(u"m")->AsString(), u"x\r\ny \u0436");
  EXPECT_EQ(back.ParamByName(u"s")->AsString(), u"it's");
}

// Assigned to a data source, the components' data source hands over its
// switches.
TEST(CRDataSource, AssignsItsSwitches) {
  TCRDataSource source(nullptr);
  source.SetAutoEdit(false);
  source.SetEnabled(false);
  TDataSource target(nullptr);
  target.Assign(&source);
  EXPECT_FALSE(target.AutoEdit());
  EXPECT_FALSE(target.Enabled());
  EXPECT_EQ(target.DataSet(), nullptr);
  EXPECT_FALSE(source.DesignCreate());
}

}  // namespace
}  // namespace uni

// The SQL component's parameters on their way to the driver command and
// back, without a server: which directions carry values back and how string
// parameters are sized.
#include "dataaccess/components/da_sql.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "dataaccess/components/da_params.h"
#include "tests/dataaccess/common/fake_driver.h"

namespace uni {
namespace {

using dataaccess::test::FakeCommand;
using namespace platform;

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

}  // namespace
}  // namespace uni

// The automation protocol's dispatch call as a script drives it: argument
// order, the property-put name, result requests and the "OLE error" text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/core/sysexcept.h"
#include "script/bindings/automation.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

// An automation server with the members Cells, Visible and Quit; it
// records each call as identifier/kind/named/args.
class FakeServer final : public TqsAutomationObject {
 public:
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  std::vector<std::string> calls;
  int refs = 0;

 protected:
  int32_t GetIDOfName(const String& name, int32_t& dispid) override {
    static const std::map<std::u16string, int32_t> ids{{u"Cells", 10}, {u"Visible", 11}, {u"Quit", 12}};
    auto it = ids.find(name);
    dispid = it == ids.end() ? kDispIdUnknown : it->second;
    return it == ids.end() ? static_cast<int32_t>(0x80020006) : 0;
  }
  int32_t DoInvoke(int32_t dispid, int kind, const std::vector<Variant>& args, std::span<const int32_t> named,
                   Variant* result, TExcepInfo& info) override {
    if (dispid == kDispIdUnknown) {
      info.Source = u"Fake";
      info.Description = u"No such member";
      return static_cast<int32_t>(0x80020003);
    }
    std::string call = std::to_string(dispid) + "/" + std::to_string(kind) + "/" + std::to_string(named.size());
    if (!named.empty()) call += ":" + std::to_string(named[0]);
    for (const Variant& a : args) call += " " + Utf8(a);
    calls.push_back(call);
    if (result != nullptr) *result = Variant(static_cast<int>(args.size()));
    return 0;
  }
};

class Automation : public ScriptTest {};

TEST_F(Automation, DispatchCallOrderAndKinds) {
  FakeServer server;
  script_->AddVariable(u"Obj", u"Variant", Variant::FromDispatch(&server));
  Run(u"var n: Integer; begin Obj.Visible := True; Obj.Quit; n := Obj.Cells(1, 2) end.");
  EXPECT_EQ(server.calls, (std::vector<std::string>{"11/4/1:-3 True", "12/1/0", "10/3/0 2 1"}));
  EXPECT_EQ(Value(u"n").AsInteger(), 2);
  script_.reset();  // lets go of the server before it goes
}

TEST_F(Automation, FailureCodeBecomesOleError) {
  FakeServer server;
  script_->AddVariable(u"Obj", u"Variant", Variant::FromDispatch(&server));
  ASSERT_TRUE(Compile(u"begin Obj.Missing(1) end."));
  try {
    script_->Execute();
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(platform::StringToUtf8(e.Message()),
              "OLE error 80020003: Missing: Member not found\r\nSource        ::  Fake\r\n"
              "Description ::  No such member");
  }
  // A script try statement catches it.
  Run(u"var m: String; begin try Obj.Missing except m := ExceptionMessage end end.");
  EXPECT_EQ(Utf8(Value(u"m")).rfind("OLE error 80020003: Missing", 0), 0u);
  script_.reset();
}

}  // namespace
}  // namespace script

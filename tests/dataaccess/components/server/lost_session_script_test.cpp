// A script whose session is lost: the run ends there with the session's
// end, also when the error handler says to go on, and nothing after it is
// sent; the next run connects again and does the whole script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/components/uni_script.h"
#include "platform/core/scope_exit.h"
#include "tests/dataaccess/components/server/failing_sessions.h"

namespace {

// Runs one three-insert script twice for each combination of failover setting, refused connects
// and handler action. The fixture's c_ runs the script and loses its session just before the first
// run, while other_ resets the rows between cases. An AnswerCutter installed on c_ decides whether
// a connect after the loss gets through.
class LostSessionScriptTest : public unitest::FailingSessionsTest {
 protected:
  void SetUp() override {
    FailingSessionsTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the table
    // would be created with no server.
    if (IsSkipped()) return;
    CreateTable();
  }
};

TEST_F(LostSessionScriptTest, AHandlerThatGoesOnStopsAtALostSession) {
  constexpr const char* kTerminated = "terminating connection due to administrator command";
  constexpr int kEvery = unitest::AnswerCutter::kEveryConnect;
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  // c_ outlives the local cutter, so the handler is detached on every exit, including a failed
  // ASSERT.
  const platform::ScopeExit detach([&] {
    cutter.RefuseConnects(0);
    c_.SetIOHandler(nullptr);
  });
  struct Case {
    const char* name;
    bool failover;
    int refused;  // connects refused after the loss
    uni::TErrorAction action;
  };
  const Case cases[] = {
      {"failover gives up, continue", true, kEvery, uni::eaContinue},
      {"no failover, the network down, continue", false, kEvery, uni::eaContinue},
      {"no failover, connected again, continue", false, 0, uni::eaContinue},
      {"failover, connected again, exception", true, 0, uni::eaException},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c_.Options()->SetLocalFailover(k.failover);
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    uni::TUniScript script(nullptr);
    script.SetConnection(&c_);
    script.SQL()->SetText(u"insert into " + Table() + u" values (2, 'b');\ninsert into " + Table() +
                          u" values (3, 'c');\ninsert into " + Table() + u" values (4, 'd');");
    std::vector<std::string> errors;
    script.OnError = [&](platform::TObject*, const platform::Exception& e, const platform::String&,
                         uni::TErrorAction& action) {
      errors.push_back(unitest::Utf8(e.Message()));
      action = k.action;
    };
    Kill(c_, true);
    // Set only after Reconnect, which must itself get through.
    cutter.RefuseConnects(k.refused);
    const std::string error = unitest::ErrorOf([&] { script.Execute(); });
    EXPECT_TRUE(Contains(error, kTerminated)) << error;
    // One call for three inserts shows that eaContinue did not carry the run to the second; ASSERT
    // because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(Contains(errors[0], kTerminated)) << errors[0];
    // Where connects are accepted again, a run that went on would leave 3c and 4d here.
    EXPECT_EQ(Rows(), "1a");
    cutter.RefuseConnects(0);
    errors.clear();
    EXPECT_EQ(unitest::ErrorOf([&] { script.Execute(); }), "");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Rows(), "1a|2b|3c|4d");
  }
}

}  // namespace

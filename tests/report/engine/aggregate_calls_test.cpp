// Aggregate calls as designers write them in the texts of footers: the
// totals they show over the rows printed above.
#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class AggregateCallsTest : public EngineTest {
 protected:
  // The text of the footer below rows 1, 2 and 3 showing `text`.
  std::string FooterText(const String& text) {
    NewReport();
    AddRowsMaster(u"M", 40, 20);
    AddMemo(AddBand<TqvxFooter>(u"F", 100, 20), u"Total", text)->SetWidth(370);
    rows_->SetRangeEndCount(3);
    Prepare();
    std::string out;
    ForEachText(pages_, [&out](int, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (band->Name() == u"F") out = ShownText(memo);
    });
    return out;
  }
};

// The script calls a function whose name is followed by blanks or a line
// break before "(" as any other; such a call was not collected and showed
// nothing (or the total of the same call written without them elsewhere
// in the footer).
TEST_F(AggregateCallsTest, BlanksBeforeTheArgumentsAreACallToo) {
  struct Case {
    const char16_t* text;
    const char* shown;
  };
  const Case cases[] = {
      {u"[SUM (<Rows.\"N\">)]", "6"},
      {u"[count  (M)]", "3"},
      {u"[AVG\t(<Rows.\"N\">)]", "2"},
      {u"[MAX(<Rows.\"N\">) - MIN\r\n(<Rows.\"N\">)]", "2"},
      {u"[SUM(<Rows.\"N\">)]", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(FooterText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace report::engine_test

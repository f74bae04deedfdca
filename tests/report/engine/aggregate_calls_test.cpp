// Aggregate calls as designers write them in the texts of footers, with
// blanks before their arguments or right after a comparison sign: the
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

// A call right after ">", or after a name followed by "<", was read as
// part of a word: not collected, its total 0 in the comparison (the text
// Total lies at the left, 0).
TEST_F(AggregateCallsTest, ACallRightAfterAComparisonSignIsCollected) {
  struct Case {
    const char16_t* text;
    const char* shown;
  };
  const Case cases[] = {
      {u"[5>SUM(<Rows.\"N\">)]", "False"},
      {u"[<Rows.\"N\">>=SUM(<Rows.\"N\">)]", "False"},
      {u"[Total.Left<SUM(<Rows.\"N\">)]", "True"},
      {u"[IIF(Total.Left<COUNT(M), 'fewer', 'more')]", "fewer"},
      {u"[IIF(7>MAX(<Rows.\"N\">), 'below', 'above')]", "below"},
      {u"[5 > SUM(<Rows.\"N\">)]", "False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(FooterText(c.text), c.shown);
  }
}

// Totals compared right after "<", "<=" and "<>" are collected, and a
// ">" inside a quoted text leaves the call after it alone.
TEST_F(AggregateCallsTest, ACallAfterALessThanSignIsCollected) {
  const struct {
    const char16_t* text;
    const char* shown;
  } cases[] = {
      {u"[5<SUM(<Rows.\"N\">)]", "True"},
      {u"[5<=SUM(<Rows.\"N\">)]", "True"},
      {u"[6<>SUM(<Rows.\"N\">)]", "False"},
      {u"[SUM(<Rows.\"N\">)<>6]", "False"},
      {u"[<Rows.\"N\"><SUM(<Rows.\"N\">)]", "True"},
      {u"[IIF(2<1, 'a>', SUM(<Rows.\"N\">))]", "6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(FooterText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace report::engine_test

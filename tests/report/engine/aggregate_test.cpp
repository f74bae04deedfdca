// Aggregates: the calls collected from a page's footers, the accumulators
// fed row by row, running totals, keeping, vertical columns.
#include "report/engine/aggregate.h"

#include <gtest/gtest.h>


#include "platform/classes/list.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/variables.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class AggregateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    master_ = new TqvxMasterData(page_);
    master_->SetName(u"MasterData1");
    footer_ = new TqvxFooter(page_);
    footer_->SetName(u"Footer1");
    master_->Footer = footer_;
    page_->SubBands()->Add(master_);
  }

  TqvxMemoView* AddMemo(TqvxBand* band, const String& name, const String& text) {
    auto* memo = new TqvxMemoView(band);
    memo->SetName(name);
    memo->SetText(text);
    return memo;
  }

  // Prints one row of `band` with these values.
  void Row(TqvxBand* band, std::map<String, Variant> values) {
    report_->Row = std::move(values);
    list_.AddValue(band);
  }

  Variant Get(const String& call, TqvxBand* parent = nullptr) {
    return list_.GetValue(parent != nullptr ? parent : footer_, call, 0);
  }

  std::unique_ptr<TqvxRowReport> report_;
  TqvxReportPage* page_ = nullptr;
  TqvxMasterData* master_ = nullptr;
  TqvxFooter* footer_ = nullptr;
  TqvxAggregateList list_{nullptr};
};

TEST_F(AggregateTest, CollectsEveryCallWithItsBandAndFlags) {
  auto* detail = new TqvxDetailData(page_);
  detail->SetName(u"DetailData1");
  AddMemo(footer_, u"Memo1",
          u"Total [SUM(<Qty>)] of [COUNT(DetailData1, 1)] rows, [Format('%d', [AVG(<Price> * (1 + <Tax>), , 2)])] "
          u"[max( <Qty> )] [IIF(SUM(<Qty>) > 0, 'x', \"MIN(<No>)\")] [<Ds.\"SUM\">] [Sum] [Text]");
  auto* plain = AddMemo(footer_, u"Memo2", u"[SUM(<Other>)]");
  plain->SetAllowExpressions(false);
  AddMemo(footer_, u"Memo3", u"<%SUM(<Qty>)%> [SUM(<NotThis>)]")->SetExpressionDelimiters(u"<%,%>");

  TqvxAggregateList list(report_.get());
  list.AddItems(page_);

  struct Expected {
    const char16_t* original;
    TqvxAggregateFunction function;
    const char16_t* expression;
    TqvxBand* band;
    bool count_invisible;
    bool dont_reset;
  };
  const Expected expected[] = {
      {u"SUM(<Qty>)", agSum, u"<Qty>", master_, false, false},
      {u"COUNT(DetailData1, 1)", agCount, u"", detail, true, false},
      {u"AVG(<Price> * (1 + <Tax>), , 2)", agAvg, u"<Price> * (1 + <Tax>)", master_, false, true},
      {u"max( <Qty> )", agMax, u"<Qty>", master_, false, false},
      {u"SUM(<Qty>)", agSum, u"<Qty>", master_, false, false},
      {u"SUM(<Qty>)", agSum, u"<Qty>", master_, false, false},
  };
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    const TqvxAggregateItem* item = list.ItemAt(i);
    EXPECT_EQ(item->FOriginalName, expected[i].original);
    EXPECT_EQ(item->FAggregateFunction, expected[i].function);
    EXPECT_EQ(item->FExpression, expected[i].expression);
    EXPECT_EQ(item->FBand, expected[i].band);
    EXPECT_EQ(item->FCountInvisibleBands, expected[i].count_invisible);
    EXPECT_EQ(item->FDontReset, expected[i].dont_reset);
    EXPECT_EQ(item->FParentBand, footer_);
    EXPECT_FALSE(item->FIsPageFooter);
  }
  EXPECT_EQ(list.ItemAt(5)->FMemoName, u"Memo3");
}

TEST_F(AggregateTest, PageFooterAndVariablesAreScanned) {
  auto* page_footer = new TqvxPageFooter(page_);
  AddMemo(page_footer, u"Memo1", u"[Total]");
  report_->Variables()->Set(u"Total", Variant(String(u"COUNT()")));
  // A variable naming itself is read once, not for ever.
  report_->Variables()->Set(u"Loop", Variant(String(u"Loop + SUM(<A>)")));
  AddMemo(page_footer, u"Memo2", u"[Loop]");
  TqvxAggregateList list(report_.get());
  list.AddItems(page_);
  ASSERT_GE(list.Count(), 2);
  EXPECT_EQ(list.ItemAt(0)->FAggregateFunction, agCount);
  EXPECT_EQ(list.ItemAt(0)->FBand, master_);
  EXPECT_TRUE(list.ItemAt(0)->FIsPageFooter);
  for (int i = 1; i < list.Count(); ++i) EXPECT_EQ(list.ItemAt(i)->FOriginalName, u"SUM(<A>)");
}

// A memo of a report file nesting brackets very deeply is scanned without
// running out of stack or time; calls at a sane depth are still found.
TEST_F(AggregateTest, DeeplyNestedBracketsAreScannedToABoundedDepth) {
  constexpr size_t kDeep = 100000;
  AddMemo(footer_, u"Memo1",
          u"[" + String(kDeep, u'(') + u"SUM(<Deep>)" + String(kDeep, u')') + u"] [((SUM(<Qty>)))] [" +
              String(kDeep, u'<') + String(kDeep, u'>') + u"]");
  TqvxAggregateList list(report_.get());
  list.AddItems(page_);  // a scan in quadratic time would not end within the test's time-out
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.ItemAt(0)->FOriginalName, u"SUM(<Qty>)");
}

TEST_F(AggregateTest, BadFlagsRaiseTheConversionError) {
  AddMemo(footer_, u"Memo1", u"[SUM(<Qty>, MasterData1, x)]");
  TqvxAggregateList list(report_.get());
  EXPECT_THROW(list.AddItems(page_), platform::EConvertError);
}

TEST_F(AggregateTest, FunctionsOverRowsWithNullsAndBooleans) {
  AddMemo(footer_, u"Memo1",
          u"[SUM(<Qty>)][AVG(<Price>)][MIN(<Qty>)][MAX(<Qty>)][COUNT(MasterData1)][SUM(<Flag>)][AVG(<Flag>)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);

  // Nothing printed yet: every function shows 0.
  for (const char16_t* call : {u"SUM(<Qty>)", u"AVG(<Price>)", u"MIN(<Qty>)", u"COUNT(MasterData1)"})
    EXPECT_EQ(Get(call).AsInteger(), 0);

  Row(master_, {{u"<Qty>", Variant(5)}, {u"<Price>", Variant(10.0)}, {u"<Flag>", Variant(true)}});
  Row(master_, {{u"<Qty>", Variant::Null()}, {u"<Price>", Variant::Null()}, {u"<Flag>", Variant(false)}});
  Row(master_, {{u"<Qty>", Variant(3)}, {u"<Price>", Variant(20.0)}, {u"<Flag>", Variant(true)}});

  EXPECT_EQ(Get(u"SUM(<Qty>)").AsInteger(), 8);
  EXPECT_DOUBLE_EQ(Get(u"AVG(<Price>)").AsDouble(), 15.0);
  EXPECT_EQ(Get(u"MIN(<Qty>)").AsInteger(), 3);
  EXPECT_EQ(Get(u"MAX(<Qty>)").AsInteger(), 5);
  EXPECT_EQ(Get(u"COUNT(MasterData1)").AsInteger(), 3);
  EXPECT_EQ(Get(u"SUM(<Flag>)").AsInteger(), 2);
  // False counts as 0, so the average is over three rows.
  EXPECT_NEAR(Get(u"AVG(<Flag>)").AsDouble(), 2.0 / 3.0, 1e-12);
  // Lookup by the call's text: blanks around it ignored, letters in any case.
  EXPECT_EQ(Get(u" sum(<qty>) ").AsInteger(), 8);
  EXPECT_EQ(Get(u"Count(masterdata1)").AsInteger(), 3);
  // Lookup by parts: name (any case), expression (blanks around it ignored), band, flags.
  EXPECT_EQ(list_.GetValue(footer_, 0, u"sum", u" <Qty> ", master_, 0).AsInteger(), 8);
  EXPECT_TRUE(platform::VarIsNull(list_.GetValue(footer_, 0, u"SUM", u"<Qty>", master_, 2)));
  EXPECT_TRUE(platform::VarIsNull(list_.GetValue(master_, 0, u"SUM", u"<Qty>", nullptr, 0)));

  // The last row can be taken back once.
  list_.DeleteValue(master_);
  EXPECT_EQ(Get(u"SUM(<Qty>)").AsInteger(), 5);
  EXPECT_EQ(Get(u"COUNT(MasterData1)").AsInteger(), 2);

  list_.Reset(footer_);
  EXPECT_EQ(Get(u"SUM(<Qty>)").AsInteger(), 0);
  EXPECT_EQ(Get(u"COUNT(MasterData1)").AsInteger(), 0);
}

TEST_F(AggregateTest, ExpressionsThatDifferOnlyInLetterCaseKeepTheirOwnTotals) {
  struct Case {
    const char* why;
    const char16_t* function;
    String lower, upper;  // the two expressions
    std::vector<std::pair<int, int>> rows;  // their values, row by row
    int lower_total, upper_total;
  };
  const Case cases[] = {
      {"Latin letters in a comparison", u"SUM", u"IIF(<Rows.\"S\"> = 'a', 1, 0)", u"IIF(<Rows.\"S\"> = 'A', 1, 0)",
       {{1, 0}, {0, 1}, {0, 1}}, 1, 2},
      {"Cyrillic letters", u"SUM", u"IIF(<S> = '\u0436', 1, 0)", u"IIF(<S> = '\u0416', 1, 0)",
       {{0, 1}, {0, 1}, {1, 0}}, 1, 2},
      {"MAX", u"MAX", u"<q>", u"<Q>", {{1, 7}, {3, 5}}, 3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const String lower_call = String(c.function) + u"(" + c.lower + u")";
    const String upper_call = String(c.function) + u"(" + c.upper + u")";
    AddMemo(footer_, u"Memo" + platform::IntToStr(footer_->ObjectCount() + 1),
            u"[" + lower_call + u"] [" + upper_call + u"]");
    list_ = TqvxAggregateList(report_.get());
    list_.AddItems(page_);
    for (const auto& [l, u] : c.rows) Row(master_, {{c.lower, Variant(l)}, {c.upper, Variant(u)}});
    EXPECT_EQ(list_.GetValue(footer_, 0, c.function, c.lower, nullptr, 0).AsInteger(), c.lower_total);
    EXPECT_EQ(list_.GetValue(footer_, 0, c.function, c.upper, nullptr, 0).AsInteger(), c.upper_total);
    EXPECT_EQ(Get(lower_call).AsInteger(), c.lower_total);
    EXPECT_EQ(Get(upper_call).AsInteger(), c.upper_total);
  }
}

TEST_F(AggregateTest, InvisibleRowsAndRunningTotals) {
  AddMemo(footer_, u"Memo1", u"[COUNT(MasterData1)][COUNT(MasterData1, 1)][SUM(<Qty>, MasterData1, 2)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);
  Row(master_, {{u"<Qty>", Variant(1)}});
  master_->SetVisible(false);
  Row(master_, {{u"<Qty>", Variant(2)}});
  master_->SetVisible(true);
  EXPECT_EQ(Get(u"COUNT(MasterData1)").AsInteger(), 1);
  EXPECT_EQ(Get(u"COUNT(MasterData1, 1)").AsInteger(), 2);

  list_.Reset(footer_);
  Row(master_, {{u"<Qty>", Variant(4)}});
  EXPECT_EQ(Get(u"COUNT(MasterData1)").AsInteger(), 1);
  EXPECT_EQ(Get(u"SUM(<Qty>, MasterData1, 2)").AsInteger(), 5);

  list_.ClearValues();
  EXPECT_EQ(Get(u"SUM(<Qty>, MasterData1, 2)").AsInteger(), 0);
  EXPECT_TRUE(list_.ItemAt(2)->FDontReset);
}

TEST_F(AggregateTest, PageFooterTotalsOfAKeptBlockLandOnTheNextPage) {
  auto* page_footer = new TqvxPageFooter(page_);
  AddMemo(page_footer, u"Memo1", u"[SUM(<Qty>)]");
  AddMemo(footer_, u"Memo2", u"[SUM(<Qty>)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);
  Row(master_, {{u"<Qty>", Variant(1)}});
  list_.StartKeep();
  Row(master_, {{u"<Qty>", Variant(10)}});
  Row(master_, {{u"<Qty>", Variant(100)}});
  // The page footer of the current page shows only the row before the block.
  EXPECT_EQ(Get(u"SUM(<Qty>)", page_footer).AsInteger(), 1);
  EXPECT_EQ(Get(u"SUM(<Qty>)").AsInteger(), 111);
  list_.Reset(page_footer);
  list_.EndKeep(0);
  EXPECT_EQ(Get(u"SUM(<Qty>)", page_footer).AsInteger(), 110);
}

// A block kept inside another: when the outer one breaks, its own rows
// join the page it stands on and the inner block's rows wait for the page
// that block moves to, MIN and MAX included; the last row taken back (it
// moves on with a footer kept with it) leaves the totals it joined.
TEST_F(AggregateTest, TheRowsOfABlockKeptInsideABrokenOneWaitForItsPage) {
  auto* page_footer = new TqvxPageFooter(page_);
  AddMemo(page_footer, u"Memo1", u"[SUM(<Qty>)] [MIN(<Qty>)] [MAX(<Qty>)] [COUNT(MasterData1)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);
  const auto totals = [&] {
    return std::to_string(Get(u"SUM(<Qty>)", page_footer).AsInteger()) + " " +
           std::to_string(Get(u"MIN(<Qty>)", page_footer).AsInteger()) + " " +
           std::to_string(Get(u"MAX(<Qty>)", page_footer).AsInteger()) + " " +
           std::to_string(Get(u"COUNT(MasterData1)", page_footer).AsInteger());
  };
  list_.StartKeep();
  Row(master_, {{u"<Qty>", Variant(5)}});
  Row(master_, {{u"<Qty>", Variant(1)}});
  list_.StartKeep();
  Row(master_, {{u"<Qty>", Variant(10)}});
  Row(master_, {{u"<Qty>", Variant(100)}});
  EXPECT_EQ(totals(), "0 0 0 0");
  // The outer block breaks: its rows stay on this page.
  list_.EndKeep(0);
  EXPECT_EQ(totals(), "6 1 5 2");
  list_.Reset(page_footer);
  // The inner block lands on the next page.
  list_.EndKeep(0);
  EXPECT_EQ(totals(), "110 10 100 2");

  // The last row, counted in the outer block, goes on with a footer kept
  // with it after the outer block broke.
  list_.Reset(page_footer);
  list_.StartKeep();
  Row(master_, {{u"<Qty>", Variant(3)}});
  Row(master_, {{u"<Qty>", Variant(7)}});
  list_.StartKeep();
  list_.EndKeep(0);
  EXPECT_EQ(totals(), "10 3 7 2");
  list_.DeleteValue(master_);
  EXPECT_EQ(totals(), "3 3 3 1");
  list_.Reset(page_footer);
  list_.EndKeep(0);
  Row(master_, {{u"<Qty>", Variant(7)}});
  EXPECT_EQ(totals(), "7 7 7 1");
}

TEST_F(AggregateTest, VerticalColumnsKeepTheirOwnTotals) {
  AddMemo(footer_, u"Memo1", u"[SUM(<Qty>)][COUNT(MasterData1)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);
  report_->Row = {{u"<Qty>", Variant(2)}};
  list_.AddValue(master_, 1);
  list_.AddValue(master_, 1);
  list_.AddValue(master_, 2);
  list_.AddValue(master_, 1001);  // beyond the last column: ignored
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>)", 1).AsInteger(), 4);
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>)", 2).AsInteger(), 2);
  EXPECT_EQ(list_.GetValue(footer_, u"COUNT(MasterData1)", 2).AsInteger(), 1);
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>)", 3).AsInteger(), 0);
  list_.Reset(footer_);
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>)", 1).AsInteger(), 0);
}

// A running total of vertical columns holds its rows in the columns only:
// it keeps them over resets as any running total does (it started again
// at every reset, its count of rows outside the columns being 0).
TEST_F(AggregateTest, RunningTotalsOfVerticalColumnsKeepAccumulating) {
  AddMemo(footer_, u"Memo1", u"[SUM(<Qty>, MasterData1, 2)][COUNT(MasterData1, 2)][SUM(<Qty>)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);
  report_->Row = {{u"<Qty>", Variant(2)}};
  list_.AddValue(master_, 1);
  list_.AddValue(master_, 2);
  list_.Reset(footer_);
  list_.AddValue(master_, 1);
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>, MasterData1, 2)", 1).AsInteger(), 4);
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>, MasterData1, 2)", 2).AsInteger(), 2);
  EXPECT_EQ(list_.GetValue(footer_, u"COUNT(MasterData1, 2)", 1).AsInteger(), 2);
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>)", 1).AsInteger(), 2);
  // Before its first row a reset clears it, as ever; ClearValues always.
  list_.ClearValues();
  EXPECT_EQ(list_.GetValue(footer_, u"SUM(<Qty>, MasterData1, 2)", 1).AsInteger(), 0);
}

// The last row printed before a row of band columns began, a break
// before that row's first row: taken back once the row of columns ended,
// it leaves the rows before it counted once (the break added those below
// the row to what taking it back restores: 12 for 1).
TEST_F(AggregateTest, ALastRowBelowARowOfColumnsAtABreakLeavesTheRowsBeforeIt) {
  auto* page_footer = new TqvxPageFooter(page_);
  AddMemo(page_footer, u"Memo1", u"[SUM(<Qty>)] [COUNT(MasterData1)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);
  const auto totals = [&] {
    return std::to_string(Get(u"SUM(<Qty>)", page_footer).AsInteger()) + " " +
           std::to_string(Get(u"COUNT(MasterData1)", page_footer).AsInteger());
  };
  Row(master_, {{u"<Qty>", Variant(1)}});
  Row(master_, {{u"<Qty>", Variant(10)}});
  list_.StartRowApart(master_);
  list_.PlaceRowsApart();
  EXPECT_EQ(totals(), "11 2");
  list_.EndRowApart(master_);
  list_.DeleteValue(master_);
  EXPECT_EQ(totals(), "1 1");
}

// The last row printed before a row of band columns began, then rows
// held for a band that did not print (dropped), or held and set aside for
// another band's and put back: taken back, the last row leaves the level
// below the row of columns, where it lies (it was taken from the row's
// own level, which it did not reach: 12 3 for 1 1).
TEST_F(AggregateTest, ALastRowBelowARowOfColumnsIsTakenBackFromThereAfterAHold) {
  auto* page_footer = new TqvxPageFooter(page_);
  AddMemo(page_footer, u"Memo1", u"[SUM(<Qty>)] [COUNT(MasterData1)]");
  list_ = TqvxAggregateList(report_.get());
  list_.AddItems(page_);
  const auto totals = [&] {
    return std::to_string(Get(u"SUM(<Qty>)", page_footer).AsInteger()) + " " +
           std::to_string(Get(u"COUNT(MasterData1)", page_footer).AsInteger());
  };
  auto* holder = new TqvxChild(page_);
  auto* other = new TqvxChild(page_);
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "held rows set aside and put back" : "held rows dropped");
    list_.Reset(page_footer);
    Row(master_, {{u"<Qty>", Variant(1)}});
    Row(master_, {{u"<Qty>", Variant(10)}});
    list_.StartRowApart(master_);
    list_.HoldRows(holder);
    Row(master_, {{u"<Qty>", Variant(100)}});
    if (aside) {
      list_.HoldRows(other);
      Row(master_, {{u"<Qty>", Variant(1000)}});
      list_.DropHeldRows(other);
    }
    list_.DropHeldRows(holder);
    EXPECT_EQ(totals(), "11 2");
    list_.DeleteValue(master_);
    EXPECT_EQ(totals(), "1 1");
    list_.EndRowApart(master_);
    EXPECT_EQ(totals(), "1 1");
  }
}

}  // namespace
}  // namespace report::engine_test

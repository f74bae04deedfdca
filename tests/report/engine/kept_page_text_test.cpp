// A kept block printed at the foot of a page and moved whole to the next
// one shows the page it prints on; on 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "report/model/variables.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class KeptPageTextTest : public EngineTest {
 protected:
  std::string Texts(const String& name) const { return BandTexts(pages_, name); }

  // The dataset Details: three rows under every row of Rows.
  void AddDetails() {
    details_ = std::make_unique<TqvxUserDataSet>(nullptr);
    details_->SetUserName(u"Details");
    details_->SetRangeEnd(reLast);
    details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
    report_->DataSets()->Add(details_.get());
  }

  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<void(platform::TObject*, bool&)> details_eof_ = [this](platform::TObject*, bool& eof) {
    eof = details_->RecNo() >= 3;
  };
};

// A kept group's header goes on with its first row: the values that read
// the page are calculated there, the rest stay as calculated on its row;
// a text that does not read the page, or that the row suppressed, stays.
TEST_F(KeptPageTextTest, AKeptHeaderShowsThePageItMovedTo) {
  const struct {
    const char* what;
    bool double_pass;
    const char16_t* text;
    bool suppressed;
    const char* headers;
  } cases[] = {
      {"page number", false, u"[Rows.\"N\"] on [Page#]", false, "1 on 1 | 4 on 2"},
      {"expressions around", false, u"<[Rows.\"N\"]> [Page#] <[Rows.\"N\"] [Rows.\"G\"]>", false,
       "<1> 1 <1 0> | <4> 2 <4 1>"},
      {"logical page and total", true, u"[Rows.\"N\"] [Page]/[TotalPages]", false, "1 1/2 | 4 2/2"},
      {"expression", false, u"[IIF(<Page#> > 1, 'next', 'first')] [Rows.\"N\"]", false, "first 1 | next 4"},
      {"several reads", false, u"[Page#]0[Page#]0[Page#]", false, "10101 | 20202"},
      {"no page read", false, u"[Rows.\"N\"] [Line#]", false, "1 1 | 4 2"},
      {"suppressed", false, u"[IIF(<Page#> > 0, 'on', '')]", true, "on | "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    auto* header = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    header->SetCondition(u"Rows.\"G\"");
    header->SetKeepTogether(true);
    AddMemo(header, u"GHText", c.text)->SetSuppressRepeated(c.suppressed);
    AddRowsMaster(u"M", 100, 100, u"[Rows.\"N\"] on [Page#]");
    rows_->SetRangeEndCount(6);
    Prepare();
    // 20 + 3 x 100 + 20 = 340: the second group's first row does not fit.
    EXPECT_EQ(Texts(u"GH"), c.headers);
    EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 | 4 on 2 5 on 2 6 on 2");
  }
  // The whole text of a header of several lines.
  NewReport();
  auto* header = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  header->SetCondition(u"Rows.\"G\"");
  header->SetKeepTogether(true);
  TqvxMemoView* memo = AddMemo(header, u"GHText", u"[Page#]\r\n[Rows.\"N\"] on [Page#]", 0, 0, 20);
  AddRowsMaster(u"M", 100, 100);
  rows_->SetRangeEndCount(6);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  memo = static_cast<TqvxMemoView*>(FindMemo(pages_->PageAt(1), u"GHText"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(platform::StringToUtf8(memo->Text()), "2\r\n4 on 2\r\n");
}

// A row kept with its details moves with them: each shows the page it
// prints on, with its own line number.
TEST_F(KeptPageTextTest, ARowKeptWithItsDetailsShowsThePageItMovedTo) {
  AddDetails();
  auto* master = AddRowsMaster(u"M", 0, 40, u"[Rows.\"N\"] on [Page#]");
  master->SetKeepTogether(true);
  auto* detail = AddBand<TqvxDetailData>(u"D", 100, 20);
  detail->SetDataSet(details_.get());
  AddMemo(detail, u"DetailText", u"[Line] of [Rows.\"N\"] on [Page#]");
  rows_->SetRangeEndCount(4);
  Prepare();
  // A row with its details takes 100: the fourth one's second detail does
  // not fit.
  EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 | 4 on 2");
  EXPECT_EQ(Texts(u"D"),
            "1 of 1 on 1 2 of 1 on 1 3 of 1 on 1 1 of 2 on 1 2 of 2 on 1 3 of 2 on 1 1 of 3 on 1 2 of 3 on 1 "
            "3 of 3 on 1 | 1 of 4 on 2 2 of 4 on 2 3 of 4 on 2");
}

// A row moved on shows the page also where what names the page is not in
// its designed text: a handler sets the text, or a variable reads the page.
TEST_F(KeptPageTextTest, ARowMovedOnShowsThePageWhereItsTextIsNotDesigned) {
  for (const bool by_handler : {true, false}) {
    SCOPED_TRACE(by_handler ? "handler" : "variable");
    NewReport();
    auto* master = AddRowsMaster(u"M", 0, 100, by_handler ? u"[Rows.\"N\"] on 1" : u"[Rows.\"N\"] on [OnWhich]");
    if (by_handler) {
      // From the fourth row on.
      auto* cell = master->Objects()->Items(0);
      report_->OnBeforePrint = [this, cell](TqvxReportComponent* sender) {
        if (sender == cell && rows_->RecNo() >= 3)
          static_cast<TqvxCustomMemoView*>(sender)->SetText(u"[Rows.\"N\"] on [Page#]");
      };
    } else {
      report_->Variables()->Set(u"OnWhich", Variant(String(u"Page#")));
    }
    rows_->SetRangeEndCount(4);
    Prepare();
    EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 | 4 on 2");
  }
}

}  // namespace
}  // namespace report::engine_test

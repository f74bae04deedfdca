// Rows and kept blocks moved on to the next page show that page, whatever
// reads it; a pasted text in a band of a fixed height keeps the box its
// block was placed with. On
// 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "report/model/memo_view.h"
#include "script/script.h"
#include "tests/report/engine/pasted_header_rows.h"

namespace report::engine_test {
namespace {

class PastedPageTextTest : public PastedHeaderRowsTest {
 protected:
  std::string Texts(const String& name) const { return BandTexts(pages_, name); }
};

// Neither the text nor the report's variables name the page: the host
// answers a name, a field or a function with it.
TEST_F(PastedPageTextTest, ARowMovedOnShowsThePageTheHostReadsForIt) {
  const struct {
    const char* what;
    const char16_t* cell;
  } cases[] = {
      {"host value", u"[Rows.\"N\"] on [Where]"},
      {"field of a host dataset", u"[Rows.\"N\"] on [Rows.\"Where\"]"},
      {"host function", u"[Rows.\"N\"] on [WherePrinted]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->OnGetValue = [this](const String& name, Variant& value) {
      if (name == u"Where") value = report_->Calc(u"Page#");
    };
    const auto fields = row_value_;
    row_value_ = [this, fields](const String& field, Variant& value) {
      if (field == u"Where") {
        value = report_->Calc(u"Page#");
      } else {
        fields(field, value);
      }
    };
    report_->Script()->AddMethod(u"function WherePrinted: Variant",
                                 [this](platform::TObject*, platform::TClass, const String&, Variant&) {
                                   return report_->Calc(u"Page#");
                                 });
    AddRowsMaster(u"M", 0, 100, c.cell);
    rows_->SetRangeEndCount(4);
    Prepare();
    row_value_ = fields;
    EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 | 4 on 2");
  }
}

// A kept group's header of a fixed height that goes on with its first row
// takes the text of the page it goes to in the box it was placed with: a
// stretched text is cut at that box, not drawn over what lies below; a
// text of a fixed height stays as designed.
TEST_F(PastedPageTextTest, APastedTextNeedingMoreRoomKeepsItsBox) {
  const struct {
    const char* what;
    TqvxStretchMode stretch;
    const char16_t* next;
    bool clipped;
  } cases[] = {
      {"stretched, needs more room", smActualHeight, u"next page, a text of several words that wraps", true},
      {"stretched, still fits", smActualHeight, u"next", false},
      {"fixed height", smDontStretch, u"next page, a text of several words that wraps", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    KeptGroups(u"[IIF(<Page#> > 1, '" + String(c.next) + u"', 'first')]", false, 100)->SetStretchMode(c.stretch);
    Prepare();
    // 30 + 3 x 100 + 30 = 360: the second group's first row does not fit.
    ASSERT_EQ(pages_->Count(), 2);
    const auto* first = FindMemo(pages_->PageAt(0), u"GHText");
    const auto* pasted = FindMemo(pages_->PageAt(1), u"GHText");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(platform::StringToUtf8(platform::Trim(pasted->Text())), platform::StringToUtf8(c.next));
    EXPECT_DOUBLE_EQ(pasted->Height(), first->Height());
    EXPECT_EQ(pasted->Clipped(), c.clipped);
    // What lies below it stays where the block placed it.
    const auto* under = FindMemo(pages_->PageAt(1), u"Below");
    ASSERT_NE(under, nullptr);
    EXPECT_DOUBLE_EQ(under->Top(), FindMemo(pages_->PageAt(0), u"Below")->Top());
  }
}

}  // namespace
}  // namespace report::engine_test

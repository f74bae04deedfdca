// Rows and kept blocks moved on to the next page show that page, whatever
// reads it; a pasted text keeps the box its block was placed with. On
// 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "script/script.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class PastedPageTextTest : public EngineTest {
 protected:
  // The first texts of the bands of that name, pages separated by "|".
  std::string Texts(const String& name) const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      out += p > 0 ? " |" : "";
      for (int i = 0; i < page->ObjectCount(); ++i) {
        if (page->ObjectAt(i)->Name() == name) out += " " + FirstText(page->ObjectAt(i));
      }
    }
    return out.empty() ? out : out.substr(1);
  }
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

}  // namespace
}  // namespace report::engine_test

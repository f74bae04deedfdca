// A data band kept with its footer below three levels of groups whose
// footers are tall: a page break falling among the groups' footers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report/engine/engine.h"
#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class KeptFooterOuterFooters : public DataBandTest {
 protected:
  // Title T (10), data header MH (10) and groups GA, GB, GC on A, B, C
  // (all 0; headers 10 high, reprinted on new pages), `rows` rows M (20
  // high) kept with the footer F (30) when `footer_kept`; the groups'
  // footers FC, FB, FA `footers` high. `rows_kept`: M kept together;
  // `kept_groups`: the groups kept together; the page in `page_columns`.
  void Build(std::vector<Extended> footers, int rows, bool rows_kept, bool kept_groups, bool footer_kept = true,
             int page_columns = 1) {
    Start();
    page_->SetColumns(page_columns);
    row_value_ = [this](const String& field, Variant& out) { out = Variant(field == u"N" ? rows_->RecNo() + 1 : 0); };
    NarrowBand<TqvxReportTitle>(u"T", 0, 10);
    Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h")->SetReprintOnNewPage(true);
    for (const char16_t* name : {u"GA", u"GB", u"GC"}) {
      const String field(1, name[1]);
      auto* group = Showing(NarrowBand<TqvxGroupHeader>(name, 10, 10), u"[Rows.\"" + field + u"\"]");
      group->SetCondition(u"Rows.\"" + field + u"\"");
      group->SetReprintOnNewPage(true);
      group->SetKeepTogether(kept_groups);
    }
    auto* master = AddColumnsMaster(30, 20, 1, 150);
    master->SetKeepFooter(footer_kept);
    master->SetKeepTogether(rows_kept);
    NarrowBand<TqvxGroupFooter>(u"FC", 60, footers[0]);
    NarrowBand<TqvxGroupFooter>(u"FB", 65, footers[1]);
    NarrowBand<TqvxGroupFooter>(u"FA", 70, footers[2]);
    NarrowBand<TqvxFooter>(u"F", 80, 30);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    rows_->SetRangeEndCount(rows);
    Prepare();
  }
};

// Rows 1 and 2 in groups a0, b0, c0; F kept with row 2. A page break
// falls among the groups' footers: on the next page only the headers of
// the groups whose footers are still to come are reprinted, as where F
// is not kept with the row (GB:0 and GC:0 were reprinted above FA, GC:0
// above FB). Also with M or the groups kept together (their blocks
// break), and into the next page column.
TEST_F(KeptFooterOuterFooters, NoHeaderOfAnEndedGroupIsReprintedAboveAnOuterFooter) {
  struct Case {
    std::vector<Extended> footers;
    std::string later_pages;
  };
  for (const Case& c : {Case{{5, 150, 150}, "| MH:h@0,0 GA:0@0,10 FA@0,20 F@0,170 PF@0,357.95"},
                        Case{{5, 280, 20},
                             "| MH:h@0,0 GA:0@0,10 GB:0@0,20 FB@0,30 FA@0,310 PF@0,357.95 "
                             "| MH:h@0,0 F@0,10 PF@0,357.95"},
                        Case{{150, 150, 20},
                             "| MH:h@0,0 GA:0@0,10 GB:0@0,20 FB@0,30 FA@0,180 F@0,200 "
                             "PF@0,357.95"}}) {
    for (const bool rows_kept : {false, true}) {
      for (const bool kept_groups : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "footers " << c.footers[0] << "," << c.footers[1] << "," << c.footers[2]
                                          << (rows_kept ? ", M kept" : "") << (kept_groups ? ", groups kept" : ""));
        Build(c.footers, 2, rows_kept, kept_groups, false);
        const std::string plain = Places();
        Build(c.footers, 2, rows_kept, kept_groups);
        const std::string places = Places();
        EXPECT_EQ(places, plain);
        EXPECT_EQ(places.substr(std::min(places.find("| "), places.size())), c.later_pages);
        Build(c.footers, 2, rows_kept, kept_groups, false, 2);
        const std::string plain_columns = Places();
        Build(c.footers, 2, rows_kept, kept_groups, true, 2);
        EXPECT_EQ(Places(), plain_columns);
      }
    }
  }
}

}  // namespace
}  // namespace report::engine_test

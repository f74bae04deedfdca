// A kept group header that is the report's first band is not kept (moved
// on, it would leave the first page empty), yet its first row's line
// taller than the paper prints with it, cut there, as the next group's
// does: put off, it found no more room on the next page and left the
// header alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/report/engine/tall_line_rows.h"

namespace report::engine_test {
namespace {

class FirstBandKeepTest : public TallLineRowsTest {};

TEST_F(FirstBandKeepTest, AKeptHeaderAtTheTopPrintsWithItsRowsCutFirstLine) {
  const struct {
    const char* what;
    bool kept;
    std::function<void(TqvxMasterData*)> build;
    std::string layout;
  } cases[] = {
      {"a line at the row's top", true, [](TqvxMasterData* rows) { AddBig(rows, u"A B", 0); },
       "G:g1@0 M:A@20 | M:B@0 | G:g2@0 M:A@20 | M:B@0"},
      {"a line below a small text", true,
       [](TqvxMasterData* rows) {
         AddMemo(rows, u"Small", u"s[Rows.\"N\"]", 0, 0, 20);
         AddBig(rows, u"A B", 20);
       },
       "G:g1@0 M:s1@20 | M:B@0 | G:g2@0 M:s2@20 | M:B@0"},
      // A header not kept goes on without its row, as it did.
      {"a header not kept", false, [](TqvxMasterData* rows) { AddBig(rows, u"A B", 0); },
       "G:g1@0 | M:A@0 | M:B@0 | G:g2@0 | M:A@0 | M:B@0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    AddRowHeader(c.kept);
    c.build(StartRows());
    PrepareEndingPast30Pages();
    EXPECT_EQ(BandsByPage(pages_, BandTextAtTop), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace report::engine_test

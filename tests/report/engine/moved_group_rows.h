// Rows under kept group headers, the second group moving on to the next
// page, and what their texts show: the fixture of the tests of what a
// moved row reads. On 100 x 100 mm pages without margins.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "report/model/memo_view.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class MovedGroupRowsTest : public EngineTest {
 protected:
  // Groups of three rows (field G) kept together, the header 20 tall, the
  // rows 60 tall showing `row` in Cell: the second group's third row does
  // not fit page 1, and rows 4 and 5 move on with it.
  TqvxMasterData* BuildKeptGroups(const String& row) {
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddMemo(group, u"GHText", u"[Rows.\"N\"]");
    rows_->SetRangeEndCount(6);
    return AddRowsMaster(u"M", 100, 60, row);
  }
  // The text Cell of `rows`.
  static TqvxMemoView* CellOf(TqvxComponent* rows) { return dynamic_cast<TqvxMemoView*>(FindMemo(rows, u"Cell")); }

  // `shown` of every text whose name starts with `prefix`, pages
  // separated by "|".
  std::string Shown(const char* prefix, const std::function<std::string(const TqvxCustomMemoView*)>& shown) const {
    return Shown([prefix](const TqvxCustomMemoView* memo) { return Utf8(memo->Name()).starts_with(prefix); }, shown);
  }
  std::string Shown(const std::function<bool(const TqvxCustomMemoView*)>& which,
                    const std::function<std::string(const TqvxCustomMemoView*)>& shown) const {
    std::string out;
    int last = 0;
    ForEachText(pages_, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (!which(memo)) return;
      if (page != last) out += "| ";
      last = page;
      out += shown(memo) + " ";
    });
    return out;
  }
  static std::string Text(const TqvxCustomMemoView* memo) { return ShownText(memo); }
  static std::string Tag(const TqvxCustomMemoView* memo) { return Utf8(memo->TagStr()); }
  static std::string Lit(const TqvxCustomMemoView* memo) { return memo->Highlight()->Active() ? "on" : "off"; }
};

}  // namespace
}  // namespace report::engine_test

// The texts of a footer split over a break that show its totals: where a
// part prints after the break, they are calculated again there.
#include <unordered_set>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/core/scope_exit.h"
#include "report/engine/engine.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"

namespace report {

// Picks the texts that an aggregate of this band names. A handler on the report rules out every
// text, and one on a text rules out that text, since RecalcTotalsTexts calls no handlers itself.
std::vector<TqvxCustomMemoView*> TqvxEngine::TotalsTexts(const TqvxBand* band,
                                                         const std::vector<TqvxReportComponent*>& objects) const {
  std::vector<TqvxCustomMemoView*> texts;
  if (Report()->OnBeforePrint) return texts;
  std::unordered_set<platform::String> names;
  for (int i = 0; i < aggregates_->Count(); ++i) {
    const TqvxAggregateItem* item = aggregates_->ItemAt(i);
    if (item->FParentBand == band) names.insert(item->FMemoName);
  }
  for (TqvxReportComponent* object : objects) {
    auto* memo = platform::ClassCast<TqvxCustomMemoView>(object);
    if (memo != nullptr && names.count(memo->Name()) > 0 && memo->OnBeforePrint().empty() &&
        memo->OnAfterData().empty())
      texts.push_back(memo);
  }
  return texts;
}

void TqvxEngine::RecalcTotalsTexts(TqvxBand* band, const std::vector<TqvxCustomMemoView*>& texts,
                                   const std::function<bool(const TqvxCustomMemoView*)>& which, int line,
                                   int line_through) {
  const int saved_line = CurLine();
  const int saved_line_through = CurLineThrough();
  // The line numbers are put back even when an expression throws while a text is calculated.
  const platform::ScopeExit restore_lines([this, saved_line, saved_line_through] {
    SetCurLine(saved_line);
    SetCurLineThrough(saved_line_through);
  });
  // The caller's line numbers must be in place before GetData runs, so that expressions using them
  // see the values for this part.
  SetCurLine(line);
  SetCurLineThrough(line_through);
  TqvxReport* report = Report();
  for (TqvxCustomMemoView* memo : texts) {
    if (!which(memo)) continue;
    report->SetCurObject(memo->Name());
    report->SetSelfValue(memo);
    // Text, tag and URL return to their state before printing, so that GetData evaluates the
    // expressions again and not the results of the earlier calculation. InitPart comes last, as it
    // needs the new text.
    memo->SetText(memo->TextBeforePrint());
    memo->SetTagStr(memo->TagBeforePrint());
    memo->SetURL(memo->URLBeforePrint());
    memo->ResetSuppress();
    cur_band_ = band;
    memo->GetData();
    memo->InitPart();
  }
}

}  // namespace report

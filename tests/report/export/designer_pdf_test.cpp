// A prepared report of split rows on mirrored A4 pages, exported to PDF:
// every word of every row and every page number reads back from the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/register.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using platform::String;
using platform::Variant;

// Builds a report in code from a user data set, prepares it, exports it to PDF and compares the
// text that pdftotext extracts with the text that was fed in. RowText supplies both the cell
// contents and the expected words, so the two sides follow one rule. Shell returns what a command
// printed, or an empty string if it could not be started, which then shows up as a mismatch in the
// word lists.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Gives words + 1 distinct tokens: row 3 with 2 words is "r3 r3.1 r3.2". Each token starts with
// 'r' and holds no blank, which the read-back below relies on.
std::string RowText(int row, int words) {
  std::string text = "r" + std::to_string(row);
  for (int w = 1; w <= words; ++w) text += " r" + std::to_string(row) + "." + std::to_string(w);
  return text;
}

TEST(DesignerPdfTest, SplitRowsOnMirroredPagesLoseNoWord) {
  RegisterReportEngine();
  RegisterExportFilters();
  constexpr int kRows = 8;
  const int words[kRows] = {1, 600, 12, 150, 40, 3, 300, 7};
  auto report = std::make_unique<TqvxReport>(nullptr);
  // The footer prints the total page count, which is known only after all pages have been laid out
  // once.
  report->EngineOptions()->SetDoublePass(true);
  auto* page = new TqvxReportPage(report.get());
  page->SetName(u"Page1");
  page->SetPaperWidth(210);
  page->SetPaperHeight(297);
  page->SetLeftMargin(25);
  page->SetRightMargin(10);
  page->SetTopMargin(15);
  page->SetBottomMargin(20);
  page->SetMirrorMargins(true);
  auto rows = std::make_unique<TqvxUserDataSet>(nullptr);
  rows->SetUserName(u"Rows");
  rows->SetRangeEnd(reCount);
  // Also keeps RecNo within the bounds of words.
  rows->SetRangeEndCount(kRows);
  // A named local because the event is given its address: it must outlive PrepareReport.
  std::function<void(const String&, Variant&)> value = [&](const String& field, Variant& v) {
    const int r = rows->RecNo();
    if (field == u"T") v = Variant(platform::Utf8ToString(RowText(r + 1, words[r])));
    // Integer division makes groups of three rows: 0,0,0,1,1,1,2,2.
    if (field == u"G") v = Variant(r / 3);
  };
  rows->OnGetValue = TqvxGetValueEvent::Of(&value);
  report->DataSets()->Add(rows.get());
  const auto add_text = [](TqvxComponent* band, const char16_t* name, const char16_t* text, Extended width) {
    auto* memo = new TqvxMemoView(band);
    memo->SetName(name);
    memo->SetBounds(0, 0, width, 15);
    memo->SetText(text);
    return memo;
  };
  auto* group = new TqvxGroupHeader(page);
  group->SetName(u"GH");
  group->SetBounds(0, 40, 600, 20);
  group->SetCondition(u"Rows.\"G\"");
  // The first group holds the 600-word row, so keeping together meets a row that has to split.
  group->SetKeepTogether(true);
  add_text(group, u"GroupText", u"group [Rows.\"G\"]", 200);
  auto* master = new TqvxMasterData(page);
  master->SetName(u"M");
  master->SetBounds(0, 80, 600, 20);
  master->SetDataSet(rows.get());
  master->SetAllowSplit(true);
  master->SetStretched(true);
  auto* cell = add_text(master, u"Cell", u"[Rows.\"T\"]", 120);
  cell->SetStretchMode(smActualHeight);
  cell->SetWordWrap(true);
  auto* footer = new TqvxPageFooter(page);
  footer->SetName(u"PF");
  footer->SetBounds(0, 300, 600, 20);
  add_text(footer, u"PageNo", u"page [Page#] of [TotalPages#]", 200);
  ASSERT_TRUE(report->PrepareReport()) << platform::StringToUtf8(report->Errors()->Text());
  auto* pages = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  const int count = pages->Count();
  ASSERT_GT(count, 2);

  const fs::path file = fs::temp_directory_path() / ("kvd-designer-" + std::to_string(::getpid()) + ".pdf");
  auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
  pdf->SetShowDialog(false);
  pdf->SetFileName(platform::Utf8ToString(file.string()));
  ASSERT_TRUE(pages->Export(pdf.get()));
  // The "-" sends the text to standard output. Shell returns after the command has ended, so the
  // file can be removed next.
  std::istringstream text(Shell("pdftotext " + file.string() + " -"));
  fs::remove(file);
  std::vector<std::string> read;
  // Splitting at whitespace hides line wraps and page breaks, so a split row reads like a whole
  // one.
  for (std::string word; text >> word;) read.push_back(word);
  // The rows' words in order, and each page's number with the page count.
  std::vector<std::string> rows_read;
  std::vector<std::string> numbers;
  for (size_t i = 0; i < read.size(); ++i) {
    // Group headers and footers have no word starting with 'r', so the first letter picks out the
    // row text.
    if (read[i][0] == 'r') rows_read.push_back(read[i]);
    // "page 2 of 5" becomes "2/5"; the bound keeps i + 3 inside the list.
    if (read[i] == "page" && i + 3 < read.size() && read[i + 2] == "of")
      numbers.push_back(read[i + 1] + "/" + read[i + 3]);
  }
  std::vector<std::string> want;
  for (int r = 0; r < kRows; ++r) {
    std::istringstream in(RowText(r + 1, words[r]));
    for (std::string word; in >> word;) want.push_back(word);
  }
  // Comparing whole lists also catches repeated or reordered words.
  EXPECT_EQ(rows_read, want);
  std::vector<std::string> want_numbers;
  for (int p = 1; p <= count; ++p) want_numbers.push_back(std::to_string(p) + "/" + std::to_string(count));
  EXPECT_EQ(numbers, want_numbers);
}

}  // namespace
}  // namespace report

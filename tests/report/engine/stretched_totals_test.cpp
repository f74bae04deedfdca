// Random reports of rows that stretch with their text (1 to 10 lines)
// under one or two group levels (kept, reprinted, footers hidden for a
// single row), on small pages (25 to 84 mm high) with totals in the page
// and column footers, split or not, in a single or double pass. Checked:
// every line of every row printed once and in order, and every page and
// column footer counting the rows whose first part printed above it on its
// page.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

constexpr unsigned kReports = 300;
// The column footer (15) and the page footer (20) on every page.
constexpr Extended kFooters = 35;
// Room a row's first lines need below the headers reprinted on a page.
constexpr Extended kFirstLines = 30;

struct Group {
  Extended header = 0;
  bool kept = false;
  bool reprinted = false;
  bool footer = false;
  bool hide_single = false;
};

struct Design {
  int paper_height = 0;  // mm
  Extended page_header = 0;
  std::vector<Group> groups;  // outermost first
  std::vector<int> lines;     // per row
  // Per row: its group at each level, outermost first.
  std::vector<std::vector<int>> group_of;
  bool allow_split = false;
  bool double_pass = false;

  [[nodiscard]] std::string Describe() const {
    std::ostringstream out;
    out << "paper " << paper_height << " mm, page header " << page_header << ", rows of lines";
    for (int n : lines) out << " " << n;
    for (const Group& g : groups)
      out << ", group " << g.header << (g.kept ? " kept" : "") << (g.reprinted ? " reprinted" : "")
          << (g.footer ? " footer" : "") << (g.hide_single ? " hidden if single" : "");
    out << (allow_split ? ", split" : "") << (double_pass ? ", double pass" : "");
    return out.str();
  }
};

Design Draw(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  auto chance = [&](int percent) { return pick(1, 100) <= percent; };
  Design d;
  d.paper_height = pick(25, 84);
  if (chance(50)) d.page_header = pick(10, 20);
  const int levels = pick(1, 2);
  for (int i = 0; i < levels; ++i) {
    Group g;
    g.header = pick(12, 25);
    g.kept = chance(50);
    g.reprinted = chance(50);
    g.footer = chance(60);
    g.hide_single = g.footer && chance(40);
    d.groups.push_back(g);
  }
  const int rows = pick(1, 10);
  std::vector<int> group(static_cast<size_t>(levels), 0);
  for (int r = 0; r < rows; ++r) {
    d.lines.push_back(pick(1, 10));
    // Each level starts a new group with the next row now and then; a new
    // outer group starts new inner ones.
    for (int l = 0; l < levels && r > 0; ++l) {
      if (!chance(35)) continue;
      for (int inner = l; inner < levels; ++inner) ++group[static_cast<size_t>(inner)];
      break;
    }
    d.group_of.push_back(group);
  }
  // Headers reprinted on every page leave room for a row's first lines.
  Extended reprinted = d.page_header;
  for (Group& g : d.groups) {
    if (g.reprinted && reprinted + g.header + kFooters + kFirstLines > d.paper_height * qv01cm) g.reprinted = false;
    if (g.reprinted) reprinted += g.header;
  }
  d.allow_split = chance(50);
  d.double_pass = chance(20);
  return d;
}

class StretchedTotalsTest : public EngineTest {
 protected:
  static String RowText(int row, int lines) {
    String text = WithNumber(u"r", row + 1);
    for (int l = 1; l < lines; ++l) text += u"\r\nr" + platform::IntToStr(row + 1) + u"." + platform::IntToStr(l);
    return text;
  }

  void Build(const Design& d) {
    NewReport();
    report_->EngineOptions()->SetDoublePass(d.double_pass);
    page_->SetPaperHeight(d.paper_height);
    page_->SetLeftMargin(0);
    page_->SetRightMargin(0);
    page_->SetTopMargin(0);
    page_->SetBottomMargin(0);
    if (d.page_header > 0) AddBand<TqvxPageHeader>(u"PH", 0, d.page_header);
    static const char16_t* const kHeaders[] = {u"GA", u"GB"};
    static const char16_t* const kFooters[] = {u"GAF", u"GBF"};
    static const char16_t* const kFields[] = {u"A", u"B"};
    static const char16_t* const kTexts[] = {u"GAText", u"GBText"};
    static const char16_t* const kCounts[] = {u"GAFCount", u"GBFCount"};
    for (size_t i = 0; i < d.groups.size(); ++i) {
      const Group& g = d.groups[i];
      auto* header = AddBand<TqvxGroupHeader>(kHeaders[i], 40 + 30 * static_cast<Extended>(i), g.header);
      header->SetCondition(String(u"Rows.\"") + kFields[i] + u"\"");
      header->SetKeepTogether(g.kept);
      header->SetReprintOnNewPage(g.reprinted);
      AddMemo(header, kTexts[i], String(u"[Rows.\"") + kFields[i] + u"\"]", 0, 0, g.header);
      if (!g.footer) continue;
      auto* footer = AddBand<TqvxGroupFooter>(kFooters[i], 250 - 30 * static_cast<Extended>(i), 15);
      footer->SetHideIfSingleDataRecord(g.hide_single);
      AddMemo(footer, kCounts[i], u"[COUNT(M)]", 0, 0, 15);
    }
    auto* master = AddRowsMaster(u"M", 120, 15, u"[Rows.\"T\"]");
    master->SetStretched(true);
    master->SetAllowSplit(d.allow_split);
    auto* cell = static_cast<TqvxMemoView*>(master->FindObject(u"Cell"));
    cell->SetHeight(15);
    cell->SetStretchMode(smActualHeight);
    cell->SetWordWrap(true);
    AddMemo(AddBand<TqvxColumnFooter>(u"CF", 300, 15), u"ColumnCount", u"[COUNT(M)]", 0, 0, 15);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PageCount", u"[COUNT(M)]", 0, 0, 15);
    rows_->SetRangeEndCount(static_cast<int>(d.lines.size()));
    row_value_ = [this, d](const String& field, Variant& value) {
      const auto row = std::min(static_cast<size_t>(rows_->RecNo()), d.lines.size() - 1);
      if (field == u"T") value = Variant(RowText(static_cast<int>(row), d.lines[row]));
      if (field == u"A") value = Variant(d.group_of[row][0]);
      if (field == u"B") value = Variant(d.group_of[row].size() > 1 ? d.group_of[row][1] : 0);
    };
  }

  // Faults of the prepared pages, as lines.
  std::vector<std::string> Check(const Design& d) {
    std::vector<std::string> faults;
    std::vector<std::string> expected;
    for (size_t r = 0; r < d.lines.size(); ++r) {
      const std::string n = std::to_string(r + 1);
      expected.push_back("r" + n);
      for (int l = 1; l < d.lines[r]; ++l) expected.push_back("r" + n + "." + std::to_string(l));
    }
    std::vector<std::string> printed;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      // Rows whose first line printed on this page so far: a column
      // footer (one column) and the page footer count them.
      int rows = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const bool footer =
            dynamic_cast<TqvxColumnFooter*>(band) != nullptr || dynamic_cast<TqvxPageFooter*>(band) != nullptr;
        if (footer) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(0));
          std::istringstream text(platform::StringToUtf8(memo->Text()));
          std::string count;
          text >> count;
          if (count != std::to_string(rows))
            faults.push_back("page " + std::to_string(p + 1) + " " + platform::StringToUtf8(band->Name()) +
                             " counts " + count + " of " + std::to_string(rows));
          continue;
        }
        if (band->Name() != u"M") continue;
        for (int k = 0; k < band->ObjectCount(); ++k) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k));
          if (memo == nullptr) continue;
          std::istringstream text(platform::StringToUtf8(memo->Text()));
          for (std::string word; text >> word;) {
            printed.push_back(word);
            if (word.find('.') == std::string::npos) ++rows;
          }
        }
      }
    }
    if (printed != expected) {
      std::string line = "printed";
      for (const std::string& word : printed) line += " " + word;
      faults.push_back(line);
    }
    return faults;
  }
};

TEST_F(StretchedTotalsTest, FootersCountTheRowsWhoseFirstPartPrintedAboveThem) {
  int failed = 0;
  for (unsigned seed = 1; seed <= kReports && failed < 5; ++seed) {
    const Design d = Draw(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + d.Describe());
    Build(d);
    Prepare();
    const std::vector<std::string> faults = Check(d);
    EXPECT_EQ(faults, std::vector<std::string>{});
    if (!faults.empty()) {
      ++failed;
      for (const std::vector<std::string>& page : AllPages()) {
        std::printf("page\n");
        for (const std::string& line : page) std::printf("  %s\n", line.c_str());
      }
    }
  }
}

}  // namespace
}  // namespace report::engine_test

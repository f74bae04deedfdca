// Dot-matrix objects and page: the character grid, the page's font style
// handed to its objects, printer commands and text cut to the cells.
#include "report/engine/dot_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"
#include "platform/graphics/font.h"

#include "platform/core/format_settings.h"
#include "report/engine/preview_pages.h"
#include "report/model/report.h"
#include "report/model/wide_strings.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

// Fixture that builds a new report with one dot-matrix page for each test; the tests put their
// objects on that page and read back what the setters stored.
class DotMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    // Assigned through the returned reference, so format settings changed by an earlier test do
    // not carry over into this one.
    platform::FormatSettings() = platform::DefaultFormatSettings();
    report_ = std::make_unique<TqvxReport>(nullptr);
    page_ = new TqvxDMPPage(report_.get());
    page_->SetName(u"Page1");
  }

  std::unique_ptr<TqvxReport> report_;
  // Set in SetUp with report_ as its constructor argument; the fixture itself never deletes it.
  TqvxDMPPage* page_ = nullptr;
};

TEST_F(DotMatrixTest, PositionsSnapToTheCharacterGrid) {
  struct Case {
    const char* what;
    std::function<Extended()> place;
    double expected;
  };
  auto* memo = new TqvxDMPMemoView(page_);
  auto* line = new TqvxDMPLineView(page_);
  auto* command = new TqvxDMPCommand(page_);
  // The cases run in list order and share the same objects, so each alignment lasts until another
  // case sets it. With cells of 9.6 by 17, text at 15 is 1.56 cells and rounds to 2 (19.2), but
  // right-aligned it drops to 1 (9.6). Lines land on cell centres: 10 gives 1.5 cells (14.4), and
  // -10 mirrors it.
  const std::vector<Case> cases = {
      {"text left 10", [&] { memo->SetAlign(baNone); memo->SetLeft(10); return memo->Left(); }, 9.6},
      {"text left 15", [&] { memo->SetLeft(15); return memo->Left(); }, 19.2},
      {"right-aligned text left 15", [&] { memo->SetAlign(baRight); memo->SetLeft(15); return memo->Left(); }, 9.6},
      {"text top 30", [&] { memo->SetTop(30); return memo->Top(); }, 34},
      {"text height 25", [&] { memo->SetHeight(25); return memo->Height(); }, 17},
      {"line left 10", [&] { line->SetLeft(10); return line->Left(); }, 14.4},
      {"line left -10", [&] { line->SetLeft(-10); return line->Left(); }, -14.4},
      {"line top 20", [&] { line->SetTop(20); return line->Top(); }, 25.5},
      {"command left 14", [&] { command->SetLeft(14); return command->Left(); }, 9.6},
  };
  for (const Case& c : cases) EXPECT_NEAR(static_cast<double>(c.place()), c.expected, 1e-9) << c.what;

  page_->SetDefaults();
  // Margins are in millimetres: 2.54 is one 9.6 px column, and 4.50 below is one 17 px row.
  EXPECT_NEAR(static_cast<double>(page_->LeftMargin()), 2.54, 0.01);
  EXPECT_NEAR(static_cast<double>(page_->TopMargin()), 4.50, 0.01);
  const double cells = static_cast<double>(page_->PaperWidth() * qv01cm / qv1CharX);
  EXPECT_NEAR(cells, std::round(cells), 1e-6);
}

TEST_F(DotMatrixTest, ThePageStyleReachesObjectsWithoutTheirOwn) {
  auto* plain = new TqvxDMPMemoView(page_);
  auto* own = new TqvxDMPMemoView(page_);
  own->SetFontStyle(TqvxDMPFontStyles{fsxItalic});
  // Set after both memos exist, so it must reach plain and must not overwrite the style own
  // already has.
  page_->SetFontStyle(TqvxDMPFontStyles{fsxBold});
  EXPECT_EQ(plain->FontStyle(), TqvxDMPFontStyles{fsxBold});
  EXPECT_FALSE(own->ParentFont());
  EXPECT_EQ(own->FontStyle(), TqvxDMPFontStyles{fsxItalic});
  EXPECT_EQ(own->Font()->Name(), u"Courier New");
  EXPECT_TRUE(own->Font()->Style().Contains(platform::fsItalic));
  // Prepared pages carry the style as a number.
  TqvxDMPMemoView source(nullptr);
  // The quotes are part of the search, so a longer number starting with 2 would not match.
  EXPECT_NE(own->Diff(&source).find(u" FontStyle=\"2\""), String::npos);
}

TEST_F(DotMatrixTest, CommandsAndTextCutToTheCells) {
  auto* command = new TqvxDMPCommand(page_);
  // Decimal codes, hex pairs, and hex with an odd last digit, which is dropped.
  for (const char16_t* text : {u"#27#64", u"1B40", u"1B40F"}) {
    command->SetCommand(text);
    EXPECT_EQ(command->ToChr(), String(u"\x1b@")) << platform::StringToUtf8(text);
  }
  // SetCommand takes the malformed text; the error comes only when ToChr converts it.
  command->SetCommand(u"#27#x");
  EXPECT_THROW((void)command->ToChr(), platform::EConvertError);

  auto* memo = new TqvxDMPMemoView(page_);
  // Five columns by one row: "first line" wraps after "first", and only that line is returned,
  // ended by CR LF although the text uses LF.
  memo->SetBounds(0, 0, 5 * qv1CharX, qv1CharY);
  memo->SetText(u"first line\nsecond\nthird");
  EXPECT_EQ(memo->GetoutBoundText(), u"first\r\n");
}

}  // namespace
}  // namespace report::engine_test

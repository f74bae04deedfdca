// Text objects: text access, expressions and formats, suppression, measuring,
// splitting across pages, drawing and the attribute text of prepared pages.
#include "report/model/memo_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "platform/classes/reader.h"
#include "platform/classes/string_list.h"
#include "platform/classes/writer.h"
#include "platform/core/format_settings.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "report/model/draw_text.h"
#include "report/model/variables.h"
#include "report/model/view.h"
#include "report/model/wide_strings.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// A report whose expressions are values of a table; counts evaluations.
class ValueReport : public TqvxReport {
 public:
  ValueReport() : TqvxReport(nullptr) {}
  std::map<String, Variant> values;
  std::vector<String> asked;
  Variant Calc(const String& expression) override {
    // Recorded before the lookup, so an expression that then fails is in the list as well.
    asked.push_back(expression);
    auto it = values.find(expression);
    // Unknown expressions throw instead of giving an empty value, so a test must register the
    // exact text it expects to be asked for.
    if (it == values.end()) throw Exception(u"Unknown " + expression);
    return it->second;
  }
};

// The fixture holds the report by value and hands it to the page, and the page to the memo. The
// two raw pointers are for access and are not deleted here.
class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestObjects();
    // The format settings are shared by the whole process, so they are reset before each test and
    // again in TearDown; a changed decimal sign would otherwise carry over into other tests.
    FormatSettings() = DefaultFormatSettings();
    page_ = new TqvxPage(&report_);
    memo_ = new TqvxMemoView(page_);
    memo_->SetBounds(0, 0, 100, 40);
    memo_->Font()->SetName(u"Arial");
    memo_->Font()->SetSize(10);
  }
  void TearDown() override { FormatSettings() = DefaultFormatSettings(); }

  // One output of the memo, as the engine runs it; answers the text printed.
  String Print() {
    memo_->BeforePrint();
    memo_->GetData();
    // The text has to be read between GetData, which expands it, and AfterPrint, which puts the
    // layout text back.
    String printed = memo_->Text();
    memo_->AfterPrint();
    return printed;
  }

  ValueReport report_;
  TqvxPage* page_ = nullptr;
  TqvxMemoView* memo_ = nullptr;
};

TEST_F(MemoTest, TextAndRotation) {
  memo_->SetText(u"12");
  EXPECT_EQ(memo_->Text(), u"12\r\n");
  EXPECT_EQ(memo_->Memo()->Count(), 1);
  // Whole turns are removed, 450 - 360 = 90, but the sign is kept: -90 does not become 270.
  memo_->SetRotation(450);
  EXPECT_EQ(memo_->Rotation(), 90);
  memo_->SetRotation(-90);
  EXPECT_EQ(memo_->Rotation(), -90);
  // The charset of the font selects the code page for AnsiText, so it is set before the bytes are
  // assigned and applies again when they are read back.
  memo_->Font()->SetCharset(RUSSIAN_CHARSET);
  memo_->SetAnsiText("\xC0\xE1");  // А, б in the Cyrillic page
  EXPECT_EQ(memo_->Text(), u"Аб\r\n");
  EXPECT_EQ(memo_->AnsiText(), "\xC0\xE1\r\n");
}

TEST_F(MemoTest, ExpressionsExpandAtPrintTime) {
  // The keys are what is left after the outer delimiters and the format part are taken off: [[a]]
  // asks for [a], and [Price #n%2,2f] asks for Price alone.
  report_.values[u"Sum"] = Variant(5);
  report_.values[u"[a]"] = Variant(String(u"nested"));
  report_.values[u"'x]'"] = Variant(String(u"quoted"));
  report_.values[u"Price"] = Variant(3.5);
  report_.values[u"Flag"] = Variant(true);
  report_.values[u"Off"] = Variant(false);
  report_.values[u"Zero"] = Variant(0);
  report_.values[u"ZeroText"] = Variant(String(u"0"));
  struct Case {
    const char16_t* layout;
    const char16_t* delimiters;
    bool hide_zeros;
    const char16_t* printed;
    const char* why;
  };
  const Case cases[] = {
      {u"Total: [Sum] pcs", u"[,]", false, u"Total: 5 pcs\r\n", "one expression"},
      {u"no brackets", u"[,]", false, u"no brackets\r\n", "nothing to expand"},
      {u"[[a]]", u"[,]", false, u"nested\r\n", "nested pairs stay together"},
      {u"['x]']", u"[,]", false, u"quoted\r\n", "a bracket inside quotes"},
      {u"[x] and [%Sum%]", u"[%,%]", false, u"[x] and 5\r\n", "other delimiters leave [ as text"},
      {u"[Price #n%2,2f]", u"[,]", false, u"3,50\r\n", "numeric format with a decimal comma"},
      {u"[Flag #bNo,Yes] [Off #bNo,Yes]", u"[,]", false, u"Yes No\r\n", "Boolean format"},
      {u"[Zero]|[ZeroText]", u"[,]", true, u"|0\r\n", "zeros hidden, texts not"},
  };
  for (const Case& c : cases) {
    // The same memo serves every case, so text, delimiters and the zero switch are all set each
    // time and nothing carries over from the case before.
    memo_->SetText(c.layout);
    memo_->SetExpressionDelimiters(c.delimiters);
    memo_->SetHideZeros(c.hide_zeros);
    EXPECT_EQ(Print(), c.printed) << c.why;
    EXPECT_EQ(memo_->Text(), String(c.layout) + u"\r\n") << c.why << ": the layout text comes back";
  }
  // The table above has already filled the list, so it is emptied to count the two evaluations of
  // this text alone.
  report_.asked.clear();
  memo_->SetExpressionDelimiters(u"[,]");
  memo_->SetText(u"[Sum][Sum]");
  Print();
  EXPECT_EQ(report_.asked.size(), 2u) << "each expression once, inserted values never again";
}

TEST_F(MemoTest, ExpressionErrorLeavesTextPartlyExpanded) {
  report_.values[u"Sum"] = Variant(5);
  memo_->SetText(u"[Sum] [Missing] [Sum]");
  // The steps are spelled out instead of calling Print, because the exception would leave Print
  // before AfterPrint and the layout text would not come back.
  memo_->BeforePrint();
  EXPECT_THROW(memo_->GetData(), Exception);
  // Expressions are replaced from left to right in place, so the first Sum is already 5 when
  // Missing throws, and the last one is untouched.
  EXPECT_EQ(memo_->Text(), u"5 [Missing] [Sum]\r\n");
  memo_->AfterPrint();
  EXPECT_EQ(memo_->Text(), u"[Sum] [Missing] [Sum]\r\n");
}

TEST_F(MemoTest, SuppressRepeatedAndMacros) {
  memo_->SetSuppressRepeated(true);
  std::vector<String> printed;
  for (const char16_t* text : {u"A", u"A", u"B"}) {
    memo_->SetText(text);
    printed.push_back(Print());
  }
  // The comparison is with the value of the previous output, even though SetText was called in
  // between: the second A prints nothing, and B differs and prints.
  EXPECT_EQ(printed, (std::vector<String>{u"A\r\n", u"", u"B\r\n"}));
  // B was the last value printed, so without the reset the next B would be suppressed just like
  // the second A.
  memo_->ResetSuppress();
  memo_->SetText(u"B");
  EXPECT_EQ(Print(), u"B\r\n");

  memo_->SetText(u"Page of [TotalPages#], [COPYNAME#]!");
  // The total has to be known before ExtractMacros replaces the macro. It stays set in the memo,
  // which is why GetComponentText below also answers 12 without another call.
  memo_->SetTotalPages(12);
  memo_->ExtractMacros();
  EXPECT_EQ(memo_->Text(), u"Page of 12, !\r\n");
  memo_->SetText(u"[TOTALPAGES]");
  EXPECT_EQ(memo_->GetComponentText(), u"12\r\n");
}

TEST_F(MemoTest, HeightAndWidth) {
  memo_->SetText(u"");
  EXPECT_EQ(memo_->CalcHeight(), 2) << "no lines, the gaps alone";
  memo_->SetText(u"a\nb\nc");
  // The font is -13 pixels at 96 dpi (Size 10): its em at 600 dpi is 81.
  EXPECT_EQ(memo_->CalcHeight(), std::round(3 * (81 / 6.25 + 2) + 2));
  memo_->Frame()->SetTyp(TqvxFrameTypes{ftTop, ftBottom});
  memo_->Frame()->SetWidth(3);
  // Three lines of 14.96 and the gaps make 46.88, which was rounded to 47 above. The top and
  // bottom lines add 1 and 1.5, giving 49.38 and so 49.
  EXPECT_EQ(memo_->CalcHeight(), std::round(3 * (81 / 6.25 + 2) + 2 + 1 + 1.5));
  memo_->SetText(u"abcd");
  // The bitmap is there to provide a canvas for measuring, so one pixel is enough. Its font height
  // of -81 is the em at 600 dpi, and dividing by 6.25, which is 600 / 96, leads back to the memo's
  // pixels.
  TBitmap bmp(1, 1);
  bmp.Canvas()->Font()->SetName(u"Arial");
  bmp.Canvas()->Font()->SetHeight(-81);
  EXPECT_EQ(memo_->CalcWidth(), std::round(bmp.Canvas()->TextWidth(u"abcd") / 6.25 + 4));
  // Measured by the report's own layout object.
  memo_->SetText(u"a\nb\nc");
  (void)memo_->CalcHeight();
  // The fixture's report owns the layout object; a height above zero shows that CalcHeight worked
  // through it and not through a private one.
  EXPECT_GT(report_.DrawText()->TextHeight(), 0);
}

TEST_F(MemoTest, AutoWidthKeepsTheRightEdge) {
  memo_->SetAutoWidth(true);
  memo_->SetHAlign(haRight);
  memo_->SetBounds(200, 0, 20, 20);
  memo_->SetText(u"a much longer text than before");
  TBitmap bmp(400, 40);
  // Drawing is what resizes the memo. Its right edge starts at 200 + 20 = 220, and with right
  // alignment the added width must go to the left, so Left falls while the sum stays.
  memo_->Draw(bmp.Canvas(), 1, 1, 0, 0);
  EXPECT_GT(memo_->Width(), 100);
  EXPECT_NEAR(static_cast<double>(memo_->Left() + memo_->Width()), 220, 1e-9);
}

TEST_F(MemoTest, SplitsAcrossPages) {
  // The text area (94 x 40 inside the gaps) holds two lines of 14.96; the
  // first paragraph takes four lines, the second two.
  memo_->SetWidth(97);
  memo_->SetText(u"The quick brown fox jumps over the lazy dog\nSecond paragraph here");
  // InitPart loads the text into PartMemo. Each DrawPart then moves the lines that fit into Text
  // and leaves the rest, until PartMemo is empty.
  memo_->InitPart();
  std::vector<String> parts;
  std::vector<String> diffs;
  TqvxMemoView source(nullptr);
  // The guard stops the loop after ten rounds, so a part that makes no progress fails the
  // comparison below instead of hanging the test.
  for (int guard = 0; guard < 10 && !memo_->PartMemo().empty(); ++guard) {
    const Extended unused = memo_->DrawPart();
    // Two lines need 29.92 of the 40 available and a third would need 44.88, so some height is
    // left over in each part.
    EXPECT_GT(unused, 0);
    parts.push_back(memo_->Text());
    diffs.push_back(memo_->Diff(&source));
  }
  EXPECT_EQ(parts, (std::vector<String>{u"The quick brown fox\r\n", u"jumps over the lazy dog\r\n",
                                        u"Second paragraph here\r\n"}));
  EXPECT_NE(diffs[0].find(u"LastParaBreak=\"1\""), String::npos) << "cut inside the paragraph";
  EXPECT_EQ(diffs[0].find(u"FirstParaBreak"), String::npos);
  EXPECT_NE(diffs[1].find(u"FirstParaBreak=\"1\""), String::npos) << "continues the paragraph";
  EXPECT_EQ(diffs[1].find(u"LastParaBreak"), String::npos) << "ends with the paragraph";
  EXPECT_EQ(diffs[2].find(u"FirstParaBreak"), String::npos);
  EXPECT_EQ(diffs[2].find(u"LastParaBreak"), String::npos);
}

TEST_F(MemoTest, FlowToTakesTheRest) {
  auto* next = new TqvxMemoView(page_);
  memo_->SetFlowTo(next);
  memo_->SetText(u"One\nTwo\nThree\nFour");
  // The memo is 40 high and holds two lines, so GetData keeps One and Two and passes the other two
  // to the target. The target's expressions are switched off, as its text has already been through
  // expansion.
  memo_->GetData();
  EXPECT_EQ(memo_->Text(), u"One\r\nTwo\r\n");
  EXPECT_EQ(next->Text(), u"Three\r\nFour\r\n");
  EXPECT_FALSE(next->AllowExpressions());
  // Deleting the target must clear the link in the memo, which would otherwise keep a dangling
  // pointer.
  delete next;
  EXPECT_EQ(memo_->FlowTo(), nullptr) << "a freed target is forgotten";
}

TEST_F(MemoTest, DiffOfPreparedPages) {
  TqvxMemoView source(nullptr);
  TqvxMemoView copy(nullptr);
  // The text attribute u is written even when both memos are equal, while the other properties
  // appear only where they differ from the source.
  EXPECT_EQ(copy.Diff(&source), u" u=\"\"");
  copy.SetText(u"a\"b\nc");
  copy.SetHAlign(haCenter);
  copy.SetGapX(3);
  copy.SetRotation(90);
  copy.DisplayFormat()->SetKind(fkNumeric);
  copy.DisplayFormat()->SetFormatStr(u"%2.2f");
  // The order of the attributes is fixed and not that of the setters. Quotes and line breaks
  // become numeric entities, enumerations are written as numbers, and the line break that Text has
  // at its end is left out.
  EXPECT_EQ(copy.Diff(&source), u" GapX=\"3\" HAlign=\"2\" u=\"a&#34;b&#13;&#10;c\" Rotation=\"90\""
                                u" DisplayFormat.Kind=\"1\" DisplayFormat.FormatStr=\"%2.2f\"");
}

TEST_F(MemoTest, StoredDefinitionKeepsTheTextAndLeavesDefaultsOut) {
  TqvxTestReport report(nullptr);
  auto* page = new TqvxPage(&report);
  auto* memo = new TqvxMemoView(page);
  memo->SetName(u"Memo1");
  memo->SetText(u"Вкупно\n[%Sum%]");
  memo->SetExpressionDelimiters(u"[%,%]");
  memo->SetGapX(3);
  memo->SetHAlign(haRight);
  const String text = ComponentToObjectText(&report);
  EXPECT_NE(text.find(u"Memo.UTF8W"), String::npos);
  EXPECT_NE(text.find(u"GapX = 3"), String::npos);
  EXPECT_NE(text.find(u"HAlign = haRight"), String::npos);
  EXPECT_NE(text.find(u"ExpressionDelimiters"), String::npos);
  // Properties at their default must not be stored, so their names may not occur anywhere in the
  // text, not even as part of another name.
  for (const char16_t* absent : {u"GapY", u"LineSpacing", u"Highlight", u"WordWrap", u"Font."}) {
    EXPECT_EQ(text.find(absent), String::npos) << StringToUtf8(absent);
  }
  TqvxTestReport read(nullptr);
  ObjectTextToComponent(text, &read);
  auto* back = dynamic_cast<TqvxMemoView*>(read.FindObject(u"Memo1"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Text(), u"Вкупно\r\n[%Sum%]\r\n");
  EXPECT_EQ(back->GapX(), 3);
  EXPECT_EQ(back->HAlign(), haRight);
  // Writing the report that was read back must give the identical text, which also covers
  // properties not checked one by one above.
  EXPECT_EQ(ComponentToObjectText(&read), text);
}

TEST_F(MemoTest, DrawsLikeTheLayoutOnRasterAndRecording) {
  memo_->SetText(u"Здраво <b>свету</b>");
  memo_->SetAllowHTMLTags(true);
  memo_->SetUnderlines(true);
  memo_->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftTop, ftRight, ftBottom});
  memo_->SetBounds(10, 10, 120, 40);
  TBitmap direct(160, 60);
  memo_->Draw(direct.Canvas(), 1, 1, 0, 0);
  TMetafile metafile;
  metafile.SetWidth(160);
  metafile.SetHeight(60);
  {
    // The inner braces destroy the canvas before Play is called, so the recording is complete when
    // it is read.
    TMetafileCanvas canvas(&metafile);
    memo_->Draw(&canvas, 1, 1, 0, 0);
  }
  TBitmap played(160, 60);
  // The target rectangle has the size of the metafile, so nothing is scaled and the pixels can be
  // compared one to one.
  metafile.Play(played.Canvas(), Rect(0, 0, 160, 60));
  // Differences are counted and checked once, because an expectation for each of the 9600 pixels
  // could flood the output.
  int differing = 0;
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 160; ++x) differing += direct.GetPixel(x, y) != played.GetPixel(x, y) ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(direct.GetPixel(10, 20), clBlack) << "left frame line";
  // The first rule: top + (GapY - LineSpacing + 1) + line height 14.96.
  EXPECT_EQ(direct.GetPixel(60, 25), clBlack) << "the rule under the first line";
  // Two line heights below the top at 10 give 10 + 29.92 = 39.92, hence row 40; the first rule is
  // at 24.96, hence row 25.
  EXPECT_EQ(direct.GetPixel(60, 40), clBlack) << "the rule under the second line";
  // Text starts after the frame and the gap: ink from x = 12 on.
  bool ink = false;
  // The window ends before the rule at row 25 and starts inside the left and top frame lines, so a
  // pixel that isn't white can come from the text alone.
  for (int32_t x = 12; x < 20 && !ink; ++x) {
    for (int32_t y = 12; y < 25; ++y) ink = ink || direct.GetPixel(x, y) != clWhite;
  }
  EXPECT_TRUE(ink);
}

// The highlight's condition reads the value printed as "Value".
TEST(MemoWithScript, TheHighlightConditionReadsTheValue) {
  RegisterTestObjects();
  FormatSettings() = DefaultFormatSettings();
  // A plain report is used instead of the fixture's, whose Calc answers from a table and would
  // bypass the script.
  TqvxReport report(nullptr);
  auto* page = new TqvxPage(&report);
  auto* memo = new TqvxMemoView(page);
  memo->SetName(u"Memo1");
  memo->Highlight()->SetCondition(u"Value = 5");
  // The script must be prepared before GetData evaluates anything; on failure the collected errors
  // are shown and the test stops.
  ASSERT_TRUE(report.PrepareScript()) << StringToUtf8(report.Errors()->Text());
  // 2+3 meets the condition and 2+4 does not. The second pass also shows that Active is worked out
  // anew for each output and does not stay set.
  for (const auto& [text, active] : {std::pair{u"[2+3]", true}, std::pair{u"[2+4]", false}}) {
    memo->SetText(text);
    memo->BeforePrint();
    memo->GetData();
    EXPECT_EQ(memo->Highlight()->Active(), active) << StringToUtf8(text);
    memo->AfterPrint();
  }
}

// [COPYNAME#] prints the name of the copy being printed: the global variable
// CopyName1 for the first copy, nothing when the copy has no name.
TEST_F(MemoTest, TheCopyMacroNamesTheCopyPrinted) {
  qvxGlobalVariables().Set(u"CopyName1", Variant(String(u"Original")));
  // The copy number is appended to the variable's name. Copy 2 looks for CopyName2, which this
  // test does not set, so the macro leaves nothing after the blank.
  for (const auto& [copy, printed] : {std::pair{1, u"Copy: Original\r\n"}, std::pair{2, u"Copy: \r\n"}}) {
    memo_->SetText(u"Copy: [COPYNAME#]");
    memo_->SetCopyNo(copy);
    memo_->ExtractMacros();
    EXPECT_EQ(memo_->Text(), printed);
  }
  // The variables are global to the process, so the name is removed again and does not show up in
  // the macros of other tests.
  qvxGlobalVariables().DeleteVariable(u"CopyName1");
}

}  // namespace
}  // namespace report::model_test

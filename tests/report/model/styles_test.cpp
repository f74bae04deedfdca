// Named styles: unique names, style files, and storage in report files.
#include "report/model/styles.h"

#include <gtest/gtest.h>

#include "platform/classes/memory_stream.h"
#include "platform/core/sysexcept.h"
#include "platform/graphics/font.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Checks named styles on their own, in stored files and on text objects. A style list can stand
// alone or belong to a report; a report's list travels inside the report file or is saved
// separately as a style file. Text objects refer to a style by name and copy its font, frame and
// colour, so a later change to the style reaches them through Apply.
TEST(Styles, NamesAreUniqueWithoutRegardToCase) {
  TqvxStyles styles(nullptr);
  styles.Add()->SetName(u"Title");
  TqvxStyleItem* other = styles.Add();
  // Numbering goes by names in use, not by position: this is the second item, yet it becomes
  // "Style1" because "Title" does not occupy that name.
  other->CreateUniqueName();
  EXPECT_EQ(other->Name(), u"Style1");
  EXPECT_THROW(other->SetName(u"TITLE"), Exception);
  EXPECT_EQ(other->Name(), u"Style1");
  EXPECT_EQ(styles.Find(u"title"), styles.ItemAt(0));
}

TEST(Styles, FileAndReportKeepFontFrameAndColour) {
  RegisterTestObjects();
  TqvxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  TqvxStyleItem* style = report.Styles()->Add();
  style->SetName(u"Header");
  style->SetColor(clYellow);
  style->Font()->SetName(u"Tahoma");
  style->Frame()->SetTyp(TqvxFrameTypes{ftTop});
  TMemoryStream file;
  report.SaveToStream(file);
  file.SetPosition(0);
  TqvxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  loaded.LoadFromStream(file);
  ASSERT_EQ(loaded.Styles()->Count(), 1);
  TqvxStyleItem* back = loaded.Styles()->Find(u"Header");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Color(), clYellow);
  EXPECT_EQ(back->Font()->Name(), u"Tahoma");
  // The set read as a number has one bit per side. The value 4 is ftTop alone, so no other side
  // was added on the way.
  EXPECT_EQ(back->Frame()->Typ().ToInt(), 4u);
  // A style file whose root is not "style" loads as empty.
  TMemoryStream styles_file;
  report.Styles()->SaveToStream(styles_file);
  styles_file.SetPosition(0);
  TqvxStyles read(nullptr);
  read.LoadFromStream(styles_file);
  EXPECT_EQ(read.Count(), 1);
  const std::string other = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><styles><item Name=\"x\"/></styles>";
  TMemoryStream wrong;
  wrong.WriteBuffer(other.data(), static_cast<int64_t>(other.size()));
  wrong.SetPosition(0);
  // The list still holds the item read before, so a count of 0 shows that loading replaces the old
  // content even when the root is not accepted.
  read.LoadFromStream(wrong);
  EXPECT_EQ(read.Count(), 0);
}

TEST(Styles, TextObjectsTakeTheFontFrameAndColourOfTheirStyle) {
  RegisterTestObjects();
  TqvxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  TqvxStyleItem* style = report.Styles()->Add();
  style->SetName(u"Header");
  style->SetColor(clYellow);
  style->Font()->SetName(u"Tahoma");
  style->Font()->SetSize(14);
  style->Frame()->SetTyp(TqvxFrameTypes{ftTop});
  auto* page = new TqvxReportPage(&report);
  auto* memo = new TqvxMemoView(page);
  memo->SetName(u"Memo1");
  // Turned on beforehand so that the check below can see the style turn it off; otherwise the memo
  // would go on following its parent's font.
  memo->SetParentFont(true);

  memo->SetStyle(u"header");  // names ignore case
  EXPECT_EQ(memo->Color(), clYellow);
  EXPECT_EQ(memo->Font()->Name(), u"Tahoma");
  EXPECT_EQ(memo->Font()->Size(), 14);
  EXPECT_FALSE(memo->ParentFont());
  EXPECT_EQ(memo->Frame()->Typ().ToInt(), 4u);

  // A changed style reaches the object when the styles are applied again;
  // a style that is gone leaves the object as it is and drops the name.
  style->SetColor(clRed);
  report.Styles()->Apply();
  EXPECT_EQ(memo->Color(), clRed);
  // An unknown name changes nothing at once. The next Apply finds no such style and clears the
  // name.
  memo->SetStyle(u"Missing");
  EXPECT_EQ(memo->Color(), clRed);
  report.Styles()->Apply();
  EXPECT_EQ(memo->Style(), u"");

  // A loaded layout keeps what its style gave.
  memo->SetStyle(u"Header");
  TMemoryStream file;
  report.SaveToStream(file);
  file.SetPosition(0);
  TqvxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  loaded.LoadFromStream(file);
  auto* back = dynamic_cast<TqvxMemoView*>(loaded.FindObject(u"Memo1"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Color(), clRed);
  EXPECT_EQ(back->Font()->Name(), u"Tahoma");
}

}  // namespace
}  // namespace report::model_test

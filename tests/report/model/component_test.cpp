// The component base: the tree and its ownership, names, fonts, geometry,
// attribute texts and the stored form of a small report tree.
#include "report/model/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/list.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "report/model/dataset.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/format_settings.h"
#include "platform/graphics/font.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestObjects();
    FormatSettings() = DefaultFormatSettings();
    report_ = std::make_unique<TqvxTestReport>(nullptr);
    page_ = new TqvxPage(report_.get());
    page_->SetName(u"Page1");
    band_ = new TqvxBand(page_);
    band_->SetName(u"Band1");
    band_->SetTop(20);
    memo1_ = new TqvxMemoView(band_);
    memo1_->SetName(u"Memo1");
    memo2_ = new TqvxMemoView(band_);
    memo2_->SetName(u"Memo3");
  }
  void TearDown() override { FormatSettings() = DefaultFormatSettings(); }

  std::unique_ptr<TqvxTestReport> report_;
  TqvxPage* page_ = nullptr;
  TqvxBand* band_ = nullptr;
  TqvxMemoView* memo1_ = nullptr;
  TqvxMemoView* memo2_ = nullptr;
};

TEST_F(ComponentTest, ObjectsBelongToTheirParentAndAreOwnedByTheReport) {
  EXPECT_EQ(memo1_->Parent(), band_);
  EXPECT_EQ(memo1_->Owner(), report_.get());
  EXPECT_EQ(band_->Owner(), report_.get());
  EXPECT_EQ(memo1_->Report(), report_.get());
  EXPECT_EQ(memo1_->Page(), page_);
  EXPECT_EQ(report_->FindComponent(u"Memo1"), memo1_);
  EXPECT_EQ(report_->FindObject(u"mEmO1"), memo1_);
  EXPECT_EQ(memo1_->BaseName(), u"Memo");
  EXPECT_EQ(page_->BaseName(), u"Page");

  // Page, band, memo, memo: depth first, without the report.
  TList* all = report_->AllObjects();
  ASSERT_EQ(all->Count(), 4);
  EXPECT_EQ(all->Items(0), page_);
  EXPECT_EQ(all->Items(1), band_);
  EXPECT_EQ(all->Items(2), memo1_);
  EXPECT_EQ(all->Items(3), memo2_);

  // Moving to another parent leaves the old list; setting it again changes nothing.
  auto* band2 = new TqvxBand(page_);
  memo1_->SetParent(band2);
  memo1_->SetParent(band2);
  EXPECT_EQ(band_->ObjectCount(), 1);
  EXPECT_EQ(band2->ObjectCount(), 1);

  // Freeing a parent frees its children; freeing the report frees the tree.
  band2->Free();
  EXPECT_EQ(report_->FindComponent(u"Memo1"), nullptr);
  EXPECT_EQ(page_->ObjectCount(), 1);
}

TEST_F(ComponentTest, NamesAreUniqueInTheReportAndCaseChangesAreIgnored) {
  memo1_->SetName(u"MEMO1");
  EXPECT_EQ(memo1_->Name(), u"Memo1");
  // "prDupl" has no built-in text: the name of the text is the message.
  try {
    memo1_->SetName(u"memo3");
    FAIL() << "a duplicate name was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"prDupl");
  }
  EXPECT_EQ(memo1_->Name(), u"Memo1");
  // A reference to an object named nil would be written as "nil" and read
  // back as no object.
  for (const String& nil : {String(u"nil"), String(u"NIL"), String(u"Nil")}) {
    try {
      memo1_->SetName(nil);
      ADD_FAILURE() << "accepted " << StringToUtf8(nil);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"\"" + nil + u"\" cannot be an object's name: nil stands for no object");
    }
    EXPECT_EQ(memo1_->Name(), u"Memo1");
  }

  auto* fresh = new TqvxMemoView(band_);
  fresh->CreateUniqueName();
  EXPECT_EQ(fresh->Name(), u"Memo2");

  memo2_->SetIsAncestor(true);
  try {
    memo2_->SetName(u"Other");
    FAIL() << "an inherited object was renamed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Could not rename Memo3, it was introduced in the ancestor report");
  }

  // Without a report or parent there is no scope: the object stays unnamed.
  TqvxMemoView loose(nullptr);
  loose.CreateUniqueName();
  EXPECT_EQ(loose.Name(), u"");
}

// Lookup by name stays true through renames, moves between trees and frees,
// at every level that has been searched before.
TEST_F(ComponentTest, LookupFollowsRenamesMovesAndFrees) {
  ASSERT_EQ(page_->FindObject(u"memo3"), memo2_);
  memo1_->SetName(u"Total");
  EXPECT_EQ(report_->FindObject(u"Memo1"), nullptr);
  EXPECT_EQ(report_->FindObject(u"tOTAL"), memo1_);
  EXPECT_EQ(page_->FindObject(u"Total"), memo1_);

  // A band carried into another report takes its objects' names along.
  auto other = std::make_unique<TqvxTestReport>(nullptr);
  auto* other_page = new TqvxPage(other.get());
  auto* moved = new TqvxBand(other_page);
  moved->SetName(u"Moved");
  auto* extra = new TqvxMemoView(moved);
  extra->SetName(u"Extra");
  ASSERT_EQ(other->FindObject(u"extra"), extra);
  ASSERT_EQ(report_->FindObject(u"extra"), nullptr);
  moved->SetParent(page_);
  EXPECT_EQ(report_->FindObject(u"EXTRA"), extra);
  EXPECT_EQ(page_->FindObject(u"Moved"), moved);
  EXPECT_EQ(other->FindObject(u"Extra"), nullptr);
  EXPECT_THROW(extra->SetName(u"total"), Exception);

  // Two holders of one name (brought together by a move): the first in tree
  // order is found, and the other once the first is freed.
  auto* twin = new TqvxMemoView(other_page);
  twin->SetName(u"Memo3");
  twin->SetParent(band_);
  EXPECT_EQ(report_->FindObject(u"memo3"), memo2_);
  memo2_->Free();
  EXPECT_EQ(report_->FindObject(u"memo3"), twin);
  band_->Free();
  EXPECT_EQ(report_->FindObject(u"Total"), nullptr);
  EXPECT_EQ(page_->FindObject(u"Memo3"), nullptr);

  auto* again = new TqvxMemoView(page_);
  again->CreateUniqueName();
  EXPECT_EQ(again->Name(), u"Memo1");
}

// A whole tree freed at once (Clear of the report, of a page, a band freed)
// against one object freed from the middle of its parent's list: the lists,
// the owner's components and every name index end up as if each object had
// been freed on its own.
TEST_F(ComponentTest, FreeingWholeTreesLeavesListsAndLookupsTrue) {
  std::vector<TqvxMemoView*> memos;
  for (int i = 0; i < 6; ++i) {
    auto* memo = new TqvxMemoView(band_);
    memo->SetName(u"Row" + IntToStr(i));
    memos.push_back(memo);
  }
  ASSERT_EQ(report_->FindObject(u"row5"), memos[5]);
  ASSERT_EQ(page_->FindObject(u"row4"), memos[4]);

  // One object from the middle: its siblings keep their order.
  memos[2]->Free();
  ASSERT_EQ(band_->ObjectCount(), 7);
  EXPECT_EQ(band_->ObjectAt(2), memos[0]);
  EXPECT_EQ(band_->ObjectAt(3), memos[1]);
  EXPECT_EQ(band_->ObjectAt(4), memos[3]);
  EXPECT_EQ(report_->FindObject(u"Row2"), nullptr);
  EXPECT_EQ(page_->FindObject(u"Row3"), memos[3]);

  // A band cleared: the page's and the report's indexes lose its objects.
  band_->Clear();
  EXPECT_EQ(band_->ObjectCount(), 0);
  EXPECT_EQ(report_->FindObject(u"Row3"), nullptr);
  EXPECT_EQ(page_->FindObject(u"Memo1"), nullptr);
  EXPECT_EQ(report_->FindComponent(u"Row4"), nullptr);
  EXPECT_EQ(report_->FindObject(u"Band1"), band_);

  // The names are free again, and new objects are found.
  auto* reused = new TqvxMemoView(band_);
  reused->SetName(u"Row4");
  EXPECT_EQ(report_->FindObject(u"ROW4"), reused);
  EXPECT_EQ(page_->FindObject(u"row4"), reused);

  // The report cleared: nothing of its tree is left or found, and a new tree
  // is looked up as usual.
  auto* page2 = new TqvxPage(report_.get());
  page2->SetName(u"Page2");
  (new TqvxMemoView(page2))->SetName(u"Other");
  report_->TqvxComponent::Clear();
  EXPECT_EQ(report_->ObjectCount(), 0);
  EXPECT_EQ(report_->AllObjects()->Count(), 0);
  for (const char16_t* name : {u"Page1", u"Band1", u"Row4", u"Page2", u"Other"}) {
    EXPECT_EQ(report_->FindObject(name), nullptr);
    EXPECT_EQ(report_->FindComponent(name), nullptr);
  }
  auto* fresh_page = new TqvxPage(report_.get());
  fresh_page->SetName(u"Page1");
  auto* fresh_memo = new TqvxMemoView(fresh_page);
  fresh_memo->SetName(u"Other");
  EXPECT_EQ(report_->FindObject(u"other"), fresh_memo);
  EXPECT_EQ(report_->FindComponent(u"Page1"), fresh_page);
  EXPECT_EQ(fresh_memo->Owner(), report_.get());
}

TEST_F(ComponentTest, FontsFollowTheParentUntilSetOnTheObject) {
  memo2_->Font()->SetName(u"Times New Roman");  // memo2 now has its own font
  EXPECT_FALSE(memo2_->ParentFont());
  band_->Font()->SetSize(14);
  band_->Font()->SetStyle({fsBold});
  EXPECT_EQ(memo1_->Font()->Size(), 14);
  EXPECT_EQ(memo1_->Font()->Style(), TFontStyles{fsBold});
  EXPECT_TRUE(memo1_->ParentFont());
  EXPECT_EQ(memo2_->Font()->Size(), 10);
  EXPECT_EQ(memo2_->Font()->Name(), u"Times New Roman");

  TFont other;
  other.SetName(u"Tahoma");
  memo1_->SetFont(&other);
  EXPECT_FALSE(memo1_->ParentFont());
  // Turning ParentFont back on takes the parent's font again.
  memo1_->SetParentFont(true);
  EXPECT_EQ(memo1_->Font()->Name(), u"Arial");
  EXPECT_TRUE(memo1_->ParentFont());
}

TEST_F(ComponentTest, AbsolutePositionsAddTheParentsExceptOnDialogPages) {
  memo1_->SetBounds(10, 10, 30, 8);
  EXPECT_EQ(memo1_->AbsTop(), 30);
  EXPECT_EQ(memo1_->AbsLeft(), 10);
  const TqvxRect r = memo1_->GetRealBounds();
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.Top, 30);
  EXPECT_EQ(r.Right, 40);
  EXPECT_EQ(r.Bottom, 38);

  auto* dialog = new TqvxDialogPage(report_.get());
  dialog->SetTop(50);
  auto* control = new TqvxMemoView(dialog);
  control->SetTop(7);
  EXPECT_EQ(control->AbsTop(), 7);

  // Restrictions hold only in design mode.
  memo1_->SetRestrictions(TqvxRestrictions{rfDontMove});
  memo1_->SetLeft(99);
  EXPECT_EQ(memo1_->Left(), 99);
  memo1_->SetIsDesigning(true);
  memo1_->SetLeft(5);
  EXPECT_EQ(memo1_->Left(), 99);
}

TEST_F(ComponentTest, AfterPrintRestoresTheBoundsOfBeforePrint) {
  memo1_->SetBounds(1, 2, 3, 4);
  memo1_->BeforePrint();
  memo1_->SetBounds(10, 20, 30, 40);
  memo1_->AfterPrint();
  EXPECT_EQ(memo1_->Left(), 1);
  EXPECT_EQ(memo1_->Top(), 2);
  EXPECT_EQ(memo1_->Width(), 3);
  EXPECT_EQ(memo1_->Height(), 4);
}

TEST_F(ComponentTest, CommonDiffListsWhatDiffers) {
  TqvxMemoView same(nullptr);
  EXPECT_EQ(memo1_->CommonDiff(&same), u"");

  struct Case {
    const char* why;
    std::function<void(TqvxMemoView&)> change;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"left within tolerance", [](TqvxMemoView& m) { m.SetLeft(0.00005L); }, u""},
      {"left beyond tolerance", [](TqvxMemoView& m) { m.SetLeft(0.0002L); }, u" l=\"0,0002\""},
      {"bounds", [](TqvxMemoView& m) { m.SetBounds(37.7953L, 18.89765L, 75.5906L, 18.89765L); },
       u" l=\"37,7953\" t=\"18,89765\" w=\"75,5906\" h=\"18,89765\""},
      {"auto width never writes w", [](TqvxMemoView& m) { m.SetAutoWidth(true); m.SetWidth(50); }, u""},
      {"visible", [](TqvxMemoView& m) { m.SetVisible(false); }, u" Visible=\"0\""},
      {"own font", [](TqvxMemoView& m) { m.Font()->SetSize(8); m.Font()->SetStyle({fsBold, fsUnderline}); },
       u" Font.Size=\"8\" Font.Style=\"5\" ParentFont=\"0\""},
      {"tag", [](TqvxMemoView& m) { m.SetTag(7); }, u" Tag=\"7\""},
  };
  for (const Case& c : cases) {
    TqvxMemoView m(nullptr);
    c.change(m);
    EXPECT_EQ(m.CommonDiff(&same), c.expected) << c.why;
  }
  // A band always writes its top.
  TqvxBand other(nullptr);
  other.SetTop(20);
  EXPECT_EQ(band_->CommonDiff(&other), u" t=\"20\"");
}

TEST_F(ComponentTest, AssignCopiesPublishedPropertiesButNotChildrenOrName) {
  memo1_->SetBounds(5, 6, 70, 8);
  memo1_->SetColor(clYellow);
  memo1_->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftBottom});
  memo1_->SetTagStr(u"[Name]");
  TqvxMemoView copy(nullptr);
  copy.Assign(memo1_);
  EXPECT_EQ(copy.Name(), u"");
  EXPECT_EQ(copy.Left(), 5);
  EXPECT_EQ(copy.Width(), 70);
  EXPECT_EQ(copy.Color(), clYellow);
  EXPECT_EQ(copy.Frame()->Typ(), (TqvxFrameTypes{ftLeft, ftBottom}));
  EXPECT_EQ(copy.TagStr(), u"[Name]");

  TqvxBand band_copy(nullptr);
  new TqvxMemoView(&band_copy);
  band_copy.Assign(band_);
  EXPECT_EQ(band_copy.ObjectCount(), 0);
  band_copy.AssignAll(band_);
  ASSERT_EQ(band_copy.ObjectCount(), 2);
  EXPECT_EQ(band_copy.ObjectAt(0)->Name(), u"Memo1");
  EXPECT_EQ(band_copy.ObjectAt(0)->Left(), 5);
}

TEST_F(ComponentTest, StoredDefinitionRoundTripKeepsTheTree) {
  memo1_->SetBounds(10, 2.5L, 120, 18.89765L);
  memo1_->SetColor(clSilver);
  memo1_->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftTop, ftRight, ftBottom});
  memo1_->Frame()->SetWidth(2);
  memo1_->Frame()->LeftLine()->SetColor(clRed);
  memo2_->Font()->SetName(u"Times New Roman");
  memo2_->Font()->SetSize(12);
  memo2_->SetTagStr(u"Total: [1+2]");
  band_->SetHeight(40);

  const String text = ComponentToObjectText(report_.get());
  // Only the object with a font of its own stores one.
  const size_t font_at = text.find(u"Font.Name");
  ASSERT_NE(font_at, String::npos);
  EXPECT_EQ(text.find(u"Font.Name", font_at + 1), String::npos);

  auto read = std::make_unique<TqvxTestReport>(nullptr);
  ObjectTextToComponent(text, read.get());
  EXPECT_EQ(ComponentToObjectText(read.get()), text);
  auto* m1 = dynamic_cast<TqvxMemoView*>(read->FindObject(u"Memo1"));
  auto* m2 = dynamic_cast<TqvxMemoView*>(read->FindObject(u"Memo3"));
  ASSERT_NE(m1, nullptr);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(m1->Parent(), read->FindObject(u"Band1"));
  EXPECT_EQ(m1->Owner(), read.get());
  EXPECT_EQ(m1->Top(), 2.5L);
  EXPECT_EQ(m1->Frame()->LeftLine()->Color(), clRed);
  EXPECT_EQ(m1->Frame()->TopLine()->Color(), clBlack);
  EXPECT_EQ(m1->Frame()->Width(), 2);
  EXPECT_TRUE(m1->ParentFont());
  EXPECT_FALSE(m2->ParentFont());
  EXPECT_EQ(m2->Font()->Name(), u"Times New Roman");
  EXPECT_EQ(m2->Font()->Size(), 12);
  EXPECT_EQ(m2->TagStr(), u"Total: [1+2]");
  EXPECT_EQ(m1->CommonDiff(memo1_), u"");
  EXPECT_EQ(m1->Diff(memo1_), u" u=\"\"") << "a text object always writes its text";
}

TEST_F(ComponentTest, AlignChildrenPlacesViewsByTheirAlignment) {
  band_->SetWidth(200);
  band_->SetHeight(40);
  memo1_->SetBounds(50, 0, 30, 10);
  memo1_->SetAlign(baLeft);
  memo2_->SetBounds(100, 0, 20, 10);
  memo2_->SetAlign(baRight);
  auto* centred = new TqvxMemoView(band_);
  centred->SetBounds(0, 20, 40, 10);
  centred->SetAlign(baCenter);
  auto* bottom = new TqvxMemoView(band_);
  bottom->SetBounds(0, 0, 10, 5);
  bottom->SetLeft(-300);  // below nothing: alone in its row
  bottom->SetTop(25);
  bottom->SetAlign(baBottom);
  band_->AlignChildren();
  EXPECT_EQ(memo1_->Left(), 0);     // no neighbour to its left
  EXPECT_EQ(memo2_->Left(), 180);   // against the band's right edge
  EXPECT_EQ(centred->Left(), 80);   // (200 - 40) / 2
  EXPECT_EQ(bottom->Top(), 35);     // 40 - 5
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {

// A memo that can mark a child as inherited from an ancestor report.
class TqvxInheritingBand : public TqvxBand {
  PLATFORM_CLASS(TqvxInheritingBand, TqvxBand)

 public:
  explicit TqvxInheritingBand(platform::TComponent* owner) : TqvxBand(owner) {}
  static void MarkInherited(TqvxComponent* c) { static_cast<TqvxInheritingBand*>(c)->SetAncestor(true); }
};

PLATFORM_CLASS_INFO(TqvxInheritingBand) {}

namespace {

using namespace platform;

TEST(ComponentModes, DesignCreateAndClearKeepingInheritedChildren) {
  RegisterTestObjects();
  TqvxTestReport report(nullptr);
  TqvxComponent* memo = TqvxComponent::DesignCreate(TqvxMemoView::StaticClass(), &report, 3);
  EXPECT_TRUE(memo->IsDesigning());
  EXPECT_EQ(memo->Parent(), &report);
  auto* plain = new TqvxMemoView(&report);
  EXPECT_FALSE(plain->IsDesigning());

  auto* inherited = new TqvxInheritingBand(&report);
  auto* inner_inherited = new TqvxInheritingBand(inherited);
  new TqvxMemoView(inherited);
  TqvxInheritingBand::MarkInherited(inherited);
  TqvxInheritingBand::MarkInherited(inner_inherited);
  EXPECT_TRUE(inherited->IsAncestor());
  report.Clear();
  // Only the inherited objects stay, emptied of what was added to them.
  ASSERT_EQ(report.ObjectCount(), 1);
  EXPECT_EQ(report.ObjectAt(0), inherited);
  ASSERT_EQ(inherited->ObjectCount(), 1);
  EXPECT_EQ(inherited->ObjectAt(0), inner_inherited);
}

TEST(ComponentModes, StoredFormsOfReportsAndDialogComponents) {
  RegisterTestObjects();
  TqvxTestReport report(nullptr);
  auto* page = new TqvxPage(&report);
  page->SetName(u"Page1");
  auto* ds = new TqvxUserDataSet(page);
  ds->SetName(u"Orders");
  ds->SetBounds(10.6L, 20, 28, 28);
  String text = ComponentToObjectText(&report);
  EXPECT_NE(text.find(u"pLeft = 11"), String::npos) << StringToUtf8(text);
  EXPECT_NE(text.find(u"pTop = 20"), String::npos);
  auto read = std::make_unique<TqvxTestReport>(nullptr);
  ObjectTextToComponent(text, read.get());
  ASSERT_NE(read->FindObject(u"Orders"), nullptr);
  EXPECT_EQ(read->FindObject(u"Orders")->Left(), 11);

  // Outside a report no positions are stored.
  TqvxUserDataSet alone(nullptr);
  alone.SetLeft(5);
  EXPECT_EQ(ComponentToObjectText(&alone).find(u"pLeft"), String::npos);

  // A report that is not stored in the form definition lists no children.
  report.SetStoreInDFM(false);
  text = ComponentToObjectText(&report);
  EXPECT_EQ(text.find(u"Page1"), String::npos) << StringToUtf8(text);
}

TEST(ComponentModes, ShiftStateAsAByte) {
  EXPECT_EQ(qvxShiftStateToByte(TShiftState{ssShift, ssCtrl}), 1 + 4);
  EXPECT_EQ(qvxShiftStateToByte(TShiftState{ssDouble}), 64);
}

TEST(ComponentModes, StorageGoesThroughTheSerializerHooks) {
  RegisterTestObjects();
  const TqvxSerializerHooks installed = qvxSerializerHooks();
  qvxSetSerializerHooks(TqvxSerializerHooks{});
  TqvxTestReport report(nullptr);
  new TqvxMemoView(&report);
  TMemoryStream stream;
  EXPECT_THROW(report.SaveToStream(stream), EInvalidOperation);
  EXPECT_THROW((void)report.AllDiff(nullptr), EInvalidOperation);

  static int loads = 0;
  static int children_seen = -1;
  TqvxSerializerHooks hooks;
  hooks.Load = [](TqvxComponent* c, TStream&) {
    ++loads;
    children_seen = c->ObjectCount();
  };
  hooks.ObjToXML = [](TqvxComponent*) { return String(u"<TqvxMemoView Name=\"Memo1\" l=\"5\"/>"); };
  qvxSetSerializerHooks(hooks);
  report.EngineOptions()->SetEnableThreadSafe(true);
  report.LoadFromStream(stream);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(children_seen, 0);  // cleared before reading
  TqvxMemoView memo(nullptr);
  TqvxMemoView other(nullptr);
  other.SetLeft(3);
  EXPECT_EQ(memo.AllDiff(nullptr), u"Name=\"Memo1\" l=\"5\"");
  EXPECT_EQ(memo.AllDiff(&other), u"Name=\"Memo1\" l=\"5\"  l=\"0\"");
  qvxSetSerializerHooks(installed);
}

}  // namespace
}  // namespace report::model_test

/*
 * Checks what data links hear while a dataset is opened, moved, edited, closed or destroyed. A
 * dataset is attached to a TDataSource and links are attached to the source, so a notice travels
 * from dataset to source to link. TRecordingLink turns the notices into strings in one log, and
 * the tests compare that log with an exact ordered list. Joined empties the log as it reads it, so
 * an expectation covers just the steps since the log was last emptied. The last test puts a detail
 * dataset behind a master link and counts its callbacks.
 */
#include "platform/db/data_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "tests/platform/db/test_dataset.h"

namespace platform {
namespace {

using testing::TTestDataSet;

// Rows go in after Open and carry IDs from 1 upward, so MakeNumbers(2) holds {1, "n1"} and {2,
// "n2"}. First then takes the cursor back from the last appended row, which lets the tests count
// moves from ID 1.
std::unique_ptr<TTestDataSet> MakeNumbers(int rows, const char* name = "Numbers") {
  auto ds = std::make_unique<TTestDataSet>();
  ds->SetName(S(name));
  ds->FieldDefs()->Add(u"ID", ftInteger);
  ds->FieldDefs()->Add(u"NAME", ftString, 10);
  ds->Open();
  for (int i = 1; i <= rows; ++i) ds->AppendRecord({i, S("n" + std::to_string(i))});
  ds->First();
  return ds;
}

// A link that writes down what it is told.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;
  String pending;  // a control's unsaved text, written on UpdateData

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "not editing"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  // A null field means the record as a whole may have changed, as after Edit. A named field means
  // a single write, logged for instance as "record ID".
  void RecordChanged(TField* field) override {
    log.push_back(field ? "record " + StringToUtf8(field->FieldName()) : "record");
  }
  // The dataset calls this at the start of Post, while it is still in an edit state, so the write
  // to NAME is allowed. An empty pending text stands for a control with nothing to save. The text
  // is not cleared here, so a later Post would write it again.
  void UpdateData() override {
    log.push_back("update");
    if (!pending.empty()) DataSet()->FieldByName(u"NAME")->SetAsString(pending);
  }
  void CheckBrowseMode() override { log.push_back("check"); }
};

// Takes the log by reference because it clears it: a second call with no steps in between returns
// an empty string.
std::string Joined(std::vector<std::string>& log) {
  std::string s;
  for (const std::string& e : log) s += (s.empty() ? "" : ", ") + e;
  log.clear();
  return s;
}

TEST(DataLink, LinksHearWhatTheDatasetDoes) {
  auto ds = MakeNumbers(5);
  // Closed before the link is attached, so that the first notice in the log comes from the Open
  // below.
  ds->Close();
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TRecordingLink link;
  link.SetDataSource(&source);
  EXPECT_FALSE(link.Active());

  ds->Open();
  EXPECT_EQ("active", Joined(link.log));
  ds->Next();  // a one-record ring scrolls by one
  EXPECT_EQ("check, scrolled 1", Joined(link.log));
  ds->Edit();
  EXPECT_EQ("check, editing, record", Joined(link.log));
  ds->FieldByName(u"ID")->SetAsInteger(20);
  EXPECT_EQ("record ID", Joined(link.log));
  link.pending = u"typed";  // the control still holds text: Post asks for it
  ds->Post();  // the link is not told of the change it makes itself
  // "update" has to come first, or the typed text would miss the record being posted. No "record
  // NAME" appears, although UpdateData writes that field.
  EXPECT_EQ("update, check, not editing, changed", Joined(link.log));
  EXPECT_EQ(u"typed", ds->FieldByName(u"NAME")->AsString());
  ds->Close();
  EXPECT_EQ("inactive", Joined(link.log));
}

TEST(DataLink, SourceFollowsTheDatasetUnlessDisabled) {
  auto ds = MakeNumbers(2);
  TDataSource source(nullptr);
  std::vector<std::string> seen;
  auto state_change = [&](TObject*) { seen.push_back("state " + std::to_string(source.State())); };
  auto data_change = [&](TObject*, TField* f) { seen.push_back(f ? "data " + StringToUtf8(f->FieldName()) : "data"); };
  source.SetOnStateChange(TNotifyEvent::Of(&state_change));
  source.SetOnDataChange(TDataChangeEvent::Of(&data_change));
  source.SetDataSet(ds.get());
  EXPECT_EQ(dsBrowse, source.State());
  ds->Edit();
  ds->FieldByName(u"ID")->SetAsInteger(5);
  ds->Cancel();
  // State 1 is dsBrowse and 2 is dsEdit. Attaching gives "state 1, data", Edit gives "state 2,
  // data", the field write gives "data ID", and Cancel gives "state 1, data".
  EXPECT_EQ((std::vector<std::string>{"state 1", "data", "state 2", "data", "data ID", "state 1", "data"}), seen);
  seen.clear();
  source.SetEnabled(false);
  EXPECT_EQ(dsInactive, source.State());
  ds->Next();
  // Disabling reports the drop to dsInactive (0) without a data notice, and the Next that follows
  // adds nothing.
  EXPECT_EQ((std::vector<std::string>{"state 0"}), seen);
  source.SetEnabled(true);
  EXPECT_EQ(dsBrowse, source.State());

  // AutoEdit lets a control start editing; a read-only link does not.
  TDataLink link;
  link.SetDataSource(&source);
  link.SetReadOnly(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(dsBrowse, ds->State());
  link.SetReadOnly(false);
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(dsEdit, ds->State());
  ds->Cancel();
  source.SetAutoEdit(false);
  // The Cancel above put the dataset back in browse state, so the link would have to start the
  // edit itself, and without AutoEdit it may not.
  EXPECT_FALSE(link.Edit());
}

TEST(DataLink, DisabledControlsHearOneChangeAtTheEnd) {
  auto ds = MakeNumbers(5);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TRecordingLink link;
  link.SetDataSource(&source);
  link.log.clear();
  ds->DisableControls();
  // Disabling nests: two calls need two EnableControls, so the first one below still leaves the
  // link silent.
  ds->DisableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  for (ds->First(); !ds->Eof(); ds->Next()) {
  }
  ds->EnableControls();
  EXPECT_TRUE(link.log.empty());
  ds->EnableControls();
  EXPECT_EQ("changed", Joined(link.log));

  // A dataset closed and reopened meanwhile is reported as such.
  ds->DisableControls();
  ds->Close();
  ds->Open();
  ds->EnableControls();
  // The dataset is active both before and after the block, so the link hears one "changed" and no
  // "inactive, active" pair. The last block ends closed and therefore gives "inactive" instead.
  EXPECT_EQ("changed", Joined(link.log));
  // Reading blocks is silent too.
  ds->SetBlockReadSize(10);
  EXPECT_EQ(dsBlockRead, ds->State());
  for (ds->First(); !ds->Eof(); ds->Next()) {
  }
  // A block size of zero ends the block read, returns the dataset to browse state and sends the
  // single notice for the whole walk.
  ds->SetBlockReadSize(0);
  EXPECT_EQ(dsBrowse, ds->State());
  EXPECT_EQ("changed", Joined(link.log));

  ds->DisableControls();
  ds->Close();
  ds->EnableControls();
  EXPECT_EQ("inactive", Joined(link.log));
}

TEST(DataLink, GridWindowsFollowTheActiveRecord) {
  auto ds = MakeNumbers(10);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TRecordingLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(4);
  TDataLink edit;  // a one-record control on the same source
  edit.SetDataSource(&source);
  ds->First();
  // The links share one dataset ring but keep windows of their own size: four rows for the grid,
  // one for the edit control.
  EXPECT_EQ(4, grid.RecordCount());
  EXPECT_EQ(1, edit.RecordCount());
  grid.log.clear();
  // Moves from ID 1 to 4 inside the four-row window, so the grid hears "scrolled 0" three times
  // while its active row goes from 0 to 3. The fourth Next reaches ID 5 and shifts the window to
  // {2, 3, 4, 5}.
  for (int i = 0; i < 3; ++i) ds->Next();
  EXPECT_EQ(3, grid.ActiveRecord());
  ds->Next();  // the ring scrolls by one; the grid's window with it
  EXPECT_EQ(3, grid.ActiveRecord());
  EXPECT_EQ(0, edit.ActiveRecord());
  EXPECT_EQ("check, scrolled 0, check, scrolled 0, check, scrolled 0, check, scrolled 1", Joined(grid.log));

  // Reading the rows the grid shows.
  std::vector<int> shown;
  const int active = grid.ActiveRecord();
  for (int i = 0; i < grid.RecordCount(); ++i) {
    // Redirects field reads to row i of the window without moving the dataset. The saved row must
    // be put back after the loop, or later reads would come from the last row visited.
    grid.SetActiveRecord(i);
    shown.push_back(ds->FieldByName(u"ID")->AsInteger());
  }
  grid.SetActiveRecord(active);
  EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), shown);

  // Removing the grid shrinks the ring around the active record.
  grid.SetDataSource(nullptr);
  EXPECT_EQ(5, ds->FieldByName(u"ID")->AsInteger());
  ds->Prior();
  EXPECT_EQ(4, ds->FieldByName(u"ID")->AsInteger());
}

TEST(DataLink, LinksSourcesAndDatasetsMayGoInAnyOrder) {
  auto ds = MakeNumbers(2);
  auto source = std::make_unique<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  auto link = std::make_unique<TRecordingLink>();
  link->SetDataSource(source.get());
  ds.reset();  // the source forgets the dataset
  EXPECT_EQ(nullptr, source->DataSet());
  EXPECT_EQ(dsInactive, source->State());
  EXPECT_FALSE(link->Active());
  source.reset();  // the link forgets the source
  EXPECT_EQ(nullptr, link->DataSource());

  auto ds2 = MakeNumbers(2);
  TDataSource source2(nullptr);
  source2.SetDataSet(ds2.get());
  {
    TDataLink short_lived;
    short_lived.SetDataSource(&source2);
    // Asks for a second row, so the link's end has to undo both its registration with the source
    // and its claim on the ring. The Next below shows that the dataset still moves properly.
    short_lived.SetBufferCount(2);
  }
  EXPECT_EQ(0, source2.DataLinkCount());
  ds2->Next();
  EXPECT_EQ(2, ds2->FieldByName(u"ID")->AsInteger());
}

// A detail dataset following a master through a TMasterDataLink.
class TDetailDataSet : public TTestDataSet {
 public:
  TDetailDataSet() : link_(this) {
    link_.SetOnMasterChange(TNotifyEvent::Bind<&TDetailDataSet::MasterChanged>(this));
    link_.SetOnMasterDisable(TNotifyEvent::Bind<&TDetailDataSet::MasterDisabled>(this));
  }
  // Detaches while link_ and the counters still exist, since detaching may call back into this
  // object.
  ~TDetailDataSet() override { link_.SetDataSource(nullptr); }
  TMasterDataLink& Link() { return link_; }
  int changes = 0;
  int disables = 0;

 protected:
  // Tells the dataset which source it depends on. This is what exposes the circle when the test
  // tries to make the detail its own master.
  [[nodiscard]] TDataSource* GetDataSource() const override { return link_.DataSource(); }

 private:
  void MasterChanged(TObject*) { ++changes; }
  void MasterDisabled(TObject*) { ++disables; }
  TMasterDataLink link_;
};

TEST(DataLink, MasterLinkReportsKeyChanges) {
  auto master = MakeNumbers(3, "Master");
  TDataSource master_source(nullptr);
  master_source.SetName(u"dsMaster");
  master_source.SetDataSet(master.get());
  TDetailDataSet detail;
  detail.FieldDefs()->Add(u"MASTER_ID", ftInteger);
  detail.Open();
  detail.Link().SetFieldNames(u"ID");  // no source yet: the link is off
  EXPECT_EQ(1, detail.disables);
  detail.Link().SetDataSource(&master_source);
  EXPECT_EQ(1, detail.changes);
  ASSERT_EQ(1u, detail.Link().Fields().size());
  EXPECT_EQ(master->FieldByName(u"ID"), detail.Link().Fields()[0]);
  EXPECT_EQ(&detail, detail.Link().GetDetailDataSet());

  master->Next();
  EXPECT_EQ(2, detail.changes);
  master->Edit();  // a record change without a field
  EXPECT_EQ(3, detail.changes);
  master->FieldByName(u"NAME")->SetAsString(u"other");  // not a key field
  // Only fields named in the link count as key changes, so writing NAME leaves the counter at 3,
  // while writing ID below raises it to 4.
  EXPECT_EQ(3, detail.changes);
  master->FieldByName(u"ID")->SetAsInteger(7);
  EXPECT_EQ(4, detail.changes);
  master->Cancel();
  EXPECT_EQ(5, detail.changes);
  master->Close();
  EXPECT_EQ(2, detail.disables);

  // The master cannot take its data from its own detail.
  TDataSource detail_source(nullptr);
  detail_source.SetName(u"dsDetail");
  detail_source.SetDataSet(&detail);
  try {
    master_source.SetDataSet(&detail);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"dsMaster: Circular datalinks are not allowed", e.Message());
  }
  // The refused assignment leaves the source on its earlier dataset.
  EXPECT_EQ(master.get(), master_source.DataSet());

  master->Open();
  // The master is reopened first because its default fields exist only while it is open. One
  // unknown name rejects the whole list, so the valid ID is not kept either.
  EXPECT_THROW(detail.Link().SetFieldNames(u"ID;NOPE"), EDatabaseError);
  EXPECT_TRUE(detail.Link().Fields().empty());
}

}  // namespace
}  // namespace platform

/*
 * Exercises a dataset's cursor, buffer ring, bookmarks, editing states, fields, filters and
 * opening through TTestDataSet. Most tests start from MakePeople, which returns an open dataset
 * standing on its first record, and then compare the current ID, the IDs held in the ring or a
 * full walk with exact values. Small rings are chosen so that a few moves reach an edge and force
 * records to be fetched. EventLog turns dataset events into names, so their order can be compared
 * as one string. Error tests compare the complete message text, including the dataset name in
 * front where there is one.
 */
#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/format_settings.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "tests/platform/db/test_dataset.h"

namespace platform {
namespace {

using testing::TTestDataSet;

// ID integer (required), NAME string(20), AMOUNT float.
std::unique_ptr<TTestDataSet> MakePeople(int rows, int ring = 0, const char* name = "People") {
  auto ds = std::make_unique<TTestDataSet>();
  ds->SetName(S(name));
  // The last argument makes ID required. Posting a new record without an ID therefore fails, which
  // the error tests below depend on.
  ds->FieldDefs()->Add(u"ID", ftInteger, 0, true);
  ds->FieldDefs()->Add(u"NAME", ftString, 20);
  ds->FieldDefs()->Add(u"AMOUNT", ftFloat);
  ds->Open();
  for (int i = 1; i <= rows; ++i) {
    ds->AppendRecord({i, S("N" + std::to_string(i)), i * 1.5});
  }
  // Zero keeps the dataset's own ring size. The ring is set after the rows are appended, and First
  // then fills it from the top: 10 rows with a ring of 3 give {1, 2, 3}.
  if (ring > 0) ds->SetRingSize(ring);
  ds->First();
  return ds;
}

int Id(const TDataSet& ds) { return ds.FieldByName(u"ID")->AsInteger(); }

// Eof turns true when a Next finds no further record, not on reaching the last one, so the last ID
// is still collected. An empty dataset is at Eof right after First and gives an empty list. The
// walk moves the caller's cursor.
std::vector<int> WalkForward(TDataSet& ds) {
  std::vector<int> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id(ds));
  return ids;
}

// The mirror of WalkForward: Bof turns true when a Prior finds nothing before the first record, so
// ID 1 is included.
std::vector<int> WalkBackward(TDataSet& ds) {
  std::vector<int> ids;
  for (ds.Last(); !ds.Bof(); ds.Prior()) ids.push_back(Id(ds));
  return ids;
}

// Records the dataset's events by name.
struct EventLog {
  struct Recorder {
    EventLog* log;
    const char* name;
    void operator()(TDataSet*) const { log->seen.emplace_back(name); }
  };
  std::vector<std::string> seen;
  // Recorders are allocated one by one because the events keep their addresses. Storing them by
  // value would move them when the vector grows.
  std::vector<std::unique_ptr<Recorder>> recorders;

  TDataSetNotifyEvent Make(const char* name) {
    recorders.push_back(std::make_unique<Recorder>(Recorder{this, name}));
    return TDataSetNotifyEvent::Of(recorders.back().get());
  }
  // Replaces the handlers already set for these events. Tests attach after positioning the
  // dataset, so the setup moves stay out of the log.
  void Attach(TDataSet& ds) {
    ds.SetBeforeOpen(Make("BeforeOpen"));
    ds.SetAfterOpen(Make("AfterOpen"));
    ds.SetBeforeClose(Make("BeforeClose"));
    ds.SetAfterClose(Make("AfterClose"));
    ds.SetBeforeInsert(Make("BeforeInsert"));
    ds.SetAfterInsert(Make("AfterInsert"));
    ds.SetBeforeEdit(Make("BeforeEdit"));
    ds.SetAfterEdit(Make("AfterEdit"));
    ds.SetBeforePost(Make("BeforePost"));
    ds.SetAfterPost(Make("AfterPost"));
    ds.SetBeforeCancel(Make("BeforeCancel"));
    ds.SetAfterCancel(Make("AfterCancel"));
    ds.SetBeforeDelete(Make("BeforeDelete"));
    ds.SetAfterDelete(Make("AfterDelete"));
    ds.SetBeforeScroll(Make("BeforeScroll"));
    ds.SetAfterScroll(Make("AfterScroll"));
    ds.SetOnNewRecord(Make("OnNewRecord"));
  }
  // Leaves the names in place. A test that wants to check a later step on its own clears seen
  // first.
  std::string Joined() const {
    std::string s;
    for (const std::string& e : seen) s += (s.empty() ? "" : " ") + e;
    return s;
  }
};

class DataSetTest : public ::testing::Test {
 protected:
  // The format settings are shared by the whole process, so they are reset before each test to
  // keep one test's changes from affecting text conversions in another.
  void SetUp() override { FormatSettings() = DefaultFormatSettings(); }
};

// ---- The buffer ring ------------------------------------------------------------

TEST_F(DataSetTest, RingScrollsOnlyAtItsEdges) {
  auto ds = MakePeople(10, 3);
  EXPECT_EQ(3, ds->RingSize());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ds->RingIds());
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());

  // Moving inside the ring fetches nothing.
  const int calls = ds->get_record_calls;
  ds->Next();
  ds->Next();
  EXPECT_EQ(calls, ds->get_record_calls);
  EXPECT_EQ(2, ds->RingActive());
  EXPECT_EQ(3, Id(*ds));

  // Past the edge one record comes in and the oldest leaves.
  ds->Next();
  EXPECT_EQ((std::vector<int>{2, 3, 4}), ds->RingIds());
  EXPECT_EQ(2, ds->RingActive());
  EXPECT_EQ(4, Id(*ds));

  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ((std::vector<int>{8, 9, 10}), ds->RingIds());
  EXPECT_EQ(10, Id(*ds));
  // Last left the active row at index 2. Two moves back reach ID 8 at row 0, and the third has to
  // fetch ID 7, which pushes ID 10 out of the ring.
  for (int i = 0; i < 3; ++i) ds->Prior();
  EXPECT_EQ((std::vector<int>{7, 8, 9}), ds->RingIds());
  EXPECT_EQ(0, ds->RingActive());
  EXPECT_EQ(7, Id(*ds));
}

TEST_F(DataSetTest, WalksBothWaysWhateverTheRingSize) {
  // Covers a ring of one, where every move scrolls, sizes below the record count, one equal to the
  // seven records, and one with room to spare.
  for (int ring : {1, 2, 3, 7, 20}) {
    auto ds = MakePeople(7, ring);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7}), WalkForward(*ds)) << "ring " << ring;
    EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1}), WalkBackward(*ds)) << "ring " << ring;
  }
}

TEST_F(DataSetTest, MoveByStopsAtTheEndsAndReportsTheDistance) {
  auto ds = MakePeople(6, 2);
  EXPECT_EQ(3, ds->MoveBy(3));
  EXPECT_EQ(4, Id(*ds));
  // Only two records follow ID 4, so the result is 2 rather than 100, and trying to go past the
  // end sets Eof. From ID 6 the way back is likewise cut to -5.
  EXPECT_EQ(2, ds->MoveBy(100));
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(6, Id(*ds));
  EXPECT_EQ(0, ds->MoveBy(1));
  EXPECT_EQ(-5, ds->MoveBy(-100));
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(1, Id(*ds));
  EXPECT_EQ(0, ds->MoveBy(-1));
}

TEST_F(DataSetTest, EmptyDatasetIsAtBothEnds) {
  auto ds = MakePeople(0, 3);
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  // With no record to read, a field gives null instead of raising an error.
  EXPECT_TRUE(ds->FieldByName(u"ID")->IsNull());
  EXPECT_EQ(0, ds->MoveBy(1));
  EXPECT_TRUE(ds->GetBookmark().empty());
}

TEST_F(DataSetTest, ResyncCentresOrKeepsTheActiveRow) {
  auto ds = MakePeople(10, 5);
  ds->MoveBy(6);  // record 7, ring {3..7}
  EXPECT_EQ((std::vector<int>{3, 4, 5, 6, 7}), ds->RingIds());
  // Centring puts the active record at row 2 of 5, so ID 7 gets two neighbours on each side.
  ds->ResyncWith({rmExact, rmCenter});
  EXPECT_EQ((std::vector<int>{5, 6, 7, 8, 9}), ds->RingIds());
  EXPECT_EQ(2, ds->RingActive());
  EXPECT_EQ(7, Id(*ds));
  ds->Next();  // active 3
  // Without rmCenter the active record keeps its row. ID 8 stays at row 3, so the ring comes back
  // as it was.
  ds->ResyncWith({});
  EXPECT_EQ(3, ds->RingActive());
  EXPECT_EQ(8, Id(*ds));
  EXPECT_EQ((std::vector<int>{5, 6, 7, 8, 9}), ds->RingIds());
}

TEST_F(DataSetTest, ResyncOfAVanishedRecord) {
  auto ds = MakePeople(5, 3);
  int hidden = 0;
  // Holds hidden by reference, so the test can make a record vanish behind the dataset's back. The
  // starting value 0 hides nothing because IDs begin at 1.
  auto filter = [&hidden](TDataSet* d, bool& accept) { accept = d->FieldByName(u"ID")->AsInteger() != hidden; };
  ds->SetOnFilterRecord(TFilterRecordEvent::Of(&filter));
  ds->SetFiltered(true);
  ds->MoveBy(2);  // record 3
  hidden = 3;     // the source no longer shows it
  try {
    ds->ResyncWith({rmExact});
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"People: Record not found", e.Message());
  }
  ds->ResyncWith({});  // without rmExact the next record takes its place
  EXPECT_EQ(4, Id(*ds));
}

// ---- Bookmarks ------------------------------------------------------------------

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  auto ds = MakePeople(10, 3);
  ds->MoveBy(6);
  const TBookmark mark = ds->GetBookmark();
  ASSERT_EQ(4u, mark.size());
  EXPECT_TRUE(ds->BookmarkValid(mark));
  ds->First();
  const TBookmark first = ds->Bookmark();
  // Attached after First, so that only the events of GotoBookmark are recorded.
  EventLog log;
  log.Attach(*ds);
  ds->GotoBookmark(mark);
  EXPECT_EQ(7, Id(*ds));
  EXPECT_EQ(7, ds->RecNo());
  EXPECT_EQ("BeforeScroll AfterScroll", log.Joined());
  // Bookmarks compare by record order: ID 1 comes before ID 7, which gives a negative result, and
  // equal marks give 0.
  EXPECT_LT(ds->CompareBookmarks(first, mark), 0);
  EXPECT_EQ(0, ds->CompareBookmarks(mark, mark));

  log.seen.clear();
  ds->GotoBookmark(TBookmark());  // nothing happens
  EXPECT_EQ(7, Id(*ds));
  EXPECT_TRUE(log.seen.empty());
}

TEST_F(DataSetTest, InsertedRecordHasNoBookmark) {
  auto ds = MakePeople(3);
  ds->Insert();
  // A record that is still being inserted has no place in the source yet, so it has neither a
  // bookmark nor a record number.
  EXPECT_FALSE(ds->BookmarkAvailable());
  EXPECT_TRUE(ds->GetBookmark().empty());
  EXPECT_EQ(0, ds->RecNo());
}

// ---- Editing --------------------------------------------------------------------

struct EditCase {
  // Printed when an expectation fails, since all cases run through the same loop.
  const char* what;
  std::function<void(TDataSet&)> action;
  // Event names separated by single spaces in firing order, the form EventLog::Joined returns.
  const char* events;
  TDataSetState state_after;
};

TEST_F(DataSetTest, EditingStepsFireTheirEventsInOrder) {
  // Cancelling an insert also fires the scroll events, because the cursor goes from the new record
  // back to an existing one. Cancelling an edit stays on the same record and does not. Moving away
  // from an edit posts it if a field was written and cancels it otherwise.
  const EditCase cases[] = {
      {"edit, post",
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName(u"NAME")->SetAsString(u"X");
         d.Post();
       },
       "BeforeEdit AfterEdit BeforePost AfterPost", dsBrowse},
      {"insert, post",
       [](TDataSet& d) {
         d.Insert();
         // ID is required, so without this value Post would raise an error and AfterPost would not
         // fire.
         d.FieldByName(u"ID")->SetAsInteger(99);
         d.Post();
       },
       "BeforeInsert OnNewRecord AfterInsert BeforePost AfterPost", dsBrowse},
      {"append, cancel", [](TDataSet& d) { d.Append(); d.Cancel(); },
       "BeforeInsert OnNewRecord AfterInsert BeforeCancel BeforeScroll AfterCancel AfterScroll", dsBrowse},
      {"edit, cancel", [](TDataSet& d) { d.Edit(); d.Cancel(); }, "BeforeEdit AfterEdit BeforeCancel AfterCancel",
       dsBrowse},
      {"delete", [](TDataSet& d) { d.Delete(); }, "BeforeDelete BeforeScroll AfterDelete AfterScroll", dsBrowse},
      {"modified edit posts when moving",
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName(u"AMOUNT")->SetAsFloat(7);
         d.Next();
       },
       "BeforeEdit AfterEdit BeforePost AfterPost BeforeScroll AfterScroll", dsBrowse},
      {"unmodified edit cancels when moving",
       [](TDataSet& d) {
         d.Edit();
         d.Next();
       },
       "BeforeEdit AfterEdit BeforeCancel AfterCancel BeforeScroll AfterScroll", dsBrowse},
      {"edit stays open", [](TDataSet& d) { d.Edit(); }, "BeforeEdit AfterEdit", dsEdit},
      {"second edit does nothing", [](TDataSet& d) { d.Edit(); d.Edit(); }, "BeforeEdit AfterEdit", dsEdit},
      {"delete while inserting cancels", [](TDataSet& d) { d.Insert(); d.Delete(); },
       "BeforeInsert OnNewRecord AfterInsert BeforeCancel BeforeScroll AfterCancel AfterScroll", dsBrowse},
  };
  for (const EditCase& c : cases) {
    auto ds = MakePeople(3, 2);
    // Starts on the second of three records, so the cases that move or delete have a neighbour on
    // either side.
    ds->Next();
    EventLog log;
    log.Attach(*ds);
    c.action(*ds);
    EXPECT_EQ(c.events, log.Joined()) << c.what;
    EXPECT_EQ(c.state_after, ds->State()) << c.what;
  }
}

TEST_F(DataSetTest, EditChangesAreKeptOrDropped) {
  auto ds = MakePeople(3);
  ds->Next();
  ds->Edit();
  EXPECT_FALSE(ds->Modified());
  ds->FieldByName(u"NAME")->SetAsString(u"Changed");
  EXPECT_TRUE(ds->Modified());
  // While the edit is open, OldValue still gives the value from before it and NewValue gives the
  // pending one.
  EXPECT_EQ(u"N2", ds->FieldByName(u"NAME")->OldValue().AsString());
  EXPECT_EQ(u"Changed", ds->FieldByName(u"NAME")->NewValue().AsString());
  ds->Post();
  EXPECT_FALSE(ds->Modified());
  EXPECT_EQ(u"Changed", ds->FieldByName(u"NAME")->AsString());

  ds->Edit();
  ds->FieldByName(u"NAME")->SetAsString(u"Dropped");
  ds->Cancel();
  EXPECT_EQ(u"Changed", ds->FieldByName(u"NAME")->AsString());
  // Leaves the record and comes back, to show that the posted value survives and the cancelled one
  // does not reappear.
  ds->First();
  ds->Next();
  EXPECT_EQ(u"Changed", ds->FieldByName(u"NAME")->AsString());
}

TEST_F(DataSetTest, InsertGoesBeforeTheActiveRecordAppendAfterTheLast) {
  auto ds = MakePeople(3);
  ds->Next();  // record 2
  ds->Insert();
  // An inserted record had no earlier contents, so its old value is null.
  EXPECT_TRUE(ds->FieldByName(u"ID")->OldValue().VarType() == varNull);
  ds->FieldByName(u"ID")->SetAsInteger(20);
  ds->Post();
  EXPECT_EQ(20, Id(*ds));  // the new record stays current
  // The cursor stands on ID 20 in the middle, yet the new record goes after the last one, which is
  // why 40 ends the walk.
  ds->AppendRecord({40, u"Last", 0.5});
  EXPECT_EQ((std::vector<int>{1, 20, 2, 3, 40}), WalkForward(*ds));

  auto empty = MakePeople(0);
  empty->Insert();
  empty->FieldByName(u"ID")->SetAsInteger(1);
  empty->Post();
  EXPECT_EQ((std::vector<int>{1}), WalkForward(*empty));
}

TEST_F(DataSetTest, DeleteMovesToTheNextRecordOrTheLast) {
  auto ds = MakePeople(3, 2);
  ds->Next();
  ds->Delete();
  EXPECT_EQ(3, Id(*ds));
  // ID 3 is the last record, so with nothing after it the cursor falls back to ID 1.
  ds->Delete();
  EXPECT_EQ(1, Id(*ds));
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
}

TEST_F(DataSetTest, RingKeepsTheRecordAnInsertPushedOut) {
  // A grid that grows while a record is inserted in its last row must not
  // skip the record the insert pushed out of the ring.
  auto ds = MakePeople(6);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TDataLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(3);
  ds->First();
  ds->MoveBy(2);  // record 3 in the last row
  // The ring holds {1, 2, 3} with ID 3 active. The insert takes the last row and pushes ID 3 out,
  // leaving {1, 2, new}. When the window grows to five rows, reading has to resume at ID 3, not at
  // ID 4.
  ds->Insert();
  ds->FieldByName(u"ID")->SetAsInteger(30);
  grid.SetBufferCount(5);
  std::vector<int> shown;
  const int active = grid.ActiveRecord();
  for (int i = 0; i < grid.RecordCount(); ++i) {
    grid.SetActiveRecord(i);
    shown.push_back(Id(*ds));
  }
  // Restores the active row after the read loop, so that Id below reads the inserted record again.
  grid.SetActiveRecord(active);
  EXPECT_EQ((std::vector<int>{1, 2, 30, 3, 4}), shown);
  EXPECT_EQ(30, Id(*ds));
}

struct ErrorCase {
  const char* what;
  // Takes TTestDataSet rather than TDataSet because some cases set its read_only switch.
  std::function<void(TTestDataSet&)> action;
  // The complete expected text. Errors raised by the dataset begin with its name, while the one
  // for a required value names only the field.
  const char16_t* message;
};

TEST_F(DataSetTest, RefusedOperationsSayWhy) {
  // In the "empty" case the loop removes both rows without error, and the extra Delete is the one
  // that must fail. The "too many values" case passes four values to a dataset with three fields.
  const ErrorCase cases[] = {
      {"closed", [](TTestDataSet& d) { d.Close(); d.Edit(); }, u"People: Cannot perform this operation on a closed dataset"},
      {"empty", [](TTestDataSet& d) { while (!d.IsEmpty()) d.Delete(); d.Delete(); },
       u"People: Cannot perform this operation on an empty dataset"},
      {"not editing", [](TTestDataSet& d) { d.Post(); }, u"People: Dataset not in edit or insert mode"},
      {"read-only", [](TTestDataSet& d) { d.read_only = true; d.Edit(); }, u"People: Cannot modify a read-only dataset"},
      {"read-only insert", [](TTestDataSet& d) { d.read_only = true; d.Append(); },
       u"People: Cannot modify a read-only dataset"},
      {"required", [](TTestDataSet& d) { d.Append(); d.Post(); }, u"Field 'ID' must have a value"},
      {"open dataset", [](TTestDataSet& d) { d.CheckInactive(); }, u"People: Cannot perform this operation on an open dataset"},
      {"unknown field", [](TTestDataSet& d) { (void)d.FieldByName(u"NOPE"); }, u"People: Field 'NOPE' not found"},
      {"field list", [](TTestDataSet& d) { (void)d.FieldValues(u"ID; NOPE"); }, u"People: Field 'NOPE' not found"},
      {"too many values", [](TTestDataSet& d) { d.AppendRecord({1, u"a", 1.0, 2}); }, u"People: Field index out of range"},
  };
  for (const ErrorCase& c : cases) {
    // Built anew for each case, since the actions close the dataset, empty it or make it
    // read-only.
    auto ds = MakePeople(2);
    try {
      c.action(*ds);
      // Records the failure and carries on, whereas FAIL would leave the function and skip the
      // remaining cases.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(c.message, e.Message()) << c.what;
    }
  }
}

TEST_F(DataSetTest, FailedPostLeavesTheRecordBeingEdited) {
  auto ds = MakePeople(2);
  ds->Append();
  ds->FieldByName(u"NAME")->SetAsString(u"kept");
  // Fails because the required ID is still null. The dataset stays in insert state with NAME
  // intact, so filling in ID and posting again is enough.
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(dsInsert, ds->State());
  EXPECT_EQ(u"kept", ds->FieldByName(u"NAME")->AsString());
  ds->FieldByName(u"ID")->SetAsInteger(3);
  ds->Post();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), WalkForward(*ds));
}

TEST_F(DataSetTest, PostErrorHandlerRetriesAbortsOrFails) {
  struct Handler {
    TDataAction action;
    int calls = 0;
    void operator()(TDataSet* d, EDatabaseError* e, TDataAction& a) {
      ++calls;
      // Retrying only helps if the cause is removed first. Here the missing ID is filled in, so
      // the second attempt succeeds and the handler has run just once.
      if (action == daRetry) d->FieldByName(u"ID")->SetAsInteger(9);
      // The answer goes back through the reference: daRetry posts again, daAbort ends in EAbort,
      // and daFail lets the database error reach the caller.
      a = action;
    }
  };
  for (TDataAction action : {daRetry, daAbort, daFail}) {
    auto ds = MakePeople(1);
    Handler handler{action};
    ds->SetOnPostError(TDataSetErrorEvent::Of(&handler));
    ds->Append();
    if (action == daRetry) {
      ds->Post();
      EXPECT_EQ(dsBrowse, ds->State());
      EXPECT_EQ(9, Id(*ds));
    } else if (action == daAbort) {
      EXPECT_THROW(ds->Post(), EAbort);
    } else {
      EXPECT_THROW(ds->Post(), EDatabaseError);
    }
    EXPECT_EQ(1, handler.calls);
  }
}

TEST_F(DataSetTest, NewRecordHandlerFailureCancelsTheInsert) {
  auto ds = MakePeople(2);
  // Throws in the middle of Append, after the insert has begun. The dataset has to undo the insert
  // itself, which leaves it in browse state with the two original rows.
  auto fail = [](TDataSet*) { throw EDatabaseError("no new records"); };
  ds->SetOnNewRecord(TDataSetNotifyEvent::Of(&fail));
  EXPECT_THROW(ds->Append(), EDatabaseError);
  EXPECT_EQ(dsBrowse, ds->State());
  EXPECT_EQ((std::vector<int>{1, 2}), WalkForward(*ds));
}

// ---- Fields of the dataset --------------------------------------------------------

TEST_F(DataSetTest, FieldLookupIgnoresCaseAndListsWork) {
  auto ds = MakePeople(2);
  EXPECT_EQ(ds->FieldByName(u"NAME"), ds->FindField(u"name"));
  EXPECT_EQ(nullptr, ds->FindField(u"missing"));
  // Field numbers start at 1, so 3 is AMOUNT.
  EXPECT_EQ(ds->FieldByName(u"AMOUNT"), ds->FieldByNumber(3));
  // A list of several names gives an array indexed from 0 in the order of the names.
  // SetFieldValues below takes its array in the same order.
  const Variant both = ds->FieldValues(u"ID;NAME");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(1, VarArrayGet(both, {0}).AsInteger());
  EXPECT_EQ(u"N1", VarArrayGet(both, {1}).AsString());
  ds->Edit();
  ds->SetFieldValues(u"NAME;AMOUNT", VarArrayOf({Variant(u"Z"), Variant(2.25)}));
  ds->Post();
  EXPECT_EQ(u"Z", ds->FieldByName(u"NAME")->AsString());
  EXPECT_EQ(2.25, ds->FieldByName(u"AMOUNT")->AsFloat());

  // Without a dataset name the message starts directly with the field text, with no name and colon
  // in front.
  TTestDataSet unnamed;
  unnamed.FieldDefs()->Add(u"A", ftInteger);
  unnamed.Open();
  try {
    (void)unnamed.FieldByName(u"B");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"Field 'B' not found", e.Message());
  }
}

TEST_F(DataSetTest, PersistentFieldsBindByNameAndSurviveClose) {
  TComponent form(nullptr);
  TTestDataSet ds(&form);
  ds.SetName(u"qPeople");
  ds.FieldDefs()->Add(u"ID", ftInteger);
  ds.FieldDefs()->Add(u"NAME", ftString, 20);
  // A field created by hand turns off the default fields, so the dataset ends up with this one
  // field even though two columns are defined.
  auto* name = new TStringField(&form);
  name->SetFieldName(u"name");  // columns match without regard to case
  name->SetSize(20);
  name->SetDataSet(&ds);
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(1, ds.FieldCount());
  // The number is the position of the matching column in the definitions, not of the field in the
  // dataset: NAME is the second column but the only field.
  EXPECT_EQ(2, name->FieldNo());
  // Values are matched to fields rather than columns, so a single value fills NAME.
  ds.AppendRecord({u"Ana"});
  EXPECT_EQ(u"Ana", name->AsString());
  ds.Close();
  EXPECT_EQ(1, ds.FieldCount());
  // Closing keeps a persistent field but unbinds it from its column, which sets its number back to
  // 0.
  EXPECT_EQ(0, name->FieldNo());

  auto* missing = new TIntegerField(&form);
  missing->SetFieldName(u"AGE");
  missing->SetDataSet(&ds);
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"qPeople: Field 'AGE' not found", e.Message());
  }
  EXPECT_FALSE(ds.Active());
  // Removed because an unmatched field would make the next Open fail for the same reason.
  missing->Free();

  // Frees the name NAME for the integer field below, since two fields of one dataset may not share
  // a name. Open then rejects the new field because its type does not fit the string column.
  name->Free();
  auto* also_wrong = new TIntegerField(&form);
  also_wrong->SetFieldName(u"NAME");
  also_wrong->SetDataSet(&ds);
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"qPeople: Type mismatch for field 'NAME', expecting: Integer actual: String", e.Message());
  }
}

TEST_F(DataSetTest, FieldsJoinOnlyClosedDatasetsUnderUniqueNames) {
  auto ds = MakePeople(1);
  TComponent form(nullptr);
  auto* extra = new TIntegerField(&form);
  extra->SetFieldName(u"EXTRA");
  // The dataset is still open here, so the field is refused. The same call succeeds after Close.
  EXPECT_THROW(extra->SetDataSet(ds.get()), EDatabaseError);
  ds->Close();
  extra->SetDataSet(ds.get());
  auto* dup = new TIntegerField(&form);
  // Differs from EXTRA only in case, which is enough to count as a duplicate. The message quotes
  // the spelling of the refused field.
  dup->SetFieldName(u"extra");
  try {
    dup->SetDataSet(ds.get());
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"People: Duplicate field name 'extra'", e.Message());
  }
}

// ---- Calculated and lookup fields ------------------------------------------------

TEST_F(DataSetTest, CalculatedFieldsFollowTheRecordAndItsChanges) {
  auto ds = MakePeople(3);
  // Fields can join only a closed dataset, so the default setup is closed before the calculated
  // field is added.
  ds->Close();
  auto* twice = new TFloatField(ds.get());
  twice->SetFieldName(u"TWICE");
  twice->SetFieldKind(fkCalculated);
  // Default fields come from the definitions only while no field exists.
  for (int i = 0; i < ds->FieldDefs()->Count(); ++i) ds->FieldDefs()->Items(i)->CreateField(ds.get());
  twice->SetDataSet(ds.get());
  std::vector<TDataSetState> states;
  // Writes TWICE without calling Edit, which the dsCalcFields state permits. The states are
  // collected so that the end of the test can check each call ran in that state.
  auto calc = [&states](TDataSet* d) {
    states.push_back(d->State());
    d->FieldByName(u"TWICE")->SetAsFloat(d->FieldByName(u"AMOUNT")->AsFloat() * 2);
  };
  ds->SetOnCalcFields(TDataSetNotifyEvent::Of(&calc));
  ds->Open();
  // A calculated field has no column behind it, which the number -1 marks.
  EXPECT_EQ(-1, twice->FieldNo());
  EXPECT_EQ(twice->DataSize() + 1, ds->CalcFieldsSize());
  EXPECT_EQ(3.0, twice->AsFloat());
  ds->Next();
  EXPECT_EQ(6.0, twice->AsFloat());
  ds->Edit();
  ds->FieldByName(u"AMOUNT")->SetAsFloat(10);
  // The write to AMOUNT recalculates at once, before any Post: 10 * 2 = 20. Cancel brings back the
  // stored 3.0 of record 2 and with it the value 6.
  EXPECT_EQ(20.0, twice->AsFloat());
  ds->Cancel();
  EXPECT_EQ(6.0, twice->AsFloat());
  for (TDataSetState s : states) EXPECT_EQ(dsCalcFields, s);
}

TEST_F(DataSetTest, LookupFieldsShowTheOtherDatasetsValue) {
  TComponent form(nullptr);
  auto* towns = new TTestDataSet(&form);
  towns->SetName(u"Towns");
  towns->FieldDefs()->Add(u"CODE", ftInteger);
  towns->FieldDefs()->Add(u"TOWN", ftString, 20);
  towns->Open();
  towns->AppendRecord({7, u"Ohrid"});
  towns->AppendRecord({8, u"Bitola"});

  auto* people = new TTestDataSet(&form);
  people->SetName(u"Residents");
  people->FieldDefs()->Add(u"NAME", ftString, 20);
  people->FieldDefs()->Add(u"TOWN_CODE", ftInteger);
  // The lookup field is created by hand, which rules out default fields, so the column fields have
  // to be created explicitly as well.
  for (int i = 0; i < 2; ++i) people->FieldDefs()->Items(i)->CreateField(&form);
  auto* town = new TStringField(&form);
  town->SetFieldName(u"TOWN");
  town->SetFieldKind(fkLookup);
  town->SetLookupDataSet(towns);
  // The value of TOWN_CODE in people is searched for in CODE of towns, and TOWN of the record
  // found becomes the field's value. Code 8 gives Bitola and 7 gives Ohrid.
  town->SetKeyFields(u"TOWN_CODE");
  town->SetLookupKeyFields(u"CODE");
  town->SetLookupResultField(u"TOWN");
  town->SetDataSet(people);
  people->Open();
  people->AppendRecord({u"Ana", 8});
  people->AppendRecord({u"Boris", 7});
  // No town has code 5, so the lookup gives null for this row instead of an error.
  people->AppendRecord({u"Vera", 5});
  people->First();
  EXPECT_EQ(u"Bitola", town->AsString());
  people->Next();
  EXPECT_EQ(u"Ohrid", town->AsString());
  people->Next();
  EXPECT_TRUE(town->IsNull());
  people->Close();

  // Freeing the lookup dataset clears the reference.
  towns->Free();
  EXPECT_EQ(nullptr, town->LookupDataSet());
  try {
    // Open checks the lookup settings, and with the lookup dataset gone it refuses rather than
    // showing empty values.
    people->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"Lookup information for field 'TOWN' is incomplete", e.Message());
  }
}

// ---- Filters and search ---------------------------------------------------------

TEST_F(DataSetTest, FilterEventSelectsRecords) {
  auto ds = MakePeople(9, 2);
  std::vector<TDataSetState> states;
  auto even = [&states](TDataSet* d, bool& accept) {
    states.push_back(d->State());
    accept = d->FieldByName(u"ID")->AsInteger() % 2 == 0;
  };
  ds->SetOnFilterRecord(TFilterRecordEvent::Of(&even));
  // Setting the handler does not filter by itself. All nine records remain visible until
  // SetFiltered(true).
  EXPECT_EQ(9, WalkForward(*ds).size());  // not filtered yet
  ds->SetFiltered(true);
  EXPECT_EQ((std::vector<int>{2, 4, 6, 8}), WalkForward(*ds));
  EXPECT_EQ((std::vector<int>{8, 6, 4, 2}), WalkBackward(*ds));
  // The count covers only accepted records, here the four even IDs out of nine.
  EXPECT_EQ(4, ds->RecordCount());
  // Without this check the loop below would pass even if the filter had never run.
  ASSERT_FALSE(states.empty());
  // In the dsFilter state field reads go to the record being tested, so the handler can judge it
  // without the cursor moving there.
  for (TDataSetState s : states) EXPECT_EQ(dsFilter, s);
  ds->SetFiltered(false);
  EXPECT_EQ(9, ds->RecordCount());
}

TEST_F(DataSetTest, LocateMovesOnlyWhenFound) {
  auto ds = MakePeople(10, 3);
  // The search text "n7" matches the stored "N7" only because case is ignored. The record found is
  // centred in the ring, giving {6, 7, 8}.
  EXPECT_TRUE(ds->Locate(u"NAME", Variant(u"n7"), {loCaseInsensitive}));
  EXPECT_EQ(7, Id(*ds));
  EXPECT_EQ((std::vector<int>{6, 7, 8}), ds->RingIds());
  // The same search with case respected finds nothing, and the cursor stays on ID 7.
  EXPECT_FALSE(ds->Locate(u"NAME", Variant(u"n7"), {}));
  EXPECT_EQ(7, Id(*ds));
  // Several key fields take an array with one value for each name in the same order, and both must
  // match.
  EXPECT_TRUE(ds->Locate(u"ID;NAME", VarArrayOf({Variant(2), Variant(u"N2")}), {}));
  EXPECT_EQ(2, Id(*ds));
  EXPECT_EQ(u"N9", ds->Lookup(u"ID", Variant(9), u"NAME").AsString());
  EXPECT_EQ(2, Id(*ds));  // Lookup does not move
  // A search without a match returns null, not an error.
  EXPECT_TRUE(VarIsNull(ds->Lookup(u"ID", Variant(99), u"NAME")));
}

// ---- Open and close -------------------------------------------------------------

TEST_F(DataSetTest, OpenAndCloseFireTheirEvents) {
  TTestDataSet ds;
  ds.FieldDefs()->Add(u"ID", ftInteger);
  EventLog log;
  log.Attach(ds);
  ds.Open();
  EXPECT_EQ("BeforeOpen AfterOpen", log.Joined());  // empty: no AfterScroll
  // Gives the next Open a record to stand on, which is why AfterScroll appears the second time.
  ds.AppendRecord({1});
  ds.Close();
  // Drops the events of the first Open, the append and the Close, leaving one clean cycle to
  // compare.
  log.seen.clear();
  ds.Open();
  ds.Close();
  EXPECT_EQ("BeforeOpen AfterOpen AfterScroll BeforeClose AfterClose", log.Joined());
  EXPECT_EQ(0, ds.FieldCount());  // default fields go with the cursor
}

}  // namespace
}  // namespace platform

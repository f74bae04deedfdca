// The dataset's cached-update interface and updater, and blob streams over
// the record store's blobs.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "dataaccess/common/mem_data_set.h"
#include "platform/core/sysexcept.h"
#include "platform/db/blob_field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/common/test_table.h"

namespace dataaccess::test {
namespace {

using namespace platform;

// Walks from First to Eof, so the dataset is left at its end: a test that goes on with a
// particular row has to locate it again. The result holds the rows visible at that moment, in
// dataset order.
std::vector<String> Names(TMemDataSet& ds) {
  std::vector<String> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName(u"NAME")->AsString());
    ds.Next();
  }
  return out;
}

// Counts what reaches the database; flips the dataset's Modified flag to
// show that the dataset keeps it.
class SpyUpdater : public TDataSetUpdater {
 public:
  using TDataSetUpdater::TDataSetUpdater;
  int inserts = 0;
  int updates = 0;
  int deletes = 0;

 protected:
  bool SendInsert() override { return Count(inserts); }
  bool SendUpdate() override { return Count(updates); }
  bool SendDelete() override { return Count(deletes); }

 private:
  bool Count(int& n) {
    ++n;
    DataSet()->SetModifiedFlag(!DataSet()->Modified());
    return true;
  }
};

class SpyService : public TDataSetService {
 public:
  using TDataSetService::TDataSetService;
  // Puts the spy in the place of the service's own updater. It is built on this service, through
  // which its DataSet() call finds the table under test.
  void MakeUpdater() override { ReplaceUpdater(std::make_unique<SpyUpdater>(this)); }
};

struct SpyTable : TTestTable {
  SpyTable() : TTestTable(PeopleSpecs()) {
    // The factory is set in the constructor, before anything can ask the table for its service, so
    // the first service created is already a SpyService.
    make_service = [](TMemDataSet* owner) { return std::make_unique<SpyService>(owner); };
  }
  // The service is made on demand, so CheckDataSetService has to run before it is dereferenced.
  // The cast holds because SpyService installs a SpyUpdater. The counters live in that updater and
  // add up over the life of the table, setup included.
  SpyUpdater& Spy() {
    CheckDataSetService();
    return static_cast<SpyUpdater&>(*DataSetService()->Updater());
  }
};

// Four rows, applied and committed: a clean cache.
void FillCommitted(TTestTable& t) {
  // Caching is switched on before the rows are added, so they become pending inserts that the
  // apply and commit below can settle.
  t.SetCachedUpdates(true);
  t.Open();
  t.AddRow({Variant(1), String(u"A")});
  t.AddRow({Variant(2), String(u"B")});
  t.AddRow({Variant(3), String(u"C")});
  t.AddRow({Variant(4), String(u"D")});
  // Both calls are needed, in this order: applying sends the four inserts, and committing then
  // drops their pending status.
  t.ApplyUpdates();
  t.CommitUpdates();
  // A failed ASSERT here leaves this helper alone; the calling test carries on.
  ASSERT_FALSE(t.UpdatesPending());
}

// Edits 1, inserts 5, deletes 3: three pending changes in that order.
void ChangeThree(TTestTable& t) {
  // The edit and the delete both act on the current row, so each is preceded by a Locate on its
  // ID.
  t.Locate(u"ID", Variant(1), {});
  t.Edit();
  t.FieldByName(u"NAME")->SetAsString(u"A2");
  t.Post();
  t.AddRow({Variant(5), String(u"E")});
  t.Locate(u"ID", Variant(3), {});
  t.Delete();
}

// The first apply stops at the second of three changes and the next one resumes from there.
// Changes are applied in the order they were made: A2 (edit), E (insert), C (delete).
TEST(MemDataSetCache, ApplyWithOneFailingRowLosesNothing) {
  TTestTable t(PeopleSpecs());
  FillCommitted(t);
  ChangeThree(t);
  EXPECT_TRUE(t.UpdatesPending());
  EXPECT_EQ(Names(t), (std::vector<String>{u"A2", u"B", u"D", u"E"}));
  t.Locate(u"ID", Variant(5), {});
  EXPECT_EQ(t.UpdateStatus(), usInserted);

  // The set selects rows by update status. With deleted rows alone, the cached delete of C becomes
  // visible; the set restored below hides it again and shows the other three kinds.
  t.SetUpdateRecordTypes({rtDeleted});
  EXPECT_EQ(Names(t), (std::vector<String>{u"C"}));
  EXPECT_EQ(t.UpdateStatus(), usDeleted);
  t.SetUpdateRecordTypes({rtModified, rtInserted, rtUnmodified});

  std::vector<String> seen;
  // Answering uaApplied marks a change as done by the handler. Raising for the insert makes the
  // second change fail after the first has succeeded, while the third is still waiting.
  auto failing = [&](TDataSet* ds, TUpdateKind kind, TUpdateAction& action) {
    seen.push_back(ds->FieldByName(u"NAME")->AsString());
    if (kind == platform::ukInsert) DatabaseError(u"no room for " + ds->FieldByName(u"NAME")->AsString());
    action = uaApplied;
  };
  t.SetOnUpdateRecord(TUpdateRecordEvent::Of(&failing));
  try {
    t.ApplyUpdates();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"no room for E");
  }
  EXPECT_EQ(seen, (std::vector<String>{u"A2", u"E"}));  // the handler saw the record being applied
  // A failed apply must bring the dataset back to browsing, with the changes still pending and the
  // visible rows as they were.
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_TRUE(t.UpdatesPending());
  EXPECT_EQ(Names(t), (std::vector<String>{u"A2", u"B", u"D", u"E"}));

  seen.clear();
  auto applying = [&](TDataSet* ds, TUpdateKind, TUpdateAction& action) {
    seen.push_back(ds->FieldByName(u"NAME")->AsString());
    action = uaApplied;
  };
  t.SetOnUpdateRecord(TUpdateRecordEvent::Of(&applying));
  t.ApplyUpdates();
  EXPECT_EQ(seen, (std::vector<String>{u"E", u"C"}));  // the applied edit is not sent again
  // The edit applied in the first pass and the two changes of the second are settled together by
  // this one commit, after which row 5 counts as unmodified.
  t.CommitUpdates();
  EXPECT_FALSE(t.UpdatesPending());
  EXPECT_EQ(Names(t), (std::vector<String>{u"A2", u"B", u"D", u"E"}));
  t.Locate(u"ID", Variant(5), {});
  EXPECT_EQ(t.UpdateStatus(), usUnmodified);
}

TEST(MemDataSetCache, UnansweredHandlerFailsThroughOnUpdateError) {
  TTestTable t(PeopleSpecs());
  FillCommitted(t);
  ChangeThree(t);
  // Leaves the action as it was passed in. An unanswered change counts as failed, and without an
  // OnUpdateError handler the failure is raised to the caller of ApplyUpdates.
  auto silent = [](TDataSet*, TUpdateKind, TUpdateAction&) {};
  t.SetOnUpdateRecord(TUpdateRecordEvent::Of(&silent));
  EXPECT_THROW(t.ApplyUpdates(), EDatabaseError);

  std::vector<String> errors;
  auto skip = [&](TDataSet*, EDatabaseError* e, TUpdateKind, TUpdateAction& action) {
    errors.push_back(e->Message());
    action = uaSkip;
  };
  t.SetOnUpdateError(TUpdateErrorEvent::Of(&skip));
  // uaSkip lets the pass go on to the next change, so each of the three pending changes reports
  // its own error and the call itself returns normally.
  t.ApplyUpdates();
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors.front(), u"Update failed");
}

// What OnUpdateError answers decides the failed record: applied, skipped
// and kept pending, or the error raised again.
TEST(MemDataSetCache, OnUpdateErrorAnswers) {
  struct Case {
    TUpdateAction answer;
    bool raises;
    bool pending_after_commit;
  };
  const Case cases[] = {
      {uaApplied, false, false},
      {uaSkip, false, true},
      {uaFail, true, true},
      // The updater's own apply never ran: the change must not be dropped.
      {uaDefaultApply, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // A new table per case keeps the pending changes and the spy's counters of one answer out of
    // the next.
    SpyTable t;
    FillCommitted(t);
    t.AddRow({Variant(5), String(u"E")});
    // Raises for the one pending insert, so the outcome depends on the OnUpdateError answer alone.
    // The handler is set after FillCommitted, whose rows therefore go to the updater as usual.
    auto failing = [](TDataSet*, TUpdateKind, TUpdateAction&) { DatabaseError(u"refused"); };
    t.SetOnUpdateRecord(TUpdateRecordEvent::Of(&failing));
    const TUpdateAction answer = c.answer;
    auto on_error = [answer](TDataSet*, EDatabaseError*, TUpdateKind, TUpdateAction& action) { action = answer; };
    t.SetOnUpdateError(TUpdateErrorEvent::Of(&on_error));
    if (c.raises) {
      EXPECT_THROW(t.ApplyUpdates(), EDatabaseError);
    } else {
      t.ApplyUpdates();
      t.CommitUpdates();
    }
    // In the uaFail case nothing is committed, so the change is pending because the apply failed.
    // In the other cases the commit has run and a skipped change has to survive it.
    EXPECT_EQ(t.UpdatesPending(), c.pending_after_commit);
    EXPECT_EQ(t.Spy().inserts, 4);  // only the committed rows reached the updater
  }
}

TEST(MemDataSetCache, CancelRevertAndEditStateApply) {
  TTestTable t(PeopleSpecs());
  FillCommitted(t);
  ChangeThree(t);
  t.Locate(u"ID", Variant(1), {});
  // Undoes the current row's change alone: A2 turns back into A, while the inserted E and the
  // deleted C stay as they are.
  t.RevertRecord();
  EXPECT_EQ(Names(t), (std::vector<String>{u"A", u"B", u"D", u"E"}));
  // Drops what is still pending: E disappears and C returns to its old place between B and D.
  t.CancelUpdates();
  EXPECT_EQ(Names(t), (std::vector<String>{u"A", u"B", u"C", u"D"}));
  EXPECT_FALSE(t.UpdatesPending());

  t.First();
  t.Edit();  // ApplyUpdates posts an edit in progress first
  t.FieldByName(u"NAME")->SetAsString(u"Z");
  t.ApplyUpdates();
  t.CommitUpdates();
  EXPECT_EQ(Names(t), (std::vector<String>{u"Z", u"B", u"C", u"D"}));

  // Without cached updates ApplyUpdates is an error, while UpdateStatus still answers
  // usUnmodified, even with no row in the table.
  TTestTable plain(PeopleSpecs());
  plain.Open();
  EXPECT_THROW(plain.ApplyUpdates(), EDatabaseError);
  EXPECT_EQ(plain.UpdateStatus(), usUnmodified);
}

TEST(MemDataSetUpdater, WhatReachesTheUpdater) {
  {
    SpyTable t;
    FillCommitted(t);
    ChangeThree(t);
    // uaDefaultApply passes the change on to the updater, so each kind of change shows up in its
    // own counter.
    auto own = [](TDataSet*, TUpdateKind, TUpdateAction& action) { action = uaDefaultApply; };
    t.SetOnUpdateRecord(TUpdateRecordEvent::Of(&own));
    t.ApplyUpdates();
    EXPECT_EQ(t.Spy().updates, 1);
    EXPECT_EQ(t.Spy().inserts, 1 + 4);  // with the four committed first
    EXPECT_EQ(t.Spy().deletes, 1);
  }
  {
    SpyTable t;  // not cached: each post, insert and delete at once
    t.Open();
    t.AddRow({Variant(1), String(u"A")});
    // The row just added is the current one, so the edit and the delete below need no Locate.
    t.Edit();
    t.FieldByName(u"NAME")->SetAsString(u"B");
    t.Post();
    t.Delete();
    EXPECT_EQ(t.Spy().inserts, 1);
    EXPECT_EQ(t.Spy().updates, 1);
    EXPECT_EQ(t.Spy().deletes, 1);
  }
  {
    SpyTable t;
    // Local updates stay in memory: an insert and a delete both succeed without a call to the
    // updater.
    t.SetLocalUpdate(true);
    t.Open();
    t.AddRow({Variant(1), String(u"A")});
    t.Delete();
    EXPECT_EQ(t.Spy().inserts + t.Spy().updates + t.Spy().deletes, 0);
  }
  {
    SpyTable t;  // a deferred insert is finished by an update
    t.Open();
    t.Append();
    t.FieldByName(u"ID")->SetAsInteger(7);
    // Writes the row but keeps the dataset in insert state. The row has then been sent once, so
    // the closing Post must send an update; a second insert would duplicate it.
    t.DeferredPost();
    EXPECT_EQ(t.State(), dsInsert);
    EXPECT_TRUE(t.Modified());  // the updater flipped it; the dataset restored it
    t.FieldByName(u"NAME")->SetAsString(u"late");
    t.Post();
    EXPECT_EQ(t.Spy().inserts, 1);
    EXPECT_EQ(t.Spy().updates, 1);
    EXPECT_EQ(Names(t), (std::vector<String>{u"late"}));
    // An edit written early answers old values from what it wrote.
    t.Edit();
    t.FieldByName(u"NAME")->SetAsString(u"written");
    t.DeferredPost();
    t.FieldByName(u"NAME")->SetAsString(u"final");
    // The old value is what was last written, not what the row held when the edit began: "late"
    // was replaced by "written" in the deferred post.
    EXPECT_EQ(t.FieldByName(u"NAME")->OldValue().AsString(), u"written");
    t.Post();
    // One update finished the deferred insert, one came from the deferred edit and one from the
    // final post.
    EXPECT_EQ(t.Spy().updates, 3);
  }
}

TEST(MemDataSetBlob, StreamsReadWriteAndTruncate) {
  TTestTable t({{u"ID", dcInt32}, {u"MEMO", dcMemo}, {u"WMEMO", dcWideMemo}, {u"DATA", dcBlob}});
  t.Open();
  TField* memo = t.FieldByName(u"MEMO");
  // Reads as many bytes as the stream reports, then asks for one more: a result of 0 shows that
  // the reported size is the real end. An empty blob skips the first read.
  auto read_all = [&](TField* f) {
    std::unique_ptr<TStream> s = t.CreateBlobStream(f, bmRead);
    std::string out(static_cast<size_t>(s->Size()), '\0');
    if (!out.empty()) {
      EXPECT_EQ(s->Read(out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(out.size()));
    }
    char extra;
    EXPECT_EQ(s->Read(&extra, 1), 0);
    return out;
  };

  t.Append();
  t.FieldByName(u"ID")->SetAsInteger(1);
  {
    // The inner scope destroys the stream before the record is posted, so the write is complete by
    // then.
    std::unique_ptr<TStream> s = t.CreateBlobStream(memo, bmWrite);
    EXPECT_EQ(s->Write("hello world", 11), 11);
  }
  t.FieldByName(u"WMEMO")->SetAsString(u"здраво");
  t.Post();
  EXPECT_EQ(read_all(memo), "hello world");
  EXPECT_EQ(t.FieldByName(u"WMEMO")->AsString(), u"здраво");
  EXPECT_TRUE(t.FieldByName(u"DATA")->IsNull());

  {
    std::unique_ptr<TStream> reader = t.CreateBlobStream(memo, bmRead);  // reading marks nothing
  }
  EXPECT_FALSE(static_cast<TBlobField*>(memo)->Modified());
  // The record has been posted and the dataset is browsing; a stream for writing needs an edit or
  // insert in progress.
  EXPECT_THROW(t.CreateBlobStream(memo, bmWrite), EDatabaseError);

  t.Edit();
  {
    auto s = t.CreateBlobStream(memo, bmReadWrite);
    // Truncate cuts at the current position: seeking to 5 turns "hello world" into "hello", and
    // the "!" written at the new end makes it "hello!".
    s->Seek(5, soBeginning);
    static_cast<TBlobStream*>(s.get())->Truncate();
    EXPECT_EQ(s->Size(), 5);
    s->Seek(0, soEnd);
    s->Write("!", 1);
  }
  t.Post();
  EXPECT_EQ(read_all(memo), "hello!");

  t.Edit();  // a cancelled write leaves the old value
  {
    auto s = t.CreateBlobStream(memo, bmWrite);
    s->Write("scratch", 7);
  }
  // A read during the edit sees the value being edited; after Cancel the same read gives the
  // posted one.
  EXPECT_EQ(read_all(memo), "scratch");
  t.Cancel();
  EXPECT_EQ(read_all(memo), "hello!");

  t.Edit();
  memo->Clear();
  t.Post();
  EXPECT_TRUE(memo->IsNull());
}

// The value before an edit of a blob edited in place: a null stays null
// once the edit writes a value, as a value stays itself once it is cleared.
TEST(MemDataSetBlob, OldValueOfAnEditedBlobIsTheOneBefore) {
  TTestTable t({{u"ID", dcInt32}, {u"MEMO", dcMemo}, {u"WMEMO", dcWideMemo}, {u"DATA", dcBlob}});
  t.Open();
  // The first row is null in each blob field and the second has a value in each, so First and Last
  // below select the two cases.
  t.AddRow({Variant(1), Variant(), Variant(), Variant()});
  t.AddRow({Variant(2), Variant(String(u"a")), Variant(String(u"b")), Variant(String(u"c"))});
  for (const char16_t* name : {u"MEMO", u"WMEMO", u"DATA"}) {
    SCOPED_TRACE(StringToUtf8(name));
    TField* f = t.FieldByName(name);
    t.First();
    t.Edit();
    f->SetAsString(u"new");
    EXPECT_TRUE(VarIsNull(f->OldValue()));
    EXPECT_EQ(f->AsString(), u"new");
    // Cancelling restores the row, so the next field in the loop starts from the same data.
    t.Cancel();
    EXPECT_TRUE(f->IsNull());
    t.Last();
    t.Edit();
    f->Clear();
    EXPECT_FALSE(VarIsNull(f->OldValue()));
    EXPECT_TRUE(f->IsNull());
    t.Cancel();
    EXPECT_FALSE(f->IsNull());
  }
}

// Blob positions are 32-bit: a stream position or size beyond them neither
// wraps onto the content (4 GB + 1 is not position 1) nor grows the blob.
TEST(MemDataSetBlob, PositionsBeyondThirtyTwoBitsLeaveTheContent) {
  TTestTable t({{u"ID", dcInt32}, {u"MEMO", dcMemo}});
  t.Open();
  t.AddRow({Variant(1), Variant(String(u"hello"))});
  TField* memo = t.FieldByName(u"MEMO");
  // Its low 32 bits are zero, so a position cut to 32 bits would lose this term: k4G + 1 would
  // become 1 and -k4G + 2 would become 2, both inside the five bytes of "hello".
  constexpr int64_t k4G = int64_t{1} << 32;
  struct Case {
    const char* what;
    int64_t position;
    std::function<void(TBlobStream&)> act;
  };
  const std::vector<Case> cases = {
      {"write at 4 GB", k4G, [](TBlobStream& s) { EXPECT_EQ(s.Write("X", 1), 0); }},
      {"write before the start", -k4G + 1, [](TBlobStream& s) { EXPECT_EQ(s.Write("X", 1), 0); }},
      {"write across 4 GB", k4G - 1, [](TBlobStream& s) { EXPECT_EQ(s.Write("XY", 2), 0); }},
      {"read past 4 GB", k4G + 1, [](TBlobStream& s) {
         // Cut to 32 bits the position would be 1 and the read would return the "e" of "hello"; 0
         // bytes is the right answer past the end.
         char c = 0;
         EXPECT_EQ(s.Read(&c, 1), 0);
       }},
      {"read before the start", -k4G + 1, [](TBlobStream& s) {
         char c = 0;
         EXPECT_EQ(s.Read(&c, 1), 0);
       }},
      {"truncate past 4 GB", k4G + 1, [](TBlobStream& s) { s.Truncate(); }},
      {"truncate before the start", -k4G + 2, [](TBlobStream& s) { s.Truncate(); }},
      {"size past 4 GB", 0, [](TBlobStream& s) { EXPECT_THROW(s.SetSize(k4G + 2), EArgumentOutOfRangeException); }},
      {"negative size", 0, [](TBlobStream& s) { EXPECT_THROW(s.SetSize(-k4G + 3), EArgumentOutOfRangeException); }},
      {"a seek past the largest position", std::numeric_limits<int64_t>::max(), [](TBlobStream& s) {
         // Seek stops at the limits of int64_t where the sum would overflow: the largest value
         // plus 1, or plus the size 5, stays the largest value.
         EXPECT_EQ(s.Seek(1, soCurrent), std::numeric_limits<int64_t>::max());
         EXPECT_EQ(s.Seek(std::numeric_limits<int64_t>::max(), soEnd), std::numeric_limits<int64_t>::max());
         EXPECT_EQ(s.Write("X", 1), 0);
       }},
      {"a seek before the smallest position", std::numeric_limits<int64_t>::min(), [](TBlobStream& s) {
         // The same limit at the low end: one less than the smallest value stays the smallest
         // value.
         EXPECT_EQ(s.Seek(-1, soCurrent), std::numeric_limits<int64_t>::min());
         EXPECT_EQ(s.Write("X", 1), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Edit();
    // Each case starts from the same five bytes, whatever the case before it did.
    memo->SetAsString(u"hello");
    {
      std::unique_ptr<TStream> s = t.CreateBlobStream(memo, bmReadWrite);
      // Seek accepts positions far outside the blob, negative ones too, and returns them
      // unchanged. The bounds are checked later, when the stream is read, written or truncated.
      EXPECT_EQ(s->Seek(c.position, soBeginning), c.position);
      c.act(static_cast<TBlobStream&>(*s));
    }
    // Posting after the stream is gone shows that the stored value, and not just the edit buffer,
    // kept its content.
    t.Post();
    EXPECT_EQ(memo->AsString(), u"hello");
  }
}

}  // namespace
}  // namespace dataaccess::test

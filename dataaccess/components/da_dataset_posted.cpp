// TCustomDADataSet: the rows posted and applied in a transaction, kept for
// a rollback to a savepoint, a lost session or a statement's text that went
// back, and handed to the transaction when the dataset closes.
#include "dataaccess/components/da_dataset.h"

#include <algorithm>
#include <functional>
#include <map>

#include "dataaccess/common/mem_data.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_dataset_updater_internal.h"
#include "dataaccess/components/da_transaction.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace uni {

using namespace platform;

// Remembers, per row serial, what rows held before and after posts in the update transaction, so
// that a rollback can be reflected in the dataset. Posts are filed under the transaction's
// savepoint mark and start generation, and a new transaction or start drops the older lists. A
// rollback or lost session moves the earlier values into undone_posts_ and makes applied cached
// changes pending again; a commit forgets them. Rows whose fate is unclear are held as doubted
// until SettleDoubtedPost compares them. On request the lists go to the transaction, keyed by
// table and key values, where other datasets can find them.
void TCustomDADataSet::NotePostedRow(TDATransaction* tr, uint64_t serial, TRowValues before, bool moved,
                                     TRowValues after) {
  if (posted_transaction_ != tr || posted_generation_ != tr->StartGeneration()) {
    ForgetPostedRows();
    posted_transaction_ = tr;
    posted_generation_ = tr->StartGeneration();
  }
  // A new post of the row replaces whatever doubt an earlier committed transaction left about it.
  committed_doubts_.erase(serial);
  const uint64_t mark = tr->SavepointMark();
  // (Key and columns worked out now: a lost session's rollback must not
  // ask the server for them.)
  if (String written_key = after.empty() ? String() : PostedRowKey(after); !written_key.empty()) {
    posted_columns_.clear();
    for (const auto& [f, v] : after)
      if (Service()->IsUpdatingTableField(f)) posted_columns_.emplace_back(f, Service()->ActualFieldName(f));
    posted_keys_ = Service()->KeyFields();
    TPostWritten post{mark, std::move(written_key), ColumnValues(after)};
    // One set per savepoint that can still be gone back to, as below.
    auto& written = posted_after_[serial];
    // A second post under the same savepoint mark overwrites the first, because the latest written
    // values are what the server holds at that mark.
    if (!written.empty() && written.back().mark == mark) {
      written.back() = std::move(post);
    } else {
      // With entries at marks 1 and 4 and a new post at 6, the entry at 4 is dropped if no
      // savepoint between 1 and 4 can be gone back to, leaving 1 and 6.
      if (written.size() >= 2 && !tr->CanGoBackBetween(written[written.size() - 2].mark, written.back().mark))
        written.pop_back();
      written.push_back(std::move(post));
    }
  }
  // The earliest mark is kept on purpose: going back to a savepoint set after the first move still
  // leaves the row moved.
  if (moved) moved_in_transaction_.try_emplace(serial, mark);
  auto& marked = posted_in_transaction_[serial];
  // The opposite of the written values above: here the first post under a mark wins, since a
  // rollback restores what the row held before it.
  if (!marked.empty() && marked.back().first >= mark) return;
  const bool first = marked.empty();
  const String key = PostedRowKey(before);
  if (first && !key.empty()) posted_by_key_.insert_or_assign(key, serial);
  // The values of the row's last post serve a rollback to a savepoint set
  // between the post before it and it; when none is left to go back to
  // (a lock's, hidden by the next), these take their place.
  if (marked.size() >= 2 && !tr->CanGoBackBetween(marked[marked.size() - 2].first, marked.back().first))
    marked.pop_back();
  TakeEarlierPosts(tr, serial, marked, first, mark, key, before);
  // TakeEarlierPosts may already have added an entry for this mark, holding older values from
  // another dataset's post. Those are what a rollback returns to, so this row's own are then left
  // out.
  if (marked.empty() || marked.back().first < mark) marked.emplace_back(mark, std::move(before));
}

// Builds a text that identifies a row across datasets. For table T in schema S with key column K
// holding "ab" it gives "S.T;1:K=2:ab". An empty result means the row cannot be identified, and
// callers then skip sharing it.
String TCustomDADataSet::PostedRowKey(const TRowValues& values) {
  if (Service() == nullptr) return {};
  std::vector<String> parts;
  for (TField* k : Service()->KeyFields()) {
    const auto it = std::find_if(values.begin(), values.end(), [k](const auto& v) { return v.first == k; });
    // A key part that is absent, null, unassigned or an array makes the whole key unusable; a
    // partial key could match several rows.
    if (it == values.end() || VarIsNull(it->second) || VarIsEmpty(it->second) || VarIsArray(it->second)) return {};
    // Names as the catalog spells them ("k" and "K" are two columns), each
    // part length-prefixed so that no name or value runs into the next.
    const String name = Service()->ActualFieldName(k);
    const String value = it->second.AsString();
    parts.push_back(IntToStr(static_cast<int>(name.size())) + u":" + name + u"=" +
                    IntToStr(static_cast<int>(value.size())) + u":" + value);
  }
  // Sorting makes the text independent of the order in which a dataset lists its key fields.
  std::sort(parts.begin(), parts.end());
  // The table as the catalog names it: one table named two ways (quoted,
  // with its schema or without) is one.
  String schema, table;
  Service()->SplitTableName(Service()->UpdatingTable(), schema, table);
  String key = schema + u"." + table;
  for (const String& part : parts) key += u";" + part;
  // Without key fields the bare table name would be shared by all its rows, so nothing is
  // returned.
  return parts.empty() ? String() : key;
}

// Turns field pointers, which mean something just to this dataset, into column names that others
// can match. Fields outside the updated table are left out.
std::vector<std::pair<String, Variant>> TCustomDADataSet::ColumnValues(const TRowValues& values) {
  std::vector<std::pair<String, Variant>> columns;
  for (const auto& [f, v] : values)
    if (Service()->IsUpdatingTableField(f)) columns.emplace_back(Service()->ActualFieldName(f), v);
  return columns;
}

void TCustomDADataSet::KeepUndonePosts(TDATransaction* tr, uint64_t serial, uint64_t mark, const TRowValues& held) {
  const auto it = posted_after_.find(serial);
  if (it == posted_after_.end()) return;
  auto& written = it->second;
  // Entries are in rising mark order, so everything from the first one at or past the mark belongs
  // to the part rolled back.
  const auto since = std::find_if(written.begin(), written.end(), [mark](const auto& w) { return w.mark >= mark; });
  // Only what the posts kept is used: the session may be gone. An insert
  // undone leaves no row.
  const auto value_of = [&held](TField* f) -> const Variant* {
    const auto v = std::find_if(held.begin(), held.end(), [f](const auto& h) { return h.first == f; });
    return v != held.end() ? &v->second : nullptr;
  };
  // The undone versions are passed on when the earlier values contain a full key. Either way they
  // are erased from posted_after_ below, since the server no longer holds them.
  const bool row_held = !posted_keys_.empty() && std::all_of(posted_keys_.begin(), posted_keys_.end(), [&](TField* k) {
    const Variant* v = value_of(k);
    return v != nullptr && !VarIsNull(*v) && !VarIsEmpty(*v) && !VarIsArray(*v);
  });
  if (row_held && since != written.end()) {
    TDATransaction::TColumnValues held_columns;
    for (const auto& [f, name] : posted_columns_)
      if (const Variant* v = value_of(f)) held_columns.emplace_back(name, *v);
    for (auto w = since; w != written.end(); ++w) tr->KeepUndoneRow(w->key, {w->columns}, held_columns);
  }
  written.erase(since, written.end());
  if (written.empty()) posted_after_.erase(it);
}

// Looks for a post that some dataset made and lost on the row this one has active. If the record
// still shows what that post wrote, the result is the record with the rolled-back columns
// restored. When a post changed NAME from A to B, a record showing B yields A, and one showing C
// yields null. A serial of 0 means no active row.
const TCustomDADataSet::TRowValues* TCustomDADataSet::ReadUndonePost(uint64_t serial) {
  TDATransaction* tr = UsedUpdateTransaction();
  if (serial == 0 || tr == nullptr || State() == dsInsert || Service() == nullptr) return nullptr;
  TRowValues read;
  for (int i = 0; i < Fields()->Count(); ++i) {
    TField* f = Fields()->Fields(i);
    if (f->FieldKind() != fkData || updater::IsServerObjectType(f->DataType())) continue;
    read.emplace_back(f, updater::RecordValue(*this, f, true));
  }
  const TDATransaction::TUndoneRow* row = tr->UndoneRow(PostedRowKey(read));
  if (row == nullptr) return nullptr;
  auto column_value = [this](const TDATransaction::TColumnValues& columns, TField* f) -> const Variant* {
    if (!Service()->IsUpdatingTableField(f)) return nullptr;
    const String name = Service()->ActualFieldName(f);
    for (const auto& [column, value] : columns)
      if (column == name) return &value;
    return nullptr;
  };
  // Read after one of the posts: the server's values since are no other
  // user's change.
  const bool read_posted = std::any_of(row->written.begin(), row->written.end(), [&](const auto& written) {
    return std::all_of(read.begin(), read.end(), [&](const auto& r) {
      const Variant* w = column_value(written, r.first);
      // A column the post did not record cannot disagree, so it counts as a match.
      return w == nullptr || SameFieldValue(*w, r.second);
    });
  });
  if (!read_posted) return nullptr;
  for (auto& [f, v] : read)
    if (const Variant* held = column_value(row->held, f)) v = *held;
  // Stored under the serial so that ActiveUndonePost finds it directly next time. The returned
  // pointer refers to that stored entry.
  return &undone_posts_.insert_or_assign(serial, std::move(read)).first->second;
}

void TCustomDADataSet::SentChangeOfUndoneRow() {
  TDATransaction* tr = UsedUpdateTransaction();
  if (tr == nullptr || !tr->HasUndoneRows() || Service() == nullptr) return;
  // Both the old and the new key are forgotten, because a change of key touches the row under each
  // of them.
  for (const bool old : {true, false}) {
    TRowValues keys;
    for (TField* k : Service()->KeyFields()) keys.emplace_back(k, updater::RecordValue(*this, k, old));
    if (const String key = PostedRowKey(keys); !key.empty()) tr->ForgetUndoneRow(key);
  }
}

// Adds to marked the values that other datasets' posts of the same row recorded since this row's
// last entry. Without them a rollback to a savepoint before those posts would give back values
// that this dataset read after them.
void TCustomDADataSet::TakeEarlierPosts(TDATransaction* tr, uint64_t serial,
                                        std::vector<std::pair<uint64_t, TRowValues>>& marked, bool first,
                                        uint64_t mark, const String& key, const TRowValues& before) {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr || key.empty()) return;
  const uint64_t after = first ? 0 : marked.back().first;
  // The other datasets that posted a row of this key in `tr`: one that
  // deleted it or moved it away leaves another row under the key, which
  // this one may have read, and nothing is taken.
  std::vector<std::pair<TCustomDADataSet*, uint64_t>> posted;
  for (int i = 0; i < c->DataSetCount(); ++i) {
    auto* other = dynamic_cast<TCustomDADataSet*>(c->DataSets(i));
    if (other == nullptr || other == this || other->posted_transaction_ != tr ||
        other->posted_generation_ != tr->StartGeneration())
      continue;
    const auto found = other->posted_by_key_.find(key);
    if (found == other->posted_by_key_.end()) continue;
    if (other->moved_in_transaction_.contains(found->second)) return;
    posted.emplace_back(other, found->second);
  }
  const TDATransaction::TClosedRow* closed = tr->ClosedRow(key);
  if (closed != nullptr && closed->moved.has_value()) return;
  // The same rule within this dataset: if another of its rows was deleted or moved away from this
  // key, the key now names a different row and nothing is taken.
  if (const auto own = posted_by_key_.find(key);
      own != posted_by_key_.end() && own->second != serial && moved_in_transaction_.contains(own->second))
    return;
  // Ordered by mark, so appending the entries at the end keeps marked ascending, which the
  // searches by mark rely on.
  std::map<uint64_t, TRowValues> taken;
  // This row's values, those of the table's columns as `kept_value` (by
  // column) gives them (a computed column or another table's is not the
  // table's).
  auto take = [&](uint64_t m, const auto& kept_value) {
    // Accepts marks after the last entry up to the current one, the first source winning. With the
    // last entry at 2 and the current mark at 5, entries at 3 and 5 are taken while 2 and 7 are
    // not. For a first post there is no lower limit, so mark 0 qualifies too.
    if ((!first && m <= after) || m > mark || taken.contains(m)) return;
    // Starting from this row's own values leaves any column the other dataset did not record as it
    // was.
    TRowValues merged = before;
    for (auto& [f, v] : merged) {
      if (!Service()->IsUpdatingTableField(f)) continue;
      if (const Variant* kept = kept_value(Service()->ActualFieldName(f))) v = *kept;
    }
    taken.emplace(m, std::move(merged));
  };
  for (const auto& [other, serial] : posted) {
    const auto row = other->posted_in_transaction_.find(serial);
    if (row == other->posted_in_transaction_.end()) continue;
    for (const auto& [m, values] : row->second) {
      take(m, [&](const String& column) -> const Variant* {
        for (const auto& [g, kept] : values)
          if (other->Service()->IsUpdatingTableField(g) && other->Service()->ActualFieldName(g) == column)
            return &kept;
        return nullptr;
      });
    }
  }
  // Then what datasets closed since kept.
  if (closed != nullptr) {
    for (const auto& [m, columns] : closed->marked) {
      take(m, [&](const String& column) -> const Variant* {
        for (const auto& [name, kept] : columns)
          if (name == column) return &kept;
        return nullptr;
      });
    }
  }
  for (auto& [m, values] : taken) marked.emplace_back(m, std::move(values));
}

size_t TCustomDADataSet::PostedRowCopies() const {
  size_t copies = 0;
  // Counts stored sets of values, not rows: a row with entries at two marks adds 2.
  for (const auto& [serial, marked] : posted_in_transaction_) copies += marked.size();
  return copies;
}

void TCustomDADataSet::HandOverPostedRows() {
  TDATransaction* tr = UsedUpdateTransaction();
  // Rows are handed over just while the transaction they were posted in is still running in the
  // same start; otherwise the lists describe work already finished.
  if (tr == nullptr || tr != posted_transaction_ || posted_generation_ != tr->StartGeneration() || !tr->Active() ||
      Service() == nullptr)
    return;
  // Walking the key index means rows without a usable key are not handed over, as no other dataset
  // could look them up.
  for (const auto& [key, serial] : posted_by_key_) {
    TDATransaction::TClosedRow row;
    if (const auto moved = moved_in_transaction_.find(serial); moved != moved_in_transaction_.end())
      row.moved = moved->second;
    if (const auto posted = posted_in_transaction_.find(serial); posted != posted_in_transaction_.end()) {
      for (const auto& [mark, values] : posted->second) {
        auto& columns = row.marked.emplace_back(mark, std::vector<std::pair<String, Variant>>()).second;
        for (const auto& [f, v] : values)
          if (Service()->IsUpdatingTableField(f)) columns.emplace_back(Service()->ActualFieldName(f), v);
      }
    }
    tr->KeepClosedRow(key, std::move(row));
  }
}

// Clears what belongs to the running transaction. undone_posts_ and committed_doubts_ are left
// alone, because they describe outcomes that must outlast it. The generation is not reset: the
// null transaction already makes the next post start afresh.
void TCustomDADataSet::ForgetPostedRows() {
  posted_transaction_ = nullptr;
  doubted_posts_.clear();
  posted_in_transaction_.clear();
  posted_after_.clear();
  posted_columns_.clear();
  posted_keys_.clear();
  posted_by_key_.clear();
  moved_in_transaction_.clear();
}

const TCustomDADataSet::TRowValues* TCustomDADataSet::ActiveUndonePost() {
  if (CachedUpdates()) return nullptr;
  const TDATransaction* tr = UsedUpdateTransaction();
  const bool others = tr != nullptr && tr->HasUndoneRows();
  // Leaves early when there is nothing to find, before ActiveRowSerial moves the store's cursor.
  // Cached updates do not use this path at all.
  if (undone_posts_.empty() && !others) return nullptr;
  const uint64_t serial = ActiveRowSerial();
  if (const auto it = undone_posts_.find(serial); it != undone_posts_.end()) return &it->second;
  return others ? ReadUndonePost(serial) : nullptr;
}

void TCustomDADataSet::ForgetActiveUndonePost() {
  if (!undone_posts_.empty()) undone_posts_.erase(ActiveRowSerial());
}

uint64_t TCustomDADataSet::ActiveRowSerial() {
  if (!Active() || IRecordSet() == nullptr || IsEmpty()) return 0;
  // The store's current item may differ from the dataset's active record, so the cursor is brought
  // into line before the serial is read. The value 0 stands for no row.
  UpdateCursorPos();
  const dataaccess::TItemHeader* item = IRecordSet()->CurrentItem();
  return item != nullptr ? item->Serial : 0;
}

void TCustomDADataSet::PendRowsOfLostTransaction(TDATransaction* tr) {
  // Rows posted in it: the server holds what it held before them.
  if (posted_transaction_ == tr) {
    // Lists from an earlier start of the same transaction object say nothing about this loss and
    // are just forgotten.
    if (posted_generation_ == tr->StartGeneration())
      for (auto& [serial, marked] : posted_in_transaction_) {
        // Mark 0 takes in all posts of the row. This call reads the oldest values and must come
        // before the next line, which moves them away.
        KeepUndonePosts(tr, serial, 0, marked.front().second);
        undone_posts_.insert_or_assign(serial, std::move(marked.front().second));
      }
    ForgetPostedRows();
  }
  PendAppliedRows(tr, [](uint64_t, TAppliedRow&) { return true; });
  if (applied_transaction_ == tr) {
    applied_transaction_ = nullptr;
    applied_in_transaction_.clear();
  }
}

void TCustomDADataSet::ForgetRowsOfCommittedTransaction(TDATransaction* tr) {
  if (posted_transaction_ == tr) {
    // A row a statement's text may have undone may hold what it held
    // before any of its posts, committed so.
    for (const uint64_t serial : doubted_posts_) {
      const auto row = posted_in_transaction_.find(serial);
      if (row == posted_in_transaction_.end()) continue;
      // All earlier versions are kept, oldest first, since it is not known which of them the
      // server committed. They must be moved out before ForgetPostedRows clears the lists.
      auto& kept = committed_doubts_[serial];
      kept.clear();
      for (auto& [mark, values] : row->second) kept.push_back(std::move(values));
    }
    ForgetPostedRows();
  }
  if (applied_transaction_ == tr) {
    applied_transaction_ = nullptr;
    applied_in_transaction_.clear();
  }
}

void TCustomDADataSet::PendRowsAppliedSince(TDATransaction* tr, uint64_t mark) {
  if (posted_transaction_ == tr && posted_generation_ == tr->StartGeneration()) {
    // A delete or key change gone back from leaves the row under its key.
    std::erase_if(moved_in_transaction_, [mark](const auto& m) { return m.second >= mark; });
    for (auto it = posted_in_transaction_.begin(); it != posted_in_transaction_.end();) {
      auto& marked = it->second;
      // With entries at 1, 4 and 6 and a return to mark 4, the values at 4 become the row's undone
      // values, since they are what it held before the first post undone. Entries 4 and 6 go and 1
      // stays for an earlier rollback.
      const auto since = std::find_if(marked.begin(), marked.end(), [mark](const auto& m) { return m.first >= mark; });
      if (since != marked.end()) {
        KeepUndonePosts(tr, it->first, mark, since->second);
        undone_posts_.insert_or_assign(it->first, std::move(since->second));
        marked.erase(since, marked.end());
      }
      it = marked.empty() ? posted_in_transaction_.erase(it) : std::next(it);
    }
  }
  PendAppliedRows(tr, [mark](uint64_t, TAppliedRow& row) { return row.mark >= mark; });
}

// Having the serial on the list is not enough: the transaction must still be the one in use,
// active and in the same start.
bool TCustomDADataSet::AppliedInRunningTransaction(uint64_t serial) {
  if (applied_in_transaction_.empty() || !applied_in_transaction_.contains(serial)) return false;
  TDATransaction* tr = UsedUpdateTransaction();
  return tr != nullptr && tr == applied_transaction_ && tr->Active() && applied_generation_ == tr->StartGeneration();
}

bool TCustomDADataSet::HoldsAppliedInRunningTransaction() {
  if (applied_in_transaction_.empty() || IRecordSet() == nullptr) return false;
  TDATransaction* tr = UsedUpdateTransaction();
  if (tr == nullptr || tr != applied_transaction_ || !tr->Active() || applied_generation_ != tr->StartGeneration())
    return false;
  // The list may name rows that have left the cache or are no longer marked as applied, so the
  // cache itself is searched for a row that a rollback would make pending again.
  for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next)
    if (e->Item->UpdateResult == dataaccess::urApplied && applied_in_transaction_.contains(e->Item->Serial))
      return true;
  return false;
}

void TCustomDADataSet::DoubtRowsPosted(TDATransaction* tr, uint64_t since) {
  if (posted_transaction_ == tr && posted_generation_ == tr->StartGeneration())
    for (const auto& [serial, marked] : posted_in_transaction_)
      if (!marked.empty() && marked.back().first >= since) doubted_posts_.insert(serial);
  const bool walked = PendAppliedRows(tr, [this, since](uint64_t serial, TAppliedRow& row) {
    if (row.mark < since) return false;
    doubted_changes_.insert_or_assign(serial, std::move(row.values));
    return true;
  });
  // From mark 0 the whole transaction is in doubt, so entries whose rows were not met in the cache
  // are dropped too. If the cache could not be walked, the list is kept.
  if (walked && since == 0) applied_in_transaction_.clear();
}

// Sets applied rows back to pending where the callback agrees. The callback may move values out of
// the entry, which is erased straight after it returns true. The result tells whether the cache
// was walked, not whether a row changed.
bool TCustomDADataSet::PendAppliedRows(TDATransaction* tr, const std::function<bool(uint64_t, TAppliedRow&)>& pend) {
  if (applied_transaction_ != tr || applied_generation_ != tr->StartGeneration() || !Active() ||
      IRecordSet() == nullptr)
    return false;
  for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next) {
    if (e->Item->UpdateResult != dataaccess::urApplied) continue;
    const auto it = applied_in_transaction_.find(e->Item->Serial);
    if (it == applied_in_transaction_.end() || !pend(it->first, it->second)) continue;
    e->Item->UpdateResult = dataaccess::urNone;
    applied_in_transaction_.erase(it);
  }
  return true;
}

// The record being applied is the store's current item (the cursor is
// elsewhere).
bool TCustomDADataSet::ApplyingDoubtedChange() {
  if (doubted_changes_.empty() || !InCacheProcessing() || IRecordSet() == nullptr) return false;
  const dataaccess::TItemHeader* item = IRecordSet()->CurrentItem();
  return item != nullptr && doubted_changes_.contains(item->Serial);
}

const TCustomDADataSet::TRowValues* TCustomDADataSet::DoubtedChangeValues() {
  if (doubted_changes_.empty() || !InCacheProcessing() || IRecordSet() == nullptr) return nullptr;
  const dataaccess::TItemHeader* item = IRecordSet()->CurrentItem();
  if (item == nullptr) return nullptr;
  const auto it = doubted_changes_.find(item->Serial);
  // A doubted change recorded without values also gives null, so ApplyingDoubtedChange can be true
  // while this has nothing to return.
  return it != doubted_changes_.end() && !it->second.empty() ? &it->second : nullptr;
}

void TCustomDADataSet::NoteAppliedValues(TRowValues values) {
  if (!InCacheProcessing() || IRecordSet() == nullptr) return;
  if (const dataaccess::TItemHeader* item = IRecordSet()->CurrentItem())
    applying_values_.insert_or_assign(item->Serial, std::move(values));
}

// Handles deleting a row whose insert may or may not have reached the server. Treated as a plain
// pending insert, the delete could vanish locally and leave a row behind on the server.
void TCustomDADataSet::DeletingDoubtedInsert() {
  if (doubted_changes_.empty() || !CachedUpdates() || IRecordSet() == nullptr) return;
  const uint64_t serial = ActiveRowSerial();
  if (!doubted_changes_.contains(serial)) return;
  for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next) {
    if (e->Item->Serial != serial) continue;
    // Applied, the store turns the insert into a delete of its row.
    if (e->Item->Status == dataaccess::isAppended && e->Item->UpdateResult != dataaccess::urApplied)
      e->Item->UpdateResult = dataaccess::urApplied;
    return;
  }
}

void TCustomDADataSet::ForgetDoubtedChange() {
  if (doubted_changes_.empty() || !InCacheProcessing() || IRecordSet() == nullptr) return;
  if (const dataaccess::TItemHeader* item = IRecordSet()->CurrentItem()) doubted_changes_.erase(item->Serial);
}

bool TCustomDADataSet::ActivePostDoubted() {
  // Both lists are tested first so that the usual case does not move the store's cursor. Under
  // cached updates doubts are tracked in doubted_changes_ instead.
  if ((doubted_posts_.empty() && committed_doubts_.empty()) || CachedUpdates()) return false;
  const uint64_t serial = ActiveRowSerial();
  return doubted_posts_.contains(serial) || committed_doubts_.contains(serial);
}

// Decides a doubted post by asking held about each recorded earlier version, newest first. A match
// means the posts from that version on did not last, and its values become the row's undone
// values. No match returns false. The doubt is removed either way, so the question is asked once.
bool TCustomDADataSet::SettleDoubtedPost(const std::function<bool(const TRowValues&)>& held) {
  const uint64_t serial = ActiveRowSerial();
  doubted_posts_.erase(serial);
  if (const auto committed = committed_doubts_.find(serial); committed != committed_doubts_.end()) {
    // Moved out before the entry is erased, since the loop still needs the versions.
    std::vector<TRowValues> kept = std::move(committed->second);
    committed_doubts_.erase(committed);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (!held(*it)) continue;
      undone_posts_.insert_or_assign(serial, std::move(*it));
      return true;
    }
    return false;
  }
  const auto row = posted_in_transaction_.find(serial);
  if (row == posted_in_transaction_.end()) return false;
  auto& marked = row->second;
  for (auto it = marked.end(); it != marked.begin();) {
    --it;
    if (!held(it->second)) continue;
    const uint64_t mark = it->first;
    // A delete or key change made at or after the matching mark was undone with the post, so the
    // row is under its old key again.
    if (const auto moved = moved_in_transaction_.find(serial);
        moved != moved_in_transaction_.end() && moved->second >= mark)
      moved_in_transaction_.erase(moved);
    undone_posts_.insert_or_assign(serial, std::move(it->second));
    // With entries at 1, 4 and 6, a mismatch at 6 and a match at 4 remove 4 and 6 and leave 1, the
    // same result as a rollback to mark 4.
    marked.erase(it, marked.end());
    if (marked.empty()) posted_in_transaction_.erase(row);
    return true;
  }
  return false;
}

void TCustomDADataSet::UpdatesCancelled() { doubted_changes_.clear(); }

void TCustomDADataSet::RevertingRecord() {
  if (doubted_changes_.empty() || IRecordSet() == nullptr) return;
  // Reverting concerns one record, so just its doubt goes; UpdatesCancelled drops them all.
  if (const dataaccess::TItemHeader* item = IRecordSet()->CurrentItem()) doubted_changes_.erase(item->Serial);
}

void TCustomDADataSet::ForgettingAppliedUpdates() {
  doubted_changes_.clear();
  TDATransaction* tr = UsedUpdateTransaction();
  // Checked before the fields below are cleared, because afterwards nothing here would show that
  // the running transaction still holds applied rows.
  if (tr != nullptr && tr == applied_transaction_ && tr->Active() && applied_generation_ == tr->StartGeneration() &&
      !applied_in_transaction_.empty())
    tr->NotePosted();
  applied_transaction_ = nullptr;
  applied_in_transaction_.clear();
}

}  // namespace uni

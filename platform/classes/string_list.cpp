/*
 * Keeps lines and their attached objects as separately allocated items and announces edits through
 * Changing and Changed, which stay silent while an update is open. Sorted mode needs the items in
 * CompareStrings order, because Find searches by halving. Add therefore lets Find choose the
 * place, Put, Insert and Move refuse to work on a sorted list, and a change of case sensitivity
 * sorts again. AddItems picks single adds or one big sort by the size of the batch.
 */
#include "platform/classes/string_list.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace platform {

namespace {

[[noreturn]] void IndexError(int index) {
  throw EStringListError(u"List index out of bounds (" + S(std::to_string(index)) + u")");
}

[[noreturn]] void SortedListError() { throw EStringListError(u"Operation not allowed on sorted list"); }

[[noreturn]] void DuplicateError() { throw EStringListError(u"String list does not allow duplicates"); }

void FreeObject(TObject* object) {
  if (object) object->Free();
}

}  // namespace

PLATFORM_CLASS_INFO(TStringList) {}

TStringList::TStringList() = default;

TStringList::TStringList(bool owns_objects) : owns_objects_(owns_objects) {}

TStringList::~TStringList() {
  // The handlers go first, so nothing that happens while the objects are freed can call them with
  // a list that is being destroyed.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (owns_objects_) {
    for (const auto& item : items_) FreeObject(item->object);
  }
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) IndexError(index);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

int TStringList::CompareStrings(const String& s1, const String& s2) const {
  return StringSortCompare(s1, s2, case_sensitive_);
}

String TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[index]->string;
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[index]->object;
}

// A new text could belong elsewhere in the order, so a sorted list refuses it. The attached object
// stays with the line.
void TStringList::Put(int index, const String& s) {
  if (sorted_) SortedListError();
  CheckIndex(index);
  Changing();
  items_[index]->string = s;
  Changed();
}

// The order depends on the text alone, so this works on a sorted list too. The previous object is
// not freed here, even when the list owns its objects.
void TStringList::PutObject(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[index]->object = object;
  Changed();
}

String TStringList::GetTextStr() const {
  std::size_t length = 0;
  // The 2 is for the CR and LF after each line, so the text is built without growing its buffer.
  for (const auto& item : items_) length += item->string.size() + 2;
  String text;
  text.reserve(length);
  for (const auto& item : items_) {
    text += item->string;
    text += u"\r\n";
  }
  return text;
}

// On a match the search goes on to the left under dupAccept, so low ends at the first of the equal
// lines; otherwise low = i passes high and stops the loop at once. Looking for d in a, c, e: i = 1
// finds c and sets low to 2, i = 2 finds e and sets high to 1, and index becomes 2, the place
// where d belongs.
bool TStringList::Find(const String& s, int& index) const {
  bool found = false;
  int low = 0;
  int high = GetCount() - 1;
  while (low <= high) {
    const int i = low + (high - low) / 2;
    const int c = CompareStrings(items_[i]->string, s);
    if (c < 0) {
      low = i + 1;
    } else {
      high = i - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) low = i;
      }
    }
  }
  index = low;
  return found;
}

int TStringList::IndexOf(const String& s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (CompareStrings(items_[i]->string, s) == 0) return i;
  }
  return -1;
}

int TStringList::Add(const String& s) { return AddObject(s, nullptr); }

// The index starts as the end of the list, and in a sorted list Find overwrites it with the proper
// place. Under dupIgnore the line already there keeps its own object and the given one is not
// attached. Under dupAccept the new line goes before its equals.
int TStringList::AddObject(const String& s, TObject* object) {
  int index = GetCount();
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) DuplicateError();
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Insert(int index, const String& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const String& s, TObject* object) {
  if (sorted_) SortedListError();
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > GetCount()) IndexError(index);
  InsertItem(index, s, object);
}

void TStringList::InsertItem(int index, const String& s, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, std::make_unique<Item>(Item{s, object}));
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  // The object is freed after its line has left the list, so a destructor that looks at the list
  // no longer finds it.
  TObject* object = items_[index]->object;
  items_.erase(items_.begin() + index);
  if (owns_objects_) FreeObject(object);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  // The items move to a local vector, so the list is already empty while the objects are freed.
  std::vector<std::unique_ptr<Item>> old;
  old.swap(items_);
  if (owns_objects_) {
    for (const auto& item : old) FreeObject(item->object);
  }
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[index1], items_[index2]);
  Changed();
}

void TStringList::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  if (sorted_) SortedListError();
  CheckIndex(cur_index);
  CheckIndex(new_index);
  Changing();
  const auto cur = items_.begin() + cur_index;
  const auto to = items_.begin() + new_index;
  // Only the stretch between the two places is rotated. In a b c d e, moving 1 to 3 gives a c d b
  // e, and moving 3 to 1 gives a d b c e.
  if (cur_index < new_index) {
    std::rotate(cur, cur + 1, to + 1);
  } else {
    std::rotate(to, cur, cur + 1);
  }
  Changed();
}

void TStringList::Sort() {
  if (sorted_ || GetCount() < 2) return;
  Changing();
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const auto& a, const auto& b) { return CompareStrings(a->string, b->string) < 0; });
  Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (sorted_ || GetCount() < 2) return;
  Changing();
  // The lines stay in place while the comparison reads them; only the
  // order is sorted, then applied.
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(this, a, b) < 0; });
  std::vector<std::unique_ptr<Item>> sorted;
  sorted.reserve(items_.size());
  // Only the pointers move, so no text is copied; items_ is unusable from here until the swap.
  for (const int i : order) sorted.push_back(std::move(items_[i]));
  items_.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sort leaves a list alone once sorted_ is set, so the flag may go up only afterwards.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive == case_sensitive_) return;
  case_sensitive_ = case_sensitive;
  if (sorted_) {
    // Lines in order under the old comparison may be out of order under the new one. The flag is
    // lowered for the moment because Sort would otherwise return at once.
    sorted_ = false;
    Sort();
    sorted_ = true;
  }
}

void TStringList::AddItems(std::vector<std::pair<String, TObject*>> items) {
  // One sort of everything is used when the batch is at least a 32nd of the list: with 3200 lines
  // present, from 100 new ones on. A smaller batch goes through the inherited loop, where each
  // line is placed by its own binary search.
  if (sorted_ && !items.empty() && (items_.empty() || items.size() * 32 >= items_.size())) {
    AddSorted(std::move(items));
    return;
  }
  if (sorted_) {
    TStrings::AddItems(std::move(items));
    return;
  }
  Changing();
  items_.reserve(items_.size() + items.size());
  for (auto& [s, object] : items) items_.push_back(std::make_unique<Item>(Item{std::move(s), object}));
  Changed();
}

// Many lines into a sorted list at once, with the same result as adding
// them one by one: sort everything, then settle each run of equal lines as
// the duplicates policy would have.
void TStringList::AddSorted(std::vector<std::pair<String, TObject*>> items) {
  struct Entry {
    std::unique_ptr<Item> item;
    std::size_t order;  // existing lines come first
    bool existing;
  };
  const std::size_t existing_count = items_.size();
  std::vector<Entry> all;
  all.reserve(existing_count + items.size());
  for (std::size_t i = 0; i < existing_count; ++i) all.push_back(Entry{std::move(items_[i]), i, true});
  for (std::size_t k = 0; k < items.size(); ++k) {
    // New entries are numbered on from the existing ones: with 5 lines present the third new one
    // gets order 7.
    all.push_back(Entry{std::make_unique<Item>(Item{std::move(items[k].first), items[k].second}), existing_count + k,
                        false});
  }
  // Stability keeps each run of equal lines in ascending order, which the search for first_new and
  // the dupError test below rely on.
  std::stable_sort(all.begin(), all.end(),
                   [this](const Entry& a, const Entry& b) { return CompareStrings(a.item->string, b.item->string) < 0; });

  // Runs of equal lines: [begin, end), the existing ones first, then the new
  // ones in the order they were given.
  struct Run {
    std::size_t begin, first_new, end;
  };
  std::vector<Run> runs;
  for (std::size_t r = 0; r < all.size();) {
    std::size_t e = r + 1;
    while (e < all.size() && CompareStrings(all[r].item->string, all[e].item->string) == 0) ++e;
    std::size_t first_new = r;
    while (first_new < e && all[first_new].existing) ++first_new;
    runs.push_back(Run{r, first_new, e});
    r = e;
  }

  // With dupError the one-by-one adds stop at the first new line that
  // meets an equal one; the lines before it stay.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t offender = kNone;
  if (duplicates_ == dupError) {
    for (const Run& run : runs) {
      const std::size_t new_count = run.end - run.first_new;
      if (new_count == 0) continue;
      // A new line collides at once if the run holds an existing one; otherwise the second new
      // line is the first to collide. With b present (order 0) and a, c, c, b added (orders 1 to
      // 4), the run of c gives 3 and the run of b gives 4, so the offender is 3 and the list ends
      // as a, b, c.
      if (run.first_new > run.begin) {
        offender = std::min(offender, all[run.first_new].order);
      } else if (new_count >= 2) {
        offender = std::min(offender, all[run.first_new + 1].order);
      }
    }
  }

  Changing();
  items_.clear();
  items_.reserve(all.size());
  for (const Run& run : runs) {
    if (offender != kNone) {
      for (std::size_t i = run.begin; i < run.end; ++i) {
        // Existing lines pass this test in any case, since their orders lie below those of the new
        // ones.
        if (all[i].order < offender) items_.push_back(std::move(all[i].item));
      }
    } else if (duplicates_ == dupAccept) {
      // Each new line went in before the equal lines already there.
      for (std::size_t i = run.end; i > run.first_new; --i) items_.push_back(std::move(all[i - 1].item));
      for (std::size_t i = run.begin; i < run.first_new; ++i) items_.push_back(std::move(all[i].item));
    } else {
      // Under dupIgnore the existing lines all stay and the new ones are dropped; a run without
      // existing lines keeps its first. Two old and three new equal lines leave two, three new
      // ones alone leave one.
      const std::size_t keep_end = run.first_new > run.begin ? run.first_new : run.begin + 1;
      for (std::size_t i = run.begin; i < keep_end; ++i) items_.push_back(std::move(all[i].item));
    }
  }
  Changed();
  // Raised last, when the kept lines are in place and Changed has matched the earlier Changing.
  if (offender != kNone) DuplicateError();
}

}  // namespace platform

// TMemData: the IndexFieldNames text, sorting the list and moving an edited
// record to its place.
#include "dataaccess/common/mem_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dataaccess/common/bool_parser.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

[[noreturn]] void InvalidFormat() { throw platform::Exception(u"Invalid IndexFieldNames format!"); }

bool IsColumnSeparator(int code, const String& lexem) {
  return code == lxSymbol && (lexem == u";" || lexem == u",");
}

}  // namespace

void TMemData::SetIndexFieldNames(const String& value) {
  index_field_names_ = value;
  if (active_) {
    ParseIndexFieldNames();
    SortItems();
  } else if (prepared_) {
    ParseIndexFieldNames();
  }
}

void TMemData::SetSortDefaults(TSortColumn* sort_column) {
  sort_column->DescendingOrder = false;
  sort_column->SortType = stCaseSensitive;
}

// list:     { column | ";" | "," }
// column:   name { modifier }
// name:     identifier | string | "[" { lexeme } "]"
// modifier: ASC | DESC | CIS | CS | BIN   (one direction, one comparison)
void TMemData::ParseIndexFieldNames() {
  ClearSortColumns();
  if (platform::Trim(index_field_names_).empty()) return;
  TBoolParser parser(index_field_names_);
  String lexem;
  int code = parser.GetNext(lexem);
  while (code != lxEnd) {
    if (IsColumnSeparator(code, lexem)) {
      code = parser.GetNext(lexem);
      continue;
    }
    String name;
    if (code == lxIdentifier || code == lxString) {
      name = lexem;
    } else if (code == lcOpenBracket) {
      parser.SetOmitBlank(false);
      for (code = parser.GetNext(lexem); code != lcCloseBracket && code != lxEnd; code = parser.GetNext(lexem))
        name += lexem;
      parser.SetOmitBlank(true);
    } else {
      InvalidFormat();
    }
    TFieldDesc* fd = FindField(name);
    if (fd == nullptr) throw platform::Exception(u"Field " + name + u" not found");
    TSortColumn* column = index_fields_.Add();
    column->FieldDesc = fd;
    SetSortDefaults(column);
    bool direction_set = false;
    bool type_set = false;
    for (code = code == lxEnd ? lxEnd : parser.GetNext(lexem); code != lxEnd && !IsColumnSeparator(code, lexem);
         code = parser.GetNext(lexem)) {
      if (code != lxIdentifier) InvalidFormat();
      const String word = platform::UpperCase(lexem);
      if (word == u"DESC" || word == u"ASC") {
        if (direction_set) InvalidFormat();
        direction_set = true;
        column->DescendingOrder = word == u"DESC";
      } else if (word == u"CIS" || word == u"CS" || word == u"BIN") {
        if (type_set) InvalidFormat();
        type_set = true;
        column->SortType = word == u"CIS" ? stCaseInsensitive : word == u"CS" ? stCaseSensitive : stBinary;
      } else {
        InvalidFormat();
      }
    }
  }
}

int TMemData::CompareRecs(void* rec_buf1, void* rec_buf2) {
  // Calculated columns compare full buffers that OnGetCachedBuffer fills
  // from the two records, once per comparison.
  std::vector<uint64_t> calc1;
  std::vector<uint64_t> calc2;
  for (int i = 0; i < index_fields_.Count(); ++i) {
    TSortColumn* column = index_fields_.Items(i);
    void* r1 = rec_buf1;
    void* r2 = rec_buf2;
    if (column->FieldDesc->FieldDescKind() == fdkCalculated) {
      if (calc1.empty()) {
        const size_t size = static_cast<size_t>(record_size_ + calc_record_size_);
        calc1.assign((size + 7) / 8, 0);
        calc2.assign((size + 7) / 8, 0);
        std::memcpy(calc1.data(), rec_buf1, static_cast<size_t>(record_size_));
        std::memcpy(calc2.data(), rec_buf2, static_cast<size_t>(record_size_));
        if (on_get_cached_buffer_) {
          on_get_cached_buffer_(calc1.data(), rec_buf1);
          on_get_cached_buffer_(calc2.data(), rec_buf2);
        }
      }
      r1 = calc1.data();
      r2 = calc2.data();
    }
    const int result = CompareFields(r1, r2, column);
    if (result != 0) return column->DescendingOrder ? -result : result;
  }
  return 0;
}

// A stable merge sort of the item pointers; the list is relinked only once
// every comparison has succeeded.
void TMemData::SortItems() {
  if (!HasSortColumns() || first_item_ == nullptr) return;
  std::vector<TItemHeader*> items;
  for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) items.push_back(item);
  std::stable_sort(items.begin(), items.end(),
                   [this](TItemHeader* a, TItemHeader* b) { return CompareRecs(ItemRec(a), ItemRec(b)) < 0; });
  TItemHeader* prev = nullptr;
  for (TItemHeader* item : items) {
    item->Prev = prev;
    if (prev != nullptr) prev->Next = item;
    prev = item;
  }
  prev->Next = nullptr;
  first_item_ = items.front();
  last_item_ = items.back();
  ReorderItems(nullptr, roFull);
}

// The item moves past every neighbour it compares less (greater) than; an
// equal neighbour stops it, so an edit that keeps the key keeps the place.
void TMemData::Reposition(TItemHeader* item, int direction) {
  if (direction == 0) return;
  TItemHeader* target = item;
  if (direction < 0) {
    while (target->Prev != nullptr && CompareRecs(ItemRec(item), ItemRec(target->Prev)) < 0) target = target->Prev;
  } else {
    while (target->Next != nullptr && CompareRecs(ItemRec(item), ItemRec(target->Next)) > 0) target = target->Next;
  }
  if (target == item) return;
  // Unlink, then link before (moving back) or after (moving on) the target.
  if (item->Prev != nullptr)
    item->Prev->Next = item->Next;
  else
    first_item_ = item->Next;
  if (item->Next != nullptr)
    item->Next->Prev = item->Prev;
  else
    last_item_ = item->Prev;
  if (direction < 0) {
    item->Prev = target->Prev;
    item->Next = target;
    if (target->Prev != nullptr)
      target->Prev->Next = item;
    else
      first_item_ = item;
    target->Prev = item;
  } else {
    item->Next = target->Next;
    item->Prev = target;
    if (target->Next != nullptr)
      target->Next->Prev = item;
    else
      last_item_ = item;
    target->Next = item;
  }
  rec_no_cache_.clear();
}

}  // namespace dataaccess

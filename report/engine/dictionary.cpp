// The dictionary of prepared pages.
#include "report/engine/dictionary.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/core/numconv.h"
#include "platform/core/sort_key.h"
#include "platform/core/sysstr.h"

namespace report {

PLATFORM_CLASS_INFO(TqvxDictionary) {}

using platform::String;

void TqvxDictionary::Clear() {
  names_.clear();
  source_names_.clear();
  taken_.clear();
  sorted_names_.clear();
  sorted_ = false;
}

void TqvxDictionary::Add(const String& name, const String& source_name, platform::TObject* obj) {
  source_names_.push_back({source_name, obj});
  const int index = static_cast<int>(source_names_.size() - 1);
  // A name already there in any letter case keeps its first source.
  auto [it, added] = names_.try_emplace(platform::AnsiSortKey(name, false));
  if (added) it->second = {name, index};
  sorted_ = false;
  MarkTaken(name);
}

// Every way of reading the name as a base and a number without leading
// zeros counts ("b21" is b + 21 and b2 + 1).
void TqvxDictionary::MarkTaken(const String& name) {
  size_t first_digit = name.size();
  while (first_digit > 0 && name[first_digit - 1] >= u'0' && name[first_digit - 1] <= u'9') --first_digit;
  if (first_digit == name.size()) return;
  // Upper-casing keeps every character's length, so the bases are the
  // prefixes of the upper-cased name.
  const String upper = platform::AnsiUpperCase(name);
  // The number from `start` on, built from the last digit backwards.
  int64_t n = 0;
  int64_t scale = 1;
  // Numbers of more than nine digits are not read.
  for (size_t start = name.size(); start-- > first_digit && name.size() - start <= 9;) {
    n += (name[start] - u'0') * scale;
    scale *= 10;
    if (name[start] == u'0') continue;
    const std::u16string_view base(upper.data(), start);
    auto it = taken_.find(base);
    if (it == taken_.end()) it = taken_.emplace(String(base), TqvxTaken()).first;
    it->second.emplace(static_cast<int>(n), static_cast<int>(n) + 1);
  }
}

int TqvxDictionary::FirstFree(TqvxTaken& taken, int n) {
  int free = n;
  for (auto link = taken.find(free); link != taken.end(); link = taken.find(free)) free = link->second;
  // Every number passed on the way now links straight to the free one.
  for (auto link = taken.find(n); link != taken.end() && link->second != free; link = taken.find(n)) {
    n = link->second;
    link->second = free;
  }
  return free;
}

String TqvxDictionary::AddUnique(const String& base, const String& source_name, platform::TObject* obj) {
  String name = CreateUniqueName(base);
  Add(name, source_name, obj);
  return name;
}

String TqvxDictionary::CreateUniqueName(const String& base) const {
  auto it = taken_.find(std::u16string_view(platform::AnsiUpperCase(base)));
  // With no alias of that base the halving ends at 1, and 1 is free.
  if (it == taken_.end()) return base + u'1';
  TqvxTaken& taken = it->second;
  int n = 10000;
  while (n > 1) {
    if (taken.contains(n)) break;
    n /= 2;
  }
  return base + platform::IntToStr(FirstFree(taken, n));
}

platform::TObject* TqvxDictionary::GetObject(const String& name) const {
  auto it = names_.find(platform::AnsiSortKey(name, false));
  return it == names_.end() ? nullptr : source_names_[static_cast<size_t>(it->second.index)].Object;
}

String TqvxDictionary::GetSourceName(const String& name) const {
  auto it = names_.find(platform::AnsiSortKey(name, false));
  return it == names_.end() ? String() : source_names_[static_cast<size_t>(it->second.index)].SourceName;
}

const TqvxDictionary::TqvxNames& TqvxDictionary::Names() const {
  if (!sorted_) {
    std::vector<const std::pair<const std::string, TqvxAlias>*> order;
    order.reserve(names_.size());
    for (const auto& entry : names_) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    sorted_names_.clear();
    sorted_names_.reserve(order.size());
    for (auto* entry : order) sorted_names_.emplace_back(entry->second.name, entry->second.index);
    sorted_ = true;
  }
  return sorted_names_;
}

}  // namespace report

// The dictionary of prepared pages.
#include "report/engine/dictionary.h"

#include "platform/classes/class_describer.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"

namespace report {

PLATFORM_CLASS_INFO(TqvxDictionary) {}

using platform::String;

bool TqvxDictionary::TqvxLess::operator()(const String& a, const String& b) const {
  return platform::AnsiCompareText(a, b) < 0;
}

void TqvxDictionary::Clear() {
  names_.clear();
  source_names_.clear();
  taken_.clear();
}

void TqvxDictionary::Add(const String& name, const String& source_name, platform::TObject* obj) {
  source_names_.push_back({source_name, obj});
  names_[name] = static_cast<int>(source_names_.size() - 1);
  MarkTaken(name);
}

// Every way of reading the name as a base and a number without leading
// zeros counts ("b21" is b + 21 and b2 + 1).
void TqvxDictionary::MarkTaken(const String& name) {
  size_t first_digit = name.size();
  while (first_digit > 0 && name[first_digit - 1] >= u'0' && name[first_digit - 1] <= u'9') --first_digit;
  for (size_t start = first_digit; start < name.size(); ++start) {
    if (name[start] == u'0' || name.size() - start > 9) continue;
    const int n = platform::StrToInt(name.substr(start));
    taken_[platform::AnsiUpperCase(name.substr(0, start))].emplace(n, n + 1);
  }
}

bool TqvxDictionary::IsTaken(const String& base, int n) const {
  auto it = taken_.find(platform::AnsiUpperCase(base));
  return it != taken_.end() && it->second.contains(n);
}

int TqvxDictionary::FirstFree(const String& base, int n) const {
  auto it = taken_.find(platform::AnsiUpperCase(base));
  if (it == taken_.end()) return n;
  TqvxTaken& taken = it->second;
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
  int n = 10000;
  while (n > 1) {
    if (IsTaken(base, n)) break;
    n /= 2;
  }
  return base + platform::IntToStr(FirstFree(base, n));
}

platform::TObject* TqvxDictionary::GetObject(const String& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : source_names_[static_cast<size_t>(it->second)].Object;
}

String TqvxDictionary::GetSourceName(const String& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? String() : source_names_[static_cast<size_t>(it->second)].SourceName;
}

}  // namespace report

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
}

void TqvxDictionary::Add(const String& name, const String& source_name, platform::TObject* obj) {
  source_names_.push_back({source_name, obj});
  names_[name] = static_cast<int>(source_names_.size() - 1);
}

String TqvxDictionary::AddUnique(const String& base, const String& source_name, platform::TObject* obj) {
  String name = CreateUniqueName(base);
  Add(name, source_name, obj);
  return name;
}

String TqvxDictionary::CreateUniqueName(const String& base) const {
  int n = 10000;
  while (n > 1) {
    if (names_.contains(base + platform::IntToStr(n))) break;
    n /= 2;
  }
  while (names_.contains(base + platform::IntToStr(n))) ++n;
  return base + platform::IntToStr(n);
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

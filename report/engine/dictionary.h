// The dictionary of prepared pages: the short alias (m12, b3) under which a
// prepared object's element names its source object, and the source name
// ("Page0.Memo12") that finds it again after a prepared-report file is
// loaded.
#pragma once

#include <map>
#include <unordered_map>
#include <vector>

#include "platform/classes/object.h"
#include "platform/core/types.h"

namespace report {

class TqvxDictionary : public platform::TObject {
  PLATFORM_CLASS(TqvxDictionary, platform::TObject)

 public:
  struct TqvxSourceEntry {
    platform::String SourceName;
    platform::TObject* Object = nullptr;
  };

  void Clear();
  void Add(const platform::String& name, const platform::String& source_name, platform::TObject* obj);
  // CreateUniqueName(base), added; returns the alias.
  platform::String AddUnique(const platform::String& base, const platform::String& source_name,
                             platform::TObject* obj);
  // base + the first free number of the dense sequence base1, base2, ...
  [[nodiscard]] platform::String CreateUniqueName(const platform::String& base) const;
  // Nil when the alias is absent.
  [[nodiscard]] platform::TObject* GetObject(const platform::String& name) const;
  // Empty when the alias is absent.
  [[nodiscard]] platform::String GetSourceName(const platform::String& name) const;

  // Aliases in their sorted order (without case) with the index of their
  // source entry.
  struct TqvxLess {
    bool operator()(const platform::String& a, const platform::String& b) const;
  };
  [[nodiscard]] const std::map<platform::String, int, TqvxLess>& Names() const { return names_; }
  [[nodiscard]] const std::vector<TqvxSourceEntry>& SourceNames() const { return source_names_; }

 private:
  // Numbers taken after one base (upper case): each links to a number at or
  // above the next one, so the first free number is found without probing
  // the dense sequence name by name.
  using TqvxTaken = std::unordered_map<int, int>;
  void MarkTaken(const platform::String& name);
  [[nodiscard]] bool IsTaken(const platform::String& base, int n) const;
  [[nodiscard]] int FirstFree(const platform::String& base, int n) const;

  std::map<platform::String, int, TqvxLess> names_;
  std::vector<TqvxSourceEntry> source_names_;
  mutable std::unordered_map<platform::String, TqvxTaken> taken_;
};

}  // namespace report

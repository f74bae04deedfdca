// The dictionary of prepared pages: the short alias (m12, b3) under which a
// prepared object's element names its source object, and the source name
// ("Page0.Memo12") that finds it again after a prepared-report file is
// loaded.
#pragma once

#include <string>
#include <string_view>
#include <utility>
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

  // Aliases in their sorted order (without case, as AnsiCompareText
  // orders them) with the index of their source entry.
  using TqvxNames = std::vector<std::pair<platform::String, int>>;
  [[nodiscard]] const TqvxNames& Names() const;
  [[nodiscard]] const std::vector<TqvxSourceEntry>& SourceNames() const { return source_names_; }

 private:
  // Numbers taken after one base (upper case): each links to a number at or
  // above the next one, so the first free number is found without probing
  // the dense sequence name by name.
  using TqvxTaken = std::unordered_map<int, int>;
  struct TqvxBaseHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
  };
  using TqvxTakenByBase = std::unordered_map<platform::String, TqvxTaken, TqvxBaseHash, std::equal_to<>>;
  void MarkTaken(const platform::String& name);
  [[nodiscard]] static int FirstFree(TqvxTaken& taken, int n);

  // An alias under its collation key (platform::AnsiSortKey): aliases that
  // AnsiCompareText finds equal share one entry, the first one's spelling
  // and source entry.
  struct TqvxAlias {
    platform::String name;
    int index = 0;
  };
  std::unordered_map<std::string, TqvxAlias> names_;
  std::vector<TqvxSourceEntry> source_names_;
  mutable TqvxTakenByBase taken_;
  mutable TqvxNames sorted_names_;  // Names(), made when asked for
  mutable bool sorted_ = false;      // whether sorted_names_ is up to date
};

}  // namespace report

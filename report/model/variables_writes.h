// The names of a variables list written in one thread, noted for the
// engine, which puts back what a pass run again wrote to the process's
// global variables.
#pragma once

#include <unordered_set>

#include "platform/core/ustring.h"

namespace platform {
class TCollection;
}  // namespace platform

namespace report {

class TqvxVariables;

// Notes the names of the items of a list written in this thread while it
// lives, however they are reached: an item named, renamed, given a value,
// moved, added, taken out or freed (clearing, assigning or loading the list
// does each). An inner one notes in place of the outer; one for no list
// notes nothing, so that what another report's run writes is not the
// outer's.
class TqvxVariablesWrites {
 public:
  explicit TqvxVariablesWrites(const TqvxVariables* list);
  ~TqvxVariablesWrites();
  TqvxVariablesWrites(const TqvxVariablesWrites&) = delete;
  TqvxVariablesWrites& operator=(const TqvxVariablesWrites&) = delete;

  // Called by the items and the lists.
  static void Note(const platform::TCollection* list, const platform::String& name);
  // Case ignored.
  [[nodiscard]] bool Noted(const platform::String& name) const { return names_.contains(Key(name)); }
  // What names are told apart by.
  [[nodiscard]] static platform::String Key(const platform::String& name);
  [[nodiscard]] bool Empty() const { return names_.empty(); }
  void Clear() { names_.clear(); }

 private:
  const TqvxVariables* list_;
  TqvxVariablesWrites* outer_;
  std::unordered_set<platform::String> names_;  // keys
  static thread_local TqvxVariablesWrites* current_;
};

}  // namespace report

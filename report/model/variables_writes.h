// The names of a variables list written in one thread, noted for the
// engine, which puts back what a pass run again wrote to the process's
// global variables.
#pragma once

#include <vector>

#include "platform/core/ustring.h"

namespace report {

class TqvxVariables;

// Notes the names a list's Set, AddVariable, DeleteVariable and
// DeleteCategory write in this thread while it lives, and those a change
// of the whole list held and holds. An inner one notes
// in place of the outer; one for no list notes nothing, so that what
// another report's run writes is not the outer's.
class TqvxVariablesWrites {
 public:
  explicit TqvxVariablesWrites(const TqvxVariables* list);
  ~TqvxVariablesWrites();
  TqvxVariablesWrites(const TqvxVariablesWrites&) = delete;
  TqvxVariablesWrites& operator=(const TqvxVariablesWrites&) = delete;

  // Called by the lists.
  static void Note(const TqvxVariables* list, const platform::String& name);
  // Every name the list holds: called before and after a change of the
  // whole list (clearing, assigning, loading).
  static void NoteAll(const TqvxVariables* list);
  // Once each, case ignored.
  [[nodiscard]] const std::vector<platform::String>& Names() const { return names_; }
  void Clear() { names_.clear(); }

 private:
  const TqvxVariables* list_;
  TqvxVariablesWrites* outer_;
  std::vector<platform::String> names_;
  static thread_local TqvxVariablesWrites* current_;
};

}  // namespace report

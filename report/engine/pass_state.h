// What a report's script carries from one pass into the next: the values
// of the script's global variables, of its routines' variables (kept from
// call to call), the report's variables and the process's global
// variables the pass writes. Taken before a pass, put back before that
// pass runs again, so that each run of it starts where the first did.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/types.h"
#include "platform/core/variant.h"

namespace script {
class TqsCustomVariable;
class TqsScript;
class TqsStringVariable;
}  // namespace script

namespace report {

class TqvxReport;
class TqvxVariables;
class TqvxVariablesWrites;

class TqvxPassState {
 public:
  explicit TqvxPassState(TqvxReport* report);
  ~TqvxPassState();
  TqvxPassState(const TqvxPassState&) = delete;
  TqvxPassState& operator=(const TqvxPassState&) = delete;

  // Puts the values taken back; names added since keep theirs. A variable
  // that held an object freed meanwhile becomes nil, so that the script
  // makes it again rather than using a dead one; the objects themselves
  // keep what they hold. Routines running meanwhile are left alone. The
  // report's variables, and the global variables written in this thread
  // since (not by another report's run), get their values and places
  // back, an item still in the list as itself (renamed or not), and those
  // added go. An
  // object the script made since stays alive when the variable that held
  // it goes back: nothing here frees it (something the script can reach,
  // such as a property or a list in a list, may hold it still).
  void Restore();

 private:
  struct Taken {
    platform::Variant value;
    bool object;                  // a Variant variable holding a living object
    std::vector<size_t> elements;  // the elements holding living objects
  };
  // The variables of `scope` and of the routines declared in it.
  void Take(script::TqsScript* scope);
  void Put(script::TqsScript* scope) const;
  // The global variables written since.
  void PutGlobals();

  TqvxReport* report_;
  script::TqsScript* script_;
  std::unordered_map<script::TqsCustomVariable*, Taken> values_;
  std::unordered_map<script::TqsStringVariable*, platform::String> texts_;
  std::unique_ptr<TqvxVariables> variables_;
  std::vector<int> variable_ids_;  // of the items standing in the places of variables_
  std::unique_ptr<TqvxVariables> globals_;
  std::vector<int> global_ids_;  // of the items standing in the places of globals_
  std::unique_ptr<TqvxVariablesWrites> global_writes_;
};

}  // namespace report

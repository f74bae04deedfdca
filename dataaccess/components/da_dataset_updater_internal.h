// What the SQL dataset updater's files share: its messages and clean-up
// that must not hide a first failure.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include "platform/db/db_consts.h"

namespace platform {
class TField;
}

namespace uni {
class TCustomDADataSet;
}

namespace uni::updater {

inline constexpr char16_t kConnectionNotDefined[] = u"Connection is not defined";
inline constexpr char16_t kRecordChanged[] = u"Record was changed by another user";

// Values the server keeps as objects of its own, not sent with a change.
inline bool IsServerObjectType(platform::TFieldType type) {
  return type == platform::ftOraBlob || type == platform::ftOraClob;
}

// A field's value before or after the change, dates as the record stores
// them (not rounded as the field shows them).
platform::Variant RecordValue(TCustomDADataSet& ds, platform::TField* f, bool old);

// Whether the updating table's row of the record's key (before the change
// or after it) can be read: the table is known and no key value is NULL.
bool RowReadableByKey(TCustomDADataSet& ds, bool old);

// "k = :K_0 AND ..." over `keys`, named as the change's own statements
// name them.
platform::String KeyCondition(TCustomDADataSet& ds, const std::vector<platform::TField*>& keys);

// Sets `sql` on `query`, its parameters assigned by `bind`.
template <typename Query, typename Bind>
void SetStatement(Query& query, const platform::String& sql, Bind bind) {
  query.Close();
  query.SetParamCheck(true);
  query.Params()->Clear();
  query.SQL()->SetText(sql);
  bind();
}
// Savepoint names are cut to this length.
inline constexpr size_t kSavepointNameLength = 30;

// Runs `f` and ignores a failure: clean-up after a first failure must not
// hide it.
template <typename F>
void Quietly(F f) {
  try {
    f();
  } catch (const platform::Exception&) {
    // The first failure is the one reported.
  }
}

// Runs `body`; when it raises, `release` ends the lock it took and the
// first failure goes on. Ending a lock raises only when the transaction it
// started fails to commit, which loses what other components posted in it:
// the first failure then tells that too.
template <typename Body, typename Release>
void ReleasingLockOnFailure(Body&& body, Release&& release) {
  try {
    body();
  } catch (platform::Exception& first) {
    try {
      release();
    } catch (const platform::Exception& lost) {
      first.SetMessage(first.Message() + u"\n" + lost.Message());
    }
    throw;
  } catch (...) {
    release();
    throw;
  }
}

}  // namespace uni::updater

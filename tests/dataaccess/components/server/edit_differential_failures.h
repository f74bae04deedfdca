// Failures the editing differential test draws at random points (level 7):
// just before a post, delete, cancel, close, apply or cancel of the cache,
// the COMMIT the operation meets is refused by a deferred constraint, fails
// as a serialization failure or ends the session, or a second session ends
// the editing one (inside a lock's transaction, or an edit, as it stands).
// From level 9 on also: the answer to a change's own COMMIT lost (the
// server did the change), the session ended and the connects after it
// refused, and a pessimistic edit's lock refused (the second session holds
// the row) or its session ended.
#pragma once

#include <string>

namespace editdiff {

enum class Failure { kNone, kRefused, kSerialization, kEndAtCommit, kEnded, kAnswerLost, kConnectRefused, kLockRefused };
constexpr int kFailures = 8;

// What the editing session's "kvd.refuse" is set to for a failure at COMMIT
// (the trigger of the test table reads it); empty for none.
inline const char* SettingOf(Failure f) {
  switch (f) {
    case Failure::kRefused: return "on";
    case Failure::kSerialization: return "serialize";
    case Failure::kEndAtCommit: return "end";
    default: return "";
  }
}

inline const char* NameOf(Failure f) {
  switch (f) {
    case Failure::kRefused: return "commit refused";
    case Failure::kSerialization: return "commit not serializable";
    case Failure::kEndAtCommit: return "session ends at commit";
    case Failure::kEnded: return "session ended";
    case Failure::kAnswerLost: return "the commit's answer lost";
    case Failure::kConnectRefused: return "session ended, connects refused";
    case Failure::kLockRefused: return "lock refused";
    default: return "none";
  }
}

inline bool EndsSession(Failure f) { return f == Failure::kEndAtCommit || f == Failure::kEnded; }

// Whether `error` is the failure drawn (a session's end is checked by its
// own message).
inline bool IsFailureDrawn(Failure f, const std::string& error) {
  switch (f) {
    case Failure::kRefused: return error.find("refused at commit") != std::string::npos;
    case Failure::kSerialization: return error.find("could not serialize at commit") != std::string::npos;
    default: return error.find("terminating connection due to administrator command") != std::string::npos;
  }
}

// Whether `error` names changes lost with a transaction.
inline bool NamesLoss(const std::string& error) { return error.find("did not reach") != std::string::npos; }

// What an operation leaves to the user when it fails: a record to post
// again, a record to delete again, pending changes to apply again, a row to
// lock again (a pessimistic edit), or nothing (a cancel or close that
// dropped the user's own change as asked).
enum class Op { kPost, kDelete, kApply, kLock, kDrop };

// Thrown by a step that met a failure which lost changes it named: the
// test checked what was kept, and the user started over from the server's
// rows.
struct GivenUp {};

}  // namespace editdiff

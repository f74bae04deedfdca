// Internal-error checks of the record store, the lexer and the runtime
// helpers: a failed check raises EAssertionFailed naming the unit (MemData,
// CRParser, CLRClasses, MemUtils) and the line. Never used for bad input.
#pragma once

#include "platform/core/sysexcept.h"

#define DA_ASSERT(unit, cond) ((cond) ? (void)0 : ::platform::AssertFailed(unit, __LINE__))
#define DA_ASSERT_MSG(unit, cond, message) \
  ((cond) ? (void)0 : ::platform::AssertFailed(unit, __LINE__, message))

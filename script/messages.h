// The interpreter's 17 messages: global texts with a key each, which a
// host (the report engine) may replace from its own string table.
#pragma once

#include "platform/core/ustring.h"

namespace script {

enum TqsMessageId {
  SLangNotFound,
  SInvalidLanguage,
  SIdRedeclared,
  SUnknownType,
  SIncompatibleTypes,
  SIdUndeclared,
  SClassRequired,
  SIndexRequired,
  SStringError,
  SClassError,
  SArrayRequired,
  SVarRequired,
  SNotEnoughParams,
  STooManyParams,
  SLeftCantAssigned,
  SForError,
  SEventError,
  kMessageCount,
};

[[nodiscard]] platform::String qsMessage(TqsMessageId id);
// Replaces the text of the message with that key ("SIdUndeclared");
// false for an unknown key.
bool qsSetMessage(const platform::String& key, const platform::String& text);
// Restores the default texts.
void qsResetMessages();

}  // namespace script

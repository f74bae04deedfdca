// The message table and its default texts.
#include "script/messages.h"

#include <array>

#include "platform/core/sysstr.h"

namespace script {

using platform::String;

namespace {

// The key finds a message in qsSetMessage; the text is its default.
struct Message {
  const char16_t* key;
  const char16_t* text;
};

// Entries must stand in the order of TqsMessageId, because qsMessage uses the id as an index. A
// missing entry would still compile and leave null pointers in the last place.
constexpr std::array<Message, kMessageCount> kDefaults{{
    {u"SLangNotFound", u"Language '%s' not found"},
    {u"SInvalidLanguage", u"Invalid language definition"},
    {u"SIdRedeclared", u"Identifier redeclared: "},
    {u"SUnknownType", u"Unknown type: "},
    {u"SIncompatibleTypes", u"Incompatible types"},
    {u"SIdUndeclared", u"Undeclared identifier: "},
    {u"SClassRequired", u"Class type required"},
    {u"SIndexRequired", u"Index required"},
    {u"SStringError", u"Strings doesn't have properties or methods"},
    {u"SClassError", u"Class %s does not have a default property"},
    {u"SArrayRequired", u"Array type required"},
    {u"SVarRequired", u"Variable required"},
    {u"SNotEnoughParams", u"Not enough actual parameters"},
    {u"STooManyParams", u"Too many actual parameters"},
    {u"SLeftCantAssigned", u"Left side cannot be assigned to"},
    {u"SForError", u"For loop variable must be numeric variable"},
    {u"SEventError", u"Event handler must be a procedure"},
}};

// Filled from the defaults on first use, so it is ready even for a call made during static
// initialization. The texts are shared by the whole process and are changed without a lock.
std::array<String, kMessageCount>& Texts() {
  static std::array<String, kMessageCount> texts = [] {
    std::array<String, kMessageCount> t;
    for (size_t i = 0; i < kDefaults.size(); ++i) t[i] = kDefaults[i].text;
    return t;
  }();
  return texts;
}

}  // namespace

// Returns a copy, so a later replacement does not affect it. The id must be below kMessageCount;
// it is not checked.
String qsMessage(TqsMessageId id) { return Texts()[static_cast<size_t>(id)]; }

bool qsSetMessage(const String& key, const String& text) {
  for (size_t i = 0; i < kDefaults.size(); ++i) {
    // Keys ignore case: "sidundeclared" also finds SIdUndeclared.
    if (platform::SameText(key, kDefaults[i].key)) {
      Texts()[i] = text;
      return true;
    }
  }
  return false;
}

void qsResetMessages() {
  for (size_t i = 0; i < kDefaults.size(); ++i) Texts()[i] = kDefaults[i].text;
}

}  // namespace script

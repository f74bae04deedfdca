// The automation protocol's dispatch call.
#include "script/bindings/automation.h"

#include <cstdio>

#include "platform/core/sysexcept.h"

namespace script {

namespace {

// Carries a script's call on an automation object to that object's DoInvoke and turns a failure
// into an exception. Invoke looks up the member's identifier, reverses the arguments and adjusts
// the call kind and result before dispatching. A negative code then passes through ErrorText,
// which searches the table below, and ErrorMessage, which joins code, member, text and details
// into the exception's message.
struct KnownCode {
  uint32_t code;
  const char16_t* text;
};

// The protocol's own failure codes.
constexpr KnownCode kCodes[] = {
    {0x80020003, u"Member not found"},       {0x80020004, u"Parameter not found"},
    {0x80020005, u"Type mismatch"},          {0x80020006, u"Unknown name"},
    {0x80020008, u"Bad variable type"},      {0x80020009, u"Exception occurred"},
    {0x8002000E, u"Invalid number of parameters"}, {0x80004001, u"Not implemented"},
    {0x80004005, u"Unspecified error"},      {0x80070057, u"The parameter is incorrect"},
};

}  // namespace

String TqsAutomationObject::ErrorText(int32_t code) {
  for (const KnownCode& k : kCodes)
    if (k.code == static_cast<uint32_t>(code)) return k.text;
  // A code outside the table gives an empty text, so the message still shows its hexadecimal
  // digits and the member.
  return String();
}

String TqsAutomationObject::ErrorMessage(int32_t code, const String& member, const String& text,
                                         const TExcepInfo& info) {
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08X", static_cast<uint32_t>(code));
  String details;
  if (!info.Source.empty()) details += u"\r\nSource        ::  " + info.Source;
  if (!info.Description.empty()) details += u"\r\nDescription ::  " + info.Description;
  if (!info.HelpFile.empty()) details += u"\r\nHelp File     ::  " + info.HelpFile;
  return u"OLE error " + platform::S(hex) + u": " + member + u": " + text + details;
}

void TqsAutomationObject::Invoke(const String& name, int kind, const std::vector<Variant>& args, Variant* result) {
  if (args.size() > kMaxArguments) throw platform::EInvalidOperation("Too many automation arguments");
  int32_t dispid = 0;
  (void)GetIDOfName(name, dispid);
  const std::vector<Variant> reversed(args.rbegin(), args.rend());
  static constexpr int32_t kPutName[] = {kDispIdPropertyPut};
  std::span<const int32_t> named;
  // The put bit wins over other kind bits and the caller's result is dropped, as an assignment
  // yields nothing.
  if (kind & kDispatchPropertyPut) {
    kind = kDispatchPropertyPut;
    named = kPutName;
    result = nullptr;
  }
  if (result != nullptr) {
    *result = Variant();
    // A script's call does not tell a method from a property read, so kind 1 becomes 3 and the
    // object may answer as either.
    if (kind & kDispatchMethod) kind |= kDispatchPropertyGet;
  }
  TExcepInfo info;
  const int32_t code = DoInvoke(dispid, kind, reversed, named, result, info);
  if (code < 0) throw platform::Exception(ErrorMessage(code, name, ErrorText(code), info));
}

}  // namespace script

// The dispatch call of the automation protocol, for automation objects
// that scripts hold in Variants: members are looked up by name to an
// identifier, the arguments are handed over last first (so Obj.Cells(1, 2)
// sees 2 as its first element), a property assignment names its value
// with DISPID_PROPERTYPUT, and a failure code becomes the exception
// "OLE error XXXXXXXX: <member>: <text>" with the object's exception
// details. A bridge to a concrete automation server derives from
// TqsAutomationObject and answers GetIDOfName and DoInvoke.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "script/helpers.h"

namespace script {

class TqsAutomationObject : public IqsDispatch {
 public:
  // Call kinds of the protocol.
  static constexpr int kDispatchMethod = 1;
  static constexpr int kDispatchPropertyGet = 2;
  static constexpr int kDispatchPropertyPut = 4;
  static constexpr int32_t kDispIdPropertyPut = -3;
  static constexpr int32_t kDispIdUnknown = -1;
  static constexpr size_t kMaxArguments = 64;

  // What a failing call reports beside its code.
  struct TExcepInfo {
    String Source;
    String Description;
    String HelpFile;
  };

  // Raises EInvalidOperation for more than kMaxArguments arguments, and the
  // "OLE error" Exception when the object answers with a failure code.
  void Invoke(const String& name, int kind, const std::vector<Variant>& args, Variant* result) final;

  // "OLE error " + code in eight upper-case hexadecimal digits + ": " +
  // member + ": " + text, then the details that are not empty, each on a
  // line of its own.
  [[nodiscard]] static String ErrorMessage(int32_t code, const String& member, const String& text,
                                           const TExcepInfo& info);

 protected:
  ~TqsAutomationObject() = default;
  // The member's identifier; the result code is not examined (an unknown
  // name is left to DoInvoke to reject).
  virtual int32_t GetIDOfName(const String& name, int32_t& dispid) = 0;
  // Calls the member. `args` holds the arguments last first, `named` the
  // identifiers of named arguments; `result` is nullptr when none is
  // wanted. A negative return value is a failure code.
  virtual int32_t DoInvoke(int32_t dispid, int kind, const std::vector<Variant>& args,
                           std::span<const int32_t> named, Variant* result, TExcepInfo& info) = 0;
  // The system's text for a failure code.
  [[nodiscard]] virtual String ErrorText(int32_t code);
};

}  // namespace script

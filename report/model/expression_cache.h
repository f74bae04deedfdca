// TqvxExpressionCache compiles each distinct expression text of a report
// once, as a small function "qv3f<N>" of a child script in the report's
// script language, and runs it on demand. Names inside an expression
// resolve in the script it is evaluated for and that script's parents.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/variant.h"

namespace script {
class TqsCustomVariable;
class TqsScript;
}

namespace report {

// The text by which expressions are told apart when letter case does not
// count: upper case outside quotes, quoted text as written (= 'a' and
// = 'A' are two expressions).
[[nodiscard]] platform::String qvxExpressionKey(const platform::String& expression);

class TqvxExpressionCache {
 public:
  explicit TqvxExpressionCache(script::TqsScript* main_script);
  ~TqvxExpressionCache();
  TqvxExpressionCache(const TqvxExpressionCache&) = delete;
  TqvxExpressionCache& operator=(const TqvxExpressionCache&) = delete;

  // Forgets every compiled text; numbering starts again at 0.
  void Clear();
  // The expression's value; on failure Null and `error_msg` set (a compile
  // error as "Error in expression '<text>': <message>", a run-time error
  // as its message).
  platform::Variant Calc(const platform::String& expression, platform::String& error_msg,
                         script::TqsScript* a_script);

  [[nodiscard]] bool CaseSensitive() const;
  void SetCaseSensitive(bool value);
  [[nodiscard]] const platform::String& ScriptLanguage() const { return script_language_; }
  void SetScriptLanguage(const platform::String& value) { script_language_ = value; }
  [[nodiscard]] script::TqsScript* Script() const { return script_.get(); }

 private:
  // Keyed by the text itself, or by qvxExpressionKey when case does not
  // count; told apart code unit by code unit (texts that only sort alike,
  // such as two Unicode forms of a letter, are two expressions).
  std::map<platform::String, script::TqsCustomVariable*> expressions_;
  // Every compiled text with its function, for keying them again; its
  // size numbers the next function.
  std::vector<std::pair<platform::String, script::TqsCustomVariable*>> compiled_;
  bool case_sensitive_ = false;
  script::TqsScript* main_script_;
  std::unique_ptr<script::TqsScript> script_;
  platform::String script_language_;
};

}  // namespace report

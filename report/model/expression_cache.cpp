// The expression cache of a report.
#include "report/model/expression_cache.h"

#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "report/model/resources.h"
#include "script/script.h"

namespace report {

using namespace platform;

// Compiles report expressions into functions of a child script on first use and runs them from
// then on. Calc looks the text up in expressions_ and, on a miss, wraps it in a function, compiles
// it in script_ and records it in expressions_ and compiled_. The latter keeps the texts as
// written, so SetCaseSensitive can build the lookup anew without compiling. Both hold bare
// pointers to functions found in script_, so Clear empties all three together.
TqvxExpressionCache::TqvxExpressionCache(script::TqsScript* main_script)
    : main_script_(main_script),
      script_(std::make_unique<script::TqsScript>(nullptr)) {
  script_->SetExtendedCharset(true);
}

// Copies quoted runs unit by unit and upper-cases the runs between them: a + 'b' gives A + 'b'. A
// doubled quote closes and reopens at once, with an empty plain run between.
String qvxExpressionKey(const String& expression) {
  String key;
  key.reserve(expression.size());
  char16_t quote = 0;
  size_t plain = 0;
  const auto flush = [&](size_t end) {
    key += UpperCase(expression.substr(plain, end - plain));
    plain = end;
  };
  for (size_t i = 0; i < expression.size(); ++i) {
    const char16_t c = expression[i];
    if (quote != 0) {
      key += c;
      if (c == quote) {
        quote = 0;
        plain = i + 1;
      }
    } else if (c == u'\'' || c == u'"') {
      flush(i);
      key += c;
      quote = c;
    }
  }
  // With a quote left open, the tail is already in the key; flushing would add it a second time.
  if (quote == 0) flush(expression.size());
  return key;
}

TqvxExpressionCache::~TqvxExpressionCache() = default;

void TqvxExpressionCache::Clear() {
  expressions_.clear();
  compiled_.clear();
  script_->Clear();
}

bool TqvxExpressionCache::CaseSensitive() const { return case_sensitive_; }

void TqvxExpressionCache::SetCaseSensitive(bool value) {
  if (value == case_sensitive_) return;
  case_sensitive_ = value;
  // The compiled texts are keyed by the new rule; of texts that now match
  // the first compiled stays.
  expressions_.clear();
  // For example, a and A compiled under the case-sensitive rule are qv3f0 and qv3f1; without case
  // both get the key A, which keeps qv3f0. The next new text becomes qv3f2, as compiled_ still
  // holds two.
  for (const auto& [text, func] : compiled_) expressions_.try_emplace(value ? text : qvxExpressionKey(text), func);
}

Variant TqvxExpressionCache::Calc(const String& expression, String& error_msg, script::TqsScript* a_script) {
  error_msg.clear();
  // Set on a cache hit too, since the same expression may be evaluated for another script.
  script_->SetParent(a_script);
  script::TqsCustomVariable* func = nullptr;
  const String key = case_sensitive_ ? expression : qvxExpressionKey(expression);
  if (const auto found = expressions_.find(key); found != expressions_.end()) {
    func = found->second;
  } else {
    // Numbered by what was compiled: texts merged by a change of case
    // rule keep their functions' names taken.
    const String name = u"qv3f" + IntToStr(static_cast<int>(compiled_.size()));
    const String language = LowerCase(script_language_);
    String text;
    if (language == u"c++script") {
      // The first text compiled, say 1 + 2, becomes Variant qv3f0() { return 1 + 2; } {}.
      text = u"Variant " + name + u"() { return " + expression + u"; } {}";
    } else if (language == u"basicscript") {
      text = u"function " + name + u"\r\nreturn " + expression + u"\r\nend function";
    } else if (language == u"jscript") {
      text = u"function " + name + u"() { return " + expression + u"; }";
    } else {
      // PascalScript, and a language the report does not know.
      text = u"function " + name + u": Variant; begin Result := " + expression + u" end; begin end.";
    }
    // An empty language name took the Pascal branch above, so the syntax must be Pascal too.
    script_->SetSyntaxType(script_language_.empty() ? String(u"PascalScript") : script_language_);
    script_->Lines().SetText(text);
    const bool compiled = script_->Compile();
    func = script_->FindLocal(name);
    if (!compiled || func == nullptr) {
      // compiled_ has not grown, so the next text gets this same name; the failed function must
      // give it up. Failures are not cached: the same text is compiled again on the next call.
      if (func != nullptr) script_->Remove(func).reset();
      error_msg = qvxSharedResources().Get(u"clExprError") + u" '" + expression + u"': " + script_->ErrorMsg();
      return Variant::Null();
    }
    expressions_.emplace(key, func);
    compiled_.emplace_back(expression, func);
  }
  const bool main_prog = main_script_ != nullptr && main_script_->MainProg();
  if (main_script_ != nullptr) main_script_->SetMainProg(false);
  // Puts the flag back on both the normal return and an exception.
  struct RestoreMainProg {
    script::TqsScript* script;
    bool value;
    ~RestoreMainProg() {
      if (script != nullptr) script->SetMainProg(value);
    }
  } restore{main_script_, main_prog};
  try {
    return func->GetValue();
  } catch (const Exception& e) {
    // The function stays cached, so a later call runs it again. A caller tells this Null from a
    // genuine one by error_msg, which was emptied at the start.
    error_msg = e.Message();
    return Variant::Null();
  }
}

}  // namespace report

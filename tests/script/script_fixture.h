// Helpers for the interpreter's tests: a script with the built-in names
// that compiles a PascalScript text, runs it and reads its variables.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/component.h"
#include "platform/classes/string_list.h"
#include "platform/core/variant.h"
#include "script/script.h"

namespace script::testing {

class ScriptTest : public ::testing::Test {
 protected:
  ScriptTest() : script_(std::make_unique<TqsScript>(nullptr)) { script_->AddRTTI(); }

  // Compiles `text` in place of the previous program; the host's names
  // stay. False on failure.
  bool Compile(const String& text) {
    script_->ClearItems(&program_);
    script_->Lines().SetText(text);
    script_->SetAddedBy(&program_);
    const bool ok = script_->Compile();
    script_->SetAddedBy(nullptr);
    return ok;
  }
  // Compiles and runs `text`, failing the test when it does not compile.
  void Run(const String& text) {
    ASSERT_TRUE(Compile(text)) << platform::StringToUtf8(script_->ErrorMsg()) << " at "
                               << platform::StringToUtf8(script_->ErrorPos());
    script_->Execute();
  }
  // "message at line:column" of a text that must not compile.
  std::string CompileError(const String& text) {
    if (Compile(text)) return "compiled";
    return platform::StringToUtf8(script_->ErrorMsg() + u" at " + script_->ErrorPos());
  }
  Variant Value(const String& name) {
    TqsCustomVariable* v = script_->Find(name);
    EXPECT_NE(v, nullptr) << platform::StringToUtf8(name);
    return v != nullptr ? v->GetValue() : Variant();
  }
  // The value of a PascalScript expression.
  Variant Eval(const String& expression) {
    Variant v = script_->Evaluate(expression);
    EXPECT_FALSE(script_->EvaluteRiseError()) << platform::StringToUtf8(expression) << ": "
                                              << platform::StringToUtf8(platform::VarToStr(v));
    return v;
  }

  platform::TComponent program_{nullptr};  // stamps the compiled program's names
  std::unique_ptr<TqsScript> script_;
};

inline std::string Utf8(const Variant& v) { return platform::StringToUtf8(platform::VarToStr(v)); }

}  // namespace script::testing

// Expressions: precedence and associativity, the operators' values, the
// compile-time type check and the compound-assignment rewrite.
#include <gtest/gtest.h>

#include "script/statement.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

// Adds nothing to the shared fixture; it exists to give these tests their own group name.
class Expression : public ScriptTest {};

TEST_F(Expression, PrecedenceAndAssociativity) {
  struct Case {
    const char16_t* text;
    const char* value;
  } cases[] = {
      {u"2 + 3 * 4", "14"},
      {u"(2 + 3) * 4", "20"},
      {u"10 - 4 - 3", "3"},          // left to right
      {u"2 * 3 div 4", "1"},         // equal priority climbs
      {u"-2 * 3", "-6"},             // the sign binds tightest
      {u"not 1 = 2", "False"},       // (not 1) = 2
      {u"1 < 2 = True", "True"},     // comparisons share one priority
      {u"2 + 3 > 4", "True"},
      {u"7 / 2 * 10", "35"},
      {u"7 div 2", "3"},
      {u"7 mod 2", "1"},
      {u"6 and 3", "2"},             // bitwise on integers
      {u"6 or 3", "7"},
      {u"6 xor 3", "5"},
      {u"1 shl 4", "16"},
      {u"256 shr 4", "16"},
      {u"((1 + 2) * (3 + 4))", "21"},
      {u"'a' + 'b'", "ab"},
      {u"3 in [1, 3..5]", "True"},
      {u"4 in [1, 3..5]", "True"},
      {u"2 in [1, 3..5]", "False"},
      {u"'b' in ['a'..'c']", "True"},
      {u"True and not False", "True"},
      {u"$FF + 1", "256"},
  };
  // The comparison is by text, so a real result without a fraction looks like an integer: 7 / 2 *
  // 10 is 3.5 * 10 and prints as "35".
  for (const auto& c : cases) EXPECT_EQ(Utf8(Eval(c.text)), c.value) << platform::StringToUtf8(c.text);
  // Checks the type separately, because the text cannot show it.
  EXPECT_EQ(Eval(u"7 / 2").VarType(), platform::varDouble);
}

TEST_F(Expression, BooleanOperatorsShortCircuitOnlyForBooleans) {
  int calls = 0;
  // F counts its own calls, which is how the test sees whether the right operand was evaluated at
  // all.
  script_->AddMethod(u"function F: Boolean", [&](TObject*, TClass, const String&, TqsMethodHelper*) {
    ++calls;
    return Variant(true);
  });
  // The left operand settles both this result and the next one, so F must not be called.
  EXPECT_EQ(Utf8(Eval(u"False and F")), "False");
  EXPECT_EQ(Utf8(Eval(u"True or F")), "True");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Utf8(Eval(u"True and F")), "True");
  // Here the left operand leaves the result open, so F runs exactly once.
  EXPECT_EQ(calls, 1);
}

TEST_F(Expression, TypeCheckRefusesMismatchedOperands) {
  struct Case {
    const char16_t* expression;
    bool sound;
  } cases[] = {
      {u"'a' > 1", false},           // a string compared with a number
      {u"True + 1", false},          // + on Booleans
      {u"'a' - 'b'", false},         // only comparisons, + and in on strings
      {u"1 = True", false},
      {u"'a' + 'b'", true},
      {u"1 + 2.5", true},
      {u"True = False", true},
      {u"'x' in ['a'..'z']", true},
  };
  for (const auto& c : cases) {
    // Evaluate does not throw on a bad expression. It sets the flag and returns the error text as
    // the value, which is why v can be compared with the message.
    Variant v = script_->Evaluate(c.expression);
    EXPECT_EQ(script_->EvaluteRiseError(), !c.sound) << platform::StringToUtf8(c.expression);
    if (!c.sound) {
      EXPECT_EQ(Utf8(v), "Incompatible types");
    }
  }
  // The same check stops a whole program at compile time; column 31 is just past the plus sign.
  EXPECT_EQ(CompileError(u"var b: Boolean; begin b := 1 + True end."), "Incompatible types at 1:31");
}

TEST_F(Expression, CompoundAssignmentRewrite) {
  struct Case {
    const char16_t* assignment;
    bool compound;
  } cases[] = {
      {u"i := i + 1", true},
      {u"i := 1 + i", true},
      {u"i := i * 2", true},
      {u"i := 2 - i", false},
      {u"s := s + 'a'", true},
      {u"s := 'a' + s", false},      // string order matters
      {u"v := 1 + v", false},        // so may a Variant's
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Compile(String(u"var i: Integer; s: String; v: Variant; begin ") + c.assignment + u" end."));
    // The assignment is the first statement of the program, so it has index 0.
    TqsStatement* s = script_->Statement()->Statement(0);
    // The rewrite shows in the class of the compiled statement. Integer addition may swap its
    // operands, so both orders qualify, while 2 - i cannot become an addition to i.
    const bool compound = dynamic_cast<TqsAssignPlusStmt*>(s) != nullptr ||
                          dynamic_cast<TqsAssignMulStmt*>(s) != nullptr;
    EXPECT_EQ(compound, c.compound) << platform::StringToUtf8(c.assignment);
  }
  // i goes 5, then 10 - 5 = 5, then 3 * 5 = 15. Had 'a' + s been turned into an append, s would
  // end as "bac" instead of "abc".
  Run(u"var i: Integer; s: String; begin i := 5; i := 10 - i; i := 3 * i; s := 'b'; s := 'a' + s; s := s + 'c' end.");
  EXPECT_EQ(Value(u"i").AsInteger(), 15);
  EXPECT_EQ(Utf8(Value(u"s")), "abc");
}

TEST_F(Expression, RunTimeErrorsAreExceptions) {
  ASSERT_TRUE(Compile(u"var i: Integer; begin i := 1 div 0 end."));
  EXPECT_THROW(script_->Execute(), platform::Exception);
  // A failed run must also reset the running state; the same script is compiled and executed again
  // right after.
  EXPECT_FALSE(script_->IsRunning());
  // This compiles because the type inside a Variant is known only at run time, where 'abc' cannot
  // be converted for the addition.
  ASSERT_TRUE(Compile(u"var v: Variant; i: Integer; begin v := 'abc'; i := v + 1 end."));
  EXPECT_THROW(script_->Execute(), platform::EVariantError);
}

}  // namespace
}  // namespace script

// The PostgreSQL formatter's rewriting of brace constructs, as a table.
#include "dataaccess/components/uni_sql_formatter.h"

#include <gtest/gtest.h>

#include "platform/core/exception.h"
#include "platform/core/ustring.h"

namespace uni {
namespace {

// Runs a table of SQL texts through TPgSqlFormatter and compares either the rewritten text or the
// error message. A row gives the input and exactly one of the two results; a null output selects
// the error branch. The rows share one set of user macros, while the formatter is created anew for
// each, so no state passes between them.
struct Case {
  const char16_t* in;
  const char16_t* out;  // nullptr: `error` is raised
  const char16_t* error;
};

TEST(UniSqlFormatterTest, PostgreSQLCases) {
  // The two vectors are matched by index, so their order and length must agree: M stands for {fn
  // CHAR(66)}, which is expanded in turn to CHR(66). LOOP becomes 1{B} and B becomes {loop}, so
  // expanding {loop} comes back to LOOP and raises the cyclic error.
  const std::vector<String> names{u"A", u"M", u"LOOP", u"B"};
  const std::vector<String> values{u"x", u"{fn CHAR(66)}", u"1{B}", u"{loop}"};
  // Blanks belong to the argument they stand in: LOCATE('a', name) swaps its arguments and gives
  // STRPOS( name, 'a'), with the blank moved along. Commas inside nested parentheses or quoted
  // text do not split arguments, so CONCAT(a, f(b, c)) has two. A line comment becomes a block
  // comment unless its text contains a block comment delimiter. An unknown macro vanishes, but an
  // unknown function is an error.
  const Case cases[] = {
      {u"select {fn LOCATE('a', name)} from t", u"select STRPOS( name, 'a') from t", nullptr},
      {u"{fn CURRENT_DATE}", u"CURRENT_DATE", nullptr},
      {u"{fn USER()}", u"USER()", nullptr},
      {u"{fn DATEADD(day, 1, d)}", u"( d + INTERVAL'  1 day')", nullptr},
      {u"{fn CONCAT(a, f(b, c))}", u"a ||  f(b, c)", nullptr},
      {u"{fn UCASE(x)}", nullptr, u"Unknown function: UCASE"},
      {u"{fn SUBSTRING(a, b, c, d)}", nullptr, u"Wrong argument count for function: SUBSTRING"},
      {u"{fn CHAR(65}", nullptr, u"Invalid bracket count in function call"},
      {u"{date '2011-01-31'}", u"DATE '2011-01-31'", nullptr},
      {u"{time '10:11:12'}", u"TIME '10:11:12'", nullptr},
      {u"{timestamp '2011-01-31 10:11:12'}", u"TIMESTAMP '2011-01-31 10:11:12'", nullptr},
      {u"{date 2011-01-31}", nullptr, u"Invalid year-month-day string. The format is {date 'yyyy-mm-dd'}"},
      {u"{if POSTGRESQL}a{else}b{endif}", u"a", nullptr},
      {u"{if MYSQL}a{else}b{endif}", u"b", nullptr},
      {u"{if X}a{else}b{else}c{endif}", nullptr, u"Unexpected {else}"},
      {u"{if X}a", nullptr, u"{if} statement not completed"},
      {u"a{endif}", nullptr, u"Unexpected {endif}"},
      {u"{DATETIME}", u"TIMESTAMP", nullptr},
      {u"{VARCHAR(20)}", nullptr, u"Unexpected character"},
      {u"{VARCHAR (20)}", u"VARCHAR (20)", nullptr},
      {u"a{NOSUCHMACRO x}b", u"ab", nullptr},
      {u"{a}|{m}", u"x|CHR(66)", nullptr},
      {u"{}", nullptr, u"Empty macro or function name"},
      {u"select 1 -- note\nfrom t", u"select 1 /* note*/\nfrom t", nullptr},
      {u"select 1 -- a */ b", u"select 1 -- a */ b", nullptr},
      {u"select 1 -- a /* b", u"select 1 -- a /* b", nullptr},
      {u"{a}{a}", u"xx", nullptr},
      {u"{loop}", nullptr, u"Cyclic macro definition: LOOP"},
      {u"{if PROVIDER}{fn CHAR(65)}{endif}", u"CHR(65)", nullptr},
      {u"select '{fn X}', \"{y}\" from t", u"select '{fn X}', \"{y}\" from t", nullptr},
      // Strings, escape strings, dollar-quoted bodies and comments as the server reads them.
      {u"select $${}$$", u"select $${}$$", nullptr},
      {u"select $${\"a\": 1}$$::jsonb", u"select $${\"a\": 1}$$::jsonb", nullptr},
      {u"select $t${a}$t$, {a}", u"select $t${a}$t$, x", nullptr},
      {u"select $1, {a}", u"select $1, x", nullptr},
      {u"select E'\\'{}'", u"select E'\\'{}'", nullptr},
      {u"select E'it\\'s', {a}", u"select E'it\\'s', x", nullptr},
      {u"select e'it\\'s {a}'", u"select e'it\\'s {a}'", nullptr},
      {u"select 1 /* {a} /* {a} */ {a} */, {a}", u"select 1 /* {a} /* {a} */ {a} */, x", nullptr},
      {u"{fn CONCAT(E'a\\',(b', $$)$$)}", u"E'a\\',(b' ||  $$)$$", nullptr},
      {u"{fn CHAR($$)$$}", nullptr, u"Invalid bracket count in function call"},
      // An argument keeps its blanks, also before its comma or parenthesis.
      {u"{fn CONCAT('a' , 'b' )}", u"'a'  ||  'b' ", nullptr},
      {u"{fn CHAR(65 -- a */ b\n)}", u"CHR(65 -- a */ b\n)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.in));
    TPgSqlFormatter f;
    // The formatter is given pointers, so both vectors are declared outside the loop and outlive
    // it.
    f.SetUserMacros(&names, &values);
    String sql = c.in;
    if (c.out != nullptr) {
      // Expand rewrites the string in place, so each row works on its own copy of the input.
      f.Expand(sql);
      EXPECT_EQ(platform::StringToUtf8(sql), platform::StringToUtf8(c.out));
    } else {
      try {
        f.Expand(sql);
        // Shows the text produced, since a missing error usually means the construct was expanded
        // in some unexpected way.
        ADD_FAILURE() << "no error, gave " << platform::StringToUtf8(sql);
      } catch (const platform::Exception& e) {
        EXPECT_EQ(platform::StringToUtf8(e.Message()), platform::StringToUtf8(c.error));
      }
      EXPECT_EQ(sql, c.in);  // unchanged on failure
    }
  }
}

}  // namespace
}  // namespace uni

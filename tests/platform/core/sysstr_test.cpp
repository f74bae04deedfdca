/*
 * Checks the string helpers: 1-based slicing and searching, trimming, case mapping, comparison,
 * replacing, quoting and line breaks. Comparisons come in two kinds, by code unit with at most
 * ASCII folding, and by language rules through a collator, whose answers are also checked against
 * ICU called directly and against sort keys. The ANSI code page and the sort locale are state
 * shared between tests, so a test that changes them must put back 1251 and "mk". Some tests also
 * sort or switch the locale from several threads.
 */
#include "platform/core/sysstr.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/sort_key.h"

using namespace platform;

namespace {

// CompareStr and CompareText may return any difference of units, so only the sign of their results
// is compared.
int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(SysStr, PiecesClampLikeTheClassLibrary) {
  const struct {
    int index, count;
    const char16_t* copy;
    const char16_t* after_delete;
  } cases[] = {
      {1, 2, u"ab", u"cde"},
      {0, 2, u"ab", u"abcde"},    // Copy clamps index 0 to 1, Delete ignores it
      {-5, 2, u"ab", u"abcde"},
      {4, 10, u"de", u"abc"},     // count past the end stops there
      {5, 1, u"e", u"abcd"},
      {6, 1, u"", u"abcde"},      // index past the end
      {2, -1, u"", u"abcde"},     // negative count
      {2, 0, u"", u"abcde"},
  };
  for (const auto& c : cases) {
    // Moving a low index up to 1 does not shorten the count: Copy at -5 with count 2 still returns
    // two characters.
    EXPECT_EQ(Copy(u"abcde", c.index, c.count), c.copy) << c.index << "," << c.count;
    // Delete changes its argument in place, so each row needs a fresh string.
    String s = u"abcde";
    Delete(s, c.index, c.count);
    EXPECT_EQ(s, c.after_delete) << c.index << "," << c.count;
  }
  EXPECT_EQ(Copy(u"", 1, 1), u"");

  const struct {
    int index;
    const char16_t* out;
  } inserts[] = {{0, u"XYabc"}, {1, u"XYabc"}, {2, u"aXYbc"}, {4, u"abcXY"}, {10, u"abcXY"}};
  // Insert puts the text before the given index. Anything below 1 means the front and anything
  // past the end means append, so no index is an error.
  for (const auto& c : inserts) {
    String s = u"abc";
    Insert(u"XY", s, c.index);
    EXPECT_EQ(s, c.out) << c.index;
  }

  EXPECT_EQ(StringOfChar(u'\u0436', 3), u"\u0436\u0436\u0436");
  EXPECT_EQ(StringOfChar(u'x', -1), u"");
  // Positions count UTF-16 units: a surrogate pair is two.
  EXPECT_EQ(Length(u"a\U0001F600b"), 4);
  // The a is unit 1, the pair takes 2 and 3, so b is at 4.
  EXPECT_EQ(Copy(u"a\U0001F600b", 4, 1), u"b");
}

TEST(SysStr, PosAndPosEx) {
  const struct {
    const char16_t* sub;
    const char16_t* s;
    int offset;
    int pos;
  } cases[] = {
      {u"cd", u"abcdcd", 1, 3},
      {u"cd", u"abcdcd", 4, 5},
      {u"cd", u"abcdcd", 5, 5},
      {u"cd", u"abcdcd", 6, 0},    // past the last possible start
      {u"cd", u"abcdcd", 0, 0},    // offset below 1
      {u"", u"abc", 1, 0},         // empty sub is never found
      {u"abcd", u"abc", 1, 0},
      {u"\u0453", u"\u0433\u0453", 1, 2},
  };
  // The offset says where the search starts, but the result counts from the start of the string:
  // looking for cd in abcdcd from 4 gives 5, not 2.
  for (const auto& c : cases) {
    EXPECT_EQ(PosEx(c.sub, c.s, c.offset), c.pos) << c.offset;
    // Pos has no offset and searches from the first character, so only rows with offset 1 apply to
    // it.
    if (c.offset == 1) {
      EXPECT_EQ(Pos(c.sub, c.s), c.pos);
    }
  }
}

TEST(SysStr, TrimRemovesEveryControlCharacter) {
  // The explicit length 9 is needed because the literal holds a NUL; without it the string would
  // end there and the last two control characters would never be tested.
  EXPECT_EQ(Trim(String(u"\t\r\n a b\0\x1F", 9)), u"a b");
  EXPECT_EQ(TrimLeft(u"\x01 a "), u"a ");
  EXPECT_EQ(TrimRight(u" a \x7F"), u" a \x7F");       // DEL is above the blank
  EXPECT_EQ(Trim(u"\u00A0x\u00A0"), u"\u00A0x\u00A0");  // so is a no-break space
  EXPECT_EQ(Trim(u" \t "), u"");
  // Bytes above 0x7F are not blanks even though char is signed.
  EXPECT_EQ(Trim(AnsiString("\x01 \xA0" "ab\xA0 ")), "\xA0" "ab\xA0");
}

TEST(SysStr, AsciiAndLocaleComparison) {
  const struct {
    const char16_t* a;
    const char16_t* b;
    int compare_str, compare_text, ansi_text;
    const char* why;
  } cases[] = {
      {u"abc", u"ABC", 1, 0, 0, "case only"},
      {u"_", u"a", -1, 1, -1, "CompareText folds to upper case, so '_' follows 'A'"},
      {u"ab", u"abc", -1, -1, -1, "prefix"},
      {u"\u0430", u"\u0410", 1, 1, 0, "CompareText folds ASCII only"},
      {u"\u0453", u"\u0434", 1, 1, 1, "gje follows de"},
  };
  // Three orders are compared per row: by code unit, by unit with ASCII letters folded, and by the
  // collator. For "_" against "a" the first sees 0x5F below 0x61, the second sees 0x5F above 0x41,
  // and the collator puts punctuation before letters.
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareStr(c.a, c.b)), c.compare_str) << c.why;
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.compare_text) << c.why;
    EXPECT_EQ(AnsiCompareText(c.a, c.b), c.ansi_text) << c.why;
    // SameText and AnsiSameText must agree with a zero result of the comparison each belongs to.
    EXPECT_EQ(SameText(c.a, c.b), c.compare_text == 0) << c.why;
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.ansi_text == 0) << c.why;
  }
  EXPECT_EQ(CompareStr(u"b", u"a"), 1);  // the difference of the units
  EXPECT_EQ(CompareText(AnsiString("Abc"), AnsiString("aBC")), 0);
  // The byte 0xE0 is 224 when read as unsigned but -32 as a signed char, which would sort it
  // before a.
  EXPECT_GT(CompareText(AnsiString("\xE0"), AnsiString("a")), 0);  // bytes compare unsigned
  EXPECT_TRUE(SameStr(u"a", u"a"));
  EXPECT_FALSE(AnsiSameStr(u"a", u"A"));
  // With case counted, lower case sorts first, the reverse of what CompareStr gives for the same
  // pair.
  EXPECT_EQ(AnsiStrComp(u"a", u"A"), -1);
  EXPECT_EQ(AnsiStrIComp(u"a", u"A"), 0);
  // A null pointer compares as an empty string.
  EXPECT_EQ(AnsiStrComp(nullptr, u""), 0);
}

TEST(SysStr, CaseMapping) {
  const char16_t* lower = u"\u0453\u045C\u0455\u0459\u045A\u045F\u0458 \u0430\u0431\u0432 x";  // ѓќѕљњџј абв
  const char16_t* upper = u"\u0403\u040C\u0405\u0409\u040A\u040F\u0408 \u0410\u0411\u0412 X";
  EXPECT_EQ(AnsiUpperCase(lower), upper);
  EXPECT_EQ(AnsiLowerCase(upper), lower);
  // The first 12 units are the Cyrillic letters and blanks, which must stay as they are; only the
  // final x changes.
  EXPECT_EQ(UpperCase(lower), String(lower).substr(0, 12) + u"X");  // ASCII only
  EXPECT_EQ(LowerCase(AnsiString("AbC\xC0")), "abc\xC0");
  EXPECT_EQ(AnsiUpperCase(u"stra\u00DFe"), u"STRA\u00DFE");  // the length never changes
  EXPECT_EQ(AnsiUpperCase(u"\U00010428"), u"\U00010400");  // a surrogate pair maps as one letter
  EXPECT_EQ(AnsiUpperCase(u"a\xD801" u"b\xDC00"), u"A\xD801" u"B\xDC00");  // lone surrogates stay
  // Every ASCII character: only the 26 letters change.
  String ascii, ascii_upper, ascii_lower;
  // Builds the input and both expected results side by side for codes 1 to 127, so punctuation
  // next to the letters, such as @ and [, is covered too.
  for (char16_t c = 1; c < 0x80; ++c) {
    ascii.push_back(c);
    ascii_upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    ascii_lower.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  }
  EXPECT_EQ(AnsiUpperCase(ascii), ascii_upper);
  EXPECT_EQ(AnsiLowerCase(ascii), ascii_lower);

  // AnsiString goes through the ANSI code page.
  EXPECT_EQ(AnsiUpperCase(AnsiString("\x83\xE0z")), "\x81\xC0Z");  // ѓаz in 1251
  // The code page is shared state and decides how the bytes of an AnsiString are read, so
  // everything up to the reset below works in Latin-1.
  SetACP(28591);
  // Latin-1 lacks the capitals of ÿ and µ: they stay as they were.
  EXPECT_EQ(AnsiUpperCase(AnsiString("\xFF\xB5\xE9?")), "\xFF\xB5\xC9?");
  // Later tests read the byte 0x83 as a Cyrillic letter and so depend on 1251. The check above is
  // an EXPECT, which carries on after a mismatch, so the reset is still reached.
  SetACP(1251);
}

TEST(SysStr, StringSortCompareFollowsTheMacedonianAlphabet) {
  const std::vector<String> expected = {
      u"bitola", u"Ohrid",  // Latin before Cyrillic
      u"\u0413\u043E\u0441\u0442\u0438\u0432\u0430\u0440",  // Гостивар
      u"\u0434\u043E\u043C",                                // дом
      u"\u0453\u0443\u0431\u0440\u0435",                    // ѓубре: after д, not beside г
      u"\u0417\u043E\u043A\u0438",                          // Зоки
      u"\u0405\u0432\u0435\u0437\u0434\u0430",              // Ѕвезда
      u"\u0458\u0430\u043D\u0435",                          // јане
      u"\u041B\u0438\u043B\u0458\u0430\u043D\u0430",        // Лилјана
      u"\u0409\u0443\u0431\u043E\u0432",                    // Љубов
      u"\u0422\u0435\u0442\u043E\u0432\u043E",              // Тетово
      u"\u040C\u0435\u0431\u0430\u043F",                    // Ќебап: after т
      u"\u0447\u0430\u0447\u0430\u043A",                    // чачак
      u"\u040F\u0430\u043C\u0431\u0430\u0437",              // Џамбаз
      u"\u0428\u0442\u0438\u043F",                          // Штип
  };
  // No two words are equal apart from case, so the letters alone decide and both modes must give
  // the same order, capitals and small letters mixed.
  for (bool case_sensitive : {false, true}) {
    // Starting from the reverse order makes sure the sort has to do the work.
    std::vector<String> words(expected.rbegin(), expected.rend());
    std::sort(words.begin(), words.end(), [&](const String& a, const String& b) {
      return StringSortCompare(a, b, case_sensitive) < 0;
    });
    EXPECT_EQ(words, expected) << "case_sensitive=" << case_sensitive;
  }
}

TEST(SysStr, StringSortCompareCaseAndPunctuation) {
  const struct {
    const char16_t* a;
    const char16_t* b;
    int sensitive, insensitive;
    const char* why;
  } cases[] = {
      {u"\u0453\u043E\u0440\u0453\u0438", u"\u0403\u041E\u0420\u0403\u0418", -1, 0, "lower case first, else equal"},
      {u"e", u"\u00E9", -1, -1, "accents count without case"},
      {u"a-c", u"ab", -1, -1, "punctuation is a character, sorting before letters"},
      {u"a c", u"a-c", -1, -1, "blank before hyphen"},
      {u"10", u"9", -1, -1, "digits compare one by one"},
      {u"", u"a", -1, -1, "empty first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringSortCompare(c.a, c.b, true), c.sensitive) << c.why;
    // Swapping the arguments must flip the sign, a property std::sort relies on.
    EXPECT_EQ(StringSortCompare(c.b, c.a, true), -c.sensitive) << c.why;
    EXPECT_EQ(StringSortCompare(c.a, c.b, false), c.insensitive) << c.why;
    // AnsiCompareStr must give the same answer as the case-sensitive form.
    EXPECT_EQ(AnsiCompareStr(c.a, c.b), c.sensitive) << c.why;
  }
  // The AnsiString forms decode with the ANSI code page first.
  EXPECT_EQ(AnsiCompareText(AnsiString("\x83"), AnsiString("\x81")), 0);  // ѓ and Ѓ in 1251
  EXPECT_EQ(AnsiCompareStr(AnsiString("\x83"), AnsiString("\xE5")), -1);  // ѓ before е
}

TEST(SysStr, StringSortLocaleIsConfigurable) {
  const String gje = u"\u0453\u0430";  // ѓа
  const String ge = u"\u0433\u0431";   // гб
  // This locale is what the other tests expect to find, so it is checked before it is changed.
  EXPECT_EQ(GetStringSortLocale(), "mk");
  // In Macedonian the first letter is one of its own that follows д, so it outranks г and the
  // second letters do not matter.
  EXPECT_EQ(StringSortCompare(gje, ge, false), 1);
  SetStringSortLocale("root");  // ѓ is г with an accent there
  EXPECT_EQ(GetStringSortLocale(), "root");
  // Here both words begin with the same base letter, so the second letters decide before the
  // accent does: а comes before б, and the result turns to -1.
  EXPECT_EQ(StringSortCompare(gje, ge, false), -1);
  // Another thread sees the change too.
  int other = 0;
  // Joining at once makes the thread's write to other visible before it is read below.
  std::thread([&] { other = StringSortCompare(gje, ge, false); }).join();
  EXPECT_EQ(other, -1);
  // Puts the default back for the tests that follow; the line after it also shows that switching
  // back takes effect.
  SetStringSortLocale("mk");
  EXPECT_EQ(StringSortCompare(gje, ge, false), 1);
}

// Names of ASCII letters and digits are compared without the collator where
// its rules allow: the answers must be the collator's in every locale,
// tailored ones included.
TEST(SysStr, CaseBlindNamesCompareAsTheCollatorDoes) {
  // Includes letter groups that some locales sort as one letter, such as ch in Czech, aa in Danish
  // and cs and dzs in Hungarian, and the i that Turkish treats apart. The last entries hold an
  // underscore, a Cyrillic letter and a combining accent, so they are not plain ASCII names.
  std::vector<String> names = {u"",      u"a",     u"A",    u"memo10", u"Memo9",  u"memo9a", u"ch",   u"h",
                               u"cha",   u"ci",    u"aa",   u"z",      u"I",      u"i",      u"cs",   u"d",
                               u"dzs",   u"e",     u"0",    u"9a",     u"a_b",    u"ab",     u"\u0430", u"a\u0301"};
  // A fixed seed gives the same 300 extra names on each run.
  std::mt19937 random(7);
  const std::u16string alphabet = u"0159AaBbCcDdHhIiSsZz";
  for (int i = 0; i < 300; ++i) {
    String name;
    // The length is drawn once, from 0 to 5, so empty names and duplicates can occur; both are
    // valid input for a comparison.
    for (size_t n = random() % 6; n > 0; --n) name += alphabet[random() % alphabet.size()];
    names.push_back(name);
  }
  for (const char* locale : {"mk", "root", "en", "cs", "da", "tr", "hu", "lt"}) {
    SCOPED_TRACE(locale);
    SetStringSortLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    // Opens a separate ICU collator as the reference, set up to the rules AnsiCompareText has to
    // follow.
    UCollator* icu = ucol_open(locale, &status);
    // Secondary strength counts letters and accents but ignores case.
    ucol_setAttribute(icu, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    // Blanks and punctuation count as characters instead of being skipped.
    ucol_setAttribute(icu, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    // With normalization on, a letter followed by a combining accent equals the single accented
    // character.
    ucol_setAttribute(icu, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // An empty list clears any script order the locale brings along, so Latin stays before
    // Cyrillic.
    ucol_setReorderCodes(icu, nullptr, 0, &status);
    // One check covers all the calls above, since ICU functions do nothing once the status holds
    // an error.
    ASSERT_TRUE(U_SUCCESS(status));
    int wrong = 0;
    for (const String& a : names) {
      for (const String& b : names) {
        const int expected = ucol_strcoll(icu, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                          static_cast<int32_t>(b.size()));
        // ucol_strcoll returns -1, 0 or 1, so the results can be compared directly. The counter
        // goes up only on a mismatch and stops the messages after five per locale, out of about
        // 105,000 pairs.
        if (AnsiCompareText(a, b) != expected && ++wrong <= 5) {
          ADD_FAILURE() << StringToUtf8(a) << " vs " << StringToUtf8(b) << ": expected " << expected;
        }
      }
    }
    // The handle belongs to this loop pass and has to be closed by hand.
    ucol_close(icu);
  }
  SetStringSortLocale("mk");
}

// Collation keys order and match exactly as the comparisons do: Latin,
// Cyrillic, accents, digits and case mixed, in plain and tailored locales,
// also on a thread that sees the locale changed by another.
TEST(SysStr, SortKeysOrderAsTheComparisonsDo) {
  std::vector<String> words = {u"",           u"a",          u"A",           u"memo1",      u"Memo1",
                               u"\u0430",     u"\u0410",     u"\u0430b",     u"a\u0301",    u"\u00e1",
                               u"\u0453",     u"\u0433\u0301", u"\u0413",     u"ch",         u"CH",
                               u"\u0131",     u"I",          u"i",           u"\u0130",     u"aa",
                               u"\u00e5",     u"m\u0435mo",  u"memo",        u"memo 2",     u"memo-2",
                               u"\u0416\u0416", u"\u0436\u0436", u"9",         u"10",         u"x\u0000y"};
  std::mt19937 random(11);
  const std::u16string alphabet = u"aAbC1 \u0430\u0431\u0410\u0453\u0301\u00e9";
  for (int i = 0; i < 150; ++i) {
    String word;
    for (size_t n = random() % 5; n > 0; --n) word += alphabet[random() % alphabet.size()];
    words.push_back(word);
  }
  // Comparing keys as byte strings may give any positive or negative number, so both sides are
  // reduced to their sign.
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  const auto check = [&](const char* locale) {
    int wrong = 0;
    for (bool case_sensitive : {false, true}) {
      std::vector<std::string> keys;
      // Keys can be compared only if they were made under the same locale and case setting, so
      // they are built anew for each of the two modes.
      for (const String& w : words) keys.push_back(AnsiSortKey(w, case_sensitive));
      for (size_t a = 0; a < words.size(); ++a) {
        // Runs over every ordered pair, each word with itself included, so equal words must also
        // give equal keys.
        for (size_t b = 0; b < words.size(); ++b) {
          const int expected = case_sensitive ? AnsiCompareStr(words[a], words[b]) : AnsiCompareText(words[a], words[b]);
          if (sign(keys[a].compare(keys[b])) != sign(expected) && ++wrong <= 5) {
            ADD_FAILURE() << locale << (case_sensitive ? " case" : " no case") << ": " << StringToUtf8(words[a])
                          << " vs " << StringToUtf8(words[b]) << ": expected " << expected;
          }
        }
      }
    }
  };
  for (const char* locale : {"mk", "ru", "en", "tr", "da", "cs", "sr"}) {
    // The locale has to be set before the keys are made, because check builds them under whatever
    // locale is in force.
    SetStringSortLocale(locale);
    check(locale);
  }
  // Changed on another thread: this thread's keys follow.
  std::thread([] { SetStringSortLocale("tr"); }).join();
  // The check runs on the main thread, which last worked under "sr". The join guarantees that the
  // change is complete before the first key is made.
  check("tr, set on another thread");
  std::thread([] { SetStringSortLocale("mk"); }).join();
  check("mk, set on another thread");
}

TEST(SysStr, StringSortCompareFromManyThreads) {
  std::vector<String> words;
  for (char16_t c = 0x0430; c < 0x0460; ++c) {  // every Cyrillic letter of the basic block
    // Capitals sit at two distances: 0x0430 to 0x044F are 0x20 above theirs, 0x0450 to 0x045F are
    // 0x50 above. So 0x0430 maps to 0x0410 and 0x0453 to 0x0403.
    const char16_t capital = c < 0x0450 ? c - 0x20 : c - 0x50;
    words.push_back(String(1, c) + u"\u0430");
    // The second letter differs from that of the small-letter word, so the two never tie when case
    // is ignored. std::sort does not keep the order of equal items, and a tie could make correct
    // runs differ.
    words.push_back(String(1, capital) + u"\u0431");
  }
  // Sorted on one thread before the others start, as the order that each of them must reproduce.
  std::vector<String> expected = words;
  std::sort(expected.begin(), expected.end(),
            [](const String& a, const String& b) { return StringSortCompare(a, b, false) < 0; });

  std::vector<std::thread> threads;
  // Each thread writes only its own element, which needs no lock with int; a vector of bool packs
  // its elements together and would not allow that.
  std::vector<int> ok(6, 0);
  for (size_t t = 0; t < ok.size(); ++t) {
    // The index is captured by value because the loop variable moves on while the thread runs. The
    // vectors captured by reference outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      int good = 0;
      for (int round = 0; round < 50; ++round) {
        std::vector<String> copy(words.rbegin(), words.rend());
        std::sort(copy.begin(), copy.end(),
                  [](const String& a, const String& b) { return StringSortCompare(a, b, false) < 0; });
        // Adds 1 for each round whose order matches, so a full score is 50.
        good += copy == expected;
      }
      ok[t] = good;
    });
  }
  // All threads must be joined before their counts are read.
  for (auto& th : threads) th.join();
  for (int good : ok) EXPECT_EQ(good, 50);
}

TEST(SysStr, StringReplaceFlags) {
  const struct {
    const char16_t* s;
    const char16_t* old_pattern;
    const char16_t* new_pattern;
    TReplaceFlags flags;
    const char16_t* out;
  } cases[] = {
      {u"AaBa", u"a", u"x", {}, u"AxBa"},
      {u"AaBa", u"a", u"x", rfReplaceAll, u"AxBx"},
      {u"AaBa", u"a", u"x", rfIgnoreCase, u"xaBa"},
      {u"AaBa", u"a", u"x", rfReplaceAll | rfIgnoreCase, u"xxBx"},
      {u"\u0403\u043E\u0440\u0453\u0438", u"\u0453", u"g", rfReplaceAll | rfIgnoreCase, u"g\u043E\u0440g\u0438"},
      {u"aaa", u"a", u"aa", rfReplaceAll, u"aaaaaa"},  // inserted text is not searched again
      {u"aaaa", u"aa", u"b", rfReplaceAll, u"bb"},
      {u"abc", u"", u"x", rfReplaceAll, u"abc"},       // empty pattern changes nothing
      {u"abc", u"abc", u"", {}, u""},
  };
  // Without rfReplaceAll only the first match changes, and rfIgnoreCase can move that match: in
  // AaBa the first a is the second character, but ignoring case it is the leading A. Ignoring case
  // also covers Cyrillic letters. Matches do not overlap, so aaaa holds aa twice, not three times.
  for (const auto& c : cases) {
    EXPECT_EQ(StringReplace(c.s, c.old_pattern, c.new_pattern, c.flags), c.out)
        << StringToUtf8(c.s) << " flags " << c.flags.bits;
  }
}

TEST(SysStr, Quoting) {
  // Quotes inside the text are doubled, so the end of the quoted text can still be found.
  EXPECT_EQ(QuotedStr(u"it's"), u"'it''s'");
  EXPECT_EQ(QuotedStr(u""), u"''");
  EXPECT_EQ(AnsiQuotedStr(u"a\"b", u'"'), u"\"a\"\"b\"");

  const struct {
    const char16_t* in;
    const char16_t* out;
    const char* why;
  } cases[] = {
      {u"'it''s'", u"it's", "doubled quote undoubled"},
      {u"abc", u"abc", "not quoted: unchanged"},
      {u"a'b'", u"a'b'", "quote not at the start"},
      {u"''", u"", "empty quoted text"},
      {u"'", u"", "a lone quote"},
      {u"'abc'def", u"'abc'def", "text after the closing quote"},
      {u"'ab'c'", u"ab", "starts and ends with a quote"},
      {u"'abc", u"abc", "unterminated"},
      {u"", u"", "empty"},
  };
  // Text after the closing quote leaves the input whole, as in 'abc'def, unless the input also
  // ends with a quote: 'ab'c' is then read up to the first single quote and gives ab.
  for (const auto& c : cases) EXPECT_EQ(AnsiDequotedStr(c.in, u'\''), c.out) << c.why;
  // Dequoting must undo QuotedStr even for text that itself begins and ends with quotes.
  EXPECT_EQ(AnsiDequotedStr(QuotedStr(u"'x''"), u'\''), u"'x''");

  std::u16string_view src = u"'a''b' rest";
  // The view is moved past the closing quote, so the caller can go on reading from what is left.
  EXPECT_EQ(AnsiExtractQuotedStr(src, u'\''), u"a'b");
  EXPECT_EQ(src, u" rest");
  src = u"x'";
  // Without a quote at the front the result is empty and the view stays where it was. That tells
  // it apart from an empty quoted text, which moves the view.
  EXPECT_EQ(AnsiExtractQuotedStr(src, u'\''), u"");
  EXPECT_EQ(src, u"x'");
}

TEST(SysStr, DelimitersAndLineBreaks) {
  EXPECT_TRUE(IsDelimiter(u".,", u"a,b", 2));
  EXPECT_FALSE(IsDelimiter(u".,", u"a,b", 1));
  // Positions start at 1, so 0 and 4 lie outside the three characters and give false instead of
  // reading past the text.
  EXPECT_FALSE(IsDelimiter(u".,", u"a,b", 0));
  EXPECT_FALSE(IsDelimiter(u".,", u"a,b", 4));
  // Any character of the first argument counts, and the one furthest right wins: the backslash is
  // at 3, the slash at 5 and the dot at 7.
  EXPECT_EQ(LastDelimiter(u"\\/.", u"C:\\a/b.txt"), 7);
  EXPECT_EQ(LastDelimiter(u"x", u"abc"), 0);
  // CR LF counts as one break, but LF CR is two, so the text between d and e gains an empty line.
  // A lone CR at the very end is converted as well.
  EXPECT_EQ(AdjustLineBreaks(u"a\rb\nc\r\nd\n\re\r"), u"a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
  EXPECT_EQ(LFLineBreaks(u"a\rb\nc\r\nd\n\re\r"), u"a\nb\nc\nd\n\ne\n");
}

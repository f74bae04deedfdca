/*
 * Checks the string list as a container, as a text format and as a source of events. Fill adds
 * lines one at a time and LinesOf copies them out, so a test can compare the whole list with a
 * literal. Tables of cases cover ordering, errors and parsing, and random input compares bulk adds
 * with single ones. Further tests follow the objects attached to lines, their ownership, and the
 * encodings used for streams and files. Several tests run a chain of steps on one list, so the
 * indexes in a later step depend on the earlier ones.
 */
#include "platform/classes/string_list.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/classes/encoding.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

namespace platform {
namespace {

using Lines = std::vector<String>;

Lines LinesOf(const TStrings& list) {
  Lines out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Uses Add, so a sorted list places each line itself. If an Add raises, the lines before it stay
// in the list and the rest are not tried.
void Fill(TStrings& list, const Lines& lines) {
  for (const auto& s : lines) list.Add(s);
}

// Takes the whole block whatever the position, so the stream need not be rewound first.
std::string Bytes(TMemoryStream& stream) {
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

TEST(TStringList, SortedListsFollowTheDuplicatesPolicyAndCase) {
  // With dupError and case ignored, б and А go in and а is the first duplicate, leaving two lines.
  // With case it takes the last б to raise, after five lines.
  const Lines input = {u"б", u"А", u"а", u"Б", u"в", u"б"};
  struct Case {
    const char* why;
    TDuplicates duplicates;
    bool case_sensitive;
    // The lines left in the list afterwards, also where an error is raised.
    Lines expected;
    bool raises;
  };
  const Case cases[] = {
      {"ignore keeps the first of equal lines", dupIgnore, false, {u"А", u"б", u"в"}, false},
      {"case-sensitive puts lower case first", dupIgnore, true, {u"а", u"А", u"б", u"Б", u"в"}, false},
      {"accept puts each newcomer before its equals", dupAccept, false, {u"а", u"А", u"б", u"Б", u"б", u"в"}, false},
      {"accept, case-sensitive", dupAccept, true, {u"а", u"А", u"б", u"б", u"Б", u"в"}, false},
      {"error stops at the first duplicate", dupError, false, {u"А", u"б"}, true},
      {"error, case-sensitive, stops later", dupError, true, {u"а", u"А", u"б", u"Б", u"в"}, true},
  };
  for (const auto& c : cases) {
    // One by one, and all at once through Text: the same outcome.
    for (const bool at_once : {false, true}) {
      TStringList list;
      // The policy, the case rule and the sorting are set while the list is empty, so they govern
      // every line that follows.
      list.SetDuplicates(c.duplicates);
      list.SetCaseSensitive(c.case_sensitive);
      list.SetSorted(true);
      try {
        if (at_once) {
          String text;
          // Each line gets its break; the last one ends its line and does not start an empty one,
          // so the text holds the same six lines.
          for (const auto& s : input) text += s + u"\n";
          list.SetText(text);
        } else {
          Fill(list, input);
        }
        EXPECT_FALSE(c.raises) << c.why;
      } catch (const EStringListError& e) {
        EXPECT_TRUE(c.raises) << c.why;
        EXPECT_EQ(e.Message(), u"String list does not allow duplicates");
      }
      EXPECT_EQ(LinesOf(list), c.expected) << c.why << (at_once ? " (text)" : " (add)");
    }
  }
}

TEST(TStringList, BulkAddsMatchOneByOneAdds) {
  // The fixed seed gives the same lines on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  // Three letters in both cases, in lines of one to three characters, make duplicates and
  // case-only differences frequent.
  const String alphabet = u"aAbBшШ";
  auto random_line = [&] {
    String s;
    for (int n = random() % 3 + 1; n > 0; --n) s += alphabet[random() % alphabet.size()];
    return s;
  };
  for (const TDuplicates duplicates : {dupIgnore, dupAccept, dupError}) {
    for (const bool case_sensitive : {false, true}) {
      for (int round = 0; round < 20; ++round) {
        Lines existing, added;
        // The starting list may be empty, with 0 to 5 lines, while 1 to 40 lines are added.
        for (int i = random() % 6; i > 0; --i) existing.push_back(random_line());
        for (int i = random() % 40 + 1; i > 0; --i) added.push_back(random_line());

        auto make = [&](TStringList& list) {
          list.SetCaseSensitive(case_sensitive);
          list.SetSorted(true);
          // The starting lines may contain duplicates, so they go in under dupAccept and the
          // policy under test is set afterwards. With dupError from the start, the set-up itself
          // could raise.
          list.SetDuplicates(dupAccept);
          Fill(list, existing);
          list.SetDuplicates(duplicates);
        };
        TStringList one_by_one, bulk, source;
        make(one_by_one);
        make(bulk);
        Fill(source, added);
        bool one_raised = false, bulk_raised = false;
        try {
          Fill(one_by_one, added);
        } catch (const EStringListError&) {
          one_raised = true;
        }
        try {
          bulk.AddStrings(source);
        } catch (const EStringListError&) {
          bulk_raised = true;
        }
        EXPECT_EQ(one_raised, bulk_raised);
        // Compared after an error as well: a bulk add that raises must leave the same lines as
        // adding one by one up to the duplicate. A mismatch ends the test, since LinesOf would
        // print much the same again.
        ASSERT_EQ(LinesOf(bulk), LinesOf(one_by_one))
            << "duplicates " << duplicates << ", case-sensitive " << case_sensitive << ", round " << round;
      }
    }
  }
}

TEST(TStringList, FindGivesTheInsertionIndex) {
  TStringList list;
  list.SetSorted(true);
  Fill(list, {u"c", u"a", u"e"});
  struct Case {
    const char16_t* s;
    bool found;
    int index;
  };
  // The sorted lines are a, c, e. A missing "b" belongs at 1 and "f" at 3, which equals the count;
  // "E" finds "e" because case is ignored.
  const Case cases[] = {{u"b", false, 1}, {u"a", true, 0}, {u"E", true, 2}, {u"f", false, 3}, {u"", false, 0}};
  for (const auto& c : cases) {
    // Starts at a value that Find cannot give, so the check shows that the index is set for a
    // missing line too.
    int index = -1;
    EXPECT_EQ(list.Find(c.s, index), c.found) << StringToUtf8(c.s);
    EXPECT_EQ(index, c.index) << StringToUtf8(c.s);
  }
  EXPECT_EQ(list.IndexOf(u"C"), 1);
  EXPECT_EQ(list.IndexOf(u"d"), -1);

  list.SetDuplicates(dupAccept);
  // The list is now a, c, c, c, e, so a search that stopped at whichever equal line it met could
  // answer 2 or 3.
  Fill(list, {u"c", u"c"});
  int index = -1;
  EXPECT_TRUE(list.Find(u"c", index));
  EXPECT_EQ(index, 1);  // the first of the equal lines
}

TEST(TStringList, IndexOfFollowsCaseSensitivity) {
  TStringList list;
  Fill(list, {u"проба", u"Test"});
  EXPECT_EQ(list.IndexOf(u"ПРОБА"), 0);
  EXPECT_EQ(list.IndexOf(u"test"), 1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf(u"ПРОБА"), -1);
  EXPECT_EQ(list.IndexOf(u"проба"), 0);

  // Turning case sensitivity on re-sorts a sorted list.
  TStringList sorted;
  // B and b, like a and A, are equal while case is ignored, so duplicates must be accepted to get
  // all four in.
  sorted.SetDuplicates(dupAccept);
  sorted.SetSorted(true);
  Fill(sorted, {u"B", u"a", u"A", u"b"});
  // Before this call the order is A, a, b, B, as each newcomer goes before its equals. The new
  // rule puts lower case first within each pair.
  sorted.SetCaseSensitive(true);
  EXPECT_EQ(LinesOf(sorted), (Lines{u"a", u"A", u"b", u"B"}));
}

TEST(TStringList, ErrorsLeaveTheListUnchanged) {
  struct Case {
    const char* why;
    bool sorted;
    // Performs the one forbidden call; the list it receives holds three lines, so 0 to 2 are the
    // valid indexes.
    std::function<void(TStringList&)> op;
    const char16_t* message;
  };
  const Case cases[] = {
      {"read past the end", false, [](TStringList& l) { (void)l.Strings(3); }, u"List index out of bounds (3)"},
      {"negative index", false, [](TStringList& l) { l.Delete(-1); }, u"List index out of bounds (-1)"},
      {"insert past the end", false, [](TStringList& l) { l.Insert(4, u"x"); }, u"List index out of bounds (4)"},
      {"object past the end", false, [](TStringList& l) { l.SetObjects(3, nullptr); }, u"List index out of bounds (3)"},
      {"move to a missing place", false, [](TStringList& l) { l.Move(0, 3); }, u"List index out of bounds (3)"},
      {"exchange with a missing line", false, [](TStringList& l) { l.Exchange(0, 9); }, u"List index out of bounds (9)"},
      {"insert into a sorted list", true, [](TStringList& l) { l.Insert(0, u"x"); }, u"Operation not allowed on sorted list"},
      {"replace in a sorted list", true, [](TStringList& l) { l.SetStrings(0, u"x"); }, u"Operation not allowed on sorted list"},
      {"move in a sorted list", true, [](TStringList& l) { l.Move(0, 2); }, u"Operation not allowed on sorted list"},
  };
  for (const auto& c : cases) {
    TStringList list;
    Fill(list, {u"a", u"b", u"c"});
    // The lines are already in order, so sorting moves nothing and the same expected lines serve
    // all cases.
    list.SetSorted(c.sorted);
    try {
      c.op(list);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.why;
    }
    EXPECT_EQ(LinesOf(list), (Lines{u"a", u"b", u"c"})) << c.why;
  }
}

TEST(TStringList, NamesAndValues) {
  TStringList list;
  Fill(list, {u"Host=localhost", u"plain line", u"Port=5432", u"expr=a=b", u"=nameless"});
  EXPECT_EQ(list.Values(u"HOST"), u"localhost");
  // The line is split at the first separator, so the value itself may contain one.
  EXPECT_EQ(list.Values(u"expr"), u"a=b");
  EXPECT_EQ(list.Values(u"missing"), u"");
  EXPECT_EQ(list.Names(0), u"Host");
  EXPECT_EQ(list.Names(1), u"");  // no separator, no name
  EXPECT_EQ(list.ValueFromIndex(1), u"");
  EXPECT_EQ(list.ValueFromIndex(3), u"a=b");
  EXPECT_EQ(list.IndexOfName(u"port"), 2);

  list.SetValues(u"port", u"5433");      // replaces in place, keeping the given name
  list.SetValues(u"User", u"admin");     // appends
  list.SetValues(u"Host", u"");          // deletes
  list.SetValues(u"nothing", u"");       // nothing to delete
  // With Host gone the lines are "plain line", "port=5433", "expr=a=b", "=nameless" and
  // "User=admin". Deleting index 1 moves "=nameless" to index 2, where the next call finds it.
  list.SetValueFromIndex(1, u"");        // deletes "port=5433"
  list.SetValueFromIndex(2, u"x");       // "=nameless" -> "=x"
  EXPECT_EQ(LinesOf(list), (Lines{u"plain line", u"expr=a=b", u"=x", u"User=admin"}));

  // Splitting uses the separator set now, and the blank after the colon stays part of the value.
  list.SetNameValueSeparator(u':');
  list.Add(u"Key: value");
  EXPECT_EQ(list.Values(u"key"), u" value");

  // A new name in a sorted list goes to its place.
  TStringList sorted;
  sorted.SetSorted(true);
  Fill(sorted, {u"b=2", u"d=4"});
  // Replacing or inserting by index is refused on a sorted list, so a new pair has to be placed by
  // the sort order.
  sorted.SetValues(u"c", u"3");
  sorted.SetValues(u"b", u"");
  EXPECT_EQ(LinesOf(sorted), (Lines{u"c=3", u"d=4"}));
}

TEST(TStringList, TextEndsEveryLineWithCrLfAndSplitsAnyBreak) {
  TStringList list;
  EXPECT_EQ(list.Text(), u"");
  Fill(list, {u"a", u"", u"c"});
  // The empty line in the middle appears as a break of its own, and the last line gets one too.
  EXPECT_EQ(list.Text(), u"a\r\n\r\nc\r\n");

  struct Case {
    const char16_t* text;
    Lines lines;
  };
  const Case cases[] = {
      {u"", {}},
      {u"\r\n", {u""}},
      {u"one", {u"one"}},
      {u"a\r\nb\nc\rd\r\n", {u"a", u"b", u"c", u"d"}},
      {u"a\n\rb", {u"a", u"", u"b"}},  // LF then CR: two breaks
      {u"a\r\n\r\n", {u"a", u""}},
      {u"\n\nx", {u"", u"", u"x"}},
  };
  for (const auto& c : cases) {
    // SetText replaces the earlier lines, so one list can serve all cases.
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << StringToUtf8(c.text);
  }
}

TEST(TStringList, DelimitedTextQuotesWhatNeedsIt) {
  struct Case {
    const char* why;
    Lines lines;
    const char16_t* text;
  };
  // Checked in both directions. A single empty line has to be written as a quoted empty item,
  // because empty text already stands for an empty list; with two items the comma is enough.
  const Case round_trips[] = {
      {"plain items", {u"a", u"b"}, u"a,b"},
      {"blank, quote, comma and empty item", {u"a b", u"d\"e", u"", u"f,g"}, u"\"a b\",\"d\"\"e\",,\"f,g\""},
      {"one empty line", {u""}, u"\"\""},
      {"empty list", {}, u""},
      {"trailing empty item", {u"a", u""}, u"a,"},
      {"two empty items", {u"", u""}, u","},
      {"control character", {u"a\tb"}, u"\"a\tb\""},
      {"Cyrillic", {u"Скопје", u"Битола Охрид"}, u"Скопје,\"Битола Охрид\""},
  };
  for (const auto& c : round_trips) {
    TStringList list;
    Fill(list, c.lines);
    EXPECT_EQ(list.CommaText(), c.text) << c.why;
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(back), c.lines) << c.why;
  }

  // Read in one direction only, since writing would give other text: the lines from "a b" would be
  // written as "a,b".
  const Case reads[] = {
      {"blanks separate items", {u"a", u"b"}, u"a b"},
      {"blanks around items go", {u"a", u"b"}, u"  a ,  b  "},
      {"text right after a quote is a new item", {u"a", u"b"}, u"\"a\"b"},
      {"unterminated quote runs to the end", {u"x", u"ab,c"}, u"x,\"ab,c"},
      {"empty item in the middle", {u"a", u"", u"b"}, u"a,,b"},
      {"only blanks", {}, u"   "},
  };
  for (const auto& c : reads) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << c.why;
  }

  // Strict delimiter: blanks are data; custom delimiter and quote.
  TStringList strict;
  strict.SetDelimiter(u';');
  strict.SetQuoteChar(u'\'');
  strict.SetStrictDelimiter(true);
  // Four items: blanks are kept, the quotes protect the inner delimiter, and the delimiter at the
  // end adds an empty item.
  strict.SetDelimitedText(u" a b ;'c;d'; ;");
  EXPECT_EQ(LinesOf(strict), (Lines{u" a b ", u"c;d", u" ", u""}));
  EXPECT_EQ(strict.DelimitedText(), u" a b ;'c;d'; ;");
  // CommaText always uses comma and double quote, blanks quoted.
  EXPECT_EQ(strict.CommaText(), u"\" a b \",c;d,\" \",");
  // Reading CommaText must leave the list's own delimiter as it was set.
  EXPECT_EQ(strict.Delimiter(), u';');
}

TEST(TStringList, ChangeEventsFireOncePerUpdate) {
  TStringList list;
  // One character for each event, so both the number of events and their order can be compared.
  std::string log;
  // The handlers are bound by address, so they are named variables that must live as long as the
  // list may call them.
  auto changing = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    log += '<';
  };
  auto change = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    log += '>';
  };
  list.OnChanging = TNotifyEvent::Of(&changing);
  list.OnChange = TNotifyEvent::Of(&change);

  list.Add(u"b");
  EXPECT_EQ(log, "<>");
  log.clear();
  // Updates nest: the first BeginUpdate fires OnChanging, the inner EndUpdate fires nothing, and
  // the outer one fires OnChange once for all the changes between.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add(u"a");
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(log, "<");
  list.Add(u"c");
  list.EndUpdate();
  EXPECT_EQ(log, "<>");
  EXPECT_EQ(list.UpdateCount(), 0);

  // The entries run in this order on one list. Sort, move and exchange work on the three lines
  // left by the comma text, and clear needs lines to remove, since clearing an empty list fires
  // nothing.
  const std::pair<const char*, std::function<void()>> single_changes[] = {
      {"text", [&] { list.SetText(u"x\r\ny\r\nz"); }},
      {"comma text", [&] { list.SetCommaText(u"q,r,p"); }},
      {"sort", [&] { list.Sort(); }},
      {"move", [&] { list.Move(0, 2); }},
      {"exchange", [&] { list.Exchange(0, 1); }},
      {"values", [&] { list.SetValues(u"k", u"v"); }},
      {"clear", [&] { list.Clear(); }},
  };
  // Here change is the function from the table and hides the event handler of the same name.
  for (const auto& [why, change] : single_changes) {
    log.clear();
    change();
    EXPECT_EQ(log, "<>") << why;
  }
  log.clear();
  list.Clear();  // already empty: nothing happens
  EXPECT_EQ(log, "");
}

// A change handler that raises at the end of a bulk change (text, assign,
// several adds) hands its error to the caller, as it does for one line;
// the list holds the new lines and leaves its update.
TEST(TStringList, ChangeHandlerErrorsReachTheCallerOfABulkChange) {
  TStringList list;
  // Raises on every OnChange, so each entry below meets the error after its lines are already in
  // the list.
  auto refuse = [](TObject*) { throw Exception(u"refused"); };
  list.OnChange = TNotifyEvent::Of(&refuse);
  TStringList source;
  source.SetText(u"s\r\nt");
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"add", [&] { list.Add(u"a"); }},
      {"text", [&] { list.SetText(u"x\r\ny"); }},
      {"assign", [&] { list.Assign(&source); }},
      {"add strings", [&] { list.AddStrings(source); }},
  };
  for (const auto& [why, change] : changes) {
    try {
      change();
      ADD_FAILURE() << why << ": no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"refused") << why;
    }
    // An update left open by the error would hold back the events of later changes.
    EXPECT_EQ(list.UpdateCount(), 0) << why;
  }
  // Assign replaced the earlier lines with the two of source, and AddStrings then appended the
  // same two.
  EXPECT_EQ(list.Count(), 4);  // the assigned two and the two added
}

TEST(TStringList, ObjectsTravelWithTheirLines) {
  // Made-up addresses that are compared and never followed. The list is not created as an owner,
  // so it does not try to free them.
  auto* one = reinterpret_cast<TObject*>(0x10);
  auto* two = reinterpret_cast<TObject*>(0x20);
  TStringList list;
  list.AddObject(u"one", one);
  list.AddObject(u"two", two);
  list.Add(u"three");
  list.Exchange(0, 1);
  list.Move(2, 0);  // three two one
  EXPECT_EQ(list.Objects(1), two);
  EXPECT_EQ(list.IndexOfObject(one), 2);
  // Searching for null finds the first line without an object, here "three".
  EXPECT_EQ(list.IndexOfObject(nullptr), 0);

  TStringList copy;
  // The two separators are made to differ first, so the check after Assign shows that this setting
  // is copied along with the lines.
  copy.SetNameValueSeparator(u'=');
  list.SetNameValueSeparator(u':');
  copy.Assign(&list);
  EXPECT_TRUE(copy.Equals(list));
  EXPECT_EQ(copy.Objects(2), one);
  EXPECT_EQ(copy.NameValueSeparator(), u':');
  copy.Assign(&copy);  // assigning to itself keeps the lines
  EXPECT_EQ(copy.Count(), 3);
  copy.SetStrings(0, u"THREE");
  EXPECT_FALSE(copy.Equals(list));  // case matters

  // The list is both source and target, so it must add the three lines it started with and not
  // chase its own growing end.
  copy.AddStrings(copy);
  EXPECT_EQ(LinesOf(copy), (Lines{u"THREE", u"two", u"one", u"THREE", u"two", u"one"}));

  // A source of a class the list cannot take raises with both class names and leaves the six lines
  // alone.
  TPersistent other;
  try {
    copy.Assign(&other);
    FAIL() << "assigned";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Cannot assign a TPersistent to a TStringList");
  }
  EXPECT_EQ(copy.Count(), 6);
}

// Counts its own destruction.
class Tracked : public TObject {
 public:
  // The counter belongs to the test and must outlive the object, whose destructor writes to it.
  explicit Tracked(int* freed) : freed_(freed) {}
  ~Tracked() override { ++*freed_; }

 private:
  int* freed_;
};

TEST(TStringList, OwnedObjectsAreFreedWithTheirLines) {
  int freed = 0;
  {
    // Passing true makes the list the owner of the objects added to it.
    TStringList list(true);
    auto* kept = new Tracked(&freed);
    list.AddObject(u"a", new Tracked(&freed));
    list.AddObject(u"b", kept);
    list.AddObject(u"c", new Tracked(&freed));
    list.Add(u"no object");
    list.Delete(0);
    EXPECT_EQ(freed, 1);
    list.Move(0, 2);  // moving keeps the object alive
    EXPECT_EQ(freed, 1);
    // After the move the order is "c", "no object", "b", so index 2 holds kept. Ownership goes
    // back to the test, which has to delete it.
    list.SetObjects(2, nullptr);  // replacing does not free: the caller has it back
    delete kept;
    EXPECT_EQ(freed, 2);
    list.SetText(u"x\ny");  // Clear frees "c"'s object
    EXPECT_EQ(freed, 3);
    list.AddObject(u"z", new Tracked(&freed));
  }
  EXPECT_EQ(freed, 4);  // destruction frees the rest

  EXPECT_EQ(TStringList().ClassName(), u"TStringList");
  EXPECT_TRUE(TStringList().InheritsFrom(TStrings::StaticClass()));
}

TEST(TStringList, CustomSortReadsTheListByIndex) {
  TStringList list;
  Fill(list, {u"ccc", u"a", u"bb", u"dd", u""});
  // The function receives indexes and reads the lines through the list, so they must stay readable
  // there during the sort. A negative result puts the first line ahead.
  list.CustomSort([](TStringList* l, int i, int j) {
    return static_cast<int>(l->Strings(i).size()) - static_cast<int>(l->Strings(j).size());
  });
  // "bb" and "dd" have the same length and keep their original order.
  EXPECT_EQ(LinesOf(list), (Lines{u"", u"a", u"bb", u"dd", u"ccc"}));
}

TEST(TStringList, SavesAndLoadsWithEachEncoding) {
  SetACP(1251);
  const Lines lines = {u"Ж", u"a"};
  struct Case {
    const char* why;
    const TEncoding* encoding;
    std::string bytes;
    // Null where the bytes do not reveal the encoding, so the load has to name it.
    const TEncoding* detected;  // what a load without an encoding finds
  };
  // The UTF-16 texts contain zero bytes and need an explicit length: two bytes of mark and six
  // characters of two bytes make 14.
  const Case cases[] = {
      {"ANSI code page", TEncoding::Default(), "\xC6\r\na\r\n", TEncoding::Default()},
      {"UTF-8 with its mark", TEncoding::UTF8(), "\xEF\xBB\xBF\xD0\x96\r\na\r\n", TEncoding::UTF8()},
      {"UTF-16LE", TEncoding::Unicode(), std::string("\xFF\xFE\x16\x04\r\0\n\0a\0\r\0\n\0", 14), TEncoding::Unicode()},
      {"UTF-16BE", TEncoding::BigEndianUnicode(), std::string("\xFE\xFF\x04\x16\0\r\0\n\0a\0\r\0\n", 14),
       TEncoding::BigEndianUnicode()},
      {"code page 866", TEncoding::GetEncoding(866), "\x86\r\na\r\n", nullptr},
  };
  for (const auto& c : cases) {
    TStringList list;
    Fill(list, lines);
    TMemoryStream stream;
    list.SaveToStream(stream, c.encoding);
    EXPECT_EQ(Bytes(stream), c.bytes) << c.why;

    TStringList back;
    // Saving leaves the position behind the last byte, so the stream is rewound for the load.
    stream.SetPosition(0);
    if (c.detected) {
      back.LoadFromStream(stream);
      EXPECT_EQ(back.Encoding(), c.detected) << c.why;
    } else {
      back.LoadFromStream(stream, c.encoding);
    }
    EXPECT_EQ(LinesOf(back), lines) << c.why;

    // Saving without an encoding keeps the one loaded.
    TMemoryStream again;
    // The encoding, detected or named at the load, is remembered by the list, so the same bytes
    // come out, mark included.
    back.SaveToStream(again);
    EXPECT_EQ(Bytes(again), c.bytes) << c.why;
  }

  // Without a mark, UTF-8 text needs the encoding named (or as default).
  TStringList list;
  Fill(list, lines);
  list.SetWriteBOM(false);
  TMemoryStream stream;
  list.SaveToStream(stream, TEncoding::UTF8());
  EXPECT_EQ(Bytes(stream), "\xD0\x96\r\na\r\n");
  TStringList back;
  // The default encoding applies to data without a mark, so the load below needs no argument.
  back.SetDefaultEncoding(TEncoding::UTF8());
  stream.SetPosition(0);
  back.LoadFromStream(stream);
  EXPECT_EQ(LinesOf(back), lines);
}

TEST(TStringList, FilesRoundTrip) {
  SetACP(1251);
  // The process id keeps test runs that share the temporary folder from using the same file.
  const std::string path = testing::TempDir() + "/kvd_string_list_" + std::to_string(::getpid()) + ".txt";
  const String name = Utf8ToString(path);
  TStringList list;
  Fill(list, {u"SELECT *", u"FROM табела"});
  list.SaveToFile(name, TEncoding::UTF8());
  TStringList back;
  // No encoding is named; the mark written by the save identifies UTF-8, although the code page is
  // 1251.
  back.LoadFromFile(name);
  EXPECT_TRUE(back.Equals(list));
  EXPECT_EQ(back.Encoding(), TEncoding::UTF8());
  std::remove(path.c_str());
  EXPECT_THROW(back.LoadFromFile(name), EFOpenError);
  // A load that cannot open its file must fail before the list is cleared, so the earlier lines
  // are still there.
  EXPECT_TRUE(back.Equals(list));
}

}  // namespace
}  // namespace platform

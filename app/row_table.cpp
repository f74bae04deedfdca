// Row tables: "chapter <slot> <first>-<last> <prefix>" and "row <n> <codes>"
// lines; '#' starts a comment line. See docs/app-data.md for the codes.
#include "app/row_table.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/report_runs.h"
#include "platform/classes/embedded_stream.h"

namespace app {

namespace {

// Carriage return counts as blank because Parse splits at '\n' alone, so a line ending in "\r\n"
// would otherwise keep its '\r'. The result is a view into the caller's text, not a copy.
std::string_view Strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Letter x 100 + number of a category of the form A01; -1 otherwise.
template <class Text>
int CategoryIndex(const Text& s) {
  // The exact length comes first so that the three indexed reads stay in range. B07 gives 1 * 100
  // + 0 * 10 + 7 = 107, and Z99 gives 2599, the last index of by_category_.
  if (s.size() != 3) return -1;
  if (s[0] < 'A' || s[0] > 'Z' || s[1] < '0' || s[1] > '9' || s[2] < '0' || s[2] > '9') return -1;
  return (s[0] - 'A') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
}

int ParseNumber(std::string_view s) {
  // Six digits at most keep `n` at or below 999999, so it can't overflow. Callers rely on -1
  // failing their own range checks.
  if (s.empty() || s.size() > 6) return -1;
  int n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "1/2/empty": the subdivisions, "empty" standing for the empty text.
bool ParseSubdivisions(std::string_view s, std::vector<String>& out) {
  while (true) {
    const size_t slash = s.find('/');
    const std::string_view item = s.substr(0, slash);
    // An empty item, as in "1//2" or after a trailing slash, is refused, so the empty subdivision
    // has to be spelled "empty". Items read before a refusal stay in `out`.
    if (item.empty() || item.find_first_of(" \t,.") != std::string_view::npos) return false;
    out.push_back(item == "empty" ? String() : platform::Utf8ToString(item));
    if (slash == std::string_view::npos) return true;
    s.remove_prefix(slash + 1);
  }
}

}  // namespace

TRowTable TRowTable::Parse(std::string_view text, std::string_view source) {
  TRowTable table;
  int line_no = 0;
  // Throws every time, so the code after a call to it may assume that the check held.
  auto fail = [&](const std::string& what) {
    throw EReportRunError(
        platform::Utf8ToString(std::string(source) + (line_no > 0 ? ":" + std::to_string(line_no) : "") + ": " + what));
  };
  while (!text.empty()) {
    ++line_no;
    const size_t nl = text.find('\n');
    const std::string_view line = Strip(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t sp = line.find(' ');
    const std::string_view kind = line.substr(0, sp);
    const std::string_view rest = sp == std::string_view::npos ? std::string_view() : Strip(line.substr(sp + 1));
    if (kind == "chapter") {
      // <slot> <first>-<last> <prefix>
      const size_t a = rest.find(' ');
      // When there is no first space, `b` takes npos from `a`; searching from a + 1 would wrap
      // round to 0. One test of `b` then covers both missing spaces.
      const size_t b = a == std::string_view::npos ? a : rest.find(' ', a + 1);
      if (b == std::string_view::npos) fail("a chapter needs a slot, a row range and a memo prefix");
      const std::string_view span = rest.substr(a + 1, b - a - 1);
      const size_t dash = span.find('-');
      TRowChapter ch;
      ch.slot = ParseNumber(rest.substr(0, a));
      ch.first = dash == std::string_view::npos ? -1 : ParseNumber(span.substr(0, dash));
      ch.last = dash == std::string_view::npos ? -1 : ParseNumber(span.substr(dash + 1));
      const std::string_view prefix = Strip(rest.substr(b + 1));
      // A missing dash or an unreadable number arrives here as -1 and fails the range tests. Slot
      // 0 is accepted, row 0 is not.
      if (ch.slot < 0 || ch.first < 1 || ch.last < ch.first || prefix.empty() ||
          prefix.find(' ') != std::string_view::npos) {
        fail("malformed chapter '" + std::string(rest) + "'");
      }
      ch.prefix = platform::Utf8ToString(prefix);
      table.chapters_.push_back(std::move(ch));
    } else if (kind == "row") {
      const size_t a = rest.find(' ');
      const int row = ParseNumber(rest.substr(0, a));
      // Rows must run 1, 2, 3 and so on. That makes row_count_ the highest row as well as the
      // number of rows, and keeps every category's tests in ascending row order, on which
      // MatchingRows depends.
      if (row != table.row_count_ + 1) fail("row " + std::string(rest.substr(0, a)) + " out of order");
      if (a == std::string_view::npos) fail("row " + std::to_string(row) + " has no codes");
      table.row_count_ = row;
      std::string_view codes = rest.substr(a + 1);
      while (true) {
        const size_t comma = codes.find(',');
        const std::string_view code = Strip(codes.substr(0, comma));
        const int first = CategoryIndex(code.substr(0, 3));
        int last = first;
        Test test{row, false, {}};
        const std::string_view tail = code.size() > 3 ? code.substr(3) : std::string_view();
        bool ok = first >= 0;
        // A bare category leaves `only` false and `subs` empty, so it matches whatever the
        // subdivision is.
        if (ok && tail.empty()) {
        } else if (ok && tail.front() == '-') {
          // A range may cross letters: A98-B01 runs from 98 to 101 and takes in A98, A99, B00 and
          // B01.
          last = CategoryIndex(tail.substr(1));
          ok = last >= first;
        } else if (ok && tail.front() == '.') {
          test.only = true;
          ok = ParseSubdivisions(tail.substr(1), test.subs);
        } else if (ok && tail.starts_with(" except .")) {
          // Nine characters are skipped, the length of " except ."; `only` stays false, so the
          // listed subdivisions are the ones shut out.
          ok = ParseSubdivisions(tail.substr(9), test.subs);
        } else {
          ok = false;
        }
        if (!ok) fail("malformed code '" + std::string(code) + "'");
        // Each category in the range gets its own copy of the test, so a lookup reads a single
        // list and never searches ranges.
        for (int c = first; c <= last; ++c) table.by_category_[static_cast<size_t>(c)].push_back(test);
        if (comma == std::string_view::npos) break;
        codes.remove_prefix(comma + 1);
      }
    } else {
      fail("unknown line kind '" + std::string(kind) + "'");
    }
  }
  // With the line number at 0, the messages below name the source alone, as these faults belong to
  // no single line.
  line_no = 0;
  int next = 1;
  for (const TRowChapter& ch : table.chapters_) {
    // Chapters are checked after the whole text is read, so their lines may stand before the rows
    // they cover. Chapters 1-4 and 5-9 move `next` to 5 and then 10, which fits a table of nine
    // rows.
    if (ch.first != next || ch.last > table.row_count_) fail("the chapters do not cover the rows once, in order");
    next = ch.last + 1;
  }
  if (next != table.row_count_ + 1) fail("the chapters do not cover the rows once, in order");
  return table;
}

void TRowTable::MatchingRows(const String& category, const String& subdivision, std::vector<int>& rows) const {
  rows.clear();
  const int index = CategoryIndex(category);
  if (index < 0) return;
  for (const Test& t : by_category_[static_cast<size_t>(index)]) {
    // A row listing A01.1 and A01.2 separately has two tests under A01. They are neighbours in the
    // list, so comparing with the last row added is enough.
    if (!rows.empty() && rows.back() == t.row) continue;  // a row counts a visit once
    bool listed = false;
    for (const String& s : t.subs) {
      if (s == subdivision) {
        listed = true;
        break;
      }
    }
    // For A01.1/2, subdivision 1 is listed and `only` is true, so the row matches. For "A01 except
    // .1" it is listed but `only` is false, so the row is passed over.
    if (listed == t.only) rows.push_back(t.row);
  }
}

const TRowTable& LoadRowTable(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<TRowTable>, std::less<>> tables;
  // Held through the parse as well, so two threads asking for the same table don't both build it.
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables.find(name);
  if (it == tables.end()) {
    const std::string file = "rows_" + std::string(name) + ".txt";
    const void* data = nullptr;
    std::size_t size = 0;
    if (!platform::FindEmbeddedData(platform::Utf8ToString(file), data, size)) {
      throw EReportRunError(platform::Utf8ToString("No row table " + file));
    }
    auto table = std::make_unique<TRowTable>(
        TRowTable::Parse(std::string_view(static_cast<const char*>(data), size), file));
    // Stored only after a successful parse, so a failed load leaves no entry and the next call
    // tries again. Entries are never removed, which keeps the returned reference valid.
    it = tables.emplace(std::string(name), std::move(table)).first;
  }
  return *it->second;
}

}  // namespace app

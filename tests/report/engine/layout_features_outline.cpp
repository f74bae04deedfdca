// The check of the outline, and the prepared pages, outline and anchors
// as text, for the dump and the prepared-report file.
#include "tests/report/engine/layout_features_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace report::engine_test::layout_features {

// Every entry where the token it names first printed, under its parent:
// a row under its innermost outlined group, a group under the next
// outlined one out, a subreport row under its row. With an entry for
// every page, the pages' entries "P" at the root, in order, each holding
// the entries on its page (or, added as a row ended, on an earlier one):
// a parent begun under an earlier page's entry holds nothing there.
void LayoutFeatures::CheckOutline(const Design& d, std::map<std::string, Printed>& first_seen,
                                  std::vector<std::string>& faults) {
  TqvxCustomOutline* outline = pages_->Outline();
  std::vector<std::string> path;
  std::multiset<std::string> seen;
  // The page entry each token's entry lies under, counted from 0.
  std::map<std::string, int> under_page;
  int page_entry = -1;
  int page_entry_page = -1;
  // The subreport rows printed, in the order they print.
  std::vector<std::string> subreport_rows;
  for (const auto& [t, printed] : first_seen)
    if (t[0] == 's' && t.find(':') != std::string::npos) subreport_rows.push_back(t);
  std::sort(subreport_rows.begin(), subreport_rows.end(), [](const std::string& a, const std::string& b) {
    return std::pair{std::atoi(a.c_str() + 1), std::atoi(a.c_str() + a.find(':') + 1)} <
           std::pair{std::atoi(b.c_str() + 1), std::atoi(b.c_str() + b.find(':') + 1)};
  });
  size_t next_sub = 0;
  std::function<void()> walk = [&] {
    const int count = outline->Count();
    for (int i = 0; i < count; ++i) {
      const auto [text, page, top] = OutlineEntryAt(outline, i);
      if (d.page_outline && path.empty()) {
        const std::string where = "outline " + text + "@" + std::to_string(page) + "," + std::to_string(top);
        if (text != "P") {
          faults.push_back(where + " at the root, under no page");
        } else {
          if (top != 0 || page <= page_entry_page) faults.push_back(where + ": not the top of a page after the last");
          ++page_entry;
          page_entry_page = page;
          path.emplace_back("P");
          outline->LevelDown(i);
          walk();
          outline->LevelUp();
          path.pop_back();
          continue;
        }
      }
      std::string token = text;
      std::string parent_token;
      if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
        // A subreport row: the next one printed, in order, under its row
        // when that is outlined.
        std::string row;
        if (next_sub < subreport_rows.size()) {
          const std::string& next = subreport_rows[next_sub++];
          if (next.substr(next.find(':') + 1) == text) row = next.substr(1, next.find(':') - 1);
        }
        token = "s" + (row.empty() ? "?" : row) + ":" + text;
        if (d.row_outline && !row.empty()) parent_token = "r" + row;
      }
      seen.insert(token);
      const std::string where = "outline " + token + "@" + std::to_string(page) + "," + std::to_string(top);
      auto found = first_seen.find(token);
      if (found == first_seen.end()) {
        faults.push_back(where + ": nothing printed");
      } else {
        const std::string want = std::to_string(found->second.page) + "," +
                                 std::to_string(std::lround(static_cast<double>(found->second.top)));
        if (std::to_string(page) + "," + std::to_string(top) != want)
          faults.push_back(where + ", printed at " + want);
      }
      // The parent it should have.
      std::string want_parent;
      if (!parent_token.empty()) {
        want_parent = parent_token;
      } else {
        const size_t first_level = kLevels.size() - d.levels.size();
        int row = -1;
        int level = 3;
        if (token[0] == 'r' || token[0] == 's') row = std::atoi(token.c_str() + 1) - 1;
        if (token[0] == 'o' || token[0] == 'p' || token[0] == 'g') level = token[0] == 'o' ? 0 : token[0] == 'p' ? 1 : 2;
        const int group = std::atoi(token.c_str() + 1);
        if (row < 0 && level < 3) {
          for (int r = 0; r < d.rows; ++r)
            if (d.group_of[static_cast<size_t>(r)][static_cast<size_t>(level)] == group) {
              row = r;
              break;
            }
        }
        for (int l = level - 1; l >= static_cast<int>(first_level) && row >= 0; --l) {
          if (d.levels[static_cast<size_t>(l) - first_level].outline) {
            want_parent = std::string(1, "opg"[l]) +
                          std::to_string(d.group_of[static_cast<size_t>(row)][static_cast<size_t>(l)]);
            break;
          }
        }
      }
      // A parent under an earlier page's entry gives way to the page's.
      const auto on_this_page = [&](const std::string& wanted) {
        const auto found_page = under_page.find(wanted);
        return !wanted.empty() && found_page != under_page.end() && found_page->second == page_entry;
      };
      if (d.page_outline && !on_this_page(want_parent)) want_parent = "P";
      if (d.page_outline && !parent_token.empty() && !on_this_page(parent_token)) parent_token = "P";
      if (d.page_outline) {
        under_page[token] = page_entry;
        // An entry added as its row ended, over breaks, may lie under
        // a later page's entry; never under an earlier one's.
        if (page > page_entry_page)
          faults.push_back(where + " under the entry of page " + std::to_string(page_entry_page));
      }
      const std::string parent = path.empty() ? "" : path.back();
      if (parent != want_parent && parent_token.empty())
        faults.push_back(where + " under '" + parent + "', not '" + want_parent + "'");
      if (!parent_token.empty() && parent != parent_token)
        faults.push_back(where + " under '" + parent + "', not its row");
      path.push_back(token);
      outline->LevelDown(i);
      walk();
      outline->LevelUp();
      path.pop_back();
    }
  };
  outline->LevelRoot();
  walk();
  // Every printed row and group outlined once.
  for (const auto& [token, printed] : first_seen) {
    const char kind = token[0];
    bool wanted = false;
    if (kind == 'r' && token.find('.') == std::string::npos) wanted = d.row_outline;
    if (kind == 's') wanted = d.inner_outline;
    const size_t first_level = kLevels.size() - d.levels.size();
    for (size_t l = first_level; l < kLevels.size(); ++l)
      if (kind == "opg"[l] && printed.object == printed.band + "Text") wanted = d.levels[l - first_level].outline;
    if (wanted && seen.count(token) != 1)
      faults.push_back("outline holds " + token + " " + std::to_string(seen.count(token)) + " times");
  }
}

// Every prepared page as the file must bring it back: its paper and
// margins, and every object's place, size and text.
std::vector<std::string> LayoutFeatures::Geometry() {
  std::vector<std::string> out;
  const auto number = [](Extended v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return std::string(text);
  };
  std::function<void(TqvxComponent*, int)> walk = [&](TqvxComponent* c, int depth) {
    for (int i = 0; i < c->ObjectCount(); ++i) {
      TqvxComponent* o = c->ObjectAt(i);
      std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + platform::StringToUtf8(o->Name()) +
                         "@" + number(o->Left()) + "," + number(o->Top()) + "+" + number(o->Width()) + "x" +
                         number(o->Height());
      if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(o)) {
        line += " ";
        line += platform::StringToUtf8(memo->Text());
      }
      out.push_back(line);
      walk(o, depth + 1);
    }
  };
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    out.push_back("page " + number(page->PaperWidth()) + "x" + number(page->PaperHeight()) + " margins " +
                  number(page->LeftMargin()) + " " + number(page->TopMargin()) + " " + number(page->RightMargin()) +
                  " " + number(page->BottomMargin()));
    walk(page, 1);
  }
  return out;
}

// Where each row's anchor points, as "page,top".
std::vector<std::string> LayoutFeatures::Anchors(const Design& d) {
  std::vector<std::string> out;
  for (int r = 0; d.row_anchor && r < d.rows; ++r) {
    TqvxXMLItem* anchor = pages_->FindAnchor(WithNumber(u"a", r + 1));
    out.push_back(anchor == nullptr ? "none"
                                    : platform::StringToUtf8(anchor->PropValue(u"page") + u"," +
                                                             anchor->PropValue(u"top")));
  }
  return out;
}

void LayoutFeatures::Dump() {
  for (const std::string& line : Geometry()) std::printf("%s\n", line.c_str());
}

std::vector<std::string> LayoutFeatures::Outline() {
  std::vector<std::string> out;
  ForEachOutlineEntry(pages_->Outline(), [&](int depth, const std::string& text, int page, int top) {
    out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + text + "@" + std::to_string(page) + "," +
                  std::to_string(top));
  });
  return out;
}

}  // namespace report::engine_test::layout_features

// Random reports of every band feature, checked against the rules any
// layout must keep rather than against exact places. Each seed draws a page
// (25 to 100 mm, margins, one to three page columns, endless height), an
// overlay under or on top, a page header (tall, or left off the first
// page), a title (tall, before or after the header), a column header,
// column and page footers counting the rows (the page footer also a running
// total, left off the first or last page, grown by a subreport printed on
// it; the column footer grown by one too, whose rows the page footer
// counts), a summary, the rows' header (reprinted, kept with the first row), up
// to three group levels (kept, reprinted, outlined, with footers, the
// outer one and now and then an inner one starting new pages, the inner
// one folded or unfolded by drill-down, footers left off for a group of
// one row, the inner one reprinted and made taller by the script with
// each row), rows (stretched by
// up to ten lines, one long word-wrapped text of up to 600 words, tall
// rows split or not, kept together, with their child, starting new pages,
// in columns of their own, outlined, with anchors, left out when they have
// no details), a gap an event leaves below a row in columns of its own or
// below a group header reprinted in a page column after the first,
// cells of vertical bands to the right of each row, subreports (nested, or
// printed on their row, at a Left of their own, with a drill-down group
// named after the row, the rows' text then suppressing repeated values),
// details, the footer kept with the last row, a second page (endless or
// not, in page columns and groups of its own) printed on the previous
// page's room, a single or double pass, and an outline entry for every
// page.
// Drawn apart (DrawTotals): the nested subreport printed on its row too, a
// summary showing a total, page numbers in the page footer (double pass),
// the outer group level numbering its pages anew.
//
// The checks: every row, text line, cell, subreport and detail row printed
// exactly once and in order; no band or object below the top of the
// footers that print on its page, past the printable area or past its
// page column; the page
// footer on every page but those it is left off, the page header so too;
// the overlay once on every page, the title once atop the first, the
// column header once atop every page column holding anything, the
// summary after all else but the footers, each footer's subreport rows
// all there, where designed;
// an endless page as tall
// as what it holds, its footers at its bottom; a column footer right below
// what printed above it in its column; every footer total the
// count of the rows whose first part printed on its page, column or group
// (and of the rows' subreport rows: those printed on their row with the
// row, those below it where they print), a group starting a new page
// below the page of the last line printed before it,
// a group footer calculated on the last row printed in its group; a kept
// group's header in the page column of its first row; above the last row
// kept with the footer (moved on or not), the reprinted data header and
// headers of its groups, each once; no group header reprinted in a page
// or page column with nothing of its group there (a blank stretch of a
// row split over columns is the row's);
// every outline entry and anchor where its row's first part printed,
// nested under its row or group, subreport rows' in the order they print
// (or under the entry of the page it went
// on, when the page has one and its row or group began on an earlier
// one); no text printed over another band's text; every page with the
// paper and all four margins designed, holding more than the bands
// printed on every page; the
// prepared-report file brings back the same pages (every object's place,
// size and text), outline and anchors.
// And for those drawn apart: a nested subreport's rows in the band they
// print on, the summary's count and sum those of the rows printed, each
// page numbered among all and among the pages of its outer group.
//
// Seeds 1..kSeeds and kPairSeeds run in the suite (about 15 s under the
// sanitizers) and together draw every feature; KVD_FEATURE_SEEDS=<first>:<count> runs
// others, KVD_FEATURE_DUMP=1 prints the prepared bands and outline,
// KVD_FEATURE_BRIEF=1 prints one "(n faults)" line per failing seed and
// goes on,
// KVD_FEATURE_OFF=<feature>,... leaves features out to narrow a fault down,
// KVD_FEATURE_KEPT_HEADERS=0 leaves the kept-header check out,
// KVD_FEATURE_LONE_HEADERS=0 the check of the reprinted group headers,
// KVD_FEATURE_HEADER_GROWN=0 leaves out the script growing the reprinted
// inner group header with each row, KVD_FEATURE_EMPTY_PAGES=0 leaves out
// the check that every page holds more than the bands printed on every
// page, KVD_FEATURE_LOGICAL_PAGES=0 leaves out the check of the page
// numbers of groups numbered anew,
// KVD_FEATURE_TALLY=1 only lists each seed's features and counts them and
// their pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/model/shape_view.h"
#include "tests/report/engine/engine_fixture.h"
#include "tests/report/engine/layout_features_draw.h"
#include "tests/report/engine/layout_features_report.h"

namespace report::engine_test::layout_features {
namespace {

constexpr int kSeeds = 60;
// Run after 1..kSeeds: pairs of features those never draw.
constexpr unsigned kPairSeeds[] = {
    21235,  // a page header of 176 below a title of 149 on a 100 mm page
    22071,  // an endless page with an overlay on top, a group and rows in 2
            // band columns starting new pages
    456,    // three group levels under an overlay on top, rows with vertical
            // cells, in 2 page columns with the inner group folded
    2254,   // three group levels on an endless page below a page header of
            // 133, rows with vertical cells
    2200,   // a kept group carried along by a block of kept rows that moves
            // on twice, under a page's own outline entry
    3903,   // a block of kept rows carried by a kept group that held no
            // outline entry yet, moving on alone under a page's own entry
    15233,  // a row of band columns below a kept group moved onto a page
            // with its own outline entry, moving on whole from there
    38171,  // kept group headers moved onto a page with its own outline
            // entry below a reprinted header, the last row kept with its
            // footer that does not fit there: they stay, the footer goes
            // on alone
    26353,  // kept rows in 3 band columns starting new pages on an endless
            // page, below a row's gap
    7628,   // kept groups numbering their pages anew, a row with vertical
            // cells taller than any page
    649,    // a kept group header moved on alone at a break whose column
            // footer prints a subreport, its only row kept with the footer
    11954,  // the same with the page footer's subreport, in a double pass
    6873,   // a kept row in the second of 3 band columns moving on to a new
            // page, its subreport's rows gone over a break inside its block
    8229,   // a row kept with its child moved below an inner group header
            // grown there, cut where the page ends: a row of its subreport
            // printed on it goes on to the next page
    58853,  // the same in a double pass, with a page footer subreport and
            // groups numbering their pages anew: the first pass cuts the
            // row between the lines the final pass does
    218841, // rows in 3 band columns, the last one kept with its footer
            // moving to a new page after a folded drill-down group: the
            // page's footers count only the rows left on it
    203187, // the same in 2 page columns below a kept group
    226571, // a kept group header at a page's end above a stretched row
            // whose subreport lies below its text: placed down to the
            // subreport, the row does not fit a page with the header; the
            // header stays and the row splits, printing its text only
    301176, // the same with a tail below the text, printed in a part of
            // its own
    213067, // the last printed row kept with its footer and moved on, the
            // rows of later groups below it folded: their headers move
            // with it, none is reprinted above it
    216594, // the same with group footers and a grown inner header, in a
            // double pass
    13326,  // the same in 2 page columns: the inner group ending at the
            // folded last row has its header reprinted above the block
            // moved on, read on the row kept
    431646, // a kept row moved into the second page column below an inner
            // group header grown there, cut where the page ends: its
            // subreport's last row goes on under the next page's entry
    479157, // an endless page without margins whose only row is left out
            // (its details empty): nothing prints on it
    517163, // a kept group moved to the next page with a row of band
            // columns' first row, that row split there and its tail, ending
            // past the room below a gap, moved on from the next page column:
            // the row's anchor stays on the page it printed on
    516016, // a row kept together with its footer, below a data header kept
            // with it and groups: the band's block moves on whole, the
            // header reprinted above it
    540733, // the same below a column header, a column footer printing a
            // subreport
    523157, // a group starting a new page after the band's block moved on
            // whole below the data header reprinted there: reprinted
            // above the group too
    602648, // an inner group's only row in band columns, a gap below it
            // past the room inside a kept outer group that stays: the
            // group's header (its footer hidden) is not reprinted alone
    707142, // a row of band columns split from the first page column into
            // the second, a gap below it past the room: the row of columns
            // moves on with the row's rest, the row's outline entry stays
            // on the page it printed on
    720001, // an endless page printed on the previous page's room, nothing
            // else printed there: that page keeps its paper, the rows that
            // do not fit go on to a page of its own
    764091, // a kept group moved to a new page below a reprinted header
            // its script made taller there, a page footer grown by its
            // subreport: its last row, cut where the room ends, and that
            // row's vertical cells on the page to the right end there
    773385, // a kept row with vertical cells and its subreport printed on
            // it, cut where the page ends below an inner group header grown
            // there: the subreport's rows gone on count on the next page
    848948, // a stretched row kept with its child and keeping its footer,
            // its subreport's rows printed below it, moved below a grown
            // reprinted group header and cut where the page ends: the
            // subreport row carried on counts on the next page
    1323665, // the last printed row of 3 band columns, its subreport's rows
             // below it, the next row printing nothing at a new group's
             // start: the footer kept takes the row on, and its
             // subreport's rows count on the next page
    786898, // kept groups moved on by a fraction of a pixel in 2 page
            // columns: their outline entries and anchors round from where
            // the bands printed
    1131627, // a row of 2 band columns with a gap below it moved on whole
             // below a reprinted group header grown there, ending past the
             // room again: the data ends, the row stays with the page's
             // outline entry and the footer goes on alone
    1009363, // three kept group levels begun at the last row, kept with its
             // footer: the outer blocks break in turn, the inner one moves
             // into the next page column with the row and stays there, the
             // footer goes on alone
    1238252, // the last row, in band column 3, moved on with its kept
             // group, moves on again with the group and band footers that
             // do not fit below it: the group footer goes right below it
    1333217, // a kept group moved to the next page by its first row of band
             // columns (with vertical cells), that had no room below its
             // header: the row prints whole there, and its row of columns,
             // ending past the room below a gap, moves on with its anchor
    1209559, // the last row of 2 band columns, kept with its footer, and
             // its kept groups moved to the next page while its
             // subreport's rows printed: the footer does not fit there and
             // takes the row on, its subreport's rows counting with it
    1400528, // every row folded by its drill-down group, the footer kept
             // with the last: the block goes on into the next page column
             // from the first row, with no header of the group ended
             // reprinted above it
    1507551, // every row folded in one group, the footer kept with the
             // last: it moves on alone, with no header of the outer
             // group reprinted above it
    1466540, // the last row printed kept with the footer has its cells to
             // the right placed as a folded row begins a group: the footer
             // goes on alone, below no header of the folded row's groups
    1560116, // a row of 2 band columns right below the group headers
             // reprinted atop the last page column, its gap ending past
             // the room there: it moves on to the next page with them,
             // leaving the column nothing
    1655144, // a kept group's row of 3 band columns ending its inner group
             // past the room stays, the outer header reprinted atop the
             // last page column; the next inner group starts a new page
};

// The design drawn (layout_features_draw.cpp), the report built from it
// (layout_features_build.cpp) and its prepared pages checked
// (layout_features_checks.cpp, layout_features_outline.cpp).
class LayoutFeaturesTest : public EngineTest {
 protected:
  void Build(const Design& d) { features_.Build(d); }
  std::vector<std::string> Check(const Design& d) { return features_.Check(d); }
  std::vector<std::string> Geometry() { return features_.Geometry(); }
  std::vector<std::string> Anchors(const Design& d) { return features_.Anchors(d); }
  void Dump() { features_.Dump(); }
  std::vector<std::string> Outline() { return features_.Outline(); }

  LayoutFeatures features_{report_, page_, rows_, pages_, row_value_, [this] { NewReport(); }};
};

TEST_F(LayoutFeaturesTest, RandomReportsOfEveryFeatureKeepTheLayoutRules) {
  unsigned first = 1;
  unsigned count = kSeeds;
  if (const char* seeds = std::getenv("KVD_FEATURE_SEEDS")) {
    if (std::sscanf(seeds, "%u:%u", &first, &count) != 2) FAIL() << "KVD_FEATURE_SEEDS is <first>:<count>";
  }
  const bool dump = std::getenv("KVD_FEATURE_DUMP") != nullptr;
  std::set<std::string> drawn;
  // KVD_FEATURE_BRIEF=1 goes on past five failing seeds and prints one
  // line for each.
  const bool brief = std::getenv("KVD_FEATURE_BRIEF") != nullptr;
  int failed = 0;
  // KVD_FEATURE_TALLY=1 prints the features each seed drew, how many seeds
  // drew each feature and each pair of features, and only draws.
  const bool tally_only = std::getenv("KVD_FEATURE_TALLY") != nullptr;
  std::map<std::string, int> tally;
  std::map<std::string, int> pairs;
  std::vector<unsigned> seeds;
  for (unsigned seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  if (std::getenv("KVD_FEATURE_SEEDS") == nullptr) seeds.insert(seeds.end(), std::begin(kPairSeeds), std::end(kPairSeeds));
  const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
  for (size_t at = 0; at < seeds.size() && (failed < 5 || brief); ++at) {
    const unsigned seed = seeds[at];
    Design d = Draw(seed);
    LeaveOutRequested(d);
    const std::set<std::string> features = Drawn(d);
    drawn.insert(features.begin(), features.end());
    if (tally_only) {
      std::string line;
      for (const std::string& f : features) line += " " + f;
      std::printf("seed %u:%s\n", seed, line.c_str());
    }
    for (const std::string& f : features) {
      ++tally[f];
      for (const std::string& g : features)
        if (f < g) ++pairs[f + "+" + g];
    }
    if (tally_only) continue;
    if (brief) {
      std::printf("seed %u: %s\n", seed, d.Describe().c_str());
      std::fflush(stdout);
    }
    // Every failure inside a seed, a fault found, an error expected or not,
    // an exception, makes the seed fail and (brief) print its line.
    const int parts = result.total_part_count();
    bool reported = false;
    const auto run = [&] {
      SCOPED_TRACE("seed " + std::to_string(seed) + ": " + d.Describe());
      Build(d);
      const bool no_room = d.NoRoom();
      const bool little_room = d.LittleRoom();
      bool prepared = false;
      std::string error;
      try {
        prepared = report_->PrepareReport();
        error = platform::StringToUtf8(report_->Errors()->Text());
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (dump) {
        Dump();
        for (const std::string& line : Outline()) std::printf("outline %s\n", line.c_str());
      }
      if (no_room || (little_room && !prepared)) {
        const bool named = error.find("Band ") != std::string::npos;
        EXPECT_TRUE(!prepared && named) << "prepared: " << prepared << ", error: " << error;
        return;
      }
      if (!prepared) {
        ADD_FAILURE() << "not prepared: " << error;
        return;
      }
      const std::vector<std::string> faults = Check(d);
      if (brief && !faults.empty()) {
        std::printf("seed %u: %s (%zu faults)\n", seed, faults.front().c_str(), faults.size());
        reported = true;
        return;
      }
      EXPECT_EQ(faults, std::vector<std::string>{});
      // The prepared-report file brings back every page, the outline and
      // the anchors.
      const std::vector<std::string> geometry = Geometry();
      const std::vector<std::string> outline = Outline();
      const std::vector<std::string> anchors = Anchors(d);
      auto other = std::make_unique<TqvxReport>(nullptr);
      TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
      std::swap(pages_, loaded);
      const std::vector<std::string> geometry_loaded = Geometry();
      const bool round_trip = geometry_loaded == geometry && Outline() == outline && Anchors(d) == anchors;
      std::swap(pages_, loaded);
      other.reset();
      if (brief && !round_trip) {
        std::string first;
        for (size_t i = 0; i < geometry.size() && first.empty(); ++i)
          if (i >= geometry_loaded.size() || geometry[i] != geometry_loaded[i])
            first = geometry[i] + " comes back as " + (i < geometry_loaded.size() ? geometry_loaded[i] : "nothing");
        std::printf("seed %u: the prepared-report file does not round-trip %s (1 faults)\n", seed, first.c_str());
        reported = true;
      }
      EXPECT_TRUE(round_trip);
    };
    try {
      run();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "seed " << seed << " threw: " << e.what();
    }
    std::vector<std::string> failures;
    for (int i = parts; i < result.total_part_count(); ++i) {
      const testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.failed()) failures.push_back(part.summary() != nullptr ? part.summary() : "failure");
    }
    if (failures.empty() && !reported) continue;
    ++failed;
    if (brief && !reported) {
      // Its first line, without the seed's trace.
      std::string line = failures.front().substr(0, std::min<size_t>(300, failures.front().find("Google Test trace:")));
      std::replace(line.begin(), line.end(), '\n', ' ');
      std::printf("seed %u: %s (%zu faults)\n", seed, line.c_str(), failures.size());
    }
  }
  if (tally_only) {
    for (const auto& [feature, n] : tally) std::printf("tally %s %d\n", feature.c_str(), n);
    for (const auto& [pair, n] : pairs) std::printf("tally %s %d\n", pair.c_str(), n);
  }
  // The suite's seeds draw every feature.
  if (std::getenv("KVD_FEATURE_SEEDS") == nullptr && std::getenv("KVD_FEATURE_OFF") == nullptr) {
    const std::set<std::string> all{"anchor",      "vertical",  "subreport",    "parent",       "nested",
                                    "columns",     "pagecolumns", "drill",      "long",         "tall",
                                    "split",       "stretched", "keep",         "reprint",      "newpage",
                                    "outline",     "threelevels", "footersub",  "endless",      "second",
                                    "previous",    "details",   "columnfooter", "pagefooter",   "tallheader",
                                    "talltitle",   "firstlast", "overlay",      "overlayontop", "columnheader",
                                    "margins",     "smallpage", "doublepass",   "tinypage",     "longtext",
                                    "hidesingle",  "detailempty", "subdrill",   "folded",       "suppress",
                                    "pageoutline", "secondendless", "columnfootersub", "innernewpage",
                                    "secondcolumns", "secondgroups", "threecolumns", "headergap",
                                    "gap",         "headergrown", "subleft"};
    std::vector<std::string> missing;
    std::set_difference(all.begin(), all.end(), drawn.begin(), drawn.end(), std::back_inserter(missing));
    EXPECT_EQ(missing, std::vector<std::string>{}) << "features the suite's seeds never draw";
    for (const char* pair : {"tallheader+talltitle", "columns+newpage", "endless+overlayontop", "endless+newpage",
                             "tallheader+threelevels", "threelevels+vertical", "endless+threelevels",
                             "overlayontop+threelevels", "folded+pagecolumns", "keep+pageoutline",
                             "previous+secondendless", "columnfooter+keep", "columnfootersub+parent",
                             "logicalpages+vertical"})
      EXPECT_GT(pairs[pair], 0) << "the suite's seeds never draw " << pair;
    for (const char* feature : {"nestedparent", "summarytotal", "pagenumbers", "logicalpages", "filecache"})
      EXPECT_GT(tally[feature], 0) << "the suite's seeds never draw " << feature;
  }
}

}  // namespace
}  // namespace report::engine_test::layout_features

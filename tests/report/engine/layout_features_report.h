// The report a drawn design builds on the fixture's report, and the checks
// of its prepared pages (layout_features_test.cpp says what they check).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/report/engine/engine_fixture.h"
#include "tests/report/engine/layout_features_draw.h"

namespace report::engine_test::layout_features {

// The words of a text.
std::vector<std::string> Tokens(const String& text);
// The bands of the second template page.
bool OfSecondPage(std::string_view name);
inline bool OfSecondPage(const String& name) { return OfSecondPage(platform::StringToUtf8(name)); }

// A text object as printed: where its band lies and what it holds.
struct Printed {
  std::string band;
  std::string object;
  int page = 0;
  int column = 0;
  Extended top = 0;  // the object's top on the page
};

// Works on the fixture's report, page, rows, prepared pages and row values,
// which it refers to; `new_report` is the fixture's NewReport.
class LayoutFeatures {
 public:
  LayoutFeatures(std::unique_ptr<TqvxReport>& report, TqvxReportPage*& page, std::unique_ptr<TqvxUserDataSet>& rows,
                 TqvxPreviewPages*& pages, std::function<void(const String&, Variant&)>& row_value,
                 std::function<void()> new_report)
      : report_(report),
        page_(page),
        rows_(rows),
        pages_(pages),
        row_value_(row_value),
        new_report_(std::move(new_report)) {}
  LayoutFeatures(const LayoutFeatures&) = delete;
  LayoutFeatures& operator=(const LayoutFeatures&) = delete;

  // layout_features_build.cpp
  void Build(const Design& d);

  // layout_features_checks.cpp
  std::vector<std::string> Check(const Design& d);

  // layout_features_outline.cpp
  std::vector<std::string> Geometry();
  std::vector<std::string> Anchors(const Design& d);
  void Dump();
  std::vector<std::string> Outline();

 private:
  // Every text of the printed pages, as band name, page, its top and its
  // words.
  struct Text {
    std::string band;
    std::string object;
    int page;
    int band_index;
    Extended top;
    std::vector<std::string> tokens;
  };

  // The innermost group that drill-down leaves folded.
  static bool Folded(const Design& d, int row) { return FoldedGroup(d, row); }

  // layout_features_build.cpp
  static std::string RowText(const Design& d, int row);
  template <typename T>
  T* Band(TqvxReportPage* page, const char16_t* name, Extended top, Extended height, Extended width);
  static TqvxMemoView* Memo(TqvxComponent* parent, const String& name, const String& text, Extended left,
                            Extended top, Extended width, Extended height);
  TqvxReportPage* SubreportPage(const char16_t* page_name, const char16_t* band_name, const char16_t* memo_name,
                                const String& text, Extended height, int rows, Extended width);
  static TqvxSubreport* AddSubreport(TqvxBand* band, const char16_t* name, TqvxReportPage* page, Extended left,
                                     Extended top, bool on_parent);
  void NewReport() { new_report_(); }

  // layout_features_checks.cpp
  static std::map<std::string, std::vector<std::string>> Expected(const Design& d, std::vector<int>& printed_rows);
  static int LastPresent(const Design& d);
  std::vector<Text> Texts();
  void CheckNestedOnParent(const Design& d, std::vector<std::string>& faults);
  void CheckSummaryTotal(const Design& d, const std::vector<int>& printed_rows, std::vector<std::string>& faults);
  void CheckPageNumbers(const Design& d, std::map<std::string, std::vector<std::string>>& streams,
                        std::map<std::string, Printed>& first_seen, std::vector<std::string>& faults);
  // A band as placed on the pages: its first text's first word (a
  // header's group, a row's number), the row it is of (-1: none).
  struct Placed {
    std::string name;
    std::string token;
    std::string group;  // a group footer's group: e<group>
    int row;
    std::pair<int, int> column;  // page and page column
    Extended top;
  };
  std::vector<Placed> PlacedBands(const Design& d);
  static bool GroupHasSomethingThere(const Design& d, const std::vector<Placed>& bands, std::pair<int, int> column,
                                     size_t level, const std::string& token);
  void CheckHeadersAboveKeptFooter(const Design& d, const std::vector<int>& printed_rows,
                                   std::vector<std::string>& faults);
  void CheckReprintedHeaders(const Design& d, std::vector<std::string>& faults);
  static void CheckKeptHeaders(const Design& d, std::map<std::string, Printed>& first_seen,
                               const std::map<std::string, Extended>& row_height,
                               const std::map<std::string, std::pair<int, Extended>>& text_parts,
                               std::vector<std::string>& faults);

  // layout_features_page_bands.cpp
  void CheckPageBands(const Design& d, std::vector<std::string>& faults);
  std::set<int> PagesOfCellsOnly(const Design& d);

  // layout_features_outline.cpp
  void CheckOutline(const Design& d, std::map<std::string, Printed>& first_seen, std::vector<std::string>& faults);

  // The fixture's.
  std::unique_ptr<TqvxReport>& report_;
  TqvxReportPage*& page_;
  std::unique_ptr<TqvxUserDataSet>& rows_;
  TqvxPreviewPages*& pages_;
  std::function<void(const String&, Variant&)>& row_value_;
  std::function<void()> new_report_;

  // The detail rows of each row.
  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<void(platform::TObject*, bool&)> details_eof_;
  // The rows of the second page, when grouped.
  std::unique_ptr<TqvxUserDataSet> second_;
  std::function<void(const String&, Variant&)> second_value_;
  // The groups whose header printed, by pass (final or not), for the gap
  // below a reprinted header.
  std::set<std::pair<bool, int>> gap_groups_printed_;
};

}  // namespace report::engine_test::layout_features

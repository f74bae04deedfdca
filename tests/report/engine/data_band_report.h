// A 100 x 100 mm page without margins over the rows of Rows and the
// dataset Details below them, with bands in band columns and vertical
// cells: the fixture of the data band tests, and what their prepared
// pages show.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/engine/engine.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class DataBandTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start();
  }
  // A fresh report whose page has no margins, with the dataset Details:
  // `detail_count(row)` rows under row `row` (0-based) of Rows.
  void Start() {
    NewReport();
    details_ = std::make_unique<TqvxUserDataSet>(nullptr);
    details_->SetUserName(u"Details");
    details_->SetRangeEnd(reLast);
    details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
    report_->DataSets()->Add(details_.get());
  }

  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return BandText(band) + "@" + Utf8(platform::FloatToStr(band->Top()));
    });
  }

  // Every page as "Name:text@left,top" of its bands.
  std::string Places() const { return BandsByPage(pages_, BandTextAtPlace); }

  // Left and right of what a band shows: its objects (but subreports), or
  // the band when it has none (bands are as wide as the page or column).
  static std::pair<Extended, Extended> Extent(TqvxComponent* band) {
    Extended left = 0;
    Extended right = 0;
    bool any = false;
    for (int i = 0; i < band->ObjectCount(); ++i) {
      TqvxComponent* o = band->ObjectAt(i);
      if (dynamic_cast<TqvxSubreport*>(o) != nullptr) continue;
      left = any ? std::min(left, o->Left()) : o->Left();
      right = any ? std::max(right, o->Left() + o->Width()) : o->Left() + o->Width();
      any = true;
    }
    if (!any) return {band->Left(), band->Left() + band->Width()};
    return {band->Left() + left, band->Left() + right};
  }

  // Bands reaching past the paper or over another band of their page, and
  // objects past the paper's right edge: "page Name left,top-bottom".
  std::vector<std::string> Collisions() const {
    const Extended width = page_->PaperWidth() * qv01cm;
    const Extended height = page_->PaperHeight() * qv01cm;
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* a = page->ObjectAt(i);
        const auto [a_left, a_right] = Extent(a);
        if (a->Top() + a->Height() > height + 0.001) out.push_back(BandPlace(p, a) + " past the paper");
        for (int k = 0; k < a->ObjectCount(); ++k) {
          TqvxComponent* o = a->ObjectAt(k);
          if (a->Left() + o->Left() + o->Width() > width + 0.001)
            out.push_back(BandPlace(p, a) + " " + Utf8(o->Name()) + " to " +
                          Number(a->Left() + o->Left() + o->Width()));
        }
        for (int j = i + 1; j < page->ObjectCount(); ++j) {
          TqvxComponent* b = page->ObjectAt(j);
          const auto [b_left, b_right] = Extent(b);
          const bool across = a_left < b_right - 0.001 && b_left < a_right - 0.001;
          const bool down = a->Top() < b->Top() + b->Height() - 0.001 && b->Top() < a->Top() + a->Height() - 0.001;
          if (across && down) out.push_back(BandPlace(p, a) + " under " + BandPlace(p, b));
        }
      }
    }
    return out;
  }

  // The texts of the first text object of every band of that name, each
  // page's in a list of its own.
  std::vector<std::vector<std::string>> TextsByPage(const String& name) const {
    std::vector<std::vector<std::string>> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      out.emplace_back();
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (page->ObjectAt(i)->Name() == name) out.back().push_back(FirstText(page->ObjectAt(i)));
    }
    return out;
  }

  // The rows whose vertical cells (texts "v<row>:<cell>") each page
  // shows, each once, in the order they come; and every row's cells in
  // the order they print, page after page.
  std::vector<std::vector<std::string>> CellRowsByPage(std::map<std::string, std::string>* cells = nullptr) const {
    std::vector<std::vector<std::string>> out(static_cast<size_t>(pages_->Count()));
    ForEachText(pages_, [&](int p, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() != u"VCell") return;
      const std::string text = ShownText(memo);
      const size_t colon = text.find(':');
      const std::string row = text.substr(1, colon - 1);
      std::vector<std::string>& rows = out[static_cast<size_t>(p)];
      if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
      if (cells != nullptr) (*cells)[row] += text.substr(colon + 1);
    });
    return out;
  }

  template <typename T>
  T* NarrowBand(const char16_t* name, Extended top, Extended height, TqvxComponent* parent = nullptr) {
    return AddBandTo<T>(parent != nullptr ? parent : page_, name, top, height);
  }

  // The band M over Rows in `columns` band columns `column_width` wide,
  // its text Cell ("<N>") 40 wide.
  TqvxMasterData* AddColumnsMaster(Extended top, Extended height, int columns, Extended column_width) {
    auto* master = NarrowBand<TqvxMasterData>(u"M", top, height);
    master->SetDataSet(rows_.get());
    master->SetColumns(columns);
    master->SetColumnWidth(column_width);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(40);
    return master;
  }
  // The header GH of a group on Rows."G" kept together, its text
  // GroupText ("G<G>") 40 wide.
  TqvxGroupHeader* AddKeptGroup(Extended top) {
    auto* group = NarrowBand<TqvxGroupHeader>(u"GH", top, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddMemo(group, u"GroupText", u"G[Rows.\"G\"]")->SetWidth(40);
    return group;
  }
  // The band D over Details, its text DetailText ("d<line>") 40 wide.
  TqvxDetailData* AddDetails(Extended top, Extended height) {
    auto* detail = NarrowBand<TqvxDetailData>(u"D", top, height);
    detail->SetDataSet(details_.get());
    AddMemo(detail, u"DetailText", u"d[Line#]")->SetWidth(40);
    return detail;
  }
  // Row 1 is group 0, every other row group 1.
  void FirstRowAGroupOfItsOwn() {
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() == 0 ? 0 : 1);
    };
  }
  // Row r of `band` is heights[r] high.
  void RowHeights(TqvxBand* band, std::vector<Extended> heights) {
    report_->OnBeforePrint = [this, band, heights = std::move(heights)](TqvxReportComponent* sender) {
      if (sender == band) band->SetHeight(heights[static_cast<size_t>(rows_->RecNo())]);
    };
  }
  // `places` with "<x>" the left of the page column that a band of
  // columns 90 wide went on to (the next page's first, or the second) and
  // "<x2>" that of its second band column.
  static std::string InNextColumn(std::string places, int page_columns) {
    const std::string x = page_columns == 1 ? "0" : "188.98";
    const std::string x2 = page_columns == 1 ? "90" : "278.98";
    for (size_t at; (at = places.find("<x2>")) != std::string::npos;) places.replace(at, 4, x2);
    for (size_t at; (at = places.find("<x>")) != std::string::npos;) places.replace(at, 3, x);
    return places;
  }

  // The text VCell of a row (at 110, 40 wide), printed in each of `count`
  // cells of the vertical band V (at 100, 60 wide).
  TqvxMemoView* AddVerticalCells(TqvxBand* row, const String& cell, int count) {
    TqvxMemoView* memo = AddMemo(row, u"VCell", cell, 110, 0);
    memo->SetWidth(40);
    AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, count);
    return memo;
  }

  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<int(int)> detail_count = [](int) { return 1; };
  std::function<void(platform::TObject*, bool&)> details_eof_ = [this](platform::TObject*, bool& eof) {
    eof = details_->RecNo() >= detail_count(rows_->RecNo());
  };
};

}  // namespace
}  // namespace report::engine_test

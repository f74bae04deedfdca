// Dense pages (about 930 grid columns, some 140 grid rows a page) exported to
// CSV, RTF and PDF, 100 to 1,600 pages: prints each export's processor time
// (a shared machine's load stays out of it) and the CSV and RTF times as
// ratios of the PDF time on the same pages.
//   report_export_dense_bench [PAGES...]   (default 100 200 400 800 1600)
// With KVD_BENCH_KEEP=DIR the files stay in DIR (to compare two builds).
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/graphics/font.h"
#include "report/export/csv/csv_export.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/rtf/rtf_export.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/wide_strings.h"

namespace {

using namespace platform;
using namespace report;
namespace fs = std::filesystem;

// Page i shows layout i % kLayouts; together the layouts' left and right
// edges make about 930 columns.
constexpr int kLayouts = 40;
constexpr double kMargin = 37.8;  // 10 mm, where the export walk puts a page's origin

struct Layouts {
  TqvxReportPage page{nullptr};
  std::vector<std::vector<std::unique_ptr<TqvxMemoView>>> pages;

  Layouts() {
    page.SetLeftMargin(10);
    page.SetTopMargin(10);
    page.SetRightMargin(10);
    page.SetBottomMargin(10);
    std::mt19937 random(20261214);
    // Column edges on a grid of 0.76 pixels across the text width.
    std::uniform_int_distribution<int> step(20, 160);
    std::uniform_int_distribution<int> shorter(0, 3);
    for (int l = 0; l < kLayouts; ++l) {
      pages.emplace_back();
      double top = 0;
      int row = 0;
      while (top < 1000) {
        const double height = 12 + (row % 5) * 1.5;
        double left = 0;
        int cell = 0;
        while (left < 700) {
          const double width = std::min<double>(step(random) * 0.76, 718 - left);
          auto m = std::make_unique<TqvxMemoView>(nullptr);
          m->SetLeft(kMargin + left);
          // Some cells are shorter than their row: more row lines.
          m->SetTop(kMargin + top);
          m->SetWidth(width);
          m->SetHeight(shorter(random) == 0 ? height - 3 : height);
          m->Font()->SetName(u"Arial");
          m->Font()->SetSize(7);
          m->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
          m->Memo()->SetText(cell % 4 == 0 ? Utf8ToString("Дијагноза " + std::to_string(l * 100 + row))
                                           : IntToStr((row * 7919 + cell * 31 + l) % 100000));
          pages.back().push_back(std::move(m));
          left += width;
          ++cell;
        }
        top += height;
        ++row;
      }
    }
  }
};

// Processor seconds of one export of `pages` pages into `file`.
double Run(TqvxCustomExportFilter& filter, const Layouts& layouts, int pages, const std::string& file) {
  filter.SetShowProgress(false);
  filter.SetFileName(Utf8ToString(file));
  const std::clock_t t0 = std::clock();
  filter.Start();
  for (int p = 0; p < pages; ++p) {
    TqvxReportPage* page = const_cast<TqvxReportPage*>(&layouts.page);
    filter.StartPage(page, p);
    for (const auto& m : layouts.pages[static_cast<size_t>(p % kLayouts)]) filter.ExportObject(m.get());
    filter.FinishPage(page, p);
  }
  filter.Finish();
  const double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
  if (std::getenv("KVD_BENCH_KEEP") == nullptr) fs::remove(file);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 200, 400, 800, 1600};
  const Layouts layouts;
  size_t objects = 0;
  for (const auto& page : layouts.pages) objects += page.size();
  std::printf("%d layouts, %.0f objects a page\n", kLayouts, static_cast<double>(objects) / kLayouts);
  const fs::path dir = std::getenv("KVD_BENCH_KEEP") != nullptr ? fs::path(std::getenv("KVD_BENCH_KEEP"))
                                                                 : fs::temp_directory_path();
  std::printf("%6s %10s %10s %10s %9s %9s\n", "pages", "PDF cpu s", "CSV cpu s", "RTF cpu s", "CSV/PDF", "RTF/PDF");
  for (int pages : sizes) {
    auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
    auto csv = TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>();
    auto rtf = TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>();
    const double pdf_s = Run(*pdf, layouts, pages, (dir / ("kvd-dense-" + std::to_string(pages) + ".pdf")).string());
    const double csv_s = Run(*csv, layouts, pages, (dir / ("kvd-dense-" + std::to_string(pages) + ".csv")).string());
    const double rtf_s = Run(*rtf, layouts, pages, (dir / ("kvd-dense-" + std::to_string(pages) + ".rtf")).string());
    std::printf("%6d %10.2f %10.2f %10.2f %9.2f %9.2f\n", pages, pdf_s, csv_s, rtf_s, csv_s / pdf_s, rtf_s / pdf_s);
    std::fflush(stdout);
  }
  return 0;
}

// A 13-page report of 6,500 framed text objects (labels and counts, as the
// adult morbidity form holds) exported with the PDF export, against Qt's PDF
// writer drawing the same pages through the virtual printer. Prints the
// best times, the file sizes and their ratios after the benchmarks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/graphics/font.h"
#include "platform/printers/print_device.h"
#include "report/export/pdf/pdf_export.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/wide_strings.h"

namespace {

using namespace platform;
using namespace report;
namespace fs = std::filesystem;

// Times two routes from the same memos to a PDF file: handing them to the export filter, and
// drawing them on the canvas of a virtual print device. Both benchmarks use one shared report and
// pass each iteration's time and file to Record, which fills the maps best and sizes. Main reads
// those maps once the benchmarks have run, so its summary rests on these timings and not on the
// library's own figures.
constexpr int kPages = 13;
// Fills 50 rows of 10 columns.
constexpr int kPerPage = 500;

struct Report {
  // One page object stands for all 13 pages; what differs is the memo list taken from pages.
  TqvxReportPage page{nullptr};
  std::vector<std::vector<std::unique_ptr<TqvxMemoView>>> pages;

  Report() {
    const char* labels[] = {"Вкупно", "Мажи", "Жени", "0-6", "7-14", "15-19", "20-64", "65+",
                            "Шифра", "Дијагноза", "J06 Акутни инфекции", "I10 Хипертензија"};
    for (int p = 0; p < kPages; ++p) {
      pages.emplace_back();
      for (int i = 0; i < kPerPage; ++i) {
        auto m = std::make_unique<TqvxMemoView>(nullptr);
        // Memo 37 lands in row 3, column 7, so its left is 524 and its top 80.
        const int row = i / 10;
        const int col = i % 10;
        m->SetLeft(20 + col * 72);
        m->SetTop(20 + row * 20);
        m->SetWidth(72);
        m->SetHeight(20);
        m->Font()->SetName(u"Arial");
        m->Font()->SetSize(8);
        m->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
        // Every third memo takes a label, cycling through the twelve: i = 39 gives 13 % 12 = 1,
        // the second label. The others get a number that varies with the page: i = 499 on page 0
        // gives 3951581 % 100000 = 51581.
        m->Memo()->SetText(i % 3 == 0 ? Utf8ToString(labels[(i / 3) % std::size(labels)])
                                      : IntToStr((i * 7919 + p) % 100000));
        pages.back().push_back(std::move(m));
      }
    }
  }
};

// Built on the first call, which both benchmarks make before their loops, so construction is not
// timed.
Report& TheReport() {
  static Report report;
  return report;
}

std::map<std::string, double> best;
std::map<std::string, uintmax_t> sizes;

// Keeps the shortest time but the latest size. The file must be complete and still present, since
// file_size throws when it is missing.
void Record(const std::string& name, double seconds, const std::string& file) {
  auto it = best.find(name);
  if (it == best.end() || seconds < it->second) best[name] = seconds;
  sizes[name] = fs::file_size(file);
}

void BM_PdfExport(benchmark::State& state) {
  Report& report = TheReport();
  const std::string file = (fs::temp_directory_path() / "kvd-bench-export.pdf").string();
  for (auto _ : state) {
    // The clock starts before the filter is created, as it does before the device is opened in the
    // Qt benchmark, so both sides pay for their setup.
    auto t0 = std::chrono::steady_clock::now();
    auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
    // The default: fonts go in as subsets of the glyphs used.
    pdf->SetFileName(Utf8ToString(file));
    // The calls nest: Start and Finish enclose the document, StartPage and FinishPage each page's
    // objects.
    pdf->Start();
    for (int p = 0; p < kPages; ++p) {
      pdf->StartPage(&report.page, p);
      for (auto& m : report.pages[static_cast<size_t>(p)]) pdf->ExportObject(m.get());
      pdf->FinishPage(&report.page, p);
    }
    pdf->Finish();
    Record("export", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), file);
  }
  // Removed only after the loop, because Record reads the size in every iteration.
  fs::remove(file);
}

void BM_QtPdfWriter(benchmark::State& state) {
  Report& report = TheReport();
  const std::string file = (fs::temp_directory_path() / "kvd-bench-qt.pdf").string();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto device = TPrintDevice::OpenVirtual();
    // The factor is 6.25, so a memo 72 wide covers 450 units on the canvas.
    const Extended scale = 600.0L / 96.0L;
    device->BeginDoc(u"bench", Utf8ToString(file));
    for (int p = 0; p < kPages; ++p) {
      device->StartPage();
      for (auto& m : report.pages[static_cast<size_t>(p)]) m->Draw(device->Canvas(), scale, scale, 0, 0);
      device->EndPage();
    }
    // The document has to be ended before Record measures its file.
    device->EndDoc();
    Record("qt", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), file);
  }
  fs::remove(file);
}

// The fixed count gives Record five samples a side to pick the best from.
BENCHMARK(BM_PdfExport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QtPdfWriter)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter can leave one side out; without both entries the ratios would divide by or
  // into a zero that the map lookup inserts.
  if (best.count("export") != 0 && best.count("qt") != 0) {
    std::printf("%d pages, %d memos: export %.1f ms %ju bytes; Qt %.1f ms %ju bytes; time ratio %.2f, size ratio %.2f\n",
                kPages, kPages * kPerPage, best["export"] * 1000, sizes["export"], best["qt"] * 1000, sizes["qt"],
                best["export"] / best["qt"], static_cast<double>(sizes["export"]) / static_cast<double>(sizes["qt"]));
  }
  return 0;
}

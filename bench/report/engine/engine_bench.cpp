// The adult morbidity form (13 pages, 6,569 text objects on the pages,
// every table cell filled with a count) prepared by the engine, saved as a
// prepared-report file and loaded back, against libxml2 writing the same
// XML from its tree and parsing it again. Prints the best times, the peak
// memory each side adds (measured in a child process) and their ratios.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/classes/reader.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/memo_view.h"
#include "report/model/register.h"
#include "report/model/report.h"
#include "report/model/wide_strings.h"

namespace {

using namespace platform;
using namespace report;
namespace fs = std::filesystem;

const std::string kOurFile = (fs::temp_directory_path() / "kvd-bench-engine.qp3").string();
const std::string kPeerFile = (fs::temp_directory_path() / "kvd-bench-libxml2.xml").string();

String ReadForm(const char* name) {
  std::ifstream file(std::string(KVD_FORMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return Utf8ToString(bytes.str());
}

// The layout with every empty text object filled, as the application does.
std::unique_ptr<TqvxReport> MakeReport() {
  auto report = std::make_unique<TqvxReport>(nullptr);
  ObjectTextToComponent(ReadForm("qvxDeca.txt"), report.get());
  report->EngineOptions()->SetNewSilentMode(simReThrow);
  int n = 0;
  for (int i = 0; i < report->ComponentCount(); ++i) {
    auto* memo = dynamic_cast<TqvxCustomMemoView*>(report->Components(i));
    if (memo != nullptr && memo->Memo()->Count() == 0) memo->SetText(IntToStr((n++ * 7919) % 1000));
  }
  return report;
}

void OursOnce() {
  auto report = MakeReport();
  report->PrepareReport();
  report->PreviewPages()->SaveToFile(Utf8ToString(kOurFile));
  auto other = std::make_unique<TqvxReport>(nullptr);
  other->PreviewPages()->LoadFromFile(Utf8ToString(kOurFile), true);
}

void PeerOnce() {
  xmlDocPtr doc = xmlReadFile(kOurFile.c_str(), nullptr, XML_PARSE_HUGE);
  xmlSaveFileEnc(kPeerFile.c_str(), doc, "utf-8");
  xmlFreeDoc(doc);
  doc = xmlReadFile(kPeerFile.c_str(), nullptr, XML_PARSE_HUGE);
  xmlFreeDoc(doc);
}

std::map<std::string, double> best;

void Record(const std::string& name, std::chrono::steady_clock::time_point t0) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto it = best.find(name);
  if (it == best.end() || seconds < it->second) best[name] = seconds;
}

void BM_EnginePrepareSaveLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto report = MakeReport();
    auto t0 = std::chrono::steady_clock::now();
    report->PrepareReport();
    Record("prepare", t0);
    auto t1 = std::chrono::steady_clock::now();
    report->PreviewPages()->SaveToFile(Utf8ToString(kOurFile));
    auto other = std::make_unique<TqvxReport>(nullptr);
    other->PreviewPages()->LoadFromFile(Utf8ToString(kOurFile), true);
    Record("save+load", t1);
    Record("total", t0);
  }
}

void BM_Libxml2WriteParse(benchmark::State& state) {
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(kOurFile.c_str(), nullptr, XML_PARSE_HUGE);
    auto t0 = std::chrono::steady_clock::now();
    xmlSaveFileEnc(kPeerFile.c_str(), doc, "utf-8");
    xmlFreeDoc(doc);
    doc = xmlReadFile(kPeerFile.c_str(), nullptr, XML_PARSE_HUGE);
    xmlFreeDoc(doc);
    Record("libxml2", t0);
  }
}

BENCHMARK(BM_EnginePrepareSaveLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2WriteParse)->Unit(benchmark::kMillisecond)->Iterations(5);

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
  long value = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, field, length) == 0) value = std::strtol(line + length + 1, nullptr, 10);
    }
    std::fclose(f);
  }
  return value;
}

// Peak resident memory one side adds, in KiB, measured in a fresh run of
// this program (a forked child would reuse the parent's freed heap).
long PeakAdded(const char* side) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --peak=" + side;
  long added = 0;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%ld", &added) != 1) added = 0;
    pclose(pipe);
  }
  return added;
}

// The measured run: the layout (ours) or the file (the peer's input) is
// there before; the high-water mark of what follows counts.
int MeasurePeak(const std::string& side) {
  std::unique_ptr<TqvxReport> report;
  if (side == "ours") report = MakeReport();
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);  // the high-water mark starts again here
    std::fclose(f);
  }
  const long before = StatusKiB("VmRSS:");
  if (side == "ours") {
    report->PrepareReport();
    report->PreviewPages()->SaveToFile(Utf8ToString(kOurFile));
    auto other = std::make_unique<TqvxReport>(nullptr);
    other->PreviewPages()->LoadFromFile(Utf8ToString(kOurFile), true);
  } else {
    PeerOnce();
  }
  std::printf("%ld\n", StatusKiB("VmHWM:") - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterReportModel();
  RegisterReportEngine();
  FormatSettings() = DefaultFormatSettings();
  xmlInitParser();
  if (argc == 2 && std::strncmp(argv[1], "--peak=", 7) == 0) return MeasurePeak(argv[1] + 7);
  OursOnce();  // the peer reads the file ours writes
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const long ours_kib = PeakAdded("ours");
  const long peer_kib = PeakAdded("peer");
  if (best.count("total") != 0 && best.count("libxml2") != 0) {
    std::printf(
        "%ju bytes of XML: prepare %.1f ms, save+load %.1f ms; libxml2 write+parse %.1f ms; "
        "time ratio %.2f (save+load), %.2f (with preparing); peak memory %ld KiB against %ld KiB, ratio %.2f\n",
        static_cast<uintmax_t>(fs::file_size(kOurFile)), best["prepare"] * 1000, best["save+load"] * 1000,
        best["libxml2"] * 1000, best["save+load"] / best["libxml2"], best["total"] / best["libxml2"], ours_kib,
        peer_kib, static_cast<double>(ours_kib) / static_cast<double>(peer_kib > 0 ? peer_kib : 1));
  }
  fs::remove(kOurFile);
  fs::remove(kPeerFile);
  xmlCleanupParser();
  return 0;
}

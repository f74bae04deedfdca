/*
 * Reads the fixture's settings once, then uses the folder they name to find printed jobs by title
 * and to measure the PDFs. A job is a group of files sharing one stem: the title file identifies
 * it, and the PDF and options files are reached by swapping the extension. Lookups throw
 * std::out_of_range when the settings lack KVD_CUPS_OUT, so tests check for the daemon first.
 */
#include "tests/support/spooler.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace kvdtest {

namespace fs = std::filesystem;

const std::map<std::string, std::string>& Spooler() {
  static const std::map<std::string, std::string> values = [] {
    std::map<std::string, std::string> out;
    const char* path = std::getenv("KVD_CUPSTEST_ENV");
    std::ifstream in(path != nullptr ? path : "");
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first '=', so "A=b=c" stores "b=c" under "A"; a repeated name keeps its last
      // value.
      auto eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (out.count("CUPS_SERVER") != 0) setenv("CUPS_SERVER", out["CUPS_SERVER"].c_str(), 1);
    return out;
  }();
  return values;
}

std::string UniqueTitle(const std::string& title) { return title + "-" + std::to_string(getpid()); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LandedJob(const std::string& title) {
  for (const auto& entry : fs::directory_iterator(Spooler().at("KVD_CUPS_OUT"))) {
    fs::path pdf = fs::path(entry.path()).replace_extension(".pdf");
    // The title must match the file's whole content, and a job whose PDF does not exist yet counts
    // as not landed.
    if (entry.path().extension() == ".title" && ReadFile(entry.path()) == title && fs::exists(pdf)) {
      return pdf.string();
    }
  }
  return {};
}

std::vector<std::string> LandedJobs(const std::string& title) {
  std::vector<std::pair<long, std::string>> jobs;  // job number, file
  for (const auto& entry : fs::directory_iterator(Spooler().at("KVD_CUPS_OUT"))) {
    fs::path pdf = fs::path(entry.path()).replace_extension(".pdf");
    if (entry.path().extension() == ".title" && ReadFile(entry.path()) == title && fs::exists(pdf)) {
      // Skipping four characters turns "job-10" into 10, so job-9 sorts before job-10, which
      // comparing names would reverse.
      jobs.emplace_back(std::strtol(pdf.stem().string().c_str() + 4, nullptr, 10), pdf.string());  // "job-N"
    }
  }
  std::sort(jobs.begin(), jobs.end());
  std::vector<std::string> out;
  for (auto& job : jobs) out.push_back(std::move(job.second));
  return out;
}

std::string AwaitJob(const std::string& title) {
  // 600 tries with 100 ms pauses make the minute; the folder scans add to it.
  for (int i = 0; i < 600; ++i) {
    std::string job = LandedJob(title);
    if (!job.empty()) return job;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

std::string JobOptions(const std::string& job) { return ReadFile(fs::path(job).replace_extension(".options")); }

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

double NumberAfter(const std::string& text, const std::string& key, size_t from) {
  size_t at = text.find(key, from);
  if (at == std::string::npos) return 0;
  // strtod skips leading blanks and stops at the first character that cannot continue the number.
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

PdfFacts ReadPdf(const std::string& path) {
  PdfFacts facts;
  std::string info = Run("pdfinfo '" + path + "' 2>&1");
  facts.pages = static_cast<int>(NumberAfter(info, "Pages:"));
  facts.width = NumberAfter(info, "Page size:");
  // Searching from the label passes over an " x " in earlier lines, such as the document's title.
  // "Page size: 595 x 842 pts" gives width 595 and height 842.
  size_t by = info.find(" x ", info.find("Page size:"));
  if (by != std::string::npos) facts.height = NumberAfter(info, " x ", by);
  facts.text = Run("pdftotext -layout '" + path + "' - 2>&1");
  return facts;
}

}  // namespace kvdtest

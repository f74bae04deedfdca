// How a test reaches the private CUPS daemon of the `cups` fixture
// (tools/cupsd-private, settings in the file named by KVD_CUPSTEST_ENV),
// finds the jobs its queue copies into a folder, and reads a printed PDF
// back with poppler's tools.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/ustring.h"

namespace kvdtest {

// The daemon's settings (KVD_CUPS_QUEUE, KVD_CUPS_OUT, CUPS_SERVER); the
// spooler address goes into the environment on the first call, before
// anything asks for printers. Empty when no daemon runs.
const std::map<std::string, std::string>& Spooler();

// A title no other test process uses.
std::string UniqueTitle(const std::string& title);

// The landed PDF of the job of that title, "" when there is none yet.
std::string LandedJob(const std::string& title);
// The landed PDFs of every job of that title, in the order of the jobs.
std::vector<std::string> LandedJobs(const std::string& title);
// Waits up to a minute for the job; "" when it does not come.
std::string AwaitJob(const std::string& title);
// The options the queue recorded for a landed job.
std::string JobOptions(const std::string& job);

std::string ReadFile(const std::filesystem::path& path);
// The standard output of a shell command.
std::string Run(const std::string& command);

struct PdfFacts {
  int pages = 0;
  double width = 0;  // points, of the first page
  double height = 0;
  std::string text;  // pdftotext -layout
};

// The number after `key` in `text` (skipping blanks), 0 when absent.
double NumberAfter(const std::string& text, const std::string& key, size_t from = 0);
// What pdfinfo and pdftotext read from a PDF file.
PdfFacts ReadPdf(const std::string& path);

}  // namespace kvdtest

// Skips the current test when no daemon runs; otherwise declares the queue
// name `queue` (a platform::String).
#define KVD_REQUIRE_CUPS()                                                                                     \
  if (::kvdtest::Spooler().count("KVD_CUPS_QUEUE") == 0) GTEST_SKIP() << "no private CUPS daemon (fixture cups)"; \
  const ::platform::String queue = ::platform::Utf8ToString(::kvdtest::Spooler().at("KVD_CUPS_QUEUE"))

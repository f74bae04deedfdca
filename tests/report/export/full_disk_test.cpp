// Writers of a user's file on a full disk: each export through the export
// walk, and the prepared-report file, keep the file they were to replace as
// it was, leave no temporary file behind and report one error naming the
// file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/numconv.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/export/csv/csv_export.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/rtf/rtf_export.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/register.h"
#include "report/model/report.h"
#include "report/model/utils.h"
#include "tests/platform/classes/full_folder.h"

namespace report {
namespace {

using platform::String;

// The rows alone come to 240 x 36 characters plus 610 digits, 9250 in all, so even plain text does
// not fit in this room.
constexpr size_t kRoom = 8192;
constexpr const char* kOldContent = "the old, complete file\n";

// A missing file reads as an empty string, so a target that was deleted shows up as a difference
// in content.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture prepares a report of 240 numbered rows without running it and collects the error
// boxes as text, so that a failing writer neither opens a window nor goes unnoticed.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterReportModel();
    RegisterReportEngine();
    report_ = std::make_unique<TqvxReport>(nullptr);
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    ASSERT_NE(pages_, nullptr);
    // Four pages of 60 rows: every output is far larger than the room left.
    auto* page = new TqvxReportPage(report_.get());
    auto* band = new TqvxMasterData(page);
    band->SetBounds(0, 20, 700, 16);
    auto* memo = new TqvxMemoView(band);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 0, 600, 16);
    pages_->Clear();
    pages_->AddSourcePage(page);
    for (int p = 0; p < 4; ++p) {
      pages_->AddPage(page);
      for (int row = 0; row < 60; ++row) {
        // One memo and one band serve for all the rows. AddObject records them as they are at the
        // call, so text and position have to be set before it.
        memo->SetText(u"Row " + platform::IntToStr(p * 60 + row) + u" of a report that fills the disk");
        band->SetTop(20 + 16 * row);
        pages_->AddObject(band);
      }
    }
    pages_->Finish();
    qvxSetErrorBoxProc([this](const String& text, const String&) { errors_.push_back(platform::StringToUtf8(text)); });
  }
  // The installed function holds a pointer to the fixture, so it is taken out before the fixture
  // goes.
  void TearDown() override { qvxSetErrorBoxProc(nullptr); }

  std::unique_ptr<TqvxReport> report_;
  // Belongs to report_ and is valid only as long as that lives.
  TqvxPreviewPages* pages_ = nullptr;
  std::vector<std::string> errors_;  // the error boxes shown
};

TEST_F(FullDiskTest, NoWriterReplacesAGoodFileWithAFragment) {
  struct Case {
    const char* file;
    // Writes `file`; returns the error raised, "" when the writer reports
    // through the error box.
    std::function<std::string(const String& file)> write;
  };
  // Runs a filter without its dialog. The walk reports a failure by returning false and showing an
  // error box, so there is no raised text to hand back.
  const auto walk = [this](std::unique_ptr<TqvxCustomExportFilter> filter, const String& file) {
    filter->SetShowDialog(false);
    filter->SetFileName(file);
    EXPECT_FALSE(pages_->Export(filter.get())) << "the export says it failed";
    return std::string();
  };
  const Case cases[] = {
      {"r.csv", [&](const String& f) { return walk(TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>(), f); }},
      {"r.pdf",
       [&](const String& f) {
         auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
         // The rows are much alike and would pack well, so the streams are left uncompressed to
         // keep the file larger than the room.
         pdf->Compressed = false;
         return walk(std::move(pdf), f);
       }},
      {"r.rtf", [&](const String& f) { return walk(TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>(), f); }},
      {"r.qp3",
       [&](const String& f) {
         try {
           pages_->SaveToFile(f);
         } catch (const platform::Exception& e) {
           return platform::StringToUtf8(e.Message());
         }
         // A save that wrongly succeeds gives a text that cannot match the expected error.
         return std::string("saved");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    platform::testing::FullFolder folder(kRoom);
    const auto target = folder.Path() / c.file;
    // The old file has to be written before the folder is filled, while there is still room for
    // it.
    std::ofstream(target) << kOldContent;
    errors_.clear();
    std::string raised;
    {
      // Held until the end of this block, so it covers the write and is released before the checks
      // read the folder.
      const auto full = folder.Fill();
      raised = c.write(platform::Utf8ToString(target.string()));
    }
    // These are the system's texts for ENOSPC and EFBIG; which one a failed write gives depends on
    // how the folder limits its room.
    const std::string reason = folder.Mounted() ? "No space left on device" : "File too large";
    // Both ways of reporting are brought to one text here. Each case must use exactly one of them:
    // a single box and nothing raised, or an exception and no box.
    if (raised.empty()) {
      ASSERT_EQ(errors_.size(), 1u) << "one error box";
      raised = errors_.front();
    } else {
      EXPECT_TRUE(errors_.empty());
    }
    EXPECT_NE(raised.find("Cannot write the file \"" + target.string() + "\": " + reason), std::string::npos)
        << raised;
    const std::string kept = ReadFile(target);
    EXPECT_TRUE(kept == kOldContent) << "the file became: " << kept.substr(0, 60);
    EXPECT_EQ(folder.Listing(), c.file) << "no temporary file left";
  }
}

TEST_F(FullDiskTest, WithRoomEveryWriterReplacesTheFile) {
  // The counterpart of the test above: with a mebibyte of room and no filling, the old contents
  // must be gone and the new ones whole.
  platform::testing::FullFolder folder(1 << 20);
  for (const char* name : {"r.csv", "r.qp3"}) std::ofstream(folder.Path() / name) << kOldContent;
  auto csv = TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>();
  csv->SetShowDialog(false);
  csv->SetFileName(platform::Utf8ToString((folder.Path() / "r.csv").string()));
  ASSERT_TRUE(pages_->Export(csv.get()));
  pages_->SaveToFile(platform::Utf8ToString((folder.Path() / "r.qp3").string()));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(ReadFile(folder.Path() / "r.csv").substr(0, 35), "Row 0 of a report that fills the di");
  // Row 239 is the last one, 3 x 60 + 59, so finding it shows that the file was written to its
  // end.
  EXPECT_NE(ReadFile(folder.Path() / "r.qp3").find("Row 239 of a report"), std::string::npos);
  EXPECT_EQ(folder.Listing(), "r.csv r.qp3");
}

}  // namespace
}  // namespace report

// The export-filter base and the abstract engine, prepared-pages and
// plug-in bases.
#include "report/model/export_filter.h"

#include <gtest/gtest.h>

#include "platform/classes/memory_stream.h"
#include "platform/core/sysexcept.h"
#include "report/model/engine_base.h"
#include "report/model/registries.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// The base class raises EAbstractError from ExportObject, so a filter that is to run through the
// protocol needs this override. It ignores its argument, which lets the tests pass null.
class TCountingFilter : public TqvxCustomExportFilter {
 public:
  explicit TCountingFilter(TComponent* owner) : TqvxCustomExportFilter(owner) {}
  void ExportObject(TqvxComponent*) override { ++objects; }
  int objects = 0;
};

// Compares addresses alone and does not dereference the filter passed in, so it can also be asked
// about one that has been destroyed.
bool Registered(TqvxCustomExportFilter* filter) {
  for (int i = 0; i < qvxExportFilterRegistry().Count(); ++i) {
    if (qvxExportFilterRegistry().ItemAt(i)->Filter == filter) return true;
  }
  return false;
}

TEST(ExportFilter, RegistryListsFiltersMadeWithCreateOnly) {
  auto listed = std::make_unique<TCountingFilter>(nullptr);
  auto hidden = TqvxCustomExportFilter::CreateNoRegister<TCountingFilter>();
  EXPECT_TRUE(Registered(listed.get()));
  EXPECT_FALSE(Registered(hidden.get()));
  EXPECT_TRUE(hidden->NoRegister());
  // The raw address is taken before reset, because afterwards listed holds null and there would be
  // nothing left to look for in the registry.
  TqvxCustomExportFilter* gone = listed.get();
  listed.reset();
  EXPECT_FALSE(Registered(gone));
}

TEST(ExportFilter, BaseProtocolAnswersAndDefaults) {
  TCountingFilter filter(nullptr);
  EXPECT_EQ(filter.ShowModal(), 1);
  EXPECT_TRUE(filter.Start());
  filter.StartPage(nullptr, 0);
  filter.ExportObject(nullptr);
  filter.FinishPage(nullptr, 0);
  filter.Finish();
  EXPECT_EQ(filter.objects, 1);
  EXPECT_TRUE(filter.ShowDialog());
  EXPECT_TRUE(filter.UseFileCache());
  EXPECT_TRUE(filter.ShowProgress());
  EXPECT_FALSE(filter.OverwritePrompt());
  EXPECT_EQ(filter.Files(), nullptr);
  TqvxCustomExportFilter plain(nullptr);
  EXPECT_THROW(plain.ExportObject(nullptr), EAbstractError);
}

TEST(EngineBases, AbstractOperationsRaiseTheAbstractError) {
  RegisterTestObjects();
  TqvxReport report(nullptr);
  TqvxCustomEngine engine(&report);
  TqvxCustomPreviewPages pages(&report);
  EXPECT_THROW(engine.Run(), EAbstractError);
  EXPECT_THROW(engine.NewPage(), EAbstractError);
  EXPECT_THROW((void)pages.GetCount(), EAbstractError);
  EXPECT_THROW(pages.Clear(), EAbstractError);
  // Unlike the operations above, these two must return normally, since an exception here would
  // fail the test. StopReport acts on the report given to the constructor, which is where
  // Terminated is read.
  engine.BreakAllKeep();
  engine.StopReport();
  EXPECT_TRUE(report.Terminated());
  EXPECT_EQ(pages.Outline(), nullptr);  // no outline class installed
}

TEST(EngineBases, CompressorWorksInMemoryForReportFiles) {
  TqvxReport report(nullptr);
  // The file cache is switched on so that the memory stream found below follows from the
  // report-file flag and not from a disabled cache. Report and flag are both set before
  // OpenWorkStream, which picks the stream.
  report.EngineOptions()->SetUseFileCache(true);
  TqvxStreamCompressor compressor(nullptr);
  compressor.SetReport(&report);
  compressor.SetIsReportFile(true);
  compressor.OpenWorkStream();
  EXPECT_NE(dynamic_cast<TMemoryStream*>(compressor.Stream()), nullptr);
  EXPECT_TRUE(compressor.TempFile().empty());
}

}  // namespace
}  // namespace report::model_test

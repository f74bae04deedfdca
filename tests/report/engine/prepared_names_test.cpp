// Names of the layout's objects through a saved prepared report: a name
// longer than the file's old limit of 255 characters; on 100 x 100 mm
// pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class PreparedNamesTest : public EngineTest {};

// An object whose name is longer than 255 characters comes back from a
// saved file: its name was cut there, no source object was found and the
// file could not be opened ("Invalid file format").
TEST_F(PreparedNamesTest, AnObjectWithALongNameComesBackFromAFile) {
  for (const size_t length : {size_t{251}, size_t{300}, size_t{1000}}) {
    SCOPED_TRACE(length);
    NewReport();
    auto* master = AddRowsMaster(u"M", 0, 20);
    const String name = u"Memo" + String(length - 4, u'x');
    AddMemo(master, name.c_str(), u"long [Rows.\"N\"]", 150, 0);
    rows_->SetRangeEndCount(2);
    Prepare();
    const std::vector<std::string> printed = Describe(pages_->PageAt(0));
    auto other = NewTestReport(pages_);
    TqvxPreviewPages* loaded = nullptr;
    ASSERT_NO_THROW(loaded = SavedAndLoaded(dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages()), other.get()));
    EXPECT_EQ(Describe(loaded->PageAt(0)), printed);
    EXPECT_NE(FindMemo(loaded->PageAt(0), name), nullptr);
  }
}

}  // namespace
}  // namespace report::engine_test

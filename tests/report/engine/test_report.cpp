// Class description of the test report.
#include "tests/report/engine/test_report.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/register.h"

namespace report::engine_test {

PLATFORM_CLASS_INFO(TqvxRowReport) {}

std::tuple<std::string, int, int> OutlineEntryAt(TqvxCustomOutline* outline, int index) {
  platform::String text;
  // Whatever GetItem leaves unset stays at -1, which callers read as no page or top.
  int page = -1;
  int top = -1;
  outline->GetItem(index, text, page, top);
  return {platform::StringToUtf8(text), page, top};
}

TqvxPreviewPages* SavedAndLoaded(TqvxPreviewPages* pages, TqvxReport* into) {
  platform::TMemoryStream stream;
  pages->SaveToStream(stream);
  // The result is the store `into` already holds, not a new object for the caller to free.
  auto* loaded = dynamic_cast<TqvxPreviewPages*>(into->PreviewPages());
  // Writing left the position after the last byte; without this rewind the load would start there
  // and find nothing to read.
  stream.SetPosition(0);
  loaded->LoadFromStream(stream, false);
  return loaded;
}

void RegisterEngineTestObjects() {
  // A local static's initializer runs on the first call only, so repeated calls do not register
  // the classes again.
  static const bool done = [] {
    RegisterReportModel();
    platform::RegisterClasses({TqvxRowReport::StaticClass()});
    return true;
  }();
  (void)done;
}

}  // namespace report::engine_test

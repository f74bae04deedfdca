// Class description of the test report.
#include "tests/report/engine/test_report.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "report/model/register.h"

namespace report::engine_test {

PLATFORM_CLASS_INFO(TqvxRowReport) {}

void RegisterEngineTestObjects() {
  static const bool done = [] {
    RegisterReportModel();
    platform::RegisterClasses({TqvxRowReport::StaticClass()});
    return true;
  }();
  (void)done;
}

}  // namespace report::engine_test

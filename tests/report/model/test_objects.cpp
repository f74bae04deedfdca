// Class descriptions of the test helper objects.
#include "tests/report/model/test_objects.h"

#include "platform/classes/class_describer.h"
#include "platform/graphics/color.h"

namespace report::model_test {

using namespace platform;

PLATFORM_CLASS_INFO(TqvxTestReport) {}

void RegisterTestObjects() {
  static const bool done = [] {
    RegisterReportModel();
    RegisterClasses({TqvxTestReport::StaticClass()});
    return true;
  }();
  (void)done;
}

}  // namespace report::model_test

// Class descriptions of the test helper objects.
#include "tests/report/model/test_objects.h"

#include "platform/classes/class_describer.h"
#include "platform/graphics/color.h"

namespace report::model_test {

using namespace platform;

PLATFORM_CLASS_INFO(TqvxPage) {
  c.Property<&TqvxComponent::Left, &TqvxComponent::SetLeft>("Left");
  c.Property<&TqvxComponent::Top, &TqvxComponent::SetTop>("Top");
  c.Property<&TqvxComponent::Width, &TqvxComponent::SetWidth>("Width");
  c.Property<&TqvxComponent::Height, &TqvxComponent::SetHeight>("Height");
}
PLATFORM_CLASS_INFO(TqvxBand) {
  c.Property<&TqvxComponent::Top, &TqvxComponent::SetTop>("Top");
  c.Property<&TqvxComponent::Height, &TqvxComponent::SetHeight>("Height");
  c.Property<&TqvxComponent::Font, &TqvxComponent::SetFont>("Font").Stored<&TqvxComponent::IsFontStored>();
  c.Property<&TqvxComponent::ParentFont, &TqvxComponent::SetParentFont>("ParentFont").Default(1);
}
PLATFORM_CLASS_INFO(TqvxDialogPage) {}
PLATFORM_CLASS_INFO(TqvxTestReport) {}

void RegisterTestObjects() {
  static const bool done = [] {
    RegisterReportModel();
    RegisterClasses({TqvxPage::StaticClass(), TqvxBand::StaticClass(), TqvxDialogPage::StaticClass(),
                     TqvxTestReport::StaticClass()});
    return true;
  }();
  (void)done;
}

}  // namespace report::model_test

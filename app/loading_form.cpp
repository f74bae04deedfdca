// The splash window.
#include "app/loading_form.h"

#include "platform/classes/class_describer.h"

namespace app {

// Shows the splash as soon as its stored definition creates it, through a handler registered by
// name.
PLATFORM_CLASS_INFO(TfrmLoading) { c.Method<&TfrmLoading::FormCreate>("FormCreate"); }

TfrmLoading::TfrmLoading(platform::TComponent* owner) : TForm(owner) {}

void TfrmLoading::FormCreate(platform::TObject*) { Show(); }

}  // namespace app

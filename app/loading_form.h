// TfrmLoading: the splash window shown while the program starts, with its
// progress bar `Start`.
#pragma once

#include "platform/ui/forms.h"

namespace app {

class TfrmLoading : public platform::TForm {
  PLATFORM_CLASS(TfrmLoading, platform::TForm)

 public:
  explicit TfrmLoading(platform::TComponent* owner);
  // Makes the window visible as soon as it exists.
  void FormCreate(platform::TObject* sender);
};

}  // namespace app

// The entry routine: splash, pauses, main window, message loop, teardown.
#include "app/program.h"

#include "app/loading_form.h"
#include "app/main_form.h"
#include "dataaccess/components/components_register.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/class_registry.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "report/engine/preview_pages.h"
#include "report/export/register.h"
#include "report/model/register.h"
#include "report/preview/preview_form.h"

namespace app {

namespace {

// The splash's progress steps, each after its pause: (pause, step).
struct TStartStep {
  int32_t pause;
  // Added to the bar's position by StepBy, not a position itself.
  int32_t step;
};
// The steps add up: from 0 these ask for positions 1, 6, 13 and 23, and the three after the main
// window for 53, 103 and 183.
constexpr TStartStep kStepsBeforeMainWindow[] = {{0, 1}, {2000000000, 5}, {2000000000, 7}, {1000000000, 10}};
constexpr TStartStep kStepsAfterMainWindow[] = {{1000000000, 30}, {1000000000, 50}, {1000000000, 80}};

// The pauses' counter: a program global, so every increment is made.
volatile int32_t g_pause_counter = 0;

// A busy wait whose length depends on the machine's speed; it handles no messages meanwhile. A
// count of 0 returns at once, and the counter cannot overflow, since the loop stops on reaching
// count.
void Pause(int32_t count) {
  g_pause_counter = 0;
  while (g_pause_counter < count) g_pause_counter = g_pause_counter + 1;
}

}  // namespace

void RegisterProgramClasses() {
  // The static's initializer runs on the first call only, so later calls register nothing again.
  static const bool done = [] {
    platform::RegisterUiClasses();
    uni::RegisterComponentsClasses();
    uni::RegisterUniClasses();
    report::RegisterReportModel();
    report::RegisterReportEngine();
    report::RegisterExportFilters();
    report::RegisterReportPreview();
    platform::RegisterClasses({TfrmKVD::StaticClass(), TfrmLoading::StaticClass()});
    return true;
  }();
  (void)done;
}

int RunProgram(const TProgramHooks& hooks) {
  // Has to come before either window is built, since their definitions name these classes.
  RegisterProgramClasses();
  platform::TApplication& application = platform::Application();

  auto* splash = new TfrmLoading(&application);
  splash->InitializeForm();
  auto* bar = static_cast<platform::TProgressBar*>(splash->FindComponent(u"Start"));
  application.ProcessMessages();
  application.Initialize();
  splash->Show();
  auto step = [&](const TStartStep& s) {
    if (hooks.pauses) Pause(s.pause);
    bar->StepBy(s.step);
    if (hooks.splash_step) hooks.splash_step(bar->Position());
  };
  for (const TStartStep& s : kStepsBeforeMainWindow) step(s);
  TfrmKVD* main_window = nullptr;
  // Sets main_window and runs TfrmKVD::FormCreate, so the database connection is tried while the
  // splash is still up.
  application.CreateForm(main_window);
  for (const TStartStep& s : kStepsAfterMainWindow) step(s);
  splash->Hide();
  // Deleted here, not left to its owner, so the splash is gone before the hook and the message
  // loop run.
  delete splash;

  if (hooks.main_window_created) hooks.main_window_created(*main_window);
  application.Run();
  application.Terminate();
  // The windows and their components go before the libraries' globals.
  application.Finalize();
  return 0;
}

}  // namespace app

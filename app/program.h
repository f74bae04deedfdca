// The entry routine of the statistics program: the splash window with its
// seven progress steps and busy pauses, the main window created from its
// stored definition, the message loop, and the teardown of the windows
// before the libraries' global objects.
#pragma once

#include <cstdint>
#include <functional>

namespace app {

class TfrmKVD;

// What the batch runner and the tests change of the start-up; the program
// itself runs with the defaults.
struct TProgramHooks {
  // Runs the busy pauses between the splash's steps.
  bool pauses = true;
  // Called once the main window exists, before the message loop shows it.
  std::function<void(TfrmKVD& window)> main_window_created;
  // Called after each progress step with the splash bar's position.
  std::function<void(int32_t position)> splash_step;
};

// Registers the classes the windows' definitions name (once).
void RegisterProgramClasses();

// Runs the program to its end; the exit code.
int RunProgram(const TProgramHooks& hooks = {});

}  // namespace app

// TApplication: the program's application object. Initialize starts the
// toolkit and installs the windowing main loop in place of the headless
// one, so that posted calls, timers and modal loops run inside the
// toolkit's event loop; CreateForm makes forms (the first becomes the main
// form); Run shows the main form and loops until Terminate or until the
// main form closes. Code that shows no window never needs Initialize.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/component.h"

namespace platform {

class TCustomForm;
class TMainLoop;

class TApplication : public TComponent {
  PLATFORM_CLASS(TApplication, TComponent)

 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  // Starts the toolkit once (later calls do nothing): loads the project's
  // fonts, creates the toolkit's application, installs the windowing main
  // loop and an exception handler that reports errors in a message box.
  void Initialize();
  [[nodiscard]] bool Initialized() const { return initialized_; }

  // Makes a form of class T owned by the application and stores it in
  // `reference` before its stored definition is read (handlers may use it).
  // The first form made here becomes the main form.
  template <typename T>
  void CreateForm(T*& reference) {
    auto* form = new T(this);
    reference = form;
    AddForm(form);
    form->InitializeForm();
  }
  // The same for a class found by name (EClassNotFound otherwise).
  TCustomForm* CreateForm(TClass form_class);

  // Shows the main form (when there is one) and runs the main loop until
  // Terminate; when termination was asked for already, after one turn.
  void Run();
  // Runs the waiting posted calls, timers and window events.
  void ProcessMessages();
  // Ends Run and every modal loop; callable from any thread.
  void Terminate();
  [[nodiscard]] bool Terminated() const;

  void Minimize();
  void Restore();

  [[nodiscard]] TCustomForm* MainForm() const { return main_form_; }
  // The form whose window is active; nullptr when none (or no toolkit).
  [[nodiscard]] TCustomForm* ActiveForm() const;
  // Pixels per inch of the primary screen in the controls' own pixels (96
  // without a toolkit; the toolkit's scaling, when on, brings it near 96).
  [[nodiscard]] int32_t ScreenPixelsPerInch() const;
  // Full path of the program file.
  [[nodiscard]] String ExeName() const;
  [[nodiscard]] const String& Title() const { return title_; }
  void SetTitle(const String& value) { title_ = value; }

  // Frees every form and component the application owns, removes the
  // toolkit and puts the headless main loop back. Call at the end of main,
  // before the libraries' global objects go.
  void Finalize();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void AddForm(TCustomForm* form);

  TCustomForm* main_form_ = nullptr;
  String title_;
  bool initialized_ = false;
  std::unique_ptr<TMainLoop> previous_loop_;
};

// The program's application object (made on first use, without toolkit).
[[nodiscard]] TApplication& Application();

// The longest pause between the clicks of a double click, in milliseconds.
[[nodiscard]] uint32_t GetDoubleClickTime();

}  // namespace platform

// The application object and the toolkit's start and end.
#include "platform/ui/application.h"

#include <QApplication>
#include <QScreen>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <iostream>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/main_loop.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/font_engine.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/ui_internal.h"

namespace platform {

namespace {

// Brings Qt up on demand for one process-wide application object and takes it down again in
// Finalize. Initialize swaps the current main loop for a Qt one and keeps the old loop in
// previous_loop_, which Finalize puts back; initialized_ makes repeated calls of either harmless.
// Forms are owned by the application, and the first one made is remembered as main_form_, which
// Run shows before it enters the loop.
int g_argc = 1;
char g_arg0[] = "kvd";
// QApplication keeps references to argc and argv for its whole life, so both live at namespace
// scope and not on the stack of Initialize.
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

PLATFORM_CLASS_INFO(TApplication) {}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() { Finalize(); }

void TApplication::Initialize() {
  if (initialized_) return;
  // Checked before anything is created, since Qt widgets belong to the thread that made
  // QApplication.
  if (!MainLoop().IsMainThread()) throw EInvalidOperation("The application must be initialized on the main thread");
  InitializeFonts();
  if (QApplication::instance() == nullptr) new QApplication(g_argc, g_argv);
  // Otherwise Qt would quit its loop as soon as the last visible window closed, even a lone
  // dialog.
  QApplication::setQuitOnLastWindowClosed(false);
  previous_loop_ = SetMainLoop(CreateQtMainLoop());
  initialized_ = true;
  // The class library's default error report: the message in a box. With
  // no screen (the offscreen platform) nobody could answer the box, so the
  // message goes to standard error instead.
  const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
  SetApplicationExceptionHandler([headless](const std::exception& e) {
    // EAbort ends an operation silently, so it is never reported.
    if (dynamic_cast<const EAbort*>(&e) != nullptr) return;
    const auto* ex = dynamic_cast<const Exception*>(&e);
    const String text = ex != nullptr ? ex->Message() : String(u"Unknown error");
    if (headless)
      std::cerr << (ex != nullptr ? ex->ClassName() : "Exception") << ": " << StringToUtf8(LFLineBreaks(text)) << '\n';
    else
      MessageDlg(text, mtError, TMsgDlgButtons{mbOK}, 0);
  });
}

TCustomForm* TApplication::CreateForm(TClass form_class) {
  if (form_class == nullptr || !form_class->InheritsFrom(TCustomForm::StaticClass()))
    throw EInvalidOperation("Not a form class");
  auto* form = static_cast<TCustomForm*>(CreateComponent(form_class, this));
  // Comes before InitializeForm, so that handlers run while the form loads already find MainForm
  // set.
  AddForm(form);
  form->InitializeForm();
  return form;
}

void TApplication::AddForm(TCustomForm* form) {
  if (main_form_ == nullptr) {
    main_form_ = form;
    // Asks for the opRemove notice by which Notification clears main_form_ when the form is freed
    // elsewhere.
    FreeNotification(form);
  }
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == main_form_) main_form_ = nullptr;
}

TCustomForm* TApplication::ActiveForm() const {
  if (!initialized_) return nullptr;
  return dynamic_cast<TCustomForm*>(ControlOfWidget(QApplication::activeWindow()));
}

int32_t TApplication::ScreenPixelsPerInch() const {
  const QScreen* screen = initialized_ ? QGuiApplication::primaryScreen() : nullptr;
  return screen != nullptr ? static_cast<int32_t>(std::lround(screen->logicalDotsPerInch())) : 96;
}

void TApplication::Run() {
  Initialize();
  if (main_form_ != nullptr) main_form_->Show();
  // As in the class library's loop, one turn runs even when termination
  // was asked for before Run.
  MainLoop().ProcessMessages();
  MainLoop().Run();
}

void TApplication::ProcessMessages() { MainLoop().ProcessMessages(); }

void TApplication::Terminate() { MainLoop().Terminate(); }

bool TApplication::Terminated() const { return MainLoop().Terminated(); }

void TApplication::Minimize() {
  if (main_form_ != nullptr) main_form_->SetWindowState(wsMinimized);
}

void TApplication::Restore() {
  if (main_form_ != nullptr) main_form_->SetWindowState(wsNormal);
}

String TApplication::ExeName() const {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the length it returns is passed on; an error or an
  // empty result gives an empty string.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return String();
  return FromQ(QString::fromUtf8(path, static_cast<qsizetype>(n)));
}

void TApplication::Finalize() {
  // Forms and their widgets must go while QApplication still exists.
  DestroyComponents();
  main_form_ = nullptr;
  if (!initialized_) return;
  initialized_ = false;
  SetApplicationExceptionHandler(nullptr);
  // Dropping the returned Qt loop here destroys it before QApplication is deleted.
  SetMainLoop(std::move(previous_loop_));
  delete QApplication::instance();
}

uint32_t GetDoubleClickTime() {
  Application().Initialize();
  return static_cast<uint32_t>(QApplication::doubleClickInterval());
}

TApplication& Application() {
  static TApplication* application = new TApplication(nullptr);  // lives as long as the process
  return *application;
}

}  // namespace platform

// The report's showing and progress plumbing: the start timer, the preview
// window or linked preview control, and the progress of preparation,
// export and printing.
#include "report/model/report.h"

#include "platform/classes/timer.h"
#include "platform/core/format.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "report/model/engine_base.h"
#include "report/model/preview_base.h"
#include "report/model/progress.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

namespace {

// Puts a report on screen and keeps the user informed while it works. ShowReport either prepares
// first and shows afterwards, or arms a one-shot timer, shows the view and lets StartTimer prepare
// while the view is open. ShowPreparedReport feeds a linked preview control or builds a window
// through the shared hooks; preview_ and preview_form_ remember the target. The progress methods
// pass a step to the report's event, the progress window and the preview, then pump messages, and
// return at once when EnableThreadSafe is set.
constexpr uint32_t kStartDelayMs = 50;

}  // namespace

TqvxPreviewFormHooks& qvxPreviewFormHooks() {
  static TqvxPreviewFormHooks hooks;
  return hooks;
}

void TqvxReport::ShowReport(bool clear_last_report) {
  if (preparing_) return;  // the report button pressed again while it runs
  if (clear_last_report && preview_pages_ != nullptr) preview_pages_->Clear();
  if (!old_style_progress_) {
    if (timer_ == nullptr) {
      timer_ = std::make_unique<TTimer>(nullptr);
      timer_->SetEnabled(false);
      timer_->SetInterval(kStartDelayMs);
      timer_->SetOnTimer(TNotifyEvent::Bind<&TqvxReport::StartTimer>(this));
    }
    // Armed before showing, because a modal window keeps ShowPreparedReport from returning until
    // it closes; the tick is handled in that window's message loop.
    timer_->SetEnabled(true);
    ShowPreparedReport();
  } else if (PrepareReport(false)) {
    ShowPreparedReport();
  }
}

void TqvxReport::StartTimer(TObject*) {
  // Switched off first: preparation pumps messages through the progress methods, so a later tick
  // could otherwise call in here again.
  timer_->SetEnabled(false);
  PrepareReport(false);
}

void TqvxReport::ShowPreparedReport() {
  preview_form_ = nullptr;
  if (preview_ != nullptr) {
    preview_->Report = this;
    preview_->PreviewPages = preview_pages_.get();
    preview_->Init();
    return;
  }
  TqvxPreviewFormHooks& hooks = qvxPreviewFormHooks();
  // ShowReport may just have armed the timer, so it is stopped before the throw; otherwise
  // preparation would still start after the error.
  if (!hooks.CreatePreviewForm) {
    if (timer_ != nullptr) timer_->SetEnabled(false);
    throw Exception(u"No preview window is installed");
  }
  TqvxCustomPreview* control = nullptr;
  TCustomForm* form = hooks.CreatePreviewForm(this, control);
  preview_form_ = form;
  preview_ = control;
  form->FreeNotification(this);
  if (control != nullptr) control->FreeNotification(this);
  if (hooks.InitPreviewForm) hooks.InitPreviewForm(form);
  if (OnPreview) OnPreview(this);
  if (preview_options_->Maximized) form->SetPosition(poDesigned);
  if (preview_options_->Modal) {
    // A destructor does the cleanup so that it also happens when ShowModal throws. Clearing
    // preview_ matters for the next show, which would otherwise take the linked-control branch
    // with a control whose window is gone.
    struct FreeForm {
      TqvxReport* self;
      TCustomForm* form;
      ~FreeForm() {
        // A start timer that has not fired yet must not prepare into a
        // window that is gone.
        if (self->timer_ != nullptr) self->timer_->SetEnabled(false);
        delete form;
        self->preview_form_ = nullptr;
        self->preview_ = nullptr;
      }
    } free_form{this, form};
    form->ShowModal();
  } else {
    // Show returns at once, so the form cannot be deleted here as in the modal case; its release
    // is left to the hook.
    if (hooks.SetFreeOnClose) hooks.SetFreeOnClose(form);
    form->Show();
  }
}

void TqvxReport::SetPreview(TqvxCustomPreview* value) {
  if (preview_ != nullptr && value == nullptr) {
    preview_->Report = nullptr;
    preview_->PreviewPages = nullptr;
    // The free notification stays: a report going away still tells the
    // preview, which then shows none of its pages.
    preview_form_ = nullptr;
  }
  preview_ = value;
  // Init comes after both pointers are set, the same order as in ShowPreparedReport.
  if (value != nullptr) {
    value->FreeNotification(this);
    value->Report = this;
    value->PreviewPages = preview_pages_.get();
    value->Init();
  }
}

void TqvxReport::ClosePreviewForm() {
  if (preview_form_ != nullptr) preview_form_->Close();
}

void TqvxReport::InternalOnProgressStart(TqvxProgressType progress_type) {
  if (engine_options_->EnableThreadSafe()) return;
  if (OnProgressStart) OnProgressStart(this, progress_type, 0);
  // Exporting and printing get a progress window in both styles, running only in the old one; in
  // the new style the preview follows the run instead.
  if ((old_style_progress_ || progress_type != ptRunning) && show_progress_) {
    progress_.reset();
    progress_ = std::make_unique<TqvxProgress>(nullptr);
    progress_->Execute(0, u"", true, false);
  }
  if (preview_ != nullptr && progress_type == ptRunning) preview_->InternalOnProgressStart(this, progress_type, 0);
  Application().ProcessMessages();
}

void TqvxReport::InternalOnProgress(TqvxProgressType progress_type, int progress) {
  if (engine_options_->EnableThreadSafe()) return;
  if (OnProgress) OnProgress(this, progress_type, progress);
  if ((old_style_progress_ || progress_type != ptRunning) && show_progress_ && progress_ != nullptr) {
    String name;
    switch (progress_type) {
      case ptRunning:
        // Without an engine the first-pass text is used.
        name = engine_ != nullptr && engine_->FinalPass() ? u"prRunning" : u"prRunningFirst";
        break;
      case ptExporting:
        name = u"prExporting";
        break;
      case ptPrinting:
        name = u"prPrinting";
        break;
    }
    progress_->SetMessage(Format(qvxSharedResources().Get(name), {progress}));
    // A cancel in the progress window is noticed only here, at the next step, and SetTerminated
    // then ends the script too.
    if (progress_->Terminated()) SetTerminated(true);
  }
  if (preview_ != nullptr && progress_type == ptRunning) {
    // The preview gets a number one lower than the event and the message: step 1 arrives as 0.
    preview_->InternalOnProgress(this, progress_type, progress - 1);
  }
  Application().ProcessMessages();
}

void TqvxReport::InternalOnProgressStop(TqvxProgressType progress_type) {
  if (engine_options_->EnableThreadSafe()) return;
  if (OnProgressStop) OnProgressStop(this, progress_type, 0);
  // Same condition as at the start, so the window made there is the one destroyed here.
  if ((old_style_progress_ || progress_type != ptRunning) && show_progress_) progress_.reset();
  if (preview_ != nullptr && progress_type == ptRunning) preview_->InternalOnProgressStop(this, progress_type, 0);
  Application().ProcessMessages();
}

void TqvxReport::SetProgressMessage(const String& value, bool is_hint) {
  if (engine_options_->EnableThreadSafe()) return;
  if (old_style_progress_ && engine_ != nullptr && engine_->Running() && show_progress_ && progress_ != nullptr) {
    progress_->SetMessage(value);
  }
  TqvxPreviewFormHooks& hooks = qvxPreviewFormHooks();
  if (preview_form_ != nullptr && hooks.SetMessageText) hooks.SetMessageText(preview_form_, value, is_hint);
  Application().ProcessMessages();
}

}  // namespace report

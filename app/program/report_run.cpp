// kvd-report-run: the batch runner (tools/report-run). It starts the real
// program without the splash's pauses, sets one report's controls as a user
// would, presses its button and, where the preview would open, saves the
// prepared report and runs the chosen exports. The messages the program
// shows go to standard error; the exit status is 0 only when the report was
// made and every file written, and nothing but warnings was shown.
//
//   kvd-report-run --report NAME --from DD.MM.YYYY --to DD.MM.YYYY
//                  [--doctor LEKAR_S | --all-doctors] [--place town|village|both]
//                  [--qp3 FILE] [--pdf FILE] [--rtf FILE] [--csv FILE] [--timing]
//
// --timing prints to standard output the seconds from the button press to
// the last prepared page (the benchmark's measure).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/program.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/main_loop.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/db_ctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/engine_base.h"
#include "report/model/export_filter.h"
#include "report/model/report.h"
#include "report/preview/preview.h"
#include "platform/classes/timer.h"
#include "platform/core/exception.h"

namespace {

using platform::String;

// One report's controls in the main window; morbidity reports have a doctor and a place.
struct TReportControls {
  const char* name;
  bool morbidity;
  const char16_t* date_from;
  const char16_t* date_to;
  const char16_t* button;
  const char16_t* combo = nullptr;
  const char16_t* all_doctors = nullptr;
  const char16_t* town = nullptr;
  const char16_t* village = nullptr;
  const char16_t* both = nullptr;
};

constexpr TReportControls kReports[] = {
    {"adult", true, u"Datefrom", u"Dateto", u"btnIzvestaj", u"cbLekar", u"lekari", u"grad", u"selo", u"gradselo"},
    {"youth", true, u"datefrom1", u"dateto1", u"btnIzvestaj1", u"cbLekar1", u"lekari1", u"grad1", u"selo1",
     u"gradselo1"},
    {"children", true, u"datefrom2", u"dateto2", u"btnIzvestaj2", u"cbLekar2", u"lekari2", u"grad2", u"selo2",
     u"gradselo2"},
    {"visit-children", false, u"datumod1", u"datumdo1", u"btnPosetaMladina"},
    {"visit-youth", false, u"datumod", u"datumdo", u"btnPosetaDecaMladina"},
    {"visit-general", false, u"datumod2", u"datumdo2", u"dtnPosetaOrdinacija"},
};

// Export options and the filter component of the main window each one uses.
struct TExportChoice {
  const char* option;
  const char16_t* filter;
};
constexpr TExportChoice kExports[] = {
    {"--pdf", u"qvxpdfxprt1"}, {"--rtf", u"qvxrtfxprt1"}, {"--csv", u"qvxcsvxprt1"}};

struct TOptions {
  const TReportControls* report = nullptr;
  platform::TDateTime from = 0, to = 0;
  std::optional<std::string> doctor;
  bool all_doctors = false;
  std::optional<std::string> place;
  std::string qp3;
  std::map<std::string, std::string> exports;  // option -> file
  bool timing = false;
};

// How often the runner looks whether the preview has finished preparing.
constexpr uint32_t kPollMs = 20;

constexpr const char* kUsage =
    "usage: kvd-report-run --report adult|youth|children|visit-children|visit-youth|visit-general\n"
    "                      --from DD.MM.YYYY --to DD.MM.YYYY [--doctor LEKAR_S | --all-doctors]\n"
    "                      [--place town|village|both] [--qp3 FILE] [--pdf FILE] [--rtf FILE] [--csv FILE]\n"
    "                      [--timing]\n";

// An example over the last three months before today: the period the program
// proposes and the sample database (tools/run-sample) holds visits for.
std::string UsageExample() {
  const platform::TDateTime today = platform::Date();
  const auto text = [](platform::TDateTime d) {
    return platform::StringToUtf8(platform::FormatDateTime(u"dd.mm.yyyy", d));
  };
  return "example (the last three months):\n  kvd-report-run --report adult --from " +
         text(platform::IncMonth(today, -3)) + " --to " + text(today) + " --all-doctors --pdf adult.pdf\n";
}

[[noreturn]] void Refuse(const std::string& message) {
  std::cerr << "report-run: " << message << '\n' << kUsage;
  std::exit(2);
}

// Exactly DD.MM.YYYY, a real calendar day.
platform::TDateTime ParseDate(const std::string& option, const std::string& text) {
  platform::TDateTime value = 0;
  const bool shape = text.size() == 10 && text[2] == '.' && text[5] == '.';
  bool digits = shape;
  for (size_t i = 0; digits && i < text.size(); ++i)
    if (i != 2 && i != 5 && (text[i] < '0' || text[i] > '9')) digits = false;
  if (!digits || !platform::TryEncodeDate(static_cast<uint16_t>(std::stoi(text.substr(6, 4))),
                                          static_cast<uint16_t>(std::stoi(text.substr(3, 2))),
                                          static_cast<uint16_t>(std::stoi(text.substr(0, 2))), value))
    Refuse(option + " wants a date DD.MM.YYYY, not '" + text + "'");
  return value;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  std::optional<std::string> from, to;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << UsageExample();
      std::exit(0);
    }
    if (arg == "--all-doctors") {
      o.all_doctors = true;
      continue;
    }
    if (arg == "--timing") {
      o.timing = true;
      continue;
    }
    static const char* const kValued[] = {"--report", "--from", "--to", "--doctor", "--place",
                                          "--qp3",    "--pdf",  "--rtf", "--csv"};
    bool known = false;
    for (const char* v : kValued) known = known || arg == v;
    if (!known) Refuse("unknown option '" + arg + "'");
    if (i + 1 >= argc) Refuse(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--report") {
      for (const TReportControls& r : kReports)
        if (value == r.name) o.report = &r;
      if (o.report == nullptr) Refuse("there is no report '" + value + "'");
    } else if (arg == "--from") {
      from = value;
    } else if (arg == "--to") {
      to = value;
    } else if (arg == "--doctor") {
      o.doctor = value;
    } else if (arg == "--place") {
      if (value != "town" && value != "village" && value != "both")
        Refuse("--place is town, village or both, not '" + value + "'");
      o.place = value;
    } else if (arg == "--qp3") {
      o.qp3 = value;
    } else {
      o.exports[arg] = value;
    }
  }
  if (o.report == nullptr) Refuse("--report is missing");
  if (!from || !to) Refuse("--from and --to are both needed");
  o.from = ParseDate("--from", *from);
  o.to = ParseDate("--to", *to);
  if (o.doctor && o.all_doctors) Refuse("--doctor and --all-doctors exclude each other");
  if (!o.report->morbidity) {
    if (o.doctor || o.all_doctors) Refuse(std::string("the report ") + o.report->name + " has no doctor choice");
    if (o.place) Refuse(std::string("the report ") + o.report->name + " has no place choice");
  }
  return o;
}

// What the program said while the runner drove it.
struct TOutcome {
  std::vector<std::string> messages;
  bool shown = false;
  std::chrono::steady_clock::time_point pressed, prepared;
  // One line per line of the message, whatever its line breaks.
  void Say(const std::string& text) {
    const std::string lines = platform::StringToUtf8(platform::LFLineBreaks(platform::Utf8ToString(text)));
    messages.push_back(lines);
    std::cerr << lines << '\n';
  }
};

template <class T>
T* Control(app::TfrmKVD& window, const char16_t* name) {
  return window.Part<T>(name);
}

// Sets the group's controls as a user would, then presses its button.
void Drive(app::TfrmKVD& window, const TOptions& o, TOutcome& outcome) {
  const TReportControls& r = *o.report;
  Control<platform::TDateTimePicker>(window, r.date_from)->SetDate(o.from);
  Control<platform::TDateTimePicker>(window, r.date_to)->SetDate(o.to);
  if (r.morbidity) {
    Control<platform::TCheckBox>(window, r.all_doctors)->SetChecked(o.all_doctors);
    if (o.doctor) {
      auto* combo = Control<platform::TDBLookupComboBox>(window, r.combo);
      int index = -1;
      for (int i = 0; i < combo->ItemCount() && index < 0; ++i)
        if (platform::Trim(combo->ItemKey(i).AsString()) == platform::Utf8ToString(*o.doctor)) index = i;
      if (index < 0) {
        outcome.Say("report-run: the doctor " + *o.doctor + " is not in the list of active doctors");
        return;
      }
      combo->ChooseItem(index);
    }
    const std::string place = o.place.value_or("both");
    const char16_t* radio = place == "town" ? r.town : place == "village" ? r.village : r.both;
    Control<platform::TRadioButton>(window, radio)->SetChecked(true);
  }
  outcome.pressed = std::chrono::steady_clock::now();
  Control<platform::TButton>(window, r.button)->Click();
}

// Inside the preview window, once the report is prepared: the prepared
// report saved and the exports run through the window's preview, then the
// window closed, as a user would.
void SaveAndExport(app::TfrmKVD& window, report::TqvxReport& layout, const TOptions& o, TOutcome& outcome) {
  auto* preview = dynamic_cast<report::TqvxPreview*>(layout.Preview());
  if (layout.PreviewPages()->Count() == 0 || layout.Errors()->Count() > 0) {
    for (int i = 0; i < layout.Errors()->Count(); ++i) outcome.Say(platform::StringToUtf8(layout.Errors()->Strings(i)));
    outcome.Say("report-run: the report was not prepared");
    return;
  }
  if (preview == nullptr) {
    outcome.Say("report-run: the report's preview window has no preview");
    return;
  }
  if (!o.qp3.empty()) preview->SaveToFile(platform::Utf8ToString(o.qp3));
  for (const TExportChoice& e : kExports) {
    auto it = o.exports.find(e.option);
    if (it == o.exports.end()) continue;
    auto* filter = window.Part<report::TqvxCustomExportFilter>(e.filter);
    filter->SetShowDialog(false);
    filter->SetOverwritePrompt(false);
    filter->SetFileName(platform::Utf8ToString(it->second));
    preview->Export(filter);
  }
  outcome.shown = true;
}

// Shows the report as the program does and acts in its preview window once
// the start timer has prepared it.
void ShowAndSave(app::TfrmKVD& window, report::TqvxReport& layout, const TOptions& o, TOutcome& outcome) {
  platform::TTimerId poll = 0;
  layout.OnPreview = [&](report::TqvxReport*) {
    poll = platform::MainLoop().AddTimer(
        kPollMs,
        [&] {
          auto* preview = dynamic_cast<report::TqvxPreview*>(layout.Preview());
          const bool waiting = layout.Timer() != nullptr && layout.Timer()->Enabled();
          // The preview stops running before the engine has finished its
          // pages: what is done in between belongs to the preparation (its
          // errors were reported again as the preparation's own).
          const bool preparing = layout.Preparing() || (layout.Engine() != nullptr && layout.Engine()->Running());
          if (waiting || preparing || (preview != nullptr && preview->Running())) return;
          platform::MainLoop().KillTimer(poll);
          poll = 0;
          outcome.prepared = std::chrono::steady_clock::now();
          try {
            SaveAndExport(window, layout, o, outcome);
          } catch (const std::exception& e) {
            outcome.Say(e.what());
            outcome.shown = false;
          }
          if (layout.PreviewForm() != nullptr) layout.PreviewForm()->Close();
        },
        false);
  };
  struct Reset {
    report::TqvxReport& layout;
    platform::TTimerId& poll;
    ~Reset() {
      layout.OnPreview = nullptr;
      if (poll != 0) platform::MainLoop().KillTimer(poll);
    }
  } reset{layout, poll};
  layout.ShowReport(true);
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The toolkit's own warnings about the screenless platform would bury the
  // program's messages.
  if (std::getenv("QT_LOGGING_RULES") == nullptr) setenv("QT_LOGGING_RULES", "default.warning=false", 1);

  TOutcome outcome;
  platform::SetMessageBoxHook([&](const String& message, platform::TMsgDlgType type) {
    // A warning is shown but fails nothing: the report is made all the same.
    if (type == platform::mtWarning)
      std::cerr << platform::StringToUtf8(platform::LFLineBreaks(message)) << '\n';
    else
      outcome.Say(platform::StringToUtf8(message));
    return platform::mrOk;
  });
  auto report_error = [&](const std::exception& e) {
    if (dynamic_cast<const platform::EAbort*>(&e) != nullptr) return;
    const auto* ex = dynamic_cast<const platform::Exception*>(&e);
    outcome.Say(ex != nullptr ? platform::StringToUtf8(ex->Message()) : std::string(e.what()));
  };

  app::TProgramHooks hooks;
  hooks.pauses = false;
  hooks.splash_step = [&](int32_t) { platform::SetApplicationExceptionHandler(report_error); };
  hooks.main_window_created = [&](app::TfrmKVD& window) {
    window.SetShowReport([&](report::TqvxReport& layout) { ShowAndSave(window, layout, options, outcome); });
    platform::MainLoop().Post([&] {
      // A program that could not start (no connection) is not driven on; one
      // that only warned at start-up (a lookup it could not read) is.
      if (window.Part<uni::TUniConnection>(u"DB")->Connected()) {
        try {
          Drive(window, options, outcome);
        } catch (const std::exception& e) {
          report_error(e);
        }
      }
      window.Close();
    });
  };
  app::RunProgram(hooks);
  platform::SetMessageBoxHook(nullptr);
  if (options.timing && outcome.shown)
    std::cout << "prepared " << std::chrono::duration<double>(outcome.prepared - outcome.pressed).count()
              << " s after the button press\n";
  return outcome.shown && outcome.messages.empty() ? 0 : 1;
}

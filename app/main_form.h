// TfrmKVD: the program's main window. Its controls, the connection, the
// queries, the report layouts and the export filters come from its stored
// definition; its handlers connect to the capitation database, open the
// lookups, and run the six reports around the counting and filling of
// report_runs.h.
#pragma once

#include <functional>
#include <memory>

#include "app/report_runs.h"
#include "platform/core/variant.h"
#include "platform/ui/forms.h"

namespace report {
class TqvxReport;
}

namespace app {

// The capitation system's settings file and the value read from it.
inline constexpr const char16_t* kSettingsFile = u"C:\\velornplus\\velornplus.ini";
inline constexpr const char16_t* kSettingsSection = u"server";
inline constexpr const char16_t* kSettingsHostKey = u"IP";

// The fixed connection values.
inline constexpr const char16_t* kDatabase = u"dornavista";
inline constexpr const char16_t* kUserName = u"ab_bixq";
inline constexpr const char16_t* kPassword = u"rosa4618";
inline constexpr const char16_t* kProviderName = u"PostgreSQL";
inline constexpr int32_t kPort = 5432;

// Messages of the window and its report runs.
inline constexpr const char16_t* kMsgConnectionOpen = u"Konekcijata e otvorena!";
inline constexpr const char16_t* kMsgCannotConnect = u"Неможе да се поврзе со базата!";
inline constexpr const char16_t* kMsgChooseDoctor = u"Izberete lekar";
// Added under the connection message when the settings file is missing.
inline constexpr const char16_t* kMsgNoSettingsFile =
    u"The settings file %s does not exist: the server was looked for on this computer.";

// Shown instead of a query's server error when one of its values
// holds a letter the client's code page cannot carry.
inline constexpr const char16_t* kMsgUnshownValue =
    u"The %s cannot be read: the value %s holds the letter \"%s\", which code page %d cannot show.";
// Shown once when a lookup is read with such letters as '?'.
inline constexpr const char16_t* kMsgUnshownValueReplaced =
    u"The %s shows \"?\" for letters code page %d cannot show: the value %s holds the letter \"%s\".";
// Added when rows whose key holds such a letter were left out.
inline constexpr const char16_t* kMsgUnshownKeyLeftOut =
    u" The %s leaves out %d row(s) whose %s holds such a letter: no report can be made for them.";
// Added to the connection message when the settings file names no server.
inline constexpr const char16_t* kMsgNoServerInSettings =
    u"The settings file %s has no %s key in [%s]: the server was looked for on this computer.";
inline constexpr const char16_t* kMsgEmptyServerInSettings =
    u"The settings file %s gives an empty %s value in [%s]: the server was looked for on this computer.";

class TfrmKVD : public platform::TForm {
  PLATFORM_CLASS(TfrmKVD, platform::TForm)

 public:
  explicit TfrmKVD(platform::TComponent* owner);
  ~TfrmKVD() override;

  // Handlers named by the stored definition.
  void FormCreate(platform::TObject* sender);
  void FormShow(platform::TObject* sender);
  void FormClose(platform::TObject* sender, platform::TCloseAction& action);
  void btnIzvestajClick(platform::TObject* sender);
  void btnIzvestaj1Click(platform::TObject* sender);
  void btnIzvestaj2Click(platform::TObject* sender);
  void btnPosetaDecaMladinaClick(platform::TObject* sender);
  void btnPosetaMladinaClick(platform::TObject* sender);
  void dtnPosetaOrdinacijaClick(platform::TObject* sender);

  [[nodiscard]] TKvdCounts& Counts() { return *counts_; }

  // The owned component of that name and class; EComponentError naming it
  // when there is none.
  template <class T>
  [[nodiscard]] T* Part(const String& name) const {
    return static_cast<T*>(PartOf(name, T::StaticClass()));
  }

  // Shows a filled report; by default its modal preview (ShowReport(True)).
  // The batch runner and tests put their own step in its place.
  using TShowReport = std::function<void(report::TqvxReport& layout)>;
  void SetShowReport(TShowReport show) { show_report_ = std::move(show); }

 protected:
  void DoCreate() override;

 private:
  struct TMorbidityRun;
  struct TVisitRun;
  [[nodiscard]] platform::TComponent* PartOf(const String& name, platform::TClass cls) const;
  void RunMorbidity(const TMorbidityRun& run);
  void RunVisits(const TVisitRun& run);
  void ShowLayout(report::TqvxReport& layout);
  [[nodiscard]] String OpenLookup(const char16_t* name, const char16_t* what);
  void ReopenLookups(bool doctor_needed);
  void ShowLookupMessage(const char16_t* name, const String& message);

  std::unique_ptr<TKvdCounts> counts_;
  TShowReport show_report_;
  // The key of the doctor list's current record when a run last saw it open.
  platform::Variant doctor_key_;
};

}  // namespace app

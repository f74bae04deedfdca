// The main window's handlers: settings, connection, lookups, and the glue
// of the six report runs (controls in, query closed and opened, button
// disabled while counting, report shown, query closed).
#include "app/main_form.h"

#include <exception>
#include <memory>
#include <utility>

#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/pg_error.h"
#include "platform/core/codepage.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/typinfo.h"
#include "platform/classes/ini_files.h"
#include "platform/classes/paths.h"
#include "platform/core/datetime.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "platform/db/field_defs.h"
#include "platform/core/sysstr.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/db_ctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/report.h"

namespace app {

using platform::TButton;
using platform::TCheckBox;
using platform::TDateTimePicker;
using platform::TDBLookupComboBox;
using platform::TField;
using platform::TObject;
using platform::TRadioButton;
using report::TqvxReport;
using uni::TUniConnection;
using uni::ZOdeDidov;

PLATFORM_CLASS_INFO(TfrmKVD) {
  c.Method<&TfrmKVD::FormCreate>("FormCreate");
  c.Method<&TfrmKVD::FormShow>("FormShow");
  c.Method<&TfrmKVD::FormClose>("FormClose");
  c.Method<&TfrmKVD::btnIzvestajClick>("btnIzvestajClick");
  c.Method<&TfrmKVD::btnIzvestaj1Click>("btnIzvestaj1Click");
  c.Method<&TfrmKVD::btnIzvestaj2Click>("btnIzvestaj2Click");
  c.Method<&TfrmKVD::btnPosetaDecaMladinaClick>("btnPosetaDecaMladinaClick");
  c.Method<&TfrmKVD::btnPosetaMladinaClick>("btnPosetaMladinaClick");
  c.Method<&TfrmKVD::dtnPosetaOrdinacijaClick>("dtnPosetaOrdinacijaClick");
}

// The controls and components of one morbidity report's group.
struct TfrmKVD::TMorbidityRun {
  TMorbidityReport report;
  const char16_t* combo;
  const char16_t* all_doctors;
  const char16_t* town;
  const char16_t* village;
  const char16_t* date_from;
  const char16_t* date_to;
  const char16_t* button;
  const char16_t* query;
  const char16_t* layout;
};

struct TfrmKVD::TVisitRun {
  TVisitReport report;
  const char16_t* date_from;
  const char16_t* date_to;
  const char16_t* layout;
};

namespace {

constexpr const char16_t* kFromPickers[] = {u"Datefrom", u"datefrom1", u"datefrom2",
                                            u"datumod",  u"datumod1",  u"datumod2"};
constexpr const char16_t* kToPickers[] = {u"Dateto", u"dateto1", u"dateto2", u"datumdo", u"datumdo1", u"datumdo2"};

}  // namespace

TfrmKVD::TfrmKVD(platform::TComponent* owner) : TForm(owner), counts_(std::make_unique<TKvdCounts>()) {}

TfrmKVD::~TfrmKVD() = default;

platform::TComponent* TfrmKVD::PartOf(const String& name, platform::TClass cls) const {
  platform::TComponent* part = FindComponent(name);
  if (part == nullptr || !part->ClassType()->InheritsFrom(cls))
    throw platform::EComponentError(platform::Format(u"Component '%s' of class %s not found", {name, cls->Name()}));
  return part;
}

void TfrmKVD::DoCreate() {
  // As the class library does for a creation handler: its error is reported
  // and the window is made all the same.
  try {
    TForm::DoCreate();
  } catch (const std::exception& e) {
    platform::HandleException(e);
  }
}

void TfrmKVD::FormCreate(TObject*) {
  auto* db = Part<TUniConnection>(u"DB");
  if (db->Connected()) {
    platform::ShowMessage(kMsgConnectionOpen);
    platform::Application().Terminate();
  }
  String host;
  bool host_key = false;  // for the message only: an empty value is not a missing key
  {
    platform::TIniFile settings(kSettingsFile);
    host = settings.ReadString(kSettingsSection, kSettingsHostKey, String());
    host_key = settings.ValueExists(kSettingsSection, kSettingsHostKey);
  }
  db->Close();
  db->SetDatabase(kDatabase);
  db->SetLoginPrompt(false);
  db->SetPassword(kPassword);
  db->SetProviderName(kProviderName);
  db->SetServer(host);
  db->SetUsername(kUserName);
  db->SetPort(kPort);
  try {
    db->Connect();
  } catch (const platform::Exception& e) {
    // The message says why (the driver's text names the host and port) and
    // which settings file was not found.
    if (!db->Connected()) {
      String text = String(kMsgCannotConnect) + u"\n" + e.Message();
      const String settings_path = platform::MapPath(kSettingsFile);
      if (!platform::FileExists(settings_path))
        text += u"\n" + platform::Format(kMsgNoSettingsFile, {settings_path});
      else if (host.empty())
        text += u"\n" + platform::Format(host_key ? kMsgEmptyServerInSettings : kMsgNoServerInSettings,
                                         {settings_path, String(kSettingsHostKey), String(kSettingsSection)});
      platform::ShowMessage(text);
    }
  }
}

void TfrmKVD::FormShow(TObject*) {
  Part<TUniConnection>(u"DB")->Open();
  for (const auto& [name, what] : {std::pair{u"qLekar", u"doctor list"}, std::pair{u"qPZU", u"institution"}})
    if (const String message = OpenLookup(name, what); !message.empty()) ShowLookupMessage(name, message);
  const platform::TDateTime now = platform::Now();
  const platform::TDateTime back = platform::IncMonth(now, -3);
  // Morbidity pickers first, then the visit pickers, as the handler sets them.
  for (int i = 0; i < 3; ++i) Part<TDateTimePicker>(kFromPickers[i])->SetDate(back);
  for (int i = 0; i < 3; ++i) Part<TDateTimePicker>(kToPickers[i])->SetDate(now);
  for (int i = 3; i < 6; ++i) Part<TDateTimePicker>(kFromPickers[i])->SetDate(back);
  for (int i = 3; i < 6; ++i) Part<TDateTimePicker>(kToPickers[i])->SetDate(now);
}

namespace {

// The server's code for a character the client encoding cannot carry.
constexpr const char16_t* kUntranslatableCharacter = u"22P05";

// A query on `query`'s connection with its parameters, opened on `sql`
// (a statement reading `query`'s own).
std::unique_ptr<ZOdeDidov> OpenOver(ZOdeDidov& query, const String& sql) {
  auto reading = std::make_unique<ZOdeDidov>(nullptr);
  reading->SetConnection(query.Connection());
  reading->SQL()->SetText(sql);
  reading->Params()->AssignValues(query.Params());
  reading->Open();
  return reading;
}

// The first row of `query`'s statement, as the server's text of the whole
// row, holding a letter the code page cannot show, and that letter. The
// rows travel as bytes, which the server does not convert.
std::pair<String, String> FindUnshownValue(ZOdeDidov& query, int code_page) {
  const std::unique_ptr<ZOdeDidov> rows =
      OpenOver(query, u"select convert_to(q::text, 'UTF8') from (" + query.SQL()->Text() + u") q");
  for (; !rows->Eof(); rows->Next()) {
    const platform::TBytes bytes = rows->Fields()->Fields(0)->AsBytes();
    const String text = platform::Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (size_t i = 0; i < text.size();) {
      const size_t n = (text[i] & 0xFC00) == 0xD800 && i + 1 < text.size() ? 2 : 1;  // a pair is one letter
      const String letter = text.substr(i, n);
      if (platform::CodePageToString(platform::StringToCodePage(letter, code_page), code_page) != letter)
        return {text, letter};
      i += n;
    }
  }
  return {};
}

// A bracket expression of the regular expressions of the server matching
// any letter `code_page` cannot carry.
String UnshownLetterPattern(int code_page) {
  String pattern = u"[^";
  for (int byte = 1; byte < 256; ++byte) {
    const char raw = static_cast<char>(byte);
    const String letter = platform::CodePageToString(std::string_view(&raw, 1), code_page);
    if (letter.size() != 1 || platform::StringToCodePage(letter, code_page) != std::string(1, raw)) continue;
    // A byte the page leaves unassigned, which the server does not take.
    if (letter[0] >= 0x80 && letter[0] < 0xA0) continue;
    if (letter == u"\\" || letter == u"]" || letter == u"^" || letter == u"-") pattern += u'\\';
    pattern += letter;
  }
  return pattern + u"]";
}

// A column name as it stands in the statement: a plain lower-case name
// as it is, any other quoted.
String ColumnName(const String& name) {
  for (char16_t c : name)
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
      return u"\"" + platform::StringReplace(name, u"\"", u"\"\"", {platform::rfReplaceAll}) + u"\"";
  return name;
}

// The type a text column of `def` is cast back to after the replacement;
// empty for a column that is not text.
String TextColumnType(const platform::TFieldDef& def) {
  switch (def.DataType()) {
    case platform::ftFixedChar:
    case platform::ftFixedWideChar: return u"char(" + platform::IntToStr(def.Size()) + u")";
    case platform::ftString:
    case platform::ftWideString: return u"varchar(" + platform::IntToStr(def.Size()) + u")";
    case platform::ftMemo:
    case platform::ftWideMemo: return u"text";
    default: return {};
  }
}

// Opens `query` with every letter the code page cannot carry replaced by
// '?' in its text columns, the server doing the replacing: the statement is
// read through one that passes each text column through the replacement
// and casts it back to its own type and length (read from the statement's
// description, which carries no rows). Rows whose `key` column holds such
// a letter are left out: a key with '?' would find none of its rows.
// Answers how many were left out.
int OpenReplacingUnshown(ZOdeDidov& query, int code_page, const String& key) {
  const String original = query.SQL()->Text();
  const std::unique_ptr<ZOdeDidov> described = OpenOver(query, u"select * from (" + original + u") q limit 0");
  const String pattern = UnshownLetterPattern(code_page);
  String columns;
  for (int i = 0; i < described->FieldDefs()->Count(); ++i) {
    const platform::TFieldDef& def = *described->FieldDefs()->Items(i);
    const String name = ColumnName(def.Name());
    if (!columns.empty()) columns += u", ";
    if (const String type = TextColumnType(def); !type.empty()) {
      columns += u"cast(regexp_replace(q." + name + u", $kvd$" + pattern + u"$kvd$, '?', 'g') as " + type +
                 u") as " + name;
    } else {
      columns += u"q." + name;
    }
  }
  const String unshown_key = u"coalesce(q." + ColumnName(key) + u" ~ $kvd$" + pattern + u"$kvd$, false)";
  const std::unique_ptr<ZOdeDidov> left_out =
      OpenOver(query, u"select count(*) from (" + original + u") q where " + unshown_key);
  // The statement stays, so that a reopen after a lost connection reads
  // the list the same way; a failed open puts the original back.
  query.SQL()->SetText(u"select " + columns + u" from (" + original + u") q where not " + unshown_key);
  bool opened = false;
  const platform::ScopeExit restore([&] {
    if (!opened) query.SQL()->SetText(original);
  });
  query.Open();
  opened = true;
  return left_out->Fields()->Fields(0)->AsInteger();
}

// Opens `query`. When one of its values holds a letter the code page
// cannot carry, the message naming that value is returned in place of the
// server's error, which does not say where, and the query stays closed;
// with a `replace_key` it is opened with such letters shown as '?' and the
// rows whose key holds one left out, and the message says so. Any other
// error passes on. Empty when the query opened as it is.
String OpenNamingUnshown(ZOdeDidov* query, const char16_t* what, const char16_t* replace_key = nullptr) {
  try {
    query->Open();
    return {};
  } catch (const uni::EUniError& e) {
    const auto* server_error = dynamic_cast<const pg::EPgError*>(e.InnerError());
    if (server_error == nullptr || server_error->ErrorCode() != kUntranslatableCharacter) throw;
    const int code_page = platform::GetACP();
    const std::exception_ptr server_failure = std::current_exception();
    std::pair<String, String> unshown;
    try {
      unshown = FindUnshownValue(*query, code_page);
    } catch (const std::exception&) {
      std::rethrow_exception(server_failure);  // says more than the second read's error
    }
    if (unshown.first.empty()) throw;
    if (replace_key != nullptr) {
      const int left_out = OpenReplacingUnshown(*query, code_page, replace_key);
      String message =
          platform::Format(kMsgUnshownValueReplaced, {String(what), code_page, unshown.first, unshown.second});
      if (left_out > 0)
        message += platform::Format(kMsgUnshownKeyLeftOut, {String(what), left_out, String(replace_key)});
      return message;
    }
    return platform::Format(kMsgUnshownValue, {String(what), unshown.first, unshown.second, code_page});
  }
}

// Opens a report's query; a value the code page cannot carry stops the run
// with the message naming it.
void OpenReportQuery(ZOdeDidov* query) {
  if (const String message = OpenNamingUnshown(query, u"visits"); !message.empty()) platform::DatabaseError(message);
}

}  // namespace

// The doctor list only shows the names: a letter the code page lacks is
// shown as '?' and no report stops for it. A doctor whose code holds one
// is left out, since no report could find that code's rows.
String TfrmKVD::OpenLookup(const char16_t* name, const char16_t* what) {
  return OpenNamingUnshown(Part<ZOdeDidov>(name), what, String(name) == u"qLekar" ? u"lekar_s" : nullptr);
}

// A lookup that could not be read is an error; one read with letters
// replaced, a warning.
void TfrmKVD::ShowLookupMessage(const char16_t* name, const String& message) {
  if (Part<ZOdeDidov>(name)->Active())
    platform::MessageDlg(message, platform::mtWarning, platform::TMsgDlgButtons{platform::mbOK}, 0);
  else
    platform::ShowMessage(message);
}

// A lost connection closes the lookups; each report run opens them again
// first, so that no report prints an empty header and the doctor combos
// fill again. The doctor list comes back on the doctor chosen last.
void TfrmKVD::ReopenLookups(bool doctor_needed) {
  auto* doctors = Part<ZOdeDidov>(u"qLekar");
  if (doctors->Active()) {
    doctor_key_ = doctors->IsEmpty() ? platform::Variant::Null() : Part<TField>(u"qLekarlekar_s")->AsVariant();
  } else if (const String message = OpenLookup(u"qLekar", u"doctor list"); !doctors->Active()) {
    // A list that cannot be read stops only the runs that read a doctor.
    if (doctor_needed) platform::DatabaseError(message);
  } else {
    // A list read with letters replaced comes back on the doctor chosen
    // last too.
    if (!message.empty()) ShowLookupMessage(u"qLekar", message);
    if (!platform::VarIsNullOrEmpty(doctor_key_) && !doctors->Locate(u"lekar_s", doctor_key_, {})) {
      // The doctor chosen last is gone: no combo may show a doctor other
      // than the one the reports would use.
      for (const char16_t* combo : {u"cbLekar", u"cbLekar1", u"cbLekar2"})
        Part<TDBLookupComboBox>(combo)->SetKeyValue(platform::Variant::Null());
    }
  }
  if (!Part<ZOdeDidov>(u"qPZU")->Active()) {
    if (const String message = OpenLookup(u"qPZU", u"institution"); !message.empty())
      platform::DatabaseError(message);
  }
}

void TfrmKVD::FormClose(TObject*, platform::TCloseAction&) {
  Part<TUniConnection>(u"DB")->Close();
  Part<ZOdeDidov>(u"qLekar")->Close();
  Part<ZOdeDidov>(u"qPZU")->Close();
}

void TfrmKVD::ShowLayout(TqvxReport& layout) {
  if (show_report_)
    show_report_(layout);
  else
    layout.ShowReport(true);
}

void TfrmKVD::RunMorbidity(const TMorbidityRun& run) {
  auto* query = Part<ZOdeDidov>(run.query);
  query->Close();

  TMorbidityChoices choices;
  choices.all_doctors = Part<TCheckBox>(run.all_doctors)->Checked();
  ReopenLookups(!choices.all_doctors);
  choices.doctor_shown = !Part<TDBLookupComboBox>(run.combo)->Text().empty();
  if (!choices.all_doctors && choices.doctor_shown) {
    choices.doctor_code = Part<TField>(u"qLekarlekar_s")->AsString();
    choices.doctor_name = Part<TField>(u"qLekarime")->AsString();
  }
  if (Part<TRadioButton>(run.town)->Checked())
    choices.place = TPlaceChoice::Town;
  else if (Part<TRadioButton>(run.village)->Checked())
    choices.place = TPlaceChoice::Village;
  const TMorbidityFilter filter = BuildMorbidityFilter(run.report, choices);
  if (filter.doctor_missing) {
    platform::ShowMessage(kMsgChooseDoctor);
    platform::Abort();
  }

  const platform::TDateTime date_from = Part<TDateTimePicker>(run.date_from)->Date();
  const platform::TDateTime datum = Part<TDateTimePicker>(run.date_to)->Date();
  PrepareMorbidityQuery(*query, filter.filter, date_from, datum);
  OpenReportQuery(query);
  auto* button = Part<TButton>(run.button);
  button->SetEnabled(false);
  // Whatever ends the run, the button works again and the query is closed,
  // so a failed run (a malformed personal number) can be run again.
  platform::ScopeExit restore([&] {
    button->SetEnabled(true);
    try {
      query->Close();
    } catch (const std::exception& e) {
      platform::HandleException(e);
    }
  });

  CountMorbidity(run.report, *query, datum, *counts_);
  TMorbidityHeader header;
  header.place_text = filter.place_text;
  header.doctor_text = filter.doctor_text;
  header.institution = Part<TField>(u"qPZUnaziv")->AsString();
  header.date_from = date_from;
  header.date_to = datum;
  auto* layout = Part<TqvxReport>(run.layout);
  FillMorbidityReport(run.report, *counts_, header, *layout);

  button->SetEnabled(true);
  ShowLayout(*layout);
}

void TfrmKVD::RunVisits(const TVisitRun& run) {
  ReopenLookups(false);
  ClearVisitCounts(run.report, *counts_);
  const platform::TDateTime date_from = Part<TDateTimePicker>(run.date_from)->Date();
  const platform::TDateTime datum = Part<TDateTimePicker>(run.date_to)->Date();
  for (const auto& [name, grad] : {std::pair{u"qPosetaDecaGrad", true}, std::pair{u"qPosetaDecaSelo", false}}) {
    auto* query = Part<ZOdeDidov>(name);
    query->Close();
    PrepareVisitQuery(*query, date_from, datum);
    OpenReportQuery(query);
    CountVisits(run.report, *query, datum, grad, *counts_);
  }
  TInstitution institution;
  institution.naziv = Part<TField>(u"qPZUnaziv")->AsString();
  institution.adresa = Part<TField>(u"qPZUADRESA")->AsString();
  institution.mesto = Part<TField>(u"qPZUMESTO")->AsString();
  institution.dan_broj = Part<TField>(u"qPZUDAN_BROJ")->AsString();
  institution.ziro = Part<TField>(u"qPZUZIRO")->AsString();
  institution.deponent = Part<TField>(u"qPZUDEPONENT")->AsString();
  auto* layout = Part<TqvxReport>(run.layout);
  FillVisitReport(run.report, *counts_, date_from, datum, platform::Now(), institution, *layout);
  ShowLayout(*layout);
}

void TfrmKVD::btnIzvestajClick(TObject*) {
  RunMorbidity({TMorbidityReport::Adult, u"cbLekar", u"lekari", u"grad", u"selo", u"Datefrom", u"Dateto",
                u"btnIzvestaj", u"qIzvestajDeca", u"qvxDeca"});
}

void TfrmKVD::btnIzvestaj1Click(TObject*) {
  RunMorbidity({TMorbidityReport::Youth, u"cbLekar1", u"lekari1", u"grad1", u"selo1", u"datefrom1", u"dateto1",
                u"btnIzvestaj1", u"qIzvestajMladina", u"qvxMladina"});
}

void TfrmKVD::btnIzvestaj2Click(TObject*) {
  RunMorbidity({TMorbidityReport::Children, u"cbLekar2", u"lekari2", u"grad2", u"selo2", u"datefrom2", u"dateto2",
                u"btnIzvestaj2", u"qIzvestajPolDeca", u"qvxDeca1"});
}

void TfrmKVD::btnPosetaDecaMladinaClick(TObject*) {
  RunVisits({TVisitReport::Youth, u"datumod", u"datumdo", u"qvxPosetaMladina"});
}

void TfrmKVD::btnPosetaMladinaClick(TObject*) {
  RunVisits({TVisitReport::Children, u"datumod1", u"datumdo1", u"qvxPosetaDeca"});
}

void TfrmKVD::dtnPosetaOrdinacijaClick(TObject*) {
  RunVisits({TVisitReport::General, u"datumod2", u"datumdo2", u"qvxPosetaOrdinacija"});
}

}  // namespace app

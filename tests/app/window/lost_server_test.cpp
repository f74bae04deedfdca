// The main window when its server goes away under the open connection (a
// loopback stand-in that resets every connection once the report's query
// comes, then each new one): the report request ends with an error within
// seconds after a few reconnect attempts, the window's timers run while it
// waits, and the program is idle afterwards.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/program.h"
#include "platform/classes/main_loop.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/db_ctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "tests/support/pgtest.h"

extern char** environ;

namespace {

using namespace platform;

// tests/app/vanishing_server.py in front of the program's database; it ends
// when this object closes its standard input.
class VanishingServer {
 public:
  VanishingServer(const std::string& target, const std::string& marker, const std::string& count_file) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = KVD_VANISHING_SERVER;
    std::vector<std::string> args = {"python3", script, target, marker, count_file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (rc != 0) pid_ = 0;
    stdout_ = out[0];
    if (rc == 0) address_ = ReadLine();
  }
  ~VanishingServer() {
    close(stdin_);
    close(stdout_);
    if (pid_ != 0) waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] const std::string& Address() const { return address_; }
  // Connections pass again, and the marker no longer matters: once the
  // stand-in says so.
  void ComeBack() const {
    EXPECT_EQ(write(stdin_, "back\n", 5), 5);
    EXPECT_EQ(ReadLine(), "back");
  }

 private:
  [[nodiscard]] std::string ReadLine() const {
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string address_;
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(MainWindow, AReportRequestAfterTheServerWentAwayEndsWithAnError) {
  auto pg = kvdtest::ReadEnvFile("KVD_PGAPP_ENV");
  if (pg["PGTEST_HOST"].empty()) GTEST_SKIP() << "no program database (fixture pgapp)";
  const kvdtest::SettingsDrive drive("lost");
  const std::string count_file = (drive.Path() / "attempts").string();
  VanishingServer server(pg["PGTEST_HOST"], "PREGLEDI1", count_file);
  ASSERT_FALSE(server.Address().empty());
  drive.WriteServer(server.Address());

  std::vector<std::string> messages;
  SetMessageBoxHook([&](const String& text, TMsgDlgType) {
    messages.push_back(StringToUtf8(text));
    return mrOk;
  });
  std::string error;
  int ticks_while_waiting = 0;
  double idle_cpu = -1;
  bool shown = false;
  app::TProgramHooks hooks;
  hooks.pauses = false;
  hooks.main_window_created = [&](app::TfrmKVD& window) {
    window.SetShowReport([&](report::TqvxReport&) { shown = true; });
    MainLoop().Post([&] {
      window.Part<TDateTimePicker>(u"Datefrom")->SetDate(EncodeDate(2024, 2, 1));
      window.Part<TDateTimePicker>(u"Dateto")->SetDate(EncodeDate(2024, 2, 29));
      window.Part<TCheckBox>(u"lekari")->SetChecked(true);
      int ticks = 0;
      const TTimerId timer = MainLoop().AddTimer(50, [&] { ++ticks; }, false);
      try {
        window.Part<TButton>(u"btnIzvestaj")->Click();
      } catch (const Exception& e) {
        error = StringToUtf8(e.Message());
      }
      MainLoop().KillTimer(timer);
      ticks_while_waiting = ticks;
      // Then the program waits for its user: it should use no processor.
      const double cpu_before = CpuSeconds();
      MainLoop().AddTimer(
          2000,
          [&, cpu_before] {
            idle_cpu = CpuSeconds() - cpu_before;
            window.Close();
          },
          true);
    });
  };
  EXPECT_EQ(app::RunProgram(hooks), 0);
  SetMessageBoxHook(nullptr);
  int attempts = -1;
  std::ifstream(count_file) >> attempts;

  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(shown);
  EXPECT_NE(error.find(server.Address() + ":5432"), std::string::npos) << error;
  EXPECT_GE(attempts, 1);
  EXPECT_LE(attempts, 5);
  EXPECT_GE(ticks_while_waiting, attempts - 1);  // each pause between attempts ran the window's timers
  EXPECT_GE(idle_cpu, 0);
  EXPECT_LT(idle_cpu, 0.5);
}

// After the server went away and came back, a visit report prints the
// institution's header again: the lookup the lost connection closed is
// opened again before the report reads it.
TEST(MainWindow, TheInstitutionHeaderComesBackWithTheServer) {
  auto pg = kvdtest::ReadEnvFile("KVD_PGAPP_ENV");
  if (pg["PGTEST_HOST"].empty()) GTEST_SKIP() << "no program database (fixture pgapp)";
  const kvdtest::SettingsDrive drive("back");
  VanishingServer server(pg["PGTEST_HOST"], "PREGLEDI1", (drive.Path() / "attempts").string());
  ASSERT_FALSE(server.Address().empty());
  drive.WriteServer(server.Address());
  SetMessageBoxHook([](const String&, TMsgDlgType) { return mrOk; });

  std::vector<std::string> errors, headers;
  app::TProgramHooks hooks;
  hooks.pauses = false;
  hooks.main_window_created = [&](app::TfrmKVD& window) {
    window.SetShowReport([&](report::TqvxReport& layout) {
      headers.push_back(StringToUtf8(static_cast<report::TqvxCustomMemoView*>(layout.FindComponent(u"naziv"))->Text()));
    });
    MainLoop().Post([&] {
      window.Part<TDateTimePicker>(u"datumod2")->SetDate(EncodeDate(2024, 2, 1));
      window.Part<TDateTimePicker>(u"datumdo2")->SetDate(EncodeDate(2024, 2, 29));
      for (int run = 0; run < 2; ++run) {
        try {
          window.Part<TButton>(u"dtnPosetaOrdinacija")->Click();
          errors.emplace_back();
        } catch (const Exception& e) {
          errors.push_back(StringToUtf8(e.Message()));
        }
        server.ComeBack();
      }
      window.Close();
    });
  };
  EXPECT_EQ(app::RunProgram(hooks), 0);
  SetMessageBoxHook(nullptr);

  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0], "");  // the server went away during the first run
  EXPECT_EQ(errors[1], "");
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0], "Naziv na zdravstvena ustanova : PZU Ordinacija Zdravje\r\n");
}

// After the server went away and came back, the doctor combos are filled
// again and a one-doctor report uses the doctor chosen before; a doctor no
// longer listed is chosen in no combo, so no report uses another doctor
// in its place; a name that meanwhile got a letter the code page lacks
// warns and keeps the doctor chosen.
TEST(MainWindow, TheDoctorListComesBackWithTheServer) {
  auto pg = kvdtest::ReadEnvFile("KVD_PGAPP_ENV");
  if (pg["PGTEST_HOST"].empty()) GTEST_SKIP() << "no program database (fixture pgapp)";
  struct Case {
    const char* name;
    const char* while_away;  // SQL run on the server while the program cannot reach it
    const char* restore;
    std::string doctor_printed;  // "" when the run asks for a doctor
    int doctors_listed;
    const char* warning = nullptr;  // the one message the second run shows, begun so
  };
  const Case cases[] = {
      {"the doctor is listed again", nullptr, nullptr, "Stojanova Lidija", 3},
      {"the doctor left meanwhile", "update lekari set aktiven = false where lekar_s = 'L2'",
       "update lekari set aktiven = true where lekar_s = 'L2'", "", 2},
      {"another doctor's name got a letter the code page lacks",
       "update lekari set ime = 'Ĺupčo' where lekar_s = 'L3'",
       "update lekari set ime = null where lekar_s = 'L3'", "Stojanova Lidija", 3, "The doctor list shows \"?\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kvdtest::SettingsDrive drive("doctors");
    VanishingServer server(pg["PGTEST_HOST"], "PREGLEDI1", (drive.Path() / "attempts").string());
    ASSERT_FALSE(server.Address().empty());
    drive.WriteServer(server.Address());
    std::vector<std::string> messages;
    SetMessageBoxHook([&](const String& text, TMsgDlgType) {
      messages.push_back(StringToUtf8(text));
      return mrOk;
    });

    std::vector<std::string> errors, doctors;
    std::string combo_text = "?";
    int listed = -1;
    app::TProgramHooks hooks;
    hooks.pauses = false;
    hooks.main_window_created = [&](app::TfrmKVD& window) {
      window.SetShowReport([&](report::TqvxReport& layout) {
        doctors.push_back(
            StringToUtf8(static_cast<report::TqvxCustomMemoView*>(layout.FindComponent(u"lekar"))->Text()));
      });
      MainLoop().Post([&] {
        window.Part<TDateTimePicker>(u"Datefrom")->SetDate(EncodeDate(2024, 2, 1));
        window.Part<TDateTimePicker>(u"Dateto")->SetDate(EncodeDate(2024, 2, 29));
        // L2 is not the doctor list's first row: chosen in one combo, then
        // the first doctor listed chosen in another and L2 again.
        auto* combo = window.Part<TDBLookupComboBox>(u"cbLekar");
        auto* other = window.Part<TDBLookupComboBox>(u"cbLekar1");
        for (int i = 0; i < combo->ItemCount(); ++i)
          if (Trim(combo->ItemKey(i).AsString()) == u"L2") combo->ChooseItem(i);
        other->ChooseItem(0);
        combo->ChooseItem(combo->ItemIndex());
        for (int run = 0; run < 2; ++run) {
          try {
            window.Part<TButton>(u"btnIzvestaj")->Click();
            errors.emplace_back();
          } catch (const Exception& e) {
            errors.push_back(StringToUtf8(e.Message()));
          }
          if (run == 0 && c.while_away != nullptr) {
            EXPECT_EQ(kvdtest::PsqlApp(pg, c.while_away), 0);
          }
          server.ComeBack();
        }
        listed = combo->ItemCount();
        combo_text = StringToUtf8(combo->Text());
        window.Close();
      });
    };
    EXPECT_EQ(app::RunProgram(hooks), 0);
    SetMessageBoxHook(nullptr);
    if (c.restore != nullptr) {
      EXPECT_EQ(kvdtest::PsqlApp(pg, c.restore), 0);
    }

    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0], "");  // the server went away during the first run
    EXPECT_EQ(listed, c.doctors_listed);
    if (c.doctor_printed.empty()) {
      EXPECT_TRUE(doctors.empty());
      EXPECT_EQ(combo_text, "");
      EXPECT_EQ(messages, std::vector<std::string>{"Izberete lekar"});
    } else {
      EXPECT_EQ(errors[1], "");
      EXPECT_EQ(doctors, std::vector<std::string>{c.doctor_printed + "\r\n"});
      EXPECT_EQ(combo_text, c.doctor_printed);
      if (c.warning == nullptr) {
        EXPECT_TRUE(messages.empty()) << messages.front();
      } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(c.warning, 0), 0u) << messages[0];
      }
    }
  }
}

}  // namespace

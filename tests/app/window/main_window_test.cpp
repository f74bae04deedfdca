// The main window in the program's process: a report run that fails while
// counting (a malformed personal number in the data) shows the error and
// leaves the button usable and the query closed, so the report runs again;
// the doctor of a report is the one chosen last in any doctor list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <cstdlib>
#include <map>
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
#include "platform/ui/com_ctrls.h"
#include "platform/ui/db_ctrls.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"
#include "tests/support/pgtest.h"

namespace {

using namespace platform;

void Psql(const std::map<std::string, std::string>& pg, const std::string& sql) {
  ASSERT_EQ(kvdtest::PsqlApp(pg, sql), 0) << sql;
}

// The program's message boxes while a test runs: each is taken down at once
// and kept, since a box offscreen waits for a click nobody gives (one saying
// the institution or the doctor list cannot be read, say).
class MessageBoxes {
 public:
  MessageBoxes() {
    SetMessageBoxHook([this](const String& text, TMsgDlgType) {
      texts_.push_back(StringToUtf8(text));
      return mrOk;
    });
  }
  ~MessageBoxes() { SetMessageBoxHook(nullptr); }
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;
  // Every text shown, one a line.
  std::string Texts() const {
    std::string all;
    for (const std::string& text : texts_) all += text + "\n";
    return all;
  }

 private:
  std::vector<std::string> texts_;
};

TEST(MainWindow, AFailedCountLeavesTheReportUsable) {
  auto pg = kvdtest::ReadEnvFile("KVD_PGAPP_ENV");
  if (pg["PGTEST_HOST"].empty()) GTEST_SKIP() << "no program database (fixture pgapp)";
  const kvdtest::SettingsDrive drive("window");
  drive.WriteServer(pg["PGTEST_HOST"]);
  // A 44-year-old whose personal number has letters where the sex digits go,
  // with one visit in June 2022, a month no other test reads.
  Psql(pg, "insert into osigurenici (mb, dat_r, mesto_s, lekar_s) values ('123456789XYZ1', '1978-01-01', 400017, 'L1');"
           "insert into pregledi1 (red_br, mb, s_dija, s_dija2, vidnausluga, data) "
           "values (9001, '123456789XYZ1', 'I10', '', '1', '2022-06-15')");

  const MessageBoxes messages;
  struct Observed {
    std::string error;
    bool enabled = false;
    bool query_open = true;
    int shown = 0;
  };
  std::vector<Observed> runs;
  std::string doctor_printed;
  app::TProgramHooks hooks;
  hooks.pauses = false;
  hooks.main_window_created = [&](app::TfrmKVD& window) {
    window.SetShowReport([&](report::TqvxReport& layout) {
      ++runs.back().shown;
      doctor_printed = StringToUtf8(static_cast<report::TqvxCustomMemoView*>(layout.FindComponent(u"lekar"))->Text());
    });
    MainLoop().Post([&] {
      window.Part<TDateTimePicker>(u"Datefrom")->SetDate(EncodeDate(2022, 6, 1));
      window.Part<TDateTimePicker>(u"Dateto")->SetDate(EncodeDate(2022, 6, 30));
      window.Part<TCheckBox>(u"lekari")->SetChecked(true);
      auto* button = window.Part<TButton>(u"btnIzvestaj");
      for (int i = 0; i < 2; ++i) {
        runs.emplace_back();
        try {
          button->Click();
        } catch (const Exception& e) {
          runs.back().error = StringToUtf8(e.Message());
        }
        runs.back().enabled = button->Enabled();
        runs.back().query_open = window.Part<uni::ZOdeDidov>(u"qIzvestajDeca")->Active();
        // The second run finds the number mended.
        Psql(pg, "update osigurenici set mb = '1234567891231' where mb = '123456789XYZ1';"
                 "update pregledi1 set mb = '1234567891231' where mb = '123456789XYZ1'");
      }
      // The adult group's list chooses L1, then the youth group's list L2:
      // the adult report is made for L2.
      window.Part<TCheckBox>(u"lekari")->SetChecked(false);
      auto choose = [&](const char16_t* combo_name, const char16_t* code) {
        auto* combo = window.Part<TDBLookupComboBox>(combo_name);
        for (int i = 0; i < combo->ItemCount(); ++i)
          if (Trim(combo->ItemKey(i).AsString()) == code) combo->ChooseItem(i);
      };
      choose(u"cbLekar", u"L1");
      choose(u"cbLekar1", u"L2");
      runs.emplace_back();
      button->Click();
      window.Close();
    });
  };
  EXPECT_EQ(app::RunProgram(hooks), 0);
  Psql(pg, "delete from pregledi1 where red_br = 9001; delete from osigurenici where mb = '1234567891231'");

  EXPECT_EQ(messages.Texts(), "");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].error, "'XYZ' is not a valid integer value");
  EXPECT_TRUE(runs[0].enabled);
  EXPECT_FALSE(runs[0].query_open);
  EXPECT_EQ(runs[0].shown, 0);
  EXPECT_EQ(runs[1].error, "");
  EXPECT_TRUE(runs[1].enabled);
  EXPECT_FALSE(runs[1].query_open);
  EXPECT_EQ(runs[1].shown, 1);
  EXPECT_EQ(runs[2].shown, 1);
  EXPECT_EQ(doctor_printed, "Stojanova Lidija\r\n");  // the memo's lines, each ended
}

// A date typed as people type it, into whichever control has the focus:
// with dots, slashes, digits alone, arrows between the parts, or pasted
// whole. Every picker takes the whole date; no other picker changes.
TEST(MainWindow, ADateTypedIntoTheFocusedPickerIsTheDateTyped) {
  auto pg = kvdtest::ReadEnvFile("KVD_PGAPP_ENV");
  if (pg["PGTEST_HOST"].empty()) GTEST_SKIP() << "no program database (fixture pgapp)";
  const kvdtest::SettingsDrive drive("dates");
  drive.WriteServer(pg["PGTEST_HOST"]);

  // '>' is the right arrow, '|' Tab, '^' Ctrl+V of "01.11.2025". A typed day
  // is kept over a picker showing a shorter month; a two-digit year is read
  // as a pasted one; a day the month doesn't have is fitted to it.
  struct Typing {
    const char* keys;
    TDateTime before;
    TDateTime typed;
  };
  const TDateTime nov1 = EncodeDate(2025, 11, 1);
  const Typing typings[] = {
      {"01.11.2025", EncodeDate(2020, 2, 3), nov1},
      {"1.11.2025", EncodeDate(2020, 2, 3), nov1},
      {"01/11/2025", EncodeDate(2020, 2, 3), nov1},
      {"1-11-2025", EncodeDate(2020, 2, 3), nov1},
      {"01112025", EncodeDate(2020, 2, 3), nov1},
      {"1>11>2025", EncodeDate(2020, 2, 3), nov1},
      {"^", EncodeDate(2020, 2, 3), nov1},
      {"31.10.2025", EncodeDate(2025, 9, 15), EncodeDate(2025, 10, 31)},
      {"30.03.2025", EncodeDate(2025, 2, 15), EncodeDate(2025, 3, 30)},
      {"29.02.2024", EncodeDate(2025, 10, 30), EncodeDate(2024, 2, 29)},
      {"31.1.2026", EncodeDate(2025, 11, 30), EncodeDate(2026, 1, 31)},
      {"31>01>2026", EncodeDate(2025, 11, 30), EncodeDate(2026, 1, 31)},
      {"31122025", EncodeDate(2025, 2, 3), EncodeDate(2025, 12, 31)},
      {"31.04.2025", EncodeDate(2025, 9, 15), EncodeDate(2025, 4, 30)},
      {"01.11.25|", EncodeDate(2020, 2, 3), nov1},
      {"29.02.24|", EncodeDate(2025, 10, 30), EncodeDate(2024, 2, 29)},
      {"31.12.25|", EncodeDate(2026, 9, 15), EncodeDate(2025, 12, 31)},
  };
  const char16_t* const pickers[] = {u"Datefrom", u"Dateto",  u"datefrom1", u"dateto1", u"datefrom2", u"dateto2",
                                     u"datumod",  u"datumdo", u"datumod1",  u"datumdo1", u"datumod2",  u"datumdo2"};
  std::vector<std::string> failures;
  const MessageBoxes messages;
  app::TProgramHooks hooks;
  hooks.pauses = false;
  hooks.main_window_created = [&](app::TfrmKVD& window) {
    MainLoop().Post([&] {
      QWidget* top = window.Handle();
      top->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(top));
      QApplication::clipboard()->setText(QStringLiteral(" 01.11.2025 "));
      for (const char16_t* name : pickers) {
        for (const auto& [keys, before, typed] : typings) {
          for (const char16_t* other : pickers) window.Part<TDateTimePicker>(other)->SetDate(before);
          auto* picker = window.Part<TDateTimePicker>(name);
          picker->SetFocus();
          QApplication::processEvents();
          for (const char* k = keys; *k != 0; ++k) {
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr) break;
            if (*k == '>')
              QTest::keyClick(focused, Qt::Key_Right);
            else if (*k == '|')
              QTest::keyClick(focused, Qt::Key_Tab);
            else if (*k == '^')
              QTest::keyClick(focused, Qt::Key_V, Qt::ControlModifier);
            else
              QTest::keyClick(focused, *k);
          }
          const std::string where = StringToUtf8(String(name)) + " typed " + keys;
          if (DateOf(picker->Date()) != typed)
            failures.push_back(where + ": " + StringToUtf8(DateToStr(picker->Date())));
          for (const char16_t* other : pickers)
            if (other != name && DateOf(window.Part<TDateTimePicker>(other)->Date()) != before)
              failures.push_back(where + ": " + StringToUtf8(String(other)) + " changed");
        }
      }
      window.Close();
    });
  };
  EXPECT_EQ(app::RunProgram(hooks), 0);
  EXPECT_EQ(messages.Texts(), "");
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
}

}  // namespace

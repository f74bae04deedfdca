// The report script's host side during a run: a script cannot free or clear
// what the run uses, a stop request ends a script that runs away, and an
// event the engine runs again inside itself keeps its locals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/list.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "script/script.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

// One page with the band Band over the dataset Rows (three rows), holding
// the text Memo1; the handlers named by the band and the text are the
// script's procedures BandBefore and MemoBefore.
class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    report_ = std::make_unique<TqvxReport>(nullptr);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    report_->EngineOptions()->SetDestroyForms(false);
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    rows_ = std::make_unique<TqvxUserDataSet>(nullptr);
    rows_->SetUserName(u"Rows");
    rows_->SetRangeEnd(reCount);
    rows_->SetRangeEndCount(3);
    report_->DataSets()->Add(rows_.get());
    band_ = new TqvxMasterData(page_);
    band_->SetName(u"Band");
    band_->SetBounds(0, 0, 200, 20);
    band_->SetDataSet(rows_.get());
    memo_ = new TqvxMemoView(band_);
    memo_->SetName(u"Memo1");
    memo_->SetBounds(0, 0, 100, 20);
    memo_->SetText(u"row");
  }

  // The script: `globals`, the two handlers with the given bodies, and the
  // main block.
  void SetScript(const String& band_body, const String& memo_body, const String& main = String()) {
    band_->SetOnBeforePrint(u"BandBefore");
    memo_->SetOnBeforePrint(u"MemoBefore");
    report_->ScriptText()->SetText(u"var depth: Integer;\r\n"
                                   u"procedure BandBefore(Sender: TObject); var v: Integer;\r\nbegin\r\n" +
                                   band_body +
                                   u"\r\nend;\r\n"
                                   u"procedure MemoBefore(Sender: TObject);\r\nbegin\r\n" +
                                   memo_body + u"\r\nend;\r\nbegin\r\n" + main + u"\r\nend.");
  }

  std::string Errors() const { return platform::StringToUtf8(report_->Errors()->Text()); }

  // The texts of every prepared page, in page order, without their line ends.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    auto* pages = static_cast<TqvxPreviewPages*>(report_->PreviewPages());
    for (int p = 0; p < pages->Count(); ++p) {
      TqvxReportPage* page = pages->PageAt(p);
      platform::TList* all = page->AllObjects();
      for (int i = 0; i < all->Count(); ++i) {
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(static_cast<platform::TObject*>(all->Items(i)))) {
          std::string text = platform::StringToUtf8(memo->Text());
          while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
          texts.push_back(text);
        }
      }
    }
    return texts;
  }

  std::unique_ptr<TqvxReport> report_;
  TqvxReportPage* page_ = nullptr;
  std::unique_ptr<TqvxUserDataSet> rows_;
  TqvxMasterData* band_ = nullptr;
  TqvxMemoView* memo_ = nullptr;
};

// Freeing or clearing what the run uses, from an event while it prints, is
// refused as an error of the script: the run ends with the message and the
// process lives. Each case runs in a child process, so a crash fails it alone.
TEST_F(ScriptHost, AScriptCannotFreeWhatTheRunUses) {
  const struct {
    bool in_band;  // else in the text's event
    const char16_t* statement;
    const char* message;
  } cases[] = {
      {false, u"Sender.Free", "Cannot free Memo1: the report uses it"},
      {true, u"Sender.Free", "Cannot free Band: the report uses it"},
      {false, u"TqvxComponent(Sender).Parent.Free", "Cannot free Band: the report uses it"},
      {true, u"Report.GetDataset('Rows').Free", "Cannot free TqvxUserDataSet: the report uses it"},
      {false, u"Page1.Free", "Cannot free Page1: the report uses it"},
      {false, u"Engine.Free", "Cannot free TqvxEngine: the report uses it"},
      {false, u"Outline.Free", "Cannot free TqvxOutline: the report uses it"},
      {false, u"Report.Variables.Free", "Cannot free TqvxVariables: the report uses it"},
      {false, u"Report.Styles.Free", "Cannot free TqvxStyles: the report uses it"},
      {false, u"Report.AllObjects.Free", "Cannot free TList: the report uses it"},
      {false, u"Band.AllObjects.Free", "Cannot free TList: the report uses it"},
      {false, u"Memo1.Font.Free", "Cannot free TFont: the report uses it"},
      {true, u"Report.Free", "Cannot free TqvxReport: the report uses it"},
      {true, u"Report.Clear", "Cannot clear TqvxReport: the report uses it"},
      {true, u"Page1.Clear", "Cannot clear Page1: the report uses it"},
      {true, u"Report.LoadFromFile('none.fr3')", "Cannot load TqvxReport: the report uses it"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.statement));
    SetScript(c.in_band ? String(c.statement) : String(), c.in_band ? String() : String(c.statement));
    EXPECT_EXIT(
        {
          const bool prepared = report_->PrepareReport();
          std::fprintf(stderr, "%s\n", Errors().c_str());
          // The report runs again once the script is mended.
          SetScript(String(), String());
          const bool again = report_->PrepareReport() && Texts() == std::vector<std::string>(3, "row");
          std::fprintf(stderr, "%s\n", again ? "ran again" : "did not run again");
          std::_Exit(prepared ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), std::string(c.message) + "(.|\n)*ran again");
  }
}

// What outlives the script (the global variables, the application object,
// the window that owns the report and what that window owns) is refused in
// every language, in the main block and in events, also under a handler that
// swallows the error; the next report of the process still uses the global
// variables and the window's dataset. Each case runs in a child process, so
// a crash fails it alone.
TEST_F(ScriptHost, AScriptCannotFreeWhatOutlivesIt) {
  const struct {
    const char16_t* language;
    const char16_t* text;  // BandBefore is the band's handler
    const char* outcome;
  } cases[] = {
      {u"PascalScript", u"begin qvxGlobalVariables.Free end.",
       "Cannot free qvxGlobalVariables: the program uses it"},
      {u"PascalScript", u"procedure BandBefore(Sender: TObject); begin qvxGlobalVariables.Free end; begin end.",
       "Cannot free qvxGlobalVariables: the program uses it"},
      {u"PascalScript", u"procedure BandBefore(Sender: TObject); begin TObject(qvxGlobalVariables).Free end; begin end.",
       "Cannot free qvxGlobalVariables: the program uses it"},
      {u"PascalScript",
       u"procedure BandBefore(Sender: TObject); begin try qvxGlobalVariables.Free except end end; begin end.",
       "prepared"},
      {u"PascalScript", u"begin Application.Free end.", "Cannot free Application: the program uses it"},
      {u"PascalScript", u"procedure BandBefore(Sender: TObject); begin Report.Owner.Free end; begin end.",
       "Cannot free Host: the program uses it"},
      {u"JScript", u"delete qvxGlobalVariables;", "Cannot free qvxGlobalVariables: the program uses it"},
      {u"JScript", u"function BandBefore(Sender) { delete qvxGlobalVariables; }",
       "Cannot free qvxGlobalVariables: the program uses it"},
      {u"C++Script", u"void BandBefore(TObject Sender) { delete qvxGlobalVariables; } { }",
       "Cannot free qvxGlobalVariables: the program uses it"},
      {u"C++Script", u"{ delete Report.Owner; }", "Cannot free Host: the program uses it"},
      {u"BasicScript", u"qvxGlobalVariables.Free\r\n", "Cannot free qvxGlobalVariables: the program uses it"},
      {u"BasicScript", u"Sub BandBefore(Sender)\r\n  Application.Free\r\nEnd Sub\r\n",
       "Cannot free Application: the program uses it"},
      {u"PascalScript", u"begin Report.GetDataset('Rows').Free end.",
       "Cannot free TqvxUserDataSet: the program uses it"},
      {u"JScript", u"delete Band.DataSet;", "Cannot free TqvxUserDataSet: the program uses it"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.text));
    EXPECT_EXIT(
        {
          auto* host = new platform::TComponent(nullptr);  // the window that owns the report
          host->SetName(u"Host");
          host->InsertComponent(report_.get());
          host->InsertComponent(rows_.release());  // the host's dataset
          band_->SetOnBeforePrint(u"BandBefore");
          report_->SetScriptLanguage(c.language);
          report_->ScriptText()->SetText(c.text);
          const bool prepared = report_->PrepareReport();
          std::fprintf(stderr, "%s\n", prepared ? "prepared" : Errors().c_str());
          // The next report reads and writes the global variables.
          report_->SetScriptLanguage(u"PascalScript");
          SetScript(String(), u"Memo1.Text := qvxGlobalVariables['k'];", u"qvxGlobalVariables['k'] := 'again';");
          const bool again = report_->PrepareReport() && Texts() == std::vector<std::string>(3, "again");
          std::fprintf(stderr, "%s\n", again ? "ran again" : Errors().c_str());
          std::fflush(stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), std::string(c.outcome) + "(.|\n)*ran again\n");
  }
}

// What the script made itself it frees during the run, and the layout's
// objects are its own to free before the engine runs.
TEST_F(ScriptHost, AScriptFreesWhatItMadeAndTheLayoutBeforeTheRun) {
  SetScript(String(), u"with TStringList.Create do begin Add('x'); Free end;");
  ASSERT_TRUE(report_->PrepareReport()) << Errors();
  EXPECT_EQ(Texts(), std::vector<std::string>(3, "row"));
  SetScript(String(), String(), u"Memo1.Free;");
  ASSERT_TRUE(report_->PrepareReport()) << Errors();
  EXPECT_EQ(Texts(), std::vector<std::string>());
}

// A component's list of children holds what the component owns: a script
// may read it, not change it, before the run or during it (the owner would
// free what it no longer lists, or free twice). Lists the script made are
// its own. Each case runs in a child process.
TEST_F(ScriptHost, AScriptCannotChangeAComponentsListOfChildren) {
  const struct {
    const char16_t* main;
    const char* outcome;
  } cases[] = {
      {u"Band.Objects.Clear;", "Cannot change TList: the report uses it"},
      {u"Page1.Objects.Delete(0);", "Cannot change TList: the report uses it"},
      {u"Band.Objects.Add(Page1);", "Cannot change TList: the report uses it"},
      {u"Band.Objects.Remove(Memo1);", "Cannot change TList: the report uses it"},
      {u"Band.Objects[0] := Page1;", "Cannot change TList: the report uses it"},
      {u"Band.Objects.Insert(0, Page1);", "Cannot change TList: the report uses it"},
      {u"Memo1.Text := IntToStr(Band.Objects.Count) + ' ' + TqvxComponent(Band.Objects[0]).Name;", "1 Memo1"},
      {u"with TList.Create do begin Add(Memo1); Clear; Free end;", "row"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.main));
    SetScript(String(), String(), c.main);
    EXPECT_EXIT(
        {
          const bool prepared = report_->PrepareReport();
          std::string outcome = prepared ? (Texts().empty() ? std::string() : Texts()[0]) : Errors();
          while (!outcome.empty() && (outcome.back() == '\n' || outcome.back() == '\r')) outcome.pop_back();
          std::fprintf(stderr, "%s\n", outcome.c_str());
          report_.reset();  // the layout is whole: it goes without a fault
          rows_.reset();
          std::fflush(stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), std::string("^") + c.outcome + "\n$");
  }
}

// A stop request from another thread ends a script that runs away in the
// main block or in an event: the run ends terminated, no further row is
// made, and the next preparation runs whole.
TEST_F(ScriptHost, AStopRequestEndsAScriptThatRunsAway) {
  report_->AddFunction(u"procedure Looping");
  for (const bool in_event : {false, true}) {
    SCOPED_TRACE(in_event ? "event" : "main block");
    const String loop = u"Looping; while True do ;";
    SetScript(in_event ? loop : String(), String(), in_event ? String() : loop);
    // The stop is asked for once the loop has reported a pass after its first.
    std::promise<void> looping;
    std::future<void> looping_seen = looping.get_future();
    bool called = false;
    int reports = 0;
    report_->OnUserFunction = [&](const String&, Variant&) {
      called = true;
      return Variant::Null();
    };
    report_->Script()->SetOnRunLine([&](script::TqsScript*, const String&, const String&) {
      if (called && ++reports == 2) looping.set_value();
    });
    std::thread stopper([&] {
      looping_seen.wait();
      report_->RequestStop();
    });
    (void)report_->PrepareReport();  // a stopped run keeps the pages it made, as after StopReport
    stopper.join();
    EXPECT_TRUE(report_->Terminated());
    EXPECT_LE(Texts().size(), 1U);  // the run went no further than the row that looped

    report_->Script()->SetOnRunLine(nullptr);
    SetScript(String(), String());
    ASSERT_TRUE(report_->PrepareReport()) << Errors();
    EXPECT_FALSE(report_->Terminated());
    EXPECT_EQ(Texts(), std::vector<std::string>(3, "row"));
  }
}

// While a script runs long the main loop's messages keep running, so a
// stop made on the main thread (a timer here; the preview's and the
// progress window's stop set Terminated the same way) ends a loop that runs
// away, in the main block or in an event.
TEST_F(ScriptHost, AStopOnTheMainThreadEndsAScriptThatRunsAway) {
  for (const bool in_event : {false, true}) {
    SCOPED_TRACE(in_event ? "event" : "main block");
    const String loop = u"while True do ;";
    SetScript(in_event ? loop : String(), String(), in_event ? String() : loop);
    (void)platform::MainLoop().AddTimer(1, [this] { report_->SetTerminated(true); }, true);
    (void)report_->PrepareReport();
    EXPECT_TRUE(report_->Terminated());
    EXPECT_LE(Texts().size(), 1U);
  }
}

// The messages run while a script loops may ask for the report again (the
// preview's refresh, the report button, the start timer): a preparation
// already under way refuses it, and the first one ends as asked, with no
// second one run inside it. Each case runs in a child process.
TEST_F(ScriptHost, AReportAskedForAgainWhileItsScriptRunsRefuses) {
  const struct {
    const char* name;
    std::function<bool(TqvxReport&)> ask;  // true when the report ran again
  } asks[] = {
      {"PrepareReport", [](TqvxReport& r) { return r.PrepareReport(true); }},
      {"PrepareReport keeping pages", [](TqvxReport& r) { return r.PrepareReport(false); }},
      {"ShowReport",
       [](TqvxReport& r) {
         try {
           r.ShowReport(true);
         } catch (const platform::Exception&) {
           // no preview window in this test
         }
         return false;
       }},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& ask : asks) {
    for (const bool in_event : {false, true}) {
      SCOPED_TRACE(std::string(ask.name) + (in_event ? " in an event" : " in the main block"));
      const String loop = u"while True do ;";
      SetScript(in_event ? loop : String(), String(), in_event ? String() : loop);
      EXPECT_EXIT(
          {
            // A run started inside is stopped by a second timer, so that
            // the case ends either way.
            bool again = false;
            platform::TMainLoop& loop = platform::MainLoop();
            (void)loop.AddTimer(
                1,
                [&] {
                  const auto stopper = loop.AddTimer(1, [&] { report_->SetTerminated(true); }, false);
                  again = ask.ask(*report_);
                  loop.KillTimer(stopper);
                  report_->SetTerminated(true);
                },
                true);
            (void)report_->PrepareReport();
            std::fprintf(stderr, "%s %s\n", again ? "ran inside" : "refused",
                         report_->Terminated() ? "terminated" : "not terminated");
            // The report runs again once the script is mended.
            SetScript(String(), String());
            const bool whole = report_->PrepareReport() && Texts() == std::vector<std::string>(3, "row");
            std::fprintf(stderr, "%s\n", whole ? "ran again" : "did not run again");
            std::_Exit(0);
          },
          ::testing::ExitedWithCode(0), "refused terminated\nran again");
    }
  }
}

// A preview click's handler may change the prepared page it is on (free an
// object of it), but not free the page itself, which the preview keeps and
// writes back; the host's click handler then hears only of an object that
// still lives. Each case runs in a child process.
TEST_F(ScriptHost, AClickHandlerCannotFreeThePreparedPage) {
  const struct {
    const char16_t* body;
    const char* outcome;
  } cases[] = {
      {u"Modified := True", "host Memo1 texts row|row|row|"},
      {u"Sender.Free; Modified := True", "texts row|row|"},
      {u"TqvxComponent(Sender).Parent.Free; Modified := True", "texts row|row|"},
      {u"TqvxComponent(TqvxComponent(Sender).Parent).Parent.Free; Modified := True",
       "Cannot free Page1: the report uses it texts row|row|row|"},
      {u"TqvxComponent(TqvxComponent(Sender).Parent).Parent.Free",
       "Cannot free Page1: the report uses it texts row|row|row|"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  page_->SetLeftMargin(0);
  page_->SetTopMargin(0);
  memo_->SetOnPreviewClick(u"Click");
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.body));
    report_->ScriptText()->SetText(
        u"procedure Click(Sender: TqvxView; Button: TMouseButton; Shift: Integer; var Modified: Boolean);\r\n"
        u"begin\r\n" + String(c.body) + u"\r\nend;\r\nbegin\r\nend.");
    EXPECT_EXIT(
        {
          if (!report_->PrepareReport()) std::_Exit(1);
          auto* pages = static_cast<TqvxPreviewPages*>(report_->PreviewPages());
          pages->ObjectOverHooks.PreviewClick = [this](TqvxView* view, platform::TMouseButton button,
                                                      platform::TShiftState shift, bool dbl, bool& modified) {
            report_->DoPreviewClick(view, button, shift, modified, dbl);
          };
          std::string outcome;
          // The host's own click handler hears of the object only while it lives.
          report_->OnClickObject = [&outcome](TqvxView* view, platform::TMouseButton, platform::TShiftState, bool&) {
            outcome += "host " + platform::StringToUtf8(view->Name()) + " ";
          };
          try {
            int16_t cursor = 0;
            pages->ObjectOver(0, 5, 5, platform::mbLeft, {}, 1, 0, 0, true, cursor, false);
          } catch (const platform::Exception& e) {
            outcome = platform::StringToUtf8(e.Message()) + " ";
          }
          outcome += "texts ";
          for (const std::string& text : Texts()) outcome += text + "|";
          std::fprintf(stderr, "%s\n", outcome.c_str());
          report_.reset();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), std::string("^") + c.outcome + "\n$");
  }
}

// A band's event that shows its own band through the engine runs again
// inside itself: each run keeps its locals and its Sender.
TEST_F(ScriptHost, AnEventRunAgainThroughTheEngineKeepsItsLocals) {
  rows_->SetRangeEndCount(1);
  SetScript(u"  v := depth;\r\n"
            u"  if depth > 0 then begin depth := depth - 1; Engine.ShowBand(TqvxBand(Sender)) end;\r\n"
            u"  Memo1.Text := 'v' + IntToStr(v) + ' ' + TqvxComponent(Sender).Name;",
            String(), u"depth := 3;");
  ASSERT_TRUE(report_->PrepareReport()) << Errors();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"v0 Band", "v1 Band", "v2 Band", "v3 Band"}));
}


}  // namespace

}  // namespace report::engine_test

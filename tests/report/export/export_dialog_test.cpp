// The filters' options dialogs, shown offscreen and answered the way a user
// answers them: posted calls click, type and pick in the modal windows
// (options form, then the save-file dialog). A fake desktop opener on PATH
// records what "Open after export" and F1 open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/main_loop.h"
#include "platform/classes/memory_stream.h"
#include "platform/ui/application.h"
#include "platform/ui/std_ctrls.h"
#include "report/engine/preview_pages.h"
#include "report/export/csv/csv_export.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/register.h"
#include "report/export/rtf/rtf_export.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/preview_base.h"
#include "report/model/progress.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/wide_strings.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using platform::String;
using platform::Utf8ToString;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `step` on the modal window once one that `fits` is up.
void WhenModal(std::function<bool(QWidget*)> fits, std::function<void(QWidget*)> step) {
  QTimer::singleShot(5, [fits = std::move(fits), step = std::move(step)]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !fits(modal) || !modal->isVisible()) {
      WhenModal(std::move(fits), std::move(step));
      return;
    }
    step(modal);
  });
}

// Answers the options form named `form` with `fill`, then the save-file
// dialog with `file` (cancelled when empty); `proposed` receives the name
// the save-file dialog offered.
void AnswerDialogs(const char* form, std::function<void(QWidget*)> fill, const std::string& file,
                   QString* proposed = nullptr) {
  platform::MainLoop().Post([form, fill = std::move(fill), file, proposed] {
    WhenModal([form](QWidget* w) { return w->objectName() == QLatin1String(form); },
              [fill, file, proposed](QWidget* dialog) {
                fill(dialog);
                WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                          [file, proposed](QWidget* w) {
                            auto* save = qobject_cast<QFileDialog*>(w);
                            if (proposed != nullptr) *proposed = save->selectedFiles().value(0);
                            if (file.empty()) {
                              save->reject();
                            } else {
                              save->selectFile(QString::fromStdString(file));
                              static_cast<QDialog*>(save)->accept();
                            }
                          });
              });
  });
}

template <typename T>
T* Child(QWidget* dialog, const char* name) {
  T* w = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void Click(QWidget* dialog, const char* name) { QTest::mouseClick(Child<QWidget>(dialog, name), Qt::LeftButton, {}, QPoint(4, 4)); }

void Type(QWidget* dialog, const char* name, const char* text) {
  auto* edit = Child<QLineEdit>(dialog, name);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, QString::fromLatin1(text));
}

class ExportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterExportFilters();
    platform::Application().Initialize();
    dir_ = fs::temp_directory_path() / ("kvd-dlg-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A desktop opener that records its argument.
    const fs::path opener = dir_ / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "opened").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    if (path != nullptr) saved_path_ = path;
    ::setenv("PATH", (dir_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    report_.SetFileName(u"/reports/forms/adult.qv3");
    report_.ReportOptions()->Name = u"Adult morbidity";
  }
  void TearDown() override {
    // The search path goes back as it was, or unset.
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    fs::remove_all(dir_);
  }

  std::string Opened() const {
    // The opener runs detached: wait for its whole line (bounded, not a
    // timing check); the file exists before its line is written.
    std::string text;
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(dir_ / "opened")) text = ReadFile(dir_ / "opened");
      if (!text.empty() && text.back() == '\n') break;
      QTest::qWait(10);
    }
    return text;
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::optional<std::string> saved_path_;
  TqvxReport report_{nullptr};
};

TEST_F(ExportDialogTest, CsvDialogShowsTheOptionsAndStoresWhatTheUserChose) {
  auto csv = TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>();
  csv->SetReport(&report_);
  QString caption;
  bool pages_checked = false;
  AnswerDialogs(
      "qvxCSVExportDialog",
      [&](QWidget* d) {
        caption = d->windowTitle();
        Click(d, "OEMCB");
        Type(d, "SeparatorE", ",");
        // Letters and blanks never reach the page list; a digit selects "Pages:".
        Type(d, "PageNumbersE", "2a, -4");
        pages_checked = Child<QRadioButton>(d, "PageNumbersRB")->isChecked();
        Click(d, "OpenCB");
        Click(d, "OkB");
      },
      Path("chosen.csv"));
  EXPECT_EQ(csv->ShowModal(), platform::mrOk);
  EXPECT_EQ(caption.toStdString(), "Export to CSV");
  EXPECT_TRUE(pages_checked);
  EXPECT_EQ(csv->PageNumbers(), u"2,-4");
  EXPECT_FALSE(csv->CurPage());
  EXPECT_TRUE(csv->OEMCodepage);
  EXPECT_EQ(csv->Separator, u",");
  EXPECT_TRUE(csv->OpenAfterExport);
  EXPECT_EQ(csv->FileName(), Utf8ToString(Path("chosen.csv")));

  // The export then opens the written file with the desktop's program.
  platform::TMemoryStream unused;
  TqvxReportPage page(nullptr);
  TqvxMemoView memo(nullptr);
  memo.SetWidth(100);
  memo.SetHeight(20);
  memo.Memo()->SetText(u"cell");
  ASSERT_TRUE(csv->Start());
  csv->StartPage(&page, 0);
  csv->ExportObject(&memo);
  csv->FinishPage(&page, 0);
  csv->Finish();
  EXPECT_EQ(ReadFile(Path("chosen.csv")), "cell\r\n");
  EXPECT_EQ(Opened(), Path("chosen.csv") + "\n");
}

TEST_F(ExportDialogTest, CancellingEitherDialogStopsTheExport) {
  auto csv = TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>();
  csv->SetReport(&report_);
  // Cancel in the options form: nothing is stored.
  platform::MainLoop().Post([] {
    WhenModal([](QWidget* w) { return w->objectName() == QLatin1String("qvxCSVExportDialog"); },
              [](QWidget* d) {
                Click(d, "OEMCB");
                Click(d, "CancelB");
              });
  });
  EXPECT_EQ(csv->ShowModal(), platform::mrCancel);
  EXPECT_FALSE(csv->OEMCodepage);
  // OK, then Cancel in the save-file dialog: the options stay stored, the
  // file name does not change.
  AnswerDialogs("qvxCSVExportDialog", [](QWidget* d) { Click(d, "OEMCB"), Click(d, "OkB"); }, "");
  EXPECT_EQ(csv->ShowModal(), platform::mrCancel);
  EXPECT_TRUE(csv->OEMCodepage);
  EXPECT_EQ(csv->FileName(), u"");
}

TEST_F(ExportDialogTest, RtfDialogHeaderFooterModeImpliesContinuousPages) {
  auto rtf = TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>();
  rtf->SetReport(&report_);
  rtf->SetPageNumbers(u"3,5-7");
  QString proposed, mode;
  bool pages_shown = false;
  AnswerDialogs(
      "qvxRTFExportDialog",
      [&](QWidget* d) {
        pages_shown = Child<QRadioButton>(d, "PageNumbersRB")->isChecked() &&
                      Child<QLineEdit>(d, "PageNumbersE")->text() == QLatin1String("3,5-7");
        mode = Child<QComboBox>(d, "PColontitulCB")->currentText();
        Child<QComboBox>(d, "PColontitulCB")->setCurrentIndex(1);
        EXPECT_FALSE(Child<QCheckBox>(d, "ContinuousCB")->isChecked());
        Click(d, "CurPageRB");
        Click(d, "PicturesCB");
        Click(d, "OkB");
      },
      Path("doc.rtf"), &proposed);
  EXPECT_EQ(rtf->ShowModal(), platform::mrOk);
  EXPECT_TRUE(pages_shown);
  EXPECT_EQ(mode.toStdString(), "Text");
  // The save-file dialog proposed the report file's name with ".rtf".
  EXPECT_EQ(fs::path(proposed.toStdString()).filename(), "adult.rtf");
  EXPECT_EQ(rtf->HeaderFooterMode, hfPrint);
  EXPECT_TRUE(rtf->SuppressPageHeadersFooters());
  EXPECT_TRUE(rtf->CurPage());
  EXPECT_EQ(rtf->PageNumbers(), u"");
  EXPECT_FALSE(rtf->ExportPictures);
  EXPECT_EQ(rtf->FileName(), Utf8ToString(Path("doc.rtf")));
}

TEST_F(ExportDialogTest, PdfDialogShowsTheReportsChoicesAndTheStoredPermissions) {
  auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
  pdf->SetReport(&report_);
  pdf->Outline = true;
  pdf->SetProtectionFlags(TqvxPDFEncBits{ePrint, eCopy});
  report_.PreviewOptions()->OutlineVisible = false;
  std::string shown;
  AnswerDialogs(
      "qvxPDFExportDialog",
      [&](QWidget* d) {
        auto* outline = Child<QCheckBox>(d, "OutlineCB");
        shown += outline->isChecked() ? "outline on" : "outline off";
        shown += outline->isEnabled() ? ", enabled" : ", disabled";
        shown += ", title " + Child<QLineEdit>(d, "TitleE")->text().toStdString();
        for (const char* box : {"PrintCB", "ModCB", "CopyCB", "AnnotCB"})
          shown += std::string(", ") + box + (Child<QCheckBox>(d, box)->isChecked() ? "+" : "-");
        Type(d, "UserPassE", "user");
        Type(d, "OwnPassE", "owner");
        Click(d, "CopyCB");
        Click(d, "AnnotCB");
        Click(d, "FitWindowCB");
        Type(d, "KeywordsE", "ICD-10");
        Click(d, "OkB");
      },
      Path("out.pdf"));
  EXPECT_EQ(pdf->ShowModal(), platform::mrOk);
  EXPECT_EQ(shown, "outline off, disabled, title Adult morbidity, PrintCB+, ModCB-, CopyCB+, AnnotCB-");
  EXPECT_FALSE(pdf->Outline);
  EXPECT_EQ(pdf->Title, u"Adult morbidity");
  EXPECT_EQ(pdf->UserPassword, u"user");
  EXPECT_EQ(pdf->OwnerPassword, u"owner");
  EXPECT_EQ(pdf->ProtectionFlags(), (TqvxPDFEncBits{ePrint, eAnnot}));
  EXPECT_EQ(pdf->EncBits(), -64 + 4 + 32);
  EXPECT_TRUE(pdf->FitWindow);
  EXPECT_EQ(pdf->Keywords, u"ICD-10");
  EXPECT_EQ(pdf->FileName(), Utf8ToString(Path("out.pdf")));
}

TEST_F(ExportDialogTest, NoDialogForACallersStreamNorFileQuestionForASlaveExport) {
  auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
  pdf->SetReport(&report_);
  platform::TMemoryStream stream;
  pdf->SetStream(&stream);
  // Any window that shows up here is a fault: it is refused and noted.
  bool shown = false;
  platform::MainLoop().Post([&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      shown = true;
      w->close();
    }
  });
  EXPECT_EQ(pdf->ShowModal(), platform::mrOk);
  EXPECT_EQ(pdf->Title, u"Adult morbidity");
  platform::Application().ProcessMessages();

  auto rtf = TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>();
  rtf->SetReport(&report_);
  rtf->SetSlaveExport(true);
  rtf->OpenAfterExport = true;
  bool open_visible = true;
  platform::MainLoop().Post([&] {
    WhenModal([](QWidget* w) { return w->objectName() == QLatin1String("qvxRTFExportDialog"); },
              [&](QWidget* d) {
                open_visible = Child<QCheckBox>(d, "OpenCB")->isVisible();
                Click(d, "OkB");
              });
  });
  EXPECT_EQ(rtf->ShowModal(), platform::mrOk);
  EXPECT_FALSE(open_visible);
  EXPECT_FALSE(rtf->OpenAfterExport);
  EXPECT_EQ(rtf->FileName(), u"");
  // Its file is the report file's name in the temporary folder.
  ASSERT_TRUE(rtf->Start());
  EXPECT_EQ(fs::path(platform::StringToUtf8(rtf->FileName())).filename(), "adult.rtf");
  rtf->Finish();
  fs::remove(platform::StringToUtf8(rtf->FileName()));
  QTest::qWait(20);
  EXPECT_FALSE(shown);
}

// A report whose prepared pages show "first", "second" and "third".
std::unique_ptr<TqvxReport> ThreePageReport() {
  RegisterReportEngine();
  auto report = std::make_unique<TqvxReport>(nullptr);
  auto* pages = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  auto* page = new TqvxReportPage(report.get());
  auto* band = new TqvxMasterData(page);
  band->SetBounds(0, 20, 700, 30);
  auto* memo = new TqvxMemoView(band);
  memo->SetName(u"Memo1");
  memo->SetBounds(10, 0, 100, 20);
  pages->Clear();
  pages->AddSourcePage(page);
  for (const char16_t* text : {u"first", u"second", u"third"}) {
    pages->AddPage(page);
    memo->SetText(text);
    pages->AddObject(band);
  }
  pages->Finish();
  return report;
}

TEST_F(ExportDialogTest, TheExportWalkAsksOnlyWhenTheDialogIsOn) {
  auto report = ThreePageReport();
  auto* pages = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  ASSERT_NE(pages, nullptr);

  auto csv = TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>();
  csv->SetShowDialog(false);
  csv->SetFileName(Utf8ToString(Path("all.csv")));
  // Any window that shows up here is a fault: it is refused and noted.
  bool shown = false;
  platform::MainLoop().Post([&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      shown = true;
      w->close();
    }
  });
  ASSERT_TRUE(pages->Export(csv.get()));
  platform::Application().ProcessMessages();
  EXPECT_FALSE(shown);
  EXPECT_EQ(ReadFile(Path("all.csv")), "first\r\nsecond\r\nthird\r\n");

  csv->SetShowDialog(true);
  AnswerDialogs(
      "qvxCSVExportDialog",
      [](QWidget* d) {
        Type(d, "PageNumbersE", "2-3");
        Click(d, "OkB");
      },
      Path("some.csv"));
  ASSERT_TRUE(pages->Export(csv.get()));
  EXPECT_EQ(ReadFile(Path("some.csv")), "second\r\nthird\r\n");
}

// The document title a reader of the PDF at `path` shows.
std::string PdfTitle(const std::string& path) {
  std::string out;
  if (FILE* pipe = ::popen(("pdfinfo '" + path + "'").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  const size_t at = out.find("Title:");
  if (at == std::string::npos) return std::string();
  const size_t start = out.find_first_not_of(' ', at + 6);
  return out.substr(start, out.find('\n', start) - start);
}

// A title typed in the options dialog is that export's: the next report's
// export offers and writes its own name.
TEST_F(ExportDialogTest, ATitleTypedForOneExportStaysWithIt) {
  auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
  struct Step {
    const char* report;
    const char* typed;  // nullptr: the offered title is kept
    std::string offered;
    std::string written;
  };
  const Step steps[] = {
      {"Adult morbidity", "Adult morbidity, corrected", "Adult morbidity", "Adult morbidity, corrected"},
      {"Youth morbidity", nullptr, "Youth morbidity", "Youth morbidity"},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.report);
    auto report = ThreePageReport();
    report->ReportOptions()->Name = Utf8ToString(step.report);
    auto* pages = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
    const std::string file = Path(("titled" + std::to_string(++n) + ".pdf").c_str());
    std::string offered;
    AnswerDialogs(
        "qvxPDFExportDialog",
        [&](QWidget* d) {
          offered = Child<QLineEdit>(d, "TitleE")->text().toStdString();
          if (step.typed != nullptr) Type(d, "TitleE", step.typed);
          Click(d, "OkB");
        },
        file);
    ASSERT_TRUE(pages->Export(pdf.get()));
    EXPECT_EQ(offered, step.offered);
    EXPECT_EQ(PdfTitle(file), step.written);
  }
}

// Learns when a rebuilt page is freed.
class TPageWatch : public platform::TComponent {
 public:
  explicit TPageWatch(platform::TComponent* page) : platform::TComponent(nullptr) { page->FreeNotification(this); }
  bool freed = false;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override {
    platform::TComponent::Notification(component, operation);
    if (operation == platform::opRemove) freed = true;
  }
};

// Cancel in the progress window takes effect between two pages: the walk
// stops, the filter finishes, the file it was to replace keeps its content,
// nothing new is left beside it, and the export answers that it did not
// complete.
TEST_F(ExportDialogTest, AnExportCancelledAfterItsSecondPageKeepsTheOldFileAndFails) {
  auto report = ThreePageReport();
  report->EngineOptions()->SetNewSilentMode(simSilent);
  std::unique_ptr<TqvxCustomExportFilter> filters[] = {TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>()};
  for (auto& filter : filters) {
    const std::string file = Path("cancelled") + platform::StringToUtf8(filter->DefaultExt());
    SCOPED_TRACE(file);
    std::ofstream(file, std::ios::binary) << "old content";
    filter->SetShowDialog(false);
    filter->SetShowProgress(true);
    filter->SetFileName(Utf8ToString(file));
    std::vector<int> exported;
    bool window = false;
    report->OnProgress = [&](TqvxReport* sender, TqvxProgressType type, int page) {
      ASSERT_EQ(type, ptExporting);
      exported.push_back(page);
      window = sender->Progress() != nullptr && sender->Progress()->Visible();
      // The user presses Cancel while the second page is written.
      if (page == 2) {
        platform::MainLoop().Post([sender] {
          if (sender->Progress() != nullptr) sender->Progress()->CancelB()->Click();
        });
      }
    };
    // Without a preview no page stays rebuilt in memory.
    TPageWatch watch(report->PreviewPages()->PageAt(0));
    EXPECT_FALSE(report->PreviewPages()->Export(filter.get()));
    EXPECT_TRUE(watch.freed);
    EXPECT_TRUE(window);
    EXPECT_EQ(exported, (std::vector<int>{1, 2}));
    EXPECT_TRUE(report->Terminated());
    EXPECT_EQ(report->Progress(), nullptr);
    EXPECT_EQ(ReadFile(file), "old content");
    // Nor a new file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // the opener, the file

    // Uncancelled, the same export writes the file.
    report->OnProgress = nullptr;
    EXPECT_TRUE(report->PreviewPages()->Export(filter.get()));
    EXPECT_NE(ReadFile(file), "old content");
    fs::remove(file);
  }
}

// Cancel in the RTF writer's own progress window (rows being written)
// leaves no file either, and the export did not complete.
TEST_F(ExportDialogTest, CancelWhileTheRtfDocumentIsWrittenLeavesNoFile) {
  auto report = ThreePageReport();
  auto rtf = TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>();
  const std::string file = Path("rows.rtf");
  rtf->SetShowDialog(false);
  rtf->SetShowProgress(true);
  rtf->SetFileName(Utf8ToString(file));
  QString message;
  // Presses a visible Cancel of a progress window as soon as one is up.
  std::function<void()> press = [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->findChild<QProgressBar*>() == nullptr) continue;
      for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        message = window->findChild<QLabel*>(QStringLiteral("LMessage")) != nullptr
                      ? window->findChild<QLabel*>(QStringLiteral("LMessage"))->text()
                      : QString();
        button->click();
        return;
      }
    }
    QTimer::singleShot(0, press);
  };
  // The walk's own window comes first: the writer's appears once the walk stops.
  report->OnProgressStop = [&](TqvxReport*, TqvxProgressType, int) { QTimer::singleShot(0, press); };
  EXPECT_FALSE(report->PreviewPages()->Export(rtf.get()));
  EXPECT_EQ(message, QStringLiteral("Please wait"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // the opener
}

// A file that cannot be written is reported by its name.
TEST_F(ExportDialogTest, AnExportErrorNamesTheFile) {
  auto report = ThreePageReport();
  report->EngineOptions()->SetNewSilentMode(simSilent);
  std::vector<String> reported;
  std::unique_ptr<TqvxCustomExportFilter> filters[] = {TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>()};
  for (auto& filter : filters) {
    const std::string file = Path("missing-folder/report") + platform::StringToUtf8(filter->DefaultExt());
    SCOPED_TRACE(file);
    filter->SetShowDialog(false);
    filter->SetShowProgress(false);
    filter->SetFileName(Utf8ToString(file));
    report->Errors()->Clear();
    report->PreviewPages()->Export(filter.get());
    EXPECT_NE(platform::StringToUtf8(report->Errors()->Text()).find(file), std::string::npos)
        << platform::StringToUtf8(report->Errors()->Text());
  }
}

// Without a file name or a stream a filter declines to start: nothing is
// written, and the export answers that it did not complete.
TEST_F(ExportDialogTest, AnExportWithNoFileNameFails) {
  auto report = ThreePageReport();
  report->EngineOptions()->SetNewSilentMode(simSilent);
  std::unique_ptr<TqvxCustomExportFilter> filters[] = {TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>()};
  for (auto& filter : filters) {
    SCOPED_TRACE(platform::StringToUtf8(filter->DefaultExt()));
    filter->SetShowDialog(false);
    filter->SetShowProgress(false);
    filter->SetFileName(u"");
    EXPECT_FALSE(report->PreviewPages()->Export(filter.get()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // the opener
  }
}

// A file the user made read-only is not replaced: the export fails with one
// error naming it, and the file keeps its content.
TEST_F(ExportDialogTest, AReadOnlyFileFailsTheExportAndKeepsItsContent) {
  auto report = ThreePageReport();
  report->EngineOptions()->SetNewSilentMode(simSilent);
  std::unique_ptr<TqvxCustomExportFilter> filters[] = {TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>(),
                                                       TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>()};
  for (auto& filter : filters) {
    const std::string file = Path("kept") + platform::StringToUtf8(filter->DefaultExt());
    SCOPED_TRACE(file);
    std::ofstream(file, std::ios::binary) << "old content";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    filter->SetShowDialog(false);
    filter->SetShowProgress(false);
    filter->SetFileName(Utf8ToString(file));
    report->Errors()->Clear();
    EXPECT_FALSE(report->PreviewPages()->Export(filter.get()));
    ASSERT_EQ(report->Errors()->Count(), 1);
    EXPECT_NE(platform::StringToUtf8(report->Errors()->Strings(0)).find("\"" + file + "\""), std::string::npos)
        << platform::StringToUtf8(report->Errors()->Text());
    EXPECT_EQ(ReadFile(file), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // the opener, the file
    fs::remove(file);
  }
}

// Enter and Escape typed in "Pages:", whose filter drops every other
// character, still press OK and Cancel.
TEST_F(ExportDialogTest, EnterAndEscapeInThePagesBoxAnswerTheDialog) {
  struct Case {
    const char* form;
    std::unique_ptr<TqvxCustomExportFilter> filter;
  };
  Case cases[] = {{"qvxCSVExportDialog", TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>()},
                  {"qvxRTFExportDialog", TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>()},
                  {"qvxPDFExportDialog", TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>()}};
  // Types the pages and then `key` into the focused Pages box; a dialog
  // still open long after the key is closed, so a lost key fails the case.
  auto press = [](int key) {
    return [key](QWidget* d) {
      // Keys reach the focused control only once the dialog is the active
      // window, which a busy machine makes it some time after showing it.
      EXPECT_TRUE(QTest::qWaitForWindowActive(d, 60000));
      Type(d, "PageNumbersE", "2-3");
      QWidget* focused = QApplication::focusWidget();
      EXPECT_EQ(focused, Child<QLineEdit>(d, "PageNumbersE"));
      QTest::keyClick(focused, static_cast<Qt::Key>(key));
      QPointer<QWidget> dialog(d);
      QTimer::singleShot(20000, [dialog] {
        if (dialog == nullptr || !dialog->isVisible()) return;
        ADD_FAILURE() << "the key did not close " << dialog->objectName().toStdString();
        Click(dialog, "CancelB");
      });
    };
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.form);
    c.filter->SetReport(&report_);
    platform::MainLoop().Post([form = c.form, press] {
      WhenModal([form](QWidget* w) { return w->objectName() == QLatin1String(form); }, press(Qt::Key_Escape));
    });
    EXPECT_EQ(c.filter->ShowModal(), platform::mrCancel);
    EXPECT_EQ(c.filter->PageNumbers(), u"");
    // Enter is OK: the save-file dialog follows and the pages are kept.
    AnswerDialogs(c.form, press(Qt::Key_Return), Path("keys.out"));
    EXPECT_EQ(c.filter->ShowModal(), platform::mrOk);
    EXPECT_EQ(c.filter->PageNumbers(), u"2-3");
  }
}

TEST_F(ExportDialogTest, F1OpensTheHelpFile) {
  auto csv = TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>();
  platform::MainLoop().Post([] {
    WhenModal([](QWidget* w) { return w->objectName() == QLatin1String("qvxCSVExportDialog"); },
              [](QWidget* d) {
                auto* edit = Child<QLineEdit>(d, "PageNumbersE");
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_F1);
                Click(d, "CancelB");
              });
  });
  EXPECT_EQ(csv->ShowModal(), platform::mrCancel);
  EXPECT_NE(Opened().find("QVUser.chm"), std::string::npos) << Opened();
}

}  // namespace
}  // namespace report

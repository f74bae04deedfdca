// Compressed and encrypted report files, the stored password and its
// question, and the errors of damaged plug-in data.
#include "report/model/stream_plugins.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/scope_exit.h"
#include "platform/core/ustring.h"
#include "report/model/report_options.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Sends small reports through a memory stream and back, to check what the compression, encryption
// and password options do to the bytes and to the layout that returns. Save and Load carry the
// whole file as a string, Build puts in one known text, and MemoText reads it back as proof that
// the layout arrived. The compressor, crypter and password window are reached through global
// hooks, so a test installs what it needs first and TearDown clears all three.
std::string Save(TqvxReport& report) {
  TMemoryStream stream;
  report.SaveToStream(stream);
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// The size is passed along, so zero bytes inside compressed or encrypted data survive. Writing
// leaves the position at the end, so it must go back to 0 before the report reads.
void Load(TqvxReport& report, const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  report.LoadFromStream(stream);
}

// A page with one text object; the text shows whether the layout arrived.
void Build(TqvxReport& report) {
  // The constructor argument makes the report the owner of the page and the page the owner of the
  // memo, so neither is deleted here.
  auto* page = new TqvxReportPage(&report);
  page->SetName(u"Page1");
  auto* memo = new TqvxMemoView(page);
  memo->SetName(u"Memo1");
  memo->SetText(u"Confidential total");
}

String MemoText(TqvxReport& report) {
  auto* memo = dynamic_cast<TqvxMemoView*>(report.FindObject(u"Memo1"));
  return memo != nullptr ? memo->Text() : String(u"<none>");
}

class StreamPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestObjects();
    // These settings are global, so they are set afresh here instead of relying on what an earlier
    // test left.
    FormatSettings() = DefaultFormatSettings();
  }
  void TearDown() override {
    qvxCompressorClass() = nullptr;
    qvxCrypterClass() = nullptr;
    qvxPasswordFormHook() = nullptr;
  }
};

TEST_F(StreamPlugins, CompressedAndEncryptedFilesRoundTrip) {
  qvxInstallStreamPlugins();
  struct Case {
    const char* what;
    bool compressed;
    const char16_t* password;
    // The first bytes the file must have. 78 DA is a zlib header, and the row with both options
    // expects it too, so compression is the outer layer and the "QVXE1" mark lies inside.
    std::string starts_with;
  } cases[] = {
      {"compressed", true, u"", "\x78\xDA"},
      {"encrypted", false, u"s\u00E9cret", "QVXE1"},
      {"both, a Cyrillic password", true, u"\u043B\u043E\u0437\u0438\u043D\u043A\u0430", "\x78\xDA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TqvxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    Build(report);
    report.ReportOptions()->Compressed = c.compressed;
    report.ReportOptions()->Password = c.password;
    const std::string bytes = Save(report);
    EXPECT_EQ(bytes.compare(0, c.starts_with.size(), c.starts_with), 0);
    EXPECT_EQ(bytes.find("Confidential"), std::string::npos);

    TqvxReport loaded(nullptr);
    loaded.EngineOptions()->SetNewSilentMode(simSilent);
    // The password has to be in place before loading, because the file is decrypted during the
    // load.
    loaded.ReportOptions()->HiddenPassword = c.password;
    Load(loaded, bytes);
    EXPECT_EQ(loaded.Errors()->Count(), 0) << StringToUtf8(loaded.Errors()->Text());
    // The text was set without a line break and comes back with one, as the memo holds it as
    // lines.
    EXPECT_EQ(MemoText(loaded), u"Confidential total\r\n");
    EXPECT_EQ(loaded.ReportOptions()->Password, c.password);
    EXPECT_EQ(loaded.ReportOptions()->Compressed, c.compressed);
    // Saved again it reads the same.
    TqvxReport again(nullptr);
    again.ReportOptions()->HiddenPassword = c.password;
    Load(again, Save(loaded));
    EXPECT_EQ(MemoText(again), u"Confidential total\r\n");
  }
  // A plain file still reads with the plug-ins installed.
  TqvxReport plain(nullptr);
  Build(plain);
  // The hooks are cleared for the save and installed again before the load, so that the plug-ins
  // meet a file they did not write.
  qvxCompressorClass() = nullptr;
  qvxCrypterClass() = nullptr;
  const std::string plain_bytes = Save(plain);
  qvxInstallStreamPlugins();
  TqvxReport read(nullptr);
  Load(read, plain_bytes);
  EXPECT_EQ(MemoText(read), u"Confidential total\r\n");
}

TEST_F(StreamPlugins, DamagedOrLockedFilesGiveTheirErrorsAndKeepTheLayout) {
  qvxInstallStreamPlugins();
  TqvxReport locked(nullptr);
  Build(locked);
  locked.ReportOptions()->Password = u"right";
  const std::string encrypted = Save(locked);
  struct Case {
    const char* what;
    // The broken deflate row gives its length, 5, explicitly, and holds little more than the two
    // header bytes.
    std::string bytes;
    const char16_t* hidden_password;
    const char16_t* error;
    bool layout_kept;  // the previous layout survives
  } cases[] = {
      {"deflate data that breaks off", std::string("\x78\xDA\x01\x02\x03", 5), u"", u"Stream decompress error", true},
      {"an encrypted header cut short", "QVXE1abc", u"", u"Stream decrypt error", true},
      {"the wrong password", encrypted, u"wrong", u"Invalid password", false},
      {"no password given and no window to ask", encrypted, u"", u"Invalid password", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TqvxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    // The report already has a layout when the load fails. Damaged data must leave that memo in
    // place, while a refused password leaves the report without it.
    Build(report);
    report.ReportOptions()->HiddenPassword = c.hidden_password;
    Load(report, c.bytes);
    EXPECT_NE(report.Errors()->Text().find(c.error), String::npos) << StringToUtf8(report.Errors()->Text());
    EXPECT_EQ(MemoText(report), c.layout_kept ? String(u"Confidential total\r\n") : String(u"<none>"));
  }
}

TEST_F(StreamPlugins, WithoutACrypterThePasswordIsStoredScrambledAndAsked) {
  TqvxReport report(nullptr);
  Build(report);
  report.ReportOptions()->Password = u"kez";  // 'k' - 10 = 'a', 'e' - 10 = '[', 'z' - 10 = 'p'
  const std::string bytes = Save(report);
  EXPECT_NE(bytes.find("Password=\"a[p\""), std::string::npos) << bytes;
  // Scrambling applies to the stored copy; the password in memory must stay as typed.
  EXPECT_EQ(report.ReportOptions()->Password, u"kez");

  int asked = 0;
  String answer;
  // The hook refers to the two locals, so each row below changes the reply without installing it
  // again.
  qvxPasswordFormHook() = [&](String& typed) {
    ++asked;
    typed = answer;
    return true;
  };
  struct Case {
    const char16_t* typed;
    bool opens;
  } cases[] = {{u"kez", true}, {u"KEZ", false}, {u"", false}};
  // "KEZ" is refused, so the comparison heeds case, and an empty reply does not open the file
  // either. The count of 1 shows that a wrong answer is not followed by a second question.
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.typed));
    TqvxReport loaded(nullptr);
    loaded.EngineOptions()->SetNewSilentMode(simSilent);
    answer = c.typed;
    asked = 0;
    Load(loaded, bytes);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(MemoText(loaded), c.opens ? String(u"Confidential total\r\n") : String(u"<none>"));
    EXPECT_EQ(loaded.Errors()->Text().find(u"Invalid password") != String::npos, !c.opens);
    if (c.opens) {
      EXPECT_EQ(loaded.ReportOptions()->Password, u"kez");
      // Accepted once, the same password is not asked again.
      EXPECT_TRUE(loaded.ReportOptions()->CheckPassword());
      EXPECT_EQ(asked, 1);
    }
  }
  // The host may give the password in advance.
  TqvxReport hidden(nullptr);
  hidden.ReportOptions()->HiddenPassword = u"kez";
  // The hook is still installed, so a count of 0 proves that the password given in advance was
  // enough.
  asked = 0;
  Load(hidden, bytes);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(MemoText(hidden), u"Confidential total\r\n");
}

}  // namespace
}  // namespace report::model_test

// CSV export over the layout matrix.
#include "report/export/csv/csv_export.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/stream.h"
#include "platform/core/codepage.h"
#include "platform/core/path_str.h"
#include "platform/ui/shell.h"
#include "report/export/display_face.h"
#include "report/export/export_matrix.h"
#include "report/export/csv/csv_export_dialog.h"
#include "report/export/export_resources.h"
#include "report/export/filter_file.h"
#include "report/model/charset_conversion.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/model/view.h"
#include "report/model/wide_strings.h"

namespace report {

using platform::AnsiString;
using platform::String;

PLATFORM_CLASS_INFO(TqvxCSVExport) {
  using F = TqvxCSVExport;
  c.Property<&F::GetSeparator, &F::SetSeparator>("Separator");
  c.Property<&F::GetOEMCodepage, &F::SetOEMCodepage>("OEMCodepage");
  c.Property<&F::GetOpenAfterExport, &F::SetOpenAfterExport>("OpenAfterExport").Default(0);
  c.Property<&F::GetNoSysSymbols, &F::SetNoSysSymbols>("NoSysSymbols");
  c.Property<&F::GetForcedQuotes, &F::SetForcedQuotes>("ForcedQuotes");
}

TqvxCSVExport::TqvxCSVExport(platform::TComponent* owner) : TqvxCustomExportFilter(owner) {
  qvxRegisterExportResources();
  SetFilterDesc(qvxResourceTextById(8851));
  SetDefaultExt(qvxResourceTextById(8852));
}

TqvxCSVExport::~TqvxCSVExport() = default;

String TqvxCSVExport::GetDescription() const { return qvxSharedResources().Get(u"CSVExport"); }

int32_t TqvxCSVExport::ShowModal() {
  if (Stream() != nullptr) return platform::mrOk;
  return qvxRunExportDialog<TqvxCSVExportDialog>(*this, OpenAfterExport);
}

bool TqvxCSVExport::Start() {
  if (SlaveExport()) SetFileName(qvxSlaveExportFileName(*this));
  if (FileName().empty() && Stream() == nullptr) return false;
  if (platform::ExtractFilePath(FileName()).empty() && !DefaultPath().empty()) {
    SetFileName(DefaultPath() + u"/" + FileName());
  }
  matrix_ = std::make_unique<TqvxIEMatrix>(UseFileCache());
  matrix_->Background = false;
  matrix_->BackgroundImage = false;
  matrix_->Printable = ExportNotPrintable();
  matrix_->RichText = true;
  matrix_->PlainRich = true;
  matrix_->AreaFill = false;
  matrix_->CropAreaFill = true;
  matrix_->Inaccuracy = 0.5L;
  matrix_->DeleteHTMLTags = true;
  matrix_->Images = false;
  matrix_->WrapText = true;
  matrix_->ShowProgress = false;
  matrix_->FramesOptimization = true;
  file_.reset();
  if (Stream() != nullptr) {
    exp_ = Stream();
  } else {
    // A file that cannot be made is reported, not passed over in silence.
    file_ = std::make_unique<platform::TSafeFile>(FileName());
    exp_ = &file_->Stream();
  }
  return true;
}

void TqvxCSVExport::StartPage(TqvxReportPage* /*page*/, int /*index*/) {
  if (matrix_) matrix_->Clear();
}

void TqvxCSVExport::ExportObject(TqvxComponent* obj) {
  if (auto* view = dynamic_cast<TqvxView*>(obj); view != nullptr && matrix_) matrix_->AddObject(view);
}

void TqvxCSVExport::FinishPage(TqvxReportPage* /*page*/, int /*index*/) {
  if (exp_ != nullptr) WritePageRows(*exp_);
}

void TqvxCSVExport::Finish() {
  matrix_.reset();
  exp_ = nullptr;
  if (Stream() != nullptr || !file_) return;
  auto file = std::move(file_);
  // A cancelled export keeps no file: the new one goes with `file`.
  if (Cancelled()) return;
  file->Commit();
  if (OpenAfterExport) platform::ShellOpen(FileName());
}

void TqvxCSVExport::Discard() noexcept {
  matrix_.reset();
  exp_ = nullptr;
  file_.reset();
}

AnsiString TqvxCSVExport::MakeField(AnsiString t) const {
  const char s = Separator.empty() ? ';' : static_cast<char>(Separator[0] & 0xFF);
  if (t.empty()) return AnsiString(1, s);
  if (OEMCodepage) t = platform::StringToCodePage(platform::CodePageToString(t, platform::CP_ACP), platform::CP_OEMCP);
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) t.resize(t.size() - 2);
  if (NoSysSymbols && !t.empty()) {
    // Line breaks stand between words: they become blanks instead of gluing
    // the words together.
    AnsiString kept;
    kept.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
        kept.push_back(' ');
        ++i;
      } else if (static_cast<unsigned char>(t[i]) >= 32) {
        kept.push_back(t[i]);
      }
    }
    t = std::move(kept);
  }
  if (t.empty()) return AnsiString(1, s);
  bool quote = false;
  for (char c : t) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 1 && b <= 31) || c == '"' || c == s) quote = true;
  }
  if (quote) {
    AnsiString out = "\"";
    for (char c : t) {
      out.push_back(c);
      if (c == '"') out.push_back('"');
    }
    return out + "\"" + s;
  }
  if (ForcedQuotes) return "\"" + t + "\"" + s;
  return t + s;
}

namespace {

// The object's text with its wrapped lines joined again as the text had
// them: the blank a wrap took comes back, a word cut by the wrap is whole
// again; paragraphs stay lines.
String UnwrappedText(const TqvxIEMObject& o) {
  const TqvxWideStrings& memo = *o.Memo;
  if (o.Joints.size() != static_cast<size_t>(memo.Count())) return memo.Text();
  String text;
  for (int i = 0; i < memo.Count(); ++i) {
    String line = memo.Strings(i);
    switch (o.Joints[static_cast<size_t>(i)]) {
      case TqvxLineJoint::kLineBreak: line += u"\r\n"; break;
      case TqvxLineJoint::kBlank: line += u' '; break;
      case TqvxLineJoint::kNone: break;
      case TqvxLineJoint::kHyphen:
        if (!line.empty()) line.pop_back();
        break;
    }
    text += line;
  }
  return text;
}

// The text as the reader sees it: in a display face, the Cyrillic it shows,
// where the file's code pages have those letters (the OEM pages lack the
// Macedonian ones); else the signs as written, which lose nothing.
String ShownText(const TqvxIEMObject& o, bool oem) {
  String text = UnwrappedText(o);
  const char16_t* layout =
      o.Style != nullptr && o.Style->Font != nullptr ? qvxDisplayFaceLayout(*o.Style->Font) : nullptr;
  if (layout == nullptr) return text;
  String shown = qvxDisplayFaceText(layout, text);
  if (platform::FindUnmappable(shown, platform::CP_ACP) != String::npos) return text;
  if (oem && platform::FindUnmappable(shown, platform::CP_OEMCP) != String::npos) return text;
  return shown;
}

}  // namespace

void TqvxCSVExport::WritePageRows(platform::TStream& stream) {
  matrix_->Prepare();
  const AnsiString covered = qvxWideToAnsiByCharset(Separator, 1);
  const AnsiString empty = MakeField({});
  // A row goes to the stream in one write.
  AnsiString row;
  for (int y = 0; y + 1 < matrix_->Height(); ++y) {
    row.clear();
    int n = 0;
    for (int x = 0; x < matrix_->Width(); ++x) {
      if (matrix_->GetObject(x, y) != nullptr) ++n;
    }
    for (int x = 0; n > 0 && x < matrix_->Width(); ++x) {
      TqvxIEMObject* o = matrix_->GetObject(x, y);
      if (o == nullptr) {
        // An empty field keeps the row's fields in the page's columns; the
        // last column lies right of every object.
        if (x + 1 < matrix_->Width()) row += empty;
        continue;
      }
      if (o->Counter == 0) {
        row += MakeField(qvxWideToAnsiByCharset(ShownText(*o, OEMCodepage), 1));
        o->Counter = 1;
      } else {
        row += covered;
      }
    }
    // The line end takes the place of the row's last byte (an empty
    // separator leaves none in the row: the byte before it goes).
    if (n > 0) {
      if (!row.empty()) {
        row.pop_back();
      } else {
        stream.Seek(-1, platform::soCurrent);
      }
    }
    row += "\r\n";
    stream.WriteBuffer(row.data(), static_cast<std::int64_t>(row.size()));
  }
}

}  // namespace report

// RTF export: the layout matrix written as one RTF table.
#include "report/export/rtf/rtf_export.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

#include "platform/classes/class_describer.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/safe_file.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/path_str.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/metafile.h"
#include "platform/ui/shell.h"
#include "report/export/export_matrix.h"
#include "report/export/export_resources.h"
#include "report/export/filter_file.h"
#include "report/export/rtf/rtf_export_dialog.h"
#include "report/model/band.h"
#include "report/model/html_tags_list.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/progress.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/model/view.h"
#include "report/model/wide_strings.h"

namespace report {

using platform::AnsiString;
using platform::String;

PLATFORM_ENUM_INFO(TqvxHeaderFooterMode, "hfText", "hfPrint", "hfNone")

PLATFORM_CLASS_INFO(TqvxRTFExport) {
  using F = TqvxRTFExport;
  c.Property<&F::GetExportPageBreaks, &F::SetExportPageBreaks>("ExportPageBreaks").Default(1);
  c.Property<&F::GetExportPictures, &F::SetExportPictures>("ExportPictures").Default(1);
  c.Property<&F::GetOpenAfterExport, &F::SetOpenAfterExport>("OpenAfterExport").Default(0);
  c.Property<&F::GetWysiwyg, &F::SetWysiwyg>("Wysiwyg").Default(1);
  c.Property<&F::GetExportEMF, &F::SetExportEMF>("ExportEMF").Default(1);
  c.Property<&F::GetAutoSize, &F::SetAutoSize>("AutoSize").Default(0);
  c.Property<&F::GetCreator, &F::SetCreator>("Creator");
  c.Property<&F::GetHeaderFooterMode, &F::SetHeaderFooterMode>("HeaderFooterMode");
  c.Property<&F::SuppressPageHeadersFooters, &F::SetSuppressPageHeadersFooters>("SuppressPageHeadersFooters");
}

namespace {

int64_t Nearest(long double v) { return platform::Round(v); }
String Dec(int64_t v) { return platform::IntToStr(v); }

String CutFinalLineBreak(const String& text) {
  if (text.size() > 1 && text.compare(text.size() - 2, 2, u"\r\n") == 0) return text.substr(0, text.size() - 2);
  return text;
}

String ColorEntryText(platform::TColor color) {
  const auto rgb = static_cast<uint32_t>(platform::ColorToRGB(color));
  return u"\\red" + Dec(rgb & 0xFF) + u"\\green" + Dec((rgb >> 8) & 0xFF) + u"\\blue" + Dec((rgb >> 16) & 0xFF) + u";";
}

String StyleWords(platform::TFontStyles style) {
  String out;
  if (style.Contains(platform::fsItalic)) out += u"\\i";
  if (style.Contains(platform::fsBold)) out += u"\\b";
  if (style.Contains(platform::fsUnderline)) out += u"\\ul";
  return out;
}

String HAlignWord(TqvxHAlign a) {
  switch (a) {
    case haRight: return u"\\qr";
    case haCenter: return u"\\qc";
    case haBlock: return u"\\qj";
    default: return u"\\ql";
  }
}

String VAlignWord(TqvxVAlign a) {
  switch (a) {
    case vaCenter: return u"\\clvertalc";
    case vaBottom: return u"\\clvertalb";
    default: return u"\\clvertalt";
  }
}

bool IEquals(const String& a, const String& b) {
  return platform::StringToUtf8(platform::AnsiUpperCase(a)) == platform::StringToUtf8(platform::AnsiUpperCase(b));
}

}  // namespace

TqvxRTFExport::TqvxRTFExport(platform::TComponent* owner) : TqvxCustomExportFilter(owner) {
  qvxRegisterExportResources();
  SetShowDialog(true);
  SetFilterDesc(qvxResourceTextById(8504));
  SetDefaultExt(qvxResourceTextById(8505));
}

TqvxRTFExport::~TqvxRTFExport() = default;

String TqvxRTFExport::GetDescription() const { return qvxSharedResources().Get(u"RTFexport"); }

int32_t TqvxRTFExport::ShowModal() {
  if (Stream() != nullptr) return platform::mrOk;
  return qvxRunExportDialog<TqvxRTFExportDialog>(*this, OpenAfterExport);
}

bool TqvxRTFExport::Start() {
  if (SlaveExport()) SetFileName(qvxSlaveExportFileName(*this));
  if (FileName().empty() && Stream() == nullptr) return false;
  if (platform::ExtractFilePath(FileName()).empty() && !DefaultPath().empty()) {
    SetFileName(DefaultPath() + u"/" + FileName());
  }
  matrix_ = std::make_unique<TqvxIEMatrix>(UseFileCache());
  matrix_->ShowProgress = ShowProgress();
  matrix_->Inaccuracy = Wysiwyg ? 0.5L : 10;
  matrix_->RotatedAsImage = true;
  matrix_->RichText = true;
  matrix_->AreaFill = true;
  matrix_->CropAreaFill = true;
  matrix_->PlainRich = false;
  matrix_->DeleteHTMLTags = false;
  matrix_->BackgroundImage = false;
  matrix_->Background = false;
  matrix_->Printable = ExportNotPrintable();
  matrix_->EMFPictures = ExportEMF;
  colors_.clear();
  fonts_.clear();
  charsets_.clear();
  color_numbers_.clear();
  font_numbers_.clear();
  return true;
}

void TqvxRTFExport::ExportObject(TqvxComponent* obj) {
  if (!matrix_) return;
  // A band is no view (it has no Printable of its own): it used to be turned
  // away with the views that are not, so page headers and footers never
  // reached the document's header and footer.
  if (auto* band = dynamic_cast<TqvxBand*>(obj)) {
    if (qvxInheritsFrom(band, u"TqvxPageHeader")) matrix_->SetPageHeader(band);
    if (qvxInheritsFrom(band, u"TqvxPageFooter")) matrix_->SetPageFooter(band);
    return;
  }
  auto* view = dynamic_cast<TqvxView*>(obj);
  if (view == nullptr) return;
  if (!ExportNotPrintable() && !view->Printable()) return;
  if (dynamic_cast<TqvxCustomMemoView*>(view) != nullptr || ExportPictures) matrix_->AddObject(view);
}

void TqvxRTFExport::FinishPage(TqvxReportPage* page, int index) {
  if (!matrix_) return;
  matrix_->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin(), page->TopMargin(),
                   page->RightMargin(), page->BottomMargin(), page->MirrorMargins(), index);
}

void TqvxRTFExport::Finish() {
  if (!matrix_) return;
  // The matrix goes when the document is written, also after an error.
  struct Free {
    std::unique_ptr<TqvxIEMatrix>& matrix;
    ~Free() { matrix.reset(); }
  } free{matrix_};
  // A cancelled export writes no file.
  if (Cancelled() && Stream() == nullptr) return;
  matrix_->Prepare();
  // Cancelled while writing: the export is cancelled as a whole (the walk
  // then answers that it did not complete).
  const auto cancel = [this] {
    if (Report() != nullptr) Report()->SetTerminated(true);
  };
  // A failure goes to the caller (the export walk reports it once).
  if (Stream() != nullptr) {
    if (!WriteDocument(*Stream())) cancel();
  } else {
    platform::TSafeFile file(FileName());
    // The new file goes with `file`.
    if (!WriteDocument(file.Stream())) return cancel();
    file.Commit();
    if (OpenAfterExport) platform::ShellOpen(FileName());
  }
}

void TqvxRTFExport::Discard() noexcept { matrix_.reset(); }

AnsiString TqvxRTFExport::EscapeRtfChars(const AnsiString& text) {
  AnsiString out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '{') {
      out += "\\{";
    } else if (c == '}') {
      out += "\\}";
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && i + 2 < text.size()) {
      out += "\\line\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

AnsiString TqvxRTFExport::EncodeNonAscii(const String& text) {
  AnsiString out;
  for (char16_t c : text) {
    if (c < 128) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(c)) + "\\'3f";
    }
  }
  return out;
}

namespace {

// Escaping works on the wide text: the characters above 127 are encoded
// afterwards.
AnsiString EncodeRtfText(const String& text) {
  String escaped;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      escaped += u"\\\\";
    } else if (c == u'{') {
      escaped += u"\\{";
    } else if (c == u'}') {
      escaped += u"\\}";
    } else if (c == u'\r' && i + 2 < text.size() && text[i + 1] == u'\n') {
      escaped += u"\\line\r";
    } else {
      escaped.push_back(c);
    }
  }
  return TqvxRTFExport::EncodeNonAscii(escaped);
}

}  // namespace

String TqvxRTFExport::ColorIndex(platform::TColor color) {
  // An entry is the colour's RGB value in words: equal entries, equal RGB.
  const auto rgb = static_cast<uint32_t>(platform::ColorToRGB(color));
  if (const auto known = color_numbers_.find(rgb); known != color_numbers_.end()) return known->second;
  colors_.push_back(ColorEntryText(color));
  return color_numbers_.emplace(rgb, Dec(static_cast<int64_t>(colors_.size()))).first->second;
}

String TqvxRTFExport::FontIndex(const String& name, int charset) {
  if (const auto known = font_numbers_.find(name); known != font_numbers_.end()) return known->second;
  // Names differing only in letter case are one font.
  size_t i = 0;
  while (i < fonts_.size() && !IEquals(fonts_[i], name)) ++i;
  if (i == fonts_.size()) {
    fonts_.push_back(name);
    charsets_.push_back(charset);
  }
  return font_numbers_.emplace(name, Dec(static_cast<int64_t>(i))).first->second;
}

String TqvxRTFExport::CellBorderWords(const TqvxIEMStyle& style) {
  const String part = u"\\brdrs\\brdrw" + Dec(Nearest(style.FrameWidth * 20.0L));
  const String colour = u"\\brdrcf" + ColorIndex(style.FrameColor);
  const String kind = style.FrameStyle == qsDouble ? u"\\brdrdb" : style.FrameStyle != qsSolid ? u"\\brdrdashsm" : u"";
  String out;
  const std::pair<TqvxFrameType, const char16_t*> sides[] = {
      {ftTop, u"\\clbrdrt"}, {ftLeft, u"\\clbrdrl"}, {ftBottom, u"\\clbrdrb"}, {ftRight, u"\\clbrdrr"}};
  for (const auto& [side, word] : sides) {
    if (style.FrameTyp.Contains(side)) out += word + part + colour + kind;
  }
  return out;
}

void TqvxRTFExport::BuildTables() {
  for (int i = 0; i < matrix_->GetObjectsCount(); ++i) {
    TqvxIEMObject& o = *matrix_->GetObjectById(i);
    o.Counter = -1;
    if (o.Style == nullptr) continue;
    (void)ColorIndex(o.Style->Color);
    (void)ColorIndex(o.Style->FrameColor);
    if (o.IsText) {
      (void)ColorIndex(o.Style->Font->Color());
      (void)FontIndex(o.Style->Font->Name(), o.Style->Charset);
    }
  }
}

void TqvxRTFExport::WriteLine(const String& text) {
  if (text.empty()) return;
  Write(platform::StringToAnsi(text) + "\r\n");
}

void TqvxRTFExport::Write(std::string_view bytes) {
  // The stream gets the document in large pieces.
  constexpr size_t kFlushAt = 1 << 16;
  pending_ += bytes;
  if (pending_.size() >= kFlushAt) Flush();
}

void TqvxRTFExport::Flush() {
  out_->WriteBuffer(pending_.data(), static_cast<std::int64_t>(pending_.size()));
  pending_.clear();
}

void TqvxRTFExport::WriteSectionProps(int page) {
  const TqvxIEMPage* p = matrix_->Page(page);
  if (p == nullptr) return;
  const int64_t height = Nearest(p->Height * 15.02L);
  const int64_t page_top = Nearest(p->TopMargin * 56.48L);
  const int64_t page_bottom = Nearest(p->BottomMargin * 56.48L);
  // The document's header and footer stand in the page's margins, where the
  // report printed its bands: a word processor gives the body only the room
  // between them, so the section's margins grow by their rows.
  const int64_t header = header_rows_;
  const int64_t footer = footer_rows_;
  const int64_t top = page_top + header;
  int64_t bottom = page_bottom + footer;
  // A report lets a page's last band end a few pixels inside the bottom
  // margin: the section's margin leaves the rows room, so that a word
  // processor breaks the pages where the report does. The paragraph that
  // ends the section takes about a point below the rows (LibreOffice: 21
  // twips). A footer keeps its room.
  constexpr int64_t kSectionEndRoom = 30;
  if (ExportPageBreaks) {
    const int64_t rows = static_cast<size_t>(page) < page_rows_.size() ? page_rows_[static_cast<size_t>(page)] : 0;
    bottom = std::clamp<int64_t>(height - top - rows - kSectionEndRoom, footer > 0 ? bottom : 0, bottom);
  }
  String bands;
  if (header > 0) bands += u"\\headery" + Dec(page_top);
  if (footer > 0) bands += u"\\footery" + Dec(page_bottom);
  WriteLine(u"\\pgwsxn" + Dec(Nearest(p->Width * 15.02L)) + u"\\pghsxn" + Dec(height) + u"\\marglsxn" +
            Dec(Nearest(p->LeftMargin * 56.48L)) + u"\\margrsxn" + Dec(Nearest(p->RightMargin * 56.48L)) +
            u"\\margtsxn" + Dec(top) + u"\\margbsxn" + Dec(bottom) + bands);
  if (p->Orientation == platform::poLandscape) WriteLine(u"\\lndscpsxn");
}

std::vector<int64_t> TqvxRTFExport::BlankCellEnds() const {
  // A page's text width, or the right edge of the widest content on pages
  // with the same text area, whichever is further (pages of one size keep
  // their rows as the fill area made them).
  const int pages = matrix_->GetPagesCount();
  std::vector<Extended> content(static_cast<size_t>(std::max(pages, 0)), 0);
  for (int i = matrix_->AreaFill ? 1 : 0; i < matrix_->GetObjectsCount() && pages > 0; ++i) {
    const TqvxIEMObject& o = *matrix_->GetObjectById(i);
    if (o.Parent != nullptr) continue;  // a piece of one
    int lo = 0, hi = pages - 1;  // the first page whose break lies below the object's top
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (o.Top < matrix_->Page(mid)->Value) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    content[static_cast<size_t>(lo)] = std::max(content[static_cast<size_t>(lo)], o.Left + o.Width);
  }
  const auto same_area = [](const TqvxIEMPage& a, const TqvxIEMPage& b) {
    return a.Width == b.Width && a.LeftMargin == b.LeftMargin && a.RightMargin == b.RightMargin;
  };
  std::vector<std::pair<const TqvxIEMPage*, Extended>> areas;  // widest content per text area
  for (int k = 0; k < pages; ++k) {
    const TqvxIEMPage& p = *matrix_->Page(k);
    auto area = std::find_if(areas.begin(), areas.end(), [&](const auto& a) { return same_area(*a.first, p); });
    if (area == areas.end()) area = areas.insert(areas.end(), {&p, 0});
    area->second = std::max(area->second, content[static_cast<size_t>(k)]);
  }
  std::vector<int64_t> ends;
  for (int k = 0; k < pages; ++k) {
    const TqvxIEMPage& p = *matrix_->Page(k);
    const Extended widest =
        std::find_if(areas.begin(), areas.end(), [&](const auto& a) { return same_area(*a.first, p); })->second;
    const int64_t origin = Nearest(matrix_->GetXPosById(0)) + Nearest(p.LeftMargin * 56.48L / 15.05L);
    const int64_t text_width =
        Nearest(p.Width * 15.02L) - Nearest(p.LeftMargin * 56.48L) - Nearest(p.RightMargin * 56.48L);
    ends.push_back(std::max(text_width, static_cast<int64_t>(Nearest((widest - origin) * 15.05L))));
  }
  return ends;
}

std::vector<int64_t> TqvxRTFExport::PageRowsHeights() const {
  // The rows WriteRow writes for each page, at the scale it writes them in:
  // one sweep down the grid. A page's rows lie from the previous page's
  // break up to its own (the last page's to the end); a page after the
  // first loses its first row when that row is blank.
  const int pages = matrix_->GetPagesCount();
  std::vector<int64_t> totals(static_cast<size_t>(std::max(pages, 0)), 0);
  if (pages == 0) return totals;
  int page = 0;
  bool first = false;  // the next row in range is the page's first
  for (int y = 0; y + 1 < matrix_->Height(); ++y) {
    const Extended at = matrix_->GetYPosById(y);
    while (page + 1 < pages && at >= matrix_->Page(page)->Value) {
      ++page;
      first = true;
    }
    if (page == 0 && at < -1) continue;
    const bool skipped = first && BlankRow(y);
    first = false;
    if (skipped || !BodyRow(y)) continue;
    const double scale = page == pages - 1 ? 14.5 : 15;
    totals[static_cast<size_t>(page)] += Nearest((matrix_->GetYPosById(y + 1) - at) * scale);
  }
  return totals;
}

int64_t TqvxRTFExport::BandRowsHeight(bool footer) const {
  const double scale = matrix_->GetPagesCount() == 1 ? 14.5 : 15;
  int64_t total = 0;
  for (int y = 0; y + 1 < matrix_->Height(); ++y) {
    for (int x = 1; x + 1 < matrix_->Width(); ++x) {
      const int cell = Cell(x, y);
      if (cell == -1) continue;
      const TqvxIEMObject& o = *matrix_->GetObjectById(cell);
      if (footer ? o.Footer : o.Header) {
        total += Nearest((matrix_->GetYPosById(y + 1) - matrix_->GetYPosById(y)) * scale);
        break;
      }
    }
  }
  return total;
}

bool TqvxRTFExport::BodyRow(int y) const {
  for (int x = 1; x + 1 < matrix_->Width(); ++x) {
    const int cell = Cell(x, y);
    if (cell == -1) continue;
    const TqvxIEMObject& o = *matrix_->GetObjectById(cell);
    if (!(HeaderFooterMode != hfText && (o.Header || o.Footer))) return true;
  }
  return false;
}

int TqvxRTFExport::Cell(int x, int y) const {
  ++cells_visited_;
  return matrix_->GetCell(x, y);
}

bool TqvxRTFExport::WriteDocument(platform::TStream& stream) {
  out_ = &stream;
  pending_.clear();
  cells_visited_ = 0;
  BuildTables();
  WriteLine(u"{\\rtf1\\ansi");
  String line = u"{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    const String entry = u"{\\f" + Dec(static_cast<int64_t>(i)) + u"\\fcharset" + Dec(charsets_[i]) + u" " +
                         fonts_[i] + u"}";
    if (line.size() + entry.size() >= 255) {
      WriteLine(line);
      line = entry;
    } else {
      line += entry;
    }
  }
  WriteLine(line + u"}");
  line = u"{\\colortbl;";
  for (const String& entry : colors_) {
    if (line.size() + entry.size() >= 255) {
      WriteLine(line);
      line = entry;
    } else {
      line += entry;
    }
  }
  WriteLine(line + u"}");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[96];
  std::snprintf(date, sizeof date, "{\\creatim\\yr%04d\\mo%02d\\dy%02d\\hr%02d\\min%02d}}", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  const String name = Report() != nullptr ? Report()->ReportOptions()->Name : String();
  const String title = platform::Utf8ToString(EncodeRtfText(name));
  WriteLine(u"{\\info{\\title " + title + u"}{\\author " + platform::Utf8ToString(EncodeRtfText(Creator)) + u"}" +
            platform::Utf8ToString(date));
  // What every section's margins need, found once for the document.
  header_rows_ = HeaderFooterMode == hfPrint ? BandRowsHeight(false) : 0;
  footer_rows_ = HeaderFooterMode == hfPrint ? BandRowsHeight(true) : 0;
  page_rows_ = ExportPageBreaks ? PageRowsHeights() : std::vector<int64_t>();
  blank_ends_ = BlankCellEnds();
  int page = 0;
  WriteSectionProps(0);
  double scale = 15;
  const int passes[] = {1, 2, 0};  // header, footer, body
  std::unique_ptr<TqvxProgress> progress;
  if (ShowProgress()) {
    progress = std::make_unique<TqvxProgress>(nullptr);
    progress->Execute(matrix_->Height() - 1, qvxSharedResources().Get(u"ProgressWait"), true, true);
  }
  bool complete = true;
  for (int pass : passes) {
    if (pass != 0 && HeaderFooterMode != hfPrint) continue;
    // An empty header or footer is left out: a word processor gives it a
    // line of the default font, which took the body's room.
    if (pass != 0 && (pass == 2 ? footer_rows_ : header_rows_) == 0) continue;
    if (pass == 1) WriteLine(u"{\\header ");
    if (pass == 2) WriteLine(u"{\\footer ");
    if (matrix_->GetPagesCount() == 1) scale = 14.5;
    for (int y = 0; y + 1 < matrix_->Height(); ++y) {
      if (progress != nullptr) {
        progress->Tick();
        // Cancel ends the rows of this pass; the groups are still closed.
        if (progress->Terminated()) {
          complete = false;
          break;
        }
      }
      WriteRow(y, pass, page, scale);
    }
    // The paragraph after the rows is one twip high, so that the group is
    // as high as the band.
    if (pass != 0) WriteLine(u"\\pard\\plain\\sb0\\sa0\\sl-1\\slmult0\\fs1\\par}");
  }
  WriteLine(u"}");
  Flush();
  out_ = nullptr;
  return complete;
}

namespace {

// Nothing of the object shows: no text, frame, fill or picture.
bool BlankCell(const TqvxIEMObject& o) {
  if (!o.IsText || o.Image != nullptr || o.Metafile != nullptr) return false;
  if (o.Memo != nullptr && !o.Memo->Text().empty()) return false;
  if (o.Style != nullptr) {
    if (!o.Style->FrameTyp.Empty()) return false;
    const platform::TColor fill = o.Style->Color;
    if (fill != platform::clWhite && fill != platform::clNone) return false;
  }
  return true;
}

}  // namespace

void TqvxRTFExport::WriteRow(int y, int pass, int& page, double& scale) {
  // The row at a page break follows the section break (it used to be
  // dropped, losing its cells).
  bool at_break = false;
  while (pass == 0 && ExportPageBreaks && page < matrix_->GetPagesCount() &&
         matrix_->GetYPosById(y) >= matrix_->Page(page)->Value) {
    // The paragraphs around a section break are one twip high. A word
    // processor starts no section at a table row: without a paragraph of its
    // own the break was dropped and the pages ran on, each page's first rows
    // closing the page before. The breaking paragraph in the default font did
    // not fit below a full page and left a blank page.
    WriteLine(u"\\pard\\plain\\sb0\\sa0\\sl-1\\slmult0\\fs1\\sect");
    ++page;
    if (page < matrix_->GetPagesCount()) {
      WriteSectionProps(page);
      WriteLine(u"\\pard\\plain\\sb0\\sa0\\sl-1\\slmult0\\fs1\\par");
    }
    if (page == matrix_->GetPagesCount() - 1) scale = 14.5;
    at_break = true;
  }
  // A break row with nothing in it is the new page's top margin, which the
  // section's own margin already makes: written too, it would push the
  // page's last rows onto a page of their own.
  if (at_break && BlankRow(y)) return;
  const int64_t h = Nearest((matrix_->GetYPosById(y + 1) - matrix_->GetYPosById(y)) * scale);
  String def = (AutoSize ? u"\\trrh" : u"\\trrh-") + Dec(h) + u"\\trgaph15";
  const TqvxIEMPage* p = matrix_->Page(page);
  const int64_t origin =
      Nearest(matrix_->GetXPosById(0)) + (p != nullptr ? Nearest(p->LeftMargin * 56.48L / 15.05L) : 0);
  // Where blank cells of the section end: the fill area spans the widest
  // page of the document (a row wider than its page is squeezed by a word
  // processor, breaking the texts).
  const int64_t blank_end = static_cast<size_t>(page) < blank_ends_.size() ? blank_ends_[static_cast<size_t>(page)]
                                                                          : std::numeric_limits<int64_t>::max();
  std::string buffer;
  int previous = -1;
  for (int x = 1; x + 1 < matrix_->Width(); ++x) {
    const int cell = Cell(x, y);
    // An object's further columns in the row add nothing.
    if (cell == -1 || cell == previous) continue;
    previous = cell;
    TqvxIEMObject& o = *matrix_->GetObjectById(cell);
    const bool takes = pass == 1   ? o.Header
                       : pass == 2 ? o.Footer
                                   : !(HeaderFooterMode != hfText && (o.Header || o.Footer));
    if (!takes) continue;
    int64_t right = Nearest((o.Left + o.Width - origin) * 15.05L);
    if (right > blank_end && BlankCell(o)) {
      // Wholly beyond the page it is left out (a later, wider page may
      // still have it as its first cell).
      if (Nearest((o.Left - origin) * 15.05L) >= blank_end) continue;
      right = blank_end;
    }
    int ox = 0, oy = 0, odx = 0, ody = 0;
    matrix_->GetObjectPos(cell, ox, oy, odx, ody);
    if (o.Counter != -1 && (ody <= 1 || o.Counter == y + 1)) continue;
    const String cellx = u"\\cellx" + Dec(right);
    if (o.Counter == -1) {
      if (ody > 1) def += u"\\clvmgf";
      if (o.Style != nullptr) {
        const int64_t c = static_cast<int64_t>(o.Style->Color) % 0x1000000;
        if (c != 0xFFFFFF) def += u"\\clcbpat" + ColorIndex(o.Style->Color);
        def += VAlignWord(o.Style->VAlign) + CellBorderWords(*o.Style);
      }
      def += u"\\cltxlrtb" + cellx;
      buffer += o.IsText ? TextCell(o, static_cast<int>(h), scale) : PictureCell(o);
      o.Counter = y + 1;
    } else if (ody > 1 && o.Counter != y + 1) {
      def += u"\\clvmrg";
      if (o.Style != nullptr) def += CellBorderWords(*o.Style);
      def += u"\\cltxlrtb" + cellx;
      buffer += "{\\fs" + std::to_string(std::min<int64_t>(h / 15, 20)) + "\\cell}";
      o.Counter = y + 1;
    }
  }
  if (buffer.empty()) return;
  WriteLine(u"\\trowd" + def + u"\\pard\\intbl");
  Write(buffer);
  WriteLine(u"\\pard\\intbl{\\trowd" + def + u"\\row}");
}

bool TqvxRTFExport::BlankRow(int y) const {
  for (int x = 1; x + 1 < matrix_->Width(); ++x) {
    const int cell = Cell(x, y);
    if (cell != -1 && !BlankCell(*matrix_->GetObjectById(cell))) return false;
  }
  return true;
}

std::string TqvxRTFExport::TextCell(TqvxIEMObject& o, int h, double scale) {
  static TqvxIEMStyle plain;
  const TqvxIEMStyle& s = o.Style != nullptr ? *o.Style : plain;
  const platform::TFont& font = *s.Font;
  const String text = o.Memo->Text();
  AnsiString font_part = "\\f" + platform::StringToAnsi(FontIndex(font.Name(), s.Charset));
  font_part += "\\fs" + std::to_string(!text.empty() ? font.Size() * 2 : std::min(h / 15, 20));
  font_part += platform::StringToAnsi(StyleWords(font.Style()));
  font_part += "\\cf" + platform::StringToAnsi(ColorIndex(font.Color()));
  AnsiString body;
  if (o.HTMLTags) {
    TqvxHTMLTagsList tags;
    tags.SetDefaults(font.Color(), font.Size(), font.Style());
    tags.SetAllowTags(true);
    String kept;
    for (char16_t c : CutFinalLineBreak(text)) {
      if (c == u'\\') {
        kept += u"\\\\";
      } else if (c == u'{') {
        kept += u"\\{";
      } else if (c == u'}') {
        kept += u"\\}";
      } else {
        kept.push_back(c);
      }
    }
    String s_text = kept;
    tags.ExpandHTMLTags(s_text);
    bool bold = false, italic = false, underline = false;
    platform::TColor current = s.Color;
    for (int l = 0; l < tags.Count(); ++l) {
      const TqvxHTMLTags& line = tags.ItemAt(l);
      for (int k = 0; k < line.Count(); ++k) {
        const TqvxHTMLTag& tag = line.ItemAt(k);
        const auto flip = [&](bool& on, platform::TFontStyle st, const char* word) {
          if (tag.Style.Contains(st) && !on) {
            body += std::string("\\") + word + " ";
            on = true;
          } else if (on && !tag.Style.Contains(st)) {
            body += std::string("\\") + word + "0 ";
            on = false;
          }
        };
        flip(bold, platform::fsBold, "b");
        flip(italic, platform::fsItalic, "i");
        flip(underline, platform::fsUnderline, "ul");
        if (tag.Color != current) {
          body += "\\cf" + platform::StringToAnsi(ColorIndex(tag.Color)) + " ";
          current = tag.Color;
        }
        if (tag.Position < 1 || static_cast<size_t>(tag.Position) > kept.size()) continue;
        const auto at = static_cast<size_t>(tag.Position) - 1;
        // A line end is a line break of the cell, as on the plain path;
        // bare CR and LF bytes mean nothing to a reader.
        if (kept[at] == u'\r' && at + 1 < kept.size() && kept[at + 1] == u'\n') {
          body += "\\line ";
        } else if (kept[at] != u'\n' || at == 0 || kept[at - 1] != u'\r') {
          body += EncodeNonAscii(kept.substr(at, 1));
        }
      }
    }
    body += "\\plain";
  } else {
    body = EncodeRtfText(CutFinalLineBreak(text));
  }
  if (body.find_first_not_of(" \t\r\n") != AnsiString::npos) {
    const int64_t cs = Nearest(s.CharSpacing * 15);
    const long double g = s.GapY + s.LineSpacing - 1;
    paragraph_ = "\\sb" + std::to_string(g > 0 ? Nearest(g * scale) : 0) + "\\li" +
                 std::to_string(Nearest(s.GapX / 2 * 15.05L)) + "\\fi" +
                 std::to_string(Nearest(s.ParagraphGap * 15.05L)) + "\\expnd" + std::to_string(cs / 5) +
                 "\\expndtw" + std::to_string(cs) + "\\sl-" +
                 std::to_string(Nearest((font.Size() * 96.0L / 72 + s.LineSpacing) * scale * 0.98L)) + "\\slmult0";
    if (s.WordBreak) paragraph_ += "\\hyphauto1\\hyphcaps1";
  }
  std::string cell = platform::StringToAnsi(HAlignWord(s.HAlign)) + "{" + font_part + paragraph_ + " " + body + "\\cell}";
  // Only a control word \par goes: the letters of an escaped backslash
  // followed by "par" are text (an odd number of backslashes before them).
  constexpr std::string_view kParCell = "\\par\r\n\\cell";
  for (size_t at = cell.find(kParCell); at != std::string::npos;) {
    size_t slashes = 0;
    while (slashes < at && cell[at - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) {
      cell.replace(at, kParCell.size(), "\\cell");
      at = cell.find(kParCell);
    } else {
      at = cell.find(kParCell, at + 1);
    }
  }
  return cell;
}

namespace {

// Bytes as upper-case hexadecimal, 64 bytes to a line.
void AppendHexLines(std::string& out, const std::string& data, size_t from) {
  char hex[4];
  for (size_t i = from; i < data.size(); i += 64) {
    for (size_t k = i; k < std::min(data.size(), i + 64); ++k) {
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(data[k]));
      out += hex;
    }
    out += "\r\n";
  }
}

std::string StreamBytes(platform::TMemoryStream& stream) {
  std::string data(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, platform::soBeginning);
  stream.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  return data;
}

}  // namespace

std::string TqvxRTFExport::PictureCell(TqvxIEMObject& o) {
  if (!ExportPictures) return {};
  if (ExportEMF && o.Metafile && !o.Metafile->Empty()) {
    platform::TMemoryStream emf;
    o.Metafile->SaveToStream(emf);
    std::string out = "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\picw" + std::to_string(Nearest(Nearest(o.Width) * 25.3L)) +
                      "\\pich" + std::to_string(Nearest(Nearest(o.Height) * 25.3L)) +
                      "\\picscalex98\\picscaley98\\piccropl0\\piccropr0\\piccropt0\\piccropb0\\emfblip\r\n";
    AppendHexLines(out, StreamBytes(emf), 0);
    return out + "}\\cell}\r\n";
  }
  if (!o.Image || o.Image->Width() == 0 || o.Image->Height() == 0) return {};
  platform::TMemoryStream bmp;
  o.Image->SaveToStream(bmp);
  const std::string data = StreamBytes(bmp);
  if (data.size() < 14) return {};
  const auto w = Nearest(Nearest(o.Width) * 25.3L);
  const auto hh = Nearest(Nearest(o.Height) * 25.3L);
  const int bw = o.Image->Width();
  const int bh = o.Image->Height();
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<unsigned char>(data[2 + static_cast<size_t>(i)])) << (8 * i);
  const uint32_t n = size / 2 + 7;
  const auto le = [](uint32_t v, int bytes) {
    std::string out;
    char hex[4];
    for (int i = 0; i < bytes; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", (v >> (8 * i)) & 0xFF);
      out += hex;
    }
    return out;
  };
  std::string out = "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\wmetafile8\\picw" + std::to_string(w) + "\\pich" +
                    std::to_string(hh) + "\\picbmp\\picbpp4\r\n";
  out += "010009000003" + le(n + 36, 4) + "0000" + le(n, 4) + "0000050000000b0200000000050000000c02" +
         le(static_cast<uint32_t>(bh), 2) + le(static_cast<uint32_t>(bw), 2) +
         "05000000090200000000050000000102ffffff000400000007010300" + le(n, 4) + "430f2000cc000000" +
         le(static_cast<uint32_t>(bh), 2) + le(static_cast<uint32_t>(bw), 2) + "00000000" +
         le(static_cast<uint32_t>(bh), 2) + le(static_cast<uint32_t>(bw), 2) + "00000000\r\n";
  AppendHexLines(out, data, 14);
  out += "030000000000}\\cell}\r\n";
  return out;
}

}  // namespace report

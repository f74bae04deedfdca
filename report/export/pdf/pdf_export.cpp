// The PDF document: object numbering, pages, fonts, information, bookmarks,
// catalog, cross-reference table and trailer; the file is committed by a
// rename once complete.
#include "report/export/pdf/pdf_export.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/classes/guid.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/string_list.h"
#include "platform/classes/sync_objs.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/math.h"
#include "platform/core/path_str.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/graphics/font.h"
#include "platform/ui/shell.h"
#include "report/export/export_resources.h"
#include "report/export/filter_file.h"
#include "report/export/pdf/pdf_export_dialog.h"
#include "report/export/md5.h"
#include "report/export/pdf/pdf_font.h"
#include "report/model/compression.h"
#include "report/model/engine_base.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/model/view.h"

namespace report {

using platform::AnsiString;
using platform::Extended;
using platform::String;

PLATFORM_ENUM_INFO(TqvxPDFEncBit, "ePrint", "eModify", "eCopy", "eAnnot")
PLATFORM_SET_INFO(TqvxPDFEncBits, TqvxPDFEncBit)

PLATFORM_CLASS_INFO(TqvxPDFExport) {
  using F = TqvxPDFExport;
  c.Property<&F::GetCompressed, &F::SetCompressed>("Compressed").Default(1);
  c.Property<&F::GetEmbeddedFonts, &F::SetEmbeddedFonts>("EmbeddedFonts").Default(0);
  c.Property<&F::GetEmbedFontsIfProtected, &F::SetEmbedFontsIfProtected>("EmbedFontsIfProtected").Default(1);
  c.Property<&F::GetOpenAfterExport, &F::SetOpenAfterExport>("OpenAfterExport").Default(0);
  c.Property<&F::GetPrintOptimized, &F::SetPrintOptimized>("PrintOptimized").Default(0);
  c.Property<&F::GetOutline, &F::SetOutline>("Outline").Default(0);
  c.Property<&F::GetBackground, &F::SetBackground>("Background").Default(0);
  c.Property<&F::GetHTMLTags, &F::SetHTMLTags>("HTMLTags").Default(1);
  c.Property<&F::GetTitle, &F::SetTitle>("Title");
  c.Property<&F::GetAuthor, &F::SetAuthor>("Author");
  c.Property<&F::GetSubject, &F::SetSubject>("Subject");
  c.Property<&F::GetKeywords, &F::SetKeywords>("Keywords");
  c.Property<&F::GetCreator, &F::SetCreator>("Creator");
  c.Property<&F::GetProducer, &F::SetProducer>("Producer");
  c.Property<&F::GetHideToolbar, &F::SetHideToolbar>("HideToolbar").Default(0);
  c.Property<&F::GetHideMenubar, &F::SetHideMenubar>("HideMenubar").Default(0);
  c.Property<&F::GetHideWindowUI, &F::SetHideWindowUI>("HideWindowUI").Default(0);
  c.Property<&F::GetFitWindow, &F::SetFitWindow>("FitWindow").Default(0);
  c.Property<&F::GetCenterWindow, &F::SetCenterWindow>("CenterWindow").Default(0);
  c.Property<&F::GetPrintScaling, &F::SetPrintScaling>("PrintScaling").Default(0);
  c.Property<&F::ProtectionFlags, &F::SetProtectionFlags>("ProtectionFlags");
  c.Property<&F::UserPasswordText, &F::SetUserPasswordText>("UserPassword");
  c.Property<&F::OwnerPasswordText, &F::SetOwnerPasswordText>("OwnerPassword");
}

// One bookmark. A node owns its first child and its next sibling, so destroying the root frees the
// tree; Last, Prev and Parent are plain pointers into it. Nodes stay at their address while
// ownership moves, which keeps those pointers valid.
struct TqvxPDFOutlineNode {
  // Predicted by BuildOutlineTree, so that an item can refer to siblings and children that are
  // written after it.
  int32_t Number = 0;
  // Index of the prepared page, not of the exported one; ExportedPageOf translates it when the
  // item is written.
  int32_t Dest = -1;
  int32_t Top = 0;
  // Counts the descendants at all depths, while Count holds the direct children. An item with two
  // children, one of which has a child, has CountTree 3 and Count 2.
  int32_t CountTree = 0;
  int32_t Count = 0;
  String Title;
  std::unique_ptr<TqvxPDFOutlineNode> First;  // owns the chain of children
  TqvxPDFOutlineNode* Last = nullptr;
  std::unique_ptr<TqvxPDFOutlineNode> Next;   // owns the following siblings
  TqvxPDFOutlineNode* Prev = nullptr;
  TqvxPDFOutlineNode* Parent = nullptr;
};

namespace {

std::string Deflate(const std::string& data) {
  platform::TMemoryStream out;
  {
    TZCompressionStream z(&out, zcFastest);
    if (!data.empty()) z.Write(data.data(), static_cast<std::int64_t>(data.size()));
    // Finishing writes out what the compressor still holds. The block then ends the compressor
    // before the size of its output is read.
    z.Finish();
  }
  std::string result(static_cast<size_t>(out.Size()), '\0');
  // Writing left the position at the end, so the stream is rewound before it is read back.
  out.Seek(0, platform::soBeginning);
  if (!result.empty()) out.ReadBuffer(result.data(), static_cast<std::int64_t>(result.size()));
  return result;
}

AnsiString Dec(int64_t n) { return std::to_string(n); }

}  // namespace

// The lock is built on the first call, and C++ makes that construction safe between threads.
// Callers share this one object.
platform::TCriticalSection& qvxPDFLock() {
  static platform::TCriticalSection lock;
  return lock;
}

TqvxPDFExport::TqvxPDFExport(platform::TComponent* owner) : TqvxCustomExportFilter(owner) {
  qvxRegisterExportResources();
  protection_flags_ = TqvxPDFEncBits{ePrint, eModify, eCopy, eAnnot};
  SetFilterDesc(qvxResourceTextById(8707));
  SetDefaultExt(qvxResourceTextById(8708));
}

TqvxPDFExport::~TqvxPDFExport() { ResetDocument(); }

String TqvxPDFExport::GetDescription() const { return qvxSharedResources().Get(u"PDFexport"); }

int32_t TqvxPDFExport::ShowModal() {
  // Undoes a typed title left by an earlier dialog whose export did not reach Finish or Discard;
  // otherwise it would pass for a title set by the program.
  TakeBackTypedTitle();
  // A title the filter took from a report follows the report exported now.
  if ((Title.empty() || Title == title_from_report_) && Report() != nullptr) {
    Title = Report()->ReportOptions()->Name;
    title_from_report_ = Title;
  }
  // An export into a stream runs without a dialog, with the options as they are, Outline included.
  if (Stream() != nullptr) return platform::mrOk;
  // The report's preview decides whether there is an outline to write.
  Outline = Report() == nullptr || Report()->PreviewOptions()->OutlineVisible;
  const String offered = Title;
  const int32_t result = qvxRunExportDialog<TqvxPDFExportDialog>(*this, OpenAfterExport);
  // Remembered only if the user changed it, so that TakeBackTypedTitle can put the offered title
  // back once this export is over.
  if (Title != offered) title_offered_ = offered;
  return result;
}

// Restores the title from before the dialog, at most once: the stored value is dropped, so later
// calls do nothing. ShowModal, Finish and Discard may therefore all call it.
void TqvxPDFExport::TakeBackTypedTitle() noexcept {
  if (!title_offered_) return;
  Title = std::move(*title_offered_);
  title_offered_.reset();
}

void TqvxPDFExport::SetProtectionFlags(TqvxPDFEncBits value) {
  protection_flags_ = value;
  // The base has the low six bits clear and the higher ones set, and each right adds its bit. All
  // four give -4, printing alone gives -60. The value goes into the document key and into /P,
  // which must agree.
  enc_bits_ = -64;
  if (value.Contains(ePrint)) enc_bits_ += 4;
  if (value.Contains(eModify)) enc_bits_ += 8;
  if (value.Contains(eCopy)) enc_bits_ += 16;
  if (value.Contains(eAnnot)) enc_bits_ += 32;
}

// Passes the point explicitly, since PDF numbers take no other decimal separator, and rounds to
// two decimals: 595.5 is written as 595.50.
AnsiString TqvxPDFExport::FloatText(Extended value) {
  return platform::StringToAnsi(qvxFloatToFixedText(2, u'.', value));
}

// Generation 0 here and in ObjectReference matches the two zero bytes that Encrypt puts into the
// key of an object.
AnsiString TqvxPDFExport::ObjectHeader(int32_t n) { return Dec(n) + " 0 obj"; }
AnsiString TqvxPDFExport::ObjectReference(int32_t n) { return Dec(n) + " 0 R"; }

AnsiString TqvxPDFExport::FormatXRefOffset(int64_t n) {
  char text[32];
  // A cross-reference entry has a fixed width, so the offset is padded to ten digits: 1234 becomes
  // 0000001234.
  std::snprintf(text, sizeof text, "%010lld", static_cast<long long>(n));
  return text;
}

AnsiString TqvxPDFExport::EscapeLiteral(const AnsiString& bytes) {
  AnsiString out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    switch (c) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      // A PDF reader turns a bare carriage return inside a literal string into a line feed, which
      // would damage enciphered bytes, so line ends are escaped too.
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

AnsiString TqvxPDFExport::UTF16HexText(const String& text) {
  // The byte-order mark marks the string as UTF-16BE. "A" gives FEFF0041, and a character outside
  // the basic plane gives its two surrogates, four digits each.
  AnsiString out = "FEFF";
  char hex[8];
  for (char16_t c : text) {
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
    out += hex;
  }
  return out;
}

// The object must be the number of the one that holds the string, because its key is derived from
// that number. The hex form needs no escaping; the enciphered form is a literal and gets it in
// EncryptLiteral.
AnsiString TqvxPDFExport::FormatTextString(const String& text, int32_t object) {
  if (!protection_) return "<" + UTF16HexText(text) + ">";
  // UTF-16BE with its byte-order mark, then enciphered: any text survives.
  AnsiString bytes = "\xFE\xFF";
  // High byte first, to agree with the byte-order mark.
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  return "(" + EncryptLiteral(bytes, object) + ")";
}

// Numbers start at 1, and object n has its offset in xref_[n - 1]. The offset recorded is the
// present end of pdf_, so the header must be written next; where a number is reserved for later,
// the entry has to be set again when the object is written.
int32_t TqvxPDFExport::AllocObjectNumber() {
  xref_.push_back(FormatXRefOffset(static_cast<int64_t>(pdf_.size())));
  return static_cast<int32_t>(xref_.size());
}

// Leaves pdf_ alone: Finish calls this before CommitFile, which still needs the finished document.
void TqvxPDFExport::ResetDocument() {
  pages_.clear();
  fonts_.clear();
  page_fonts_.clear();
  xref_.clear();
  annots_.clear();
  pages_ref_.clear();
  links_.clear();
  page_indexes_.clear();
  out_stream_.clear();
  page_open_ = false;
}

bool TqvxPDFExport::Start() {
  if (SlaveExport()) SetFileName(qvxSlaveExportFileName(*this));
  if (FileName().empty() && Stream() == nullptr) return false;
  // The default folder applies only to a name without a folder of its own.
  if (platform::ExtractFilePath(FileName()).empty() && !DefaultPath().empty()) {
    SetFileName(DefaultPath() + u"/" + FileName());
  }
  // One password is enough to protect the document.
  protection_ = !UserPassword.empty() || !OwnerPassword.empty();
  platform::TGUID guid{};
  platform::CreateGUID(guid);
  // A new identifier per export. It enters the document key and the trailer's /ID, so it must be
  // set before ComputeSecurityKeys and stay unchanged until Finish.
  file_id_ = qvxMD5TextHex(platform::StringToAnsi(platform::GUIDToString(guid)));
  // A password that cannot be written fails here, before any file is made.
  // The options stay as they were set: each export derives its own.
  if (protection_) ComputeSecurityKeys();
  embed_fonts_ = protection_ ? EmbedFontsIfProtected : EmbeddedFonts;
  file_.reset();
  // The document goes to a new file beside the target, which replaces the
  // target only when it is complete.
  if (Stream() == nullptr) file_ = std::make_unique<platform::TSafeFile>(FileName());
  ResetDocument();
  pdf_.clear();
  // Finish reads this copy, so changing Outline during the export has no effect on the document.
  outline_taken_ = Outline;
  WriteLine("%PDF-1.5");
  // Reserves object 1 for the page tree, which the pages name as their parent. Finish writes it
  // and sets its offset, once the page list is known. This must be the first number taken after
  // ResetDocument.
  AllocObjectNumber();
  return true;
}

void TqvxPDFExport::StartPage(TqvxReportPage* page, int index) {
  // Grows together with pages_, and FinishPage adds to pages_ref_ in the same order, so one
  // position serves all three lists.
  page_indexes_.push_back(index);
  // From pixels at 96 to the inch to points at 72: 800 pixels become 600 points.
  width_ = page->Width() * 0.75L;
  height_ = page->Height() * 0.75L;
  margin_left_ = page->LeftMargin() * 0.05L;
  margin_top_ = page->TopMargin() * 0.05L;
  auto p = std::make_unique<TqvxPDFPage>();
  p->Height = static_cast<double>(height_);
  // PDF measures height upwards from the bottom of the page, so positions counted down from the
  // top margin are subtracted from this value.
  p->Top = height_ - margin_top_;
  pages_.push_back(std::move(p));
  out_stream_.clear();
  page_open_ = true;
  // The fill goes first into the page content, so the objects exported later are painted over it.
  // The factor turns millimetres into points: a margin of 10 gives about 28.35.
  if (page->Color() != platform::clNone) {
    const Extended k = 72.0L / 25.4L;
    out_stream_ += PageColorFill(page->Color(), page->LeftMargin() * k, page->BottomMargin() * k,
                                 width_ - page->RightMargin() * k, height_ - page->TopMargin() * k);
  }
}

void TqvxPDFExport::ExportObject(TqvxComponent* obj) {
  auto* view = dynamic_cast<TqvxView*>(obj);
  // Components that are not views have nothing to draw, and between pages there is no content to
  // add to.
  if (view == nullptr || !page_open_) return;
  if (ExportNotPrintable() || view->Printable()) WriteObject(*view);
}

// Writes the dictionary and the stream; the caller writes the object header before and "endobj"
// after. The object number must be that of the header, since it selects the key.
void TqvxPDFExport::WriteStreamObject(int32_t object, const std::string& data, bool length1) {
  if (Compressed) {
    // Compressed before it is enciphered, because enciphered data no longer shrinks. If 1000 bytes
    // pack into 400, /Length is 400 and /Length1 is 1000.
    const std::string packed = Deflate(data);
    WriteLine("<< /Length " + Dec(static_cast<int64_t>(packed.size())) + "  /Filter /FlateDecode" +
              (length1 ? " /Length1 " + Dec(static_cast<int64_t>(data.size())) : AnsiString()) + " >>");
    WriteLine("stream");
    Write(protection_ ? Encrypt(packed, object) : packed);
    WriteLine("");
  } else {
    WriteLine("<< /Length " + Dec(static_cast<int64_t>(data.size())) +
              (length1 ? " /Length1 " + Dec(static_cast<int64_t>(data.size())) : AnsiString()) + " >>");
    WriteLine("stream");
    Write(protection_ ? Encrypt(data, object) : data);
    // A stream that does not end its own line still needs the end-of-line
    // before "endstream".
    if (!data.empty() && data.back() != '\n') WriteLine("");
  }
  WriteLine("endstream");
}

void TqvxPDFExport::FinishPage(TqvxReportPage* /*page*/, int /*index*/) {
  // Makes a second call for the same page harmless, so Finish can close a page that was left open.
  if (!page_open_) return;
  page_open_ = false;
  const int32_t s = AllocObjectNumber();
  WriteLine(ObjectHeader(s));
  Write("<< ");
  const std::string content = std::move(out_stream_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly for the next page.
  out_stream_.clear();
  if (Compressed) {
    const std::string packed = Deflate(content);
    WriteLine("/Filter /FlateDecode /Length " + Dec(static_cast<int64_t>(packed.size())) + " /Length1 " +
              Dec(static_cast<int64_t>(content.size())) + " >>");
    WriteLine("stream");
    Write(protection_ ? Encrypt(packed, s) : packed);
    WriteLine("");
  } else {
    WriteLine("/Length " + Dec(static_cast<int64_t>(content.size())) + " >>");
    WriteLine("stream");
    Write(protection_ ? Encrypt(content, s) : content);
    if (!content.empty() && content.back() != '\n') WriteLine("");
  }
  WriteLine("endstream");
  WriteLine("endobj");
  for (TqvxPDFFont* font : page_fonts_) {
    // A font gets its number on the first page that uses it, and later pages refer to the same
    // one. The offset recorded here is provisional; WriteFont sets the real one.
    if (!font->Saved) {
      font->Reference = AllocObjectNumber();
      font->Saved = true;
    }
  }
  const int32_t p = AllocObjectNumber();
  // Links and bookmarks find the page object through this list.
  pages_ref_.push_back(p);
  WriteLine(ObjectHeader(p));
  WriteLine("<<");
  WriteLine("/Type /Page");
  WriteLine("/Parent 1 0 R");
  WriteLine("/MediaBox [0 0 " + FloatText(width_) + " " + FloatText(height_) + " ]");
  if (!annots_.empty()) {
    WriteLine("/Annots [");
    Write(annots_);
    WriteLine("]");
    // Emptied so that the next page does not repeat these annotations.
    annots_.clear();
  }
  WriteLine("/Resources <<");
  Write("/Font << ");
  for (TqvxPDFFont* font : page_fonts_) Write(font->Name + " " + ObjectReference(font->Reference) + " ");
  WriteLine(">>");
  WriteLine("/XObject <<");
  WriteLine(">>");
  WriteLine("/ProcSet [/PDF /Text /ImageC ]");
  WriteLine(">>");
  WriteLine("/Contents " + ObjectReference(s));
  WriteLine(">>");
  WriteLine("endobj");
}

// Writes the parts of the font first and the font object last, since that one refers to them.
// FinishPage must have given the font its Reference.
void TqvxPDFExport::WriteFont(TqvxPDFFont& font) {
  // The pages address glyphs by index, which only the font's own program
  // can show: every font goes in, the whole font when embedding, else a
  // subset of the glyphs used, named with its tag.
  AnsiString name = font.GetFontName();
  font.GetFontFile(!embed_fonts_);
  if (!embed_fonts_) name = font.SubsetTag() + "+" + name;
  const int32_t file_object = AllocObjectNumber();
  WriteLine(ObjectHeader(file_object));
  WriteStreamObject(file_object, font.FontData, true);
  WriteLine("endobj");
  const platform::TOutlineMetrics& m = font.TextMetric;
  const platform::TTextMetric& tm = m.TextMetric;
  const int32_t descriptor = AllocObjectNumber();
  WriteLine(ObjectHeader(descriptor));
  WriteLine("<<");
  WriteLine("/Type /FontDescriptor");
  WriteLine("/FontName /" + name);
  WriteLine("/FontFamily /" + name);
  WriteLine("/Flags 32");
  WriteLine("/FontBBox [" + Dec(m.FontBoxLeft) + " " + Dec(m.FontBoxBottom) + " " + Dec(m.FontBoxRight) + " " +
            Dec(m.FontBoxTop) + " ]");
  // The metric is in tenths of a degree: -120 is written as -12.
  WriteLine("/ItalicAngle " + Dec(m.ItalicAngle / 10));
  WriteLine("/Ascent " + Dec(m.Ascent));
  WriteLine("/Descent " + Dec(m.Descent));
  WriteLine("/Leading " + Dec(tm.tmInternalLeading));
  // A font that reports no capital height gets its full text height instead.
  WriteLine("/CapHeight " + Dec(m.CapHeight != 0 ? m.CapHeight : tm.tmHeight));
  // Estimates the stem width from the weight: 400 / 65 is about 6.15, its square rounds to 38, and
  // 50 is added, giving 88. A weight of 700 gives 166.
  const Extended weight = tm.tmWeight / 65.0L;
  WriteLine("/StemV " + Dec(50 + platform::Round(weight * weight)));
  WriteLine("/AvgWidth " + Dec(tm.tmAveCharWidth));
  WriteLine("/MaxWidth " + Dec(tm.tmMaxCharWidth));
  WriteLine("/MissingWidth " + Dec(tm.tmAveCharWidth));
  WriteLine("/FontFile2 " + ObjectReference(file_object));
  WriteLine(">>");
  WriteLine("endobj");

  // ToUnicode: bfchar sections hold at most 100 entries each.
  AnsiString cmap;
  cmap += "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n";
  cmap += "<< /Registry (Adobe)\r\n/Ordering (UCS)\r\n/Supplement 0\r\n>> def\r\n";
  AnsiString cmap_name = name;
  for (char& c : cmap_name) {
    if (c == ',') c = '+';
  }
  cmap += "/CMapName /" + cmap_name + " def\r\n/CMapType 2 def\r\n";
  cmap += "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
  char hex[8];
  const size_t count = font.UsedAlphabet.size();
  // With 250 glyphs the sections hold 100, 100 and 50 entries. With none, the start == 0 test
  // still lets one empty section through.
  for (size_t start = 0; start < count || start == 0; start += 100) {
    const size_t end = std::min(count, start + 100);
    cmap += Dec(static_cast<int64_t>(end - start)) + " beginbfchar\r\n";
    for (size_t i = start; i < end; ++i) {
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(font.UsedAlphabet[i]));
      cmap += "<" + AnsiString(hex) + "> <";
      // One glyph may stand for several characters, as a ligature does, so the target is a run of
      // UTF-16 units. Glyph 0x24 for "A" gives <0024> <0041>.
      for (char16_t u : font.UsedAlphabetUnicode[i]) {
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(u));
        cmap += hex;
      }
      cmap += ">\r\n";
    }
    cmap += "endbfchar\r\n";
    if (count == 0) break;
  }
  cmap += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
  const int32_t map = AllocObjectNumber();
  WriteLine(ObjectHeader(map));
  WriteStreamObject(map, cmap, true);
  WriteLine("endobj");

  const int32_t info = AllocObjectNumber();
  WriteLine(ObjectHeader(info));
  WriteLine("<<");
  WriteLine("/Registry (Adobe) /Ordering (Identity) /Supplement 0");
  WriteLine(">>");
  WriteLine("endobj");

  const int32_t descendant = AllocObjectNumber();
  WriteLine(ObjectHeader(descendant));
  WriteLine("<<");
  WriteLine("/Type /Font");
  WriteLine("/Subtype /CIDFontType2");
  WriteLine("/BaseFont /" + name);
  WriteLine("/CIDSystemInfo " + ObjectReference(info));
  WriteLine("/FontDescriptor " + ObjectReference(descriptor));
  Write("/W [ ");
  // UsedAlphabet and Widths run in parallel. Glyph 36 with width 722 is written as 36 [722].
  for (size_t i = 0; i < count; ++i) {
    Write(Dec(font.UsedAlphabet[i]) + " [" + Dec(font.Widths[i]) + "] ");
  }
  WriteLine("]");
  WriteLine(">>");
  WriteLine("endobj");

  // The number was reserved in FinishPage, before the font was written, so the entry is set to the
  // real position now.
  xref_[static_cast<size_t>(font.Reference - 1)] = FormatXRefOffset(static_cast<int64_t>(pdf_.size()));
  WriteLine(ObjectHeader(font.Reference));
  WriteLine("<<");
  WriteLine("/Type /Font");
  WriteLine("/Subtype /Type0");
  WriteLine("/BaseFont /" + name);
  // Text codes are taken as two-byte glyph numbers without translation, which is why the ToUnicode
  // map is needed for searching and copying text.
  WriteLine("/Encoding /Identity-H");
  WriteLine("/DescendantFonts [" + ObjectReference(descendant) + "]");
  WriteLine("/ToUnicode " + ObjectReference(map));
  WriteLine(">>");
  WriteLine("endobj");
}

// Runs after the last page, because a link may point forward to a page whose object number was not
// known when the link was collected.
void TqvxPDFExport::WriteLinks() {
  for (const PendingLink& link : links_) {
    // The link's number is already taken, so its entry gets the position at which the object is
    // really written.
    xref_[static_cast<size_t>(link.number - 1)] = FormatXRefOffset(static_cast<int64_t>(pdf_.size()));
    AnsiString text = ObjectHeader(link.number) + "\n<< /Type /Annot\n/Subtype /Link\n/Rect [" + link.rect +
                      "]\n/Border [16 16 0]\n";
    // The destination is the page object of the exported page, its height
    // measured on that page (pages may differ in size); a link to a page
    // that was not exported stays without one.
    const int j = ExportedPageOf(link.target);
    if (j >= 0) {
      const auto k = static_cast<size_t>(j);
      text += "/Dest [" + ObjectReference(pages_ref_[k]) + " /XYZ null " +
              FloatText(pages_[k]->Top - link.top_px * 0.75L) + " null]\n";
    }
    WriteLine(text + ">>\nendobj");
  }
}

// Turns a prepared page index into a position in the exported order. If pages 4, 2 and 7 were
// exported, page 2 gives 1 and page 5 gives -1. A page exported twice gives its first position,
// and a page without a written object also gives -1.
int TqvxPDFExport::ExportedPageOf(int prepared_page) const {
  const auto at = std::find(page_indexes_.begin(), page_indexes_.end(), prepared_page);
  const auto j = at - page_indexes_.begin();
  if (at == page_indexes_.end() || static_cast<size_t>(j) >= pages_ref_.size()) return -1;
  return static_cast<int>(j);
}

// Reads the outline at its current level, so the caller must have moved to the right one. The
// counter is shared through the recursion and numbers an item before its children, and these
// before its next sibling.
void TqvxPDFExport::BuildOutlineTree(TqvxPDFOutlineNode& parent, int32_t& n) {
  TqvxCustomOutline& outline = *PreviewPages()->Outline();
  const int count = outline.GetCount();
  for (int i = 0; i < count; ++i) {
    String text;
    int page = 0;
    int top = 0;
    outline.GetItem(i, text, page, top);
    outline.LevelDown(i);
    // Returns to this level however the iteration ends, by continue or by an exception too; the
    // next GetItem depends on it.
    const platform::ScopeExit level_up([&outline] { outline.LevelUp(); });
    if (ExportedPageOf(page) < 0) {
      // An item whose page was left out goes; its children take its place.
      BuildOutlineTree(parent, n);
      continue;
    }
    auto node = std::make_unique<TqvxPDFOutlineNode>();
    TqvxPDFOutlineNode* raw = node.get();
    raw->Title = text;
    raw->Dest = page;
    raw->Top = top;
    // Read before parent.Last moves on to the new node, so it is the previous sibling, or null for
    // a first child.
    raw->Prev = parent.Last;
    raw->Parent = &parent;
    if (parent.Last != nullptr) {
      parent.Last->Next = std::move(node);
    } else {
      parent.First = std::move(node);
    }
    parent.Last = raw;
    raw->Number = ++n;
    BuildOutlineTree(*raw, n);
    parent.Count += 1;
    // Added after the recursion, when the child's own total is final. A child with two leaves
    // below it adds 3 here and 1 to Count.
    parent.CountTree += raw->CountTree + 1;
  }
}

// Must visit the nodes in the order of BuildOutlineTree, and no other object may take a number in
// between. Otherwise the references to items not yet written would name the wrong objects.
void TqvxPDFExport::WriteOutlineItem(TqvxPDFOutlineNode& node) {
  // Siblings iteratively, children recursively: a long outline does not
  // deepen the stack.
  for (TqvxPDFOutlineNode* item = &node; item != nullptr; item = item->Next.get()) {
    // Gives the number already predicted for the item and records its offset.
    item->Number = AllocObjectNumber();
    WriteLine(ObjectHeader(item->Number));
    WriteLine("<<");
    WriteLine("/Title " + FormatTextString(item->Title, item->Number));
    WriteLine("/Parent " + ObjectReference(item->Parent->Number));
    if (item->Prev != nullptr) WriteLine("/Prev " + ObjectReference(item->Prev->Number));
    if (item->Next) WriteLine("/Next " + ObjectReference(item->Next->Number));
    if (item->First) {
      WriteLine("/First " + ObjectReference(item->First->Number));
      WriteLine("/Last " + ObjectReference(item->Last->Number));
      WriteLine("/Count " + Dec(item->Count));
    }
    // The destination is the object of the page as written: its place in
    // the written order, whatever order the page list was typed in.
    const int j = ExportedPageOf(item->Dest);
    if (j >= 0) {
      const auto k = static_cast<size_t>(j);
      // The item's top is in pixels from the upper edge: on a page 842 points high, 200 pixels
      // down gives 842 - 150 = 692.
      const int64_t y = platform::Round(static_cast<Extended>(pages_[k]->Height) - item->Top * 0.75L);
      WriteLine("/Dest [" + Dec(pages_ref_[k]) + " 0 R /XYZ 0 " + Dec(y) + " 0]");
    }
    WriteLine(">>");
    WriteLine("endobj");
    // Runs once the item's own object is closed, since objects cannot be nested.
    if (item->First) WriteOutlineItem(*item->First);
  }
}

void TqvxPDFExport::Finish() {
  // Runs on every way out, including an exception, so a typed title lasts for one export.
  const platform::ScopeExit take_back([this] { TakeBackTypedTitle(); });
  // A cancelled export into a stream carries on and writes the pages it has.
  if (Cancelled() && Stream() == nullptr) {
    // A cancelled export keeps no file: the new one beside the target goes.
    Discard();
    return;
  }
  if (page_open_) FinishPage(nullptr, 0);
  // Fonts wait until the last page is closed, because only then is the set of used glyphs
  // complete.
  for (const auto& font : fonts_) WriteFont(*font);
  WriteLinks();
  pages_number_ = 1;
  // Object 1 was reserved in Start with a provisional offset; this is its real position.
  xref_[0] = FormatXRefOffset(static_cast<int64_t>(pdf_.size()));
  WriteLine(ObjectHeader(1));
  WriteLine("<<");
  WriteLine("/Type /Pages");
  Write("/Kids [");
  for (int32_t ref : pages_ref_) Write(ObjectReference(ref) + " ");
  WriteLine("]");
  WriteLine("/Count " + Dec(static_cast<int64_t>(pages_ref_.size())));
  WriteLine(">>");
  WriteLine("endobj");

  const int32_t info = AllocObjectNumber();
  WriteLine(ObjectHeader(info));
  WriteLine("<<");
  WriteLine("/Title " + FormatTextString(Title, info));
  WriteLine("/Author " + FormatTextString(Author, info));
  WriteLine("/Subject " + FormatTextString(Subject, info));
  WriteLine("/Keywords " + FormatTextString(Keywords, info));
  WriteLine("/Creator " + FormatTextString(Creator, info));
  WriteLine("/Producer " + FormatTextString(Producer, info));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[64];
  // The C library counts years from 1900 and months from 0.
  std::snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (protection_) {
    // Dates are ASCII strings, enciphered as they are.
    WriteLine("/CreationDate (" + EncryptLiteral(date, info) + ")");
    WriteLine("/ModDate (" + EncryptLiteral(date, info) + ")");
  } else {
    WriteLine("/CreationDate (" + AnsiString(date) + ")");
    WriteLine("/ModDate (" + AnsiString(date) + ")");
  }
  WriteLine(">>");
  WriteLine("endobj");

  TqvxPDFOutlineNode root;
  int32_t outlines = 0;
  if (outline_taken_ && PreviewPages() != nullptr && PreviewPages()->Outline() != nullptr) {
    PreviewPages()->Outline()->LevelRoot();
    // The next free number goes to the outline root, and BuildOutlineTree counts on from it. With
    // 20 objects so far, the root becomes 21 and the first item 22, so no object may be added
    // between here and WriteOutlineItem.
    int32_t n = static_cast<int32_t>(xref_.size()) + 1;
    BuildOutlineTree(root, n);
    // If none of the bookmarked pages was exported, no outline is written and the catalog does not
    // mention one.
    if (root.CountTree > 0) {
      outlines = AllocObjectNumber();
      root.Number = outlines;
      WriteLine(ObjectHeader(outlines));
      WriteLine("<<");
      WriteLine("/Type /Outlines");
      WriteLine("/Count " + Dec(root.Count));
      WriteLine("/First " + ObjectReference(root.First->Number));
      WriteLine("/Last " + ObjectReference(root.Last->Number));
      WriteLine(">>");
      WriteLine("endobj");
      WriteOutlineItem(*root.First);
    }
  }

  const int32_t catalog = AllocObjectNumber();
  WriteLine(ObjectHeader(catalog));
  WriteLine("<<");
  WriteLine("/Type /Catalog");
  WriteLine("/Pages " + ObjectReference(pages_number_));
  // The bookmark pane opens only when there are bookmarks to show.
  WriteLine(outlines != 0 ? "/PageMode /UseOutlines" : "/PageMode /UseNone");
  if (outlines != 0) WriteLine("/Outlines " + ObjectReference(outlines));
  WriteLine("/ViewerPreferences <<");
  if (!Title.empty()) WriteLine("/DisplayDocTitle true");
  if (HideToolbar) WriteLine("/HideToolbar true");
  if (HideMenubar) WriteLine("/HideMenubar true");
  if (HideWindowUI) WriteLine("/HideWindowUI true");
  if (FitWindow) WriteLine("/FitWindow true");
  if (CenterWindow) WriteLine("/CenterWindow true");
  if (!PrintScaling) WriteLine("/PrintScaling /None");
  WriteLine(">>");
  WriteLine(">>");
  WriteLine("endobj");

  // Taken before the table is written, because startxref must give the position of the word "xref"
  // itself.
  const int64_t start_xref = static_cast<int64_t>(pdf_.size());
  WriteLine("xref");
  // One more than the objects written, for entry 0, the head of the free list: 40 objects give "0
  // 41".
  WriteLine("0 " + Dec(static_cast<int64_t>(xref_.size()) + 1));
  WriteLine("0000000000 65535 f");
  // The position in the list is the object number, so the order must not change. Reserved entries
  // have their real offsets by now.
  for (const AnsiString& entry : xref_) WriteLine(entry + " 00000 n");
  WriteLine("trailer");
  WriteLine("<<");
  WriteLine("/Size " + Dec(static_cast<int64_t>(xref_.size()) + 1));
  WriteLine("/Root " + ObjectReference(catalog));
  WriteLine("/Info " + ObjectReference(info));
  // The same identifier went into the document key; a reader takes it from here to derive that key
  // again.
  WriteLine("/ID [<" + file_id_ + "><" + file_id_ + ">]");
  if (protection_) {
    WriteLine("/Encrypt <<");
    WriteLine("/Filter /Standard");
    WriteLine("/V 2");
    WriteLine("/R 3");
    WriteLine("/Length 128");
    // Written as a signed number, from the same value that was hashed into the key.
    WriteLine("/P " + Dec(enc_bits_));
    // The entries are binary and may contain zero bytes, hence the explicit length. They are
    // escaped but not enciphered, since a reader needs them before it has the key.
    WriteLine("/O (" + EscapeLiteral(AnsiString(reinterpret_cast<const char*>(o_pass_), 32)) + ")");
    WriteLine("/U (" + EscapeLiteral(AnsiString(reinterpret_cast<const char*>(u_pass_), 32)) + ")");
    WriteLine(">>");
  }
  WriteLine(">>");
  WriteLine("startxref");
  WriteLine(Dec(start_xref));
  WriteLine("%%EOF");
  ResetDocument();
  CommitFile();
}

void TqvxPDFExport::CommitFile() {
  std::string document = std::move(pdf_);
  pdf_.clear();
  if (Stream() != nullptr) {
    // The stream belongs to the caller: it gets the complete document in one write, and no file is
    // committed or opened.
    Stream()->WriteBuffer(document.data(), static_cast<std::int64_t>(document.size()));
    return;
  }
  PLATFORM_ASSERT(file_ != nullptr);
  // Taken into a local, so the file object is released when this method ends, also when writing
  // throws before the commit.
  const std::unique_ptr<platform::TSafeFile> file = std::move(file_);
  file->Stream().WriteBuffer(document.data(), static_cast<std::int64_t>(document.size()));
  file->Commit();
  // Comes after the commit, when the finished document is in place under its final name.
  if (OpenAfterExport) platform::ShellOpen(FileName());
}

void TqvxPDFExport::Discard() noexcept {
  TakeBackTypedTitle();
  ResetDocument();
  pdf_.clear();
  // Released without a commit, so the unfinished file does not replace the target.
  file_.reset();
}

}  // namespace report

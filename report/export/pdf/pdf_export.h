// TqvxPDFExport: the PDF export filter. Writes the prepared pages as one
// PDF 1.5 file: a content stream and a page object per page, Type0 fonts
// with embedded subsets and ToUnicode maps, bookmarks from the report's
// outline, and optionally the standard security handler (RC4, 128 bits).
// The file is built in memory and written to a temporary file in the
// target folder, which replaces the target only once it is complete.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"
#include "platform/core/codepage.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"
#include "platform/graphics/color.h"
#include "report/export/filter_properties.h"
#include "report/model/export_filter.h"

namespace platform {
class TCriticalSection;
class TFont;
class TSafeFile;
}  // namespace platform

namespace report {

class TqvxView;
class TqvxCustomMemoView;
class TqvxCustomLineView;
class TqvxShapeView;
class TqvxPDFFont;
class TqvxCustomPreviewPages;
struct TqvxPDFOutlineNode;

enum TqvxPDFEncBit : uint8_t { ePrint, eModify, eCopy, eAnnot };
PLATFORM_TYPEINFO(TqvxPDFEncBit);
using TqvxPDFEncBits = platform::Set<TqvxPDFEncBit>;
PLATFORM_TYPEINFO(TqvxPDFEncBits);

// The PDF writer's process-wide lock, taken after the text-layout lock.
[[nodiscard]] platform::TCriticalSection& qvxPDFLock();

struct TqvxPDFPage {
  double Height = 0;
  // Points from the bottom edge to the top of the page's drawing area.
  platform::Extended Top = 0;
};

class TqvxPDFExport : public TqvxCustomExportFilter {
  PLATFORM_CLASS(TqvxPDFExport, TqvxCustomExportFilter)

 public:
  explicit TqvxPDFExport(platform::TComponent* owner);
  ~TqvxPDFExport() override;

  [[nodiscard]] platform::String GetDescription() const override;
  // The options dialog; mrOk at once when writing into a Stream.
  int32_t ShowModal() override;
  bool Start() override;
  void ExportObject(TqvxComponent* obj) override;
  void Finish() override;
  void Discard() noexcept override;
  void FinishPage(TqvxReportPage* page, int index) override;
  void StartPage(TqvxReportPage* page, int index) override;

  bool Compressed = true;
  bool EmbeddedFonts = false;
  bool EmbedFontsIfProtected = true;
  bool OpenAfterExport = false;
  bool PrintOptimized = false;
  bool Outline = false;
  bool Background = false;
  bool HTMLTags = true;
  platform::String Title;
  platform::String Author = u"Quavel";
  platform::String Subject = u"Quavel PDF export";
  platform::String Keywords;
  platform::String Creator;
  platform::String Producer;
  // Encoded for the security handler at Start; a character the PDF's 8-bit
  // text encoding lacks makes Start fail.
  platform::String UserPassword;
  platform::String OwnerPassword;
  bool HideToolbar = false;
  bool HideMenubar = false;
  bool HideWindowUI = false;
  bool FitWindow = false;
  bool CenterWindow = false;
  bool PrintScaling = false;
  QVX_FILTER_OPTION(bool, Compressed)
  QVX_FILTER_OPTION(bool, EmbeddedFonts)
  QVX_FILTER_OPTION(bool, EmbedFontsIfProtected)
  QVX_FILTER_OPTION(bool, OpenAfterExport)
  QVX_FILTER_OPTION(bool, PrintOptimized)
  QVX_FILTER_OPTION(bool, Outline)
  QVX_FILTER_OPTION(bool, Background)
  QVX_FILTER_OPTION(bool, HTMLTags)
  QVX_FILTER_OPTION(platform::String, Title)
  QVX_FILTER_OPTION(platform::String, Author)
  QVX_FILTER_OPTION(platform::String, Subject)
  QVX_FILTER_OPTION(platform::String, Keywords)
  QVX_FILTER_OPTION(platform::String, Creator)
  QVX_FILTER_OPTION(platform::String, Producer)
  QVX_FILTER_OPTION(bool, HideToolbar)
  QVX_FILTER_OPTION(bool, HideMenubar)
  QVX_FILTER_OPTION(bool, HideWindowUI)
  QVX_FILTER_OPTION(bool, FitWindow)
  QVX_FILTER_OPTION(bool, CenterWindow)
  QVX_FILTER_OPTION(bool, PrintScaling)

  [[nodiscard]] TqvxPDFEncBits ProtectionFlags() const { return protection_flags_; }
  void SetProtectionFlags(TqvxPDFEncBits value);
  [[nodiscard]] int32_t EncBits() const { return enc_bits_; }
  [[nodiscard]] platform::String UserPasswordText() const { return UserPassword; }
  void SetUserPasswordText(const platform::String& value) { UserPassword = value; }
  [[nodiscard]] platform::String OwnerPasswordText() const { return OwnerPassword; }
  void SetOwnerPasswordText(const platform::String& value) { OwnerPassword = value; }

  // Output routines shared by the writer's parts. Offsets count from the
  // start of the document.
  [[nodiscard]] static platform::AnsiString FloatText(platform::Extended value);
  [[nodiscard]] static platform::AnsiString EscapeLiteral(const platform::AnsiString& bytes);
  [[nodiscard]] static platform::AnsiString UTF16HexText(const platform::String& text);
  [[nodiscard]] platform::AnsiString ColorOperandText(platform::TColor color);
  [[nodiscard]] static platform::AnsiString ColorByteText(platform::TColor color);
  [[nodiscard]] static platform::AnsiString DashPatternText(int style, platform::Extended width);
  [[nodiscard]] platform::AnsiString PageColorFill(platform::TColor color, platform::Extended l,
                                                   platform::Extended b, platform::Extended r,
                                                   platform::Extended t);

 private:
  friend struct TqvxPDFContentWriter;

  // The report name ShowModal last took as the title.
  platform::String title_from_report_;
  // The title the dialog offered when the user typed another: the typed
  // one holds for that export only.
  std::optional<platform::String> title_offered_;

  void TakeBackTypedTitle() noexcept;

  void ResetDocument();
  int32_t AllocObjectNumber();
  void Write(const platform::AnsiString& bytes) { pdf_ += bytes; }
  void WriteLine(const platform::AnsiString& bytes) {
    pdf_ += bytes;
    pdf_ += "\r\n";
  }
  [[nodiscard]] static platform::AnsiString ObjectHeader(int32_t n);
  [[nodiscard]] static platform::AnsiString ObjectReference(int32_t n);
  [[nodiscard]] static platform::AnsiString FormatXRefOffset(int64_t n);
  [[nodiscard]] platform::AnsiString FormatTextString(const platform::String& text, int32_t object);
  // Writes "stream" .. "endstream" of a stream object's data, deflated and
  // enciphered as the options say, with its dictionary line.
  void WriteStreamObject(int32_t object, const std::string& data, bool length1);
  void WriteFont(TqvxPDFFont& font);
  void WriteOutlineItem(TqvxPDFOutlineNode& node);
  void BuildOutlineTree(TqvxPDFOutlineNode& parent, int32_t& n);
  // The place among the written pages of a prepared page; -1 when it was not written.
  [[nodiscard]] int ExportedPageOf(int prepared_page) const;
  void WriteObject(TqvxView& view);
  void CommitFile();

  // Encryption.
  void ComputeSecurityKeys();
  [[nodiscard]] std::string Encrypt(const std::string& data, int32_t object) const;
  [[nodiscard]] platform::AnsiString EncryptLiteral(const platform::AnsiString& bytes, int32_t object) const;

  TqvxPDFFont& FindDocumentFont(const platform::TFont& font);
  int FindPageFont(const platform::TFont& font);

  TqvxPDFEncBits protection_flags_;
  int32_t enc_bits_ = -4;
  std::vector<std::unique_ptr<TqvxPDFPage>> pages_;
  bool protection_ = false;
  // Whole fonts for this export: EmbeddedFonts, or EmbedFontsIfProtected
  // when a password protects it.
  bool embed_fonts_ = false;
  std::string pdf_;
  std::unique_ptr<platform::TSafeFile> file_;  // null when writing to Stream
  int32_t pages_number_ = 0;
  std::vector<std::unique_ptr<TqvxPDFFont>> fonts_;
  std::vector<TqvxPDFFont*> page_fonts_;
  std::vector<platform::AnsiString> xref_;
  std::vector<int32_t> pages_ref_;
  platform::Extended width_ = 0;
  platform::Extended height_ = 0;
  platform::Extended margin_left_ = 0;
  platform::Extended margin_top_ = 0;
  uint8_t enc_key_[16] = {};
  uint8_t o_pass_[32] = {};
  uint8_t u_pass_[32] = {};
  platform::AnsiString file_id_;
  platform::TColor last_color_ = 0;
  platform::AnsiString last_color_result_ = "0 0 0";
  std::string out_stream_;
  bool page_open_ = false;
  std::string annots_;
  bool outline_taken_ = false;
  // Link annotations: numbered when met, written at the end, when every
  // exported page has its object.
  struct PendingLink {
    int32_t number;
    int target;  // 0-based prepared page
    platform::AnsiString rect;
    platform::Extended top_px;  // below the top of the target page's drawing area
  };
  std::vector<PendingLink> links_;
  std::vector<int> page_indexes_;  // prepared page of each exported page
  void WriteLinks();
};

}  // namespace report

// TqvxRTFExport: the RTF export filter. All exported pages go into one
// layout matrix; Finish writes it as one table, row by row, with page
// sections, optional header and footer groups and pictures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/typinfo.h"
#include "platform/core/ustring.h"
#include "platform/graphics/color.h"
#include "report/export/filter_properties.h"
#include "report/model/export_filter.h"

namespace platform {
class TStream;
}

namespace report {

class TqvxIEMatrix;
class TqvxIEMObject;
class TqvxIEMStyle;

enum TqvxHeaderFooterMode : uint8_t { hfText, hfPrint, hfNone };
PLATFORM_TYPEINFO(TqvxHeaderFooterMode);

class TqvxRTFExport : public TqvxCustomExportFilter {
  PLATFORM_CLASS(TqvxRTFExport, TqvxCustomExportFilter)

 public:
  explicit TqvxRTFExport(platform::TComponent* owner);
  ~TqvxRTFExport() override;

  [[nodiscard]] platform::String GetDescription() const override;
  // The options dialog; mrOk at once when writing into a Stream.
  int32_t ShowModal() override;
  bool Start() override;
  void ExportObject(TqvxComponent* obj) override;
  // Writes the document; a failure is reported by the report's silent mode
  // (raised when there is no report) and leaves no partial file.
  void Finish() override;
  void Discard() noexcept override;
  void FinishPage(TqvxReportPage* page, int index) override;

  // The document of the prepared matrix (the matrix is not prepared here).
  // False when the user cancelled in the progress window (the document is
  // still closed).
  bool WriteDocument(platform::TStream& stream);

  [[nodiscard]] static platform::AnsiString EscapeRtfChars(const platform::AnsiString& text);
  [[nodiscard]] static platform::AnsiString EncodeNonAscii(const platform::String& text);

  bool ExportPageBreaks = true;
  bool ExportPictures = true;
  bool OpenAfterExport = false;
  bool Wysiwyg = true;
  bool ExportEMF = true;
  bool AutoSize = false;
  TqvxHeaderFooterMode HeaderFooterMode = hfText;
  platform::String Creator = u"Quavel";
  QVX_FILTER_OPTION(bool, ExportPageBreaks)
  QVX_FILTER_OPTION(bool, ExportPictures)
  QVX_FILTER_OPTION(bool, OpenAfterExport)
  QVX_FILTER_OPTION(bool, Wysiwyg)
  QVX_FILTER_OPTION(bool, ExportEMF)
  QVX_FILTER_OPTION(bool, AutoSize)
  QVX_FILTER_OPTION(platform::String, Creator)
  QVX_FILTER_OPTION(TqvxHeaderFooterMode, HeaderFooterMode)


 private:
  [[nodiscard]] platform::String ColorIndex(platform::TColor color);
  [[nodiscard]] platform::String FontIndex(const platform::String& name, int charset);
  [[nodiscard]] platform::String CellBorderWords(const TqvxIEMStyle& style);
  void BuildTables();
  void WriteLine(const platform::String& text);
  void WriteSectionProps(int page);
  void WriteRow(int y, int pass, int& page, double& scale);
  // No cell of row y shows anything: no text, frame, fill or picture.
  [[nodiscard]] bool BlankRow(int y) const;
  // Row y has a cell of the document's body.
  [[nodiscard]] bool BodyRow(int y) const;
  // Twips of the body rows of a page.
  [[nodiscard]] int64_t PageRowsHeight(int page) const;
  // Twips of the rows the header (or footer) pass writes.
  [[nodiscard]] int64_t BandRowsHeight(bool footer) const;
  [[nodiscard]] std::string TextCell(TqvxIEMObject& obj, int h, double scale);
  [[nodiscard]] std::string PictureCell(TqvxIEMObject& obj);

  std::unique_ptr<TqvxIEMatrix> matrix_;
  std::vector<platform::String> colors_;
  std::vector<platform::String> fonts_;
  std::vector<int> charsets_;
  platform::TStream* out_ = nullptr;
  std::string paragraph_;
};

}  // namespace report

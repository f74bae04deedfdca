// TqvxRTFExport: the RTF export filter. All exported pages go into one
// layout matrix; Finish writes it as one table, row by row, with page
// sections, optional header and footer groups and pictures.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

  // Grid cells the last WriteDocument read: the measure of its work.
  [[nodiscard]] int64_t CellsVisited() const { return cells_visited_; }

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
  void Write(std::string_view bytes);
  // Writes what Write has kept back.
  void Flush();
  void WriteSectionProps(int page);
  void WriteRow(int y, int pass, int& page, double& scale);
  // No cell of row y shows anything: no text, frame, fill or picture.
  [[nodiscard]] bool BlankRow(int y) const;
  // Row y has a cell of the document's body.
  [[nodiscard]] bool BodyRow(int y) const;
  // Twips of the body rows of each page.
  [[nodiscard]] std::vector<int64_t> PageRowsHeights() const;
  // Where each page's blank cells end, in twips from its row origin.
  [[nodiscard]] std::vector<int64_t> BlankCellEnds() const;
  // Twips of the rows the header (or footer) pass writes.
  [[nodiscard]] int64_t BandRowsHeight(bool footer) const;
  // The grid's cell (x, y), counted in CellsVisited.
  [[nodiscard]] int Cell(int x, int y) const;
  [[nodiscard]] std::string TextCell(TqvxIEMObject& obj, int h, double scale);
  [[nodiscard]] std::string PictureCell(TqvxIEMObject& obj);

  std::unique_ptr<TqvxIEMatrix> matrix_;
  std::vector<platform::String> colors_;
  std::vector<platform::String> fonts_;
  std::vector<int> charsets_;
  // Document numbers of the colours by RGB value and of the fonts by name.
  std::unordered_map<uint32_t, platform::String> color_numbers_;
  std::unordered_map<platform::String, platform::String> font_numbers_;
  platform::TStream* out_ = nullptr;
  std::string pending_;  // bytes not yet on out_
  std::string paragraph_;
  mutable int64_t cells_visited_ = 0;
  // Twips of the header and footer rows, and of each page's body rows.
  int64_t header_rows_ = 0;
  int64_t footer_rows_ = 0;
  std::vector<int64_t> page_rows_;
  std::vector<int64_t> blank_ends_;
};

}  // namespace report

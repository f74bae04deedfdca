// The report engine's printers: TqvxCustomPrinter (name, resolution,
// papers and bins, current paper, orientation, margins, canvas, the steps
// of a print job), TqvxPrinter over a printer of the system, the virtual
// printer (a 600-dpi A4 device that lets pages be laid out with no
// printer installed), and the list of printers with the current one.
// Sizes and margins are millimetres, the paper table tenths of a
// millimetre, resolutions dots per inch.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/classes/object.h"
#include "platform/core/types.h"
#include "platform/graphics/geometry.h"
#include "platform/printers/print_device.h"

namespace platform {
class TCanvas;
class TStringList;
}  // namespace platform

namespace report {

using platform::Extended;
using platform::TPrinterOrientation;
// The canvas of a printer: the layout scales fonts for it by its resolution.
using TqvxPrinterCanvas = platform::TPrinterCanvas;

inline constexpr int32_t kCustomPaper = 256;
inline constexpr int32_t kDefaultBin = 7;
// Duplex modes as the print options give them.
enum TqvxDuplexMode : uint8_t { dmNone, dmVertical, dmHorizontal, dmSimplex };

class TqvxCustomPrinter : public platform::TObject {
  PLATFORM_CLASS(TqvxCustomPrinter, platform::TObject)

 public:
  // The bin list starts with "Default" (7), the paper list with "Custom" (256).
  TqvxCustomPrinter(const platform::String& name, const platform::String& port);
  ~TqvxCustomPrinter() override;

  virtual void Init() = 0;
  virtual void Abort() = 0;
  virtual void BeginDoc() = 0;
  virtual void BeginPage() = 0;
  virtual void BeginRAWDoc() = 0;
  virtual void EndDoc() = 0;
  virtual void EndPage() = 0;
  virtual void EndRAWDoc() = 0;
  virtual void WriteRAWDoc(std::string_view buf) = 0;
  virtual void SetViewParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                             TPrinterOrientation orientation) = 0;
  virtual void SetPrintParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                              TPrinterOrientation orientation, int32_t bin, int32_t duplex, int32_t copies) = 0;
  virtual void PropertiesDlg() = 0;

  // List positions of a number, -1 when not listed.
  [[nodiscard]] int BinIndex(int32_t bin) const;
  [[nodiscard]] int PaperIndex(int32_t paper) const;
  // The number of a name (case ignored); the first entry's for others.
  [[nodiscard]] int32_t BinNameToNumber(const platform::String& bin) const;
  [[nodiscard]] int32_t PaperNameToNumber(const platform::String& paper) const;

  [[nodiscard]] int32_t Bin() const { return bin_; }
  [[nodiscard]] int32_t Duplex() const { return duplex_; }
  [[nodiscard]] platform::TStringList* Bins() const { return bins_.get(); }
  [[nodiscard]] platform::TStringList* Papers() const { return papers_.get(); }
  [[nodiscard]] platform::TCanvas* Canvas() const;
  [[nodiscard]] TPrinterOrientation DefOrientation() const { return def_orientation_; }
  [[nodiscard]] int32_t DefPaper() const { return def_paper_; }
  [[nodiscard]] Extended DefPaperWidth() const { return def_paper_width_; }
  [[nodiscard]] Extended DefPaperHeight() const { return def_paper_height_; }
  [[nodiscard]] int32_t DefBin() const { return def_bin_; }
  [[nodiscard]] int32_t DefDuplex() const { return def_duplex_; }
  [[nodiscard]] platform::TPoint DPI() const { return dpi_; }
  [[nodiscard]] const platform::String& FileName() const { return file_name_; }
  void SetFileName(const platform::String& value) { file_name_ = value; }
  [[nodiscard]] const platform::String& Name() const { return name_; }
  [[nodiscard]] int32_t Paper() const { return paper_; }
  [[nodiscard]] Extended PaperWidth() const { return paper_width_; }
  [[nodiscard]] Extended PaperHeight() const { return paper_height_; }
  [[nodiscard]] Extended LeftMargin() const { return left_margin_; }
  [[nodiscard]] Extended TopMargin() const { return top_margin_; }
  [[nodiscard]] Extended RightMargin() const { return right_margin_; }
  [[nodiscard]] Extended BottomMargin() const { return bottom_margin_; }
  [[nodiscard]] TPrinterOrientation Orientation() const { return orientation_; }
  [[nodiscard]] const platform::String& Port() const { return port_; }
  [[nodiscard]] const platform::String& Title() const { return title_; }
  void SetTitle(const platform::String& value) { title_ = value; }
  [[nodiscard]] bool Initialized() const { return initialized_; }
  [[nodiscard]] bool Printing() const { return printing_; }

 protected:
  // Takes the device that measures and prints; its canvas prints point
  // sizes true to size (the font takes the device's resolution before
  // each drawing).
  void SetDevice(std::unique_ptr<platform::TPrintDevice> device);
  void CanvasChanging(platform::TObject* sender);

  std::unique_ptr<platform::TPrintDevice> device_;

  int32_t bin_ = -1;
  int32_t duplex_ = -1;
  std::unique_ptr<platform::TStringList> bins_;
  TPrinterOrientation def_orientation_ = platform::poPortrait;
  int32_t def_paper_ = 0;
  Extended def_paper_height_ = 0;
  Extended def_paper_width_ = 0;
  int32_t def_duplex_ = 0;
  int32_t def_bin_ = 0;
  platform::TPoint dpi_{};
  platform::String file_name_;
  bool initialized_ = false;
  platform::String name_;
  int32_t paper_ = 0;
  std::unique_ptr<platform::TStringList> papers_;
  Extended paper_height_ = 0;
  Extended paper_width_ = 0;
  Extended left_margin_ = 0;
  Extended top_margin_ = 0;
  Extended right_margin_ = 0;
  Extended bottom_margin_ = 0;
  TPrinterOrientation orientation_ = platform::poPortrait;
  platform::String port_;
  bool printing_ = false;
  platform::String title_;
};

// Stands in when the system has no printer: documents go nowhere.
class TqvxVirtualPrinter : public TqvxCustomPrinter {
  PLATFORM_CLASS(TqvxVirtualPrinter, TqvxCustomPrinter)

 public:
  TqvxVirtualPrinter(const platform::String& name, const platform::String& port);

  // 600 x 600 dpi, A4 portrait, the papers of the table.
  void Init() override;
  void Abort() override {}
  void BeginDoc() override {}
  void BeginPage() override {}
  void BeginRAWDoc() override {}
  void EndDoc() override {}
  void EndPage() override {}
  void EndRAWDoc() override {}
  void WriteRAWDoc(std::string_view buf) override {}
  // A paper of the table takes its size (turned for landscape); 256 or an
  // unknown id takes the given size. Margins become 4 mm.
  void SetViewParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                     TPrinterOrientation orientation) override;
  void SetPrintParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                      TPrinterOrientation orientation, int32_t bin, int32_t duplex, int32_t copies) override;
  void PropertiesDlg() override {}
};

// A printer of the system.
class TqvxPrinter : public TqvxCustomPrinter {
  PLATFORM_CLASS(TqvxPrinter, TqvxCustomPrinter)

 public:
  TqvxPrinter(const platform::String& name, const platform::String& port);
  ~TqvxPrinter() override;

  // Opens the printer and reads its defaults, papers, bins and
  // capabilities; a printer that cannot be opened stays uninitialised.
  void Init() override;
  void Abort() override;
  // BeginDoc and BeginPage raise EPrinter with the device's message when
  // the document cannot be started or written.
  void BeginDoc() override;
  void BeginPage() override;
  void BeginRAWDoc() override;
  // Sends the document to the spooler; raises EPrinter with the spooler's
  // message when it cannot be written or is refused.
  void EndDoc() override;
  void EndPage() override;
  void EndRAWDoc() override;
  void WriteRAWDoc(std::string_view buf) override;
  void SetViewParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                     TPrinterOrientation orientation) override;
  void SetPrintParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                      TPrinterOrientation orientation, int32_t bin, int32_t duplex, int32_t copies) override;
  // The printer's properties dialog over what the spooler offers for the
  // queue (paper, source tray, orientation, two-sided printing). Confirmed,
  // the tray chosen becomes Bin, a changed two-sided mode Duplex (both win
  // over the print options until the document ends); cancelled, nothing
  // changes.
  void PropertiesDlg() override;

  // The settings of the next document; nil while uninitialised.
  [[nodiscard]] const platform::TDeviceMode* DeviceMode() const;
  // Reads resolution, paper size and margins; "Printer selected is not
  // valid" and False for a device without resolution.
  bool UpdateDeviceCaps();
};

class TqvxPrinters : public platform::TObject {
  PLATFORM_CLASS(TqvxPrinters, platform::TObject)

 public:
  // The system's printers with the default one current; without any, one
  // virtual printer named "Virtual".
  TqvxPrinters();
  ~TqvxPrinters() override;

  void FillPrinters();
  void Clear();
  // The first printer of that name (case ignored), -1 when none.
  [[nodiscard]] int IndexOf(const platform::String& name) const;
  [[nodiscard]] bool HasPhysicalPrinters() const { return has_physical_printers_; }
  // The names of the system's printers (empty with only the virtual one).
  [[nodiscard]] platform::TStringList* Printers() const { return printers_.get(); }
  [[nodiscard]] int PrinterIndex() const { return printer_index_; }
  // -1 selects the system default printer (none when there is none); the
  // printer chosen is initialised.
  void SetPrinterIndex(int value);
  // The current printer, nil for none.
  [[nodiscard]] TqvxCustomPrinter* Printer() const;
  [[nodiscard]] int Count() const { return static_cast<int>(printer_list_.size()); }

 private:
  [[nodiscard]] int DefaultPrinterIndex() const;

  bool has_physical_printers_ = false;
  std::unique_ptr<platform::TStringList> printers_;
  int printer_index_ = -1;
  std::vector<std::unique_ptr<TqvxCustomPrinter>> printer_list_;
};

[[nodiscard]] TqvxPrinters& qvxGlobalPrinters();
// The size of a paper of the table in millimetres; false for an id it lacks.
bool qvxFindPaperSize(int32_t paper_id, Extended& width, Extended& height);

}  // namespace report

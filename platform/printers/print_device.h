// The printers of the system and one always-present virtual printer, as
// devices: their papers and trays, their settings for a document (a device
// mode, with the system's numbers for papers, trays, orientation and duplex,
// as stored layouts and print options hold them), their capabilities at
// those settings, and print jobs whose pages are drawn on a TCanvas.
//
// System printers are the CUPS queues, printed through Qt Print Support
// (documents go to the spooler as PDF). The virtual printer is a 600-dpi
// A4 device: it measures like a printer on a machine without one, and its
// documents are discarded unless they are printed to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/classes/typinfo.h"
#include "platform/core/ustring.h"
#include "platform/graphics/painter_canvas.h"

namespace platform {

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };
PLATFORM_TYPEINFO(TPrinterOrientation);

// Device-mode values.
inline constexpr int32_t DMORIENT_PORTRAIT = 1;
inline constexpr int32_t DMORIENT_LANDSCAPE = 2;

inline constexpr int32_t DMPAPER_LETTER = 1;
inline constexpr int32_t DMPAPER_A4 = 9;
inline constexpr int32_t DMPAPER_A5 = 11;
inline constexpr int32_t DMPAPER_USER = 256;  // custom size; ids above are the printer's own papers

inline constexpr int32_t DMBIN_UPPER = 1;
inline constexpr int32_t DMBIN_LOWER = 2;
inline constexpr int32_t DMBIN_MIDDLE = 3;
inline constexpr int32_t DMBIN_MANUAL = 4;
inline constexpr int32_t DMBIN_ENVELOPE = 5;
inline constexpr int32_t DMBIN_ENVMANUAL = 6;
inline constexpr int32_t DMBIN_AUTO = 7;
inline constexpr int32_t DMBIN_TRACTOR = 8;
inline constexpr int32_t DMBIN_SMALLFMT = 9;
inline constexpr int32_t DMBIN_LARGEFMT = 10;
inline constexpr int32_t DMBIN_LARGECAPACITY = 11;
inline constexpr int32_t DMBIN_CASSETTE = 14;
inline constexpr int32_t DMBIN_FORMSOURCE = 15;
inline constexpr int32_t DMBIN_USER = 256;  // ids above are the printer's own trays

inline constexpr int32_t DMDUP_SIMPLEX = 1;
inline constexpr int32_t DMDUP_VERTICAL = 2;    // long edge
inline constexpr int32_t DMDUP_HORIZONTAL = 3;  // short edge

// The settings of a document.
struct TDeviceMode {
  int32_t Orientation = DMORIENT_PORTRAIT;
  int32_t PaperSize = DMPAPER_A4;
  // Tenths of a millimetre, portrait; used for DMPAPER_USER only.
  int32_t PaperWidth = 0;
  int32_t PaperLength = 0;
  int32_t Copies = 1;
  bool Collate = false;
  int32_t DefaultSource = DMBIN_AUTO;
  int32_t Duplex = DMDUP_SIMPLEX;
  friend bool operator==(const TDeviceMode&, const TDeviceMode&) = default;
};

// A paper of a printer: its id, name and portrait size in tenths of a
// millimetre.
struct TPaperInfo {
  int32_t Id = 0;
  String Name;
  int32_t Width = 0;
  int32_t Height = 0;
};

struct TBinInfo {
  int32_t Number = 0;
  String Name;
};

// The device's capabilities at its current settings, in device pixels.
struct TDeviceCaps {
  int32_t LogPixelsX = 0;
  int32_t LogPixelsY = 0;
  int32_t PhysicalWidth = 0;  // the whole sheet
  int32_t PhysicalHeight = 0;
  int32_t PhysicalOffsetX = 0;  // the printable area's corner on the sheet
  int32_t PhysicalOffsetY = 0;
  int32_t HorzRes = 0;  // the printable area
  int32_t VertRes = 0;
};

struct TPrinterInfo {
  String Name;
  String Port;
  bool IsDefault = false;
};

// The name of the virtual printer.
inline constexpr std::u16string_view kVirtualPrinterName = u"Virtual";

// The system's printers in the spooler's order (the virtual printer is not
// among them).
[[nodiscard]] std::vector<TPrinterInfo> EnumPrinters();
// The system default printer, "" when there is none.
[[nodiscard]] String DefaultPrinterName();
// A paper of the system's table by id: name and portrait size in tenths of
// a millimetre; false for an id the table lacks.
bool FindStandardPaper(int32_t id, TPaperInfo& paper);

class TPrintDevice;

// The document-properties dialog of a printer, installed by the windowing
// layer: it lets the user change `mode` (paper, orientation, tray, duplex,
// copies) and answers false when cancelled.
using TPrinterPropertiesDialog = std::function<bool(const TPrintDevice& device, TDeviceMode& mode)>;
void SetPrinterPropertiesDialog(TPrinterPropertiesDialog dialog);

// The canvas of a print device. Its origin is the corner of the printable
// area; it draws on the current page of a document and measures at the
// device's resolution at any time (outside a page drawing does nothing).
class TPrinterCanvas : public TPainterCanvas {
  PLATFORM_CLASS(TPrinterCanvas, TPainterCanvas)

 public:
  explicit TPrinterCanvas(TPrintDevice* device);
  ~TPrinterCanvas() override;

  [[nodiscard]] TPrintDevice* Device() const { return device_; }
  [[nodiscard]] int32_t PixelsPerInchX() const override;
  [[nodiscard]] int32_t PixelsPerInchY() const override;
  [[nodiscard]] TRect DeviceRect() const override;

 protected:
  QPainter* BeginPaint() override;
  void EndPaint() override;
  QImage* DeviceImage() override { return nullptr; }
  [[nodiscard]] bool DrawsTextAsGlyphs() const override { return true; }

 private:
  TPrintDevice* device_;
};

class TPrintDevice {
 public:
  // A system printer; nullptr when the system does not know the name.
  [[nodiscard]] static std::unique_ptr<TPrintDevice> Open(const String& name);
  // A new virtual printer: 600 x 600 dpi, A4 portrait, 4 mm unprintable
  // margins, the papers of the system's table, one tray.
  [[nodiscard]] static std::unique_ptr<TPrintDevice> OpenVirtual();
  ~TPrintDevice();
  TPrintDevice(const TPrintDevice&) = delete;
  TPrintDevice& operator=(const TPrintDevice&) = delete;

  [[nodiscard]] const String& Name() const;
  [[nodiscard]] bool IsVirtual() const;
  [[nodiscard]] const TDeviceMode& DefaultMode() const;
  [[nodiscard]] const std::vector<TPaperInfo>& Papers() const;
  [[nodiscard]] const std::vector<TBinInfo>& Bins() const;
  [[nodiscard]] std::vector<int32_t> Resolutions() const;

  // The settings of the next document. During a document they take effect
  // at the next StartPage; a page whose paper, tray, duplex or copies differ
  // from the page before goes to the spooler as a new job of the same title
  // (the spooler takes them once per job). A paper id that neither the printer nor the system's
  // table knows selects the default paper.
  [[nodiscard]] const TDeviceMode& Mode() const;
  void SetMode(const TDeviceMode& mode);
  [[nodiscard]] TDeviceCaps Caps() const;

  // Owned by the device.
  [[nodiscard]] TPrinterCanvas* Canvas() const;

  // A document. `file_name` non-empty prints to that file (PDF) instead of
  // the printer. Each call answers whether it succeeded (LastError says
  // why not); EndDoc sends the document to the spooler, Abort drops it.
  bool BeginDoc(const String& title, const String& file_name = String());
  bool StartPage();
  bool EndPage();
  bool EndDoc();
  bool Abort();
  [[nodiscard]] bool Printing() const;
  [[nodiscard]] bool PageOpen() const;
  // Pages started in the current document.
  [[nodiscard]] int32_t PageNumber() const;
  // Why the last document or raw-document call failed.
  [[nodiscard]] const String& LastError() const;

  // The printer's document-properties dialog over Mode() (see
  // SetPrinterPropertiesDialog): true when it was confirmed and Mode() holds
  // the choices; false when cancelled or when no dialog is installed.
  bool PropertiesDialog();

  // A document of bytes the printer takes as they are (no filtering).
  bool BeginRawDoc(const String& title);
  bool WriteRaw(std::string_view bytes);
  bool EndRawDoc();

  struct Impl;
  [[nodiscard]] Impl& impl() const { return *impl_; }

 private:
  explicit TPrintDevice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

// Printers and the printer list.
#include "report/model/printers.h"

#include <cfenv>

#include "platform/classes/class_describer.h"
#include "platform/classes/string_list.h"
#include "platform/core/format.h"
#include "platform/core/math.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/printers/printer.h"
#include "report/model/resources.h"
#include "report/model/utils.h"

namespace report {

using namespace platform;

// Lists the printers and turns page settings into paper sizes, margins and device modes.
// TqvxPrinters opens a printer when it is selected, and holds a single virtual printer if the
// system reports none. A real printer sends settings to its device and reads the paper size and
// margins back from it, while the virtual one takes them from the paper table; both fill the same
// base-class fields, in millimetres. A print run calls SetPrintParams, BeginDoc, a BeginPage and
// EndPage per page, then EndDoc. EndDoc puts the default bin and duplex back, so the next document
// needs SetPrintParams again.
PLATFORM_CLASS_INFO(TqvxCustomPrinter) {}
PLATFORM_CLASS_INFO(TqvxVirtualPrinter) {}
PLATFORM_CLASS_INFO(TqvxPrinter) {}
PLATFORM_CLASS_INFO(TqvxPrinters) {}

namespace {

// The paper table: id, width and height in tenths of a millimetre; the
// names come from the system's table of standard papers. Ids 48 and 49
// are absent.
struct PaperRow {
  int32_t id;
  int32_t width;
  int32_t height;
};
constexpr PaperRow kPapers[] = {
    {1, 2159, 2794},  {2, 2159, 2794},  {3, 2794, 4318},  {4, 4318, 2794},  {5, 2159, 3556},  {6, 1397, 2159},
    {7, 1842, 2667},  {8, 2970, 4200},  {9, 2100, 2970},  {10, 2100, 2970}, {11, 1480, 2100}, {12, 2500, 3540},
    {13, 1820, 2570}, {14, 2159, 3302}, {15, 2150, 2750}, {16, 2540, 3556}, {17, 2794, 4318}, {18, 2159, 2794},
    {19, 984, 2254},  {20, 1048, 2413}, {21, 1143, 2635}, {22, 1207, 2794}, {23, 1270, 2921}, {24, 4318, 5588},
    {25, 5588, 8636}, {26, 8636, 11176}, {27, 1100, 2200}, {28, 1620, 2290}, {29, 3240, 4580}, {30, 2290, 3240},
    {31, 1140, 1620}, {32, 1140, 2290}, {33, 2500, 3530}, {34, 1760, 2500}, {35, 1760, 1250}, {36, 1100, 2300},
    {37, 984, 1905},  {38, 920, 1651},  {39, 3778, 2794}, {40, 2159, 3048}, {41, 2159, 3302}, {42, 2500, 3530},
    {43, 1000, 1480}, {44, 2286, 2794}, {45, 2540, 2794}, {46, 3810, 2794}, {47, 2200, 2200}, {50, 2355, 3048},
    {51, 2355, 3810}, {52, 2969, 4572}, {53, 2354, 3223}, {54, 2101, 2794}, {55, 2100, 2970}, {56, 2355, 3048},
    {57, 2270, 3560}, {58, 3050, 4870}, {59, 2159, 3223}, {60, 2100, 3300}, {61, 1480, 2100}, {62, 1820, 2570},
    {63, 3220, 4450}, {64, 1740, 2350}, {65, 2010, 2760}, {66, 4200, 5940}, {67, 2970, 4200}, {68, 3220, 4450},
};
// Ids 1 to 68 without 48 and 49 make 66 rows, so a row lost or added in an edit stops the build.
static_assert(std::size(kPapers) == 66);

// In millimetres, used for the four sides, as there is no device to ask.
constexpr Extended kVirtualMargin = 4;

// The name of a row of the paper table: the system's name of the paper,
// else its size in millimetres.
String PaperRowName(const PaperRow& row) {
  TPaperInfo paper;
  if (FindStandardPaper(row.id, paper) && !paper.Name.empty()) return paper.Name;
  // Tenths become millimetres here: 2159 and 2794 give "215.9 x 279.4 mm".
  return Format(u"%g x %g mm", {row.width / 10.0, row.height / 10.0});
}

// Stores the number in the list's object pointer itself. There is no object behind it, so it must
// not be dereferenced or freed, and the lists must not own their objects.
TObject* NumberObject(int32_t n) { return reinterpret_cast<TObject*>(static_cast<intptr_t>(n)); }
int32_t NumberOf(const TStringList& list, int i) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(list.Objects(i)));
}

// Answers the position in the list, not the number, and -1 when the number is absent.
int IndexOfNumber(const TStringList& list, int32_t n) {
  for (int i = 0; i < list.Count(); ++i) {
    if (NumberOf(list, i) == n) return i;
  }
  return -1;
}

// Compares without regard to case. An unknown name gives the first entry's number, which is the
// default bin or the custom paper, as the constructor adds those first.
int32_t NumberOfName(const TStringList& list, const String& name) {
  for (int i = 0; i < list.Count(); ++i) {
    if (AnsiCompareText(list.Strings(i), name) == 0) return NumberOf(list, i);
  }
  return list.Count() > 0 ? NumberOf(list, 0) : 0;
}

// Gives whole millimetres: 4960 dots at 600 dpi are 209.97, so 210. The dpi must not be zero;
// UpdateDeviceCaps checks that before calling.
Extended RoundMm(Extended dots, int32_t dpi) { return static_cast<Extended>(Round(dots / dpi * 25.4L)); }

}  // namespace

// Leaves width and height untouched when the id is not in the table, so callers have to look at
// the result.
bool qvxFindPaperSize(int32_t paper_id, Extended& width, Extended& height) {
  for (const PaperRow& row : kPapers) {
    if (row.id != paper_id) continue;
    width = row.width / 10.0L;
    height = row.height / 10.0L;
    return true;
  }
  return false;
}

// --- TqvxCustomPrinter -------------------------------------------------------------

TqvxCustomPrinter::TqvxCustomPrinter(const String& name, const String& port)
    : bins_(std::make_unique<TStringList>()), name_(name), papers_(std::make_unique<TStringList>()), port_(port) {
  // These two entries must stay first in their lists, since NumberOfName falls back on entry 0.
  bins_->AddObject(qvxSharedResources().Get(u"prDefault"), NumberObject(kDefaultBin));
  papers_->AddObject(qvxSharedResources().Get(u"prCustom"), NumberObject(kCustomPaper));
}

TqvxCustomPrinter::~TqvxCustomPrinter() = default;

// Takes ownership of the device, null included, and hooks its canvas so that fonts follow the
// device's resolution.
void TqvxCustomPrinter::SetDevice(std::unique_ptr<TPrintDevice> device) {
  device_ = std::move(device);
  if (device_ != nullptr) device_->Canvas()->SetOnChanging(TNotifyEvent::Bind<&TqvxCustomPrinter::CanvasChanging>(this));
}

// Brings the canvas font to the device's resolution at an unchanged point size: a 10-point font
// made for 96 dpi stays 10 points at 600.
void TqvxCustomPrinter::CanvasChanging(TObject* sender) {
  TCanvas* canvas = device_->Canvas();
  TFont* font = canvas->Font();
  const int32_t dpi = canvas->PixelsPerInchY();
  // Once the resolutions agree there is nothing to do, which also ends any further call set off by
  // the font changes below.
  if (dpi <= 0 || font->PixelsPerInch() == dpi) return;
  // Read before the resolution changes, so that the same point size can be set again afterwards.
  const int32_t size = font->Size();
  font->SetPixelsPerInch(dpi);
  font->SetSize(size);
}

// Null until a device has been opened, so callers have to check it.
TCanvas* TqvxCustomPrinter::Canvas() const { return device_ != nullptr ? device_->Canvas() : nullptr; }

int TqvxCustomPrinter::BinIndex(int32_t bin) const { return IndexOfNumber(*bins_, bin); }
int TqvxCustomPrinter::PaperIndex(int32_t paper) const { return IndexOfNumber(*papers_, paper); }
int32_t TqvxCustomPrinter::BinNameToNumber(const String& bin) const { return NumberOfName(*bins_, bin); }
int32_t TqvxCustomPrinter::PaperNameToNumber(const String& paper) const { return NumberOfName(*papers_, paper); }

// --- TqvxVirtualPrinter -------------------------------------------------------------

TqvxVirtualPrinter::TqvxVirtualPrinter(const String& name, const String& port) : TqvxCustomPrinter(name, port) {
  // A canvas that measures at 600 dpi.
  SetDevice(TPrintDevice::OpenVirtual());
}

void TqvxVirtualPrinter::Init() {
  // A second run would append the papers to the list again.
  if (initialized_) return;
  dpi_ = TPoint{600, 600};
  def_paper_ = paper_ = DMPAPER_A4;
  def_orientation_ = orientation_ = poPortrait;
  def_paper_width_ = paper_width_ = 210;
  def_paper_height_ = paper_height_ = 297;
  left_margin_ = top_margin_ = right_margin_ = bottom_margin_ = kVirtualMargin;
  for (const PaperRow& row : kPapers) papers_->AddObject(PaperRowName(row), NumberObject(row.id));
  bin_ = -1;
  duplex_ = -1;
  initialized_ = true;
}

void TqvxVirtualPrinter::SetViewParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                                       TPrinterOrientation orientation) {
  Extended width = 0;
  Extended height = 0;
  // A paper in the table takes its size from there and ignores the one passed in. An unknown id is
  // treated like custom paper.
  if (paper_size != kCustomPaper && qvxFindPaperSize(paper_size, width, height)) {
    // The table is not turned for landscape: 210 by 297 becomes 297 by 210 here. Custom sizes
    // below are used as given, without a swap.
    if (orientation == poLandscape) std::swap(width, height);
    paper_width_ = width;
    paper_height_ = height;
    paper_ = paper_size;
  } else {
    paper_width_ = paper_width;
    paper_height_ = paper_height;
    paper_ = kCustomPaper;
  }
  orientation_ = orientation;
  left_margin_ = top_margin_ = right_margin_ = bottom_margin_ = kVirtualMargin;
}

void TqvxVirtualPrinter::SetPrintParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                                        TPrinterOrientation orientation, int32_t bin, int32_t duplex,
                                        int32_t copies) {
  SetViewParams(paper_size, paper_width, paper_height, orientation);
  bin_ = bin;
}

// --- TqvxPrinter ----------------------------------------------------------------------

TqvxPrinter::TqvxPrinter(const String& name, const String& port) : TqvxCustomPrinter(name, port) {}

TqvxPrinter::~TqvxPrinter() {
  // Goes to the device directly, because this class's own Abort continues into EndDoc, which can
  // throw, and a destructor must not.
  if (device_ != nullptr && device_->Printing()) device_->Abort();
}

const TDeviceMode* TqvxPrinter::DeviceMode() const { return device_ != nullptr ? &device_->Mode() : nullptr; }

void TqvxPrinter::Init() {
  if (initialized_) return;
  std::unique_ptr<TPrintDevice> device = TPrintDevice::Open(name_);
  // initialized_ stays false after a failure, so selecting the printer again makes another
  // attempt.
  if (device == nullptr) return;
  SetDevice(std::move(device));
  if (!UpdateDeviceCaps()) {
    // Without a device the other methods do nothing, so a printer with unusable caps acts like one
    // never opened.
    device_.reset();
    return;
  }
  const TDeviceMode& mode = device_->DefaultMode();
  def_paper_ = mode.PaperSize;
  def_bin_ = mode.DefaultSource;
  def_duplex_ = mode.Duplex;
  paper_ = def_paper_;
  // The default size comes from the fields UpdateDeviceCaps has just filled, so it must be copied
  // after that call and before any settings change.
  def_paper_width_ = paper_width_;
  def_paper_height_ = paper_height_;
  def_orientation_ = mode.Orientation == DMORIENT_PORTRAIT ? poPortrait : poLandscape;
  orientation_ = def_orientation_;
  for (const TPaperInfo& paper : device_->Papers()) {
    // The constructor has already added the custom paper, and below the default bin; skipping them
    // avoids duplicates.
    if (paper.Id != kCustomPaper) papers_->AddObject(paper.Name, NumberObject(paper.Id));
  }
  for (const TBinInfo& bin : device_->Bins()) {
    if (bin.Number != kDefaultBin) bins_->AddObject(bin.Name, NumberObject(bin.Number));
  }
  // -1 means that nothing has been chosen in the properties dialog, so SetPrintParams uses the
  // report's values.
  bin_ = -1;
  duplex_ = -1;
  initialized_ = true;
}

// Reads the resolution, paper size and margins of the device's current mode, so it has to run
// after each SetMode that may change them.
bool TqvxPrinter::UpdateDeviceCaps() {
  const TDeviceCaps caps = device_->Caps();
  dpi_ = TPoint{caps.LogPixelsX, caps.LogPixelsY};
  // Checked before the conversions below, which divide by these values.
  if (caps.LogPixelsX == 0 || caps.LogPixelsY == 0) {
    qvxShowErrorBox(u"Printer selected is not valid");
    return false;
  }
  paper_height_ = RoundMm(caps.PhysicalHeight, caps.LogPixelsY);
  paper_width_ = RoundMm(caps.PhysicalWidth, caps.LogPixelsX);
  left_margin_ = RoundMm(caps.PhysicalOffsetX, caps.LogPixelsX);
  top_margin_ = RoundMm(caps.PhysicalOffsetY, caps.LogPixelsY);
  // What the left margin and the printable width leave over: paper 210, printable 4800 dots at 600
  // dpi (203) and left margin 4 give 3.
  right_margin_ = paper_width_ - RoundMm(caps.HorzRes, caps.LogPixelsX) - left_margin_;
  bottom_margin_ = paper_height_ - RoundMm(caps.VertRes, caps.LogPixelsY) - top_margin_;
  return true;
}

void TqvxPrinter::SetViewParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                                TPrinterOrientation orientation) {
  // An uninitialised printer has no settings to change.
  if (device_ == nullptr) return;
  if (paper_size == kCustomPaper) {
    // Calls itself once with A4 to get resolution and margins from the device, then puts the
    // custom size over the A4 one. The shared lines at the end replace A4 with the custom paper
    // id.
    SetViewParams(DMPAPER_A4, paper_width, paper_height, orientation);
    paper_width_ = paper_width;
    paper_height_ = paper_height;
  } else {
    // Changes a copy of the mode; the device sees nothing until SetMode.
    TDeviceMode mode = device_->Mode();
    mode.Orientation = orientation == poPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
    mode.PaperSize = paper_size;
    device_->SetMode(mode);
    // On failure paper_ and orientation_ keep their former values.
    if (!UpdateDeviceCaps()) return;
  }
  paper_ = paper_size;
  orientation_ = orientation;
}

void TqvxPrinter::SetPrintParams(int32_t paper_size, Extended paper_width, Extended paper_height,
                                 TPrinterOrientation orientation, int32_t bin, int32_t duplex, int32_t copies) {
  if (device_ == nullptr) return;
  TDeviceMode mode = device_->Mode();
  mode.Orientation = orientation == poPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
  mode.PaperSize = paper_size;
  mode.Copies = copies;
  if (paper_size == kCustomPaper) {
    // The mode counts in tenths of a millimetre, so 210 becomes 2100.
    const int32_t length = static_cast<int32_t>(Round(paper_height * 10));
    const int32_t width = static_cast<int32_t>(Round(paper_width * 10));
    // The mode gets the upright size, with the orientation beside it: a landscape page 297 wide
    // and 210 high is sent as length 2970 and width 2100.
    mode.PaperLength = orientation == poPortrait ? length : width;
    mode.PaperWidth = orientation == poPortrait ? width : length;
  } else {
    // The mode is copied from the current one, so a custom size from an earlier call would
    // otherwise stay in it.
    mode.PaperLength = 0;
    mode.PaperWidth = 0;
  }
  // A bin chosen in the properties dialog wins; "Default" is the printer's own.
  int32_t source = bin_ != -1 ? bin_ : bin;
  // Comes after the choice above, so a default bin picked in the dialog is replaced too.
  if (source == kDefaultBin) source = def_bin_;
  mode.DefaultSource = source;
  // dmNone takes the printer's default; dmVertical 1, dmHorizontal 2 and
  // dmSimplex 3 are the device values 2, 3 and 4, and 4 is simplex (1).
  int32_t device_duplex = duplex == dmNone ? def_duplex_ : duplex + 1;
  if (device_duplex == 4) device_duplex = DMDUP_SIMPLEX;
  // Applied last, because a value from the dialog is already a device value and must not go
  // through the conversion.
  if (duplex_ != -1) device_duplex = duplex_;
  mode.Duplex = device_duplex;
  device_->SetMode(mode);
  if (UpdateDeviceCaps()) {
    paper_ = paper_size;
    orientation_ = orientation;
  }
}

// Keeps the user's choices for the next document: SetPrintParams prefers them and EndDoc drops
// them. Cancelling changes nothing.
void TqvxPrinter::PropertiesDlg() {
  if (device_ == nullptr) return;
  const int32_t duplex = device_->Mode().Duplex;
  if (!device_->PropertiesDialog()) return;
  bin_ = device_->Mode().DefaultSource;
  // Only a changed duplex counts as a choice; otherwise the report's own setting still applies.
  if (device_->Mode().Duplex != duplex) duplex_ = device_->Mode().Duplex;
  UpdateDeviceCaps();
}

void TqvxPrinter::BeginDoc() {
  if (device_ == nullptr) return;
  // The title falls back to a fixed one when empty; a refused document throws before printing_ is
  // set.
  if (!device_->BeginDoc(title_.empty() ? String(u"Quavel Document") : title_, file_name_)) {
    throw EPrinter(device_->LastError());
  }
  printing_ = true;
}

void TqvxPrinter::BeginPage() {
  // An output file that cannot be written shows at the first page.
  if (device_ != nullptr && !device_->StartPage()) throw EPrinter(device_->LastError());
}

void TqvxPrinter::EndPage() {
  if (device_ != nullptr) device_->EndPage();
}

// Closes the document, then resets the printer whether or not that worked, and only then reports a
// failure.
void TqvxPrinter::EndDoc() {
  if (device_ == nullptr) return;
  // The document ends with floating-point exceptions masked. A document the
  // spooler refuses is reported once the printer is ready for the next one.
  std::fenv_t env;
  std::feholdexcept(&env);
  // With no document open this counts as success, so EndDoc can be called just for the reset.
  const bool ended = !device_->Printing() || device_->EndDoc();
  // Fetched at once, before the SetMode below can replace the device's last error.
  const String error = ended ? String() : device_->LastError();
  // Brings back the caller's floating-point settings, exception masks included.
  std::fesetenv(&env);
  printing_ = false;
  bin_ = -1;
  duplex_ = -1;
  TDeviceMode mode = device_->Mode();
  mode.DefaultSource = def_bin_;
  mode.Duplex = def_duplex_;
  device_->SetMode(mode);
  if (!ended) throw EPrinter(error);
}

// Drops the open document, if any, and leaves the reset of bin, duplex and printing_ to EndDoc.
void TqvxPrinter::Abort() {
  if (device_ != nullptr && device_->Printing()) device_->Abort();
  EndDoc();
}

// Raw documents bypass pages and modes: printing_ is not set, and EndRAWDoc resets nothing.
void TqvxPrinter::BeginRAWDoc() {
  if (device_ != nullptr) device_->BeginRawDoc(title_);
}

void TqvxPrinter::WriteRAWDoc(std::string_view buf) {
  if (device_ != nullptr) device_->WriteRaw(buf);
}

void TqvxPrinter::EndRAWDoc() {
  if (device_ != nullptr) device_->EndRawDoc();
}

// --- TqvxPrinters ----------------------------------------------------------------------

TqvxPrinters::TqvxPrinters() : printers_(std::make_unique<TStringList>()) {
  FillPrinters();
  if (!printer_list_.empty()) {
    has_physical_printers_ = true;
    const int index = DefaultPrinterIndex();
    // Selects the system's default printer, or the first one when there is no default or it is not
    // in the list.
    SetPrinterIndex(index >= 0 ? index : 0);
  } else {
    // Keeps the list from being empty, so there is a printer to lay pages out for; printers_ gets
    // no entry for it.
    printer_list_.push_back(std::make_unique<TqvxVirtualPrinter>(qvxSharedResources().Get(u"prVirtual"), String()));
    has_physical_printers_ = false;
    SetPrinterIndex(0);
  }
}

TqvxPrinters::~TqvxPrinters() = default;

// Creates the printers without opening them. Both lists grow together, so an index means the same
// printer in each.
void TqvxPrinters::FillPrinters() {
  Clear();
  for (const TPrinterInfo& info : EnumPrinters()) {
    printer_list_.push_back(std::make_unique<TqvxPrinter>(info.Name, String()));
    printers_->Add(info.Name);
  }
}

// Destroys the printers, so pointers obtained from Printer() are no longer valid, and a new one
// has to be selected.
void TqvxPrinters::Clear() {
  printer_list_.clear();
  printers_->Clear();
  printer_index_ = -1;
}

int TqvxPrinters::IndexOf(const String& name) const {
  for (size_t i = 0; i < printer_list_.size(); ++i) {
    if (AnsiCompareText(printer_list_[i]->Name(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Answers -1 both when the system names no default printer and when that name is not in the list.
int TqvxPrinters::DefaultPrinterIndex() const {
  const String name = DefaultPrinterName();
  return name.empty() ? -1 : IndexOf(name);
}

void TqvxPrinters::SetPrinterIndex(int value) {
  // -1 asks for the default printer and may stay -1 if there is none; Printer() then answers null.
  if (value == -1) value = DefaultPrinterIndex();
  // An index outside the list selects nothing.
  if (value < -1 || value >= static_cast<int>(printer_list_.size())) value = -1;
  printer_index_ = value;
  // Opens the printer at its first selection; later calls return at once if that succeeded.
  if (value != -1) printer_list_[static_cast<size_t>(value)]->Init();
}

TqvxCustomPrinter* TqvxPrinters::Printer() const {
  return printer_index_ < 0 ? nullptr : printer_list_[static_cast<size_t>(printer_index_)].get();
}

// The first call builds the list, which asks the system for its printers and opens the selected
// one.
TqvxPrinters& qvxGlobalPrinters() {
  // Never destroyed: printers hold toolkit objects that must not outlive it.
  static auto* printers = new TqvxPrinters();
  return *printers;
}

}  // namespace report

// The class library's printer object over the print devices.
#include "platform/printers/printer.h"

#include "platform/classes/class_describer.h"

namespace platform {

// Keeps a list of printer names beside a list of devices, index for index, and prints through
// whichever device the current index picks. Fill builds both lists on first use, and most calls
// reach it through Device, which also opens the chosen system printer when first needed. One flag,
// checked by CheckPrinting, enforces the order BeginDoc, NewPage as needed, then EndDoc or Abort,
// and locks the selection meanwhile.
PLATFORM_CLASS_INFO(TPrinter) {}

namespace {

constexpr char16_t kPrinting[] = u"Printing in progress";
constexpr char16_t kNotPrinting[] = u"Printer is not currently printing";
constexpr char16_t kIndexError[] = u"Printer index out of range";
constexpr char16_t kInvalidPrinter[] = u"Printer selected is not valid";

// The holder is allocated once and never deleted, so a printer still in it at program exit is not
// destroyed then.
std::unique_ptr<TPrinter>& GlobalPrinter() {
  static auto* printer = new std::unique_ptr<TPrinter>();
  return *printer;
}

}  // namespace

TPrinter::TPrinter() : printers_(std::make_unique<TStringList>()) {}

TPrinter::~TPrinter() {
  if (printing_) Abort();
}

// A filled list holds at least the virtual printer, so an empty devices_ means not yet listed.
// System printers get a null slot that Device fills later.
void TPrinter::Fill() {
  if (!devices_.empty()) return;
  printers_->Clear();
  default_index_ = -1;
  for (const TPrinterInfo& info : EnumPrinters()) {
    if (info.IsDefault) default_index_ = printers_->Count();
    printers_->Add(info.Name);
    devices_.push_back(nullptr);
  }
  printers_->Add(String(kVirtualPrinterName));
  devices_.push_back(TPrintDevice::OpenVirtual());
  // Without a reported default the first system printer is taken: two printers give size 3 and
  // index 0. With none, size is 1 and the virtual printer's index, 0, is used.
  if (default_index_ < 0) default_index_ = devices_.size() > 1 ? 0 : printers_->Count() - 1;
  if (index_ < 0) index_ = default_index_;
}

TStrings* TPrinter::Printers() {
  Fill();
  return printers_.get();
}

// Destroys the opened devices, so pointers from Device or Canvas and any changed settings are
// lost.
void TPrinter::Refresh() {
  CheckPrinting(false);
  devices_.clear();
  index_ = -1;
  Fill();
}

int32_t TPrinter::PrinterIndex() {
  Fill();
  return index_;
}

void TPrinter::SetPrinterIndex(int32_t value) {
  CheckPrinting(false);
  Fill();
  if (value == -1) value = default_index_;
  if (value < 0 || value >= printers_->Count()) throw EPrinter(kIndexError);
  index_ = value;
}

TPrintDevice* TPrinter::Device() {
  Fill();
  std::unique_ptr<TPrintDevice>& device = devices_[static_cast<size_t>(index_)];
  if (!device) device = TPrintDevice::Open(printers_->Strings(index_));
  if (!device) throw EPrinter(kInvalidPrinter);
  return device.get();
}

TPrinterOrientation TPrinter::Orientation() {
  return Device()->Mode().Orientation == DMORIENT_LANDSCAPE ? poLandscape : poPortrait;
}

// Allowed during a document, unlike SetCopies; the device applies it from the next StartPage.
void TPrinter::SetOrientation(TPrinterOrientation value) {
  TDeviceMode mode = Device()->Mode();
  mode.Orientation = value == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  Device()->SetMode(mode);
}

int32_t TPrinter::Copies() { return Device()->Mode().Copies; }

void TPrinter::SetCopies(int32_t value) {
  CheckPrinting(false);
  TDeviceMode mode = Device()->Mode();
  mode.Copies = value;
  Device()->SetMode(mode);
}

TCanvas* TPrinter::Canvas() { return Device()->Canvas(); }
int32_t TPrinter::PageWidth() { return Device()->Caps().HorzRes; }
int32_t TPrinter::PageHeight() { return Device()->Caps().VertRes; }

void TPrinter::CheckPrinting(bool value) const {
  if (printing_ != value) throw EPrinter(value ? kNotPrinting : kPrinting);
}

void TPrinter::BeginDoc() {
  CheckPrinting(false);
  TPrintDevice* device = Device();
  aborted_ = false;
  page_number_ = 1;
  if (!device->BeginDoc(title_, file_name_) || !device->StartPage()) {
    // Copied before Abort, since LastError returns a reference into the device.
    String error = device->LastError();
    device->Abort();
    throw EPrinter(error);
  }
  printing_ = true;
}

void TPrinter::NewPage() {
  CheckPrinting(true);
  TPrintDevice* device = Device();
  device->EndPage();
  if (!device->StartPage()) throw EPrinter(device->LastError());
  ++page_number_;
}

void TPrinter::EndDoc() {
  CheckPrinting(true);
  TPrintDevice* device = Device();
  device->EndPage();
  // State is reset before the spooler call, so a throw still leaves the object ready for another
  // BeginDoc.
  printing_ = false;
  aborted_ = false;
  page_number_ = 0;
  if (!device->EndDoc()) throw EPrinter(device->LastError());
}

void TPrinter::Abort() {
  CheckPrinting(true);
  Device()->Abort();
  printing_ = false;
  aborted_ = true;
  page_number_ = 0;
}

TPrinter* Printer() {
  std::unique_ptr<TPrinter>& printer = GlobalPrinter();
  if (!printer) printer = std::make_unique<TPrinter>();
  return printer.get();
}

std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer) {
  std::unique_ptr<TPrinter> old = std::move(GlobalPrinter());
  GlobalPrinter() = std::move(printer);
  return old;
}

}  // namespace platform

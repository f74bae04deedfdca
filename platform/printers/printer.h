// TPrinter: the class library's printer object. It lists the system's
// printers followed by the virtual printer, selects one, and prints
// documents page by page on its canvas with the selected printer's
// orientation and copies. `Printer()` is the process-wide instance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/object.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/printers/print_device.h"

namespace platform {

PLATFORM_DECLARE_EXCEPTION(EPrinter, Exception);

class TPrinter : public TObject {
  PLATFORM_CLASS(TPrinter, TObject)

 public:
  TPrinter();
  ~TPrinter() override;

  // The system's printers, then "Virtual" (always last, always there).
  [[nodiscard]] TStrings* Printers();
  // Lists the printers again; the selection goes back to the default.
  void Refresh();
  // -1 on reading never happens; writing -1 selects the system default
  // printer, or the virtual printer when there is none. Raises EPrinter
  // "Printer index out of range" for other values outside the list and
  // "Printing in progress" during a document.
  [[nodiscard]] int32_t PrinterIndex();
  void SetPrinterIndex(int32_t value);
  // The selected printer, opened on first use. Raises EPrinter "Printer
  // selected is not valid" when the system cannot open it.
  [[nodiscard]] TPrintDevice* Device();

  [[nodiscard]] TPrinterOrientation Orientation();
  void SetOrientation(TPrinterOrientation value);
  [[nodiscard]] int32_t Copies();
  void SetCopies(int32_t value);
  [[nodiscard]] const String& Title() const { return title_; }
  void SetTitle(const String& value) { title_ = value; }
  // Printing to a file (PDF); empty: to the printer.
  [[nodiscard]] const String& FileName() const { return file_name_; }
  void SetFileName(const String& value) { file_name_ = value; }

  [[nodiscard]] TCanvas* Canvas();
  // The printable area in device pixels.
  [[nodiscard]] int32_t PageWidth();
  [[nodiscard]] int32_t PageHeight();
  [[nodiscard]] int32_t PageNumber() const { return page_number_; }
  [[nodiscard]] bool Printing() const { return printing_; }
  [[nodiscard]] bool Aborted() const { return aborted_; }

  // BeginDoc starts the document and its first page; NewPage ends the page
  // and starts the next; EndDoc ends the last page and the document;
  // Abort drops the document. Raise EPrinter "Printing in progress" or
  // "Printer is not currently printing" when called out of turn, and
  // EPrinter with the reason when the document cannot be written or the
  // spooler refuses it (after EndDoc the document is over either way).
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();

 private:
  void CheckPrinting(bool value) const;
  void Fill();

  std::unique_ptr<TStringList> printers_;
  std::vector<std::unique_ptr<TPrintDevice>> devices_;  // beside printers_, opened on demand
  int32_t default_index_ = 0;
  int32_t index_ = -1;
  String title_;
  String file_name_;
  int32_t page_number_ = 0;
  bool printing_ = false;
  bool aborted_ = false;
};

// The process-wide printer object, made on first use.
[[nodiscard]] TPrinter* Printer();
// Replaces it (nullptr: made again on next use); answers the old one.
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer);

}  // namespace platform

// TPrintDialog: the class library's print dialog. It chooses the printer
// of Printer(), the pages (all, a selection, or a range within MinPage and
// MaxPage), the copies with collation, and printing to a file.
#pragma once

#include "platform/classes/set.h"
#include "platform/ui/dialogs.h"

namespace platform {

enum TPrintRange : uint8_t { prAllPages, prSelection, prPageNums };
PLATFORM_TYPEINFO(TPrintRange);
enum TPrintDialogOption : uint8_t {
  poPrintToFile,
  poPageNums,
  poSelection,
  poWarning,
  poHelp,
  poDisablePrintToFile,
};
PLATFORM_TYPEINFO(TPrintDialogOption);
using TPrintDialogOptions = Set<TPrintDialogOption>;
PLATFORM_TYPEINFO(TPrintDialogOptions);

class TPrintDialog : public TCommonDialog {
  PLATFORM_CLASS(TPrintDialog, TCommonDialog)

 public:
  explicit TPrintDialog(TComponent* owner);
  // True when confirmed: the properties hold the choices, and Printer() has
  // the chosen printer and copies. Otherwise nothing changes.
  bool Execute() override;

  [[nodiscard]] bool Collate() const { return collate_; }
  void SetCollate(bool value) { collate_ = value; }
  [[nodiscard]] int32_t Copies() const { return copies_; }
  void SetCopies(int32_t value) { copies_ = value; }
  [[nodiscard]] int32_t FromPage() const { return from_page_; }
  void SetFromPage(int32_t value) { from_page_ = value; }
  [[nodiscard]] int32_t ToPage() const { return to_page_; }
  void SetToPage(int32_t value) { to_page_ = value; }
  [[nodiscard]] int32_t MinPage() const { return min_page_; }
  void SetMinPage(int32_t value) { min_page_ = value; }
  [[nodiscard]] int32_t MaxPage() const { return max_page_; }
  void SetMaxPage(int32_t value) { max_page_ = value; }
  // poPageNums and poSelection offer those ranges; poPrintToFile shows the
  // print-to-file box, poDisablePrintToFile greys it.
  [[nodiscard]] TPrintDialogOptions Options() const { return options_; }
  void SetOptions(TPrintDialogOptions value) { options_ = value; }
  [[nodiscard]] TPrintRange PrintRange() const { return print_range_; }
  void SetPrintRange(TPrintRange value) { print_range_ = value; }
  [[nodiscard]] bool PrintToFile() const { return print_to_file_; }
  void SetPrintToFile(bool value) { print_to_file_ = value; }

 private:
  bool collate_ = false;
  int32_t copies_ = 0;
  int32_t from_page_ = 0;
  int32_t to_page_ = 0;
  int32_t min_page_ = 0;
  int32_t max_page_ = 0;
  TPrintDialogOptions options_;
  TPrintRange print_range_ = prAllPages;
  bool print_to_file_ = false;
};

}  // namespace platform

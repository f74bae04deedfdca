// The report's option objects (preview, print and report options; the
// engine options live in report.h) and its lists of datasets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/classes/collection.h"
#include "platform/classes/persistent.h"
#include "platform/classes/set.h"
#include "platform/core/types.h"
#include "report/model/printers.h"

namespace platform {
class TPicture;
class TStrings;
}

namespace report {

class TqvxDataSet;
class TqvxReport;

// In the order of the engine's preview window.
enum TqvxPreviewButton : uint8_t {
  pbPrint,
  pbLoad,
  pbSave,
  pbExport,
  pbZoom,
  pbFind,
  pbOutline,
  pbPageSetup,
  pbTools,
  pbEdit,
  pbNavigator,
  pbExportQuick,
  pbNoClose,
  pbNoFullScreen,
  pbNoEmail
};
PLATFORM_TYPEINFO(TqvxPreviewButton);
using TqvxPreviewButtons = platform::Set<TqvxPreviewButton>;
PLATFORM_TYPEINFO(TqvxPreviewButtons);
enum TqvxZoomMode : uint8_t { zmDefault, zmWholePage, zmPageWidth, zmManyPages };
PLATFORM_TYPEINFO(TqvxZoomMode);
enum TqvxPrintMode : uint8_t { pmDefault, pmSplit, pmJoin, pmScale };
PLATFORM_TYPEINFO(TqvxPrintMode);
enum TqvxPrintPages : uint8_t { ppAll, ppOdd, ppEven };
PLATFORM_TYPEINFO(TqvxPrintPages);

class TqvxPreviewOptions : public platform::TPersistent {
  PLATFORM_CLASS(TqvxPreviewOptions, platform::TPersistent)

 public:
  TqvxPreviewOptions();
  void Assign(platform::TPersistent* source) override;
  // The outline, thumbnail and cache settings back to their defaults.
  void Clear();

  bool AllowEdit = true;
  TqvxPreviewButtons Buttons;
  bool DoubleBuffered = true;
  bool Maximized = true;
  bool MDIChild = false;
  bool Modal = true;
  bool OutlineExpand = true;
  bool OutlineVisible = false;
  int32_t OutlineWidth = 120;
  int32_t PagesInCache = 50;
  bool ShowCaptions = false;
  bool ThumbnailVisible = false;
  Extended Zoom = 1;
  TqvxZoomMode ZoomMode = zmDefault;
  bool PictureCacheInFile = false;
  bool RTLPreview = false;
};

class TqvxPrintOptions : public platform::TPersistent {
  PLATFORM_CLASS(TqvxPrintOptions, platform::TPersistent)

 public:
  TqvxPrintOptions();
  void Assign(platform::TPersistent* source) override;
  void Clear();

  int32_t Copies = 1;
  bool Collate = true;
  platform::String PageNumbers;
  int32_t PagesOnSheet = 0;
  platform::String Printer;
  TqvxPrintMode PrintMode = pmDefault;
  int32_t PrintOnSheet = 0;
  TqvxPrintPages PrintPages = ppAll;
  bool Reverse = false;
  bool ShowDialog = true;
  bool SwapPageSize = false;
  platform::String PrnOutFileName;
  TqvxDuplexMode Duplex = dmNone;
  int32_t SplicingLine = 3;
};

class TqvxReportOptions : public platform::TPersistent {
  PLATFORM_CLASS(TqvxReportOptions, platform::TPersistent)

 public:
  explicit TqvxReportOptions(TqvxReport* report);
  ~TqvxReportOptions() override;
  void Assign(platform::TPersistent* source) override;
  // With Info set the descriptive fields stay; names and passwords go.
  void Clear();

  [[nodiscard]] platform::TStrings* Description() const;
  void SetDescription(platform::TStrings* value);
  // The report's picture (a preview of it, a logo); stored when it holds a
  // graphic.
  [[nodiscard]] platform::TPicture* Picture() const { return picture_.get(); }
  void SetPicture(platform::TPicture* value);
  [[nodiscard]] bool IsPictureStored() const;
  [[nodiscard]] TqvxReport* Report() const { return report_; }
  // True when there is no password, it was accepted before (PrevPassword)
  // or the host gave it (HiddenPassword); otherwise the password window
  // asks. A refusal adds "Invalid password" to the report's errors and
  // reports them.
  bool CheckPassword();

  [[nodiscard]] const platform::String& ConnectionName() const { return connection_name_; }
  // A name also looks the stored connection up under
  // "\Software\Quavelsoft\Connections" (and "...ConnectionsFIB"), machine
  // then user settings, and hands every text found to the report's
  // OnSetConnection.
  void SetConnectionName(const platform::String& value);

  platform::String Author;
  bool Compressed = false;
  platform::TDateTime CreateDate = 0;
  platform::String InitString;
  platform::String Name;
  platform::TDateTime LastChange = 0;
  platform::String Password;
  platform::String PrevPassword;
  platform::String HiddenPassword;
  bool Info = false;
  platform::String VersionBuild;
  platform::String VersionMajor;
  platform::String VersionMinor;
  platform::String VersionRelease;

 private:
  TqvxReport* report_;
  platform::String connection_name_;
  std::unique_ptr<platform::TStrings> description_;
  std::unique_ptr<platform::TPicture> picture_;
};

// The password window: asks for the password and answers true when the
// user confirmed, with the text typed. The windows layer installs it;
// without it a password is refused.
using TqvxPasswordFormHook = std::function<bool(platform::String& typed)>;
TqvxPasswordFormHook& qvxPasswordFormHook();

class TqvxDataSetItem : public platform::TCollectionItem {
  PLATFORM_CLASS(TqvxDataSetItem, platform::TCollectionItem)

 public:
  explicit TqvxDataSetItem(platform::TCollection* collection);

  [[nodiscard]] TqvxDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TqvxDataSet* value);
  [[nodiscard]] platform::String DataSetName() const;
  // Looks the dataset up as the report sees it; "" drops it.
  void SetDataSetName(const platform::String& value);

 private:
  void Link(TqvxDataSet* value);

  TqvxDataSet* data_set_ = nullptr;
  platform::String data_set_name_;
};

class TqvxReportDataSets : public platform::TCollection {
  PLATFORM_CLASS(TqvxReportDataSets, platform::TCollection)

 public:
  explicit TqvxReportDataSets(TqvxReport* report);

  [[nodiscard]] TqvxDataSetItem* ItemAt(int index) const { return static_cast<TqvxDataSetItem*>(Items(index)); }
  void Add(TqvxDataSet* ds);
  [[nodiscard]] TqvxDataSetItem* Find(TqvxDataSet* ds) const;
  // By the dataset's user name (ASCII case ignored).
  [[nodiscard]] TqvxDataSetItem* Find(const platform::String& name) const;
  void Delete(const platform::String& name);
  // The datasets' Initialize (each first linked to the list's report) and
  // Finalize around an engine run.
  void Initialize();
  void Finalize();
  [[nodiscard]] TqvxReport* Report() const { return report_; }

 private:
  TqvxReport* report_;
};

}  // namespace report

// The interfaces through which the report drives what the engine layer
// implements: the band engine, the prepared-pages store with its outline,
// and the stream plug-ins (compressor, crypter). Operations without a body
// here raise the abstract-method error on a base object. The engine layer
// installs its classes as factories (qvxEngineClass and its siblings).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/classes/component.h"
#include "platform/classes/control_events.h"
#include "platform/classes/persistent.h"
#include "platform/core/types.h"
#include "platform/core/variant.h"
#include "platform/graphics/geometry.h"
#include "report/model/utils.h"

namespace platform {
class TCanvas;
class TComponent;
class TForm;
class TList;
class TStream;
}  // namespace platform

namespace report {

class TqvxBand;
class TqvxComponent;
class TqvxCustomExportFilter;
class TqvxCustomPreviewPages;
class TqvxDialogPage;
class TqvxPictureView;
class TqvxReport;
class TqvxReportPage;
class TqvxXMLItem;

using TqvxBandClass = platform::TClass;

class TqvxCustomEngine : public platform::TPersistent {
  PLATFORM_CLASS(TqvxCustomEngine, platform::TPersistent)

 public:
  explicit TqvxCustomEngine(TqvxReport* report);
  ~TqvxCustomEngine() override;

  [[nodiscard]] virtual Extended GetPageHeight() const { return page_height_; }
  virtual void EndPage();
  virtual void BreakAllKeep() {}
  virtual void NewColumn();
  virtual void NewPage();
  virtual void ShowBand(TqvxBand* band);
  virtual void ShowBandOfClass(TqvxBandClass band_class);
  [[nodiscard]] virtual Extended HeaderHeight();
  [[nodiscard]] virtual Extended FooterHeight();
  [[nodiscard]] virtual Extended FreeSpace();
  // Whether a text calculated now may be calculated again after the
  // datasets moved on (see TqvxReport::KeepRows); true where an engine
  // cannot tell.
  [[nodiscard]] virtual bool MayRecalcAfterMoves() const { return true; }
  [[nodiscard]] virtual platform::Variant GetAggregateValue(const platform::String& name,
                                                            const platform::String& expression,
                                                            const TqvxComponent* band, int32_t flags);
  // True when the run completed.
  virtual bool Run();

  // ShowBand with the report object of that name (nil when absent).
  void ShowBandByName(const platform::String& band_name);
  // Sets the report's Terminated.
  void StopReport();

  [[nodiscard]] int32_t CurColumn() const { return cur_column_; }
  void SetCurColumn(int32_t value) { cur_column_ = value; }
  [[nodiscard]] int32_t CurVColumn() const { return cur_v_column_; }
  void SetCurVColumn(int32_t value) { cur_v_column_ = value; }
  [[nodiscard]] int32_t CurLine() const { return cur_line_; }
  void SetCurLine(int32_t value) { cur_line_ = value; }
  [[nodiscard]] int32_t CurLineThrough() const { return cur_line_through_; }
  void SetCurLineThrough(int32_t value) { cur_line_through_ = value; }
  [[nodiscard]] Extended CurX() const { return cur_x_; }
  void SetCurX(Extended value) { cur_x_ = value; }
  [[nodiscard]] Extended CurY() const { return cur_y_; }
  void SetCurY(Extended value) { cur_y_ = value; }
  // The report's EngineOptions.DoublePass.
  [[nodiscard]] bool DoublePass() const;
  [[nodiscard]] bool FinalPass() const { return final_pass_; }
  void SetFinalPass(bool value) { final_pass_ = value; }
  [[nodiscard]] platform::TList* NotifyList() const { return notify_list_.get(); }
  [[nodiscard]] Extended PageHeight() const { return GetPageHeight(); }
  virtual void SetPageHeight(Extended value) { page_height_ = value; }
  [[nodiscard]] Extended PageWidth() const { return page_width_; }
  void SetPageWidth(Extended value) { page_width_ = value; }
  [[nodiscard]] TqvxCustomPreviewPages* PreviewPages() const { return preview_pages_; }
  void SetPreviewPages(TqvxCustomPreviewPages* value) { preview_pages_ = value; }
  [[nodiscard]] TqvxReport* Report() const { return report_; }
  [[nodiscard]] bool Running() const { return running_; }
  void SetRunning(bool value) { running_ = value; }
  [[nodiscard]] platform::TDateTime StartDate() const { return start_date_; }
  void SetStartDate(platform::TDateTime value) { start_date_ = value; }
  [[nodiscard]] platform::TDateTime StartTime() const { return start_time_; }
  void SetStartTime(platform::TDateTime value) { start_time_ = value; }
  [[nodiscard]] int32_t TotalPages() const { return total_pages_; }
  void SetTotalPages(int32_t value) { total_pages_ = value; }
  [[nodiscard]] bool SecondScriptCall() const { return second_script_call_; }
  void SetSecondScriptCall(bool value) { second_script_call_ = value; }
  std::function<void(TqvxDialogPage* page)> OnRunDialog;

 private:
  int32_t cur_column_ = 0;
  int32_t cur_v_column_ = 0;
  int32_t cur_line_ = 0;
  int32_t cur_line_through_ = 0;
  Extended cur_x_ = 0;
  Extended cur_y_ = 0;
  bool final_pass_ = false;
  std::unique_ptr<platform::TList> notify_list_;
  Extended page_height_ = 0;
  Extended page_width_ = 0;
  TqvxCustomPreviewPages* preview_pages_ = nullptr;
  TqvxReport* report_ = nullptr;
  bool running_ = false;
  platform::TDateTime start_date_ = 0;
  platform::TDateTime start_time_ = 0;
  int32_t total_pages_ = 0;
  bool second_script_call_ = false;
};

class TqvxCustomOutline : public platform::TPersistent {
  PLATFORM_CLASS(TqvxCustomOutline, platform::TPersistent)

 public:
  explicit TqvxCustomOutline(TqvxCustomPreviewPages* preview_pages) : preview_pages_(preview_pages) {}

  [[nodiscard]] virtual int GetCount();
  virtual void AddItem(const platform::String& text, int top);
  virtual void LevelDown(int index);
  virtual void LevelRoot();
  virtual void LevelUp();
  virtual void GetItem(int index, platform::String& text, int& page, int& top);
  virtual void ShiftItems(TqvxXMLItem* from, int new_top);
  [[nodiscard]] virtual TqvxXMLItem* GetCurPosition();

  [[nodiscard]] int Count() { return GetCount(); }
  [[nodiscard]] TqvxXMLItem* CurItem() const { return cur_item_; }
  void SetCurItem(TqvxXMLItem* value) { cur_item_ = value; }
  [[nodiscard]] TqvxCustomPreviewPages* PreviewPages() const { return preview_pages_; }
  [[nodiscard]] TqvxCustomEngine* Engine() const;

 private:
  TqvxXMLItem* cur_item_ = nullptr;
  TqvxCustomPreviewPages* preview_pages_;
};

enum TqvxAddPageAction : uint8_t { apWriteOver, apAdd };

class TqvxCustomPreviewPages : public platform::TObject {
  PLATFORM_CLASS(TqvxCustomPreviewPages, platform::TObject)

 public:
  // Makes the outline through qvxOutlineClass (none when not installed).
  explicit TqvxCustomPreviewPages(TqvxReport* report);
  ~TqvxCustomPreviewPages() override;

  [[nodiscard]] virtual int GetCount();
  [[nodiscard]] virtual TqvxReportPage* PageAt(int index);
  // Whether `object` is a page PageAt handed out and still keeps.
  [[nodiscard]] virtual bool KeepsPage(const platform::TObject*) const { return false; }
  [[nodiscard]] virtual platform::TPoint PageSizeAt(int index);
  virtual void Clear();
  virtual void Initialize();
  virtual void AddObject(TqvxComponent* obj);
  virtual void AddPage(TqvxReportPage* page);
  virtual void AddSourcePage(TqvxReportPage* page);
  virtual void AddToSourcePage(TqvxComponent* obj);
  virtual void BeginPass();
  virtual void ClearFirstPassPages();
  virtual void CutObjects(int position);
  virtual void Finish();
  virtual void IncLogicalPageNumber();
  virtual void ResetLogicalPageNumber();
  virtual void PasteObjects(Extended x, Extended y);
  virtual void ShiftAnchors(int from, int new_top);
  virtual void AddPicture(TqvxPictureView* picture);
  [[nodiscard]] virtual bool BandExists(TqvxBand* band);
  [[nodiscard]] virtual int GetCurPosition();
  [[nodiscard]] virtual int GetAnchorCurPosition();
  [[nodiscard]] virtual Extended GetLastY(Extended column_position);
  [[nodiscard]] virtual int GetLogicalPageNo();
  [[nodiscard]] virtual int GetLogicalTotalPages();
  virtual void AddEmptyPage(int index);
  virtual void DeletePage(int index);
  virtual void ModifyPage(int index, TqvxReportPage* page);
  virtual void DrawPage(int index, platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                        Extended offset_y);
  virtual void ObjectOver(int index, int x, int y, platform::TMouseButton button, platform::TShiftState shift,
                          Extended scale, Extended offset_x, Extended offset_y, bool click, int16_t& cursor,
                          bool db_click);
  virtual void AddFrom(TqvxReport* report);
  virtual void LoadFromStream(platform::TStream& stream, bool allow_partial_loading);
  virtual void SaveToStream(platform::TStream& stream);
  virtual bool LoadFromFile(const platform::String& file_name, bool exception_if_not_found);
  virtual void SaveToFile(const platform::String& file_name);
  virtual bool Print();
  virtual bool Export(TqvxCustomExportFilter* filter);

  [[nodiscard]] int Count() { return GetCount(); }
  [[nodiscard]] TqvxAddPageAction AddPageAction() const { return add_page_action_; }
  void SetAddPageAction(TqvxAddPageAction value) { add_page_action_ = value; }
  [[nodiscard]] int CurPage() const { return cur_page_; }
  void SetCurPage(int value) { cur_page_ = value; }
  [[nodiscard]] int CurPreviewPage() const { return cur_preview_page_; }
  void SetCurPreviewPage(int value) { cur_preview_page_ = value; }
  [[nodiscard]] TqvxCustomEngine* Engine() const { return engine_; }
  void SetEngine(TqvxCustomEngine* value) { engine_ = value; }
  [[nodiscard]] int FirstPage() const { return first_page_; }
  void SetFirstPage(int value) { first_page_ = value; }
  [[nodiscard]] TqvxCustomOutline* Outline() const { return outline_.get(); }
  [[nodiscard]] TqvxReport* Report() const { return report_; }

 private:
  TqvxAddPageAction add_page_action_ = apWriteOver;
  int cur_page_ = 0;
  int cur_preview_page_ = 0;
  TqvxCustomEngine* engine_ = nullptr;
  int first_page_ = 0;
  std::unique_ptr<TqvxCustomOutline> outline_;
  TqvxReport* report_;
};

// Optional stream plug-ins of report and prepared-page files; none exists in
// this program, the report reaches them through factories that stay empty.
class TqvxStreamCompressor : public platform::TComponent {
  PLATFORM_CLASS(TqvxStreamCompressor, platform::TComponent)

 public:
  explicit TqvxStreamCompressor(platform::TComponent* owner);
  ~TqvxStreamCompressor() override;

  // True when `source` was decompressed into Stream.
  virtual bool Decompress(platform::TStream& source);
  virtual void Compress(platform::TStream& dest);
  // A memory stream for report files or without the file cache, else a new
  // temporary file in the engine options' TempDir.
  void OpenWorkStream();

  [[nodiscard]] bool IsReportFile() const { return report_file_; }
  void SetIsReportFile(bool value) { report_file_ = value; }
  [[nodiscard]] TqvxReport* Report() const { return report_; }
  void SetReport(TqvxReport* value) { report_ = value; }
  [[nodiscard]] platform::TStream* Stream() const { return stream_.get(); }
  [[nodiscard]] const platform::String& TempFile() const { return temp_file_; }

 private:
  bool report_file_ = false;
  TqvxReport* report_ = nullptr;
  std::unique_ptr<platform::TStream> stream_;
  platform::String temp_file_;
};

class TqvxStreamCrypter : public platform::TComponent {
  PLATFORM_CLASS(TqvxStreamCrypter, platform::TComponent)

 public:
  explicit TqvxStreamCrypter(platform::TComponent* owner);
  ~TqvxStreamCrypter() override;

  // True when `source` was decrypted into Stream; `key` is ANSI text.
  virtual bool Decrypt(platform::TStream& source, const platform::AnsiString& key);
  // `key` holds the UTF-8 form of the password.
  virtual void Crypt(platform::TStream& dest, const platform::AnsiString& key);
  void OpenWorkStream();
  [[nodiscard]] platform::TStream* Stream() const { return stream_.get(); }

 private:
  std::unique_ptr<platform::TStream> stream_;
};

// Factories the engine layer installs before any report is made; empty
// until then (a report then has no engine or prepared pages). Compressor,
// crypter and designer stay empty in this program.
using TqvxEngineFactory = std::function<std::unique_ptr<TqvxCustomEngine>(TqvxReport* report)>;
using TqvxPreviewPagesFactory = std::function<std::unique_ptr<TqvxCustomPreviewPages>(TqvxReport* report)>;
using TqvxOutlineFactory = std::function<std::unique_ptr<TqvxCustomOutline>(TqvxCustomPreviewPages* pages)>;
using TqvxCompressorFactory = std::function<std::unique_ptr<TqvxStreamCompressor>()>;
using TqvxCrypterFactory = std::function<std::unique_ptr<TqvxStreamCrypter>()>;
TqvxEngineFactory& qvxEngineClass();
TqvxPreviewPagesFactory& qvxPreviewPagesClass();
TqvxOutlineFactory& qvxOutlineClass();
TqvxCompressorFactory& qvxCompressorClass();
TqvxCrypterFactory& qvxCrypterClass();
// The run-time window of a dialog page, made for `owner` (which does not
// own it); the window library installs it.
using TqvxDialogFormFactory = std::function<std::unique_ptr<platform::TForm>(platform::TComponent* owner)>;
TqvxDialogFormFactory& qvxDialogFormClass();

// Anchors in the prepared pages, for the scripts' Engine.AddAnchor and
// Engine.GetAnchorPage; the prepared-page store installs them.
struct TqvxAnchorHooks {
  std::function<void(TqvxCustomPreviewPages* pages, const platform::String& text)> AddAnchor;
  std::function<int(TqvxCustomPreviewPages* pages, const platform::String& text)> GetAnchorPage;
};
TqvxAnchorHooks& qvxAnchorHooks();

}  // namespace report

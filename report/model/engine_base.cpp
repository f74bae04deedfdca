// Bases of the engine, prepared pages, outline and stream plug-ins.
#include "report/model/engine_base.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/list.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/core/sysexcept.h"
#include "report/model/band.h"
#include "report/model/report.h"
#include "report/model/utils.h"

namespace report {

using namespace platform;

// Publishes the engine's run-time properties by name and gives the engine, outline, prepared-page
// and stream bases the little behaviour they share. Most virtuals here end in AbstractError, so
// control is meant to land in a derived class, while the few concrete methods route back into
// those virtuals or into the report. The objects point at one another without owning: engine and
// pages hold the report, the outline holds its pages and reaches the engine through them. Factory
// slots at the end are process-wide and have to be filled before the code that consults them runs.
PLATFORM_CLASS_INFO(TqvxCustomEngine) {
  using E = TqvxCustomEngine;
  c.Property<&E::CurColumn, &E::SetCurColumn>("CurColumn");
  c.Property<&E::CurVColumn, &E::SetCurVColumn>("CurVColumn");
  c.Property<&E::CurX, &E::SetCurX>("CurX");
  c.Property<&E::CurY, &E::SetCurY>("CurY");
  // Published without a setter, because the value is computed from the report's options and has no
  // field here.
  c.Property<&E::DoublePass>("DoublePass");
  c.Property<&E::FinalPass, &E::SetFinalPass>("FinalPass");
  // Both accessors lead to virtuals, so an engine that overrides GetPageHeight or SetPageHeight
  // also changes what is read and written by name.
  c.Property<&E::PageHeight, &E::SetPageHeight>("PageHeight");
  c.Property<&E::PageWidth, &E::SetPageWidth>("PageWidth");
  // The type descriptor is passed explicitly so that the property is described as a date-time.
  c.Property<&E::StartDate, &E::SetStartDate>("StartDate", &kTypeTDateTime);
  c.Property<&E::StartTime, &E::SetStartTime>("StartTime", &kTypeTDateTime);
  c.Property<&E::TotalPages, &E::SetTotalPages>("TotalPages");
  c.Property<&E::SecondScriptCall, &E::SetSecondScriptCall>("SecondScriptCall");
}
PLATFORM_CLASS_INFO(TqvxCustomOutline) {}
PLATFORM_CLASS_INFO(TqvxCustomPreviewPages) {}
PLATFORM_CLASS_INFO(TqvxStreamCompressor) {}
PLATFORM_CLASS_INFO(TqvxStreamCrypter) {}

// The notify list is owned and exists from construction on; the report is only pointed at and must
// outlive its use here.
TqvxCustomEngine::TqvxCustomEngine(TqvxReport* report)
    : notify_list_(std::make_unique<TList>()), report_(report) {}

TqvxCustomEngine::~TqvxCustomEngine() = default;

// A derived override must replace these bodies outright: calling the inherited one raises the
// error. The functions with a result need no return statement since AbstractError does not come
// back.
void TqvxCustomEngine::EndPage() { AbstractError(); }
void TqvxCustomEngine::NewColumn() { AbstractError(); }
void TqvxCustomEngine::NewPage() { AbstractError(); }
void TqvxCustomEngine::ShowBand(TqvxBand*) { AbstractError(); }
void TqvxCustomEngine::ShowBandOfClass(TqvxBandClass) { AbstractError(); }
Extended TqvxCustomEngine::HeaderHeight() { AbstractError(); }
Extended TqvxCustomEngine::FooterHeight() { AbstractError(); }
Extended TqvxCustomEngine::FreeSpace() { AbstractError(); }
Variant TqvxCustomEngine::GetAggregateValue(const String&, const String&, const TqvxComponent*, int32_t) {
  AbstractError();
}
bool TqvxCustomEngine::Run() { AbstractError(); }

// Read from the options at each call, so a change there shows at once; without a report the answer
// is false.
bool TqvxCustomEngine::DoublePass() const {
  return report_ != nullptr && report_->EngineOptions()->DoublePass();
}

// An unknown name and an object that is not a band both end as null, since dynamic_cast passes
// null through. ShowBand is still called then, so an override has to accept a null band.
void TqvxCustomEngine::ShowBandByName(const String& band_name) {
  TqvxComponent* found = report_ != nullptr ? report_->FindObject(band_name) : nullptr;
  ShowBand(dynamic_cast<TqvxBand*>(found));
}

// Only raises the flag and returns; nothing is unwound here, so the code after the call still
// runs.
void TqvxCustomEngine::StopReport() {
  if (report_ != nullptr) report_->SetTerminated(true);
}

int TqvxCustomOutline::GetCount() { AbstractError(); }
void TqvxCustomOutline::AddItem(const String&, int) { AbstractError(); }
void TqvxCustomOutline::LevelDown(int) { AbstractError(); }
void TqvxCustomOutline::LevelRoot() { AbstractError(); }
void TqvxCustomOutline::LevelUp() { AbstractError(); }
void TqvxCustomOutline::GetItem(int, String&, int&, int&) { AbstractError(); }
void TqvxCustomOutline::ShiftItems(TqvxXMLItem*, int) { AbstractError(); }
TqvxXMLItem* TqvxCustomOutline::GetCurPosition() { AbstractError(); }
// Looked up at each call instead of being stored, because the pages exist before SetEngine gives
// them an engine. Null until then.
TqvxCustomEngine* TqvxCustomOutline::Engine() const {
  return preview_pages_ != nullptr ? preview_pages_->Engine() : nullptr;
}

// The factory receives this object while only its base part is built. A virtual called on it from
// the outline's constructor would reach the base version and raise the abstract error, so the
// outline may store the pointer but must not use the pages yet. The report pointer is already set
// at that point.
TqvxCustomPreviewPages::TqvxCustomPreviewPages(TqvxReport* report) : report_(report) {
  if (qvxOutlineClass()) outline_ = qvxOutlineClass()(this);
}

// The outline is released here, after the derived destructor has finished, so its own destructor
// cannot rely on anything the derived pages held.
TqvxCustomPreviewPages::~TqvxCustomPreviewPages() = default;

int TqvxCustomPreviewPages::GetCount() { AbstractError(); }
TqvxReportPage* TqvxCustomPreviewPages::PageAt(int) { AbstractError(); }
TPoint TqvxCustomPreviewPages::PageSizeAt(int) { AbstractError(); }
void TqvxCustomPreviewPages::Clear() { AbstractError(); }
void TqvxCustomPreviewPages::Initialize() { AbstractError(); }
void TqvxCustomPreviewPages::AddObject(TqvxComponent*) { AbstractError(); }
void TqvxCustomPreviewPages::AddPage(TqvxReportPage*) { AbstractError(); }
void TqvxCustomPreviewPages::AddSourcePage(TqvxReportPage*) { AbstractError(); }
void TqvxCustomPreviewPages::AddToSourcePage(TqvxComponent*) { AbstractError(); }
void TqvxCustomPreviewPages::BeginPass() { AbstractError(); }
void TqvxCustomPreviewPages::ClearFirstPassPages() { AbstractError(); }
void TqvxCustomPreviewPages::CutObjects(int) { AbstractError(); }
void TqvxCustomPreviewPages::Finish() { AbstractError(); }
void TqvxCustomPreviewPages::IncLogicalPageNumber() { AbstractError(); }
void TqvxCustomPreviewPages::ResetLogicalPageNumber() { AbstractError(); }
void TqvxCustomPreviewPages::PasteObjects(Extended, Extended) { AbstractError(); }
void TqvxCustomPreviewPages::ShiftAnchors(int, int) { AbstractError(); }
void TqvxCustomPreviewPages::AddPicture(TqvxPictureView*) { AbstractError(); }
bool TqvxCustomPreviewPages::BandExists(TqvxBand*) { AbstractError(); }
int TqvxCustomPreviewPages::GetCurPosition() { AbstractError(); }
int TqvxCustomPreviewPages::GetAnchorCurPosition() { AbstractError(); }
Extended TqvxCustomPreviewPages::GetLastY(Extended) { AbstractError(); }
int TqvxCustomPreviewPages::GetLogicalPageNo() { AbstractError(); }
int TqvxCustomPreviewPages::GetLogicalTotalPages() { AbstractError(); }
void TqvxCustomPreviewPages::AddEmptyPage(int) { AbstractError(); }
void TqvxCustomPreviewPages::DeletePage(int) { AbstractError(); }
void TqvxCustomPreviewPages::ModifyPage(int, TqvxReportPage*) { AbstractError(); }
void TqvxCustomPreviewPages::DrawPage(int, TCanvas*, Extended, Extended, Extended, Extended) { AbstractError(); }
void TqvxCustomPreviewPages::ObjectOver(int, int, int, TMouseButton, TShiftState, Extended, Extended, Extended, bool,
                                        int16_t&, bool) {
  AbstractError();
}
void TqvxCustomPreviewPages::AddFrom(TqvxReport*) { AbstractError(); }
void TqvxCustomPreviewPages::LoadFromStream(TStream&, bool) { AbstractError(); }
void TqvxCustomPreviewPages::SaveToStream(TStream&) { AbstractError(); }
bool TqvxCustomPreviewPages::LoadFromFile(const String&, bool) { AbstractError(); }
void TqvxCustomPreviewPages::SaveToFile(const String&) { AbstractError(); }
bool TqvxCustomPreviewPages::Print() { AbstractError(); }
bool TqvxCustomPreviewPages::Export(TqvxCustomExportFilter*) { AbstractError(); }

TqvxStreamCompressor::TqvxStreamCompressor(TComponent* owner) : TComponent(owner) {}
// The stream goes first because Windows refuses to delete a file that is still held open without
// delete sharing. An empty name means the work stream was in memory and there is nothing to
// delete.
TqvxStreamCompressor::~TqvxStreamCompressor() {
  stream_.reset();
  if (!temp_file_.empty()) DeleteFile(temp_file_);
}
bool TqvxStreamCompressor::Decompress(TStream&) { AbstractError(); }
void TqvxStreamCompressor::Compress(TStream&) { AbstractError(); }

void TqvxStreamCompressor::OpenWorkStream() {
  // The null test has to stand before the options are read. For example, a prepared-page stream
  // with a report whose UseFileCache is on gets a file, while the same settings with the
  // report-file flag set stay in memory.
  if (report_file_ || report_ == nullptr || !report_->EngineOptions()->UseFileCache()) {
    stream_ = std::make_unique<TMemoryStream>();
    return;
  }
  // The name is kept before the file is opened, so the destructor still removes the file when
  // opening throws.
  temp_file_ = qvxNewTempFileIn(report_->EngineOptions()->TempDir());
  stream_ = std::make_unique<TFileStream>(temp_file_, fmOpenWrite);
}

TqvxStreamCrypter::TqvxStreamCrypter(TComponent* owner) : TComponent(owner) {}
TqvxStreamCrypter::~TqvxStreamCrypter() = default;
bool TqvxStreamCrypter::Decrypt(TStream&, const AnsiString&) { AbstractError(); }
void TqvxStreamCrypter::Crypt(TStream&, const AnsiString&) { AbstractError(); }
// Has no file variant, so the destructor has nothing to clean up. Calling it again frees the
// previous stream and leaves pointers taken from Stream dangling.
void TqvxStreamCrypter::OpenWorkStream() { stream_ = std::make_unique<TMemoryStream>(); }

// Returns a reference to a static made on the first call, so installing is a plain assignment to
// the result and every later call sees it. Being local, it is ready even when used during another
// file's static initialisation.
TqvxEngineFactory& qvxEngineClass() {
  static TqvxEngineFactory factory;
  return factory;
}
TqvxPreviewPagesFactory& qvxPreviewPagesClass() {
  static TqvxPreviewPagesFactory factory;
  return factory;
}
// Consulted once, in the constructor of the prepared pages: pages made before the slot is filled
// keep a null outline.
TqvxOutlineFactory& qvxOutlineClass() {
  static TqvxOutlineFactory factory;
  return factory;
}
// A slot may be empty, and calling an empty std::function throws bad_function_call, so test it
// before use.
TqvxCompressorFactory& qvxCompressorClass() {
  static TqvxCompressorFactory factory;
  return factory;
}
TqvxCrypterFactory& qvxCrypterClass() {
  static TqvxCrypterFactory factory;
  return factory;
}
// Both hooks share one object but are set independently, so the presence of one says nothing about
// the other.
TqvxAnchorHooks& qvxAnchorHooks() {
  static TqvxAnchorHooks hooks;
  return hooks;
}
TqvxDialogFormFactory& qvxDialogFormClass() {
  static TqvxDialogFormFactory factory;
  return factory;
}

}  // namespace report

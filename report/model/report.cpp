// The report object: its owned lists and options, report files and the
// stored form.
#include "report/model/report.h"


#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/filer.h"
#include "platform/classes/ini_files.h"
#include "platform/classes/registry.h"
#include "platform/classes/list.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/reader.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/string_list.h"
#include "platform/classes/sync_objs.h"
#include "platform/classes/timer.h"
#include "platform/ui/forms.h"
#include "platform/classes/writer.h"
#include "platform/classes/paths.h"
#include "platform/core/path_str.h"
#include "platform/core/scope_exit.h"
#include "platform/core/ustring.h"
#include "platform/core/sysstr.h"
#include "report/model/dataset.h"
#include "report/model/draw_text.h"
#include "report/model/engine_base.h"
#include "report/model/xml_document.h"
#include "report/model/expression_cache.h"
#include "report/model/page.h"
#include "report/model/preview_base.h"
#include "report/model/progress.h"
#include "report/model/printers.h"
#include "report/model/report_options.h"
#include "report/model/styles.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/model/variables.h"
#include "script/script.h"

namespace report {

using namespace platform;

// Lists the stored properties of the engine options and the report, and carries out the report's
// construction, clearing, loading, saving and parent handling. LoadFromFile clears the report and
// hands an open stream to LoadFromStream, which unpacks, decrypts and parses it, then puts the
// host's own settings back; SaveToStream runs the same chain the other way. Clear sets the state
// that a load builds on, so a field that loading must not inherit from the previous report has to
// be reset there. Setting ParentReport is itself a load: it re-enters LoadFromFile and Clear, so
// the fields those overwrite are saved and restored around it. Datasets, the preview control and
// its window are plain pointers, which Notification drops when their objects go.
PLATFORM_ENUM_INFO(TqvxSilentMode, "simMessageBoxes", "simSilent", "simReThrow")

PLATFORM_CLASS_INFO(TqvxEngineOptions) {
  using O = TqvxEngineOptions;
  // The defaults given here equal the member initialisers in the class, for example 10 for
  // MaxMemSize and true for PrintIfEmpty. Change both together, or a new object and its stored
  // form will disagree about what an absent value means.
  c.Property<&O::ConvertNulls, &O::SetConvertNulls>("ConvertNulls").Default(1);
  c.Property<&O::DoublePass, &O::SetDoublePass>("DoublePass").Default(0);
  c.Property<&O::MaxMemSize, &O::SetMaxMemSize>("MaxMemSize").Default(10);
  // SilentMode and NewSilentMode write the same field, so the one applied last wins. simReThrow
  // reads as False through SilentMode, and assigning False there turns it into simMessageBoxes.
  c.Property<&O::SilentMode, &O::SetSilentMode>("SilentMode").Default(0);
  c.Property<&O::NewSilentMode, &O::SetNewSilentMode>("NewSilentMode").Default(simMessageBoxes);
  c.Property<&O::TempDir, &O::SetTempDir>("TempDir");
  c.Property<&O::UseFileCache, &O::SetUseFileCache>("UseFileCache").Default(0);
  c.Property<&O::IgnoreDevByZero, &O::SetIgnoreDevByZero>("IgnoreDevByZero").Default(0);
  c.Property<&O::PrintIfEmpty, &O::SetPrintIfEmpty>("PrintIfEmpty").Default(1);
}

PLATFORM_CLASS_INFO(TqvxReport) {
  using R = TqvxReport;
  c.Property<&R::Version, &R::SetVersion>("Version");
  // Assigning a name here loads the parent file, and that load clears the report first. Whatever
  // Clear resets and was assigned before this property is therefore lost, so the order matters to
  // code that sets properties one by one.
  c.Property<&R::ParentReport, &R::SetParentReport>("ParentReport");
  c.Property<&R::DataSet, &R::SetDataSet>("DataSet");
  c.Property<&R::DataSetName, &R::SetDataSetName>("DataSetName");
  c.Property<&R::DotMatrixReport, &R::SetDotMatrixReport>("DotMatrixReport").Default(0);
  c.Property<&R::EngineOptions, &R::SetEngineOptions>("EngineOptions");
  c.Property<&R::IniFile, &R::SetIniFile>("IniFile");
  c.Property<&R::OldStyleProgress, &R::SetOldStyleProgress>("OldStyleProgress").Default(0);
  c.Property<&R::Preview, &R::SetPreview>("Preview");
  c.Property<&R::PreviewOptions, &R::SetPreviewOptions>("PreviewOptions");
  c.Property<&R::PrintOptions, &R::SetPrintOptions>("PrintOptions");
  c.Property<&R::ReportOptions, &R::SetReportOptions>("ReportOptions");
  c.Property<&R::ScriptLanguage, &R::SetScriptLanguage>("ScriptLanguage");
  c.Property<&R::ScriptText, &R::SetScriptText>("ScriptText");
  c.Property<&R::ShowProgress, &R::SetShowProgress>("ShowProgress").Default(1);
  c.Property<&R::StoreInDFM, &R::SetStoreInDFM>("StoreInDFM").Default(1);
  c.Property<&R::OnRunDialogs, &R::SetOnRunDialogs>("OnRunDialogs");
  c.Property<&R::OnStartReport, &R::SetOnStartReport>("OnStartReport");
  c.Property<&R::OnStopReport, &R::SetOnStopReport>("OnStopReport");
  c.Property<&R::OnReportPrint, &R::SetOnReportPrint>("OnReportPrint");
}

// Copies the fields one by one, so a new option must be added here or it will not survive the save
// and restore in LoadFromStream. A source of another class, or nil, changes nothing and raises
// nothing. The report thread is not copied either.
void TqvxEngineOptions::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TqvxEngineOptions*>(source)) {
    // DestroyForms, EnableThreadSafe and UseGlobalDataSetList stay.
    silent_mode_ = other->silent_mode_;
    double_pass_ = other->double_pass_;
    max_mem_size_ = other->max_mem_size_;
    use_file_cache_ = other->use_file_cache_;
    temp_dir_ = other->temp_dir_;
    convert_nulls_ = other->convert_nulls_;
    ignore_dev_by_zero_ = other->ignore_dev_by_zero_;
    print_if_empty_ = other->print_if_empty_;
  }
}

namespace {

// Clear copies the names in this order and the position is what counts: Date is 0, Page is 2,
// CopyName# is 8. Inserting a name in the middle would shift those after it.
constexpr const char16_t* kSysVariables[] = {u"Date",       u"Time",        u"Page",  u"Page#",    u"TotalPages",
                                             u"TotalPages#", u"Line",        u"Line#", u"CopyName#"};

}  // namespace

TqvxReport::TqvxReport(TComponent* owner)
    : TqvxComponent(owner),
      engine_options_(std::make_unique<TqvxEngineOptions>()),
      errors_(std::make_unique<TStringList>()),
      variables_(std::make_unique<TqvxVariables>()),
      styles_(std::make_unique<TqvxStyles>(this)),
      preview_options_(std::make_unique<TqvxPreviewOptions>()),
      print_options_(std::make_unique<TqvxPrintOptions>()),
      report_options_(std::make_unique<TqvxReportOptions>(this)),
      data_sets_(std::make_unique<TqvxReportDataSets>(this)),
      enabled_data_sets_(std::make_unique<TqvxReportDataSets>(this)),
      script_text_(std::make_unique<TStringList>()),
      fake_script_text_(std::make_unique<TStringList>()),
      sys_variables_(std::make_unique<TStringList>()),
      script_(std::make_unique<script::TqsScript>(nullptr)) {
  script_->SetExtendedCharset(true);
  script_->AddRTTI();
  // The handler refuses by raising, so an object that the report still uses is not freed or
  // changed by its own script.
  script_->SetOnCheckFree([this](TObject* object, const char16_t* action) { CheckScriptFree(object, action); });
  // A script that runs long keeps the windows alive, as the engine does
  // between bands, so a stop (the preview's, the progress window's Cancel, a
  // timer) reaches it.
  script_->SetOnPoll([this] {
    // Messages are pumped only on the main thread and only when the report is not driven from a
    // worker. Handlers run from here may call back into the report while its script is still
    // running.
    platform::TMainLoop& loop = platform::MainLoop();
    if (!engine_options_->EnableThreadSafe() && loop.IsMainThread()) loop.ProcessMessages();
  });
  // The cache works on the script through a plain pointer. It is declared after script_ in the
  // class, so it is destroyed before it; keep that order.
  expression_cache_ = std::make_unique<TqvxExpressionCache>(script_.get());
  drill_state_ = std::make_unique<TStringList>();
  // The same message added twice is listed once, so a fault repeated by many objects gives one
  // line. The texts therefore come out in sorted order, not in the order they occurred.
  errors_->SetSorted(true);
  errors_->SetDuplicates(dupIgnore);
  // Both factories are optional and are looked up here, during construction. Without them engine_
  // and preview_pages_ are nil, which is why users such as Print test for it.
  if (qvxEngineClass()) engine_ = qvxEngineClass()(this);
  if (qvxPreviewPagesClass()) preview_pages_ = qvxPreviewPagesClass()(this);
  if (engine_ != nullptr && preview_pages_ != nullptr) {
    engine_->SetPreviewPages(preview_pages_.get());
    preview_pages_->SetEngine(engine_.get());
  }
  // Has to come last: it dereferences the lists and options built above, and it fills in the
  // script skeleton and the system variable names.
  Clear();
}

TqvxReport::~TqvxReport() {
  // The window and the preview control are let go while the prepared pages and options still
  // exist, since members are destroyed only after this body ends.
  ClosePreviewForm();
  SetPreview(nullptr);
  // The tree goes before the options and lists its objects may consult.
  TqvxComponent::Clear();
}

String TqvxReport::GetDescription() const { return qvxSharedResources().Get(u"obReport"); }

// Resets what belongs to the layout. The file name, the error list, the enabled datasets and the
// remaining engine options stay, so LoadFromFile empties the file name itself and LoadFromStream
// the errors.
void TqvxReport::Clear() {
  TqvxComponent::Clear();
  variables_->Clear();
  data_sets_->Clear();
  styles_->Clear();
  preview_options_->Clear();
  print_options_->Clear();
  report_options_->Clear();
  SetDataSet(nullptr);
  // Without a linked dataset DataSetName answers with this stored name, so it must be emptied as
  // well as the link.
  data_set_name_.clear();
  dot_matrix_report_ = false;
  // The empty name drops the parent copy and returns before any loading. That ends the chain when
  // SetParentReport itself has led here through LoadFromFile and Clear.
  SetParentReport(String());
  script_language_ = u"PascalScript";
  script_text_->Clear();
  script_text_->Add(u"begin");
  script_text_->Add(u"");
  script_text_->Add(u"end.");
  // These are the three engine options that LoadFromStream takes from the file. LoadFromFile
  // clears first, so a file that leaves one out gets this value and not the one of the report
  // loaded before.
  engine_options_->SetConvertNulls(true);
  engine_options_->SetIgnoreDevByZero(false);
  engine_options_->SetDoublePass(false);
  sys_variables_->Clear();
  for (const char16_t* name : kSysVariables) sys_variables_->Add(name);
  on_run_dialogs_.clear();
  on_start_report_.clear();
  on_stop_report_.clear();
}

// Loads the parent into this report, keeps a separate copy of it in parent_report_object_, then
// marks the loaded objects as inherited. Objects added later, such as those the report's own file
// brings, do not get the mark from this call.
void TqvxReport::SetParentReport(const String& value) {
  parent_report_ = value;
  parent_report_object_.reset();
  auto mark = [this](bool ancestor) {
    SetIsAncestor(ancestor);
    TList* all = AllObjects();
    for (int i = 0; i < all->Count(); ++i) static_cast<TqvxComponent*>(all->Items(i))->SetIsAncestor(ancestor);
  };
  if (value.empty()) {
    mark(false);
    return;
  }
  // LoadFromFile replaces file_name_ with the parent's name, yet the report must keep its own; the
  // saved name is also the base for finding a relative parent.
  const String saved_file_name = file_name_;
  if (OnLoadTemplate) {
    OnLoadTemplate(this, value);
  } else {
    String path = value;
    // "base.rpt" counts as relative; "C:\r\base.rpt", "\\srv\base.rpt" and "/r/base.rpt" do not. A
    // name shorter than two characters is used as it stands.
    const bool relative = value.size() >= 2 && value[1] != u':' && value.rfind(u"\\\\", 0) != 0 && value[0] != u'/';
    if (relative) {
      // With the report at "/r/a.rpt" and the parent "base.rpt" this tries "/r/base.rpt" first,
      // then "base.rpt" in the module folder.
      path = ExtractFilePath(saved_file_name) + value;
      if (!FileExists(path)) path = qvxModuleFolder() + value;
    }
    // With false a missing parent raises nothing: the report is left cleared and the work goes on
    // with no parent objects.
    LoadFromFile(path, false);
  }
  // The copy is taken now, while this report holds the parent's content and nothing of its own
  // yet. It carries the parent's file name, which is put back to the report's own only afterwards.
  parent_report_object_ = std::make_unique<TqvxReport>(nullptr);
  parent_report_object_->file_name_ = file_name_;
  parent_report_object_->AssignAll(this);
  TList* copies = parent_report_object_->AllObjects();
  for (int i = 0; i < copies->Count(); ++i) {
    if (auto* page = dynamic_cast<TqvxReportPage*>(static_cast<TObject*>(copies->Items(i)))) page->SetPaperSize(256);
  }
  file_name_ = saved_file_name;
  mark(true);
  // Assigned a second time because the load ran Clear, which emptied it, and a parent with a
  // parent of its own would have left that name here.
  parent_report_ = value;
}

void TqvxReport::SetEngineOptions(TqvxEngineOptions* value) { engine_options_->Assign(value); }
void TqvxReport::SetPreviewOptions(TqvxPreviewOptions* value) { preview_options_->Assign(value); }
void TqvxReport::SetPrintOptions(TqvxPrintOptions* value) { print_options_->Assign(value); }
void TqvxReport::SetReportOptions(TqvxReportOptions* value) { report_options_->Assign(value); }

void TqvxReport::SetStyles(TqvxStyles* value) {
  if (value == nullptr) {
    styles_->Clear();
    return;
  }
  styles_->Assign(value);
  styles_->Apply();
}

TqvxDataSet* TqvxReport::GetDataset(const String& alias) const {
  TqvxDataSetItem* item = data_sets_->Find(alias);
  return item != nullptr ? item->DataSet() : nullptr;
}

TStrings* TqvxReport::ScriptText() const {
  // The same test as in DefineProperties: with StoreInDFM off, a form being written gets neither
  // the script nor the lists. Changes made to the returned list at that moment go to the
  // placeholder and not to the script.
  if (!store_in_dfm_ && ComponentState().Contains(csWriting)) return fake_script_text_.get();
  return script_text_.get();
}

void TqvxReport::SetScriptText(TStrings* value) { script_text_->Assign(value); }

TStrings* TqvxReport::SysVariables() const { return sys_variables_.get(); }

void TqvxReport::SetDataSet(TqvxDataSet* value) { LinkDataSet(data_set_, data_set_name_, value); }

// A live dataset's current user name comes before the stored one, so renaming the dataset shows
// here at once. The stored name serves while no dataset is linked.
String TqvxReport::DataSetName() const { return data_set_ != nullptr ? data_set_->UserName() : data_set_name_; }

void TqvxReport::SetDataSetName(const String& value) { LinkDataSetByName(data_set_, data_set_name_, value); }

// Drops every plain pointer and list item that refers to a component being destroyed. A new
// pointer member to a component needs its own line here, or it would be left dangling.
void TqvxReport::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == data_set_) data_set_ = nullptr;
  if (component == preview_) preview_ = nullptr;
  if (component == preview_form_) preview_form_ = nullptr;
  // Compared as components: a dataset tells its end from the base's
  // destructor, where it is no longer a dataset to dynamic_cast.
  for (TqvxReportDataSets* list : {data_sets_.get(), enabled_data_sets_.get()}) {
    // Runs backwards because Delete moves the later items down: deleting item 1 of 3 in a forward
    // loop would put item 2 in its place and skip it.
    for (int i = list->Count() - 1; i >= 0; --i) {
      TqvxDataSet* ds = list->ItemAt(i)->DataSet();
      if (ds != nullptr && static_cast<TComponent*>(ds) == component) list->TCollection::Delete(i);
    }
  }
}

void TqvxReport::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  // Only writing is suppressed. While reading, the three lists are still defined, so stored ones
  // are accepted whatever StoreInDFM says.
  if (!store_in_dfm_ && ComponentState().Contains(csWriting)) return;
  filer->DefineProperty(
      u"Datasets", [this](TReader* reader) { qvxReadCollection(*data_sets_, *reader, this); },
      [this](TWriter* writer) { qvxWriteCollection(*data_sets_, *writer, this); }, true);
  filer->DefineProperty(
      u"Variables", [this](TReader* reader) { qvxReadCollection(*variables_, *reader, this); },
      [this](TWriter* writer) { qvxWriteCollection(*variables_, *writer, this); }, true);
  filer->DefineProperty(
      u"Style", [this](TReader* reader) { qvxReadCollection(*styles_, *reader, this); },
      [this](TWriter* writer) { qvxWriteCollection(*styles_, *writer, this); }, true);
}

// Does nothing as soon as one data page is found at any depth, so calling it again is harmless.
// LoadFromStream calls it after each parse, failed ones included.
void TqvxReport::CheckDataPage() {
  TList* all = AllObjects();
  for (int i = 0; i < all->Count(); ++i) {
    if (dynamic_cast<TqvxDataPage*>(static_cast<TObject*>(all->Items(i))) != nullptr) return;
  }
  // The constructor makes the page a child of this report, which then owns it; the Move below
  // relies on finding it in Objects.
  auto* data_page = new TqvxDataPage(this);
  if (FindObject(u"Data") == nullptr) {
    data_page->SetName(u"Data");
  } else {
    data_page->CreateUniqueName();
  }
  Objects()->Move(Objects()->IndexOf(data_page), 0);
  all = AllObjects();
  // The components are gathered first because SetParent changes the tree that AllObjects was built
  // from.
  std::vector<TqvxDialogComponent*> components;
  for (int i = 0; i < all->Count(); ++i) {
    if (auto* c = dynamic_cast<TqvxDialogComponent*>(static_cast<TObject*>(all->Items(i)))) components.push_back(c);
  }
  // Lays the components out in one row at top 20: the first at left 60, then 124, 188 and so on.
  Extended left = 60;
  for (TqvxDialogComponent* c : components) {
    c->SetParent(data_page);
    c->SetTop(20);
    c->SetLeft(left);
    left += 64;
  }
}

namespace {

// Without a crypter the file holds the password with every code unit moved
// down by 10.
String ScramblePassword(const String& password, int shift) {
  // Saving passes -10 and loading +10, so "a" (97) is stored as "W" (87) and read back as 97. The
  // 16-bit arithmetic wraps, so even a code unit below 10 returns unchanged: 5 becomes 65531 and
  // then 5 again.
  String result = password;
  for (char16_t& c : result) c = static_cast<char16_t>(c + shift);
  return result;
}

}  // namespace

void TqvxReport::ReportErrors() {
  if (errors_->Count() > 0) {
    qvxReportError(this, qvxSharedResources().Get(u"clErrors") + u"\r\n" + errors_->Text());
  }
}

// Errors of the class library's Exception type met while unpacking, decrypting or parsing are
// collected in Errors and do not reach the caller; StreamLoaded tells whether parsing went
// through.
void TqvxReport::LoadFromStream(TStream& stream) {
  errors_->Clear();
  // Points at whatever the next stage should read: the caller's stream, then the unpacked data,
  // then the decrypted data. A plug-in that answers false leaves it alone, so plain files pass
  // through the same path.
  TStream* source = &stream;
  std::unique_ptr<TqvxStreamCompressor> compressor;
  std::unique_ptr<TqvxStreamCrypter> crypter;
  // A plug-in that fails leaves the layout as it was.
  auto plugin_failed = [this](const char16_t* error) {
    errors_->Add(qvxSharedResources().Get(error));
    ReportErrors();
  };
  if (qvxCompressorClass()) {
    try {
      compressor = qvxCompressorClass()();
      compressor->SetReport(this);
      compressor->SetIsReportFile(true);
      compressor->OpenWorkStream();
      if (compressor->Decompress(*source)) source = compressor->Stream();
    } catch (const Exception&) {
      plugin_failed(u"clDecompressError");
      return;
    }
  }
  // The password stored in the file is not known before parsing, so the host supplies the key
  // through HiddenPassword. Parsing may then replace Password with the file's own.
  report_options_->Password = report_options_->HiddenPassword;
  bool decrypted = false;
  if (qvxCrypterClass()) {
    try {
      crypter = qvxCrypterClass()();
      crypter->OpenWorkStream();
      // The key is the UTF-8 form of the password, as Crypt received it.
      decrypted = crypter->Decrypt(*source, StringToUtf8(report_options_->Password));
      if (decrypted) source = crypter->Stream();
    } catch (const Exception&) {
      plugin_failed(u"clDecryptError");
      return;
    }
  }

  // Parsing writes straight into the live option objects, so the host's values are copied
  // beforehand and merged back in the block below.
  TqvxEngineOptions saved_engine_options;
  saved_engine_options.Assign(engine_options_.get());
  TqvxPreviewOptions saved_preview_options;
  saved_preview_options.Assign(preview_options_.get());
  const String saved_ini_file = ini_file_;
  const bool saved_old_style_progress = old_style_progress_;
  const bool saved_show_progress = show_progress_;
  const bool saved_store_in_dfm = store_in_dfm_;
  stream_loaded_ = true;
  const int32_t design_info = DesignInfo();

  {
    // Runs when the inner block ends, after either catch handler and also when something else
    // escapes. It must finish before the password check further down, which needs the unscrambled
    // password. The work streams are freed here, so source must not be used after the block.
    ScopeExit restore([&] {
      compressor.reset();
      crypter.reset();
      SetDesignInfo(design_info);
      CheckDataPage();
      // The dataset lists are read before the objects they name exist.
      for (TqvxReportDataSets* list : {data_sets_.get(), enabled_data_sets_.get()}) {
        for (int i = 0; i < list->Count(); ++i) {
          TqvxDataSetItem* item = list->ItemAt(i);
          if (item->DataSet() == nullptr) item->SetDataSetName(item->DataSetName());
        }
      }
      // Only these engine options come from the file.
      const bool double_pass = engine_options_->DoublePass();
      const bool convert_nulls = engine_options_->ConvertNulls();
      const bool ignore_dev_by_zero = engine_options_->IgnoreDevByZero();
      engine_options_->Assign(&saved_engine_options);
      engine_options_->SetDoublePass(double_pass);
      engine_options_->SetConvertNulls(convert_nulls);
      engine_options_->SetIgnoreDevByZero(ignore_dev_by_zero);
      // Only the outline and cache settings of the preview come from the file.
      TqvxPreviewOptions* preview = preview_options_.get();
      const bool outline_visible = preview->OutlineVisible;
      const int32_t outline_width = preview->OutlineWidth;
      const bool outline_expand = preview->OutlineExpand;
      const int32_t pages_in_cache = preview->PagesInCache;
      const bool thumbnail_visible = preview->ThumbnailVisible;
      preview->Assign(&saved_preview_options);
      preview->OutlineVisible = outline_visible;
      preview->OutlineWidth = outline_width;
      preview->OutlineExpand = outline_expand;
      preview->PagesInCache = pages_in_cache;
      preview->ThumbnailVisible = thumbnail_visible;
      ini_file_ = saved_ini_file;
      old_style_progress_ = saved_old_style_progress;
      show_progress_ = saved_show_progress;
      store_in_dfm_ = saved_store_in_dfm;
      // Mirrors SaveToStream: the password is shifted only in files written without a crypter.
      // Decrypted content holds it as typed, and shifting that would spoil it.
      if (!decrypted) report_options_->Password = ScramblePassword(report_options_->Password, 10);
    });
    try {
      TqvxComponent::LoadFromStream(*source);
    } catch (const TqvxInvalidXMLException& e) {
      stream_loaded_ = false;
      // Decrypting with a wrong key yields bytes that are not XML, so a parse failure after
      // decryption is reported as a wrong password and not as a syntax error.
      errors_->Add(decrypted ? qvxSharedResources().Get(u"Invalid password") : e.Message());
    } catch (const Exception& e) {
      stream_loaded_ = false;
      errors_->Add(e.Message());
    }
  }
  // Decides whether the loaded layout stays. CheckPassword is reached only when the report is not
  // reloading, not in thread-safe mode and was not decrypted, since a successful decryption
  // already used the password. The branches that clear the report do not show the collected
  // errors.
  if (report_options_->Info) {
    Clear();
  } else if (reloading_ || engine_options_->EnableThreadSafe() || decrypted || report_options_->CheckPassword()) {
    ReportErrors();
  } else {
    Clear();
  }
}

void TqvxReport::SaveToStream(TStream& stream, bool save_children, bool save_default_values,
                              bool use_get_ancestor) {
  // Data flows from the layout to the crypter, to the compressor, to the caller's stream, with the
  // absent stages left out. The layout is written to the first stage present; with both a password
  // and compression that is the crypter's work stream.
  TStream* target = &stream;
  std::unique_ptr<TqvxStreamCompressor> compressor;
  std::unique_ptr<TqvxStreamCrypter> crypter;
  if (report_options_->Compressed && qvxCompressorClass()) {
    compressor = qvxCompressorClass()();
    compressor->SetReport(this);
    compressor->SetIsReportFile(true);
    compressor->OpenWorkStream();
    target = compressor->Stream();
  }
  if (!report_options_->Password.empty() && qvxCrypterClass()) {
    crypter = qvxCrypterClass()();
    crypter->OpenWorkStream();
    target = crypter->Stream();
  }
  const String password = report_options_->Password;
  report_options_->PrevPassword = password;
  {
    // The scrambled text must exist only while the layout is written; the guard puts the real
    // password back even when saving raises.
    ScopeExit put_back([&] { report_options_->Password = password; });
    if (crypter == nullptr) report_options_->Password = ScramblePassword(password, -10);
    TqvxComponent::SaveToStream(*target, save_children, save_default_values, use_get_ancestor);
  }
  if (crypter != nullptr) {
    // Encrypting waits until the whole layout is in the work stream. The result goes into the
    // compressor's stream if there is one, so compression has to come after it; loading undoes the
    // two in reverse.
    crypter->Crypt(compressor != nullptr ? *compressor->Stream() : stream, StringToUtf8(password));
  }
  if (compressor != nullptr) compressor->Compress(stream);
}

// The report is cleared even when the file turns out to be missing. True means that the file
// existed, not that its content could be read; StreamLoaded tells that.
bool TqvxReport::LoadFromFile(const String& file_name, bool exception_if_not_found) {
  Clear();
  file_name_.clear();
  const bool exists = FileExists(file_name);
  if (exists || exception_if_not_found) {
    TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
    // Set before loading because a ParentReport read from the stream is looked up beside this
    // file. It is set after the open, so a file that cannot be opened leaves the name empty.
    file_name_ = file_name;
    LoadFromStream(stream);
  }
  return exists;
}

void TqvxReport::SaveToFile(const String& file_name) {
  // A parent named with its full path is stored relative to the new file.
  if ((parent_report_.size() >= 2 && parent_report_[1] == u':') || (!parent_report_.empty() && parent_report_[0] == u'/')) {
    // Saving to "/r/new/a.rpt" with the parent "/r/base.rpt" stores "../base.rpt", which
    // SetParentReport resolves beside the report again. The field is written directly, as the
    // setter would reload the parent over the current layout.
    parent_report_ = ExtractRelativePath(file_name, parent_report_);
  }
  platform::TSafeFile file(file_name);
  SaveToStream(file.Stream(), true, false, false);
  // Reached only when the whole layout was written; an exception in SaveToStream skips it.
  file.Commit();
}


void TqvxReport::GetChildren(const TGetChildProc& proc, TComponent* root) {
  // With StoreInDFM off a form writer is offered no children, so the pages stay out of the form
  // just as the script and the lists do.
  if (store_in_dfm_) inherited::GetChildren(proc, root);
}

TCriticalSection& qvxGlobalLock() {
  // Created on first use, which the language makes safe between threads, and never deleted, so
  // code that runs during program exit can still take the lock.
  static auto* lock = new TCriticalSection();
  return *lock;
}

bool TqvxReport::Print() { return preview_pages_ != nullptr && preview_pages_->Print(); }

std::unique_ptr<platform::TCustomIniFile> TqvxReport::GetIniFile() const {
  // Pos counts from 1, so 1 means that the name starts with the prefix: "\Software\App" opens the
  // registry, while "app.ini" gives 0 and opens an INI file. Each call makes a new store that the
  // caller owns.
  if (platform::Pos(u"\\Software\\", ini_file_) == 1) return std::make_unique<platform::TRegistryIniFile>(ini_file_);
  return std::make_unique<platform::TIniFile>(ini_file_);
}

void TqvxReport::SelectPrinter() {
  TqvxPrinters& printers = qvxGlobalPrinters();
  const int index = printers.IndexOf(print_options_->Printer);
  // An unknown printer name gives a negative index and leaves the current printer selected.
  if (index >= 0 && index != printers.PrinterIndex()) printers.SetPrinterIndex(index);
}

}  // namespace report

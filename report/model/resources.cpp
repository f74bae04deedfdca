// The engine's named texts, button pictures and help.
#include "report/model/resources.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/embedded_stream.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/string_list.h"
#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/path_str.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image_list.h"
#include "report/model/compression.h"
#include "report/model/utils.h"
#include "report/model/wide_strings.h"
#include "report/model/xml_document.h"
#include "script/messages.h"

// Serves the engine's texts, toolbar pictures and help pages. Loaded texts end up in AddW, which
// keeps sorted names in names_ and texts in values_, tied by a slot number that Get follows back;
// stream loads then hand the script messages to the interpreter. Picture lists are filled when a
// getter finds them empty, by LoadStrip unpacking and cutting an embedded strip. Help turns a
// class name into a path and gives the file to xdg-open.
extern char** environ;

namespace report {

using namespace platform;

PLATFORM_CLASS_INFO(TqvxResources) {}

namespace {

// Window classes and their help topics.
struct HelpTopic {
  const char16_t* class_name;
  const char16_t* topic;
};
constexpr HelpTopic kHelpTopics[] = {
    {u"TqvxDesignerForm", u"Designer.htm"},
    {u"TqvxOptionsEditor", u"Designer_options.htm"},
    {u"TqvxReportEditorForm", u"Report_options.htm"},
    {u"TqvxPageEditorForm", u"Page_options.htm"},
    {u"TqvxCrossEditorForm", u"Cross_tab_reports.htm"},
    {u"TqvxChartEditorForm", u"Diagrams.htm"},
    {u"TqvxSyntaxMemo", u"Script.htm"},
    {u"TqvxDialogPage", u"Dialogue_forms.htm"},
    {u"TqvxDialogComponent", u"Data_access_components.htm"},
    {u"TqvxVarEditorForm", u"Variables.htm"},
    {u"TqvxHighlightEditorForm", u"Conditional_highlighting.htm"},
    {u"TqvxSysMemoEditorForm", u"Inserting_aggregate_function.htm"},
    {u"TqvxFormatEditorForm", u"Values_formatting.htm"},
    {u"TqvxGroupEditorForm", u"Report_with_groups.htm"},
    {u"TqvxPictureEditorForm", u"Picture_object.htm"},
    {u"TqvxMemoEditorForm", u"Text_object.htm"},
    {u"TqvxSQLEditorForm", u"TqvxADOQuery.htm"},
};
// Adding or dropping a row above means changing this number too, or the build stops.
static_assert(std::size(kHelpTopics) == 17);

// Each name is both the interpreter's key and the key into the text table. A name the table lacks
// becomes its own message, since Get returns it unchanged.
constexpr const char16_t* kScriptMessageNames[] = {
    u"SLangNotFound",     u"SInvalidLanguage", u"SIdRedeclared",  u"SUnknownType",        u"SIncompatibleTypes",
    u"SIdUndeclared",     u"SClassRequired",   u"SIndexRequired", u"SStringError",        u"SClassError",
    u"SArrayRequired",    u"SVarRequired",     u"SNotEnoughParams", u"STooManyParams",    u"SLeftCantAssigned",
    u"SForError",         u"SEventError",
};
static_assert(std::size(kScriptMessageNames) == script::kMessageCount);

// LoadStrip cuts some strips by the width and height set here, so they must agree with the 16 or
// 32 written in the setters.
std::unique_ptr<TImageList> NewImageList(int size) {
  auto list = std::make_unique<TImageList>(nullptr);
  list->SetWidth(size);
  list->SetHeight(size);
  return list;
}

// The program found on PATH, or "" when there is none.
std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  const std::string_view all(path);
  size_t start = 0;
  // The "<=" gives a trailing colon its empty entry: for "/bin:" (size 5) start becomes 5 after
  // the first round and one more round runs, then 6 ends the loop.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string_view::npos) end = all.size();
    // An empty entry stands for the current directory, as in the shell: ":/bin" tries "./" first
    // and "/bin/" second.
    const std::string_view dir = end > start ? all.substr(start, end - start) : std::string_view(".");
    std::string candidate(dir);
    candidate += '/';
    candidate += program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

}  // namespace

TqvxResources::TqvxResources()
    : disabled_button_images_(NewImageList(16)),
      main_button_images_(NewImageList(16)),
      names_(std::make_unique<TStringList>()),
      object_images_(NewImageList(16)),
      preview_button_images_(NewImageList(16)),
      values_(std::make_unique<TqvxWideStrings>()),
      wizard_images_(NewImageList(32)),
      languages_(std::make_unique<TStringList>()),
      help_file_(u"QVUser.chm") {
  // Find relies on sorted order, so this is set while the list is still empty.
  names_->SetSorted(true);
  names_->SetDuplicates(dupIgnore);
  FillLanguages();
}

TqvxResources::~TqvxResources() = default;

void TqvxResources::FillLanguages() {
  languages_->Clear();
  const std::string folder = StringToUtf8(qvxModuleFolder());
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      String name = Utf8ToString(entry->d_name);
      // The length test drops a bare ".qvc" and guarantees that a first letter is left to
      // capitalise: "GERMAN.qvc" becomes "german", then "German".
      if (name.size() <= 4 || !SameText(ExtractFileExt(name), u".qvc")) continue;
      name = LowerCase(name.substr(0, name.size() - 4));
      name[0] = UpperCase(name.substr(0, 1))[0];
      languages_->Add(name);
    }
    closedir(dir);
  }
  // readdir returns entries in no promised order.
  languages_->Sort();
}

void TqvxResources::AddW(const String& ref, const String& str) {
  int index = 0;
  if (names_->Find(ref, index)) {
    // The object pointer attached to a name is really a slot number in values_ and must never be
    // dereferenced.
    const auto slot = static_cast<int>(reinterpret_cast<intptr_t>(names_->Objects(index)));
    values_->SetStrings(slot, str);
    return;
  }
  // Slots follow the order of arrival while names are sorted: adding "b" and then "a" leaves the
  // names as a, b with slots 1, 0. Removing a single text from values_ would shift the later slots
  // and break this link.
  const int slot = values_->Add(str);
  names_->AddObject(ref, reinterpret_cast<TObject*>(static_cast<intptr_t>(slot)));
}

void TqvxResources::AddStrings(const String& str) {
  TStringList lines;
  lines.SetText(str);
  for (int i = 0; i < lines.Count(); ++i) {
    const String& line = lines.Strings(i);
    // Splits at the first "=", so "a=b=c" gives name "a" and text "b=c". The script messages are
    // not refreshed here; call UpdateScriptMessages after changing one of their texts this way.
    const size_t eq = line.find(u'=');
    if (eq == String::npos || eq == 0 || eq + 1 == line.size()) continue;
    Add(line.substr(0, eq), line.substr(eq + 1));
  }
}

void TqvxResources::AddXML(const AnsiString& str) {
  TMemoryStream stream;
  if (!str.empty()) stream.WriteBuffer(str.data(), static_cast<int64_t>(str.size()));
  // Writing leaves the position at the end, and the parser reads from the current position.
  stream.Seek(0, soBeginning);
  LoadFromStream(stream);
}

// Both lists go together because the slots in names_ point into values_. The code page and the
// messages already given to the interpreter keep their last values.
void TqvxResources::Clear() {
  names_->Clear();
  values_->Clear();
}

String TqvxResources::Get(const String& str_name) const {
  String text = str_name;
  int index = 0;
  if (names_->Find(str_name, index)) {
    text = values_->Strings(static_cast<int>(reinterpret_cast<intptr_t>(names_->Objects(index))));
  }
  // Only one mark is removed: "!!x" comes back as "!x".
  if (!text.empty() && text[0] == u'!') text.erase(0, 1);
  return text;
}

void TqvxResources::LoadFromFile(const String& file_name) {
  if (!FileExists(file_name)) return;
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TqvxResources::LoadFromStream(TStream& stream) {
  TqvxXMLDocument doc;
  doc.LoadFromStream(&stream);
  TqvxXMLItem* root = doc.Root();
  // A document with another root is no error: it adds nothing, and the script messages are still
  // refreshed.
  if (SameText(root->Name(), u"Resources")) {
    // Read before any text is added, so a bad code page throws with the table unchanged.
    cp_ = static_cast<uint32_t>(StrToInt(root->Prop(u"CodePage")));
    for (int i = 0; i < root->Count(); ++i) {
      TqvxXMLItem* item = root->ItemAt(i);
      if (!SameText(item->Name(), u"StrRes")) continue;
      String text = item->Prop(u"Text");
      // The old form keeps UTF-8 bytes as ANSI attribute text.
      if (doc.OldVersion()) text = Utf8ToString(StringToAnsi(text));
      AddW(item->Prop(u"Name"), qvxXMLUnescape(text));
    }
  }
  UpdateScriptMessages();
}

void TqvxResources::UpdateScriptMessages() const {
  for (const char16_t* name : kScriptMessageNames) script::qsSetMessage(name, Get(name));
}

void TqvxResources::LoadStrip(TImageList* list, const char16_t* resource) {
  TEmbeddedStream packed(resource);
  TMemoryStream data;
  qvxGZipDecompressStream(packed, data);
  data.Seek(0, soBeginning);
  TBitmap strip;
  strip.LoadFromStream(data);
  // The main strip goes through its setter because it fills the disabled list as well.
  if (list == main_button_images_.get()) {
    SetButtonImages(&strip, false);
  } else if (list == wizard_images_.get()) {
    SetWizardImages(&strip, false);
  } else {
    qvxAddImageStrip(strip, list->Width(), list->Height(), nullptr, *list);
  }
}

// An empty list is the sign that nothing was loaded, so pictures set beforehand keep the built-in
// strip out. DisabledButtonImages does not load by itself and stays empty until this method or
// SetButtonImages has run.
TImageList* TqvxResources::MainButtonImages() {
  if (main_button_images_->Count() == 0) LoadStrip(main_button_images_.get(), u"DesgnButtons");
  return main_button_images_.get();
}

TImageList* TqvxResources::PreviewButtonImages() {
  if (preview_button_images_->Count() == 0) LoadStrip(preview_button_images_.get(), u"PreviewButtons");
  return preview_button_images_.get();
}

TImageList* TqvxResources::ObjectImages() {
  if (object_images_->Count() == 0) LoadStrip(object_images_.get(), u"ObjectButtons");
  return object_images_.get();
}

TImageList* TqvxResources::WizardImages() {
  if (wizard_images_->Count() == 0) LoadStrip(wizard_images_.get(), u"WizardButtons");
  return wizard_images_.get();
}

void TqvxResources::SetButtonImages(TBitmap* images, bool clear) {
  // Without clear the new pictures are appended and earlier indexes stay valid. Both lists are
  // emptied together so that they keep matching index by index.
  if (clear) {
    main_button_images_->Clear();
    disabled_button_images_->Clear();
  }
  qvxAddImageStrip(*images, 16, 16, disabled_button_images_.get(), *main_button_images_);
}

void TqvxResources::SetObjectImages(TBitmap* images, bool clear) {
  if (clear) object_images_->Clear();
  qvxAddImageStrip(*images, 16, 16, nullptr, *object_images_);
}

void TqvxResources::SetPreviewButtonImages(TBitmap* images, bool clear) {
  if (clear) preview_button_images_->Clear();
  qvxAddImageStrip(*images, 16, 16, nullptr, *preview_button_images_);
}

void TqvxResources::SetWizardImages(TBitmap* images, bool clear) {
  if (clear) wizard_images_->Clear();
  qvxAddImageStrip(*images, 32, 32, nullptr, *wizard_images_);
}

String TqvxResources::HelpPath(const String& class_name) const {
  String path = ExtractFilePath(qvxModuleFileName()) + help_file_;
  for (const HelpTopic& row : kHelpTopics) {
    // "TqvxSyntaxMemo" in any letter case gives the help file's path followed by "::/Script.htm".
    if (SameText(class_name, row.class_name)) return path + u"::/" + row.topic;
  }
  return path;
}

void TqvxResources::Help(TObject* sender) {
  // A null sender gives an empty class name, which matches no row and so leads to the start page.
  const String path = HelpPath(sender != nullptr ? sender->ClassName() : String());
  if (!qvxDisplayHelpTopic(nullptr, path)) {
    // With no "::/" in the path, find returns npos and substr keeps the whole path.
    qvxShowErrorBox(u"No help viewer is installed: the help file " + path.substr(0, path.find(u"::/")) +
                    u" cannot be shown (xdg-open was not found).");
  }
}

TqvxResources& qvxSharedResources() {
  // Never destroyed: windows torn down late still ask for texts.
  static TqvxResources* resources = [] {
    auto* r = new TqvxResources();
    TEmbeddedStream table(u"qvxStrRes");
    TMemoryStream copy;
    // A count of 0 asks for the whole source stream.
    copy.CopyFrom(table, 0);
    copy.Seek(0, soBeginning);
    r->LoadFromStream(copy);
    return r;
  }();
  return *resources;
}

// Id 7 looks up the name "7"; without such a text the caller gets "7" back.
String qvxResourceTextById(int id) { return qvxSharedResources().Get(IntToStr(id)); }

bool qvxDisplayHelpTopic(TObject* window, const String& path) {
  const std::string viewer = FindOnPath("xdg-open");
  if (viewer.empty()) return false;
  // The desktop's viewer takes a file; the topic part stays with us.
  const std::string file = StringToUtf8(path.substr(0, path.find(u"::/")));
  // The argument array must end in a null pointer, and both strings have to live until the spawn
  // call returns.
  std::vector<char*> argv = {const_cast<char*>(viewer.c_str()), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so anything but 0 means the viewer did not start.
  if (posix_spawn(&pid, viewer.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // xdg-open hands the file to the desktop's program and ends; what that
  // program makes of the file is its own business.
  int status = 0;
  // Blocks until xdg-open ends and collects it, so no zombie process remains. The exit status is
  // not examined: true means started, not that the help was shown.
  waitpid(pid, &status, 0);
  return true;
}

}  // namespace report

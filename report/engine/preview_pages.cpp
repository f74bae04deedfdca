// The prepared-page store.
#include "report/engine/preview_pages.h"

#include "platform/classes/class_describer.h"
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/picture.h"
#include "platform/printers/print_device.h"
#include "platform/core/math.h"
#include "platform/ui/application.h"
#include "platform/core/scope_exit.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/safe_file.h"
#include "report/engine/dot_matrix.h"
#include "report/engine/engine_rtti.h"
#include "report/engine/engine.h"
#include "report/engine/outline.h"
#include "platform/classes/string_list.h"
#include "platform/graphics/bitmap.h"
#include "report/model/band.h"
#include "report/model/export_filter.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/preview_base.h"
#include "report/model/progress.h"
#include "report/model/register.h"
#include "report/model/resources.h"
#include "report/model/xml_serializer.h"
#include "script/script.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/utils.h"

namespace report {

PLATFORM_CLASS_INFO(TqvxPreviewPages) {}

using platform::String;

namespace {

constexpr int64_t kMegabyte = 1048576;

// How far a band's left may lie from a column's and still be in it.
constexpr Extended kLeftTolerance = 0.001;

// A page item of an endless template page carries the paper size (mm) it
// was prepared with: its source page has the size of the template page's
// last run only.
constexpr char16_t kPaperWidth[] = u"PaperWidth";
constexpr char16_t kPaperHeight[] = u"PaperHeight";
constexpr int32_t kCustomPaperSize = 256;

bool HasOwnPaperSize(TqvxXMLItem* item) { return !item->PropValue(kPaperHeight).empty(); }

// Whether a page item's own size (when it has one) is a paper a page can
// have: both sides numbers of millimetres above 0 and at most 10 km.
bool ValidOwnPaperSize(TqvxXMLItem* item) {
  if (!HasOwnPaperSize(item)) return true;
  try {
    for (const char16_t* side : {kPaperWidth, kPaperHeight}) {
      const Extended mm = qvxTextToFloat(item->PropValue(side));
      if (!(mm > 0 && mm <= 1e7)) return false;
    }
  } catch (const platform::Exception&) {
    return false;
  }
  return true;
}

}  // namespace

Extended ItemFloat(const TqvxXMLItem* item, const String& name, Extended fallback) {
  const String text = item->PropValue(name);
  return text.empty() ? fallback : qvxTextToFloat(text);
}

void SetItemFloat(TqvxXMLItem* item, const String& name, Extended value) {
  item->SetPropValue(name, platform::FloatToStr(value));
}

String StoredLines(const String& text) {
  TqvxWideStrings lines;
  lines.SetText(text);
  if (lines.Count() <= 1) return lines.Count() == 1 ? lines.Strings(0) : String();
  String joined = lines.Text();
  joined.resize(joined.size() - 2);
  return joined;
}

TqvxComponent* TqvxPreviewPages::ReadStored(TqvxXMLItem* item, std::unique_ptr<TqvxReportPage>& scratch) {
  if (!scratch)
    scratch.reset(static_cast<TqvxReportPage*>(platform::CreateComponent(TqvxReportPage::StaticClass(), nullptr)));
  TqvxXMLSerializer serializer(nullptr);
  TqvxComponent* source = SourceOf(item->Name());
  if (source == nullptr) return serializer.ReadComponentStr(scratch.get(), item->Name() + u" " + item->Text(), true);
  const auto it = source_text_.find(source);
  const String base = it != source_text_.end() ? it->second : source->ClassName();
  return serializer.ReadComponentStr(scratch.get(), base + u" " + item->Text(), true);
}

TqvxPreviewPages::TqvxPreviewPages(TqvxReport* report)
    : TqvxCustomPreviewPages(report),
      dictionary_(std::make_unique<TqvxDictionary>()),
      picture_cache_(std::make_unique<TqvxPictureCache>()),
      xml_doc_(std::make_unique<TqvxXMLDocument>()) {
  xml_doc_->Root()->SetName(u"preparedreport");
  SetCurPage(-1);
}

TqvxPreviewPages::~TqvxPreviewPages() = default;

TqvxXMLItem* TqvxPreviewPages::PagesItem() const { return xml_doc_->Root()->FindItem(u"previewpages"); }

TqvxXMLItem* TqvxPreviewPages::CurPageItem() const {
  TqvxXMLItem* pages = PagesItem();
  if (CurPage() < 0 || CurPage() >= pages->Count()) return nullptr;
  // Output may return to a page moved to the temporary file meanwhile.
  TqvxXMLItem* item = pages->ItemAt(CurPage());
  if (!item->Loaded()) xml_doc_->LoadItem(item);
  return item;
}

bool TqvxPreviewPages::FinalPassOfDoublePass() const {
  return Engine() != nullptr && Engine()->DoublePass() && Engine()->FinalPass();
}

int TqvxPreviewPages::GetCount() { return PagesItem()->Count(); }

void TqvxPreviewPages::Clear() {
  ClearCache();
  ClearSourcePages();
  xml_doc_->Clear();
  xml_doc_->Root()->SetName(u"preparedreport");
  dictionary_->Clear();
  picture_cache_->Clear();
  // The outline's current item was in the tree just cleared.
  if (Outline() != nullptr) Outline()->SetCurItem(nullptr);
  SetCurPage(-1);
  xml_size_ = 0;
  last_y_ = 0;
  sized_ = {};
  first_pass_anchors_ = {};
}

void TqvxPreviewPages::Initialize() {
  const String& temp_dir = Report()->EngineOptions()->TempDir();
  picture_cache_->SetUseFileCache(Report()->PreviewOptions()->PictureCacheInFile);
  picture_cache_->SetTempDir(temp_dir);
  xml_doc_->SetTempDir(temp_dir);
  Report()->InternalOnProgressStart(ptRunning);
}

void TqvxPreviewPages::AddPage(TqvxReportPage* page) {
  TqvxXMLItem* pages = PagesItem();
  TqvxEngineOptions* options = Report() != nullptr ? Report()->EngineOptions() : nullptr;
  // 64-bit arithmetic: the limit in bytes does not fit 32 bits above 2 GiB.
  if (options != nullptr && options->UseFileCache() && xml_size_ > int64_t{options->MaxMemSize()} * kMegabyte) {
    // The last page and the page about to be written over stay in memory.
    for (int i = pages->Count() - 2; i >= 0; --i) {
      TqvxXMLItem* item = pages->ItemAt(i);
      if (!item->Loaded()) break;
      if (item->Unloadable() && i != CurPage() + 1) xml_doc_->UnloadItem(item);
    }
    xml_size_ = 0;
  }

  SetCurPage(CurPage() + 1);
  if (CurPage() < pages->Count() && AddPageAction() != apAdd) {
    TqvxXMLItem* item = pages->ItemAt(CurPage());
    if (!item->Loaded()) xml_doc_->LoadItem(item);
    return;
  }

  TqvxXMLItem* item = pages->Add();
  int source_index = -1;
  for (size_t i = 0; i < source_pages_.size(); ++i)
    if (page != nullptr && source_pages_[i]->OriginalComponent() == page) source_index = static_cast<int>(i);
  item->SetName(u"page" + platform::IntToStr(source_index));
  if (pages->Count() > 2) item->SetUnloadable(true);
  if (Report() != nullptr) Report()->InternalOnProgress(ptRunning, pages->Count());
  SetAddPageAction(apWriteOver);
  SetCurPage(pages->Count() - 1);
  IncLogicalPageNumber();
}

void TqvxPreviewPages::AddPicture(TqvxPictureView* picture) { picture_cache_->AddPicture(picture); }

void TqvxPreviewPages::BeginPass() {
  first_page_index_ = GetCount() - 1;
  if (first_page_index_ >= 0) {
    // A page shown and dropped from the page cache may be in the temporary
    // file, where it counts no objects: the first pass's objects taken off
    // it between the passes were all of them.
    TqvxXMLItem* last = PagesItem()->ItemAt(first_page_index_);
    if (!last->Loaded()) xml_doc_->LoadItem(last);
    first_object_index_ = last->Count();
    first_outline_index_ = xml_doc_->Root()->FindItem(u"outline")->Count();
  }
  first_pass_anchors_ = {GetAnchorCurPosition() + 1, GetAnchorCurPosition() + 1};
  ResetLogicalPageNumber();
  pass_numbers_.clear();
}

void TqvxPreviewPages::ClearFirstPassPages() {
  TqvxXMLItem* root = xml_doc_->Root();
  if (first_page_index_ == -1) {
    for (int i = 0; i < root->Count(); ++i) {
      TqvxXMLItem* child = root->ItemAt(i);
      if (!platform::SameText(child->Name(), u"anchors") && !platform::SameText(child->Name(), u"logicalpagenumbers"))
        child->Clear();
    }
  } else {
    TqvxXMLItem* pages = PagesItem();
    TqvxXMLItem* first = pages->ItemAt(first_page_index_);
    // The first pass may have moved that page to the temporary file.
    if (!first->Loaded()) xml_doc_->LoadItem(first);
    while (first->Count() > first_object_index_) delete first->ItemAt(first->Count() - 1);
    while (pages->Count() > first_page_index_ + 1) delete pages->ItemAt(pages->Count() - 1);
    TqvxXMLItem* outline = root->FindItem(u"outline");
    while (outline->Count() > first_outline_index_) delete outline->ItemAt(outline->Count() - 1);
  }
  // The first pass's anchors stay for the final pass to look up.
  first_pass_anchors_.second = GetAnchorCurPosition() + 1;
  // The outline's current item may have been among the entries dropped.
  if (Outline() != nullptr) Outline()->SetCurItem(nullptr);
  ResetLogicalPageNumber();
  pass_numbers_.clear();
  SetCurPage(first_page_index_);
  xml_size_ = 0;
  sized_ = {};
}

void TqvxPreviewPages::CutObjects(int position) { TakeObjects(position, *xml_doc_->Root()->FindItem(u"cutted")); }

void TqvxPreviewPages::TakeObjects(int position, TqvxXMLItem& into) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  while (page->Count() > position) into.AddItem(page->ItemAt(position));
}

Extended TqvxPreviewPages::PutObjects(TqvxXMLItem& from, Extended dx, Extended dy) {
  Extended bottom = 0;
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return bottom;
  while (from.Count() > 0) {
    TqvxXMLItem* item = from.ItemAt(0);
    const Extended top = ItemFloat(item, u"t") + dy;
    item->SetPropValue(u"l", platform::FloatToStr(ItemFloat(item, u"l") + dx));
    item->SetPropValue(u"t", platform::FloatToStr(top));
    bottom = std::max(bottom, top + ItemFloat(item, u"h"));
    page->AddItem(item);
  }
  return bottom;
}

void TqvxPreviewPages::MoveObjects(TqvxXMLItem& items, Extended dx, Extended dy) {
  for (int i = 0; i < items.Count(); ++i) {
    TqvxXMLItem* item = items.ItemAt(i);
    item->SetPropValue(u"l", platform::FloatToStr(ItemFloat(item, u"l") + dx));
    item->SetPropValue(u"t", platform::FloatToStr(ItemFloat(item, u"t") + dy));
  }
}

int TqvxPreviewPages::PositionBelow(Extended top, Extended left) const {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return 0;
  int position = page->Count();
  while (position > 0) {
    TqvxXMLItem* item = page->ItemAt(position - 1);
    if (TqvxRoom::Below(top, ItemFloat(item, u"t")) || TqvxRoom::Below(left, ItemFloat(item, u"l"))) break;
    --position;
  }
  return position;
}

std::optional<Extended> TqvxPreviewPages::CutTop() const {
  TqvxXMLItem* cutted = xml_doc_->Root()->FindItem(u"cutted");
  if (cutted == nullptr || cutted->Count() == 0) return std::nullopt;
  return ItemFloat(cutted->ItemAt(0), u"t");
}

std::optional<Extended> TqvxPreviewPages::CutLeft() const {
  TqvxXMLItem* cutted = xml_doc_->Root()->FindItem(u"cutted");
  if (cutted == nullptr || cutted->Count() == 0) return std::nullopt;
  return ItemFloat(cutted->ItemAt(0), u"l");
}

void TqvxPreviewPages::CutBlankBelow(int position, Extended bottom) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  for (int i = std::max(position, 0); i < page->Count(); ++i) {
    TqvxXMLItem* item = page->ItemAt(i);
    auto* band = dynamic_cast<TqvxBand*>(SourceOf(item->Name()));
    if (band == nullptr) continue;
    const Extended top = ItemFloat(item, u"t", band->Top());
    if (!TqvxRoom::Below(top + ItemFloat(item, u"h", band->Height()), bottom) || !TqvxRoom::Below(bottom, top)) continue;
    bool blank = true;
    for (int k = 0; k < item->Count() && blank; ++k) {
      TqvxXMLItem* object = item->ItemAt(k);
      TqvxComponent* source = SourceOf(object->Name());
      const Extended object_top = ItemFloat(object, u"t", source != nullptr ? source->Top() : 0);
      const Extended object_height = ItemFloat(object, u"h", source != nullptr ? source->Height() : 0);
      blank = !TqvxRoom::Below(top + object_top + object_height, bottom);
    }
    if (blank) item->SetPropValue(u"h", platform::FloatToStr(bottom - top));
  }
}

void TqvxPreviewPages::PasteObjects(Extended x, Extended y) {
  TqvxXMLItem* root = xml_doc_->Root();
  const int index = root->Find(u"cutted");
  if (index < 0) return;
  TqvxXMLItem* cutted = root->ItemAt(index);
  if (cutted->Count() > 0 && CurPageItem() != nullptr)
    PutObjects(*cutted, x - ItemFloat(cutted->ItemAt(0), u"l"), y - ItemFloat(cutted->ItemAt(0), u"t"));
  delete cutted;
}

void TqvxPreviewPages::Finish() {
  // The first pass's anchors were there for the final pass's look-ups
  // only: pointing where that pass put things, past the last page when it
  // made more pages, they made the saved file one that would not open.
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  const auto [from, to] = first_pass_anchors_;
  for (int i = std::min(to, anchors->Count()) - 1; i >= from; --i) delete anchors->ItemAt(i);
  first_pass_anchors_ = {};
  last_y_ = 0;
  ClearCache();
  for (auto& page : source_pages_) page->SetOriginalComponent(nullptr);
  if (Report() != nullptr) Report()->InternalOnProgressStop(ptRunning);
}

void TqvxPreviewPages::ClearCache() { page_cache_.clear(); }

void TqvxPreviewPages::ClearSourcePages() {
  ClearCache();
  source_pages_.clear();
  source_text_.clear();
}

// --- source pages and objects ------------------------------------------------------

void TqvxPreviewPages::StoreSourceText(TqvxComponent* copy) {
  // Prepared pictures come from the picture cache (by ImageIndex), never
  // from the source copy: its picture data is not stored.
  if (auto* picture = platform::ClassCast<TqvxPictureView>(copy)) picture->SetIsPictureStored(false);
  TqvxXMLSerializer serializer(nullptr);
  source_text_[copy] = copy->qvComponentStyle().Contains(csDefaultDiff) ? copy->ClassName()
                                                                        : serializer.WriteComponentStr(copy);
}

void TqvxPreviewPages::AddSourcePage(TqvxReportPage* page) {
  auto* copy = static_cast<TqvxReportPage*>(platform::CreateComponent(page->ClassType(), nullptr));
  source_pages_.emplace_back(copy);
  copy->Assign(page);
  copy->SetName(page->Name());
  copy->SetOriginalComponent(page);
  const String prefix = u"Page" + platform::IntToStr(static_cast<int>(source_pages_.size() - 1)) + u".";
  // A file finds each source object by its name: an unnamed one (made by
  // a script, or read so from a layout) gets one of its own on the copy.
  std::map<String, int64_t> last_free;
  const auto free_name = [&](const TqvxComponent* object) {
    int64_t& n = last_free[object->BaseName()];
    String candidate;
    do {
      candidate = object->BaseName() + platform::IntToStr(++n);
    } while (page->FindObject(candidate) != nullptr || copy->FindObject(candidate) != nullptr);
    return candidate;
  };
  std::function<void(TqvxComponent*, TqvxComponent*)> copy_children = [&](TqvxComponent* from, TqvxComponent* into) {
    for (int i = 0; i < from->ObjectCount(); ++i) {
      TqvxComponent* child = from->ObjectAt(i);
      if (!child->qvComponentStyle().Contains(csPreviewVisible)) {
        child->AddSourceObjects();
        continue;
      }
      auto* object = static_cast<TqvxComponent*>(platform::CreateComponent(child->ClassType(), copy));
      object->Assign(child);
      object->SetName(child->Name().empty() ? free_name(object) : child->Name());
      object->SetParent(into);
      object->SetOriginalComponent(child);
      child->SetOriginalComponent(object);
      if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(object)) {
        memo->SetDataSet(nullptr);
        memo->SetDataField(u"");
      }
      const String base = object->InheritsFrom(TqvxBand::StaticClass())
                              ? String(u"b")
                              : platform::LowerCase(object->BaseName().substr(0, 1));
      const String alias = dictionary_->AddUnique(base, prefix + object->Name(), object);
      object->SetAliasName(alias);
      child->SetAliasName(alias);
      StoreSourceText(object);
      copy_children(child, object);
    }
  };
  copy_children(page, copy);
}

TqvxComponent* TqvxPreviewPages::SourceOf(const String& alias) const {
  return platform::ClassCast<TqvxComponent>(dictionary_->GetObject(alias));
}

void TqvxPreviewPages::AddObject(TqvxComponent* obj) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  const bool whole_page =
      platform::SameText(page->Name(), u"TqvxReportPage") || platform::SameText(page->Name(), u"TqvxDMPPage");
  AddObjectItem(obj, page, whole_page);
}

void TqvxPreviewPages::AddObjectItem(TqvxComponent* obj, TqvxXMLItem* parent, bool whole_page) {
  if (!obj->Visible() || !obj->qvComponentStyle().Contains(csPreviewVisible)) return;
  TqvxXMLItem* item = parent->Add();
  TqvxComponent* source = obj->OriginalComponent();
  if (source == nullptr || whole_page) {
    item->SetName(obj->ClassName());
    item->SetText(platform::Trim(obj->AllDiff(nullptr)));
  } else {
    item->SetName(obj->AliasName());
    String text;
    // A first pass stores places alone, but a kept block may be cut where a
    // page ends as the final pass cuts it: its texts' lines are stored.
    const auto* engine = platform::ClassCast<TqvxEngine>(Engine());
    if (Engine() != nullptr && Engine()->DoublePass() && !Engine()->FinalPass() &&
        (engine == nullptr || !engine->Keeping())) {
      text = obj->CommonDiff(source);
    } else if (obj->qvComponentStyle().Contains(csDefaultDiff)) {
      text = obj->AllDiff(source);
    } else {
      text = obj->Diff(source);
    }
    item->SetText(platform::Trim(text));
  }
  xml_size_ += static_cast<int64_t>(item->Name().size() + item->Text().size() + sizeof(TqvxXMLItem) + 16);
  for (int i = 0; i < obj->ObjectCount(); ++i) AddObjectItem(obj->ObjectAt(i), item, whole_page);
}

// --- rebuilding pages -------------------------------------------------------------

int TqvxPreviewPages::SourcePageIndex(const TqvxXMLItem* item) const {
  const String& name = item->Name();
  if (name.size() <= 4 || !platform::SameText(name.substr(0, 4), u"page")) return -1;
  int index = -1;
  if (!platform::TryStrToInt(name.substr(4, 5), index)) return -1;
  return index;
}

void TqvxPreviewPages::ReadObjects(TqvxXMLItem* item, TqvxComponent* parent, TqvxReportPage* page) {
  TqvxXMLSerializer serializer(nullptr);
  for (int i = 0; i < item->Count(); ++i) {
    TqvxXMLItem* child = item->ItemAt(i);
    TqvxComponent* source = SourceOf(child->Name());
    TqvxComponent* object = nullptr;
    if (source != nullptr) {
      auto it = source_text_.find(source);
      const String base = it != source_text_.end() ? it->second : source->ClassName();
      object = serializer.ReadComponentStr(page, base + u" " + child->Text(), true);
      object->SetName(source->Name());
      if (auto* picture = platform::ClassCast<TqvxPictureView>(object)) {
        if (picture->Picture()->Graphic() == nullptr) picture_cache_->GetPicture(picture);
      }
    } else {
      object = serializer.ReadComponentStr(page, child->Name() + u" " + child->Text(), true);
    }
    object->SetParent(parent);
    ReadObjects(child, object, page);
  }
}

TqvxReportPage* TqvxPreviewPages::PageAt(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (pages->Count() == 0 || index < 0 || index >= pages->Count()) return nullptr;
  const bool running = Engine() != nullptr && Engine()->Running();
  if (!running) {
    for (size_t i = 0; i < page_cache_.size(); ++i) {
      if (page_cache_[i].first != index) continue;
      std::rotate(page_cache_.begin(), page_cache_.begin() + static_cast<std::ptrdiff_t>(i),
                  page_cache_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return page_cache_.front().second.get();
    }
  }
  TqvxXMLItem* item = pages->ItemAt(index);
  if (!item->Loaded()) xml_doc_->LoadItem(item);

  std::unique_ptr<TqvxReportPage> page;
  const int source_index = SourcePageIndex(item);
  if (source_index < 0) {
    page.reset(static_cast<TqvxReportPage*>(platform::CreateComponent(platform::FindClass(item->Name()), nullptr)));
    // Object by object: a page holds many objects of one name (the rows of
    // a band), which reading by name would fold into one.
    TqvxXMLSerializer serializer(nullptr);
    serializer.SetOldFormat(xml_doc_->OldVersion());
    serializer.XMLToObj(item->Text(), page.get());
    ReadObjects(item, page.get(), page.get());
  } else {
    if (source_index >= SourcePageCount()) throw TqvxInvalidXMLException(u"Invalid file format");
    TqvxReportPage* source = SourcePage(source_index);
    page.reset(static_cast<TqvxReportPage*>(platform::CreateComponent(source->ClassType(), nullptr)));
    page->Assign(source);
    page->SetName(source->Name());
    if (HasOwnPaperSize(item))
      page->SetSizeAndDimensions(kCustomPaperSize, ItemFloat(item, kPaperWidth), ItemFloat(item, kPaperHeight));
    ReadObjects(item, page.get(), page.get());
  }
  // A band stored narrower than the page makes it (under a row of a band of
  // columns) keeps its width; a page written whole holds every band's width
  // (but of an endless width, its bands as wide as it grew).
  std::vector<std::pair<TqvxBand*, Extended>> stored_widths;
  for (int i = 0, first = page->ObjectCount() - item->Count(); first >= 0 && i < item->Count(); ++i) {
    auto* band = platform::ClassCast<TqvxBand>(page->ObjectAt(first + i));
    if (band != nullptr && (source_index < 0 ? !page->EndlessWidth() : item->ItemAt(i)->PropExists(u"w")))
      stored_widths.emplace_back(band, band->Width());
  }
  page->AlignChildren();
  for (const auto& [band, width] : stored_widths) {
    if (!TqvxRoom::Below(band->Width(), width)) continue;
    band->SetWidth(width);
    band->AlignChildren();
  }
  page_cache_.insert(page_cache_.begin(), {index, std::move(page)});
  if (page_cache_.size() > 1 && static_cast<int>(page_cache_.size()) > Report()->PreviewOptions()->PagesInCache) {
    TqvxXMLItem* dropped = pages->ItemAt(page_cache_.back().first);
    if (Report()->EngineOptions()->UseFileCache() && dropped->Unloadable()) xml_doc_->UnloadItem(dropped);
    page_cache_.pop_back();
  }
  return page_cache_.front().second.get();
}

bool TqvxPreviewPages::KeepsPage(const platform::TObject* object) const {
  for (const auto& [index, page] : page_cache_) {
    if (static_cast<const platform::TObject*>(page.get()) == object) return true;
  }
  return false;
}

platform::TPoint TqvxPreviewPages::PageSizeAt(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (index < 0 || index >= pages->Count()) return {0, 0};
  TqvxXMLItem* item = pages->ItemAt(index);
  const int source_index = SourcePageIndex(item);
  if (source_index >= 0 && HasOwnPaperSize(item)) {
    const auto pixels = [](Extended mm) {
      return static_cast<int32_t>(platform::Round(qvxRoundToEightDecimals(mm) * qv01cm));
    };
    return {pixels(ItemFloat(item, kPaperWidth)), pixels(ItemFloat(item, kPaperHeight))};
  }
  TqvxReportPage* page = source_index >= 0 && source_index < SourcePageCount() ? SourcePage(source_index)
                                                                              : PageAt(index);
  if (page == nullptr) return {0, 0};
  return {static_cast<int32_t>(std::lround(static_cast<double>(page->Width()))),
          static_cast<int32_t>(std::lround(static_cast<double>(page->Height())))};
}

// --- drawing ---------------------------------------------------------------------

void TqvxPreviewPages::DrawPage(int index, platform::TCanvas* canvas, Extended scale_x, Extended scale_y,
                                Extended offset_x, Extended offset_y) {
  TqvxReportPage* page = PageAt(index);
  if (page == nullptr) return;
  const auto round = [](Extended v) { return static_cast<int32_t>(std::lround(static_cast<double>(v))); };
  const bool mirror = page->MirrorMargins() && index % 2 == 1;
  const Extended left_margin = page->LeftMargin();
  const Extended right_margin = page->RightMargin();
  if (mirror) {
    page->SetLeftMargin(right_margin);
    page->SetRightMargin(left_margin);
  }
  const bool printer = dynamic_cast<platform::TPrinterCanvas*>(canvas) != nullptr;
  const bool metafile = dynamic_cast<platform::TMetafileCanvas*>(canvas) != nullptr;
  struct Restore {
    TqvxReportPage* page;
    platform::TCanvas* canvas;
    bool mirror;
    bool clip;
    Extended left;
    Extended right;
    ~Restore() {
      if (mirror) {
        page->SetLeftMargin(left);
        page->SetRightMargin(right);
      }
      if (clip) canvas->RestoreClip();
    }
  } restore{page, canvas, mirror, !printer, left_margin, right_margin};
  if (!printer) {
    canvas->SaveClip();
    canvas->IntersectClipRect({round(offset_x), round(offset_y),
                               round(page->PaperWidth() * qv01cm * scale_x + offset_x) - 1,
                               round(page->PaperHeight() * qv01cm * scale_y + offset_y) - 1});
  }
  page->SetIsPrinting(printer);
  page->Draw(canvas, scale_x, scale_y, offset_x, offset_y);
  offset_x += page->LeftMargin() * qv01cm * scale_x;
  offset_y += page->TopMargin() * qv01cm * scale_y;

  const int total_pages = GetCount();
  std::function<void(TqvxComponent*)> draw = [&](TqvxComponent* parent) {
    for (int i = 0; i < parent->ObjectCount(); ++i) {
      TqvxComponent* object = parent->ObjectAt(i);
      if (auto* view = dynamic_cast<TqvxView*>(object)) {
        const platform::TRect rect{round(view->AbsLeft() * scale_x - 20 + offset_x),
                                   round(view->AbsTop() * scale_y - 20 + offset_y),
                                   round((view->AbsLeft() + view->Width()) * scale_x + 20 + offset_x),
                                   round((view->AbsTop() + view->Height()) * scale_y + 20 + offset_y)};
        if ((metafile || canvas->RectVisible(rect)) && (!printer || view->Printable())) {
          view->SetIsPrinting(printer);
          if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(view)) {
            memo->SetTotalPages(total_pages);
            memo->SetCopyNo(copy_no_);
            memo->SetPrintScale(print_scale_);
          }
          view->Draw(canvas, scale_x, scale_y, offset_x, offset_y);
          view->SetIsPrinting(false);
        }
      }
      draw(object);
    }
  };
  draw(page);
}

// --- export ------------------------------------------------------------------------

namespace {

// What `mrOk` is to the windowing layer's dialogs.
constexpr int32_t kModalResultOk = 1;

}  // namespace

bool TqvxPreviewPages::Export(TqvxCustomExportFilter* filter) {
  copy_no_ = 0;
  if (filter == nullptr) return false;
  filter->SetReport(Report());
  filter->SetPreviewPages(this);
  if (filter->ShowDialog() && filter->ShowModal() != kModalResultOk) return false;
  // The preview keeps its page number counted from 1.
  if (filter->CurPage()) {
    filter->SetPageNumbers(Report()->Preview() != nullptr ? platform::IntToStr(CurPreviewPage()) : String(u"1"));
  }
  Report()->SetTerminated(false);
  platform::TStringList page_list;
  qvxParsePageList(filter->PageNumbers(), page_list, GetCount());
  // A list that names no page of the report is refused before any file is
  // made.
  if (!qvxCheckPageList(Report(), filter->PageNumbers(), GetCount())) return false;
  try {
    if (filter->OnBeginExport()) filter->OnBeginExport()(filter);
    // A filter that declines to start (no file to write) exported nothing.
    if (!filter->Start()) return false;
    TqvxCustomPreview* preview = Report()->Preview();
    const bool progress = filter->ShowProgress();
    std::exception_ptr failure;
    try {
      if (preview != nullptr) {
        preview->Lock();
        preview->Repaint();
      }
      if (progress) Report()->InternalOnProgressStart(ptExporting);
      for (int i = 0; i < GetCount() && !Report()->Terminated(); ++i) {
        ExportPage(filter, i, page_list);
        // Window messages run between pages, so the progress window's Cancel
        // stops the export before the next page.
        platform::Application().ProcessMessages();
        if (Report()->Progress() != nullptr && Report()->Progress()->Terminated()) Report()->SetTerminated(true);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // The preview (its message hidden) and the progress window are released
    // before Finish, which runs after a complete walk or a cancel; a failed
    // export, or a failed Finish, leaves no half-written output. The first
    // error is the one reported.
    try {
      if (preview != nullptr) preview->Unlock();
      if (progress) Report()->InternalOnProgressStop(ptExporting);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (failure) {
      filter->Discard();
      std::rethrow_exception(failure);
    }
    try {
      filter->Finish();
    } catch (...) {
      filter->Discard();
      throw;
    }
  } catch (const platform::Exception& e) {
    Report()->Errors()->Clear();
    Report()->Errors()->Add(e.Message());
    qvxReportError(Report(), qvxSharedResources().Get(u"clErrors") + u"\r\n" + Report()->Errors()->Text());
    return false;
  }
  // A cancelled export wrote nothing: it did not complete.
  return !filter->Cancelled();
}

void TqvxPreviewPages::ExportPage(TqvxCustomExportFilter* filter, int index, const platform::TStrings& page_list) {
  if (index >= GetCount()) return;
  if (page_list.Count() > 0 && page_list.IndexOf(platform::IntToStr(index + 1)) < 0) return;
  TqvxReportPage* page = PageAt(index);
  if (page == nullptr) return;
  if (filter->ShowProgress()) Report()->InternalOnProgress(ptExporting, index + 1);
  ExportPageObjects(filter, page, index);
  // Without a preview nobody shows the page again.
  if (Report()->Preview() == nullptr) ClearCache();
}

void TqvxPreviewPages::ExportPageObjects(TqvxCustomExportFilter* filter, TqvxReportPage* page, int index) {
  filter->StartPage(page, index);
  // The filter sees the page at its margins, FinishPage included; the page
  // stays in the cache and is shown again at 0.
  const bool mirror = page->MirrorMargins() && index % 2 == 1;
  page->SetLeft((mirror ? page->RightMargin() : page->LeftMargin()) * qv01cm);
  page->SetTop(page->TopMargin() * qv01cm);
  const platform::ScopeExit reset([page] {
    page->SetLeft(0);
    page->SetTop(0);
  });
  // FinishPage runs also when an object raised; the first error is the one
  // reported.
  std::exception_ptr failure;
  try {
    ExportPageContent(filter, page, index);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    filter->FinishPage(page, index);
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

void TqvxPreviewPages::ExportPageContent(TqvxCustomExportFilter* filter, TqvxReportPage* page, int index) {
  {
    TqvxPictureView background(nullptr);
    background.SetName(u"_pagebackground");
    background.SetColor(page->Color());
    background.Frame()->Assign(page->Frame());
    background.SetPicture(page->BackPicture());
    background.SetStretched(true);
    background.SetKeepAspectRatio(false);
    background.SetBounds(page->Left(), page->Top(),
                         page->Width() - (page->LeftMargin() + page->RightMargin()) * qv01cm,
                         page->Height() - (page->TopMargin() + page->BottomMargin()) * qv01cm);
    filter->ExportObject(&background);
  }

  const int total_pages = GetCount();
  platform::TBitmap scratch;
  auto prepare = [&](TqvxComponent* obj) {
    auto* memo = dynamic_cast<TqvxCustomMemoView*>(obj);
    if (memo == nullptr) return;
    if (memo->Highlight()->Active()) memo->Font()->Assign(memo->Highlight()->Font());
    memo->SetTotalPages(total_pages);
    memo->SetCopyNo(1);
    memo->ExtractMacros();
    if (memo->AutoWidth()) memo->Draw(scratch.Canvas(), 1, 1, 0, 0);
  };
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* band = page->ObjectAt(i);
    if (filter->SuppressPageHeadersFooters()) {
      if (band->InheritsFrom(TqvxPageHeader::StaticClass()) && index != 0) continue;
      if (band->InheritsFrom(TqvxPageFooter::StaticClass()) && index != total_pages - 1) continue;
    }
    prepare(band);
    filter->ExportObject(band);
    for (int k = 0; k < band->ObjectCount(); ++k) {
      prepare(band->ObjectAt(k));
      filter->ExportObject(band->ObjectAt(k));
    }
  }
}

// --- prepared-report files --------------------------------------------------------

void TqvxPreviewPages::SaveToStream(platform::TStream& stream) {
  // A compressed report's pages go through the compressor plug-in.
  platform::TStream* target = &stream;
  std::unique_ptr<TqvxStreamCompressor> compressor;
  if (Report()->ReportOptions()->Compressed && qvxCompressorClass()) {
    compressor = qvxCompressorClass()();
    compressor->SetReport(Report());
    compressor->SetIsReportFile(false);
    compressor->OpenWorkStream();
    target = compressor->Stream();
  }
  TqvxXMLItem* root = xml_doc_->Root();
  TqvxXMLItem* report_item = root->FindItem(u"report");
  report_item->Clear();
  TqvxXMLItem* r = report_item->Add();
  r->SetName(u"TqvxReport");
  r->SetText(u"DotMatrixReport=\"" + String(Report()->DotMatrixReport() ? u"1" : u"0") +
             u"\" PreviewOptions.OutlineVisible=\"" +
             String(Report()->PreviewOptions()->OutlineVisible ? u"1" : u"0") + u"\" PreviewOptions.OutlineWidth=\"" +
             platform::IntToStr(Report()->PreviewOptions()->OutlineWidth) + u"\" ReportOptions.Name=\"" +
             qvxXMLEscape(Report()->ReportOptions()->Name) + u"\"");

  TqvxXMLItem* sources = root->FindItem(u"sourcepages");
  sources->Clear();
  TqvxXMLSerializer serializer(nullptr);
  for (auto& page : source_pages_) {
    TqvxXMLItem* item = sources->Add();
    serializer.WriteRootComponent(page.get(), true, item);
  }
  TqvxXMLItem* dictionary = root->FindItem(u"dictionary");
  dictionary->Clear();
  for (const auto& [alias, index] : dictionary_->Names()) {
    TqvxXMLItem* item = dictionary->Add();
    item->SetName(alias);
    item->SetText(u"name=\"" + dictionary_->SourceNames()[static_cast<size_t>(index)].SourceName + u"\"");
  }
  picture_cache_->SaveToXML(root->FindItem(u"picturecache"));
  xml_doc_->SaveToStream(target);
  if (compressor != nullptr) compressor->Compress(stream);
}

void TqvxPreviewPages::LoadFromStream(platform::TStream& stream, bool allow_partial_loading) {
  // With a compressor plug-in the data may be compressed: what it cannot
  // decompress is reported as the report's error and loads nothing.
  platform::TStream* source = &stream;
  std::unique_ptr<TqvxStreamCompressor> compressor;
  if (qvxCompressorClass()) {
    allow_partial_loading = false;
    try {
      compressor = qvxCompressorClass()();
      compressor->SetReport(Report());
      compressor->SetIsReportFile(false);
      compressor->OpenWorkStream();
      if (compressor->Decompress(stream)) source = compressor->Stream();
    } catch (const platform::Exception&) {
      compressor.reset();
      Report()->Errors()->Add(qvxSharedResources().Get(u"clDecompressError"));
      qvxReportError(Report(), qvxSharedResources().Get(u"clErrors") + u"\r\n" + Report()->Errors()->Text());
      return;
    }
  }

  // The file is read and checked beside the pages held now, which stay
  // (shown, printable) until it has been accepted.
  auto doc = std::make_unique<TqvxXMLDocument>();
  doc->SetTempDir(xml_doc_->TempDir());
  auto dictionary = std::make_unique<TqvxDictionary>();
  auto pictures = std::make_unique<TqvxPictureCache>();
  pictures->SetUseFileCache(picture_cache_->UseFileCache());
  pictures->SetTempDir(picture_cache_->TempDir());
  std::vector<std::unique_ptr<TqvxReportPage>> sources;
  std::map<const TqvxComponent*, String> source_text;
  std::swap(xml_doc_, doc);
  std::swap(dictionary_, dictionary);
  std::swap(picture_cache_, pictures);
  std::swap(source_pages_, sources);
  std::swap(source_text_, source_text);
  bool accepted = false;
  platform::ScopeExit restore([&] {
    if (accepted) return;
    std::swap(xml_doc_, doc);
    std::swap(dictionary_, dictionary);
    std::swap(picture_cache_, pictures);
    std::swap(source_pages_, sources);
    std::swap(source_text_, source_text);
  });

  xml_doc_->LoadFromStream(source, false);
  TqvxXMLItem* root = xml_doc_->Root();
  if (!platform::SameText(root->Name(), u"preparedreport")) throw TqvxInvalidXMLException(u"Invalid file format");

  TqvxXMLItem* sources_item = root->FindItem(u"sourcepages");
  for (int i = 0; i < sources_item->Count(); ++i) {
    TqvxXMLItem* item = sources_item->ItemAt(i);
    CheckObjectClasses(item);
    const String class_name = platform::SameText(item->Name(), u"TqvxDMPPage") ? String(u"TqvxDMPPage")
                                                                               : String(u"TqvxReportPage");
    platform::TClass page_class = platform::GetClass(class_name);
    if (page_class == nullptr) page_class = TqvxReportPage::StaticClass();
    auto* page = static_cast<TqvxReportPage*>(platform::CreateComponent(page_class, nullptr));
    source_pages_.emplace_back(page);
    TqvxXMLSerializer serializer(nullptr);
    serializer.SetOldFormat(xml_doc_->OldVersion());
    serializer.SetOwner(page);
    serializer.ReadRootComponent(page, item);
    std::function<void(TqvxComponent*)> store = [&](TqvxComponent* c) {
      for (int k = 0; k < c->ObjectCount(); ++k) {
        StoreSourceText(c->ObjectAt(k));
        store(c->ObjectAt(k));
      }
    };
    store(page);
  }
  sources_item->Clear();

  TqvxXMLItem* dictionary_item = root->FindItem(u"dictionary");
  for (int i = 0; i < dictionary_item->Count(); ++i) {
    TqvxXMLItem* item = dictionary_item->ItemAt(i);
    const String& text = item->Text();
    const String source_name = text.size() >= 7 ? text.substr(6, text.size() - 7) : String();
    const size_t dot = source_name.find(u'.');
    int page_index = -1;
    if (source_name.size() < 5 || dot == String::npos ||
        !platform::TryStrToInt(source_name.substr(4, dot - 4), page_index) || page_index < 0 ||
        page_index >= SourcePageCount())
      throw TqvxInvalidXMLException(u"Invalid file format");
    // The whole name: a longer one cut short found no object, and the
    // file could not be opened.
    const String object_name = source_name.substr(dot + 1);
    TqvxComponent* object = SourcePage(page_index)->FindObject(object_name);
    dictionary_->Add(item->Name(), source_name, object);
  }
  CheckLoadedIndexes();
  picture_cache_->LoadFromXML(root->FindItem(u"picturecache"));

  // Accepted: the report takes the file's settings, the old pages go.
  const int report_index = root->Find(u"report");
  if (report_index >= 0 && root->ItemAt(report_index)->Count() > 0) {
    TqvxXMLItem* r = root->ItemAt(report_index)->ItemAt(0);
    Report()->SetDotMatrixReport(r->PropValue(u"DotMatrixReport") == u"1");
    Report()->PreviewOptions()->OutlineVisible = r->PropValue(u"PreviewOptions.OutlineVisible") == u"1";
    Report()->PreviewOptions()->OutlineWidth =
        platform::StrToIntDef(r->PropValue(u"PreviewOptions.OutlineWidth"), Report()->PreviewOptions()->OutlineWidth);
    Report()->ReportOptions()->Name = r->PropValue(u"ReportOptions.Name");
  }
  accepted = true;
  ClearCache();
  allow_partial_loading_ = allow_partial_loading;
  SetCurPage(-1);
  xml_size_ = 0;
  last_y_ = 0;
  sized_ = {};
  first_pass_anchors_ = {};
  if (Outline() != nullptr) Outline()->SetCurItem(nullptr);
}

namespace {

// Whether the class of that name is registered and derives from `base`.
bool IsClassOf(const String& name, platform::TClass base) {
  platform::TClass c = platform::GetClass(name);
  return c != nullptr && c->InheritsFrom(base);
}

}  // namespace

void TqvxPreviewPages::CheckObjectClasses(TqvxXMLItem* parent) const {
  // Items that are no alias of a source object name the class to create:
  // only bands and views belong on a page.
  for (int i = 0; i < parent->Count(); ++i) {
    TqvxXMLItem* item = parent->ItemAt(i);
    if (SourceOf(item->Name()) == nullptr && !IsClassOf(item->Name(), TqvxView::StaticClass()) &&
        !IsClassOf(item->Name(), TqvxBand::StaticClass()))
      throw TqvxInvalidXMLException(u"Invalid file format");
    CheckObjectClasses(item);
  }
}

void TqvxPreviewPages::CheckLoadedIndexes() {
  TqvxXMLItem* pages = PagesItem();
  for (int i = 0; i < pages->Count(); ++i) {
    TqvxXMLItem* item = pages->ItemAt(i);
    const int index = SourcePageIndex(item);
    if (index >= SourcePageCount() || (index < 0 && !IsClassOf(item->Name(), TqvxReportPage::StaticClass())) ||
        (index >= 0 && !ValidOwnPaperSize(item)))
      throw TqvxInvalidXMLException(u"Invalid file format");
    CheckObjectClasses(item);
  }
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  for (int i = 0; i < anchors->Count(); ++i) {
    int page = -1;
    if (!platform::TryStrToInt(anchors->ItemAt(i)->PropValue(u"page"), page) || page < 0 || page >= pages->Count())
      throw TqvxInvalidXMLException(u"Invalid file format");
  }
  CheckOutline(xml_doc_->Root()->FindItem(u"outline"), pages->Count());
}

void TqvxPreviewPages::CheckOutline(TqvxXMLItem* parent, int page_count) {
  // An entry's page and top are integers (either may be left out); its
  // page is one of the file's.
  for (int i = 0; i < parent->Count(); ++i) {
    TqvxXMLItem* item = parent->ItemAt(i);
    const String page_text = item->PropValue(u"page");
    const String top_text = item->PropValue(u"top");
    int page = 0;
    int top = 0;
    if ((!page_text.empty() && (!platform::TryStrToInt(page_text, page) || page < 0 || page >= page_count)) ||
        (!top_text.empty() && !platform::TryStrToInt(top_text, top)))
      throw TqvxInvalidXMLException(u"Invalid file format");
    CheckOutline(item, page_count);
  }
}

bool TqvxPreviewPages::LoadFromFile(const String& file_name, bool exception_if_not_found) {
  const bool exists = platform::FileExists(file_name);
  if (!exists && !exception_if_not_found) return false;
  platform::TFileStream stream(file_name, platform::fmOpenRead | platform::fmShareDenyWrite);
  LoadFromStream(stream, false);
  return exists;
}

void TqvxPreviewPages::SaveToFile(const String& file_name) {
  platform::TSafeFile file(file_name);
  SaveToStream(file.Stream());
  file.Commit();
}

void TqvxPreviewPages::IncLogicalPageNumber() {
  ++logical_page_n_;
  if (FinalPassOfDoublePass()) {
    pass_numbers_.emplace_back(logical_page_n_, 0);
    return;
  }
  TqvxXMLItem* item = xml_doc_->Root()->FindItem(u"logicalpagenumbers")->Add();
  item->SetName(u"page");
  item->SetText(u"n=\"" + platform::IntToStr(logical_page_n_) + u"\"");
}

void TqvxPreviewPages::ResetLogicalPageNumber() {
  if (FinalPassOfDoublePass()) {
    for (int i = std::max(CurPage(), GetCount() - 1) - first_page_index_ - 1; i >= 0; --i) {
      if (static_cast<size_t>(i) >= pass_numbers_.size()) continue;
      auto& [n, t] = pass_numbers_[static_cast<size_t>(i)];
      t = logical_page_n_;
      if (n == 1) break;
    }
    logical_page_n_ = 0;
    return;
  }
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  // From the last page: output may have gone back to a row's page from the
  // pages to its right, which belong to the group too. (Between the passes
  // of a double pass the current page is the first pass's last.)
  for (int i = std::max(CurPage(), GetCount() - 1); i > first_page_index_; --i) {
    if (i < 0 || i >= numbers->Count()) continue;
    TqvxXMLItem* item = numbers->ItemAt(i);
    item->SetPropValue(u"t", platform::IntToStr(logical_page_n_));
    if (item->PropValue(u"n") == u"1") break;
  }
  logical_page_n_ = 0;
}

int TqvxPreviewPages::GetLogicalPageNo() {
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (CurPage() >= 0 && CurPage() < numbers->Count())
    return platform::StrToIntDef(numbers->ItemAt(CurPage())->PropValue(u"n"), 0);
  return CurPage() - FirstPage() + 1;
}

int TqvxPreviewPages::GetLogicalTotalPages() {
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (CurPage() >= 0 && CurPage() < numbers->Count())
    return platform::StrToIntDef(numbers->ItemAt(CurPage())->PropValue(u"t"), 0);
  return (Engine() != nullptr ? Engine()->TotalPages() : 0) - FirstPage();
}

void TqvxPreviewPages::AddAnchor(const String& text) {
  TqvxXMLItem* item = xml_doc_->Root()->FindItem(u"anchors")->Add();
  item->SetName(u"item");
  const Extended y = Engine() != nullptr ? Engine()->CurY() : 0;
  item->SetText(u"text=\"" + qvxXMLEscape(text) + u"\" page=\"" + platform::IntToStr(CurPage()) + u"\" top=\"" +
                platform::IntToStr(static_cast<int>(std::lround(static_cast<double>(y)))) + u"\"");
}

TqvxXMLItem* TqvxPreviewPages::FindAnchor(const String& text) {
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  for (int i = anchors->Count() - 1; i >= 0; --i) {
    TqvxXMLItem* item = anchors->ItemAt(i);
    if (platform::AnsiSameText(item->PropValue(u"text"), text)) return item;
  }
  return nullptr;
}

int TqvxPreviewPages::GetAnchorPage(const String& text) {
  TqvxXMLItem* item = FindAnchor(text);
  return item != nullptr ? platform::StrToIntDef(item->PropValue(u"page"), 0) + 1 : 1;
}

TqvxXMLItem* TqvxPreviewPages::AnchorAt(int index) {
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  return index >= 0 && index < anchors->Count() ? anchors->ItemAt(index) : nullptr;
}

int TqvxPreviewPages::GetAnchorCurPosition() { return xml_doc_->Root()->FindItem(u"anchors")->Count() - 1; }

void TqvxPreviewPages::ShiftAnchors(int from, int new_top) {
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  if (from + 1 < 0 || from + 1 >= anchors->Count()) return;
  TqvxXMLItem* first = anchors->ItemAt(from + 1);
  MoveAnchors(from, platform::StrToIntDef(first->PropValue(u"page"), 0) + 1,
              new_top - platform::StrToIntDef(first->PropValue(u"top"), 0));
}

void TqvxPreviewPages::MoveAnchors(int from, int page, int distance, int last) {
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  if (from + 1 < 0 || from + 1 >= anchors->Count()) return;
  const int end = last < 0 ? anchors->Count() - 1 : std::min(last, anchors->Count() - 1);
  const int page_delta = page - platform::StrToIntDef(anchors->ItemAt(from + 1)->PropValue(u"page"), 0);
  for (int i = from + 1; i <= end; ++i) {
    TqvxXMLItem* item = anchors->ItemAt(i);
    item->SetPropValue(u"page", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"page"), 0) + page_delta));
    item->SetPropValue(u"top", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"top"), 0) + distance));
  }
}

int TqvxPreviewPages::GetCurPosition() {
  TqvxXMLItem* page = CurPageItem();
  return page != nullptr ? page->Count() : 0;
}

TqvxXMLItem* TqvxPreviewPages::ObjectItem(int position) const {
  TqvxXMLItem* page = CurPageItem();
  return page != nullptr && position >= 0 && position < page->Count() ? page->ItemAt(position) : nullptr;
}

void TqvxPreviewPages::AddEmptyPage(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (pages->Count() == 0 || index < 0 || index >= pages->Count()) return;
  auto* item = new TqvxXMLItem();
  item->SetName(pages->ItemAt(index)->Name());
  // Of the paper of the page it precedes: a page written whole holds it in
  // its own properties, a page of an endless one in its own size.
  item->SetText(pages->ItemAt(index)->Text());
  pages->InsertItem(index, item);
  // One logical number per page: the new page counts as the one it precedes.
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (index < numbers->Count()) {
    auto* number = new TqvxXMLItem();
    number->SetName(u"page");
    number->SetText(numbers->ItemAt(index)->Text());
    numbers->InsertItem(index, number);
  }
  MovePageReferences(index, 1);
  ClearCache();
}

void TqvxPreviewPages::DeletePage(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (pages->Count() <= 1 || index < 0 || index >= pages->Count()) return;
  delete pages->ItemAt(index);
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (index < numbers->Count()) delete numbers->ItemAt(index);
  MovePageReferences(index, -1);
  ClearCache();
}

void TqvxPreviewPages::DropLastPage() {
  TqvxXMLItem* pages = PagesItem();
  const int index = pages->Count() - 1;
  if (index < 1) return;
  delete pages->ItemAt(index);
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (!FinalPassOfDoublePass() && index == numbers->Count() - 1) {
    delete numbers->ItemAt(index);
    logical_page_n_ = std::max(logical_page_n_ - 1, 0);
  } else if (FinalPassOfDoublePass() && !pass_numbers_.empty() &&
             static_cast<size_t>(index - first_page_index_) == pass_numbers_.size()) {
    pass_numbers_.pop_back();
    logical_page_n_ = std::max(logical_page_n_ - 1, 0);
  }
  if (CurPage() >= index) SetCurPage(index - 1);
  MovePageReferences(index, -1);
  ClearCache();
}

bool TqvxPreviewPages::AdoptPassNumbers() {
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  const std::vector<std::pair<int, int>> noted = std::exchange(pass_numbers_, {});
  const int first = first_page_index_ + 1;
  bool changed = false;
  for (size_t k = 0; k < noted.size(); ++k) {
    const int index = first + static_cast<int>(k);
    const platform::String n = platform::IntToStr(noted[k].first);
    const platform::String t = platform::IntToStr(noted[k].second);
    if (index < numbers->Count()) {
      TqvxXMLItem* item = numbers->ItemAt(index);
      if (item->PropValue(u"n") == n && item->PropValue(u"t") == t) continue;
      item->SetPropValue(u"n", n);
      item->SetPropValue(u"t", t);
    } else {
      TqvxXMLItem* item = numbers->Add();
      item->SetName(u"page");
      item->SetText(u"n=\"" + n + u"\"");
      item->SetPropValue(u"t", t);
    }
    changed = true;
  }
  while (numbers->Count() > first + static_cast<int>(noted.size())) {
    delete numbers->ItemAt(numbers->Count() - 1);
    changed = true;
  }
  return changed;
}

void TqvxPreviewPages::MovePageReferences(int from, int delta) {
  // Anchors and outline entries from page `from` on move with their pages;
  // those of a deleted page go to the page now in its place.
  const int last = PagesItem()->Count() - 1;
  const auto move = [&](TqvxXMLItem* item) {
    int page = 0;
    if (!platform::TryStrToInt(item->PropValue(u"page"), page) || page < from) return;
    const int moved = delta < 0 && page == from ? page : page + delta;
    item->SetPropValue(u"page", platform::IntToStr(std::clamp(moved, 0, last)));
  };
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  for (int i = 0; i < anchors->Count(); ++i) move(anchors->ItemAt(i));
  std::function<void(TqvxXMLItem*)> walk = [&](TqvxXMLItem* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
      move(parent->ItemAt(i));
      walk(parent->ItemAt(i));
    }
  };
  walk(xml_doc_->Root()->FindItem(u"outline"));
}

void TqvxPreviewPages::ModifyPage(int index, TqvxReportPage* page) {
  TqvxXMLItem* pages = PagesItem();
  if (index < 0 || index >= pages->Count()) return;
  TqvxXMLItem* item = pages->ItemAt(index);
  if (!item->Loaded()) xml_doc_->LoadItem(item);
  item->Clear();
  item->SetText(u"");
  TqvxXMLSerializer serializer(nullptr);
  serializer.WriteRootComponent(page, true, item);
  item->SetName(page->ClassName());
  item->SetUnloadable(false);
  ClearCache();
}

void TqvxPreviewPages::AddToSourcePage(TqvxComponent* obj) {
  if (source_pages_.empty()) return;
  TqvxReportPage* page = source_pages_.back().get();
  auto* copy = static_cast<TqvxComponent*>(platform::CreateComponent(obj->ClassType(), page));
  copy->Assign(obj);
  copy->CreateUniqueName();
  copy->SetParent(page);
  const String source_name =
      u"Page" + platform::IntToStr(static_cast<int>(source_pages_.size() - 1)) + u"." + copy->Name();
  const String alias = dictionary_->AddUnique(platform::LowerCase(copy->BaseName().substr(0, 1)), source_name, copy);
  StoreSourceText(copy);
  obj->SetOriginalComponent(copy);
  obj->SetAliasName(alias);
  copy->SetAliasName(alias);
}

bool TqvxPreviewPages::BandExists(TqvxBand* band) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return false;
  const bool page_footer = dynamic_cast<TqvxPageFooter*>(band) != nullptr;
  const bool column_footer = dynamic_cast<TqvxColumnFooter*>(band) != nullptr;
  for (int i = 0; i < page->Count(); ++i) {
    TqvxComponent* source = SourceOf(page->ItemAt(i)->Name());
    if (source == nullptr) continue;
    if (source->OriginalComponent() == band) return true;
    if (page_footer && dynamic_cast<TqvxPageFooter*>(source) != nullptr) return true;
    if (column_footer && dynamic_cast<TqvxColumnFooter*>(source) != nullptr) return true;
  }
  return false;
}

Extended TqvxPreviewPages::GetLastY(Extended column_position) {
  constexpr Extended kAll = std::numeric_limits<Extended>::infinity();
  if (column_position == 0) return GetLastY(-kAll, kAll);
  return GetLastY(column_position - kLeftTolerance, column_position + kLeftTolerance);
}

Extended TqvxPreviewPages::GetLastY(Extended from, Extended to) {
  Extended result = 0;
  if (TqvxXMLItem* page = CurPageItem()) {
    if (!page->Loaded()) xml_doc_->LoadItem(page);
    for (int i = 0; i < page->Count(); ++i) {
      TqvxXMLItem* item = page->ItemAt(i);
      auto* band = dynamic_cast<TqvxBand*>(SourceOf(item->Name()));
      if (band == nullptr || dynamic_cast<TqvxPageFooter*>(band) != nullptr ||
          dynamic_cast<TqvxOverlay*>(band) != nullptr)
        continue;
      const Extended x = ItemFloat(item, u"l", band->Left());
      const bool taken = (x > from && x < to) || dynamic_cast<TqvxPageHeader*>(band) != nullptr ||
                         dynamic_cast<TqvxReportTitle*>(band) != nullptr;
      if (!taken) continue;
      result = std::max(result, ItemFloat(item, u"t", band->Top()) + ItemFloat(item, u"h", band->Height()));
    }
  }
  if (result == 0 && last_y_ != 0) result = last_y_;
  return result;
}

void TqvxPreviewPages::ObjectOver(int index, int x, int y, platform::TMouseButton button, platform::TShiftState shift,
                                  Extended scale, Extended offset_x, Extended offset_y, bool click, int16_t& cursor,
                                  bool db_click) {
  if (index < 0 || index >= GetCount() || (Engine() != nullptr && Engine()->Running())) return;
  TqvxReportPage* page = PageAt(index);
  if (page == nullptr) return;
  const TqvxObjectOverHooks& hooks = ObjectOverHooks;
  const bool mirrored = page->MirrorMargins() && index % 2 == 1;
  offset_x += (mirrored ? page->RightMargin() : page->LeftMargin()) * qv01cm * scale;
  offset_y += page->TopMargin() * qv01cm * scale;
  if (hooks.SetStatus) {
    hooks.SetStatus(u"", false);
    hooks.SetStatus(u"", true);
  }
  const bool report_hints = hooks.UseReportHints && hooks.UseReportHints();
  const auto at = [](Extended value) { return static_cast<int>(platform::Round(value)); };

  TqvxGroupHeader* drill = nullptr;
  platform::TList* objects = page->AllObjects();
  for (int i = objects->Count() - 1; i >= 0; --i) {
    auto* object = static_cast<TqvxComponent*>(objects->Items(i));
    const int left = at(object->AbsLeft() * scale) + at(offset_x);
    const int top = at(object->AbsTop() * scale) + at(offset_y);
    const int right = at((object->AbsLeft() + object->Width()) * scale) + at(offset_x);
    const int bottom = at((object->AbsTop() + object->Height()) * scale) + at(offset_y);
    const bool hit = x >= left && x <= right && y >= top && y <= bottom;
    auto* group = dynamic_cast<TqvxGroupHeader*>(object);
    if (hit && group != nullptr && group->DrillDown()) drill = group;
    auto* view = dynamic_cast<TqvxView*>(object);
    if (view == nullptr) continue;
    if (!hit) {
      if (view->ShowHint() && report_hints && hooks.SetHint) hooks.SetHint(u"", false);
      continue;
    }
    if (auto* parent = dynamic_cast<TqvxGroupHeader*>(view->Parent()); parent != nullptr && parent->DrillDown())
      drill = parent;
    if (view->Cursor() != 0) cursor = static_cast<int16_t>(view->Cursor());
    const String& url = view->URL();
    if (!url.empty()) {
      if (hooks.SetStatus) hooks.SetStatus(url, false);
      if (view->Cursor() == 0) cursor = static_cast<int16_t>(platform::crHandPoint);
    }
    if (!view->Hint().empty() && view->ShowHint() && report_hints) {
      const String& hint = view->Hint();
      const size_t bar = hint.find(u'|');
      if (hooks.SetStatus) hooks.SetStatus(bar == String::npos ? hint : hint.substr(bar + 1), true);
      if (hooks.SetHint) hooks.SetHint(bar == String::npos ? hint : hint.substr(0, bar), true);
    }
    if ((!click || drill != nullptr) && hooks.MouseOverObject) hooks.MouseOverObject(view);
    if (click && drill == nullptr) {
      if (!url.empty() && url[0] == u'@') {
        int page_no = 0;
        if (platform::TryStrToInt(url.substr(1), page_no) && hooks.GoToPage) hooks.GoToPage(page_no);
      } else if (!url.empty() && url[0] == u'#') {
        TqvxXMLItem* anchor = FindAnchor(url.substr(1));
        if (anchor != nullptr && hooks.SetPosition) {
          hooks.SetPosition(platform::StrToIntDef(anchor->PropValue(u"page"), 0) + 1,
                            platform::StrToIntDef(anchor->PropValue(u"top"), 0));
        }
      } else if (!url.empty()) {
        if (hooks.OpenURL) {
          hooks.OpenURL(url);
        } else {
          platform::ShellOpen(url);
        }
      }
      bool modified = false;
      if (hooks.PreviewClick) hooks.PreviewClick(view, button, shift, db_click, modified);
      if (modified) {
        ModifyPage(index, page);
        if (hooks.Invalidate) hooks.Invalidate();
      }
    }
    break;
  }
  if (drill == nullptr) return;
  cursor = static_cast<int16_t>(platform::crHandPoint);
  if (click && button == platform::mbLeft) {
    platform::TStringList* state = Report()->DrillState();
    const int at_index = state->IndexOf(drill->DrillName());
    if (at_index >= 0) {
      state->Delete(at_index);
    } else {
      state->Add(drill->DrillName());
    }
    if (hooks.RefreshReport) hooks.RefreshReport();
  }
}

void TqvxPreviewPages::AddFrom(TqvxReport* report) {
  auto* other = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  if (other == nullptr || other == this) return;
  const int offset = GetCount();
  TqvxXMLSerializer serializer(nullptr);
  for (int i = 0; i < other->Count(); ++i) {
    TqvxReportPage* page = other->PageAt(i);
    TqvxXMLItem* item = PagesItem()->Add();
    serializer.WriteRootComponent(page, true, item);
    item->SetName(page->ClassName());
    item->SetUnloadable(false);
  }
  // One logical number per page: the appended pages keep their own.
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  TqvxXMLItem* other_numbers = other->XMLDoc()->Root()->FindItem(u"logicalpagenumbers");
  while (numbers->Count() < offset) numbers->Add()->SetName(u"page");
  for (int i = 0; i < other->Count(); ++i) {
    TqvxXMLItem* number = numbers->Add();
    number->SetName(u"page");
    number->SetText(i < other_numbers->Count() ? other_numbers->ItemAt(i)->Text()
                                               : u"n=\"" + platform::IntToStr(i + 1) + u"\"");
  }
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  TqvxXMLItem* other_anchors = other->XMLDoc()->Root()->FindItem(u"anchors");
  for (int i = 0; i < other_anchors->Count(); ++i) {
    TqvxXMLItem* item = anchors->Add();
    item->SetName(u"item");
    item->SetText(other_anchors->ItemAt(i)->Text());
    item->SetPropValue(u"page", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"page"), 0) + offset));
  }
  TqvxCustomOutline* outline = Outline();
  TqvxCustomOutline* other_outline = other->Outline();
  if (outline != nullptr && other_outline != nullptr) {
    outline->LevelRoot();
    other_outline->LevelRoot();
    const int saved_page = CurPage();
    std::function<void()> copy_level = [&] {
      for (int i = 0; i < other_outline->Count(); ++i) {
        String text;
        int page = 0;
        int top = 0;
        other_outline->GetItem(i, text, page, top);
        SetCurPage(offset + page);
        outline->AddItem(text, top);
        other_outline->LevelDown(i);
        copy_level();
        other_outline->LevelUp();
        outline->LevelUp();
      }
    };
    copy_level();
    SetCurPage(saved_page);
  }
  last_y_ = other->GetLastY(0);
  ClearCache();
}

void TqvxPreviewPages::UpdatePageDimensions(TqvxReportPage* page, Extended width, Extended height) {
  for (size_t i = 0; i < source_pages_.size(); ++i) {
    TqvxReportPage* source = source_pages_[i].get();
    if (source->OriginalComponent() != page) continue;
    source->SetPaperWidth(width / qv01cm);
    source->SetPaperHeight(height / qv01cm);
    source->SetSizeAndDimensions(kCustomPaperSize, source->PaperWidth(), source->PaperHeight());
    // The pages of this run (the last items of that source page not sized
    // yet, and those it sized already when no page came since, as the
    // summary grows the last page) keep the size; those of its earlier
    // runs keep theirs.
    const String name = u"page" + platform::IntToStr(static_cast<int>(i));
    TqvxXMLItem* pages = PagesItem();
    const bool again = sized_.Source == static_cast<int>(i) && sized_.Count == pages->Count();
    int from = pages->Count();
    for (; from > 0; --from) {
      TqvxXMLItem* item = pages->ItemAt(from - 1);
      if (item->Name() != name || (HasOwnPaperSize(item) && !(again && from - 1 >= sized_.From))) break;
    }
    for (int k = from; k < pages->Count(); ++k) {
      pages->ItemAt(k)->SetPropValue(kPaperWidth, platform::FloatToStr(source->PaperWidth()));
      pages->ItemAt(k)->SetPropValue(kPaperHeight, platform::FloatToStr(source->PaperHeight()));
    }
    sized_ = {static_cast<int>(i), from, pages->Count()};
    ClearCache();
    return;
  }
}

void RegisterReportEngine() {
  // The model's script module comes first: the engine's names its classes.
  RegisterReportModel();
  RegisterDotMatrix();
  static const bool module_added = [] {
    script::qsRTTIModuleList().push_back(&TqvxEngineRTTI::Create);
    return true;
  }();
  (void)module_added;
  qvxEngineClass() = [](TqvxReport* report) { return std::make_unique<TqvxEngine>(report); };
  qvxPreviewPagesClass() = [](TqvxReport* report) { return std::make_unique<TqvxPreviewPages>(report); };
  qvxOutlineClass() = [](TqvxCustomPreviewPages* pages) { return std::make_unique<TqvxOutline>(pages); };
  qvxAnchorHooks().AddAnchor = [](TqvxCustomPreviewPages* pages, const String& text) {
    if (auto* store = dynamic_cast<TqvxPreviewPages*>(pages)) store->AddAnchor(text);
  };
  qvxAnchorHooks().GetAnchorPage = [](TqvxCustomPreviewPages* pages, const String& text) {
    auto* store = dynamic_cast<TqvxPreviewPages*>(pages);
    return store != nullptr ? store->GetAnchorPage(text) : 0;
  };
}

}  // namespace report

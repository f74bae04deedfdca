// The prepared-page store: pages added as the run writes them, their
// objects stored, moved and cut, the source pages, the passes of a double
// pass, and another report's pages appended.
#include "report/engine/preview_pages.h"

#include "platform/classes/class_describer.h"
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/graphics/picture.h"
#include "report/engine/dot_matrix.h"
#include "report/engine/engine_rtti.h"
#include "report/engine/engine.h"
#include "report/engine/outline.h"
#include "report/engine/preview_pages_internal.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/preview_base.h"
#include "report/model/register.h"
#include "report/model/xml_serializer.h"
#include "script/script.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/utils.h"

namespace report {

PLATFORM_CLASS_INFO(TqvxPreviewPages) {}

using platform::String;
using preview_pages_internal::ExistingItem;
using preview_pages_internal::HasOwnPaperSize;
using preview_pages_internal::kCustomPaperSize;
using preview_pages_internal::kPaperHeight;
using preview_pages_internal::kPaperWidth;
using preview_pages_internal::kSourcePrefix;

namespace {

constexpr int64_t kMegabyte = 1048576;

// How far a band's left may lie from a column's and still be in it.
constexpr Extended kLeftTolerance = 0.001;

}  // namespace

// The fallback stands in for a property that is absent or empty. A stored object keeps its
// differences from its source, so callers pass the source's own value here where a missing one
// means "as designed".
Extended ItemFloat(const TqvxXMLItem* item, const String& name, Extended fallback) {
  const String text = item->PropValue(name);
  return text.empty() ? fallback : qvxTextToFloat(text);
}

namespace {

// A stored band's bottom on its page (the band's designed place where the
// item keeps none).
Extended StoredBottom(const TqvxXMLItem* item, const TqvxBand* band) {
  // Top and height fall back separately: a band designed 20 high whose item keeps t="100" and no
  // height ends at 120.
  return ItemFloat(item, u"t", band->Top()) + ItemFloat(item, u"h", band->Height());
}

// The outline's entries in tree order. Entries are appended below the
// current one, the last of its level: those a pass added come last.
std::vector<TqvxXMLItem*> OutlineEntries(TqvxXMLItem* outline) {
  // A parent is listed before the entries below it, and siblings in their order. BeginPass counts
  // this list and DropOutlineEntriesFrom cuts it at that count, so both depend on the same order.
  std::vector<TqvxXMLItem*> entries;
  std::function<void(TqvxXMLItem*)> walk = [&](TqvxXMLItem* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
      entries.push_back(parent->ItemAt(i));
      walk(parent->ItemAt(i));
    }
  };
  walk(outline);
  return entries;
}

// Drops the entries from tree position `from` on (with what is below them).
void DropOutlineEntriesFrom(TqvxXMLItem* outline, size_t from) {
  // The list is taken once, before anything is deleted, and is then worked through from its end,
  // so an entry goes before its parent does. Going forwards would free a parent first and leave
  // its children in the list as dead pointers. With 5 entries and `from` 3, entries 4 and 3 go and
  // 0 to 2 stay.
  std::vector<TqvxXMLItem*> entries = OutlineEntries(outline);
  for (size_t i = entries.size(); i > from; --i) delete entries[i - 1];
}

}  // namespace

void SetItemFloat(TqvxXMLItem* item, const String& name, Extended value) {
  item->SetPropValue(name, platform::FloatToStr(value));
}

// Gives the text as its lines joined by breaks, with none after the last line. No lines give an
// empty string and a single line is returned as it is. For more, the two characters of the closing
// break come off: lines "a" and "b", six characters with both breaks, become four.
String StoredLines(const String& text) {
  TqvxWideStrings lines;
  lines.SetText(text);
  if (lines.Count() <= 1) return lines.Count() == 1 ? lines.Strings(0) : String();
  String joined = lines.Text();
  joined.resize(joined.size() - 2);
  return joined;
}

// Rebuilds a stored object from its item. An item whose name is no alias names its class and
// carries its whole text; an aliased one holds differences, so the source's text goes in front and
// the item's own values follow it. The scratch page is made by the first call and left in the
// caller's pointer, so further calls can share it.
TqvxComponent* TqvxPreviewPages::ReadStored(TqvxXMLItem* item, std::unique_ptr<TqvxReportPage>& scratch) {
  if (!scratch)
    scratch.reset(static_cast<TqvxReportPage*>(platform::CreateComponent(TqvxReportPage::StaticClass(), nullptr)));
  TqvxXMLSerializer serializer(nullptr);
  TqvxComponent* source = SourceOf(item->Name());
  if (source == nullptr) return serializer.ReadComponentStr(scratch.get(), item->Name() + u" " + item->Text(), true);
  const auto it = source_text_.find(source);
  // A source with no text recorded is read from its class name alone, so the item's differences
  // then apply to a newly made object.
  const String base = it != source_text_.end() ? it->second : source->ClassName();
  return serializer.ReadComponentStr(scratch.get(), base + u" " + item->Text(), true);
}

TqvxPreviewPages::TqvxPreviewPages(TqvxReport* report)
    : TqvxCustomPreviewPages(report),
      dictionary_(std::make_unique<TqvxDictionary>()),
      picture_cache_(std::make_unique<TqvxPictureCache>()),
      xml_doc_(std::make_unique<TqvxXMLDocument>()) {
  // LoadFromStream refuses a document whose root has another name, so the root must carry this one
  // before anything is saved.
  xml_doc_->Root()->SetName(u"preparedreport");
  SetCurPage(-1);
}

TqvxPreviewPages::~TqvxPreviewPages() = default;

// FindItem makes the item when there is none, so callers can count the pages of an empty store
// without a null check.
TqvxXMLItem* TqvxPreviewPages::PagesItem() const { return xml_doc_->Root()->FindItem(u"previewpages"); }

// Null when no page is current (-1) or the index lies past the last page. The methods that store,
// cut or measure objects go through here and do nothing, or return an empty result, on null.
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
  // Set again after the clearing, for the same check on loading as in the constructor.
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
  exact_tops_.clear();
}

// Hands the report's cache settings to the picture cache and the document before pages are
// written. LoadFromStream copies the same settings from the held objects to the new ones it reads
// into.
void TqvxPreviewPages::Initialize() {
  const String& temp_dir = Report()->EngineOptions()->TempDir();
  picture_cache_->SetUseFileCache(Report()->PreviewOptions()->PictureCacheInFile);
  picture_cache_->SetTempDir(temp_dir);
  xml_doc_->SetTempDir(temp_dir);
  Report()->InternalOnProgressStart(ptRunning);
}

// Moves on to the next page, either one already there or a new one. With three pages and page 0
// current, writing over makes page 1 current and leaves three pages; with apAdd a page is appended
// and index 3 becomes current. From the last page a new one is appended in both cases. A page
// written over gets no new name and no new logical number.
void TqvxPreviewPages::AddPage(TqvxReportPage* page) {
  TqvxXMLItem* pages = PagesItem();
  TqvxEngineOptions* options = Report() != nullptr ? Report()->EngineOptions() : nullptr;
  // 64-bit arithmetic: the limit in bytes does not fit 32 bits above 2 GiB.
  if (options != nullptr && options->UseFileCache() && xml_size_ > int64_t{options->MaxMemSize()} * kMegabyte) {
    // The last page and the page about to be written over stay in memory.
    for (int i = pages->Count() - 2; i >= 0; --i) {
      TqvxXMLItem* item = pages->ItemAt(i);
      // A page already in the temporary file ends the walk, since those before it were dealt with
      // by an earlier call. This keeps the walk short in a long report.
      if (!item->Loaded()) break;
      if (item->Unloadable() && i != CurPage() + 1) xml_doc_->UnloadItem(item);
    }
    // The count starts again after each clear-out, so it measures what was stored since then. With
    // MaxMemSize 10, the next one comes after roughly another 10,485,760.
    xml_size_ = 0;
  }

  SetCurPage(CurPage() + 1);
  if (CurPage() < pages->Count() && AddPageAction() != apAdd) {
    TqvxXMLItem* item = pages->ItemAt(CurPage());
    if (!item->Loaded()) xml_doc_->LoadItem(item);
    return;
  }

  TqvxXMLItem* item = pages->Add();
  // Stays -1 when the page has no source copy. The loop runs to the end, so the latest copy wins:
  // a page copied as source pages 0 and 2 gets the name "page2".
  int source_index = -1;
  for (size_t i = 0; i < source_pages_.size(); ++i)
    if (page != nullptr && source_pages_[i]->OriginalComponent() == page) source_index = static_cast<int>(i);
  item->SetName(u"page" + platform::IntToStr(source_index));
  // The first two pages are never marked, so the clear-out above leaves them in memory however
  // long the report grows.
  if (pages->Count() > 2) item->SetUnloadable(true);
  if (Report() != nullptr) Report()->InternalOnProgress(ptRunning, pages->Count());
  // apAdd holds for one page: the next call writes over again where a page follows the current
  // one.
  SetAddPageAction(apWriteOver);
  SetCurPage(pages->Count() - 1);
  IncLogicalPageNumber();
}

void TqvxPreviewPages::AddPicture(TqvxPictureView* picture) { picture_cache_->AddPicture(picture); }

// Records how far pages, objects, outline and anchors had got before the pass, for
// ClearFirstPassPages to cut back to. With five pages held and 12 objects on the last, the marks
// are page 4 and object 12. With no pages the page mark is -1, which selects the other way of
// clearing, where the object mark is not used.
void TqvxPreviewPages::BeginPass() {
  first_page_index_ = GetCount() - 1;
  if (first_page_index_ >= 0) {
    // A page shown and dropped from the page cache may be in the temporary
    // file, where it counts no objects: the first pass's objects taken off
    // it between the passes were all of them.
    TqvxXMLItem* last = PagesItem()->ItemAt(first_page_index_);
    if (!last->Loaded()) xml_doc_->LoadItem(last);
    first_object_index_ = last->Count();
  }
  // Counted without making the item: made here, it came before
  // "logicalpagenumbers" in the saved file.
  TqvxXMLItem* outline = ExistingItem(xml_doc_->Root(), u"outline");
  first_outline_index_ = outline != nullptr ? static_cast<int>(OutlineEntries(outline).size()) : 0;
  // A range that includes its start and not its end, empty for now. ClearFirstPassPages moves the
  // end past the first pass's anchors and Finish deletes what lies between. If the anchor position
  // is 1 here and 4 after the pass, the range goes from {2, 2} to {2, 5}.
  first_pass_anchors_ = {GetAnchorCurPosition() + 1, GetAnchorCurPosition() + 1};
  ResetLogicalPageNumber();
  pass_numbers_.clear();
}

// Takes the store back to the marks set by BeginPass, so that must have run before. When pages of
// an earlier report are held, the last of them may have been written on by the first pass too, so
// it loses the objects past its mark and the pages after it go whole.
void TqvxPreviewPages::ClearFirstPassPages() {
  TqvxXMLItem* root = xml_doc_->Root();
  if (first_page_index_ == -1) {
    for (int i = 0; i < root->Count(); ++i) {
      TqvxXMLItem* child = root->ItemAt(i);
      // The entries a script added before the pass (at the report's start,
      // which runs once) stay, as its anchors do.
      if (platform::SameText(child->Name(), u"outline")) {
        DropOutlineEntriesFrom(child, static_cast<size_t>(first_outline_index_));
      } else if (!platform::SameText(child->Name(), u"anchors") &&
                 !platform::SameText(child->Name(), u"logicalpagenumbers")) {
        // The item is emptied and not deleted, so it keeps its place among the root's children for
        // the final pass to fill again.
        child->Clear();
      }
    }
  } else {
    TqvxXMLItem* pages = PagesItem();
    TqvxXMLItem* first = pages->ItemAt(first_page_index_);
    // The first pass may have moved that page to the temporary file.
    if (!first->Loaded()) xml_doc_->LoadItem(first);
    while (first->Count() > first_object_index_) delete first->ItemAt(first->Count() - 1);
    while (pages->Count() > first_page_index_ + 1) delete pages->ItemAt(pages->Count() - 1);
    DropOutlineEntriesFrom(root->FindItem(u"outline"), static_cast<size_t>(first_outline_index_));
  }
  // The first pass's anchors stay for the final pass to look up.
  first_pass_anchors_.second = GetAnchorCurPosition() + 1;
  // The outline's current item may have been among the entries dropped.
  if (Outline() != nullptr) Outline()->SetCurItem(nullptr);
  // Nothing placed by the first pass moves again.
  exact_tops_.clear();
  ResetLogicalPageNumber();
  pass_numbers_.clear();
  // Back to the page that was last before the pass, or to -1. The next AddPage then steps just
  // past the pages kept and appends.
  SetCurPage(first_page_index_);
  xml_size_ = 0;
  // Forgotten with the pages it spoke of: if the final pass reached the same page count,
  // UpdatePageDimensions could take its pages for ones already sized.
  sized_ = {};
}

void TqvxPreviewPages::CutObjects(int position) { TakeObjects(position, *xml_doc_->Root()->FindItem(u"cutted")); }

// AddItem moves an item out of its old parent, so the index stays still while the page shrinks.
// With five objects and position 3, objects 3 and 4 move over in that order and three stay.
void TqvxPreviewPages::TakeObjects(int position, TqvxXMLItem& into) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  while (page->Count() > position) into.AddItem(page->ItemAt(position));
}

// Moves all items to the end of the current page, shifted by dx and dy, and returns the lowest
// bottom among them, never less than 0. An item at 100 with height 20 and dy -60 lands at 40 and
// gives 60. An item that keeps no height counts as 0 high. With no current page the items stay in
// `from`.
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

// Shifts the items where they are, without changing their parent. What lies inside them needs no
// change, since its place is measured from the item that holds it.
void TqvxPreviewPages::MoveObjects(TqvxXMLItem& items, Extended dx, Extended dy) {
  for (int i = 0; i < items.Count(); ++i) {
    TqvxXMLItem* item = items.ItemAt(i);
    item->SetPropValue(u"l", platform::FloatToStr(ItemFloat(item, u"l") + dx));
    item->SetPropValue(u"t", platform::FloatToStr(ItemFloat(item, u"t") + dy));
  }
}

// Finds where the run of objects at the end of the page begins that start neither above `top` nor
// left of `left`; the result can go to CutObjects. For tops 10, 50 and 80 in one column and `top`
// 50, the walk stops at the first and returns 1. It ends at the first object that does not fit, so
// a fitting one stored before that is not reached. If the last object does not fit, the result is
// the page's count.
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

// The first cut object gives the place, the same one PasteObjects measures from. Nothing cut gives
// no value, which a caller can tell from a top of 0.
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

// Shortens the bands that cross `bottom` to end there, when none of their objects reaches past it.
// A band at 100 and 50 high with `bottom` 130 becomes 30 high if its object ends at 125, and stays
// as it is if the object ends at 135. Bands wholly above or below the line are left alone, as are
// items before `position`.
void TqvxPreviewPages::CutBlankBelow(int position, Extended bottom) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  for (int i = std::max(position, 0); i < page->Count(); ++i) {
    TqvxXMLItem* item = page->ItemAt(i);
    auto* band = dynamic_cast<TqvxBand*>(SourceOf(item->Name()));
    if (band == nullptr) continue;
    const Extended top = ItemFloat(item, u"t", band->Top());
    if (!TqvxRoom::Below(StoredBottom(item, band), bottom) || !TqvxRoom::Below(bottom, top)) continue;
    bool blank = true;
    for (int k = 0; k < item->Count() && blank; ++k) {
      TqvxXMLItem* object = item->ItemAt(k);
      TqvxComponent* source = SourceOf(object->Name());
      // An object's top is measured from its band, so the band's top is added before comparing.
      // Values the item does not keep come from the source object, or are 0 when it has none.
      const Extended object_top = ItemFloat(object, u"t", source != nullptr ? source->Top() : 0);
      const Extended object_height = ItemFloat(object, u"h", source != nullptr ? source->Height() : 0);
      blank = !TqvxRoom::Below(top + object_top + object_height, bottom);
    }
    if (blank) item->SetPropValue(u"h", platform::FloatToStr(bottom - top));
  }
}

// Puts the first cut object exactly at x, y and keeps the distances of the others to it: tops 700
// and 720 pasted at 40 become 40 and 60. The offsets are worked out before PutObjects runs,
// because that rewrites the first object's place.
void TqvxPreviewPages::PasteObjects(Extended x, Extended y) {
  TqvxXMLItem* root = xml_doc_->Root();
  const int index = root->Find(u"cutted");
  if (index < 0) return;
  TqvxXMLItem* cutted = root->ItemAt(index);
  if (cutted->Count() > 0 && CurPageItem() != nullptr)
    PutObjects(*cutted, x - ItemFloat(cutted->ItemAt(0), u"l"), y - ItemFloat(cutted->ItemAt(0), u"t"));
  // The item goes whether or not its objects were placed, so one cut is pasted at most once and no
  // empty "cutted" item stays behind.
  delete cutted;
}

void TqvxPreviewPages::Finish() {
  // The first pass's anchors were there for the final pass's look-ups
  // only: pointing where that pass put things, past the last page when it
  // made more pages, they made the saved file one that would not open.
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  // The end is held to the number of anchors there are, and deletion runs backwards so the indexes
  // still to come do not shift: {2, 5} with five anchors deletes 4, 3 and 2. The range is emptied
  // afterwards, so a second call removes none.
  const auto [from, to] = first_pass_anchors_;
  for (int i = anchors != nullptr ? std::min(to, anchors->Count()) - 1 : -1; i >= from; --i)
    delete anchors->ItemAt(i);
  first_pass_anchors_ = {};
  exact_tops_.clear();
  last_y_ = 0;
  ClearCache();
  // AddPage finds a source page by this link. With it gone, a later run cannot match the copies of
  // this one and uses those it adds itself.
  for (auto& page : source_pages_) page->SetOriginalComponent(nullptr);
  if (Report() != nullptr) Report()->InternalOnProgressStop(ptRunning);
}

void TqvxPreviewPages::ClearCache() { page_cache_.clear(); }

// The texts are keyed by the address of the source object, so they must go with the pages. A key
// left behind could match a new object made at the same address.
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
  // For a csDefaultDiff class the class name is enough, because AddObjectItem stores such objects
  // with AllDiff rather than against the source's values. ReadStored puts this text in front of
  // the item's own.
  source_text_[copy] = copy->qvComponentStyle().Contains(csDefaultDiff) ? copy->ClassName()
                                                                        : serializer.WriteComponentStr(copy);
}

// Copies a designed page into the store and gives each copied object an alias, under which the
// prepared pages refer to it. It must run before objects of that page are stored: AddObjectItem
// takes the alias and the source from the designed object, and both are set here.
void TqvxPreviewPages::AddSourcePage(TqvxReportPage* page) {
  auto* copy = static_cast<TqvxReportPage*>(platform::CreateComponent(page->ClassType(), nullptr));
  source_pages_.emplace_back(copy);
  copy->Assign(page);
  copy->SetName(page->Name());
  copy->SetOriginalComponent(page);
  const String prefix = String(kSourcePrefix) + platform::IntToStr(static_cast<int>(source_pages_.size() - 1)) + u".";
  // A file finds each source object by its name: an unnamed one (made by
  // a script, or read so from a layout) gets one of its own on the copy.
  std::map<String, int64_t> last_free;
  // Tries the base name with rising numbers until neither the designed page nor the copy has it.
  // The designed page is asked as well because its later objects are not copied yet. The last
  // number is kept for each base name, so with Memo1 taken the first unnamed memo gets Memo2 and
  // the next starts at 3.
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
      // An object that is not shown in the preview is not copied, nor are its children. The new
      // page is already last in source_pages_, so an AddToSourcePage call made from
      // AddSourceObjects adds to this copy.
      if (!child->qvComponentStyle().Contains(csPreviewVisible)) {
        child->AddSourceObjects();
        continue;
      }
      auto* object = static_cast<TqvxComponent*>(platform::CreateComponent(child->ClassType(), copy));
      object->Assign(child);
      object->SetName(child->Name().empty() ? free_name(object) : child->Name());
      object->SetParent(into);
      // The links run both ways. The designed object finds its copy when AddObjectItem works out
      // the differences, and the copy leads back to the designed band in BandExists and
      // BandPlaces.
      object->SetOriginalComponent(child);
      child->SetOriginalComponent(object);
      if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(object)) {
        memo->SetDataSet(nullptr);
        memo->SetDataField(u"");
      }
      const String base = object->InheritsFrom(TqvxBand::StaticClass())
                              ? String(u"b")
                              : platform::LowerCase(object->BaseName().substr(0, 1));
      // The object Memo1 on the first source page is entered with base "m" and source name
      // "Page0.Memo1"; any band has base "b". Loading splits that name at its first dot to find
      // the page and the object again.
      const String alias = dictionary_->AddUnique(base, prefix + object->Name(), object);
      object->SetAliasName(alias);
      child->SetAliasName(alias);
      StoreSourceText(object);
      copy_children(child, object);
    }
  };
  copy_children(page, copy);
}

// Null for a name that is no alias. ReadStored and CheckObjectClasses then take the name for that
// of a class.
TqvxComponent* TqvxPreviewPages::SourceOf(const String& alias) const {
  return platform::ClassCast<TqvxComponent>(dictionary_->GetObject(alias));
}

void TqvxPreviewPages::AddObject(TqvxComponent* obj) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  // A page named after its class was written whole by ModifyPage or AddFrom. Objects added to it
  // are stored whole too, under their class names.
  const bool whole_page =
      platform::SameText(page->Name(), u"TqvxReportPage") || platform::SameText(page->Name(), u"TqvxDMPPage");
  AddObjectItem(obj, page, whole_page);
}

void TqvxPreviewPages::AddObjectItem(TqvxComponent* obj, TqvxXMLItem* parent, bool whole_page) {
  // Returning here leaves out the children as well, even those that are visible themselves.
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
  // An estimate, from the lengths of name and text plus a fixed amount for the item. AddPage
  // compares it with the memory limit to decide when pages go to the temporary file.
  xml_size_ += static_cast<int64_t>(item->Name().size() + item->Text().size() + sizeof(TqvxXMLItem) + 16);
  for (int i = 0; i < obj->ObjectCount(); ++i) AddObjectItem(obj->ObjectAt(i), item, whole_page);
}

// The index the next stored object will get. Taken before a block is written, it is the position
// from which CutObjects removes that block.
int TqvxPreviewPages::GetCurPosition() {
  TqvxXMLItem* page = CurPageItem();
  return page != nullptr ? page->Count() : 0;
}

TqvxXMLItem* TqvxPreviewPages::ObjectItem(int position) const {
  TqvxXMLItem* page = CurPageItem();
  return page != nullptr && position >= 0 && position < page->Count() ? page->ItemAt(position) : nullptr;
}

void TqvxPreviewPages::ModifyPage(int index, TqvxReportPage* page) {
  TqvxXMLItem* pages = PagesItem();
  if (index < 0 || index >= pages->Count()) return;
  TqvxXMLItem* item = pages->ItemAt(index);
  // Read back before it is cleared, so the new content goes into an item that counts as loaded.
  if (!item->Loaded()) xml_doc_->LoadItem(item);
  item->Clear();
  item->SetText(u"");
  TqvxXMLSerializer serializer(nullptr);
  serializer.WriteRootComponent(page, true, item);
  // Set after the write, so the page is known by its class and no longer as "pageN". AddObject and
  // CheckLoadedIndexes tell the two kinds apart by this name.
  item->SetName(page->ClassName());
  item->SetUnloadable(false);
  ClearCache();
}

// Gives an object outside the copied page a source on the last source page, so it can be stored as
// differences like the others. The unique name must come first, as the source name and the alias
// are built from it. Without source pages the object is left unchanged.
void TqvxPreviewPages::AddToSourcePage(TqvxComponent* obj) {
  if (source_pages_.empty()) return;
  TqvxReportPage* page = source_pages_.back().get();
  auto* copy = static_cast<TqvxComponent*>(platform::CreateComponent(obj->ClassType(), page));
  copy->Assign(obj);
  copy->CreateUniqueName();
  copy->SetParent(page);
  const String source_name =
      String(kSourcePrefix) + platform::IntToStr(static_cast<int>(source_pages_.size() - 1)) + u"." + copy->Name();
  const String alias = dictionary_->AddUnique(platform::LowerCase(copy->BaseName().substr(0, 1)), source_name, copy);
  StoreSourceText(copy);
  obj->SetOriginalComponent(copy);
  obj->SetAliasName(alias);
  copy->SetAliasName(alias);
}

// Any page footer on the page answers for every other page footer, and likewise for column
// footers, so a page that holds one is not given a second of another design. Other bands match
// only through their own copy.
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

std::vector<std::pair<Extended, Extended>> TqvxPreviewPages::BandPlaces(const TqvxBand* band) const {
  std::vector<std::pair<Extended, Extended>> places;
  TqvxXMLItem* page = CurPageItem();
  for (int i = 0; page != nullptr && i < page->Count(); ++i) {
    const TqvxXMLItem* item = page->ItemAt(i);
    const TqvxComponent* source = SourceOf(item->Name());
    if (source != nullptr && source->OriginalComponent() == band)
      places.emplace_back(ItemFloat(item, u"l"), ItemFloat(item, u"t"));
  }
  return places;
}

Extended TqvxPreviewPages::GetLastY(Extended column_position) {
  constexpr Extended kAll = std::numeric_limits<Extended>::infinity();
  // A position of 0 stands for all columns. Any other takes bands whose left is within the
  // tolerance: 94.5 accepts a left between 94.499 and 94.501, ends excluded.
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
      // Page footers and overlays never count towards how far the page is filled. Page headers and
      // report titles count in every column, wherever their left is.
      if (band == nullptr || dynamic_cast<TqvxPageFooter*>(band) != nullptr ||
          dynamic_cast<TqvxOverlay*>(band) != nullptr)
        continue;
      const Extended x = ItemFloat(item, u"l", band->Left());
      const bool taken = (x > from && x < to) || dynamic_cast<TqvxPageHeader*>(band) != nullptr ||
                         dynamic_cast<TqvxReportTitle*>(band) != nullptr;
      if (!taken) continue;
      result = std::max(result, StoredBottom(item, band));
    }
  }
  // Used when no band on the page gave a bottom. AddFrom sets last_y_ from the appended report,
  // whose whole-page items have no source band to measure.
  if (result == 0 && last_y_ != 0) result = last_y_;
  return result;
}

// Takes the objects from `from` up to but not including `to`, held to those the page has. Unlike
// GetLastY, it counts every band, page footers and overlays too.
Extended TqvxPreviewPages::BandsBottom(int from, int to) {
  Extended result = 0;
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return result;
  if (!page->Loaded()) xml_doc_->LoadItem(page);
  for (int i = std::max(from, 0); i < std::min(to, page->Count()); ++i) {
    TqvxXMLItem* item = page->ItemAt(i);
    if (auto* band = dynamic_cast<TqvxBand*>(SourceOf(item->Name())))
      result = std::max(result, StoredBottom(item, band));
  }
  return result;
}

void TqvxPreviewPages::AddFrom(TqvxReport* report) {
  auto* other = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  // A store appended to itself would grow with each page copied, and the loop below would never
  // reach its end.
  if (other == nullptr || other == this) return;
  const int offset = GetCount();
  TqvxXMLSerializer serializer(nullptr);
  for (int i = 0; i < other->Count(); ++i) {
    TqvxReportPage* page = other->PageAt(i);
    TqvxXMLItem* item = PagesItem()->Add();
    // The pages are written whole, since an alias means something only beside the dictionary of
    // the store it came from.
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
  TqvxXMLItem* other_anchors = ExistingItem(other->XMLDoc()->Root(), u"anchors");
  for (int i = 0; other_anchors != nullptr && i < other_anchors->Count(); ++i) {
    TqvxXMLItem* item = xml_doc_->Root()->FindItem(u"anchors")->Add();
    item->SetName(u"item");
    item->SetText(other_anchors->ItemAt(i)->Text());
    // Page indexes move up by the pages held before: with an offset of 5, an anchor on page 2
    // points at page 7. One without a readable page goes to the first appended page.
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
        // AddItem is given no page, so the entry's page is set as the current one first. The run's
        // own current page is put back after the whole outline is copied.
        SetCurPage(offset + page);
        outline->AddItem(text, top);
        other_outline->LevelDown(i);
        copy_level();
        other_outline->LevelUp();
        // AddItem goes down into the entry it adds, so the children copied above landed below it.
        // This step returns to the entry's own level before the next sibling.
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
    // After a first call leaves {0, 3, 5}, a second with still five pages sizes pages 3 and 4
    // again and stops at page 2. If a sixth page has come, page 4 already has its size and ends
    // the walk, so page 5 alone is sized.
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
  // The static is initialised once, so calling this function again does not add the script module
  // a second time. The assignments below merely set the same functions again.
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
    // A store of another class has no anchors to look in, so the answer is page 0.
    return store != nullptr ? store->GetAnchorPage(text) : 0;
  };
}

}  // namespace report

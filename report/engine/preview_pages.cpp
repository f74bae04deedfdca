// The prepared-page store.
#include "report/engine/preview_pages.h"

#include "platform/classes/class_describer.h"
#include <cmath>

#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/engine/outline.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/utils.h"

namespace report {

PLATFORM_CLASS_INFO(TqvxPreviewPages) {}

using platform::String;

namespace {

constexpr int64_t kMegabyte = 1048576;

// Object items of a page item carry their position as l and t.
Extended ItemFloat(TqvxXMLItem* item, const String& name) {
  const String text = item->PropValue(name);
  return text.empty() ? 0 : qvxTextToFloat(text);
}

}  // namespace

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
  return CurPage() >= 0 && CurPage() < pages->Count() ? pages->ItemAt(CurPage()) : nullptr;
}

bool TqvxPreviewPages::FinalPassOfDoublePass() const {
  return Engine() != nullptr && Engine()->DoublePass() && Engine()->FinalPass();
}

int TqvxPreviewPages::GetCount() { return PagesItem()->Count(); }

void TqvxPreviewPages::Clear() {
  xml_doc_->Clear();
  xml_doc_->Root()->SetName(u"preparedreport");
  dictionary_->Clear();
  picture_cache_->Clear();
  SetCurPage(-1);
  xml_size_ = 0;
  last_y_ = 0;
}

void TqvxPreviewPages::Initialize() {
  const String& temp_dir = Report()->EngineOptions()->TempDir();
  picture_cache_->SetTempDir(temp_dir);
  xml_doc_->SetTempDir(temp_dir);
}

void TqvxPreviewPages::AddPage(TqvxReportPage* page) {
  TqvxXMLItem* pages = PagesItem();
  TqvxEngineOptions* options = Report() != nullptr ? Report()->EngineOptions() : nullptr;
  // 64-bit arithmetic: the limit in bytes does not fit 32 bits above 2 GiB.
  if (options != nullptr && options->UseFileCache() && xml_size_ > int64_t{max_mem_size_} * kMegabyte) {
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
  item->SetName(u"page" + platform::IntToStr(-1));
  (void)page;
  if (pages->Count() > 2) item->SetUnloadable(true);
  SetAddPageAction(apWriteOver);
  SetCurPage(pages->Count() - 1);
  IncLogicalPageNumber();
}

void TqvxPreviewPages::AddPicture(TqvxPictureView* picture) { picture_cache_->AddPicture(picture); }

void TqvxPreviewPages::BeginPass() {
  first_page_index_ = GetCount() - 1;
  if (first_page_index_ >= 0) {
    first_object_index_ = PagesItem()->ItemAt(first_page_index_)->Count();
    first_outline_index_ = xml_doc_->Root()->FindItem(u"outline")->Count();
  }
  ResetLogicalPageNumber();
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
    while (first->Count() > first_object_index_) delete first->ItemAt(first->Count() - 1);
    while (pages->Count() > first_page_index_ + 1) delete pages->ItemAt(pages->Count() - 1);
    TqvxXMLItem* outline = root->FindItem(u"outline");
    while (outline->Count() > first_outline_index_) delete outline->ItemAt(outline->Count() - 1);
  }
  ResetLogicalPageNumber();
  SetCurPage(first_page_index_);
  xml_size_ = 0;
}

void TqvxPreviewPages::CutObjects(int position) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  TqvxXMLItem* cutted = xml_doc_->Root()->FindItem(u"cutted");
  while (page->Count() > position) cutted->AddItem(page->ItemAt(position));
}

void TqvxPreviewPages::PasteObjects(Extended x, Extended y) {
  TqvxXMLItem* root = xml_doc_->Root();
  const int index = root->Find(u"cutted");
  if (index < 0) return;
  TqvxXMLItem* cutted = root->ItemAt(index);
  TqvxXMLItem* page = CurPageItem();
  if (cutted->Count() > 0 && page != nullptr) {
    const Extended dx = x - ItemFloat(cutted->ItemAt(0), u"l");
    const Extended dy = y - ItemFloat(cutted->ItemAt(0), u"t");
    while (cutted->Count() > 0) {
      TqvxXMLItem* item = cutted->ItemAt(0);
      item->SetPropValue(u"l", platform::FloatToStr(ItemFloat(item, u"l") + dx));
      item->SetPropValue(u"t", platform::FloatToStr(ItemFloat(item, u"t") + dy));
      page->AddItem(item);
    }
  }
  delete cutted;
}

void TqvxPreviewPages::Finish() { last_y_ = 0; }

void TqvxPreviewPages::IncLogicalPageNumber() {
  if (FinalPassOfDoublePass()) return;
  ++logical_page_n_;
  TqvxXMLItem* item = xml_doc_->Root()->FindItem(u"logicalpagenumbers")->Add();
  item->SetName(u"page");
  item->SetText(u"n=\"" + platform::IntToStr(logical_page_n_) + u"\"");
}

void TqvxPreviewPages::ResetLogicalPageNumber() {
  if (FinalPassOfDoublePass()) return;
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  for (int i = CurPage(); i > first_page_index_; --i) {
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

int TqvxPreviewPages::GetAnchorCurPosition() { return xml_doc_->Root()->FindItem(u"anchors")->Count() - 1; }

void TqvxPreviewPages::ShiftAnchors(int from, int new_top) {
  TqvxXMLItem* anchors = xml_doc_->Root()->FindItem(u"anchors");
  if (from + 1 < 0 || from + 1 >= anchors->Count()) return;
  const int delta = new_top - platform::StrToIntDef(anchors->ItemAt(from + 1)->PropValue(u"top"), 0);
  for (int i = from + 1; i < anchors->Count(); ++i) {
    TqvxXMLItem* item = anchors->ItemAt(i);
    item->SetPropValue(u"page", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"page"), 0) + 1));
    item->SetPropValue(u"top", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"top"), 0) + delta));
  }
}

int TqvxPreviewPages::GetCurPosition() {
  TqvxXMLItem* page = CurPageItem();
  return page != nullptr ? page->Count() : 0;
}

void TqvxPreviewPages::AddEmptyPage(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (pages->Count() == 0) return;
  auto* item = new TqvxXMLItem();
  item->SetName(pages->ItemAt(index)->Name());
  pages->InsertItem(index, item);
}

void TqvxPreviewPages::DeletePage(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (pages->Count() > 1) delete pages->ItemAt(index);
}

void RegisterReportEngine() {
  qvxPreviewPagesClass() = [](TqvxReport* report) { return std::make_unique<TqvxPreviewPages>(report); };
  qvxOutlineClass() = [](TqvxCustomPreviewPages* pages) { return std::make_unique<TqvxOutline>(pages); };
}

}  // namespace report

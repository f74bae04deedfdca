// Prepared-report files: the store saved to and read back from a stream
// or a file, through the compressor plug-in when there is one; a file is
// checked whole before it takes the place of the pages held.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "report/engine/outline.h"
#include "report/engine/preview_pages.h"
#include "report/engine/preview_pages_internal.h"
#include "report/model/band.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/model/xml_document.h"
#include "report/model/xml_serializer.h"

namespace report {

using platform::String;
using preview_pages_internal::ExistingItem;
using preview_pages_internal::HasOwnPaperSize;
using preview_pages_internal::kPaperHeight;
using preview_pages_internal::kPaperWidth;
using preview_pages_internal::kSourcePrefix;

namespace {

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

// Before a save: every anchor and outline entry points at one of the
// pages (none stay when there are no pages), and an empty "anchors" item
// goes.
void KeepEntriesOnPages(TqvxPreviewPages& store) {
  const int last = store.PagesItem()->Count() - 1;
  TqvxXMLItem* root = store.XMLDoc()->Root();
  TqvxXMLItem* anchors = ExistingItem(root, u"anchors");
  TqvxXMLItem* outline = root->FindItem(u"outline");
  if (last < 0) {
    // Nothing to point at.
    delete anchors;
    anchors = nullptr;
    outline->Clear();
    if (store.Outline() != nullptr) store.Outline()->SetCurItem(nullptr);
  }
  const auto keep = [last](TqvxXMLItem* item) {
    int page = 0;
    if (platform::TryStrToInt(item->PropValue(u"page"), page) && page >= 0 && page <= last) return;
    item->SetPropValue(u"page", platform::IntToStr(std::clamp(page, 0, last)));
  };
  for (int i = 0; anchors != nullptr && i < anchors->Count(); ++i) keep(anchors->ItemAt(i));
  std::function<void(TqvxXMLItem*)> walk = [&](TqvxXMLItem* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
      keep(parent->ItemAt(i));
      walk(parent->ItemAt(i));
    }
  };
  walk(outline);
  if (anchors != nullptr && anchors->Count() == 0) delete anchors;
}

}  // namespace

void TqvxPreviewPages::SaveToStream(platform::TStream& stream) {
  // What is written is what loading accepts: a store it would refuse is
  // not saved.
  KeepEntriesOnPages(*this);
  CheckLoadedIndexes();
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
    // "PageN.Name": N the index of a source page.
    const size_t dot = source_name.find(u'.');
    int page_index = -1;
    if (dot == String::npos || dot <= kSourcePrefix.size() || !source_name.starts_with(kSourcePrefix) ||
        !std::all_of(source_name.begin() + static_cast<std::ptrdiff_t>(kSourcePrefix.size()),
                     source_name.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; }) ||
        !platform::TryStrToInt(source_name.substr(kSourcePrefix.size(), dot - kSourcePrefix.size()), page_index) ||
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
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  for (int i = 0; anchors != nullptr && i < anchors->Count(); ++i) {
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

}  // namespace report

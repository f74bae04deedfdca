// The prepared-page store: every prepared page with its bands and objects
// kept as one XML tree ("preparedreport"), an object as an item whose
// attribute text is its difference against its source object; anchors,
// logical page numbers, the outline's tree and the picture cache.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/engine/dictionary.h"
#include "report/engine/picture_cache.h"
#include "report/model/engine_base.h"
#include "report/model/xml_document.h"

namespace report {

class TqvxView;

// What the mouse over a prepared object asks of the preview showing the
// pages; the preview sets them (an unset one does nothing). Pages are
// numbered from 1.
struct TqvxObjectOverHooks {
  std::function<void(const platform::String& text, bool is_hint)> SetStatus;
  // The preview's own hint (short part) and whether it shows hints.
  std::function<void(const platform::String& hint, bool show)> SetHint;
  std::function<bool()> UseReportHints;
  std::function<void(int page_no)> GoToPage;
  std::function<void(int page_no, int top)> SetPosition;
  // Default: the desktop's opener.
  std::function<void(const platform::String& url)> OpenURL;
  std::function<void(TqvxView* view, platform::TMouseButton button, platform::TShiftState shift, bool double_click,
                     bool& modified)>
      PreviewClick;
  std::function<void(TqvxView* view)> MouseOverObject;
  std::function<void()> Invalidate;
  // Prepares the report again (a drill-down group was toggled).
  std::function<void()> RefreshReport;
};

class TqvxPreviewPages : public TqvxCustomPreviewPages {
  PLATFORM_CLASS(TqvxPreviewPages, TqvxCustomPreviewPages)

 public:
  explicit TqvxPreviewPages(TqvxReport* report);
  ~TqvxPreviewPages() override;

  [[nodiscard]] int GetCount() override;
  // The prepared page rebuilt as page objects (cached; not to be freed);
  // nil when there are no pages.
  [[nodiscard]] TqvxReportPage* PageAt(int index) override;
  [[nodiscard]] bool KeepsPage(const platform::TObject* object) const override;
  // (0, 0) outside the pages.
  [[nodiscard]] platform::TPoint PageSizeAt(int index) override;
  void AddObject(TqvxComponent* obj) override;
  // Hands the pages to `filter` in the export protocol's order; False for
  // a nil filter, a dialog not closed with OK or an exception.
  bool Export(TqvxCustomExportFilter* filter) override;
  // Prints the pages on the current printer as the print options say
  // (showing the print dialog first when they ask for it); False when
  // nothing was printed (no printer, a cancelled dialog, a printer that
  // cannot be used). The options come back unchanged.
  bool Print() override;
  // Scales are device pixels per report pixel, offsets the paper's corner
  // on the canvas.
  void DrawPage(int index, platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                Extended offset_y) override;
  void AddSourcePage(TqvxReportPage* page) override;
  // Prepared-report files. A file whose page items name a source page, a
  // dictionary entry or a class that cannot be there raises "Invalid file
  // format" and leaves the store as it was. With a compressor plug-in,
  // compressed reports (ReportOptions.Compressed) are saved through it and
  // any file it can decompress is read; data it fails on adds "Stream
  // decompress error" to the report's errors, reports them and loads
  // nothing.
  void LoadFromStream(platform::TStream& stream, bool allow_partial_loading) override;
  void SaveToStream(platform::TStream& stream) override;
  bool LoadFromFile(const platform::String& file_name, bool exception_if_not_found) override;
  void SaveToFile(const platform::String& file_name) override;
  void Clear() override;
  void Initialize() override;
  void AddPage(TqvxReportPage* page) override;
  void AddPicture(TqvxPictureView* picture) override;
  // The object under (x, y) (canvas pixels): cursor, status and hint texts,
  // links to pages, anchors and documents, click events, drill-down.
  void ObjectOver(int index, int x, int y, platform::TMouseButton button, platform::TShiftState shift,
                  Extended scale, Extended offset_x, Extended offset_y, bool click, int16_t& cursor,
                  bool db_click) override;
  TqvxObjectOverHooks ObjectOverHooks;
  void BeginPass() override;
  void ClearFirstPassPages() override;
  void CutObjects(int position) override;
  void Finish() override;
  void IncLogicalPageNumber() override;
  void ResetLogicalPageNumber() override;
  void PasteObjects(Extended x, Extended y) override;
  // The top and the left of the first object cut; nothing when none is.
  [[nodiscard]] std::optional<Extended> CutTop() const;
  [[nodiscard]] std::optional<Extended> CutLeft() const;
  // The bands of the current page from `position` on that reach below
  // `bottom` with none of their objects there end at `bottom`.
  void CutBlankBelow(int position, Extended bottom);
  // The bands of the current page from `position` on, placed from `top`,
  // are cut at `bottom` as a band taller than the page is: the texts
  // across it split between their lines, other objects across it and what
  // lies below go to `rest` (placed from 0 there). An object that begins
  // the part is cut rather than moved on, so that every part shows
  // something. Whether anything went to `rest`. `went_on` gets, of each
  // band cut or gone on whole, its source and which of its objects went
  // to `rest` whole; of a band that went there whole (nothing of it
  // stays), where it stood and its top in `rest`; of a band cut, where
  // the objects gone on begin in its item of `rest` (after its texts split)
  // and, from the top of the first of them to the band's bottom, where that
  // stood and its top in `rest`.
  struct WentOn {
    const TqvxComponent* band = nullptr;
    std::vector<bool> objects;
    bool whole = false;
    Extended top = 0;
    Extended height = 0;
    Extended rest_top = 0;
    size_t first = 0;
  };
  bool CutPastBottom(int position, Extended top, Extended bottom, TqvxXMLItem& rest,
                     std::vector<WentOn>* went_on = nullptr);
  // The text objects of the current page's bands from `position` on take
  // the heights given them (taller than stored): what lies below one in its
  // band moves down as far, its band grows (with the objects as tall as
  // it), and the bands below it move down as far as it grew. Per band
  // grown, its old bottom and how far what lay at or below it moved.
  std::vector<std::pair<Extended, Extended>> GrowStoredTexts(int position,
                                                             const std::map<const TqvxXMLItem*, Extended>& heights);
  // Moves the current page's objects from `position` on to the end of
  // `into` ...
  void TakeObjects(int position, TqvxXMLItem& into);
  // ... and puts `from`'s objects on the current page, moved by (dx, dy);
  // the lowest bottom of them (0 when none).
  Extended PutObjects(TqvxXMLItem& from, Extended dx, Extended dy);
  // Moves the objects of `items` by (dx, dy) where they are.
  static void MoveObjects(TqvxXMLItem& items, Extended dx, Extended dy);
  // The position on the current page from which every object to the end
  // lies at or below `top` and at or right of `left`.
  [[nodiscard]] int PositionBelow(Extended top, Extended left) const;
  void ShiftAnchors(int from, int new_top) override;
  // The anchors after index `from` move to `page` and `distance` pixels
  // down (up when negative), as the kept block they point into moved;
  // up to index `last` when it is not negative.
  void MoveAnchors(int from, int page, Extended distance, int last = -1);
  // The unrounded top of an outline entry or anchor placed this run, which
  // its stored top rounds: moved, its stored top rounds again from there,
  // not from the rounded one. An item without one (or whose stored top
  // changed since) is at its stored top.
  void NoteExactTop(const TqvxXMLItem* item, Extended top);
  [[nodiscard]] Extended ExactTop(const TqvxXMLItem* item) const;
  // The entry's or anchor's top moves `distance` pixels down.
  void MoveTop(TqvxXMLItem* item, Extended distance);
  [[nodiscard]] int GetCurPosition() override;
  // The current page's object at that position; nil.
  [[nodiscard]] TqvxXMLItem* ObjectItem(int position) const;
  [[nodiscard]] int GetAnchorCurPosition() override;
  // The anchor at that index; nil.
  [[nodiscard]] TqvxXMLItem* AnchorAt(int index);
  [[nodiscard]] int GetLogicalPageNo() override;
  [[nodiscard]] int GetLogicalTotalPages() override;
  void AddEmptyPage(int index) override;
  void DeletePage(int index) override;
  // Takes back the last page, added by the run and left empty, with the
  // logical number it took (the final pass of a double pass keeps the
  // first pass's numbers, without it).
  void DropLastPage();
  // The final pass of a double pass reads the logical page numbers of the
  // pass before it and notes its own: they take their place; false when
  // they are the same.
  bool AdoptPassNumbers();
  // The page item becomes the whole page written out.
  void ModifyPage(int index, TqvxReportPage* page) override;
  // A source copy of an object made during the run.
  void AddToSourcePage(TqvxComponent* obj) override;
  // Whether the current page holds the band (any page footer or column
  // footer counts as that footer).
  [[nodiscard]] bool BandExists(TqvxBand* band) override;
  // Where (left, top) the current page's objects printed from `band` lie.
  [[nodiscard]] std::vector<std::pair<Extended, Extended>> BandPlaces(const TqvxBand* band) const;
  // The lowest band bottom of the current page, of the bands at that
  // column position (0: all); page footers and overlays do not count.
  [[nodiscard]] Extended GetLastY(Extended column_position) override;
  // The same, of the bands whose left lies between `from` and `to` (and of
  // the titles and page headers).
  [[nodiscard]] Extended GetLastY(Extended from, Extended to);
  // The lowest bottom of the bands stored from `from` up to `to` on the
  // page being filled (0 when none).
  [[nodiscard]] Extended BandsBottom(int from, int to);
  // Appends another report's prepared pages (as whole pages), anchors and
  // outline.
  void AddFrom(TqvxReport* report) override;
  // The source page of an endless template page takes the prepared size.
  void UpdatePageDimensions(TqvxReportPage* page, Extended width, Extended height);

  void AddAnchor(const platform::String& text);
  // The last anchor of that text (case ignored); nil when none.
  [[nodiscard]] TqvxXMLItem* FindAnchor(const platform::String& text);
  // 1-based page of the anchor; 1 when there is none.
  [[nodiscard]] int GetAnchorPage(const platform::String& text);

  [[nodiscard]] int SourcePageCount() const { return static_cast<int>(source_pages_.size()); }
  [[nodiscard]] TqvxReportPage* SourcePage(int index) const { return source_pages_.at(static_cast<size_t>(index)).get(); }
  [[nodiscard]] TqvxXMLDocument* XMLDoc() const { return xml_doc_.get(); }
  [[nodiscard]] TqvxDictionary* Dictionary() const { return dictionary_.get(); }
  [[nodiscard]] TqvxPictureCache* PictureCache() const { return picture_cache_.get(); }
  // The "previewpages" item.
  [[nodiscard]] TqvxXMLItem* PagesItem() const;
  [[nodiscard]] int CopyNo() const { return copy_no_; }
  void SetCopyNo(int value) { copy_no_ = value; }
  // Estimated bytes added to the tree since the last unloading.
  [[nodiscard]] int64_t XMLSize() const { return xml_size_; }
  void SetXMLSize(int64_t value) { xml_size_ = value; }
  // Frees the pages rebuilt for drawing.
  void ClearCache();
  [[nodiscard]] Extended PrintScale() const { return print_scale_; }
  void SetPrintScale(Extended value) { print_scale_ = value; }

 private:
  [[nodiscard]] TqvxXMLItem* CurPageItem() const;
  void ClearSourcePages();
  // The source object behind a prepared object's alias; nil when none.
  [[nodiscard]] TqvxComponent* SourceOf(const platform::String& alias) const;
  void AddObjectItem(TqvxComponent* obj, TqvxXMLItem* parent, bool whole_page);
  void ReadObjects(TqvxXMLItem* item, TqvxComponent* parent, TqvxReportPage* page);
  // The objects of a read band aligned left, right or to its width put back
  // where their source objects (by the names of `band_item`'s items) lie.
  void PlaceAlignedAsDesigned(const TqvxXMLItem* band_item, TqvxComponent* band) const;
  // Index of the source page a page item names ("page3"), -1 when none.
  [[nodiscard]] int SourcePageIndex(const TqvxXMLItem* item) const;
  void StoreSourceText(TqvxComponent* copy);
  // Page items name a source page or a printable page class, object items
  // an alias or a band or view class; else "Invalid file format".
  void CheckLoadedIndexes();
  void CheckObjectClasses(TqvxXMLItem* parent) const;
  static void CheckOutline(TqvxXMLItem* parent, int page_count);
  void MovePageReferences(int from, int delta);
  void ExportPage(TqvxCustomExportFilter* filter, int index, const platform::TStrings& page_list);
  void ExportPageObjects(TqvxCustomExportFilter* filter, TqvxReportPage* page, int index);
  // The background, the bands and their objects of one page.
  void ExportPageContent(TqvxCustomExportFilter* filter, TqvxReportPage* page, int index);
  [[nodiscard]] bool FinalPassOfDoublePass() const;
  // A stored object read back as pages are rebuilt (its source's text with
  // the item's difference) onto `scratch`, made when first needed.
  TqvxComponent* ReadStored(TqvxXMLItem* item, std::unique_ptr<TqvxReportPage>& scratch);

  // Most recently used first.
  std::vector<std::pair<int, std::unique_ptr<TqvxReportPage>>> page_cache_;
  std::vector<std::unique_ptr<TqvxReportPage>> source_pages_;
  // The serialized text of every source object ("Class attributes").
  std::map<const TqvxComponent*, platform::String> source_text_;
  bool allow_partial_loading_ = false;
  int copy_no_ = 0;
  std::unique_ptr<TqvxDictionary> dictionary_;
  int first_object_index_ = 0;
  int first_page_index_ = 0;
  int first_outline_index_ = 0;
  // The anchors the first pass of a double pass added (from, to).
  std::pair<int, int> first_pass_anchors_;
  int logical_page_n_ = 0;
  // The logical page numbers (n, t) of the final pass's pages, from the
  // page after first_page_index_ on.
  std::vector<std::pair<int, int>> pass_numbers_;
  std::unique_ptr<TqvxPictureCache> picture_cache_;
  Extended print_scale_ = 1;
  std::unique_ptr<TqvxXMLDocument> xml_doc_;
  int64_t xml_size_ = 0;
  Extended last_y_ = 0;
  std::unordered_map<const TqvxXMLItem*, Extended> exact_tops_;
  // The page items the last UpdatePageDimensions sized: from index From
  // of source page Source's items, when the store held Count items.
  struct TqvxSizedPages {
    int Source = -1;
    int From = 0;
    int Count = 0;
  } sized_;
};

// A number a stored item holds, else `fallback` (a value the item leaves
// out is its source's).
[[nodiscard]] Extended ItemFloat(const TqvxXMLItem* item, const platform::String& name, Extended fallback = 0);
void SetItemFloat(TqvxXMLItem* item, const platform::String& name, Extended value);
// A text as a stored text object holds it: its lines, without a line break
// after the last.
[[nodiscard]] platform::String StoredLines(const platform::String& text);

// Installs the store and the outline as the classes every report makes.
void RegisterReportEngine();

}  // namespace report

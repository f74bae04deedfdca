// TqvxIEMatrix, the layout matrix: turns the freely placed objects of
// prepared pages into a grid of cells for the table-like exports (CSV,
// RTF). Objects are added one by one (AddObject), pages recorded (AddPage);
// Prepare sorts the coordinate lines, places every object on the grid,
// splits objects partly covered by later ones and optionally merges frame
// sides and drops empty rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/types.h"
#include "platform/core/ustring.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/color.h"
#include "platform/printers/print_device.h"
#include "report/model/draw_text.h"
#include "report/model/frame.h"

namespace platform {
// Declares a page grid builder: AddObject and AddPage collect content, Prepare turns it into
// cells, and the accessors then read it back by cell or by index. The data sits in parallel
// tables: objects_ owns one placement record per object, styles_ owns the styles, x_pos_ and
// y_pos_ hold coordinate lines, and matrix_ holds one integer per cell. Objects refer to a style
// by index and by plain pointer, so the style table has to outlive its users. Grid positions are
// meaningful once Prepare has run on what was added.
class TBitmap;
class TMetafile;
class TFont;
}  // namespace platform

namespace report {

class TqvxBand;
class TqvxFormat;
class TqvxProgress;
class TqvxReport;
class TqvxReportComponent;
class TqvxView;
class TqvxWideStrings;

using platform::Extended;

// Formatting of an object, kept apart from it so that objects can refer to a style by StyleIndex.
// Equals allows two separately built styles to be recognised as the same.
class TqvxIEMStyle {
 public:
  TqvxIEMStyle();
  // Defined out of line because the owned font and format are incomplete types here; an inline
  // destructor could not delete them.
  ~TqvxIEMStyle();
  // Copying goes through this method: the unique_ptr members delete the implicit copy, so the font
  // and the format need explicit handling.
  void Assign(const TqvxIEMStyle& style);
  [[nodiscard]] bool Equals(const TqvxIEMStyle& other) const;

  std::unique_ptr<platform::TFont> Font;
  Extended LineSpacing = 0;
  TqvxVAlign VAlign = vaTop;
  TqvxHAlign HAlign = haLeft;
  TqvxFrameTypes FrameTyp;
  float FrameWidth = 0;
  platform::TColor FrameColor = 0;
  TqvxFrameStyle FrameStyle = qsSolid;
  platform::TColor Color = 0;
  int32_t Rotation = 0;
  platform::TBrushStyle BrushStyle = platform::bsSolid;
  Extended ParagraphGap = 0;
  Extended GapX = 0;
  Extended GapY = 0;
  Extended CharSpacing = 0;
  bool WordBreak = false;
  int32_t Charset = 0;
  std::unique_ptr<TqvxFormat> DisplayFormat;
  bool WordWrap = false;
};

// One exported item: its text or picture, its place in report coordinates and flags saying how to
// treat it. The place is in real numbers here; the cell position is kept outside, in the placement
// record that owns the object.
class TqvxIEMObject {
 public:
  TqvxIEMObject();
  ~TqvxIEMObject();

  std::unique_ptr<TqvxWideStrings> Memo;
  // With WrapText: how each line of Memo joins the next in the object's text.
  std::vector<TqvxLineJoint> Joints;
  platform::String URL;
  int32_t StyleIndex = 0;
  // Plain pointer beside the index, without ownership; it dangles if the style it points to is
  // destroyed first.
  TqvxIEMStyle* Style = nullptr;
  bool IsText = true;
  bool IsRichText = false;
  bool IsDialogObject = false;
  Extended Left = 0;
  Extended Top = 0;
  Extended Width = 0;
  Extended Height = 0;
  std::unique_ptr<platform::TBitmap> Image;
  // The picture as recorded drawing, made instead of Image with EMFPictures.
  std::unique_ptr<platform::TMetafile> Metafile;
  TqvxIEMObject* Parent = nullptr;
  int32_t Counter = 0;
  platform::TObject* Link = nullptr;
  bool RTL = false;
  platform::String Anchor;
  bool Cached = false;
  bool Footer = false;
  bool Header = false;
  platform::String Name;
  bool HTMLTags = false;
};

// One placement, not a list: the owned object with its rectangle in whole cells. x and y give the
// first column and row, dx and dy the extent, so x = 2 with dx = 3 covers columns 2, 3 and 4.
struct TqvxIEMObjectList {
  std::unique_ptr<TqvxIEMObject> Obj;
  int32_t x = 0;
  int32_t y = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  bool Exist = false;
};

struct TqvxIEMPage {
  Extended Value = 0;
  platform::TPrinterOrientation Orientation = platform::poPortrait;
  Extended Width = 0;
  Extended Height = 0;
  // The margins are declared left, top, bottom, right, while AddPage takes left, top, right,
  // bottom. Fill them by name, since positional initialisation in the order of AddPage would swap
  // the last two.
  Extended LeftMargin = 0;
  Extended TopMargin = 0;
  Extended BottomMargin = 0;
  Extended RightMargin = 0;
  bool MirrorMargin = false;
  bool PrintOnPreviousPage = false;
  platform::String PageName;
};

class TqvxIEMatrix {
 public:
  TqvxIEMatrix(bool use_file_cache = false, const platform::String& temp_dir = platform::String());
  virtual ~TqvxIEMatrix();
  // Copies are forbidden because placements, styles and pages have a single owner, and a copied
  // object would still point into the styles of the source. Declaring this also suppresses the
  // implicit move.
  TqvxIEMatrix(const TqvxIEMatrix&) = delete;
  TqvxIEMatrix& operator=(const TqvxIEMatrix&) = delete;

  // The band is stored as a plain pointer, so it must stay alive for as long as the matrix uses
  // it.
  void SetPageHeader(TqvxBand* band) { header_ = band; }
  void SetPageFooter(TqvxBand* band) { footer_ = band; }
  void AddObject(TqvxView* obj);
  void AddDialogObject(TqvxReportComponent* obj);
  void AddPage(platform::TPrinterOrientation orientation, Extended width, Extended height, Extended left_margin,
               Extended top_margin, Extended right_margin, Extended bottom_margin, bool mirror_margins, int index);
  void Prepare();
  void DeleteMatrixLine(int y);
  void Clear();
  [[nodiscard]] int32_t GetFontCharset(const platform::TFont& font);

  [[nodiscard]] int GetCell(int x, int y) const;
  [[nodiscard]] TqvxIEMObject* GetObject(int x, int y) const;
  [[nodiscard]] TqvxIEMStyle* GetStyle(int x, int y) const;
  [[nodiscard]] TqvxIEMObject* GetObjectById(int index) const;
  void GetObjectPos(int index, int& x, int& y, int& dx, int& dy) const;
  // The index is checked by at(): one past the end, or a negative one, which the cast turns into a
  // huge number, throws std::out_of_range instead of reading outside the table.
  [[nodiscard]] TqvxIEMStyle* GetStyleById(int index) const { return styles_.at(static_cast<size_t>(index)).get(); }
  [[nodiscard]] Extended GetXPosById(int index) const { return x_pos_.at(static_cast<size_t>(index)); }
  [[nodiscard]] Extended GetYPosById(int index) const { return y_pos_.at(static_cast<size_t>(index)); }
  // A column number is also the index of a coordinate line, so the cell and id variants read the
  // same table.
  [[nodiscard]] Extended GetCellXPos(int x) const { return GetXPosById(x); }
  [[nodiscard]] Extended GetCellYPos(int y) const { return GetYPosById(y); }
  [[nodiscard]] int GetObjectsCount() const { return static_cast<int>(objects_.size()); }
  [[nodiscard]] int GetStylesCount() const { return static_cast<int>(styles_.size()); }
  [[nodiscard]] int GetPagesCount() const { return static_cast<int>(pages_.size()); }
  [[nodiscard]] const TqvxIEMPage* Page(int index) const;

  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  [[nodiscard]] Extended MaxWidth() const { return max_width_; }
  [[nodiscard]] Extended MaxHeight() const { return max_height_; }
  [[nodiscard]] Extended MinLeft() const { return min_left_; }
  [[nodiscard]] Extended MinTop() const { return min_top_; }
  [[nodiscard]] Extended Left() const { return left_; }
  [[nodiscard]] Extended Top() const { return top_; }

  // The options are plain fields without setters: changing one recalculates nothing, and work
  // already done keeps the value it was done with.
  bool ShowProgress = true;
  Extended MaxCellHeight = 0;
  Extended MaxCellWidth = 0;
  Extended Inaccuracy = 0;
  bool RotatedAsImage = false;
  bool RichText = false;
  bool PlainRich = true;
  bool AreaFill = false;
  bool CropAreaFill = false;
  bool FramesOptimization = false;
  bool DeleteHTMLTags = false;
  bool BackgroundImage = false;
  bool Background = false;
  TqvxReport* Report = nullptr;
  bool Printable = true;
  bool Images = true;
  bool WrapText = false;
  bool EmptyLines = true;
  bool BrushAsBitmap = true;
  bool EMFPictures = false;
  bool DotMatrix = false;

 private:
  int RegisterViewStyle(TqvxView* obj);
  int RegisterStyle(std::unique_ptr<TqvxIEMStyle> style);
  // Static, working on whichever list is passed, so columns and rows share one routine and no
  // other state of the matrix can change here.
  static void AddCoordinate(std::vector<Extended>& list, Extended value);
  int AddPlacement(std::unique_ptr<TqvxIEMObject> obj, int x, int y, int dx, int dy);
  // Sorts the lines, merges close ones and splits wide gaps; 4 progress ticks.
  void PrepareCoordinates(std::vector<Extended>& list, bool for_rows);
  // One step on the progress window of Prepare, when it has one.
  void Tick();
  // Const on the matrix: the result goes into the record passed in, not into the grid.
  void LocatePlacement(TqvxIEMObjectList& p) const;
  void BuildCellArray();
  void SplitOverlaps();
  // Pixels covered by w columns and h rows from cell (x, y).
  [[nodiscard]] Extended CellArea(int x, int y, int w, int h) const;
  void SplitPlacement(int i, int x, int y, int w, int h);
  void MergeAdjacentFrames();
  void FillCellRect(int x, int y, int dx, int dy, int value);
  void Extents(const TqvxIEMObject& m);
  [[nodiscard]] bool IsTextView(TqvxView* obj) const;

  // Records are held by pointer, so growing the vector moves the pointers but not the records, and
  // references to a record stay valid until it is removed.
  std::vector<std::unique_ptr<TqvxIEMObjectList>> objects_;
  std::vector<std::unique_ptr<TqvxIEMStyle>> styles_;
  std::vector<Extended> x_pos_;
  std::vector<Extended> y_pos_;
  std::vector<std::unique_ptr<TqvxIEMPage>> pages_;
  // Grid size in cells, unlike max_width_ and max_height_ below, which are measures in report
  // coordinates.
  int width_ = 0;
  int height_ = 0;
  Extended max_width_ = 0;
  Extended max_height_ = 0;
  // High start for a running minimum, which a smaller left edge can replace. Until something sets
  // it, MinLeft returns 99999 rather than 0.
  Extended min_left_ = 99999;
  Extended min_top_ = 99999;
  std::vector<int32_t> matrix_;
  Extended delta_y_ = 0;
  Extended left_ = 0;
  Extended top_ = 0;
  TqvxBand* header_ = nullptr;
  TqvxBand* footer_ = nullptr;
  TqvxProgress* progress_ = nullptr;  // Prepare's window, while it runs
  std::vector<std::pair<platform::String, int32_t>> font_charsets_;
};

}  // namespace report

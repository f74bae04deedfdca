// The layout matrix: collecting objects and styles, and preparing the grid.
#include "report/export/export_matrix.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_engine.h"
#include "platform/graphics/metafile.h"
#include "report/model/band.h"
#include "report/model/charset_conversion.h"
#include "report/model/dialog_control.h"
#include "report/model/display_format.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/progress.h"
#include "report/model/resources.h"
#include "report/model/shape_view.h"
#include "report/model/view.h"
#include "report/model/wide_strings.h"

namespace report {

using platform::String;

namespace {

// Turns the views of exported pages into a grid of cells that a filter can walk row by row.
// AddPage and AddObject collect objects, shared styles and the coordinates of object edges, with
// pages stacked down one vertical axis. Prepare then sorts and thins those coordinates into grid
// lines, writes object indices into matrix_ and cuts partly covered objects into rectangles. The
// cell getters read that result, so they need Prepare first. Cells hold indices into objects_ and
// objects hold indices into styles_, so neither list may be reordered while the grid is in use.
int32_t Nearest(Extended v) { return static_cast<int32_t>(platform::Round(v)); }

constexpr platform::TFontCharset kOemCharset = 255;

}  // namespace

TqvxIEMStyle::TqvxIEMStyle()
    : Font(std::make_unique<platform::TFont>()), DisplayFormat(std::make_unique<TqvxFormat>()) {}

TqvxIEMStyle::~TqvxIEMStyle() = default;

void TqvxIEMStyle::Assign(const TqvxIEMStyle& s) {
  Font->Assign(s.Font.get());
  DisplayFormat->Assign(s.DisplayFormat.get());
  LineSpacing = s.LineSpacing;
  VAlign = s.VAlign;
  HAlign = s.HAlign;
  FrameTyp = s.FrameTyp;
  FrameWidth = s.FrameWidth;
  FrameColor = s.FrameColor;
  FrameStyle = s.FrameStyle;
  Color = s.Color;
  Rotation = s.Rotation;
  BrushStyle = s.BrushStyle;
  ParagraphGap = s.ParagraphGap;
  GapX = s.GapX;
  GapY = s.GapY;
  CharSpacing = s.CharSpacing;
  WordBreak = s.WordBreak;
  Charset = s.Charset;
  WordWrap = s.WordWrap;
}

// Decides which styles RegisterStyle merges. A field added to the style has to be compared here
// and copied in Assign, or objects that differ in it end up sharing one style.
bool TqvxIEMStyle::Equals(const TqvxIEMStyle& o) const {
  return Font->Size() == o.Font->Size() && HAlign == o.HAlign && VAlign == o.VAlign &&
         Font->Color() == o.Font->Color() && Font->Name() == o.Font->Name() && Font->Style() == o.Font->Style() &&
         FrameTyp == o.FrameTyp && FrameWidth == o.FrameWidth && FrameColor == o.FrameColor &&
         FrameStyle == o.FrameStyle && Color == o.Color && DisplayFormat->Kind() == o.DisplayFormat->Kind() &&
         DisplayFormat->DecimalSeparator() == o.DisplayFormat->DecimalSeparator() &&
         DisplayFormat->FormatStr() == o.DisplayFormat->FormatStr() && LineSpacing == o.LineSpacing &&
         GapX == o.GapX && GapY == o.GapY && ParagraphGap == o.ParagraphGap && CharSpacing == o.CharSpacing &&
         Charset == o.Charset && WordBreak == o.WordBreak && Rotation == o.Rotation && WordWrap == o.WordWrap &&
         BrushStyle == o.BrushStyle;
}

TqvxIEMObject::TqvxIEMObject() : Memo(std::make_unique<TqvxWideStrings>()) {}
TqvxIEMObject::~TqvxIEMObject() = default;

TqvxIEMatrix::TqvxIEMatrix(bool /*use_file_cache*/, const String& /*temp_dir*/) {}

TqvxIEMatrix::~TqvxIEMatrix() { Clear(); }

void TqvxIEMatrix::Clear() {
  objects_.clear();
  styles_.clear();
  x_pos_.clear();
  y_pos_.clear();
  pages_.clear();
  font_charsets_.clear();
  matrix_.clear();
  delta_y_ = 0;
}

// The measured charset is cached by font name alone, so the first font seen under a name answers
// for later ones, whatever their size or style.
int32_t TqvxIEMatrix::GetFontCharset(const platform::TFont& font) {
  for (const auto& [name, charset] : font_charsets_) {
    if (name == font.Name()) return charset;
  }
  const platform::TFontFace& face = platform::FontFaceOf(font.Data());
  const int32_t charset = face.TextMetrics(1000).tmCharSet;
  font_charsets_.emplace_back(font.Name(), charset);
  return charset;
}

// A memo counts as text unless its patterned brush or its rotation has to be kept as a picture.
// RegisterViewStyle and AddObject both ask this, so an object's style and its content follow the
// same choice.
bool TqvxIEMatrix::IsTextView(TqvxView* obj) const {
  auto* memo = dynamic_cast<TqvxCustomMemoView*>(obj);
  if (memo == nullptr) return false;
  if (memo->BrushStyle() >= platform::bsHorizontal && BrushAsBitmap) return false;
  return !(memo->Rotation() != 0 && RotatedAsImage);
}

// Returns the index of the first equal style and drops the new one, or appends it. Styles are
// owned through pointers and are not removed before Clear, so the indices and the raw Style
// pointers held by objects stay valid as the list grows.
int TqvxIEMatrix::RegisterStyle(std::unique_ptr<TqvxIEMStyle> style) {
  for (size_t i = 0; i < styles_.size(); ++i) {
    if (styles_[i]->Equals(*style)) return static_cast<int>(i);
  }
  styles_.push_back(std::move(style));
  return static_cast<int>(styles_.size()) - 1;
}

int TqvxIEMatrix::RegisterViewStyle(TqvxView* obj) {
  auto s = std::make_unique<TqvxIEMStyle>();
  TqvxFrame& frame = *obj->Frame();
  auto* line = dynamic_cast<TqvxCustomLineView*>(obj);
  if (IsTextView(obj)) {
    auto* memo = static_cast<TqvxCustomMemoView*>(obj);
    // An active highlight replaces both font and colour, but only when it has a font; the other
    // text properties still come from the memo.
    if (memo->Highlight() != nullptr && memo->Highlight()->Active() && memo->Highlight()->Font() != nullptr) {
      s->Font->Assign(memo->Highlight()->Font());
      s->Color = memo->Highlight()->Color();
    } else {
      s->Font->Assign(memo->Font());
      s->Color = memo->Color();
    }
    if (DotMatrix) s->Font->SetSize(9);
    s->DisplayFormat->Assign(memo->DisplayFormat());
    s->HAlign = memo->HAlign();
    s->VAlign = memo->VAlign();
    s->LineSpacing = memo->LineSpacing();
    s->GapX = memo->GapX();
    s->GapY = memo->GapY();
    s->CharSpacing = memo->CharSpacing();
    s->ParagraphGap = memo->ParagraphGap();
    s->WordBreak = memo->WordBreak();
    s->Rotation = memo->Rotation();
    s->BrushStyle = memo->BrushStyle();
    s->WordWrap = memo->WordWrap();
    // Charset 1 is the Windows default charset and names no real one, so the face's own charset is
    // looked up instead.
    s->Charset = memo->Font()->Charset() == 1 ? GetFontCharset(*memo->Font()) : memo->Font()->Charset();
    s->FrameTyp = frame.Typ();
  } else if (line != nullptr && (obj->Width() == 0 || obj->Height() == 0)) {
    s->Color = obj->Color();
    // A line without width becomes the left side of its cell and one without height the top side,
    // so it is exported as a frame, not as a picture.
    s->FrameTyp = obj->Width() == 0 ? TqvxFrameTypes{ftLeft} : TqvxFrameTypes{ftTop};
    s->Font->SetName(u"Arial");
    s->Font->SetSize(1);
  } else if (auto* shape = dynamic_cast<TqvxShapeView*>(obj); shape != nullptr && shape->Shape() == skRectangle) {
    // No style is needed: AddObject replaces a rectangle with lines or a filled memo, and those
    // register their own. Callers must accept -1 as "no style".
    return -1;
  } else {
    s->Font->Assign(obj->Font());
    if (DotMatrix) s->Font->SetSize(9);
    s->Color = obj->Color();
    // A slanted line is drawn into a picture, so frame sides on its cell would add borders it does
    // not have.
    s->FrameTyp = line != nullptr ? TqvxFrameTypes{} : frame.Typ();
  }
  s->FrameWidth = static_cast<float>(frame.Width());
  s->FrameColor = frame.Color();
  s->FrameStyle = frame.Style();
  return RegisterStyle(std::move(s));
}

// Looks for a duplicate only among the last 100 entries, which bounds the cost on long reports:
// with 250 entries, indices 249 down to 150 are compared. An older duplicate gets in again and is
// dropped by PrepareCoordinates when Inaccuracy is above 0.
void TqvxIEMatrix::AddCoordinate(std::vector<Extended>& list, Extended value) {
  const size_t stop = list.size() > 100 ? list.size() - 100 : 0;
  for (size_t i = list.size(); i > stop; --i) {
    if (list[i - 1] == value) return;
  }
  list.push_back(value);
}

// Takes ownership and returns the index in objects_, which is the value that matrix_ cells store.
// The position and span are in cells, not in report coordinates.
int TqvxIEMatrix::AddPlacement(std::unique_ptr<TqvxIEMObject> obj, int x, int y, int dx, int dy) {
  auto p = std::make_unique<TqvxIEMObjectList>();
  p->Obj = std::move(obj);
  p->x = x;
  p->y = y;
  p->dx = dx;
  p->dy = dy;
  objects_.push_back(std::move(p));
  return static_cast<int>(objects_.size()) - 1;
}

// Keeps the bounds of all objects added so far. AddPage takes max_height_ as the start of the next
// page, and the area fill takes its size from here.
void TqvxIEMatrix::Extents(const TqvxIEMObject& m) {
  max_height_ = std::max(max_height_, m.Top + m.Height);
  max_width_ = std::max(max_width_, m.Left + m.Width);
  min_left_ = std::min(min_left_, m.Left);
  min_top_ = std::min(min_top_, m.Top);
}

void TqvxIEMatrix::AddObject(TqvxView* obj) {
  // The page background is let in when Background is set, or when Printable is off and the
  // background itself is not printable.
  if (obj->Name() == u"_pagebackground" && !(Background || (!Printable && !obj->Printable()))) return;
  TqvxFrame& frame = *obj->Frame();
  // A memo with a drop shadow is split into a smaller body and two strips. With size 100 x 40 at
  // 0,0 and shadow 5, the body is 95 x 35, the right strip spans x 95 to 100 and y 5 to 40, and
  // the bottom strip x 5 to 100 and y 35 to 40.
  if (frame.DropShadow() && dynamic_cast<TqvxCustomMemoView*>(obj) != nullptr) {
    const Extended s = frame.ShadowWidth();
    const Extended w = obj->Width();
    const Extended h = obj->Height();
    obj->SetWidth(w - s);
    obj->SetHeight(h - s);
    // The shadow must be off before AddObject calls itself, or the body would enter this branch
    // again without end.
    frame.SetDropShadow(false);
    // Puts the view's size and shadow back on each way out, an exception included, because the
    // view belongs to the report and is changed only for the recursive call.
    struct Restore {
      TqvxView* obj;
      Extended w, h, s;
      ~Restore() {
        obj->SetWidth(w - s + s);
        obj->SetHeight(h - s + s);
        obj->Frame()->SetDropShadow(true);
      }
    } restore{obj, w, h, s};
    AddObject(obj);
    // The strips can be local memos because AddObject copies what it needs and keeps no pointer to
    // the view.
    TqvxMemoView shadow(nullptr);
    shadow.SetName(u"Shadow");
    shadow.Font()->SetSize(1);
    shadow.SetColor(frame.ShadowColor());
    shadow.SetLeft(obj->AbsLeft() + w - s);
    shadow.SetTop(obj->AbsTop() + s);
    shadow.SetWidth(s);
    shadow.SetHeight(h - s);
    AddObject(&shadow);
    shadow.SetLeft(obj->AbsLeft() + s);
    shadow.SetTop(obj->AbsTop() + h - s);
    shadow.SetWidth(w - s);
    shadow.SetHeight(s);
    AddObject(&shadow);
    return;
  }
  auto m = std::make_unique<TqvxIEMObject>();
  m->Name = obj->Name();
  m->StyleIndex = RegisterViewStyle(obj);
  if (m->StyleIndex != -1) m->Style = styles_[static_cast<size_t>(m->StyleIndex)].get();
  m->URL = obj->URL();
  // An anchor link ("#name") becomes a link to the anchor's page ("@3").
  if (Report != nullptr && !m->URL.empty() && m->URL[0] == u'#' && qvxAnchorHooks().GetAnchorPage) {
    m->URL = u"@" + platform::IntToStr(qvxAnchorHooks().GetAnchorPage(Report->PreviewPages(), m->URL.substr(1)));
  }
  m->Left = obj->AbsLeft() >= 0 ? obj->AbsLeft() : 0;
  // The top is relative to the page, so delta_y_ moves it below the pages collected before.
  m->Top = obj->AbsTop() >= 0 ? obj->AbsTop() + delta_y_ : delta_y_;
  m->Width = obj->Width();
  m->Height = obj->Height();
  auto* line = dynamic_cast<TqvxCustomLineView*>(obj);
  auto* shape = dynamic_cast<TqvxShapeView*>(obj);
  if (IsTextView(obj)) {
    auto* memo = static_cast<TqvxCustomMemoView*>(obj);
    // Stripping tags and wrapping both go through the memo's WrapText, which is also handed Joints
    // to fill; otherwise the lines are copied as they are.
    if ((DeleteHTMLTags && memo->AllowHTMLTags()) || WrapText) {
      m->Memo->SetText(memo->WrapText(true, &m->Joints));
    } else {
      m->Memo->Assign(memo->Memo());
    }
    if (!DeleteHTMLTags) m->HTMLTags = memo->AllowHTMLTags();
    // Text in an OEM-charset font is turned into bytes, converted from the OEM to the ANSI code
    // page and read back as wide text, so later code can treat it like other text.
    if (memo->Font()->Charset() == kOemCharset) {
      const platform::AnsiString oem = qvxWideToAnsiByCharset(m->Memo->Text(), kOemCharset);
      m->Memo->SetText(qvxAnsiToWideByCharset(qvxOemToAnsiText(oem), 1));
    }
    m->IsText = true;
    m->IsRichText = false;
    m->RTL = memo->RTLReading();
  } else if (line != nullptr && (obj->Width() == 0 || obj->Height() == 0)) {
    m->IsText = true;
    // Left and Top must be the upper left corner for the grid. A line with height -30 at top 100
    // becomes top 70 and height 30.
    if (m->Width < 0) {
      m->Left += m->Width;
      m->Width = -m->Width;
    }
    if (m->Height < 0) {
      m->Top += m->Height;
      m->Height = -m->Height;
    }
    // A thickness of 1 gives the line a second edge coordinate; with 0 both edges would coincide
    // and the line would cover no cell.
    if (m->Width == 0) m->Width = 1;
    if (m->Height == 0) m->Height = 1;
  } else if ((shape != nullptr && shape->Shape() == skRectangle) || obj->ClassName() == u"TqvxGradientView") {
    const Extended l = obj->AbsLeft();
    const Extended t = obj->AbsTop();
    const Extended w = obj->Width();
    const Extended h = obj->Height();
    // An unfilled rectangle becomes four lines so that its inside stays free for other objects.
    // For left 10, top 20, width 100 and height 50 they start at (10,20), (10,20), (10,70) and
    // (110,20). Each has a zero width or height, so the recursive call takes the line branch
    // above.
    if (obj->Color() == platform::clNone) {
      TqvxLineView edge(nullptr);
      edge.SetName(u"Line");
      edge.Frame()->Assign(&frame);
      const Extended edges[4][4] = {{l, t, w, 0}, {l, t, 0, h}, {l, t + h, w, 0}, {l + w, t, 0, h}};
      for (const auto& e : edges) {
        edge.SetLeft(e[0]);
        edge.SetTop(e[1]);
        edge.SetWidth(e[2]);
        edge.SetHeight(e[3]);
        AddObject(&edge);
      }
    } else {
      // A filled rectangle or a gradient becomes an empty memo in the view's single colour with
      // all four frame sides, so a gradient's colour change is not carried over.
      TqvxMemoView rect(nullptr);
      rect.Frame()->Assign(&frame);
      rect.SetName(u"Rect");
      rect.SetColor(obj->Color());
      rect.SetLeft(l);
      rect.SetTop(t);
      rect.SetWidth(w);
      rect.SetHeight(h);
      rect.Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
      rect.Font()->SetSize(1);
      AddObject(&rect);
    }
    return;
  } else if ((obj->Name() != u"_pagebackground" || BackgroundImage) && Images) {
    // The frame is already recorded in the style, so its width is set to 0 while drawing to keep
    // it out of the picture. The guard below restores it even when drawing throws.
    const Extended remembered = frame.Typ().ToInt() != 0 && frame.Width() > 0 ? frame.Width() : 0;
    if (remembered > 0) frame.SetWidth(0);
    struct Restore {
      TqvxFrame& frame;
      Extended width;
      ~Restore() {
        if (width > 0) frame.SetWidth(width);
      }
    } restore{frame, remembered};
    m->IsText = false;
    // px and py are page coordinates used to shift the drawing to the picture's origin. They leave
    // out delta_y_, which matters only to m->Top.
    Extended px = obj->AbsLeft();
    Extended py = obj->AbsTop();
    Extended dx = obj->Width();
    Extended dy = obj->Height();
    // A size that rounds to 0 becomes 1 before the sign is looked at, since a picture needs some
    // extent. A negative size is then mirrored: left 100 with width -40 becomes left 60 with width
    // 40, and px moves along so the drawing still starts at the picture's corner.
    if (Nearest(dx) == 0) dx = 1;
    if (dx < 0) {
      dx = -dx;
      m->Left -= dx;
      px -= dx;
    }
    if (Nearest(dy) == 0) dy = 1;
    if (dy < 0) {
      dy = -dy;
      m->Top -= dy;
      py -= dy;
    }
    m->Width = dx;
    m->Height = dy;
    // A line view is drawn with its own frame width, so that is put back before drawing.
    if (line != nullptr && remembered > 0) frame.SetWidth(remembered);
    if (EMFPictures) {
      m->Metafile = std::make_unique<platform::TMetafile>();
      m->Metafile->SetWidth(static_cast<int32_t>(Nearest(dx)));
      m->Metafile->SetHeight(static_cast<int32_t>(Nearest(dy)));
      platform::TMetafileCanvas canvas(m->Metafile.get());
      obj->Draw(&canvas, 1, 1, -px, -py);
    } else {
      m->Image = std::make_unique<platform::TBitmap>();
      m->Image->SetPixelFormat(platform::pf24bit);
      // One pixel more each way than the rounded size leaves room for a stroke that lies on the
      // far edge.
      m->Image->SetSize(Nearest(dx) + 1, Nearest(dy) + 1);
      obj->Draw(m->Image->Canvas(), 1, 1, -px, -py);
    }
  }
  if (obj->Parent() != nullptr && (header_ != nullptr || footer_ != nullptr)) {
    m->Header = obj->Parent() == header_;
    m->Footer = obj->Parent() == footer_;
  }
  Extents(*m);
  if (left_ > m->Left || left_ == 0) left_ = m->Left;
  if (top_ > m->Top || top_ == 0) top_ = m->Top;
  // Both edges of the object become grid line candidates. The cell position given to AddPlacement
  // is a placeholder until LocatePlacement runs in Prepare.
  AddCoordinate(x_pos_, m->Left);
  AddCoordinate(x_pos_, m->Left + m->Width);
  AddCoordinate(y_pos_, m->Top);
  AddCoordinate(y_pos_, m->Top + m->Height);
  AddPlacement(std::move(m), 0, 0, 1, 1);
}

// Stores a pointer to the control instead of its content, so the control has to outlive the use of
// the matrix. Components that are not dialog controls are skipped.
void TqvxIEMatrix::AddDialogObject(TqvxReportComponent* obj) {
  if (dynamic_cast<TqvxDialogControl*>(obj) == nullptr) return;
  auto m = std::make_unique<TqvxIEMObject>();
  m->StyleIndex = 0;
  m->Left = obj->AbsLeft();
  m->Top = obj->AbsTop();
  m->Width = obj->Width();
  m->Height = obj->Height();
  m->IsText = false;
  m->Link = obj;
  Extents(*m);
  AddCoordinate(x_pos_, m->Left);
  AddCoordinate(x_pos_, m->Left + m->Width);
  AddCoordinate(y_pos_, m->Top);
  AddCoordinate(y_pos_, m->Top + m->Height);
  AddPlacement(std::move(m), 0, 0, 1, 1);
}

void TqvxIEMatrix::AddPage(platform::TPrinterOrientation orientation, Extended width, Extended height,
                           Extended left_margin, Extended top_margin, Extended right_margin, Extended bottom_margin,
                           bool mirror_margins, int index) {
  // Must run before the page's objects are added. If the objects so far reach down to 1000, an
  // object at top 50 of this page is stored at 1050, and the page's Value is 1000.
  delta_y_ = max_height_;
  auto p = std::make_unique<TqvxIEMPage>();
  p->Value = max_height_;
  p->Orientation = orientation;
  p->Width = width;
  p->Height = height;
  p->TopMargin = top_margin;
  p->BottomMargin = bottom_margin;
  // The index counts from 0, so mirroring swaps the side margins of pages 1, 3, 5, which are the
  // second, fourth and sixth.
  if (mirror_margins && (index + 1) % 2 == 0) {
    p->MirrorMargin = true;
    p->LeftMargin = right_margin;
    p->RightMargin = left_margin;
  } else {
    p->LeftMargin = left_margin;
    p->RightMargin = right_margin;
  }
  pages_.push_back(std::move(p));
}

const TqvxIEMPage* TqvxIEMatrix::Page(int index) const {
  return index >= 0 && index < GetPagesCount() ? pages_[static_cast<size_t>(index)].get() : nullptr;
}

// Does nothing unless Prepare has a progress window open, so the steps can call it
// unconditionally.
void TqvxIEMatrix::Tick() {
  if (progress_ != nullptr) progress_->Tick();
}

void TqvxIEMatrix::PrepareCoordinates(std::vector<Extended>& list, bool for_rows) {
  std::sort(list.begin(), list.end());
  Tick();
  // A line closer than Inaccuracy to the next goes (of a chain of close
  // lines the last stays); one pass, in place.
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i + 1 < list.size() && Inaccuracy > list[i + 1] - list[i]) continue;
    list[kept++] = list[i];
  }
  list.resize(kept);
  Tick();
  const Extended limit = for_rows ? MaxCellHeight : MaxCellWidth;
  if (limit > 0) {
    // The count is taken before lines are appended, so the loop visits only the sorted original
    // gaps. A gap of 100 with a limit of 30 gets three extra lines at 30, 60 and 90 from its
    // start, and the sort afterwards puts them in place.
    const size_t count = list.size();
    bool added = false;
    for (size_t i = 0; i + 1 < count; ++i) {
      const Extended gap = list[i + 1] - list[i];
      if (gap > limit) {
        const auto n = static_cast<int64_t>(std::trunc(gap / limit));
        for (int64_t j = 1; j <= n; ++j) {
          AddCoordinate(list, list[i] + j * limit);
          added = true;
        }
      }
    }
    if (added) std::sort(list.begin(), list.end());
  }
  Tick();
  Tick();
}

namespace {

// Index of an equal line, or of the first larger one, or the count.
bool FindCoordinate(const std::vector<Extended>& list, Extended value, int& index) {
  // Binary search, so the list must already be sorted. On a match lo becomes mid while hi is mid -
  // 1, which ends the loop with lo on the match.
  int lo = 0;
  int hi = static_cast<int>(list.size()) - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const Extended d = list[static_cast<size_t>(mid)] - value;
    if (d < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (d == 0) {
        lo = mid;
        found = true;
      }
    }
  }
  index = lo;
  return found;
}

void Span(const std::vector<Extended>& list, Extended start, Extended size, int32_t& first, int32_t& count) {
  int k = 0;
  FindCoordinate(list, start, k);
  const int n_lines = static_cast<int>(list.size());
  if (k >= n_lines) return;
  first = k;
  Extended a = start;
  int b = k;
  int n = 0;
  while (a < start + size && b < n_lines - 1) {
    ++b;
    a = list[static_cast<size_t>(b)];
    ++n;
  }
  count = n;
}

}  // namespace

// Needs both coordinate lists in their final sorted form, so it runs after PrepareCoordinates.
void TqvxIEMatrix::LocatePlacement(TqvxIEMObjectList& p) const {
  Span(x_pos_, p.Obj->Left, p.Obj->Width, p.x, p.dx);
  Span(y_pos_, p.Obj->Top, p.Obj->Height, p.y, p.dy);
}

// Cells are stored row by row, at x + y * width_. Parts of the rectangle outside the grid are
// skipped.
void TqvxIEMatrix::FillCellRect(int x, int y, int dx, int dy, int value) {
  for (int j = y; j < y + dy; ++j) {
    for (int i = x; i < x + dx; ++i) {
      if (i >= 0 && j >= 0 && i < width_ && j < height_) matrix_[static_cast<size_t>(i + j * width_)] = value;
    }
  }
}

// Gives -1 both for an empty cell and for a position outside the grid; the scans in SplitOverlaps
// rely on this to stop at the edges.
int TqvxIEMatrix::GetCell(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  return matrix_[static_cast<size_t>(x + y * width_)];
}

TqvxIEMObject* TqvxIEMatrix::GetObject(int x, int y) const {
  const int i = GetCell(x, y);
  return i == -1 ? nullptr : objects_[static_cast<size_t>(i)]->Obj.get();
}

TqvxIEMStyle* TqvxIEMatrix::GetStyle(int x, int y) const {
  TqvxIEMObject* o = GetObject(x, y);
  return o == nullptr || o->StyleIndex < 0 ? nullptr : styles_.at(static_cast<size_t>(o->StyleIndex)).get();
}

TqvxIEMObject* TqvxIEMatrix::GetObjectById(int index) const {
  return index >= 0 && index < GetObjectsCount() ? objects_[static_cast<size_t>(index)]->Obj.get() : nullptr;
}

// The position and span are in cells. Unlike GetObjectById, a bad index throws here through at().
void TqvxIEMatrix::GetObjectPos(int index, int& x, int& y, int& dx, int& dy) const {
  const TqvxIEMObjectList& p = *objects_.at(static_cast<size_t>(index));
  x = p.x;
  y = p.y;
  dx = p.dx;
  dy = p.dy;
}

// Objects are written in the order of objects_, so where two overlap the later one owns the cells.
void TqvxIEMatrix::BuildCellArray() {
  matrix_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), -1);
  for (size_t i = 0; i < objects_.size(); ++i) {
    TqvxIEMObjectList& p = *objects_[i];
    TqvxIEMObject& o = *p.Obj;
    if (o.Style != nullptr && o.Style->Color == platform::clNone) {
      // Only the top left cell is looked at, and before the object fills its own cells, so it
      // still shows what lies beneath.
      const int c = GetCell(p.x, p.y);
      if (c != -1) {
        const TqvxIEMStyle* under = objects_[static_cast<size_t>(c)]->Obj->Style;
        // The colour is not taken over when it equals the object's font colour, as the text would
        // vanish into it. The change goes into a copy because other objects may share the style.
        if (under != nullptr && under->Color != platform::clNone && under->Color != o.Style->Font->Color()) {
          // A transparent text takes the colour of what lies under it.
          auto copy = std::make_unique<TqvxIEMStyle>();
          copy->Assign(*o.Style);
          copy->Color = under->Color;
          o.StyleIndex = RegisterStyle(std::move(copy));
          o.Style = styles_[static_cast<size_t>(o.StyleIndex)].get();
        }
      }
    }
    FillCellRect(p.x, p.y, p.dx, p.dy, static_cast<int>(i));
  }
}

// Cuts the cell rectangle out of object i as a new object with its own index. x + w and y + h must
// be valid indices of grid lines, since the piece's size is read from them.
void TqvxIEMatrix::SplitPlacement(int i, int x, int y, int w, int h) {
  TqvxIEMObject& o = *objects_[static_cast<size_t>(i)]->Obj;
  auto n = std::make_unique<TqvxIEMObject>();
  n->StyleIndex = o.StyleIndex;
  n->Style = o.Style;
  n->Left = x_pos_[static_cast<size_t>(x)];
  n->Top = y_pos_[static_cast<size_t>(y)];
  n->Width = x_pos_[static_cast<size_t>(x + w)] - n->Left;
  n->Height = y_pos_[static_cast<size_t>(y + h)] - n->Top;
  n->Parent = &o;
  n->IsText = o.IsText;
  n->IsRichText = o.IsRichText;
  n->HTMLTags = o.HTMLTags;
  // The content moves to the first piece that starts in the upper and left two thirds of the
  // object; with top 0 and height 90, that means a piece top below 60. The text, picture and link
  // then leave the original, so later pieces do not repeat them.
  if (o.Top + o.Height - n->Top > o.Height / 3 && o.Left + o.Width - n->Left > o.Width / 3) {
    n->Image = std::move(o.Image);
    n->Metafile = std::move(o.Metafile);
    n->Link = o.Link;
    n->IsText = o.IsText;
    n->Memo->Assign(o.Memo.get());
    o.Memo->Clear();
    o.IsText = true;
    o.Link = nullptr;
  }
  TqvxIEMObject* piece = n.get();
  const int j = AddPlacement(std::move(n), x, y, w, h);
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      if (GetCell(xx, yy) == i) matrix_[static_cast<size_t>(xx + yy * width_)] = j;
    }
  }
  if (o.Style != nullptr && piece->Style != nullptr) {
    TqvxFrameTypes f;
    // A piece keeps a frame side only where its edge lies on the object's own edge, so no borders
    // appear along the cuts. In an object from 0 to 100, a piece that starts at 40 loses the left
    // side.
    if (o.Style->FrameTyp.Contains(ftTop) && o.Top == piece->Top) f.Include(ftTop);
    if (o.Style->FrameTyp.Contains(ftLeft) && o.Left == piece->Left) f.Include(ftLeft);
    if (o.Style->FrameTyp.Contains(ftBottom) && o.Top + o.Height == piece->Top + piece->Height) f.Include(ftBottom);
    if (o.Style->FrameTyp.Contains(ftRight) && o.Left + o.Width == piece->Left + piece->Width) f.Include(ftRight);
    if (f != piece->Style->FrameTyp) {
      auto copy = std::make_unique<TqvxIEMStyle>();
      copy->Assign(*o.Style);
      copy->FrameTyp = f;
      piece->StyleIndex = RegisterStyle(std::move(copy));
      piece->Style = styles_[static_cast<size_t>(piece->StyleIndex)].get();
    }
  }
  // Marks the piece as finished, so SplitOverlaps passes over its cells when the scan reaches
  // them.
  objects_[static_cast<size_t>(j)]->Exist = true;
}

// Measured in report coordinates, not in cells, so a thin sliver of cells counts for little when
// SplitOverlaps compares rectangles.
Extended TqvxIEMatrix::CellArea(int x, int y, int w, int h) const {
  // The last column and row have no far edge: nothing of them counts.
  const auto line = [](const std::vector<Extended>& lines, int i) {
    return lines[std::min(static_cast<size_t>(i), lines.size() - 1)];
  };
  return (line(x_pos_, x + w) - line(x_pos_, x)) * (line(y_pos_, y + h) - line(y_pos_, y));
}

// Afterwards each occupied cell belongs to an object whose placement is a full rectangle. Cells
// left over from a cut still carry the old index, so the scan finds them later and cuts them as
// further pieces.
void TqvxIEMatrix::SplitOverlaps() {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const int i = GetCell(x, y);
      if (i == -1 || objects_[static_cast<size_t>(i)]->Exist) continue;
      // The rectangle of equal cells from here with the largest area: a few
      // pixels of another object over an edge leave the rest whole, not a
      // strip along that edge (which would get the text).
      int run = 0;
      while (GetCell(x + run, y) == i) ++run;
      int w = run;
      int h = 1;
      Extended area = CellArea(x, y, w, h);
      // The run shrinks to the narrowest row so far, so each candidate rectangle consists of cells
      // of i alone. With a first row 100 wide and 5 high above a row 90 wide and 30 high, the
      // areas are 500 and 90 x 35 = 3150, so the narrower, taller one wins.
      for (int rows = 2; GetCell(x, y + rows - 1) == i; ++rows) {
        int width = 0;
        while (width < run && GetCell(x + width, y + rows - 1) == i) ++width;
        run = width;
        // On equal areas the full width stays.
        const Extended larger = CellArea(x, y, run, rows);
        // A smaller candidate does not end the search, because more rows may still make a larger
        // one.
        if (larger < area || (larger == area && run < w)) continue;
        w = run;
        h = rows;
        area = larger;
      }
      const TqvxIEMObjectList& p = *objects_[static_cast<size_t>(i)];
      if (x == p.x && y == p.y && w == p.dx && h == p.dy) {
        objects_[static_cast<size_t>(i)]->Exist = true;
      } else {
        SplitPlacement(i, x, y, w, h);
      }
    }
  }
}

// Where two neighbours both draw the border between them with the same width and colour, the lower
// or right one gives up its side. Only top and left sides are removed while only bottom and right
// sides are tested, so the order of the scan does not change the result.
void TqvxIEMatrix::MergeAdjacentFrames() {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      TqvxIEMObject* o = GetObject(x, y);
      if (o == nullptr || o->Style == nullptr) continue;
      TqvxFrameTypes f = o->Style->FrameTyp;
      const auto same = [&](TqvxIEMObject* a, TqvxFrameType side) {
        return a != nullptr && a != o && a->Style != nullptr && a->Style->FrameTyp.Contains(side) &&
               a->Style->FrameWidth == o->Style->FrameWidth && a->Style->FrameColor == o->Style->FrameColor;
      };
      if (f.Contains(ftTop) && y > 0 && same(GetObject(x, y - 1), ftBottom)) f.Exclude(ftTop);
      if (f.Contains(ftLeft) && x > 0 && same(GetObject(x - 1, y), ftRight)) f.Exclude(ftLeft);
      if (f != o->Style->FrameTyp) {
        auto copy = std::make_unique<TqvxIEMStyle>();
        copy->Assign(*o->Style);
        copy->FrameTyp = f;
        o->StyleIndex = RegisterStyle(std::move(copy));
        o->Style = styles_[static_cast<size_t>(o->StyleIndex)].get();
      }
    }
  }
}

// The order is fixed: grid lines first, then cell positions, the cell array, the cutting of
// overlaps and the frames, as each step reads what the one before it stored.
void TqvxIEMatrix::Prepare() {
  // The window counts 11 steps: 4 for each set of lines, 1 each for placing
  // the objects, the cell array and the overlaps; it has no Cancel.
  constexpr int32_t kPrepareSteps = 11;
  std::unique_ptr<TqvxProgress> progress;
  if (ShowProgress) {
    progress = std::make_unique<TqvxProgress>(nullptr);
    progress->Execute(kPrepareSteps, qvxSharedResources().Get(u"ProgressWait"), false, true);
  }
  progress_ = progress.get();
  // Clears progress_ on return or exception, because the window is owned by this call.
  struct Done {
    TqvxProgress*& progress;
    ~Done() { progress = nullptr; }
  } done{progress_};
  if (AreaFill) {
    auto style = std::make_unique<TqvxIEMStyle>();
    style->Color = platform::clWhite;
    auto f = std::make_unique<TqvxIEMObject>();
    f->StyleIndex = RegisterStyle(std::move(style));
    f->Style = styles_[static_cast<size_t>(f->StyleIndex)].get();
    f->Left = CropAreaFill ? min_left_ : 0;
    f->Top = CropAreaFill ? min_top_ : 0;
    f->Width = max_width_;
    f->Height = max_height_;
    AddCoordinate(x_pos_, 0);
    AddCoordinate(y_pos_, 0);
    auto p = std::make_unique<TqvxIEMObjectList>();
    p->Obj = std::move(f);
    p->dx = 1;
    p->dy = 1;
    // The fill goes to the front so that all other objects are written over it. Inserting shifts
    // the indices, so this has to happen before BuildCellArray stores them in cells.
    objects_.insert(objects_.begin(), std::move(p));
  }
  PrepareCoordinates(x_pos_, false);
  PrepareCoordinates(y_pos_, true);
  for (auto& p : objects_) LocatePlacement(*p);
  Tick();
  // The sizes count grid lines, one more than the intervals between them, so the last column and
  // row are closing edges without extent.
  width_ = static_cast<int>(x_pos_.size());
  height_ = static_cast<int>(y_pos_.size());
  BuildCellArray();
  Tick();
  SplitOverlaps();
  Tick();
  if (FramesOptimization) MergeAdjacentFrames();
  progress.reset();
  if (!EmptyLines) {
    int y = 0;
    while (y < height_ - 1) {
      bool empty = true;
      for (int x = 0; x < width_ && empty; ++x) empty = GetCell(x, y) == -1;
      // After a deletion the next row has moved up to y, so y stays. The last row, the closing
      // edge, is not tested.
      if (empty) {
        DeleteMatrixLine(y);
      } else {
        ++y;
      }
    }
  }
}

void TqvxIEMatrix::DeleteMatrixLine(int y) {
  if (y < 0 || y >= height_) return;
  const Extended d = y < height_ - 1 ? y_pos_[static_cast<size_t>(y + 1)] - y_pos_[static_cast<size_t>(y)] : 0;
  for (size_t k = static_cast<size_t>(y) + 1; k < y_pos_.size(); ++k) y_pos_[k] -= d;
  y_pos_.erase(y_pos_.begin() + y);
  // Rows are copied from the top down, so each is read before it is overwritten. matrix_ keeps its
  // size; the spare last row is out of reach once height_ drops.
  for (int row = y + 1; row < height_; ++row) {
    std::copy_n(matrix_.begin() + row * width_, width_, matrix_.begin() + (row - 1) * width_);
  }
  --height_;
}

}  // namespace report

// Geometric value objects and their text forms.
#include "dataaccess/postgresql/pg_geometric.h"

#include <algorithm>

#include "platform/core/format.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace pg {

namespace {

// Numbers travel with "." whatever the locale.
const platform::TFormatSettings& DotSettings() {
  // Built once, on the first call, and shared by reading and writing so that both use the same
  // separator.
  static const platform::TFormatSettings settings = [] {
    platform::TFormatSettings s;
    s.DecimalSeparator = u'.';
    return s;
  }();
  return settings;
}

String FloatText(double value) { return platform::FloatToStr(value, DotSettings()); }

double ParseFloat(const String& text) {
  return static_cast<double>(platform::StrToFloat(platform::Trim(text), DotSettings()));
}

[[noreturn]] void InvalidGeometric() { throw platform::EConvertError("Invalid geometric string"); }

}  // namespace

// ---- TPgPoint ------------------------------------------------------------------

String TPgPoint::GetAsString() const { return u"(" + FloatText(x_) + u"," + FloatText(y_) + u")"; }

void TPgPoint::SetAsString(const String& value) {
  String text = platform::Trim(value);
  if (!text.empty() && text.front() == u'(') {
    if (text.size() < 2 || text.back() != u')') throw platform::EConvertError("Invalid POINT string");
    text = text.substr(1, text.size() - 2);
  }
  const size_t comma = text.find(u',');
  if (comma == String::npos) throw platform::EConvertError("Invalid POINT string");
  // Both numbers are parsed before either is stored, so a bad y leaves the point as it was.
  const double x = ParseFloat(text.substr(0, comma));
  const double y = ParseFloat(text.substr(comma + 1));
  x_ = x;
  y_ = y;
}

void TPgPoint::Assign(const TPgGeometric& source) {
  if (const auto* point = dynamic_cast<const TPgPoint*>(&source)) {
    x_ = point->x_;
    y_ = point->y_;
  }
}

// ---- TPgPointsArray ---------------------------------------------------------------

TPgPointsArray::~TPgPointsArray() { SetCount(0); }

// Shrinks from the back and grows at the back, so points that stay keep their index, their values
// and their address. A negative count acts as 0.
void TPgPointsArray::SetCount(int value) {
  const size_t count = value < 0 ? 0 : static_cast<size_t>(value);
  while (points_.size() > count) {
    points_.back()->Release();
    points_.pop_back();
  }
  // With the room reserved first, push_back does not reallocate and so cannot throw and leak the
  // new point.
  points_.reserve(count);
  while (points_.size() < count) points_.push_back(new TPgPoint());
}

TPgPoint* TPgPointsArray::Points(int index) const {
  if (index < 0 || index >= GetCount())
    throw platform::EListError(platform::Format(u"List index out of bounds (%d)", {index}));
  return points_[static_cast<size_t>(index)];
}

String TPgPointsArray::GetAsString() const {
  const bool closed = GetIsClosed();
  // Two fresh points print as "((0,0),(0,0))" when closed and "[(0,0),(0,0)]" when open; no points
  // give "()" or "[]".
  String out(1, closed ? u'(' : u'[');
  for (size_t i = 0; i < points_.size(); ++i) {
    if (i > 0) out += u',';
    out += points_[i]->AsString();
  }
  out += closed ? u')' : u']';
  return out;
}

// Each "," or ")" closes the number that started behind the last "(", ","
// or ")": the x of the current point, then its y.
void TPgPointsArray::SetAsString(const String& value) {
  String text = platform::Trim(value);
  if (!text.empty() && text.front() == u'[') {
    if (text.size() < 2 || text.back() != u']') InvalidGeometric();
    text = text.substr(1, text.size() - 2);
    SetIsClosed(false);
  } else {
    SetIsClosed(true);
  }
  // N points hold 2N - 1 commas, N - 1 of them between points: "((1,2),(3,4))" has three, so (3 +
  // 1) / 2 = 2 points. Text without a comma gives 0, and the loop then stores nothing.
  const int count = (static_cast<int>(std::count(text.begin(), text.end(), u',')) + 1) / 2;
  SetCount(count);
  size_t start = 0;
  bool is_x = true;
  int current = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'(') {
      start = i + 1;
    } else if ((c == u',' || c == u')') && start < i && current < count) {
      // An empty run is passed over because start equals i. In "(1,2),(3,4)" the ")" at 4 sets
      // start to 5, so the comma at 5 closes no number. The test on current keeps the index below
      // inside points_.
      const double v = ParseFloat(text.substr(start, i - start));
      TPgPoint* point = points_[static_cast<size_t>(current)];
      if (is_x) {
        point->SetX(v);
      } else {
        point->SetY(v);
        ++current;
      }
      is_x = !is_x;
      start = i + 1;
    }
  }
}

// Any points array is accepted as the source, and the count follows it. Coordinates are copied
// into this array's own points, so the two figures never share a point.
void TPgPointsArray::Assign(const TPgGeometric& source) {
  const auto* other = dynamic_cast<const TPgPointsArray*>(&source);
  if (other == nullptr || other == this) return;
  SetCount(other->GetCount());
  for (size_t i = 0; i < points_.size(); ++i) points_[i]->Assign(*other->points_[i]);
}

// ---- TPgCircle ---------------------------------------------------------------------

TPgCircle::TPgCircle() : center_(new TPgPoint()) {}

// Gives up the reference held since the constructor; center_ is never replaced in between, as
// reading and assigning only change its coordinates.
TPgCircle::~TPgCircle() { center_->Release(); }

String TPgCircle::GetAsString() const { return u"<" + center_->AsString() + u"," + FloatText(radius_) + u">"; }

// In "<(1,2),5>" the first comma stores 1 as x, ")" stores 2 as y, the next comma only marks where
// the radius starts, and ">" stores 5.
void TPgCircle::SetAsString(const String& value) {
  bool has_start = false;
  size_t start = 0;
  int closed = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c == u'(' || c == u'<') {
      start = i + 1;
      has_start = true;
    } else if (c == u',') {
      // has_start is false after a closing character, so the comma behind the centre does not
      // overwrite x.
      if (has_start) center_->SetX(ParseFloat(value.substr(start, i - start)));
      start = i + 1;
      has_start = true;
    } else if ((c == u')' || c == u'>') && has_start) {
      const double v = ParseFloat(value.substr(start, i - start));
      // closed counts the numbers ended by ")" or ">"; a third one is still parsed but not stored.
      if (closed == 0) center_->SetY(v);
      else if (closed == 1) radius_ = v;
      ++closed;
      has_start = false;
    }
  }
  if (closed < 2) InvalidGeometric();  // no radius: not a circle
}

void TPgCircle::Assign(const TPgGeometric& source) {
  if (const auto* circle = dynamic_cast<const TPgCircle*>(&source)) {
    // Copies the coordinates rather than the pointer, so each circle keeps its own centre and a
    // pointer got from Center() still refers to it.
    center_->Assign(*circle->center_);
    radius_ = circle->radius_;
  }
}

}  // namespace pg

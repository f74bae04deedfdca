/*
 * Reads geometric values from text, prints them back and checks that malformed text is refused.
 * Figures made of points share one base class and differ in how they print. The last test covers
 * counts, assignment and the lifetime of points, which are reference counted and may outlive the
 * array that held them.
 */
#include "dataaccess/postgresql/pg_geometric.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/sysexcept.h"

namespace {

using namespace pg;
using platform::EConvertError;
using platform::String;

// Shared objects are released, not deleted.
template <typename T>
struct Held {
  T* p = new T();
  // Gives up the reference that came with new, also when a test leaves early.
  ~Held() { p->Release(); }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
};

std::string Utf8(const String& s) { return platform::StringToUtf8(s); }

TEST(PgGeometric, PointTexts) {
  Held<TPgPoint> p;
  // The parentheses and the blanks are optional; the comma is not.
  for (const char16_t* text : {u"(1.5,-2)", u"1.5,-2", u" ( 1.5 , -2 ) "}) {
    p->SetAsString(text);
    EXPECT_EQ(p->X(), 1.5) << Utf8(text);
    EXPECT_EQ(p->Y(), -2) << Utf8(text);
  }
  EXPECT_EQ(p->AsString(), u"(1.5,-2)");  // "." although the locale writes ","
  p->SetX(1e20);
  p->SetY(1.0 / 3);
  // Numbers print with 15 significant digits, and a large one gets an exponent without a plus
  // sign.
  EXPECT_EQ(p->AsString(), u"(1E20,0.333333333333333)");

  // No comma, no closing parenthesis, and a single number.
  for (const char16_t* bad : {u"(1 2)", u"(1,2", u"12"}) {
    try {
      p->SetAsString(bad);
      ADD_FAILURE() << Utf8(bad);
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid POINT string") << Utf8(bad);
    }
  }
  EXPECT_THROW(p->SetAsString(u"(a,2)"), EConvertError);
  // A failed read leaves the point as it was, even when only one of the coordinates is bad.
  EXPECT_EQ(p->AsString(), u"(1E20,0.333333333333333)");  // unchanged
}

TEST(PgGeometric, FiguresOfPointsPrintOpenOrClosed) {
  struct Case {
    // A factory, since the rows need different classes behind one base pointer; the loop releases
    // what it makes.
    std::function<TPgPointsArray*()> make;
    const char16_t* text;
    int count;
    // Only a path remembers its brackets: square ones mean open, round ones closed. The other
    // figures print in round brackets however they were written.
    const char16_t* printed;
  } cases[] = {
      {[] { return new TPgPath(); }, u"[(0,0),(1,1),(2,0)]", 3, u"[(0,0),(1,1),(2,0)]"},
      {[] { return new TPgPath(); }, u"((0,0),(1,1))", 2, u"((0,0),(1,1))"},
      {[] { return new TPgPolygon(); }, u"((0,0),(1,1),(2,0))", 3, u"((0,0),(1,1),(2,0))"},
      {[] { return new TPgPolygon(); }, u"[(0,0),(1,1),(2,0)]", 3, u"((0,0),(1,1),(2,0))"},
      {[] { return new TPgBox(); }, u"(1,1),(0,0)", 2, u"((1,1),(0,0))"},  // as the server writes a box
      {[] { return new TPgLSeg(); }, u"[(1,2),(3,4)]", 2, u"((1,2),(3,4))"},
      {[] { return new TPgBox(); }, u"((1.5,-2.5),(-3E-5,4))", 2, u"((1.5,-2.5),(-3E-5,4))"},
      {[] { return new TPgPath(); }, u"[]", 0, u"[]"},
      {[] { return new TPgPolygon(); }, u"1,2,3", 1, u"((1,2))"},  // the last number is not closed
  };
  for (const auto& c : cases) {
    TPgPointsArray* figure = c.make();
    figure->SetAsString(c.text);
    EXPECT_EQ(figure->GetCount(), c.count) << Utf8(c.text);
    EXPECT_EQ(figure->AsString(), c.printed) << Utf8(c.text);
    figure->Release();
  }
  Held<TPgPath> path;
  path->SetAsString(u"[(0,0),(1,1),(2,0)]");
  EXPECT_FALSE(path->IsClosedPath());
  EXPECT_EQ(path->Points(1)->Y(), 1);
  try {
    // The points are complete, but the closing bracket is missing.
    path->SetAsString(u"[(0,0),(1,1)");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid geometric string");
  }
}

TEST(PgGeometric, CircleTexts) {
  Held<TPgCircle> c;
  c->SetAsString(u"<(1,2),3>");
  EXPECT_EQ(c->Center()->X(), 1);
  EXPECT_EQ(c->Center()->Y(), 2);
  EXPECT_EQ(c->Radius(), 3);
  EXPECT_EQ(c->AsString(), u"<(1,2),3>");
  // Round outer brackets are read as well, yet the output uses angle brackets.
  c->SetAsString(u"((-1.5, 2.5), 0.25)");
  EXPECT_EQ(c->AsString(), u"<(-1.5,2.5),0.25>");
  EXPECT_THROW(c->SetAsString(u"circle"), EConvertError);  // no radius in it
}

TEST(PgGeometric, CountsAndAssignment) {
  Held<TPgPolygon> polygon;
  polygon->SetAsString(u"((0,0),(1,1),(2,0))");
  Held<TPgPath> path;
  path->Assign(*polygon);
  EXPECT_EQ(path->AsString(), u"[(0,0),(1,1),(2,0)]");  // the points, not the closing
  path->Points(0)->SetX(9);
  EXPECT_EQ(polygon->Points(0)->X(), 0);  // copies, not shared points

  // Growing keeps the three points and fills up with (0,0).
  path->SetCount(5);
  EXPECT_EQ(path->AsString(), u"[(9,0),(1,1),(2,0),(0,0),(0,0)]");
  // Shrinking drops points from the end, so index 1 is out of range just like -1.
  path->SetCount(1);
  EXPECT_EQ(path->Count(), 1);
  EXPECT_THROW((void)path->Points(1), platform::EListError);
  EXPECT_THROW((void)path->Points(-1), platform::EListError);

  Held<TPgPoint> point;
  point->SetAsString(u"(7,8)");
  Held<TPgCircle> circle;
  circle->SetAsString(u"<(1,2),3>");
  point->Assign(*circle);  // another class: unchanged
  EXPECT_EQ(point->AsString(), u"(7,8)");
  Held<TPgCircle> copy;
  copy->Assign(*circle);
  EXPECT_EQ(copy->AsString(), u"<(1,2),3>");

  // A point the array releases stays alive for another holder.
  TPgPoint* kept = path->Points(0);
  // Must come before SetCount(0): the array's reference would otherwise be the last one, and
  // reading X below would touch a destroyed point. The Release at the end pairs with it.
  kept->AddRef();
  path->SetCount(0);
  EXPECT_EQ(kept->X(), 9);
  kept->Release();
}

}  // namespace

// PostgreSQL geometric values (point, lseg, box, path, polygon, circle) and
// their text forms as exchanged with the server: "(x,y)", "((x1,y1),(x2,y2))"
// for closed figures, "[...]" for open paths, "<(x,y),r>" for circles.
// Fields of the driver codes dcPgPoint .. dcPgCircle reference one such
// object. Numbers are written with up to 15 significant digits and "."; bad
// texts raise EConvertError.
#pragma once

#include <vector>

#include "dataaccess/common/shared_object.h"

namespace pg {

using platform::String;

class TPgGeometric : public dataaccess::TSharedObject {
 public:
  [[nodiscard]] String AsString() const { return GetAsString(); }
  virtual void SetAsString(const String& value) = 0;
  // A source of another class leaves the receiver unchanged.
  virtual void Assign(const TPgGeometric& source) = 0;

 protected:
  [[nodiscard]] virtual String GetAsString() const = 0;
};

class TPgPoint : public TPgGeometric {
 public:
  [[nodiscard]] const char* ClassName() const override { return "TPgPoint"; }
  [[nodiscard]] double X() const { return x_; }
  void SetX(double value) { x_ = value; }
  [[nodiscard]] double Y() const { return y_; }
  void SetY(double value) { y_ = value; }

  // "(x,y)" or "x,y"; else "Invalid POINT string".
  void SetAsString(const String& value) override;
  void Assign(const TPgGeometric& source) override;

 protected:
  [[nodiscard]] String GetAsString() const override;

 private:
  double x_ = 0;
  double y_ = 0;
};

// Figures made of points. The array owns its points (one reference each).
class TPgPointsArray : public TPgGeometric {
 public:
  ~TPgPointsArray() override;

  [[nodiscard]] int GetCount() const { return static_cast<int>(points_.size()); }
  // New points are (0, 0); points beyond the new count are released.
  void SetCount(int value);
  // Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  [[nodiscard]] TPgPoint* Points(int index) const;

  // "[...]" reads as an open figure ("Invalid geometric string" without
  // the closing bracket), anything else as closed; the count follows from
  // the commas.
  void SetAsString(const String& value) override;
  void Assign(const TPgGeometric& source) override;

  // Whether the figure prints in parentheses: always, except open paths.
  [[nodiscard]] virtual bool GetIsClosed() const { return true; }
  virtual void SetIsClosed(bool) {}

 protected:
  [[nodiscard]] String GetAsString() const override;

 private:
  std::vector<TPgPoint*> points_;
};

class TPgLSeg : public TPgPointsArray {
 public:
  TPgLSeg() { SetCount(2); }
  [[nodiscard]] const char* ClassName() const override { return "TPgLSeg"; }
  [[nodiscard]] TPgPoint* StartPoint() const { return Points(0); }
  [[nodiscard]] TPgPoint* EndPoint() const { return Points(1); }
};

class TPgBox : public TPgPointsArray {
 public:
  TPgBox() { SetCount(2); }
  [[nodiscard]] const char* ClassName() const override { return "TPgBox"; }
  [[nodiscard]] TPgPoint* LowerLeft() const { return Points(0); }
  [[nodiscard]] TPgPoint* UpperRight() const { return Points(1); }
};

class TPgPath : public TPgPointsArray {
 public:
  [[nodiscard]] const char* ClassName() const override { return "TPgPath"; }
  [[nodiscard]] int Count() const { return GetCount(); }
  [[nodiscard]] bool IsClosedPath() const { return is_closed_; }
  void SetIsClosedPath(bool value) { is_closed_ = value; }
  [[nodiscard]] bool GetIsClosed() const override { return is_closed_; }
  void SetIsClosed(bool value) override { is_closed_ = value; }

 private:
  bool is_closed_ = false;
};

class TPgPolygon : public TPgPointsArray {
 public:
  [[nodiscard]] const char* ClassName() const override { return "TPgPolygon"; }
  [[nodiscard]] int Count() const { return GetCount(); }
};

class TPgCircle : public TPgGeometric {
 public:
  TPgCircle();
  ~TPgCircle() override;
  [[nodiscard]] const char* ClassName() const override { return "TPgCircle"; }
  [[nodiscard]] TPgPoint* Center() const { return center_; }
  [[nodiscard]] double Radius() const { return radius_; }
  void SetRadius(double value) { radius_ = value; }

  // "<(x,y),r>": the first number closed by ")" or ">" is the centre's y,
  // the second the radius.
  void SetAsString(const String& value) override;
  void Assign(const TPgGeometric& source) override;

 protected:
  [[nodiscard]] String GetAsString() const override;

 private:
  TPgPoint* center_;
  double radius_ = 0;
};

}  // namespace pg

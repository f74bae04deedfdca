// Registration and handlers of the graphics module: colour constants, the
// font, pen and brush enumerations, and fonts, pens, brushes, canvases,
// graphics, pictures, metafiles and bitmaps.
#include "script/bindings/graphics_rtti.h"

#include "platform/classes/filer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/pen.h"
#include "platform/graphics/picture.h"
#include "script/bindings/binding_helpers.h"

namespace script {

namespace {

using namespace binding;
using platform::TBitmap;
using platform::TCanvas;
using platform::TGraphic;
using platform::TMetafile;
using platform::TMetafileCanvas;
using platform::TPicture;

// TFont, TPen, TBrush and TCanvas share "constructor Create".
Variant GraphicsObjectCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper*) {
  // A non-null instance means the object already exists, so the constructor call returns that same
  // object. Only with a null instance is a new one made, of whatever class class_type names, which
  // lets one handler construct several classes.
  if (name == u"CREATE") return Obj(instance != nullptr ? instance : NewObject(class_type));
  return Variant(0);
}

// Names are matched in upper case although they are declared in mixed case, and parameters are
// read by zero-based position. A parameter moved in a signature registered below must therefore be
// moved here too.
Variant CanvasCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  // CREATE has to be settled before Self turns the instance into a reference, because the instance
  // may still be null during construction.
  if (name == u"CREATE") return GraphicsObjectCall(instance, class_type, name, caller);
  TCanvas& self = Self<TCanvas>(instance);
  auto i = [caller](int index) { return Int(caller, index); };
  if (name == u"DRAW") {
    self.Draw(i(0), i(1), Arg<TGraphic>(caller->ParamValue(2)));
  } else if (name == u"ELLIPSE") {
    self.Ellipse(i(0), i(1), i(2), i(3));
  } else if (name == u"LINETO") {
    self.LineTo(i(0), i(1));
  } else if (name == u"MOVETO") {
    self.MoveTo(i(0), i(1));
  } else if (name == u"RECTANGLE") {
    self.Rectangle(i(0), i(1), i(2), i(3));
  } else if (name == u"ROUNDRECT") {
    self.RoundRect(i(0), i(1), i(2), i(3), i(4), i(5));
  } else if (name == u"STRETCHDRAW") {
    // The script signature passes the target rectangle as four integers, folded into a TRect here.
    // The graphic is therefore parameter 4, not parameter 1.
    self.StretchDraw(platform::TRect{i(0), i(1), i(2), i(3)}, Arg<TGraphic>(caller->ParamValue(4)));
  } else if (name == u"TEXTHEIGHT") {
    return Variant(self.TextHeight(Str(caller, 0)));
  } else if (name == u"TEXTOUT") {
    self.TextOut(i(0), i(1), Str(caller, 2));
  } else if (name == u"TEXTWIDTH") {
    return Variant(self.TextWidth(Str(caller, 0)));
  } else if (name == u"PIXELS.GET") {
    // The indexed property Pixels reaches this handler as two calls, "PIXELS.GET" and
    // "PIXELS.SET". X and Y are parameters 0 and 1 in both, and for a write the colour follows
    // them as parameter 2.
    return Variant(self.Pixels(i(0), i(1)));
  } else if (name == u"PIXELS.SET") {
    self.SetPixels(i(0), i(1), i(2));
  }
  // Procedures end here after their work, and so does a name that matches no branch; both give
  // zero.
  return Variant(0);
}

// Creation goes by class_type, so the handler is not tied to one graphic class. The file methods
// work through TGraphic, and the concrete object decides how its data is loaded or saved.
Variant GraphicCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  if (name == u"CREATE") return Obj(instance != nullptr ? instance : NewObject(class_type));
  if (name == u"LOADFROMFILE") {
    Self<TGraphic>(instance).LoadFromFile(Str(caller, 0));
  } else if (name == u"SAVETOFILE") {
    Self<TGraphic>(instance).SaveToFile(Str(caller, 0));
  }
  return Variant(0);
}

// Reads the two size properties registered for TGraphic; another name yields zero.
Variant GraphicRead(TObject* instance, const String& name) {
  if (name == u"HEIGHT") return Variant(Self<TGraphic>(instance).Height());
  if (name == u"WIDTH") return Variant(Self<TGraphic>(instance).Width());
  return Variant(0);
}

// Counterpart of GraphicRead for the properties registered as writable. A name that matches
// neither test changes nothing.
void GraphicWrite(TObject* instance, const String& name, const Variant& value) {
  if (name == u"HEIGHT") Self<TGraphic>(instance).SetHeight(value.AsInteger());
  if (name == u"WIDTH") Self<TGraphic>(instance).SetWidth(value.AsInteger());
}

// There is no CREATE branch, in step with the registration below, which declares no constructor
// for TPicture.
Variant PictureCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  if (name == u"LOADFROMFILE") {
    Self<TPicture>(instance).LoadFromFile(Str(caller, 0));
  } else if (name == u"SAVETOFILE") {
    Self<TPicture>(instance).SaveToFile(Str(caller, 0));
  }
  return Variant(0);
}

// Height and Width can only be read: TPicture is registered without a write handler, and its two
// properties lack the flag that TGraphic's carry.
Variant PictureRead(TObject* instance, const String& name) {
  if (name == u"HEIGHT") return Variant(Self<TPicture>(instance).Height());
  if (name == u"WIDTH") return Variant(Self<TPicture>(instance).Width());
  return Variant(0);
}

// Handles only the constructor, whose parameters differ from the plain Create of the canvas
// ancestor: a metafile to record into and a reference device.
Variant MetafileCanvasCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  if (name == u"CREATE") {
    // An object that already exists is returned before either parameter is looked at.
    if (instance != nullptr) return Obj(instance);
    // The reference device is a device-context handle: its low 32 bits.
    const auto device = static_cast<int32_t>(caller->ParamValue(1).AsInt64() & 0xFFFFFFFF);
    // The canvas receives the metafile's address, so both refer to the same metafile object. The
    // device was cut to 32 bits above: a value of 0x100000005 arrives as 5.
    return Obj(new TMetafileCanvas(&RefArg<TMetafile>(caller->ParamValue(0)), device));
  }
  return Variant(0);
}

// Answers for Canvas alone. Height and Width are declared on TGraphic, whose registration names
// GraphicRead for them.
Variant BitmapRead(TObject* instance, const String& name) {
  if (name == u"CANVAS") return Obj(Self<TBitmap>(instance).Canvas());
  return Variant(0);
}

}  // namespace

// Enumerations come first, then the classes, with each ancestor registered in this module placed
// before its descendants: TCanvas before TMetafileCanvas, and TGraphic before TMetafile and
// TBitmap. Keep that order when adding a class, since the ancestor is given by name.
TqsGraphicsRTTI::TqsGraphicsRTTI(TqsScript* s) : TqsRTTIModule(s) {
  TqsScript& sc = *s;
  // Only the name is taken from each table entry; AddColorConstant looks up the value again by
  // that name.
  for (const platform::TIdentMapEntry& e : platform::ColorIdents()) AddColorConstant(platform::S(e.Name));

  // Font styles can be combined, so they are registered as an enumeration with a set type, unlike
  // the single-choice enumerations that follow.
  sc.AddEnumSet(u"TFontStyles", u"fsBold, fsItalic, fsUnderline, fsStrikeout");
  sc.AddEnum(u"TFontPitch", u"fpDefault, fpVariable, fpFixed");
  sc.AddEnum(u"TPenStyle", u"psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame");
  sc.AddEnum(u"TPenMode",
             u"pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, "
             u"pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor");
  sc.AddEnum(u"TBrushStyle", u"bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross");

  ClassMembers(sc.AddClass(platform::TFont::StaticClass(), u"TPersistent"), GraphicsObjectCall)
      .Constructor(u"constructor Create");
  ClassMembers(sc.AddClass(platform::TPen::StaticClass(), u"TPersistent"), GraphicsObjectCall)
      .Constructor(u"constructor Create");
  ClassMembers(sc.AddClass(platform::TBrush::StaticClass(), u"TPersistent"), GraphicsObjectCall)
      .Constructor(u"constructor Create");
  // Each signature here needs a branch in CanvasCall under its upper-case name. Without one the
  // call would quietly return zero.
  ClassMembers(sc.AddClass(TCanvas::StaticClass(), u"TPersistent"), CanvasCall)
      .Constructor(u"constructor Create")
      .Method(u"procedure Draw(X, Y: Integer; Graphic: TGraphic)")
      .Method(u"procedure Ellipse(X1, Y1, X2, Y2: Integer)")
      .Method(u"procedure LineTo(X, Y: Integer)")
      .Method(u"procedure MoveTo(X, Y: Integer)")
      .Method(u"procedure Rectangle(X1, Y1, X2, Y2: Integer)")
      .Method(u"procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)")
      .Method(u"procedure StretchDraw(X1, Y1, X2, Y2: Integer; Graphic: TGraphic)")
      .Method(u"function TextHeight(const Text: string): Integer")
      .Method(u"procedure TextOut(X, Y: Integer; const Text: string)")
      .Method(u"function TextWidth(const Text: string): Integer")
      .Indexed(u"Pixels", u"Integer, Integer", u"TColor", false);
  // The third argument of Property marks Height and Width as writable and goes together with
  // GraphicWrite in the handler list.
  ClassMembers(sc.AddClass(TGraphic::StaticClass(), u"TPersistent"), GraphicCall, GraphicRead, GraphicWrite)
      .Constructor(u"constructor Create")
      .Method(u"procedure LoadFromFile(const Filename: string)")
      .Method(u"procedure SaveToFile(const Filename: string)")
      .Property(u"Height", u"Integer", true)
      .Property(u"Width", u"Integer", true);
  ClassMembers(sc.AddClass(TPicture::StaticClass(), u"TPersistent"), PictureCall, PictureRead)
      .Method(u"procedure LoadFromFile(const Filename: string)")
      .Method(u"procedure SaveToFile(const Filename: string)")
      .Property(u"Height", u"Integer")
      .Property(u"Width", u"Integer");
  (void)sc.AddClass(TMetafile::StaticClass(), u"TGraphic");
  ClassMembers(sc.AddClass(TMetafileCanvas::StaticClass(), u"TCanvas"), MetafileCanvasCall)
      .Constructor(u"constructor Create(AMetafile: TMetafile; ReferenceDevice: Integer)");
  // Only Canvas is added for bitmaps, and without the writable flag: a script may draw on the
  // canvas but not replace it. BitmapRead stands in the read position.
  ClassMembers(sc.AddClass(TBitmap::StaticClass(), u"TGraphic"), GraphicCall, BitmapRead)
      .Property(u"Canvas", u"TCanvas");
}

// A name that IdentToColor does not recognise is skipped without an error, so no constant with a
// made-up value of 0 appears.
void TqsGraphicsRTTI::AddColorConstant(const String& name) {
  int32_t value = 0;
  if (platform::IdentToColor(name, value)) Script()->AddConst(name, u"Integer", Variant(value));
}

}  // namespace script

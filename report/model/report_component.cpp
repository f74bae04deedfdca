// Report components: the print-time protocol and dialog components.
#include "report/model/report_component.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/filer.h"
#include "platform/classes/list.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/math.h"
#include "platform/core/sysexcept.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image_list.h"
#include "platform/graphics/pen.h"
#include "report/model/registries.h"
#include "report/model/report.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

// Saves and restores a component's bounds around printing, and gives dialog components a
// fixed-size icon with their name beneath it. BeforePrint and AfterPrint work as a pair through
// the shared original rectangle, so AfterPrint relies on BeforePrint having run first. A dialog
// component adds an owned inner component, its own stored position and a Draw that looks up its
// picture in the object registry.
PLATFORM_CLASS_INFO(TqvxReportComponent) {
  c.Property<&TqvxComponent::Description, &TqvxComponent::SetDescription>("Description");
}

PLATFORM_CLASS_INFO(TqvxDialogComponent) {}

TqvxReportComponent::TqvxReportComponent(TComponent* owner)
    : TqvxComponent(owner) {}

TqvxReportComponent::~TqvxReportComponent() = default;

// The last two fields of the saved rectangle hold width and height, not edges: a component at 10,
// 20 sized 100 x 50 is saved as {10, 20, 100, 50}. AfterPrint passes them to SetBounds in that
// same sense.
void TqvxReportComponent::BeforePrint() { SetOriginalRect(TqvxRect{Left(), Top(), Width(), Height()}); }

void TqvxReportComponent::AfterPrint() {
  const TqvxRect& r = OriginalRect();
  SetBounds(r.Left, r.Top, r.Right, r.Bottom);
}

// Unlike the saved rectangle, this one holds right and bottom edges: absolute 10, 20 with size 100
// x 50 gives {10, 20, 110, 70}.
TqvxRect TqvxReportComponent::GetRealBounds() {
  return TqvxRect{AbsLeft(), AbsTop(), AbsLeft() + Width(), AbsTop() + Height()};
}

// --- dialog components -------------------------------------------------------

namespace {

constexpr int kIconSize = 28;

}  // namespace

TqvxDialogComponent::TqvxDialogComponent(TComponent* owner) : TqvxReportComponent(owner) {
  // The style is read, changed and written back so that the other flags the base constructor set
  // are kept.
  TqvxComponentStyle style = qvComponentStyle();
  style.Exclude(csPreviewVisible);
  SetqvComponentStyle(style);
  SetWidth(kIconSize);
  SetHeight(kIconSize);
}

TqvxDialogComponent::~TqvxDialogComponent() { component_.reset(); }

// Takes ownership; a component held before is destroyed, and null leaves none.
void TqvxDialogComponent::SetComponent(std::unique_ptr<TComponent> value) { component_ = std::move(value); }

void TqvxDialogComponent::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  const bool in_report = Report() != nullptr;
  // Positions are stored as whole numbers, so a fractional part is lost on saving.
  filer->DefineProperty(
      u"pLeft", [this](TReader* reader) { SetLeft(reader->ReadInteger()); },
      [this](TWriter* writer) { writer->WriteInteger(static_cast<int32_t>(Round(Left()))); }, in_report);
  filer->DefineProperty(
      u"pTop", [this](TReader* reader) { SetTop(reader->ReadInteger()); },
      [this](TWriter* writer) { writer->WriteInteger(static_cast<int32_t>(Round(Top()))); }, in_report);
}

void TqvxDialogComponent::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                               Extended offset_y) {
  // Any other size set since construction is undone at each draw.
  SetWidth(kIconSize);
  SetHeight(kIconSize);
  const int left = static_cast<int>(Round(Left()));
  const int top = static_cast<int>(Round(Top()));
  const TRect box = Rect(left, top, left + kIconSize, top + kIconSize);
  canvas->Brush()->SetColor(clBtnFace);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(box);
  // A raised edge: light at the top and left, shadow at the bottom and right.
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetColor(clBtnHighlight);
  canvas->MoveTo(box.Left, box.Bottom - 1);
  canvas->LineTo(box.Left, box.Top);
  canvas->LineTo(box.Right - 1, box.Top);
  canvas->Pen()->SetColor(clBtnShadow);
  canvas->LineTo(box.Right - 1, box.Bottom - 1);
  // Ends one pixel past the corner because a line leaves out its end point.
  canvas->LineTo(box.Left - 1, box.Bottom - 1);
  TqvxObjectCollection& registry = qvxObjectRegistry();
  for (int i = 0; i < registry.Count(); ++i) {
    TqvxObjectItem* item = registry.ItemAt(i);
    // Only an exact class match counts, so a derived class needs its own registry entry to show a
    // picture.
    if (item->ClassRef != ClassType()) continue;
    try {
      qvxSharedResources().ObjectImages()->Draw(canvas, box.Left + 6, box.Top + 6, item->ButtonImageIndex);
    } catch (const EResNotFound&) {
      // The program carries no palette pictures: the box stays empty.
    }
    break;
  }
  canvas->Font()->SetName(u"Tahoma");
  canvas->Font()->SetSize(8);
  canvas->Font()->SetColor(clBlack);
  canvas->Font()->SetStyle({});
  canvas->Brush()->SetColor(clWindow);
  const int text_width = canvas->TextWidth(Name());
  // Centres the name under the box: a width of 60 starts 16 pixels left of it, a width of 20
  // starts 4 pixels inside.
  canvas->TextOut(box.Left - (text_width - kIconSize) / 2, box.Bottom + 4, Name());
}

}  // namespace report

// Picture objects: format detection, loading at print time and drawing.
#include "report/model/picture_view.h"

#include <array>
#include <cstring>

#include "platform/classes/class_describer.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/stream.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/image_list.h"
#include "platform/graphics/picture.h"
#include "report/model/dataset.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/utils.h"

namespace report {

using namespace platform;

// Holds one picture, fills it at print time and draws it into the object's rectangle. GetData
// takes the image from FileLink when that is set, else from a blob field by way of
// LoadPictureFromStream, which tells the format by the leading bytes. A change of the picture
// comes back through its OnChange to PictureChangedEvent, which resizes an auto-sized object and
// raises picture_changed_. Diff later reads that flag, hands a changed picture to the preview
// pages and writes the ImageIndex. Draw loads nothing itself, so the data has to be there before
// it runs.
PLATFORM_CLASS_INFO(TqvxPictureView) {
  using P = TqvxPictureView;
  c.Property<&TqvxView::Cursor, &TqvxView::SetCursor>("Cursor").Default(0);
  c.Property<&P::AutoSize, &P::SetAutoSize>("AutoSize").Default(0);
  c.Property<&P::Center, &P::SetCenter>("Center").Default(0);
  c.Property<&TqvxView::DataField, &TqvxView::SetDataField>("DataField");
  c.Property<&TqvxView::DataSet, &TqvxView::SetDataSet>("DataSet");
  c.Property<&TqvxView::DataSetName, &TqvxView::SetDataSetName>("DataSetName");
  c.Property<&TqvxView::Frame, &TqvxView::SetFrame>("Frame");
  c.Property<&P::FileLink, &P::SetFileLink>("FileLink");
  // Storing the index or the picture is decided per object by two flags; at first the picture is
  // stored and the index is not.
  c.Property<&P::ImageIndex, &P::SetImageIndex>("ImageIndex").Stored<&P::IsImageIndexStored>();
  // The default repeats the field's initial value, true, so the two have to change together; the
  // same goes for Stretched.
  c.Property<&P::KeepAspectRatio, &P::SetKeepAspectRatio>("KeepAspectRatio").Default(1);
  c.Property<&P::Picture, &P::SetPicture>("Picture").Stored<&P::IsPictureStored>();
  c.Property<&P::Stretched, &P::SetStretched>("Stretched").Default(1);
  c.Property<&TqvxView::TagStr, &TqvxView::SetTagStr>("TagStr");
  c.Property<&TqvxView::URL, &TqvxView::SetURL>("URL");
  c.Property<&P::HightQuality, &P::SetHightQuality>("HightQuality").NoDefault();
  c.Property<&P::Transparent, &P::SetTransparent>("Transparent").NoDefault();
  c.Property<&P::TransparentColor, &P::SetTransparentColor>("TransparentColor", &kTypeTColor).NoDefault();
}

namespace {

int32_t RoundInt(Extended value) { return static_cast<int32_t>(Round(value)); }

// The signatures are written as the numbers DWord gives for them, low byte first.
constexpr uint32_t kPlaceableMetafileKey = 0x9AC6CDD7;
constexpr uint32_t kEnhancedMetafileSignature = 0x464D4520;  // " EMF"
constexpr std::array<uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t DWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

TqvxPictureView::TqvxPictureView(TComponent* owner) : TqvxView(owner), picture_(std::make_unique<TPicture>()) {
  TqvxComponentStyle style = qvComponentStyle();
  style.Exclude(csDefaultDiff);
  SetqvComponentStyle(style);
  SetColor(clWhite);
  // Bound last, so the handler cannot run while the constructor is still setting the object up.
  picture_->SetOnChange(TNotifyEvent::Bind<&TqvxPictureView::PictureChangedEvent>(this));
}

// Unhooks the handler first: picture_ is destroyed after several other fields, and a late change
// event would reach a half-destroyed object.
TqvxPictureView::~TqvxPictureView() { picture_->SetOnChange(TNotifyEvent()); }

String TqvxPictureView::GetDescription() const { return qvxSharedResources().Get(u"obPicture"); }

void TqvxPictureView::SetPicture(TPicture* value) { picture_->Assign(value); }

// Turning the flag off leaves the bounds as they are. Without a loaded graphic only the flag is
// kept, and PictureChangedEvent applies it once an image arrives.
void TqvxPictureView::SetAutoSize(bool value) {
  auto_size_ = value;
  if (value && picture_->Graphic() != nullptr && !picture_->Graphic()->Empty()) {
    SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
  }
}

// Overwrites the view's colour on each call, so a background colour of one's own has to be set
// after this.
void TqvxPictureView::SetTransparent(bool value) {
  transparent_ = value;
  SetColor(value ? clNone : clWhite);
}

void TqvxPictureView::PictureChangedEvent(TObject*) {
  SetAutoSize(auto_size_);
  picture_changed_ = true;
}

int32_t TqvxPictureView::LoadPictureFromStream(TStream& stream, bool reset_stream_pos) {
  int64_t start = reset_stream_pos ? 0 : stream.Position();
  stream.SetPosition(start);
  std::array<uint8_t, 100> head{};
  // Reads up to 100 bytes at `start` and puts the position back there, so LoadFromStream later
  // begins at the image's first byte. The array is zeroed again each time, so a shorter second
  // read keeps nothing of the first.
  auto read_head = [&] {
    stream.SetPosition(start);
    // A start beyond the end of the stream counts as zero bytes available, and no format test can
    // then match.
    const int64_t available = std::max<int64_t>(stream.Size() - start, 0);
    const int64_t n = std::min<int64_t>(available, static_cast<int64_t>(head.size()));
    head.fill(0);
    if (n > 0) stream.ReadBuffer(head.data(), n);
    stream.SetPosition(start);
    return available;
  };
  int64_t available = read_head();
  // A blob header: the words 1 and 256, then the length of the rest.
  if (available >= 8 && Word(head.data()) == 1 && Word(head.data() + 2) == 256 &&
      static_cast<int64_t>(DWord(head.data() + 4)) == stream.Size() - 8) {
    // With a 1008-byte stream whose header gives 1000, start moves from 0 to 8 and the format
    // tests see the image itself.
    start += 8;
    available = read_head();
  }
  bool recognised = false;
  // 19778 is 0x4D42, the bytes 42 4D read low byte first. Each test also asks for a minimum
  // length, so a stream cut short is not taken for an image.
  if (available >= 14 && Word(head.data()) == 19778) {
    recognised = true;  // "BM"
  } else if (available >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
    recognised = true;
  } else if (available >= 8 && std::memcmp(head.data(), kPngSignature.data(), kPngSignature.size()) == 0) {
    recognised = true;
  } else if (available >= 22 && DWord(head.data()) == kPlaceableMetafileKey) {
    recognised = true;
  } else if (available >= 100 && DWord(head.data() + 40) == kEnhancedMetafileSignature) {
    recognised = true;
  }
  // Icons (a resource type 0 or 1 in the second word) have no graphic class
  // here and count as unrecognised.
  if (!recognised) {
    picture_->Assign(nullptr);
    return kE_INVALIDARG;
  }
  // Clears the old picture before loading, so an error in the load cannot leave the previous image
  // in place.
  picture_->Assign(nullptr);
  picture_->LoadFromStream(stream);
  return kS_OK;
}

void TqvxPictureView::GetData() {
  TqvxView::GetData();
  if (!file_link_.empty()) {
    // Works on a copy, so file_link_ keeps its brackets and is expanded afresh for the next
    // record.
    String name = file_link_;
    if (name.find(u'[') != String::npos) ExpandBracketed(name);
    if (FileExists(name)) {
      picture_->LoadFromFile(name);
    } else {
      // Without this the image of the previous record would be printed again.
      picture_->Assign(nullptr);
    }
    // A file link wins: the data field is not looked at, even when the file is missing.
    return;
  }
  if (IsDataField() && DataSet()->IsBlobField(DataField())) {
    TMemoryStream stream;
    DataSet()->AssignBlobTo(DataField(), &stream);
    // Reads from the start, wherever the copy left the stream's position. The result can be
    // ignored, since an unknown format has already cleared the picture.
    LoadPictureFromStream(stream, true);
  }
}

void TqvxPictureView::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                           Extended offset_y) {
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
  PaintBackground();
  TRect r{X(), Y(), X1(), Y1()};
  TGraphic* graphic = picture_->Graphic();
  if (graphic != nullptr && !graphic->Empty()) {
    const int32_t pw = picture_->Width();
    const int32_t ph = picture_->Height();
    if (stretched_) {
      if (keep_aspect_ratio_ && pw > 0 && ph > 0) {
        const Extended kx = static_cast<Extended>(DX()) / pw;
        const Extended ky = static_cast<Extended>(DY()) / ph;
        // The smaller ratio is used so that the picture fits both ways. A 200 by 100 picture in a
        // 300 by 300 box has kx 1.5 and ky 3, so it keeps the width of 300 and gets a height of
        // 150; centring then moves it down by 75.
        if (ky > kx) {
          r.Bottom = r.Top + RoundInt(ph * kx);
        } else {
          r.Right = r.Left + RoundInt(pw * ky);
        }
        if (center_) {
          const int32_t mx = (DX() - r.Width()) / 2;
          const int32_t my = (DY() - r.Height()) / 2;
          r = TRect{r.Left + mx, r.Top + my, r.Right + mx, r.Bottom + my};
        }
      }
      qvxDrawGraphic(*canvas, r, graphic, transparent_color_, transparent_, hight_quality_, IsPrinting());
    } else {
      // A picture at its own size can be larger than the object, so drawing is clipped to the
      // object's rectangle until RestoreClip.
      const int32_t depth = canvas->SaveClip();
      canvas->IntersectClipRect(TRect{X(), Y(), X1(), Y1()});
      if (center_) {
        // The shift is negative for a picture wider than the box: 100 against 160 gives -30, which
        // cuts both sides equally.
        r.Left += (DX() - RoundInt(scale_x * pw)) / 2;
        r.Top += (DY() - RoundInt(scale_y * ph)) / 2;
      }
      r.Right = r.Left + RoundInt(scale_x * pw);
      r.Bottom = r.Top + RoundInt(scale_y * ph);
      qvxDrawGraphic(*canvas, r, graphic, transparent_color_, transparent_, hight_quality_, IsPrinting());
      canvas->RestoreClip(depth);
    }
  } else if (IsDesigning()) {
    // An empty picture shows an icon in the designer only; in print it leaves just background and
    // frame.
    if (TImageList* images = qvxSharedResources().ObjectImages()) images->Draw(canvas, X() + 1, Y() + 2, 3);
  }
  // Painted last, so the picture cannot cover the frame.
  PaintFrame();
}

String TqvxPictureView::Diff(TqvxComponent* component) {
  // A changed picture goes into the prepared pages' picture cache, which
  // sets ImageIndex; unchanged ones keep the index they were given.
  if (picture_changed_) {
    TqvxReport* report = Report();
    // Has to come before the text below is built, as that writes image_index_.
    if (report != nullptr && report->PreviewPages() != nullptr) report->PreviewPages()->AddPicture(this);
    picture_changed_ = false;
  }
  String text(1, u' ');
  text += TqvxView::Diff(component);
  text += u" ImageIndex=\"" + IntToStr(image_index_) + u"\"";
  if (transparent_) text += u" Transparent=\"1\"";
  if (transparent_color_ != clWhite) text += u" TransparentColor=\"" + IntToStr(transparent_color_) + u"\"";
  return text;
}

}  // namespace report

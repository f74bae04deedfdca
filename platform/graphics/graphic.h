// TGraphic: the abstract image of the class library (bitmaps, JPEG and PNG
// images, metafiles): a size, stream and file forms, and drawing itself on
// a canvas (TCanvas::Draw and StretchDraw call Draw).
#pragma once

#include <cstdint>

#include "platform/classes/event.h"
#include "platform/classes/persistent.h"
#include "platform/classes/stream_persist.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/graphics_object.h"

namespace platform {

class TCanvas;
class TStream;

class TGraphic : public TPersistent, public IStreamPersist {
  PLATFORM_CLASS(TGraphic, TPersistent)

 public:
  ~TGraphic() override;

  [[nodiscard]] virtual bool Empty() const = 0;
  [[nodiscard]] virtual int32_t Width() const = 0;
  [[nodiscard]] virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t value) = 0;
  virtual void SetHeight(int32_t value) = 0;
  // Drawn with a colour left out (bitmaps) or over what lies beneath.
  [[nodiscard]] virtual bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool value);
  [[nodiscard]] bool Modified() const { return modified_; }
  void SetModified(bool value);

  // Reads the image from the stream's position; raises EInvalidGraphic for
  // data that is not an image of this class (EReadError when it ends early).
  void LoadFromStream(TStream& stream) override = 0;
  void SaveToStream(TStream& stream) override = 0;
  // Through a file stream (fmOpenRead | fmShareDenyWrite / fmCreate).
  virtual void LoadFromFile(const String& file_name);
  virtual void SaveToFile(const String& file_name);

  [[nodiscard]] const TNotifyEvent& OnChange() const { return on_change_; }
  void SetOnChange(TNotifyEvent handler) { on_change_ = handler; }

 protected:
  friend class TCanvas;
  friend class TPicture;

  TGraphic();
  // Draws the image scaled into `rect` on `canvas`.
  virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
  // Marks the graphic modified and calls OnChange.
  virtual void Changed();
  // The form inside a picture's stored "Data": the stream form here.
  virtual void ReadData(TStream& stream);
  virtual void WriteData(TStream& stream);

 private:
  TNotifyEvent on_change_;
  bool transparent_ = false;
  bool modified_ = false;
};

}  // namespace platform

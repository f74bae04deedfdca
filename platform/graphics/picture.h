// TPicture: holds one graphic of any class and picks the class when loading:
// by the file extension for files (the registered file formats), by the
// first bytes for streams. Stored definitions keep a picture as the defined
// property "Data": the graphic's class name as a short string, then the
// graphic's own data.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/event.h"
#include "platform/classes/persistent.h"
#include "platform/classes/stream_persist.h"

namespace platform {

class TBitmap;
class TGraphic;
class TStream;

// A registered file format: extension without the dot, lower case.
struct TFileFormat {
  String Extension;
  String Description;
  TClass GraphicClass = nullptr;
};

class TPicture : public TPersistent, public IStreamPersist {
  PLATFORM_CLASS(TPicture, TPersistent)

 public:
  TPicture();
  ~TPicture() override;

  // From a picture or a graphic: a copy of the graphic; nil clears.
  void Assign(TPersistent* source) override;

  // The graphic held (owned), or nullptr.
  [[nodiscard]] TGraphic* Graphic() const { return graphic_; }
  // Holds a copy of `value` (a new graphic of its class, assigned); nil clears.
  void SetGraphic(TGraphic* value);
  // The graphic when it is a bitmap; otherwise it is replaced by a new empty
  // bitmap, which is returned.
  [[nodiscard]] TBitmap* Bitmap();
  [[nodiscard]] int32_t Width() const;
  [[nodiscard]] int32_t Height() const;

  // By extension; an unregistered one raises EInvalidGraphic
  // "Unknown picture file extension (.xyz)".
  void LoadFromFile(const String& file_name);
  // The graphic's SaveToFile; nothing without a graphic.
  void SaveToFile(const String& file_name);
  // By the first bytes at the stream's position (BMP "BM", JPEG FF D8, the
  // PNG signature, an enhanced metafile header; a placeable Windows
  // metafile goes to TMetafile, which refuses it); anything else raises
  // EInvalidGraphic "Unknown picture format".
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  void DefineProperties(TFiler* filer) override;

  [[nodiscard]] const TNotifyEvent& OnChange() const { return on_change_; }
  void SetOnChange(TNotifyEvent handler) { on_change_ = handler; }

  // The file formats: bmp, jpg, jpeg, jpe, jfif, png, emf, wmf by default.
  // Registering an extension again replaces its class.
  static void RegisterFileFormat(const String& extension, const String& description, TClass graphic_class);
  static void UnregisterGraphicClass(TClass graphic_class);
  [[nodiscard]] static std::vector<TFileFormat> FileFormats();
  // The class for a file name's extension, or nullptr.
  [[nodiscard]] static TClass GraphicClassOfFile(const String& file_name);
  // The class the bytes at the stream's position belong to, or nullptr;
  // the position is left as it was.
  [[nodiscard]] static TClass GraphicClassOfStream(TStream& stream);

 protected:
  virtual void Changed();

 private:
  void GraphicChanged(TObject* sender);
  void Replace(TGraphic* graphic);
  void ReadData(TStream* stream);
  void WriteData(TStream* stream);

  TGraphic* graphic_ = nullptr;
  TNotifyEvent on_change_;
};

}  // namespace platform

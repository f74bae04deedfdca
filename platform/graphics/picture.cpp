// TPicture: the graphic holder, the file-format table and format detection.
#include "platform/graphics/picture.h"

#include <cstring>
#include <mutex>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/filer.h"
#include "platform/classes/stream.h"
#include "platform/core/format.h"
#include "platform/core/path_str.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/png_image.h"

namespace platform {

namespace {

// Holds one owned graphic and chooses the class to create for incoming data from a shared,
// mutex-guarded table of extensions, from the first bytes of a stream or from a stored class name.
// Loading and copying fill a new graphic first and hand it to Replace only on success, so a
// failure keeps the old picture. Replace also hooks the graphic's change event, so later edits of
// the graphic reach the picture's own OnChange through Changed.
struct FormatTable {
  std::mutex mutex;
  std::vector<TFileFormat> formats;

  static FormatTable& Get() {
    // The table is built once, on first use, and never deleted, so code that runs during program
    // exit can still use it.
    static FormatTable* table = [] {
      auto* t = new FormatTable();
      t->formats = {
          {u"bmp", u"Bitmaps", TBitmap::StaticClass()},
          {u"jpg", u"JPEG Image File", TJPEGImage::StaticClass()},
          {u"jpeg", u"JPEG Image File", TJPEGImage::StaticClass()},
          {u"jpe", u"JPEG Image File", TJPEGImage::StaticClass()},
          {u"jfif", u"JPEG Image File", TJPEGImage::StaticClass()},
          {u"png", u"Portable Network Graphics", TPngImage::StaticClass()},
          {u"emf", u"Enhanced Metafiles", TMetafile::StaticClass()},
          {u"wmf", u"Metafiles", TMetafile::StaticClass()},
      };
      return t;
    }();
    return *table;
  }
};

// The caller owns the result. An object of a class that is not a graphic is deleted again before
// the throw.
TGraphic* NewGraphic(TClass graphic_class) {
  TObject* object = CreateObject(graphic_class);
  auto* graphic = dynamic_cast<TGraphic*>(object);
  if (graphic == nullptr) {
    delete object;
    throw EInvalidGraphic("Not a graphic class");
  }
  return graphic;
}

}  // namespace

PLATFORM_CLASS_INFO(TPicture) {}

TPicture::TPicture() = default;

TPicture::~TPicture() { delete graphic_; }

void TPicture::Assign(TPersistent* source) {
  if (source == nullptr) {
    SetGraphic(nullptr);
  } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
    // A picture that holds no graphic passes nullptr on, which clears this one.
    if (picture != this) SetGraphic(picture->graphic_);
  } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(graphic);
  } else {
    inherited::Assign(source);
  }
}

// Takes ownership of the graphic and deletes the old one, so pointers obtained earlier from
// Graphic() or Bitmap() are no longer valid. It must not be given the graphic already held, which
// it would delete and then keep.
void TPicture::Replace(TGraphic* graphic) {
  delete graphic_;
  graphic_ = graphic;
  if (graphic_ != nullptr) graphic_->SetOnChange(TNotifyEvent::Bind<&TPicture::GraphicChanged>(this));
  Changed();
}

void TPicture::SetGraphic(TGraphic* value) {
  // Covers the graphic already held, and nullptr when there is none; neither sends a notice.
  if (value == graphic_) return;
  if (value == nullptr) {
    Replace(nullptr);
    return;
  }
  // The copy has the class of the value itself, so a PNG stays a PNG. The caller keeps its own
  // object.
  TGraphic* copy = NewGraphic(value->ClassType());
  try {
    copy->Assign(value);
  } catch (...) {
    delete copy;
    throw;
  }
  Replace(copy);
}

TBitmap* TPicture::Bitmap() {
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_)) return bitmap;
  auto* bitmap = new TBitmap();
  // The previous graphic of another class is lost, and OnChange fires before the new bitmap is
  // returned.
  Replace(bitmap);
  return bitmap;
}

int32_t TPicture::Width() const { return graphic_ != nullptr ? graphic_->Width() : 0; }
int32_t TPicture::Height() const { return graphic_ != nullptr ? graphic_->Height() : 0; }

void TPicture::GraphicChanged(TObject*) { Changed(); }

void TPicture::Changed() {
  if (on_change_) on_change_(this);
}

void TPicture::LoadFromFile(const String& file_name) {
  // Only the extension decides, the contents are not looked at: "photo.JPG" becomes "jpg" and
  // gives TJPEGImage.
  TClass graphic_class = GraphicClassOfFile(file_name);
  if (graphic_class == nullptr) {
    String ext = ExtractFileExt(file_name);
    // The dot is removed because the message brings its own. The extension keeps the case it was
    // typed in.
    if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
    throw EInvalidGraphic(Format(u"Unknown picture file extension (.%s)", {ext}));
  }
  TGraphic* graphic = NewGraphic(graphic_class);
  try {
    graphic->LoadFromFile(file_name);
  } catch (...) {
    delete graphic;
    throw;
  }
  Replace(graphic);
}

void TPicture::SaveToFile(const String& file_name) {
  if (graphic_ != nullptr) graphic_->SaveToFile(file_name);
}

void TPicture::LoadFromStream(TStream& stream) {
  // The detection puts the position back, so the graphic reads its data from the signature on.
  TClass graphic_class = GraphicClassOfStream(stream);
  if (graphic_class == nullptr) throw EInvalidGraphic("Unknown picture format");
  TGraphic* graphic = NewGraphic(graphic_class);
  try {
    graphic->LoadFromStream(stream);
  } catch (...) {
    delete graphic;
    throw;
  }
  Replace(graphic);
}

void TPicture::SaveToStream(TStream& stream) {
  if (graphic_ != nullptr) graphic_->SaveToStream(stream);
}

void TPicture::DefineProperties(TFiler* filer) {
  // The last argument is true only when a graphic with content is held. WriteData relies on this,
  // as it uses graphic_ without a check.
  filer->DefineBinaryProperty(
      u"Data", [this](TStream* stream) { ReadData(stream); }, [this](TStream* stream) { WriteData(stream); },
      graphic_ != nullptr && !graphic_->Empty());
}

// Reads what WriteData wrote: one length byte, the class name in UTF-8, then the graphic's data. A
// nine-byte name is stored as 9 and its nine bytes. Length 0 clears the picture.
void TPicture::ReadData(TStream* stream) {
  uint8_t length = 0;
  stream->ReadBuffer(&length, 1);
  if (length == 0) {
    Replace(nullptr);
    return;
  }
  std::string name(length, '\0');
  stream->ReadBuffer(name.data(), length);
  TClass graphic_class = GetClass(Utf8ToString(name));
  // A class the registry does not know may still be in the format table, where its name is
  // compared without regard to case. The lock ends with this block, before the graphic is created
  // and read.
  if (graphic_class == nullptr) {
    std::lock_guard lock(FormatTable::Get().mutex);
    for (const TFileFormat& f : FormatTable::Get().formats) {
      if (SameText(f.GraphicClass->Name(), Utf8ToString(name))) graphic_class = f.GraphicClass;
    }
  }
  if (graphic_class == nullptr) throw EInvalidGraphic(Format(u"Unknown picture class %s", {Utf8ToString(name)}));
  TGraphic* graphic = NewGraphic(graphic_class);
  try {
    graphic->ReadData(*stream);
  } catch (...) {
    delete graphic;
    throw;
  }
  Replace(graphic);
}

void TPicture::WriteData(TStream* stream) {
  std::string name = StringToUtf8(graphic_->ClassName());
  // The length is a single byte, so a class name must fit in 255 bytes.
  auto length = static_cast<uint8_t>(name.size());
  stream->WriteBuffer(&length, 1);
  stream->WriteBuffer(name.data(), length);
  graphic_->WriteData(*stream);
}

void TPicture::RegisterFileFormat(const String& extension, const String& description, TClass graphic_class) {
  FormatTable& table = FormatTable::Get();
  // Extensions are stored in lower case without the dot, the form GraphicClassOfFile looks up:
  // ".TIF" is kept as "tif". An extension already present keeps its place in the table.
  String ext = LowerCase(extension);
  if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
  std::lock_guard lock(table.mutex);
  for (TFileFormat& f : table.formats) {
    if (f.Extension == ext) {
      f.Description = description;
      f.GraphicClass = graphic_class;
      return;
    }
  }
  table.formats.push_back({ext, description, graphic_class});
}

void TPicture::UnregisterGraphicClass(TClass graphic_class) {
  FormatTable& table = FormatTable::Get();
  std::lock_guard lock(table.mutex);
  // Removes every extension of exactly this class, so TJPEGImage loses all four of its default
  // entries. Descendant classes stay.
  std::erase_if(table.formats, [&](const TFileFormat& f) { return f.GraphicClass == graphic_class; });
}

std::vector<TFileFormat> TPicture::FileFormats() {
  FormatTable& table = FormatTable::Get();
  std::lock_guard lock(table.mutex);
  // Returns a copy, so the caller can go through it without the lock.
  return table.formats;
}

TClass TPicture::GraphicClassOfFile(const String& file_name) {
  String ext = LowerCase(ExtractFileExt(file_name));
  if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
  FormatTable& table = FormatTable::Get();
  std::lock_guard lock(table.mutex);
  for (const TFileFormat& f : table.formats) {
    if (f.Extension == ext) return f.GraphicClass;
  }
  return nullptr;
}

TClass TPicture::GraphicClassOfStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[44] = {};
  // A short stream gives fewer bytes, so each test below first checks that enough were read.
  const int64_t got = stream.Read(head, sizeof head);
  stream.SetPosition(start);
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (got >= 14 && head[0] == 'B' && head[1] == 'M') return TBitmap::StaticClass();
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) return TJPEGImage::StaticClass();
  if (got >= 8 && std::memcmp(head, kPng, 8) == 0) return TPngImage::StaticClass();
  // The key of a placeable metafile, 0x9AC6CDD7, as its bytes lie in the file, low byte first.
  if (got >= 22 && head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A) {
    return TMetafile::StaticClass();
  }
  // An enhanced metafile begins with record type 1 and has its signature at offset 40. The four
  // signature bytes end at 44, which sets the size of head.
  if (got >= 44 && head[0] == 1 && std::memcmp(head + 40, " EMF", 4) == 0) return TMetafile::StaticClass();
  return nullptr;
}

}  // namespace platform

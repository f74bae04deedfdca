// RegisterGraphics: the one registration function of the graphics library.
#include "platform/graphics/graphics.h"

#include "platform/classes/class_registry.h"
#include "platform/classes/filer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image_list.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/pen.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/png_image.h"

namespace platform {

// Makes the library's classes and its named integer values known in one call, which has to run
// before anything looks them up by name.
void RegisterGraphics() {
  RegisterClasses({TFont::StaticClass(), TPen::StaticClass(), TBrush::StaticClass(), TPicture::StaticClass(),
                   TBitmap::StaticClass(), TJPEGImage::StaticClass(), TPngImage::StaticClass(),
                   TMetafile::StaticClass(), TImageList::StaticClass()});
  // Each call ties a type object to two functions, one from name to value for reading and one from
  // value to name for writing.
  RegisterIntegerConsts(&kTypeTColor, &IdentToColor, &ColorToIdent);
  RegisterIntegerConsts(&kTypeTFontCharset, &IdentToCharset, &CharsetToIdent);
}

}  // namespace platform

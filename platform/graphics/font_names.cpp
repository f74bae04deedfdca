// Installed font families through fontconfig.
#include "platform/graphics/font_names.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

#include "platform/core/ustring.h"
#include "platform/graphics/font_engine.h"

namespace platform {

// Asks fontconfig for the family of each font it knows, once InitializeFonts has added the
// project's own, and returns the names as a sorted list.
std::vector<String> ScreenFontNames() {
  InitializeFonts();
  // An empty pattern sets no condition, so every font matches.
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                       FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
  std::vector<String> names;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    // Takes the first family name of a font; its further names are left out.
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
      names.push_back(Utf8ToString(reinterpret_cast<const char*>(family)));
    }
  }
  // Sorting comes first because unique drops only neighbouring duplicates.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace platform

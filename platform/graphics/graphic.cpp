// The shared behaviour of graphics: change notices and the file forms.
#include "platform/classes/safe_file.h"
#include "platform/graphics/graphic.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"

namespace platform {

// Funnels changes through Changed, which sets the modified flag before calling the handler, so the
// handler already finds Modified() true. The file and stored data forms all end in the derived
// class's LoadFromStream and SaveToStream.
PLATFORM_CLASS_INFO(TGraphic) {}

TGraphic::TGraphic() = default;
TGraphic::~TGraphic() = default;

void TGraphic::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Changed();
}

void TGraphic::SetModified(bool value) {
  if (value) {
    Changed();
  } else {
    modified_ = false;
  }
}

void TGraphic::Changed() {
  modified_ = true;
  if (on_change_) on_change_(this);
}

void TGraphic::LoadFromFile(const String& file_name) {
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const String& file_name) {
  TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only when SaveToStream returns, so an exception while writing skips the commit.
  file.Commit();
}

void TGraphic::ReadData(TStream& stream) { LoadFromStream(stream); }
void TGraphic::WriteData(TStream& stream) { SaveToStream(stream); }

}  // namespace platform

// Picture objects: an image from the layout, a file named at print time or
// a blob field, recognised by its first bytes, drawn stretched (keeping its
// proportions) or at its own size, centred or not. Prepared pages keep the
// image in their picture cache and the object refers to it by ImageIndex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "report/model/view.h"

namespace platform {
class TPicture;
class TStream;
}  // namespace platform

namespace report {

class TqvxPictureView;

inline constexpr int32_t kS_OK = 0;
inline constexpr int32_t kE_INVALIDARG = static_cast<int32_t>(0x80070057);

class TqvxPictureView : public TqvxView {
  PLATFORM_CLASS(TqvxPictureView, TqvxView)

 public:
  // White, stretched, keeping the aspect ratio, storing its picture.
  explicit TqvxPictureView(platform::TComponent* owner);
  ~TqvxPictureView() override;

  // From the start (`reset_stream_pos`) or the position: an 8-byte blob
  // header (01 00 00 01 and the length of the rest) is skipped, then the
  // format is told by the first bytes: BMP, JPEG, PNG, placeable metafile,
  // enhanced metafile. Answers kS_OK, or kE_INVALIDARG with the picture
  // cleared when no format matches (icons are not read here). A damaged
  // image of a recognised format raises the graphic's error and leaves the
  // picture empty.
  int32_t LoadPictureFromStream(platform::TStream& stream, bool reset_stream_pos);

  // Loads FileLink (its "[...]" parts expanded; a missing file clears the
  // picture) or a blob data field.
  void GetData() override;
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;
  [[nodiscard]] platform::String GetDescription() const override;

  [[nodiscard]] platform::TPicture* Picture() const { return picture_.get(); }
  // Copies the picture.
  void SetPicture(platform::TPicture* value);
  [[nodiscard]] bool AutoSize() const { return auto_size_; }
  // True with a graphic: the object takes the picture's pixel size.
  void SetAutoSize(bool value);
  [[nodiscard]] bool Center() const { return center_; }
  void SetCenter(bool value) { center_ = value; }
  [[nodiscard]] const platform::String& FileLink() const { return file_link_; }
  void SetFileLink(const platform::String& value) { file_link_ = value; }
  [[nodiscard]] int32_t ImageIndex() const { return image_index_; }
  void SetImageIndex(int32_t value) { image_index_ = value; }
  [[nodiscard]] bool IsImageIndexStored() const { return is_image_index_stored_; }
  void SetIsImageIndexStored(bool value) { is_image_index_stored_ = value; }
  [[nodiscard]] bool IsPictureStored() const { return is_picture_stored_; }
  void SetIsPictureStored(bool value) { is_picture_stored_ = value; }
  [[nodiscard]] bool KeepAspectRatio() const { return keep_aspect_ratio_; }
  void SetKeepAspectRatio(bool value) { keep_aspect_ratio_ = value; }
  [[nodiscard]] bool Stretched() const { return stretched_; }
  void SetStretched(bool value) { stretched_ = value; }
  [[nodiscard]] bool HightQuality() const { return hight_quality_; }
  void SetHightQuality(bool value) { hight_quality_ = value; }
  [[nodiscard]] bool Transparent() const { return transparent_; }
  // Also makes the view colour clNone (transparent) or white.
  void SetTransparent(bool value);
  [[nodiscard]] platform::TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(platform::TColor value) { transparent_color_ = value; }
  // The picture changed since the prepared pages last took it.
  [[nodiscard]] bool PictureChanged() const { return picture_changed_; }
  // Set by PrepareScript: the next prepared copy stores the picture anew.
  void SetPictureChanged(bool value) { picture_changed_ = value; }

 private:
  void PictureChangedEvent(platform::TObject* sender);

  bool auto_size_ = false;
  bool center_ = false;
  platform::String file_link_;
  int32_t image_index_ = 0;
  bool is_image_index_stored_ = false;
  bool is_picture_stored_ = true;
  bool keep_aspect_ratio_ = true;
  std::unique_ptr<platform::TPicture> picture_;
  bool picture_changed_ = false;
  bool stretched_ = true;
  bool hight_quality_ = false;
  bool transparent_ = false;
  platform::TColor transparent_color_ = platform::clWhite;
};

}  // namespace report

// TqvxReportComponent, the base of everything that takes part in report
// output (bands, views, dialog components): the print-time protocol
// BeforePrint, GetData, AfterPrint with which the engine saves, fills,
// draws and restores an object, and the names of the script procedures
// that run around it. TqvxDialogComponent is a non-visual component of a
// dialog page, drawn as an icon at design time (datasets derive from it).
#pragma once

#include <cstdint>
#include <memory>

#include "report/model/component.h"

namespace platform {
class TCanvas;
}  // namespace platform

namespace report {

// Names of script procedures (the report calls them by name).
using TqvxNotifyEvent = platform::String;
using TqvxPreviewClickEvent = platform::String;
using TqvxKeyEvent = platform::String;
using TqvxKeyPressEvent = platform::String;
using TqvxMouseEvent = platform::String;
using TqvxMouseMoveEvent = platform::String;

class TqvxReportComponent : public TqvxComponent {
  PLATFORM_CLASS(TqvxReportComponent, TqvxComponent)

 public:
  explicit TqvxReportComponent(platform::TComponent* owner);
  ~TqvxReportComponent() override;

  virtual void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                    Extended offset_y) = 0;
  // Saves the bounds.
  virtual void BeforePrint();
  virtual void GetData() {}
  // Restores the bounds BeforePrint saved.
  virtual void AfterPrint();
  [[nodiscard]] virtual platform::String GetComponentText() { return platform::String(); }
  // The absolute bounds.
  [[nodiscard]] virtual TqvxRect GetRealBounds();

  [[nodiscard]] const TqvxNotifyEvent& OnAfterData() const { return on_after_data_; }
  void SetOnAfterData(const TqvxNotifyEvent& value) { on_after_data_ = value; }
  [[nodiscard]] const TqvxNotifyEvent& OnAfterPrint() const { return on_after_print_; }
  void SetOnAfterPrint(const TqvxNotifyEvent& value) { on_after_print_ = value; }
  [[nodiscard]] const TqvxNotifyEvent& OnBeforePrint() const { return on_before_print_; }
  void SetOnBeforePrint(const TqvxNotifyEvent& value) { on_before_print_ = value; }
  [[nodiscard]] const TqvxPreviewClickEvent& OnPreviewClick() const { return on_preview_click_; }
  void SetOnPreviewClick(const TqvxPreviewClickEvent& value) { on_preview_click_ = value; }
  [[nodiscard]] const TqvxPreviewClickEvent& OnPreviewDblClick() const { return on_preview_dbl_click_; }
  void SetOnPreviewDblClick(const TqvxPreviewClickEvent& value) { on_preview_dbl_click_ = value; }

  // The objects below this one that move when it stretches (band engine).
  [[nodiscard]] platform::TList* ShiftChildren() const { return const_cast<platform::TList*>(&shift_children_); }
  [[nodiscard]] Extended ShiftAmount() const { return shift_amount_; }
  void SetShiftAmount(Extended value) { shift_amount_ = value; }

 protected:
  TqvxNotifyEvent on_after_data_;
  TqvxNotifyEvent on_after_print_;
  TqvxNotifyEvent on_before_print_;
  TqvxPreviewClickEvent on_preview_click_;
  TqvxPreviewClickEvent on_preview_dbl_click_;

 private:
  Extended shift_amount_ = 0;
  platform::TList shift_children_;
};

class TqvxDialogComponent : public TqvxReportComponent {
  PLATFORM_CLASS(TqvxDialogComponent, TqvxReportComponent)

 public:
  // 28 x 28, never written into prepared pages.
  explicit TqvxDialogComponent(platform::TComponent* owner);
  ~TqvxDialogComponent() override;

  // The design-time icon: a raised 28 x 28 box with the class's palette
  // image and the name below; scale and offset are not applied.
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;
  // Stored positions "pLeft" and "pTop", written only inside a report.
  void DefineProperties(platform::TFiler* filer) override;

  // The class-library component the object stands for; owned.
  [[nodiscard]] platform::TComponent* Component() const { return component_.get(); }
  void SetComponent(std::unique_ptr<platform::TComponent> value);
  [[nodiscard]] int32_t ImageIndex() const { return image_index_; }
  void SetImageIndex(int32_t value) { image_index_ = value; }

 private:
  std::unique_ptr<platform::TComponent> component_;
  int32_t image_index_ = 0;
};

}  // namespace report

// Design-time property editors: objects that present one published
// property of the selected report components as text, offer the allowed
// values, cycle or pick a value, draw it in an inspector row and write it
// back to every selected component. No inspector or designer is part of
// this system, so nothing makes an editor at run time; the family is
// registered so that one can be added.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/object.h"
#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"
#include "platform/graphics/geometry.h"

namespace platform {
class TCanvas;
class TComponent;
class TPersistent;
class TStringList;
}  // namespace platform

namespace report {

class TqvxComponent;

enum TqvxPropertyAttribute : uint8_t {
  paValueList,
  paSortList,
  paDialog,
  paMultiSelect,
  paSubProperties,
  paReadOnly,
  paOwnerDraw
};
using TqvxPropertyAttributes = platform::Set<TqvxPropertyAttribute>;

// Types of integer properties that have their own editors.
extern const platform::TTypeInfo kTypeTModalResult;
extern const platform::TTypeInfo kTypeTShortCut;
extern const platform::TTypeInfo kTypeTCursor;

class TqvxPropertyEditor : public platform::TObject {
  PLATFORM_CLASS(TqvxPropertyEditor, platform::TObject)

 public:
  TqvxPropertyEditor();
  ~TqvxPropertyEditor() override;

  // The next value of the list (the first after the last or when the
  // current one is not listed); False with no values.
  virtual bool Edit();
  [[nodiscard]] virtual TqvxPropertyAttributes GetAttributes();
  [[nodiscard]] virtual platform::String GetName();
  // Extra width of a drop-down list.
  [[nodiscard]] virtual int32_t GetExtraLBSize();
  [[nodiscard]] virtual platform::String GetValue();
  // Fills Values (sorted with paSortList).
  virtual void GetValues();
  virtual void SetValue(const platform::String& value);
  // Draws item `index` of Values in a drop-down list / the value in an
  // inspector row.
  virtual void OnDrawLBItem(platform::TCanvas* canvas, int index, const platform::TRect& rect);
  virtual void OnDrawItem(platform::TCanvas* canvas, const platform::TRect& rect);

  // Selects one more component with its description of the property.
  void Add(platform::TPersistent* component, platform::PPropInfo prop);
  [[nodiscard]] platform::TPersistent* Component() const;
  // The first component when it is a report component, else nil.
  [[nodiscard]] TqvxComponent* qvComponent() const;
  [[nodiscard]] platform::TComponent* Designer() const { return designer_; }
  void SetDesigner(platform::TComponent* value) { designer_ = value; }
  [[nodiscard]] int32_t ItemHeight() const { return item_height_; }
  void SetItemHeight(int32_t value) { item_height_ = value; }
  [[nodiscard]] platform::PPropInfo PropInfo() const;
  [[nodiscard]] platform::TStringList* Values() const { return values_.get(); }

 protected:
  [[nodiscard]] int64_t ReadOrdProp() const;
  [[nodiscard]] platform::Extended ReadFloatProp() const;
  [[nodiscard]] platform::String ReadStrProp() const;
  // Every selected component whose property has a setter.
  void WriteOrdProp(int64_t value);
  void WriteFloatProp(platform::Extended value);
  void WriteStrProp(const platform::String& value);
  void AddValueItem(const platform::String& text);

 private:
  platform::TComponent* designer_ = nullptr;
  std::vector<platform::TPersistent*> comp_list_;
  std::vector<platform::PPropInfo> prop_list_;
  int32_t item_height_ = 16;
  std::unique_ptr<platform::TStringList> values_;
};

class TqvxIntegerProperty : public TqvxPropertyEditor {
  PLATFORM_CLASS(TqvxIntegerProperty, TqvxPropertyEditor)

 public:
  platform::String GetValue() override;
  void SetValue(const platform::String& value) override;
};

class TqvxStringProperty : public TqvxPropertyEditor {
  PLATFORM_CLASS(TqvxStringProperty, TqvxPropertyEditor)

 public:
  platform::String GetValue() override;
  void SetValue(const platform::String& value) override;
};

class TqvxClassProperty : public TqvxPropertyEditor {
  PLATFORM_CLASS(TqvxClassProperty, TqvxPropertyEditor)

 public:
  TqvxPropertyAttributes GetAttributes() override;
  platform::String GetValue() override;
};

class TqvxNameProperty : public TqvxStringProperty {
  PLATFORM_CLASS(TqvxNameProperty, TqvxStringProperty)

 public:
  TqvxPropertyAttributes GetAttributes() override { return {}; }
};

class TqvxColorProperty : public TqvxIntegerProperty {
  PLATFORM_CLASS(TqvxColorProperty, TqvxIntegerProperty)

 public:
  // A colour dialog on the current colour; OK writes the chosen one.
  bool Edit() override;
  TqvxPropertyAttributes GetAttributes() override;
  platform::String GetValue() override;
  void GetValues() override;
  void SetValue(const platform::String& value) override;
  void OnDrawLBItem(platform::TCanvas* canvas, int index, const platform::TRect& rect) override;
  void OnDrawItem(platform::TCanvas* canvas, const platform::TRect& rect) override;
};

class TqvxFontProperty : public TqvxClassProperty {
  PLATFORM_CLASS(TqvxFontProperty, TqvxClassProperty)

 public:
  // A font dialog on the current font; OK assigns its font.
  bool Edit() override;
  TqvxPropertyAttributes GetAttributes() override;
};

class TqvxFontNameProperty : public TqvxStringProperty {
  PLATFORM_CLASS(TqvxFontNameProperty, TqvxStringProperty)

 public:
  TqvxPropertyAttributes GetAttributes() override;
  void GetValues() override;
};

class TqvxFontCharsetProperty : public TqvxIntegerProperty {
  PLATFORM_CLASS(TqvxFontCharsetProperty, TqvxIntegerProperty)

 public:
  TqvxPropertyAttributes GetAttributes() override;
  platform::String GetValue() override;
  void GetValues() override;
  void SetValue(const platform::String& value) override;
};

class TqvxModalResultProperty : public TqvxIntegerProperty {
  PLATFORM_CLASS(TqvxModalResultProperty, TqvxIntegerProperty)

 public:
  TqvxPropertyAttributes GetAttributes() override;
  platform::String GetValue() override;
  void GetValues() override;
  void SetValue(const platform::String& value) override;
};

class TqvxShortCutProperty : public TqvxPropertyEditor {
  PLATFORM_CLASS(TqvxShortCutProperty, TqvxPropertyEditor)

 public:
  TqvxPropertyAttributes GetAttributes() override;
  platform::String GetValue() override;
  void GetValues() override;
  void SetValue(const platform::String& value) override;
};

class TqvxCursorProperty : public TqvxIntegerProperty {
  PLATFORM_CLASS(TqvxCursorProperty, TqvxIntegerProperty)

 public:
  TqvxPropertyAttributes GetAttributes() override;
  platform::String GetValue() override;
  void GetValues() override;
  void SetValue(const platform::String& value) override;
};

class TqvxDateTimeProperty : public TqvxPropertyEditor {
  PLATFORM_CLASS(TqvxDateTimeProperty, TqvxPropertyEditor)

 public:
  platform::String GetValue() override;
  void SetValue(const platform::String& value) override;
};

class TqvxDateProperty : public TqvxPropertyEditor {
  PLATFORM_CLASS(TqvxDateProperty, TqvxPropertyEditor)

 public:
  platform::String GetValue() override;
  void SetValue(const platform::String& value) override;
};

class TqvxTimeProperty : public TqvxPropertyEditor {
  PLATFORM_CLASS(TqvxTimeProperty, TqvxPropertyEditor)

 public:
  platform::String GetValue() override;
  void SetValue(const platform::String& value) override;
};

// Shortcut values: a virtual-key code with these modifier bits.
inline constexpr uint16_t scShift = 0x2000;
inline constexpr uint16_t scCtrl = 0x4000;
inline constexpr uint16_t scAlt = 0x8000;
[[nodiscard]] platform::String ShortCutToText(uint16_t shortcut);
// 0 for text that names no shortcut.
[[nodiscard]] uint16_t TextToShortCut(const platform::String& text);

// An editor of the class registered for the property, nil when none.
[[nodiscard]] std::unique_ptr<TqvxPropertyEditor> qvxCreatePropertyEditor(platform::TPersistent* component,
                                                                         platform::PPropInfo prop);

// Registers the editors with the class registry and the property-editor
// registry.
void RegisterPropertyEditors();

}  // namespace report

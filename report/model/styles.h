// Named styles of a report: a font, a frame and a colour that text objects
// can take by name; stored inside the report ("Style") and as style files
// ("style" with one "item" a style).
#pragma once

#include <memory>

#include "platform/classes/collection.h"
#include "platform/graphics/color.h"

namespace platform {
class TFont;
class TStream;
class TStrings;
}  // namespace platform

namespace report {

class TqvxFrame;
class TqvxReport;
class TqvxXMLItem;

class TqvxStyleItem : public platform::TCollectionItem {
  PLATFORM_CLASS(TqvxStyleItem, platform::TCollectionItem)

 public:
  // Arial 10, no colour, an empty frame.
  explicit TqvxStyleItem(platform::TCollection* collection);
  ~TqvxStyleItem() override;
  void Assign(platform::TPersistent* source) override;

  [[nodiscard]] const platform::String& Name() const { return name_; }
  // Raises "Duplicate name" when another style of the list has it.
  void SetName(const platform::String& value);
  // "Style" and the first free number.
  void CreateUniqueName();
  [[nodiscard]] platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor value) { color_ = value; }
  [[nodiscard]] platform::TFont* Font() const { return font_.get(); }
  void SetFont(platform::TFont* value);
  [[nodiscard]] TqvxFrame* Frame() const { return frame_.get(); }
  void SetFrame(TqvxFrame* value);

 private:
  platform::String name_;
  platform::TColor color_ = platform::clNone;
  std::unique_ptr<platform::TFont> font_;
  std::unique_ptr<TqvxFrame> frame_;
};

class TqvxStyles : public platform::TCollection {
  PLATFORM_CLASS(TqvxStyles, platform::TCollection)

 public:
  explicit TqvxStyles(TqvxReport* report);

  TqvxStyleItem* Add() { return static_cast<TqvxStyleItem*>(platform::TCollection::Add()); }
  [[nodiscard]] TqvxStyleItem* ItemAt(int index) const { return static_cast<TqvxStyleItem*>(Items(index)); }
  // By name, case ignored; nil.
  [[nodiscard]] TqvxStyleItem* Find(const platform::String& name) const;
  void GetList(platform::TStrings& list) const;
  // Text objects take their style again (colour, font, frame); those
  // naming a style that no longer exists lose the name.
  void Apply();

  void LoadFromFile(const platform::String& file_name);
  void LoadFromStream(platform::TStream& stream);
  void LoadFromXMLItem(TqvxXMLItem* item, bool old_xml_format);
  void SaveToFile(const platform::String& file_name);
  void SaveToStream(platform::TStream& stream);
  void SaveToXMLItem(TqvxXMLItem* item);

  platform::String Name;
  [[nodiscard]] TqvxReport* Report() const { return report_; }

 private:
  TqvxReport* report_;
};

}  // namespace report

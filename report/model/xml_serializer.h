// TqvxXMLSerializer writes report objects as XML and reads them back by
// walking their published properties: one element per object named after
// its class, properties as attributes (sub-objects with dotted names),
// children as nested elements. Reading collects problems in Errors instead
// of stopping and sets object references once the whole tree is read.
// InstallXMLSerializer connects the component base's hooks to it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/classes/typinfo.h"

namespace platform {
class TComponent;
class TStream;
class TStringList;
}  // namespace platform

namespace report {

class TqvxComponent;
class TqvxXMLItem;

// A pending reference: `obj`'s property `prop` names `value`.
struct TqvxFixupItem {
  platform::TPersistent* obj = nullptr;
  platform::PPropInfo prop = nullptr;
  platform::String value;
};

using TqvxGetAncestorEvent =
    std::function<void(const platform::String& component_name, platform::TPersistent*& ancestor)>;

class TqvxXMLSerializer : public platform::TObject {
  PLATFORM_CLASS(TqvxXMLSerializer, platform::TObject)

 public:
  // `stream` (may be nil) is read or written by the whole-document calls.
  explicit TqvxXMLSerializer(platform::TStream* stream);
  ~TqvxXMLSerializer() override;

  // The attribute text of `obj` (each attribute after a blank), names
  // prefixed with `add`; values equal to `ancestor`'s (or, without one, to
  // the declared defaults) are left out.
  [[nodiscard]] platform::String ObjToXML(platform::TPersistent* obj, const platform::String& add = {},
                                          platform::TPersistent* ancestor = nullptr);
  // Sets `obj`'s properties from attribute text; a value a setter rejects
  // adds its message to Errors and the rest is still read.
  void XMLToObj(const platform::String& s, platform::TPersistent* obj);
  // Writes `root` (with its children) into `item`, or with nil into a new
  // document saved to Stream.
  void WriteRootComponent(TqvxComponent* root, bool save_children = true, TqvxXMLItem* item = nullptr,
                          bool streaming = false);
  // Reads `item` (or with nil a document parsed from Stream) into `root`,
  // creating the children. A document that cannot be parsed raises
  // TqvxInvalidXMLException.
  void ReadRootComponent(TqvxComponent* root, TqvxXMLItem* item = nullptr);
  // "ClassName attributes".
  [[nodiscard]] platform::String WriteComponentStr(TqvxComponent* c);
  // A new object owned by `root` from the one-line form; nil for "".
  TqvxComponent* ReadComponentStr(TqvxComponent* root, const platform::String& s, bool dont_fixup = false);
  // "<" + the one-line form in UTF-8 + "/>" to Stream.
  void WriteComponent(TqvxComponent* c);
  // One element (its children skipped) from Stream.
  TqvxComponent* ReadComponent(TqvxComponent* root);
  // XMLToObj with references resolved against `root`.
  void ReadPersistentStr(platform::TComponent* root, platform::TPersistent* obj, const platform::String& s);
  // Appends copies of the pending fixups.
  void CopyFixupList(std::vector<TqvxFixupItem>& list) const;

  [[nodiscard]] platform::TStringList* Errors() const { return errors_.get(); }
  [[nodiscard]] platform::TComponent* Owner() const { return owner_; }
  void SetOwner(platform::TComponent* value) { owner_ = value; }
  [[nodiscard]] platform::TStream* Stream() const { return stream_; }
  [[nodiscard]] bool SerializeDefaultValues() const { return serialize_default_values_; }
  void SetSerializeDefaultValues(bool value) { serialize_default_values_ = value; }
  [[nodiscard]] bool OldFormat() const { return old_format_; }
  void SetOldFormat(bool value) { old_format_ = value; }
  TqvxGetAncestorEvent OnGetAncestor;

 private:
  // ObjToXML appended to `result`.
  void AppendObjXML(platform::String& result, platform::TPersistent* obj, std::u16string_view add,
                    platform::TPersistent* ancestor);
  void WriteItem(TqvxComponent* obj, TqvxXMLItem* item, bool save_children, bool streaming, bool is_root);
  void ReadItem(TqvxXMLItem* item, TqvxComponent* obj, std::vector<TqvxComponent*>& read);
  void ReadPropData(const platform::String& hex, platform::TPersistent* obj);
  void SetAttribute(platform::TPersistent* obj, std::u16string_view name, std::u16string_view value);
  void FixupReferences();

  std::unique_ptr<platform::TStringList> errors_;
  std::vector<TqvxFixupItem> fixups_;
  platform::String scratch_;  // WriteItem's text under construction
  platform::TComponent* owner_ = nullptr;
  platform::TStream* stream_;
  bool serialize_default_values_ = false;
  bool old_format_ = false;
};

// Connects SaveToStream, LoadFromStream, AllDiff and the report's stored
// collections to the serializer (once is enough).
void InstallXMLSerializer();

}  // namespace report

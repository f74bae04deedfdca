// TPersistent: objects that can be assigned to one another and stored by
// the component writer (published properties, defined properties).
#pragma once

#include "platform/classes/object.h"

namespace platform {

class TFiler;

class TPersistent : public TObject {
  PLATFORM_CLASS(TPersistent, TObject)

 public:
  TPersistent() = default;
  ~TPersistent() override;

  // Copies `source` into this object: source->AssignTo(this). A nil source,
  // or a pair no class knows how to assign, raises EConvertError
  // "Cannot assign a <source class or nil> to a <this class>".
  virtual void Assign(TPersistent* source);
  // Dotted name for designers and messages, built from GetOwner.
  [[nodiscard]] virtual String GetNamePath() const;
  // Declares the object's defined (non-published) stored properties; the
  // filer calls it while reading and writing. Nothing here.
  virtual void DefineProperties(TFiler* filer);
  // The object this one belongs to; nil here.
  [[nodiscard]] virtual TPersistent* GetOwner() const;

 protected:
  // Copies this object into `dest`; called by dest->Assign(this) when dest
  // does not know this class. The base raises the assign error.
  virtual void AssignTo(TPersistent* dest);
  // Raises the assign error for `source` (nil allowed) into this object.
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

}  // namespace platform

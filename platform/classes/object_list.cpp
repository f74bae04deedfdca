/*
 * Frees an owning list's objects as they leave it, through the virtual Notify.
 */
#include "platform/classes/object_list.h"

#include "platform/classes/class_describer.h"

namespace platform {

PLATFORM_CLASS_INFO(TObjectList) {}

TObjectList::TObjectList(bool owns_objects) : owns_objects_(owns_objects) {}

// Cleared here because during ~TList a virtual Notify no longer reaches this class.
TObjectList::~TObjectList() { Clear(); }

void TObjectList::Notify(void* ptr, TListNotification action) {
  if (owns_objects_ && action == lnDeleted) static_cast<TObject*>(ptr)->Free();
  TList::Notify(ptr, action);
}

}  // namespace platform

// The universal parameters and their blob and cursor objects.
#include "dataaccess/components/uni_params.h"

#include <typeindex>
#include <typeinfo>

#include "dataaccess/components/da_sql.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/class_describer.h"
#include "platform/db/db_consts.h"

namespace uni {

using platform::ftADT;
using platform::ftArray;
using platform::ftCursor;
using platform::ftOraBlob;
using platform::ftOraClob;
using platform::ftUnknown;
using platform::ftWideMemo;

PLATFORM_CLASS_INFO(TUniParam) {
  c.Property<&TUniParam::National, &TUniParam::SetNational>("National").Default(false);
}

PLATFORM_CLASS_INFO(TUniParams) {}

// ---- Blob and cursor objects

TUniBlob::~TUniBlob() { TSharedObject::Free(native_blob_); }

void TUniBlob::SetNativeBlob(TBlob* value) {
  TSharedObject::Free(native_blob_);
  native_blob_ = value;
  if (native_blob_ != nullptr) native_blob_->SetData(GetData());
}

void TUniBlob::Disconnect() {
  if (native_blob_ != nullptr) native_blob_->Disconnect();
}

TUniCursor::~TUniCursor() { TSharedObject::Free(native_cursor_); }

void TUniCursor::SetNativeCursor(TCRCursor* value) {
  TSharedObject::Free(native_cursor_);
  native_cursor_ = value;
}

bool TUniCursor::CanFetch() { return native_cursor_ != nullptr && native_cursor_->CanFetch(); }

void TUniCursor::Disconnect() {
  if (native_cursor_ != nullptr) native_cursor_->Disconnect();
}

// ---- Parameter

bool TUniParam::IsObjectDataType(TFieldType data_type) const {
  return TDAParam::IsObjectDataType(data_type) || data_type == ftCursor || data_type == ftADT ||
         data_type == ftArray || data_type == ftOraBlob || data_type == ftOraClob;
}

bool TUniParam::IsBlobDataType(TFieldType data_type) const {
  return TDAParam::IsBlobDataType(data_type) || data_type == ftOraBlob || data_type == ftOraClob;
}

// The cursor type is tested first, then the blob types, and the rest goes to the base class. Only
// ftWideMemo makes a Unicode blob; ftOraClob, for example, passes false to the constructor.
void TUniParam::CreateObject() {
  if (GetDataType() == ftCursor) {
    TakeObject(new TUniCursor());
  } else if (IsBlobDataType(GetDataType())) {
    TakeObject(new TUniBlob(GetDataType() == ftWideMemo));
  } else {
    TDAParam::CreateObject();
  }
}

// The native object is built on first use and kept inside the universal one, so later calls return
// the same object while its class still suits the provider. A parameter holding neither a TUniBlob
// nor a TUniCursor goes to the base class.
TSharedObject* TUniParam::GetParamObject() {
  TSharedObject* object = ParamObject();
  auto* blob = dynamic_cast<TUniBlob*>(object);
  auto* cursor = dynamic_cast<TUniCursor*>(object);
  if (blob == nullptr && cursor == nullptr) return TDAParam::GetParamObject();
  // The connection is found through the collection's owner; a parameter without a collection, or
  // whose owner is no TCustomDASQL, counts as having no connection.
  auto* sql = Collection() != nullptr ? dynamic_cast<TCustomDASQL*>(Collection()->Owner()) : nullptr;
  const TUniProvider& provider = RequireProviderOf(sql != nullptr ? sql->UsedConnection() : nullptr);
  const std::type_index wanted = provider.GetParamObjectClass(*this);
  if (blob != nullptr) {
    TBlob* native = blob->NativeBlob();
    // The exact class is compared, so a native of another provider's class is replaced.
    // GetParamObjectClass and CreateParamObject must agree, or each call would build a new native.
    if (native == nullptr || std::type_index(typeid(*native)) != wanted) {
      blob->SetNativeBlob(static_cast<TBlob*>(provider.CreateParamObject(*this)));
    } else if (native->GetData() != blob->GetData()) {
      // The universal blob may hold other data than when the native was made, so the native is
      // pointed at the current data before the driver gets it.
      native->SetData(blob->GetData());
    }
    return blob->NativeBlob();
  }
  TCRCursor* native = cursor->NativeCursor();
  if (native == nullptr || std::type_index(typeid(*native)) != wanted) {
    cursor->SetNativeCursor(static_cast<TCRCursor*>(provider.CreateParamObject(*this)));
  }
  return cursor->NativeCursor();
}

// The result is the parameter's own cursor object, not the native one that GetParamObject returns
// for a TUniCursor.
TCRCursor* TUniParam::AsCursor() {
  if (GetDataType() == ftUnknown) SetDataType(ftCursor);
  return GetDataType() == ftCursor ? dynamic_cast<TCRCursor*>(ParamObject()) : nullptr;
}

void TUniParam::SetAsCursor(TCRCursor* value) {
  FreeObject();
  SetDataTypeOnly(ftCursor);
  SetParamObject(value);
}

}  // namespace uni

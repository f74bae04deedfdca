// The universal parameters. A blob or cursor parameter holds a TUniBlob or a
// TUniCursor; the driver receives, in its place, a native object of the
// class the connection's provider asks for: a native blob shares the
// universal blob's data, a native cursor is the one the driver fills and
// opens.
#pragma once

#include "dataaccess/common/blob.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/components/da_params.h"

namespace uni {

using dataaccess::TCRCursor;

class TUniBlob : public dataaccess::TCompressedBlob {
 public:
  explicit TUniBlob(bool is_unicode = false) : TCompressedBlob(is_unicode) {}
  ~TUniBlob() override;

  [[nodiscard]] TBlob* NativeBlob() const { return native_blob_; }
  // Takes over one reference of `value` and makes it share this blob's data.
  void SetNativeBlob(TBlob* value);
  void Disconnect() override;
  [[nodiscard]] const char* ClassName() const override { return "TUniBlob"; }

 private:
  TBlob* native_blob_ = nullptr;
};

class TUniCursor : public TCRCursor {
 public:
  ~TUniCursor() override;

  [[nodiscard]] TCRCursor* NativeCursor() const { return native_cursor_; }
  // Takes over one reference of `value`.
  void SetNativeCursor(TCRCursor* value);
  // False without a native cursor.
  [[nodiscard]] bool CanFetch() override;
  void Disconnect() override;
  [[nodiscard]] const char* ClassName() const override { return "TUniCursor"; }

 private:
  TCRCursor* native_cursor_ = nullptr;
};

class TUniParam : public TDAParam {
  PLATFORM_CLASS(TUniParam, TDAParam)

 public:
  explicit TUniParam(platform::TCollection* collection) : TDAParam(collection) {}

  // Adds ftCursor, ftADT, ftArray, ftOraBlob and ftOraClob.
  [[nodiscard]] bool IsObjectDataType(TFieldType data_type) const override;
  // Adds ftOraBlob and ftOraClob.
  [[nodiscard]] bool IsBlobDataType(TFieldType data_type) const override;
  // The native object of the provider's class for a TUniBlob or TUniCursor;
  // raises "Connection is not defined" when the owner has no connection.
  [[nodiscard]] TSharedObject* GetParamObject() override;

  // An ftUnknown parameter becomes ftCursor first; nullptr for other types.
  [[nodiscard]] TCRCursor* AsCursor();
  // Shares `value` as the parameter's cursor.
  void SetAsCursor(TCRCursor* value);

 protected:
  void CreateObject() override;
};

class TUniParams : public TDAParams {
  PLATFORM_CLASS(TUniParams, TDAParams)

 public:
  explicit TUniParams(platform::TPersistent* owner = nullptr) : TDAParams(owner, TUniParam::StaticClass()) {}

  [[nodiscard]] TUniParam* Items(int index) const { return static_cast<TUniParam*>(TDAParams::Items(index)); }
  [[nodiscard]] TUniParam* ParamByName(const String& name) const {
    return static_cast<TUniParam*>(TDAParams::ParamByName(name));
  }
  [[nodiscard]] TUniParam* FindParam(const String& name) const {
    return static_cast<TUniParam*>(TDAParams::FindParam(name));
  }
};

}  // namespace uni

/*
 * Ties the field types to the classes that represent them. One function hands the class list to
 * the class registry, and the other picks a class by switching on a field type. Each class the
 * switch can return also stands in the registered list, and a new field class has to be added to
 * both places to keep that so.
 */
#include "platform/db/db_register.h"

#include <array>

#include "platform/classes/class_registry.h"
#include "platform/db/binary_field.h"
#include "platform/db/blob_field.h"
#include "platform/db/boolean_field.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time_field.h"
#include "platform/db/field_defs.h"
#include "platform/db/numeric_field.h"
#include "platform/db/params.h"
#include "platform/db/string_field.h"
#include "platform/db/variant_field.h"

namespace platform {

void RegisterDbClasses() {
  // Besides the field classes the list carries TDataSource, TParam and TFieldDef, which
  // DefaultFieldClass never returns.
  RegisterClasses({
      TStringField::StaticClass(),   TWideStringField::StaticClass(),   TGuidField::StaticClass(),
      TIntegerField::StaticClass(),  TSmallintField::StaticClass(),     TShortintField::StaticClass(),
      TByteField::StaticClass(),     TWordField::StaticClass(),         TAutoIncField::StaticClass(),
      TLongWordField::StaticClass(), TLargeintField::StaticClass(),     TFloatField::StaticClass(),
      TCurrencyField::StaticClass(), TSingleField::StaticClass(),       TExtendedField::StaticClass(),
      TBCDField::StaticClass(),      TFMTBCDField::StaticClass(),       TBooleanField::StaticClass(),
      TDateTimeField::StaticClass(), TDateField::StaticClass(),         TTimeField::StaticClass(),
      TSQLTimeStampField::StaticClass(), TBytesField::StaticClass(),    TVarBytesField::StaticClass(),
      TBlobField::StaticClass(),     TMemoField::StaticClass(),         TWideMemoField::StaticClass(),
      TGraphicField::StaticClass(),  TVariantField::StaticClass(),      TDataSource::StaticClass(),
      TParam::StaticClass(),         TFieldDef::StaticClass(),
  });
}

TClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return TStringField::StaticClass();
    case ftSmallint:
      return TSmallintField::StaticClass();
    case ftInteger:
      return TIntegerField::StaticClass();
    case ftWord:
      return TWordField::StaticClass();
    case ftBoolean:
      return TBooleanField::StaticClass();
    case ftFloat:
      return TFloatField::StaticClass();
    case ftCurrency:
      return TCurrencyField::StaticClass();
    case ftBCD:
      return TBCDField::StaticClass();
    // TDateField and TTimeField derive from TDateTimeField, whose DataSize is 8 bytes for
    // ftDateTime and 4 for the other types.
    case ftDate:
      return TDateField::StaticClass();
    case ftTime:
      return TTimeField::StaticClass();
    case ftDateTime:
      return TDateTimeField::StaticClass();
    case ftBytes:
      return TBytesField::StaticClass();
    case ftVarBytes:
      return TVarBytesField::StaticClass();
    case ftAutoInc:
      return TAutoIncField::StaticClass();
    // Binary blob types share one class. These and the memo, graphic and wide memo cases below are
    // together the same ten types that IsBlobFieldType accepts.
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return TBlobField::StaticClass();
    // The text blobs, whose Variant type in FieldTypeVarType is a string and not a byte array.
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return TMemoField::StaticClass();
    case ftGraphic:
      return TGraphicField::StaticClass();
    case ftWideString:
    case ftFixedWideChar:
      return TWideStringField::StaticClass();
    case ftLargeint:
      return TLargeintField::StaticClass();
    case ftVariant:
      return TVariantField::StaticClass();
    case ftGuid:
      return TGuidField::StaticClass();
    // Both types have the SQL timestamp as their Variant type, so one class serves them.
    case ftTimeStamp:
    case ftOraTimeStamp:
      return TSQLTimeStampField::StaticClass();
    case ftFMTBcd:
      return TFMTBCDField::StaticClass();
    case ftWideMemo:
      return TWideMemoField::StaticClass();
    case ftLongWord:
      return TLongWordField::StaticClass();
    case ftShortint:
      return TShortintField::StaticClass();
    case ftByte:
      return TByteField::StaticClass();
    case ftExtended:
      return TExtendedField::StaticClass();
    case ftSingle:
      return TSingleField::StaticClass();
    // Callers have to test for nullptr before creating a field. Because of this label a compiler
    // will not warn about a new field type without a case; it would silently get no default class.
    default:
      return nullptr;
  }
}

}  // namespace platform

/*
 * Maps PostgreSQL column types to record-store fields, and parameter codes back to server OIDs.
 * DetectDataType gets a base code from GetInternalType, reshapes it in two passes, text first and
 * storage second, and works out the size last, when code and length are final. An OID outside the
 * fixed table may be a composite type, whose description is kept in a mutex-guarded cache and
 * checked against the catalog again after NewStatement moves the epoch on. That check runs with
 * the mutex released, because nested row types come back into the same object.
 */
#include "dataaccess/postgresql/pg_sql_types.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dataaccess/common/data.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_row.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"

namespace pg {

using namespace dataaccess;

namespace {

// The length is spelled out, so a new pair needs the 30 raised too; too large a number would leave
// zeroed entries that match OID 0. Json, Xml and Line have OIDs in the header but no pair here, so
// they come out as dcUnknown and end up as text.
constexpr std::array<std::pair<int32_t, TDataTypeCode>, 30> kTypeMap{{
    {oid::Bool, dcBoolean},       {oid::Bytea, dcBlob},
    {oid::Char, dcPgChar},        {oid::Name, dcPgName},
    {oid::Int8, dcInt64},         {oid::Int2, dcInt16},
    {oid::Int4, dcInt32},         {oid::Text, dcMemo},
    {oid::Oid, dcPgOid},          {oid::Point, dcPgPoint},
    {oid::LSeg, dcPgLSeg},        {oid::Path, dcPgPath},
    {oid::Box, dcPgBox},          {oid::Polygon, dcPgPolygon},
    {oid::Float4, dcPgSingle},    {oid::Float8, dcFloat},
    {oid::Circle, dcPgCircle},    {oid::Money, dcCurrency},
    {oid::BpChar, dcPgBpChar},    {oid::VarChar, dcString},
    {oid::Date, dcPgDate},        {oid::Time, dcPgTime},
    {oid::TimeStamp, dcPgTimeStamp}, {oid::TimeStampTZ, dcPgTimeStampTZ},
    {oid::Interval, dcPgInterval}, {oid::TimeTZ, dcPgTimeTZ},
    {oid::Numeric, dcPgNumeric},  {oid::RefCursor, dcCursor},
    {oid::Void, dcPgVoid},        {oid::Uuid, dcGuid},
}};

// A range test, which holds only while the geometric codes stay together in TDataTypeCode, with
// dcPgPoint first and dcPgCircle last.
bool IsGeometric(TDataTypeCode code) { return code >= dcPgPoint && code <= dcPgCircle; }

// Characters of the longest text of a numeric(precision, scale): the sign,
// the integer digits (at least "0", with the zeros a negative scale
// implies) and the point with the fraction digits.
int NumericTextLength(int precision, int scale) {
  if (scale <= 0) return 1 + precision - scale;
  // numeric(2,5) gives 1 + 1 + 1 + 5 = 8, the length of "-0.00012"; without the max its integer
  // part would count as -3.
  return 1 + std::max(precision - scale, 1) + 1 + scale;
}

// Bytes a field takes in a record: the record store's own sizes for its
// types, a pointer for the driver's value objects.
int SizeOf(TDataTypeCode code, int length) {
  switch (code) {
    case dcString:
    case dcGuid: return length + 1;
    case dcWideString: return length * 2 + 2;
    case dcBytes: return length;
    case dcVarBytes: return length + 2;
    default:
      if (code <= dcCursor) return static_cast<int>(DefaultFieldSize(code, 0));
      return static_cast<int>(sizeof(void*));
  }
}

}  // namespace

TPgSQLTypes::~TPgSQLTypes() {
  for (const TCachedRowType& t : row_types_) t.Type->Release();
}

TDataTypeCode TPgSQLTypes::GetInternalType(int32_t type_oid, TObjectType** object_type) {
  if (object_type != nullptr) *object_type = nullptr;
  for (const auto& [o, code] : kTypeMap)
    if (o == type_oid) return code;
  // The table is searched before this, so built-in types need no connection. From here on
  // connection_ is not nullptr, which GetRowType relies on.
  if (connection_ == nullptr || !connection_->EnableComposites()) return dcUnknown;
  const bool catalog_row = type_oid == 71 || type_oid == 75 || type_oid == 81 || type_oid == 83;
  if (!catalog_row && type_oid < 10000) return dcUnknown;
  {
    // The block ends the lock before GetRowType, which takes the same non-recursive mutex and
    // would otherwise deadlock.
    std::lock_guard<std::mutex> guard(lock_);
    if (std::find(unknown_types_.begin(), unknown_types_.end(), type_oid) != unknown_types_.end()) return dcUnknown;
  }
  TPgRowType* row_type = GetRowType(type_oid);
  if (row_type == nullptr) {
    std::lock_guard<std::mutex> guard(lock_);
    // Remembered for the life of this object, so later columns of the type cost no catalog query.
    // An exception from GetRowType skips this, so a failed query does not mark the type unknown.
    unknown_types_.push_back(type_oid);
    return dcUnknown;
  }
  if (object_type != nullptr) *object_type = row_type;
  return dcObject;
}

// Cache first, then catalog. CachedRowType also returns nullptr when it has just dropped an
// outdated entry, so a changed type is described again in the same call.
TPgRowType* TPgSQLTypes::GetRowType(int32_t type_oid) {
  if (TPgRowType* t = CachedRowType([type_oid](const TPgRowType& t) { return t.TypeOID() == type_oid; })) return t;
  return DescribeRowType([type_oid](TPgRowType& t, TPgSQLConnection* on) { return t.Describe(on, type_oid); });
}

void TPgSQLTypes::CheckCachedRowTypes() {
  std::vector<int32_t> oids;
  {
    // Only the OIDs are copied under the lock, since GetRowType locks for itself and may erase or
    // append entries. A description with OID 0 cannot be looked up by OID and is left out.
    std::lock_guard<std::mutex> guard(lock_);
    for (const TCachedRowType& t : row_types_)
      if (t.Checked != epoch_ && t.Type->TypeOID() != 0) oids.push_back(t.Type->TypeOID());
  }
  // A type that changed is described anew here, not during the fetch.
  for (int32_t oid : oids) (void)GetRowType(oid);
}

void TPgSQLTypes::CheckCachedRowTypes(const std::vector<int32_t>& type_oids) {
  std::vector<int32_t> oids;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TCachedRowType& t : row_types_)
      if (t.Checked != epoch_ && t.Type->TypeOID() != 0 &&
          std::find(type_oids.begin(), type_oids.end(), t.Type->TypeOID()) != type_oids.end())
        oids.push_back(t.Type->TypeOID());
  }
  for (int32_t oid : oids) (void)GetRowType(oid);
}

bool TPgSQLTypes::HasUncheckedRowTypes() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(row_types_.begin(), row_types_.end(),
                     [this](const TCachedRowType& t) { return t.Checked != epoch_ && t.Type->TypeOID() != 0; });
}

// This connection when it is free, else its auxiliary connection (a type
// met in the middle of a fetch).
TPgSQLConnection* TPgSQLTypes::FreeConnection() const {
  return connection_->GetProtocol().ProtocolState() == psIsReadyForQuery ? connection_
                                                                         : connection_->GetAuxConnection();
}

template <typename F>
TPgRowType* TPgSQLTypes::CachedRowType(F match) {
  TPgRowType* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TCachedRowType& t : row_types_) {
      if (!match(*t.Type)) continue;
      // One check per epoch is enough, and without an open connection none can be made, so the
      // entry is returned as it stands.
      if (t.Checked == epoch_ || !connection_->GetConnected()) return t.Type;
      found = t.Type;
      // Keeps the description alive after the lock is gone, when another thread could drop it from
      // the cache.
      found->AddRef();
      break;
    }
  }
  if (found == nullptr) return nullptr;
  // Checked without the lock: a nested row is looked up on the way.
  struct Release {
    TPgRowType* t;
    ~Release() { t->Release(); }
  } release{found};
  const bool current = found->IsCurrent(FreeConnection(), *this);
  std::lock_guard<std::mutex> guard(lock_);
  // Searched again, as the list may have changed while unlocked. An entry already gone counts as a
  // miss, and the caller then describes the type anew.
  const auto it = std::find_if(row_types_.begin(), row_types_.end(),
                               [found](const TCachedRowType& t) { return t.Type == found; });
  if (it == row_types_.end()) return nullptr;
  if (current) {
    it->Checked = epoch_;
    return found;
  }
  it->Type->Release();
  row_types_.erase(it);
  return nullptr;
}

// Described on a free connection; cached when found.
template <typename F>
TPgRowType* TPgSQLTypes::DescribeRowType(F describe) {
  TPgSQLConnection* on = FreeConnection();
  auto* row_type = new TPgRowType();
  bool found = false;
  try {
    // Runs without the lock; if it throws, the half-filled object is released before the exception
    // goes on.
    found = describe(*row_type, on);
  } catch (...) {
    row_type->Release();
    throw;
  }
  if (!found) {
    row_type->Release();
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // The reference from new passes to the cache, so the caller gets a pointer it does not own.
  // Marked with the current epoch, the entry is not checked again in this statement.
  row_types_.push_back({row_type, epoch_});
  return row_type;
}

TPgRowType* TPgSQLTypes::GetRowType(const String& type_name) {
  // The key in the form the described types carry: schema and name, each
  // normalised as a name; the connection's schema is the server's exact
  // name, quoted where SQL needs it.
  TPgSQLInfo info;
  const size_t dot = type_name.find(u'.');
  const String key = dot == String::npos
                         ? info.QuoteIfNeed(connection_->GetCachedSchema()) + u"." + info.NormalizeName(type_name)
                         : info.NormalizeName(type_name.substr(0, dot)) + u"." +
                               info.NormalizeName(type_name.substr(dot + 1));
  // The key must equal Name() exactly: a key in another form would miss each time and add one more
  // copy to the cache.
  if (TPgRowType* t = CachedRowType([&key](const TPgRowType& t) { return t.Name() == key; })) return t;
  return DescribeRowType([&type_name](TPgRowType& t, TPgSQLConnection* on) { return t.Describe(on, type_name); });
}

TPgFieldType TPgSQLTypes::DetectDataType(int32_t type_oid, int32_t type_modifier,
                                         const TPgDetectOptions& options) {
  const bool use_unicode = connection_ != nullptr && connection_->UseUnicode();
  const bool pg_time_stamps = connection_ != nullptr && connection_->EnablePgTimeStamps();
  const bool interval_as_string = connection_ != nullptr && connection_->IntervalAsString();
  const bool geometrics = connection_ != nullptr && connection_->EnableGeometrics();
  TPgFieldType t;
  t.DataType = GetInternalType(type_oid, &t.ObjectType);
  // varchar(n) and char(n) count characters.
  const bool sized_in_characters = (t.DataType == dcString || t.DataType == dcPgBpChar) && type_modifier != -1;
  // The modifier is the declared length plus 4: varchar(20) arrives as 24. At -1 there is no
  // limit, and Length stays 0, which the second switch reads as unbounded.
  if (sized_in_characters) t.Length = type_modifier - 4;
  // Without Unicode the field holds the client encoding's bytes.
  const int char_bytes = sized_in_characters && connection_ != nullptr ? connection_->MaxCharBytes() : 1;
  // Precision sits above the low 16 bits, with 4 added to the whole: numeric(10,2) arrives as
  // 655366, and 655362 >> 16 is 10.
  if (t.DataType == dcPgNumeric && type_modifier != -1) {
    // The scale is a signed 11-bit number: numeric(3,-2) rounds to hundreds.
    t.Length = (type_modifier - 4) >> 16;
    // The xor and the subtraction extend the sign: a scale of -2 is stored as 2046, 2046 ^ 1024 is
    // 1022, and 1022 - 1024 is -2.
    t.Scale = (((type_modifier - 4) & 0x7FF) ^ 1024) - 1024;
  }

  // First pass: settles which types travel as text. Whatever it turns into dcString gets its final
  // code and length in the second pass.
  switch (t.DataType) {
    case dcGuid: t.Length = 38; break;
    case dcPgVoid:
      t.DataType = dcString;
      // The sub-code also keeps the zero length from being taken for unbounded text further down.
      t.SubDataType = dcPgVoid;
      break;
    case dcPgName:
      t.DataType = dcString;
      t.Length = 63;
      break;
    case dcPgChar:
      // One byte, which the server writes as "\ooo" above 127.
      t.DataType = dcString;
      t.Length = 4;
      break;
    case dcPgBpChar:
      t.DataType = dcString;
      t.Fixed = true;
      break;
    default:
      if (options.FieldsAsText || t.DataType == dcUnknown) {
        // Must come before DataType is overwritten. numeric(10,2) gives 12, the length of
        // "-99999999.99"; without a modifier the length stays 0 and the text is unbounded.
        if (t.DataType == dcPgNumeric && t.Length > 0) t.Length = NumericTextLength(t.Length, t.Scale);
        t.SubDataType = t.DataType;
        t.DataType = dcString;
      } else if (t.DataType == dcCursor) {
        if (options.CursorAsString) {
          t.SubDataType = dcCursor;
          t.DataType = dcString;
          t.Length = 63;
        }
      } else if ((t.DataType == dcPgInterval && interval_as_string) || (IsGeometric(t.DataType) && !geometrics)) {
        t.SubDataType = t.DataType;
        t.DataType = dcString;
      }
  }

  switch (t.DataType) {
    case dcString:
      if (t.Length == 0 && t.SubDataType != dcPgVoid) {
        if (options.UnknownAsString)
          t.Length = 8191;
        else
          t.DataType = dcMemo;
      }
      if (t.DataType == dcString) {
        // A field length counts to 65535 UTF-16 units; with Unicode a
        // character may take two.
        const int longest = use_unicode ? 65535 / 2 : 65535 / char_bytes;
        // From 255 on, a string stays one only with LongStrings and within the limit: 32767
        // characters with Unicode, or 16383 without it at four bytes a character. The 8191 set
        // above has to pass this test too.
        if (t.Length >= 255 && !(options.LongStrings && t.Length <= longest)) {
          t.DataType = dcMemo;
          t.SubDataType = dcString;
        } else if (t.Length >= 32 && !options.FlatBuffers) {
          t.DataType = dcExtString;
        }
        // Characters become bytes: without Unicode, varchar(100) at four bytes a character gives
        // 400. A memo keeps its character count.
        if (t.DataType != dcMemo) t.Length *= char_bytes;
      }
      if (use_unicode) {
        if (t.DataType == dcString)
          t.DataType = dcWideString;
        else if (t.DataType == dcMemo) {
          t.DataType = dcWideMemo;
          if (t.SubDataType == dcUnknown) t.SubDataType = dcWideString;
        } else if (t.DataType == dcExtString)
          t.DataType = dcExtWideString;
        // The server counts characters, the field UTF-16 units: a character
        // beyond the basic plane takes two.
        if (t.DataType == dcWideString || t.DataType == dcExtWideString) t.Length *= 2;
      }
      break;
    case dcMemo:
      if (use_unicode) t.DataType = dcWideMemo;
      break;
    case dcPgNumeric: {
      const bool fmt_bcd = options.EnableFMTBCD || (connection_ != nullptr && connection_->EnableFMTBCD());
      const bool bcd = options.EnableBCD || (connection_ != nullptr && connection_->EnableBCD());
      // Digits a value may have: numeric(3,-2) holds 99900, numeric(2,5) 0.00012.
      if (t.Scale < 0) {
        t.Length -= t.Scale;
        t.Scale = 0;
      } else if (t.Scale > t.Length) {
        t.Length = t.Scale;
      }
      // FMTBCD wins when both are on. It cuts numeric(40,35) to 32 digits with scale 32, as the
      // scale may not exceed the length; BCD would make it 18 and 4.
      if (fmt_bcd) {
        t.DataType = dcFMTBCD;
        t.Length = std::min(t.Length, 32);
        t.Scale = std::min(t.Scale, t.Length);
      } else if (bcd) {
        t.DataType = dcBCD;
        t.Length = std::min(t.Length, 18);
        t.Scale = std::min(t.Scale, 4);
      } else {
        t.DataType = dcFloat;
      }
      t.SubDataType = dcPgNumeric;
      break;
    }
    case dcPgSingle:
      t.DataType = dcFloat;
      t.SubDataType = dcPgSingle;
      break;
    case dcPgOid:
      t.DataType = options.OIDAsInt ? dcInt32 : dcPgLargeObject;
      // DataTypeToOID reads this sub-code, so an OID held as dcInt32 goes back as oid, not int4.
      t.SubDataType = dcPgOid;
      break;
    case dcPgDate:
      if (!pg_time_stamps) t.DataType = dcDate;
      break;
    case dcPgTime:
      if (!pg_time_stamps) t.DataType = dcTime;
      break;
    case dcPgTimeStamp:
      if (!pg_time_stamps) t.DataType = dcDateTime;
      break;
    case dcPgTimeStampTZ:
      t.DataType = pg_time_stamps ? dcPgTimeStamp : dcDateTime;
      t.SubDataType = dcPgTimeStampTZ;
      break;
    case dcPgTimeTZ:
      t.DataType = pg_time_stamps ? dcPgTime : dcTime;
      t.SubDataType = dcPgTimeTZ;
      break;
    default: break;
  }
  t.Size = SizeOf(t.DataType, t.Length);
  return t;
}

// Integer types the server lacks go to one that holds their range: dcInt8 to int2, dcUInt16 to
// int4, dcUInt32 to int8.
int32_t TPgSQLTypes::DataTypeToOID(TDataTypeCode data_type, TDataTypeCode sub_data_type) {
  switch (data_type) {
    case dcInt8:
    case dcInt16: return oid::Int2;
    case dcInt32: return sub_data_type == dcPgOid ? oid::Oid : oid::Int4;
    case dcUInt16: return oid::Int4;
    case dcFloat: return oid::Float8;
    case dcDate:
    case dcPgDate: return oid::Date;
    case dcTime:
    case dcPgTime: return sub_data_type == dcPgTimeTZ ? oid::TimeTZ : oid::Time;
    case dcPgTimeTZ: return oid::TimeTZ;
    case dcDateTime:
    case dcPgTimeStamp: return sub_data_type == dcPgTimeStampTZ ? oid::TimeStampTZ : oid::TimeStamp;
    case dcPgTimeStampTZ: return oid::TimeStampTZ;
    case dcBoolean: return oid::Bool;
    case dcInt64:
    case dcUInt32: return oid::Int8;
    case dcCurrency: return oid::Money;
    case dcBlob: return oid::Bytea;
    case dcMemo:
    case dcWideMemo: return oid::Text;
    case dcBCD:
    case dcFMTBCD:
    case dcPgNumeric: return oid::Numeric;
    case dcGuid: return oid::Uuid;
    case dcCursor: return oid::RefCursor;
    case dcPgLargeObject: return oid::Oid;
    case dcPgInterval: return oid::Interval;
    case dcPgPoint: return oid::Point;
    case dcPgLSeg: return oid::LSeg;
    case dcPgBox: return oid::Box;
    case dcPgPath: return oid::Path;
    case dcPgPolygon: return oid::Polygon;
    case dcPgCircle: return oid::Circle;
    // The plain, wide and extended string codes land here, as does any other code without a case.
    default: return oid::VarChar;
  }
}

}  // namespace pg

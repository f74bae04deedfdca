// The type map without a server: the field a column of each type becomes
// under the connection's and the record set's switches, and the OID a
// parameter of each code is sent as.
#include "dataaccess/postgresql/pg_sql_types.h"

#include <gtest/gtest.h>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_sql_connection.h"

namespace {

using namespace dataaccess;
using namespace pg;
namespace prop = dataaccess::prop;

// The switches a case turns on; everything else is off.
enum Switch : unsigned {
  // The values are distinct bits, so a row can join several with |. The four marked as connection
  // switches are set as properties of the connection, and the other eight go into
  // TPgDetectOptions.
  kNone = 0,
  kUnicode = 1,           // connection: UseUnicode
  kPgTimeStamps = 2,      // connection: EnablePgTimeStamps
  kIntervalAsString = 4,  // connection: IntervalAsString
  kGeometrics = 8,        // connection: EnableGeometrics
  kLongStrings = 16,
  kFlatBuffers = 32,
  kOIDAsInt = 64,
  kBCD = 128,
  kFMTBCD = 256,
  kCursorAsString = 512,
  kUnknownAsString = 1024,
  kFieldsAsText = 2048,
};

// The type modifier of a character type is the declared length plus 4, so varchar(20) arrives as
// 24. The rows for character(n) use the same helper, and a modifier of -1 in a row means that no
// length or precision was declared.
constexpr int32_t Varchar(int n) { return n + 4; }
// Precision sits above bit 16 and the scale in the low 11 bits as two's complement, with 4 added
// to the whole. numeric(10,2) gives 655360 + 2 + 4 = 655366. For numeric(3,-2) the scale is stored
// as 2046, and adding 4 carries out of the 11 bits, so a reader has to subtract the 4 before it
// splits the parts and then extend the sign.
constexpr int32_t Numeric(int precision, int scale) { return (precision << 16) + (scale & 0x7FF) + 4; }

// One row holds a column as the server describes it, the switches in force and the field expected
// from them.
struct Case {
  const char* what;
  int32_t oid;
  int32_t modifier;
  unsigned switches;
  // A sub code of 0 means that the main code says everything. Otherwise it keeps the server type
  // that the main code hides, as dcPgNumeric does behind dcFloat.
  TDataTypeCode data_type, sub_data_type;
  // Length counts characters or digits, while size counts bytes in the record, including a
  // string's terminator. varchar(20) has length 20 and size 21; under Unicode the length is 40 and
  // the size (40 + 1) * 2 = 82.
  int length, scale, size;
  // True in the character(n) rows and false for varchar and the other types.
  bool fixed;
};

// Bytes of a reference (blob, memo, value object, out-of-record string).
const int kRef = static_cast<int>(sizeof(void*));

// The string rows show when a value leaves the record: without flat buffers a Unicode length of 4
// stays inside, while 80 becomes a reference. A length of 300 turns into a memo unless long
// strings are on. The numeric rows pin the caps: BCD reduces numeric(30,6) to 18 and 4, and FMT
// BCD reduces numeric(40,35) to 32 and 32. numeric(3,-2) as FMT BCD needs 5 digits at scale 0, its
// three digits plus two zeros. Text without a declared length gets 8191 characters once it is read
// as a string.
const Case kCases[] = {
    {"varchar(20)", 1043, Varchar(20), kFlatBuffers, dcString, 0, 20, 0, 21, false},
    // Twenty characters may take forty UTF-16 units.
    {"varchar(20), Unicode", 1043, Varchar(20), kUnicode | kFlatBuffers, dcWideString, 0, 40, 0, 82, false},
    {"character(2), Unicode", 1042, Varchar(2), kUnicode, dcWideString, 0, 4, 0, 10, true},
    {"varchar(40), Unicode", 1043, Varchar(40), kUnicode, dcExtWideString, 0, 80, 0, kRef, false},
    {"varchar(40) kept out of the record", 1043, Varchar(40), kNone, dcExtString, 0, 40, 0, kRef, false},
    {"varchar(300)", 1043, Varchar(300), kFlatBuffers, dcMemo, dcString, 300, 0, kRef, false},
    {"varchar(300), long strings", 1043, Varchar(300), kLongStrings | kFlatBuffers, dcString, 0, 300, 0, 301, false},
    {"varchar", 1043, -1, kLongStrings, dcMemo, 0, 0, 0, kRef, false},
    {"varchar, Unicode", 1043, -1, kUnicode, dcWideMemo, dcWideString, 0, 0, kRef, false},
    {"varchar as string", 1043, -1, kUnknownAsString | kLongStrings, dcExtString, 0, 8191, 0, kRef, false},
    {"varchar as flat string", 1043, -1, kUnknownAsString | kLongStrings | kFlatBuffers, dcString, 0, 8191, 0, 8192,
     false},
    {"text", 25, -1, kNone, dcMemo, 0, 0, 0, kRef, false},
    {"text, Unicode", 25, -1, kUnicode, dcWideMemo, 0, 0, 0, kRef, false},
    {"numeric(10,2)", 1700, Numeric(10, 2), kNone, dcFloat, dcPgNumeric, 10, 2, 8, false},
    {"numeric(10,2), BCD", 1700, Numeric(10, 2), kBCD, dcBCD, dcPgNumeric, 10, 2, 8, false},
    {"numeric(10,2), FMT BCD", 1700, Numeric(10, 2), kFMTBCD, dcFMTBCD, dcPgNumeric, 10, 2, 34, false},
    {"numeric(30,6), BCD", 1700, Numeric(30, 6), kBCD, dcBCD, dcPgNumeric, 18, 4, 8, false},
    {"numeric(40,35), FMT BCD", 1700, Numeric(40, 35), kFMTBCD, dcFMTBCD, dcPgNumeric, 32, 32, 34, false},
    // As text the field holds the sign and the point besides the digits.
    {"numeric(10,2) as text", 1700, Numeric(10, 2), kFieldsAsText | kFlatBuffers, dcString, dcPgNumeric, 12, 2, 13,
     false},
    {"numeric(10) as text", 1700, Numeric(10, 0), kFieldsAsText | kFlatBuffers, dcString, dcPgNumeric, 11, 0, 12,
     false},
    {"numeric(1,1) as text", 1700, Numeric(1, 1), kFieldsAsText | kFlatBuffers, dcString, dcPgNumeric, 4, 1, 5,
     false},
    // Scales outside 0..precision: -99900 and -0.00012.
    {"numeric(3,-2) as text", 1700, Numeric(3, -2), kFieldsAsText | kFlatBuffers, dcString, dcPgNumeric, 6, -2, 7,
     false},
    {"numeric(2,5) as text", 1700, Numeric(2, 5), kFieldsAsText | kFlatBuffers, dcString, dcPgNumeric, 8, 5, 9,
     false},
    {"numeric(3,-2), FMT BCD", 1700, Numeric(3, -2), kFMTBCD, dcFMTBCD, dcPgNumeric, 5, 0, 34, false},
    {"numeric(2,5), FMT BCD", 1700, Numeric(2, 5), kFMTBCD, dcFMTBCD, dcPgNumeric, 5, 5, 34, false},
    {"numeric as text", 1700, -1, kFieldsAsText, dcMemo, dcPgNumeric, 0, 0, kRef, false},
    {"int4 as text", 23, -1, kFieldsAsText, dcMemo, dcInt32, 0, 0, kRef, false},
    {"character(5)", 1042, Varchar(5), kFlatBuffers, dcString, 0, 5, 0, 6, true},
    {"name", 19, -1, kFlatBuffers, dcString, 0, 63, 0, 64, false},
    // One byte, which the server writes as four characters above 127.
    {"\"char\"", 18, -1, kNone, dcString, 0, 4, 0, 5, false},
    {"uuid", 2950, -1, kNone, dcGuid, 0, 38, 0, 39, false},
    {"void", 2278, -1, kNone, dcString, dcPgVoid, 0, 0, 1, false},
    {"oid", 26, -1, kNone, dcPgLargeObject, dcPgOid, 0, 0, kRef, false},
    {"oid as integer", 26, -1, kOIDAsInt, dcInt32, dcPgOid, 0, 0, 4, false},
    {"xml", 142, -1, kNone, dcMemo, 0, 0, 0, kRef, false},
    {"xml as string", 142, -1, kUnknownAsString | kLongStrings | kFlatBuffers, dcString, 0, 8191, 0, 8192, false},
    {"float4", 700, -1, kNone, dcFloat, dcPgSingle, 0, 0, 8, false},
    {"int2", 21, -1, kNone, dcInt16, 0, 0, 0, 2, false},
    {"bool", 16, -1, kNone, dcBoolean, 0, 0, 0, 2, false},
    {"money", 790, -1, kNone, dcCurrency, 0, 0, 0, 8, false},
    {"date", 1082, -1, kNone, dcDate, 0, 0, 0, 8, false},
    {"date as object", 1082, -1, kPgTimeStamps, dcPgDate, 0, 0, 0, kRef, false},
    {"timestamptz", 1184, -1, kNone, dcDateTime, dcPgTimeStampTZ, 0, 0, 8, false},
    {"timestamptz as object", 1184, -1, kPgTimeStamps, dcPgTimeStamp, dcPgTimeStampTZ, 0, 0, kRef, false},
    {"timetz", 1266, -1, kNone, dcTime, dcPgTimeTZ, 0, 0, 8, false},
    {"timetz as object", 1266, -1, kPgTimeStamps, dcPgTime, dcPgTimeTZ, 0, 0, kRef, false},
    {"interval", 1186, -1, kNone, dcPgInterval, 0, 0, 0, kRef, false},
    {"interval as string", 1186, -1, kIntervalAsString, dcMemo, dcPgInterval, 0, 0, kRef, false},
    {"point as string", 600, -1, kNone, dcMemo, dcPgPoint, 0, 0, kRef, false},
    {"point as object", 600, -1, kGeometrics, dcPgPoint, 0, 0, 0, kRef, false},
    {"refcursor", 1790, -1, kNone, dcCursor, 0, 0, 0, kRef, false},
    {"refcursor as string", 1790, -1, kCursorAsString | kFlatBuffers, dcString, dcCursor, 63, 0, 64, false},
};

TEST(PgSQLTypes, ColumnTypesBecomeFields) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new connection for each row keeps the properties of one row from reaching the next.
    TPgSQLConnection connection;
    // Each property is written even when its switch is off, so the rows do not depend on the
    // connection's defaults.
    connection.SetProp(prop::UseUnicode, (c.switches & kUnicode) != 0);
    connection.SetProp(prop::EnablePgTimeStamps, (c.switches & kPgTimeStamps) != 0);
    connection.SetProp(prop::IntervalAsString, (c.switches & kIntervalAsString) != 0);
    connection.SetProp(prop::EnableGeometrics, (c.switches & kGeometrics) != 0);
    TPgDetectOptions options;
    options.LongStrings = (c.switches & kLongStrings) != 0;
    options.FlatBuffers = (c.switches & kFlatBuffers) != 0;
    options.OIDAsInt = (c.switches & kOIDAsInt) != 0;
    options.EnableBCD = (c.switches & kBCD) != 0;
    options.EnableFMTBCD = (c.switches & kFMTBCD) != 0;
    options.CursorAsString = (c.switches & kCursorAsString) != 0;
    options.UnknownAsString = (c.switches & kUnknownAsString) != 0;
    options.FieldsAsText = (c.switches & kFieldsAsText) != 0;
    // The field follows from the OID, the modifier and the two sets of switches alone; the
    // connection is not opened for it.
    const TPgFieldType t = connection.GetTypes().DetectDataType(c.oid, c.modifier, options);
    EXPECT_EQ(t.DataType, c.data_type);
    EXPECT_EQ(t.SubDataType, c.sub_data_type);
    EXPECT_EQ(t.Length, c.length);
    EXPECT_EQ(t.Scale, c.scale);
    EXPECT_EQ(t.Size, c.size);
    EXPECT_EQ(t.Fixed, c.fixed);
    // No row describes a composite type, so none may come back with an object type.
    EXPECT_EQ(t.ObjectType, nullptr);
  }
}

// The connection's BCD switches count as the record set's.
TEST(PgSQLTypes, TheConnectionsBcdSwitchesApply) {
  TPgSQLConnection connection;
  connection.SetProp(prop::EnableBCD, true);
  // The options are left at their defaults, so the BCD result can come only from the connection.
  // With the switch off the same column is dcFloat, as the numeric(10,2) row of the table shows.
  EXPECT_EQ(connection.GetTypes().DetectDataType(1700, Numeric(10, 2), TPgDetectOptions()).DataType, dcBCD);
  // EnableBCD is still on here, so this also pins the precedence: with both switches set, FMT BCD
  // wins.
  connection.SetProp(prop::EnableFMTBCD, true);
  EXPECT_EQ(connection.GetTypes().DetectDataType(1700, Numeric(10, 2), TPgDetectOptions()).DataType, dcFMTBCD);
}

// Checks the opposite direction, from a parameter's codes to the OID sent. The function is static,
// so no connection is needed.
TEST(PgSQLTypes, ParameterCodesBecomeOIDs) {
  struct OidCase {
    TDataTypeCode data_type, sub_data_type;
    int32_t oid;
  };
  // Where a main code has two server types, the sub code decides: dcDateTime is sent as 1114, but
  // as 1184 with dcPgTimeStampTZ. Unsigned integers go to the next wider signed type so that their
  // upper half fits: dcUInt16 becomes 23 and dcUInt32 becomes 20. dcInt8 uses the two-byte type
  // 21, and dcUnknown is sent as 1043 like the strings.
  const OidCase cases[] = {
      {dcInt8, 0, 21},         {dcInt16, 0, 21},           {dcInt32, 0, 23},         {dcInt32, dcPgOid, 26},
      {dcUInt16, 0, 23},       {dcFloat, 0, 701},          {dcDate, 0, 1082},        {dcPgDate, 0, 1082},
      {dcTime, 0, 1083},       {dcTime, dcPgTimeTZ, 1266}, {dcPgTime, 0, 1083},      {dcPgTimeTZ, 0, 1266},
      {dcDateTime, 0, 1114},   {dcDateTime, dcPgTimeStampTZ, 1184},                  {dcPgTimeStamp, 0, 1114},
      {dcPgTimeStampTZ, 0, 1184},                          {dcBoolean, 0, 16},       {dcInt64, 0, 20},
      {dcUInt32, 0, 20},       {dcCurrency, 0, 790},       {dcBlob, 0, 17},          {dcMemo, 0, 25},
      {dcWideMemo, 0, 25},     {dcBCD, 0, 1700},           {dcFMTBCD, 0, 1700},      {dcPgNumeric, 0, 1700},
      {dcGuid, 0, 2950},       {dcCursor, 0, 1790},        {dcPgLargeObject, 0, 26}, {dcPgInterval, 0, 1186},
      {dcPgPoint, 0, 600},     {dcPgLSeg, 0, 601},         {dcPgBox, 0, 603},        {dcPgPath, 0, 602},
      {dcPgPolygon, 0, 604},   {dcPgCircle, 0, 718},       {dcString, 0, 1043},      {dcWideString, 0, 1043},
      {dcExtString, 0, 1043},  {dcUnknown, 0, 1043},
  };
  for (const OidCase& c : cases)
    EXPECT_EQ(TPgSQLTypes::DataTypeToOID(c.data_type, c.sub_data_type), c.oid)
        << c.data_type << "/" << c.sub_data_type;
}

// Every row of the OID table, and the OID a parameter of that code is sent
// as (the string and integer codes that share an OID aside).
TEST(PgSQLTypes, EveryListedOidHasItsCode) {
  TPgSQLConnection connection;
  // These are the codes before any switch is applied. OID 1082 is dcPgDate here, although
  // DetectDataType turns it into dcDate unless date objects are enabled.
  const struct {
    int32_t oid;
    TDataTypeCode code;
  } table[] = {
      {16, dcBoolean},  {17, dcBlob},      {18, dcPgChar},   {19, dcPgName},      {20, dcInt64},
      {21, dcInt16},    {23, dcInt32},     {25, dcMemo},     {26, dcPgOid},       {600, dcPgPoint},
      {601, dcPgLSeg},  {602, dcPgPath},   {603, dcPgBox},   {604, dcPgPolygon},  {700, dcPgSingle},
      {701, dcFloat},   {718, dcPgCircle}, {790, dcCurrency}, {1042, dcPgBpChar}, {1043, dcString},
      {1082, dcPgDate}, {1083, dcPgTime},  {1114, dcPgTimeStamp}, {1184, dcPgTimeStampTZ},
      {1186, dcPgInterval}, {1266, dcPgTimeTZ}, {1700, dcPgNumeric}, {1790, dcCursor}, {2278, dcPgVoid},
      {2950, dcGuid},
  };
  for (const auto& row : table) {
    EXPECT_EQ(connection.GetTypes().GetInternalType(row.oid), row.code) << row.oid;
    // These codes are left out of the way back, because their parameters may go out under the OID
    // of a related type. dcPgOid, for instance, was tested above as a sub code of dcInt32 and not
    // as a main code.
    const bool shared = row.code == dcPgChar || row.code == dcPgName || row.code == dcPgBpChar ||
                        row.code == dcPgVoid || row.code == dcPgSingle || row.code == dcPgOid;
    if (!shared) {
      EXPECT_EQ(TPgSQLTypes::DataTypeToOID(row.code, 0), row.oid) << row.oid;
    }
  }
}

// Without composites every type the map does not list is unknown, and no
// server is asked (the connection is closed).
TEST(PgSQLTypes, UnlistedTypesAreUnknownWithoutComposites) {
  TPgSQLConnection connection;
  // 142 is the xml type, which the map leaves unlisted although DetectDataType still makes a memo
  // of it. The other numbers are likewise absent from the table above.
  for (int32_t oid : {71, 142, 10000, 65536}) {
    // The pointer starts at a non-null dummy that is not dereferenced. If the call left its output
    // alone, the dummy would survive and the null check below would fail.
    dataaccess::TObjectType* object_type = reinterpret_cast<dataaccess::TObjectType*>(1);
    EXPECT_EQ(connection.GetTypes().GetInternalType(oid, &object_type), dcUnknown) << oid;
    EXPECT_EQ(object_type, nullptr);
  }
}

}  // namespace

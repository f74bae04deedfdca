// The numbered property identifiers through which components set and read
// driver options (SetProp / GetProp with Variant values). 1-54 belong to the
// abstract driver classes, 101-103 to the PostgreSQL dataset service,
// 1001-1028 to the PostgreSQL driver classes (and name its provider
// options). A class handles its own identifiers and passes the others to
// its parent; the root of each family rejects the rest with an assertion
// failure whose text is the identifier in decimal.
#pragma once

#include <cstdint>

namespace dataaccess {

using TCRPropId = int32_t;

namespace prop {

// General identifiers.
inline constexpr TCRPropId Username = 1;
inline constexpr TCRPropId AutoCommit = 5;
inline constexpr TCRPropId ScanParams = 11;
inline constexpr TCRPropId RowsAffected = 13;
inline constexpr TCRPropId UniDirectional = 20;
inline constexpr TCRPropId FetchRows = 21;
inline constexpr TCRPropId FetchAll = 22;
inline constexpr TCRPropId RecordCount = 23;
inline constexpr TCRPropId Executing = 24;
inline constexpr TCRPropId LongStrings = 25;
inline constexpr TCRPropId EnableEmptyStrings = 26;
inline constexpr TCRPropId FlatBuffers = 27;
inline constexpr TCRPropId ConvertEOL = 28;
inline constexpr TCRPropId IndexFieldNames = 29;
inline constexpr TCRPropId CompressBlobMode = 30;
inline constexpr TCRPropId DisconnectedMode = 31;
inline constexpr TCRPropId DisableParamScan = 32;
inline constexpr TCRPropId Unused33 = 33;  // accepted and ignored by commands
inline constexpr TCRPropId QuoteNames = 34;
inline constexpr TCRPropId IsolationLevel = 35;
inline constexpr TCRPropId ReadOnly = 37;
inline constexpr TCRPropId Database = 38;
inline constexpr TCRPropId Port = 39;
inline constexpr TCRPropId EmptyStringParamSize = 40;
inline constexpr TCRPropId EnableBCD = 41;
inline constexpr TCRPropId EnableFMTBCD = 42;
inline constexpr TCRPropId OutParamsReady = 43;
inline constexpr TCRPropId DataSetReadOnly = 44;
inline constexpr TCRPropId IsStoredProc = 45;
inline constexpr TCRPropId RowsAffectedValid = 46;
inline constexpr TCRPropId LockFetchAll = 47;
inline constexpr TCRPropId DefaultSortType = 48;
inline constexpr TCRPropId LastInsertId = 49;
inline constexpr TCRPropId ExtendedFieldsInfo = 51;
inline constexpr TCRPropId DefaultValues = 52;
inline constexpr TCRPropId FieldsOrigin = 53;
inline constexpr TCRPropId DescribeParams = 54;
// Whether the last execution ran a savepoint command (set, released or gone
// back to one): the savepoints the server holds may have changed.
inline constexpr TCRPropId RanSavepointCommand = 55;
// Whether it went back to a savepoint (or ran a ROLLBACK).
inline constexpr TCRPropId RanSavepointRollback = 56;

// PostgreSQL dataset service.
inline constexpr TCRPropId AutoDeleteBlob = 101;
inline constexpr TCRPropId KeySequence = 102;
inline constexpr TCRPropId SequenceMode = 103;

// PostgreSQL driver classes; also the provider's option names.
inline constexpr TCRPropId Schema = 1001;
inline constexpr TCRPropId UseUnicode = 1002;
inline constexpr TCRPropId Charset = 1003;
inline constexpr TCRPropId ConnectionTimeout = 1004;
inline constexpr TCRPropId EnablePgTimeStamps = 1005;
inline constexpr TCRPropId IntervalAsString = 1006;
inline constexpr TCRPropId EnableGeometrics = 1007;
inline constexpr TCRPropId EnableComposites = 1008;
inline constexpr TCRPropId UnpreparedExecute = 1009;
inline constexpr TCRPropId OIDAsInt = 1010;
inline constexpr TCRPropId CacheBlobs = 1011;
inline constexpr TCRPropId DeferredBlobRead = 1012;
inline constexpr TCRPropId CommandTimeout = 1013;
inline constexpr TCRPropId CursorAsString = 1014;
inline constexpr TCRPropId UnknownAsString = 1015;
inline constexpr TCRPropId ProtocolVersion = 1017;
inline constexpr TCRPropId SSLMode = 1018;
inline constexpr TCRPropId SSLCACert = 1019;
inline constexpr TCRPropId SSLCert = 1020;
inline constexpr TCRPropId SSLKey = 1021;
inline constexpr TCRPropId SSLCipherList = 1022;
inline constexpr TCRPropId FieldsAsText = 1023;
inline constexpr TCRPropId BufferSize = 1025;
inline constexpr TCRPropId TextMode = 1026;
inline constexpr TCRPropId UseParamTypes = 1027;
inline constexpr TCRPropId CursorWithHold = 1028;

}  // namespace prop

// Raises the assertion failure of a family root for an identifier that no
// class of the chain handles; `unit` names the root's unit.
[[noreturn]] void RaiseUnknownProp(const char* unit, int line, TCRPropId prop);

}  // namespace dataaccess

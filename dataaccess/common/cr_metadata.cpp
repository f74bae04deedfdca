/*
 * Answers metadata requests with an in-memory table. GetMetaData binds the connection and
 * transaction to the record set, normalizes the kind and dispatches to one getter. The getters for
 * kinds and restrictions follow one order: lay out the fields of mem_data_, open it, allocate the
 * row buffer, then initialize, fill and append each row, and go back to the beginning. The
 * returned table is mem_data_ itself, still owned by this object, so the next layout wipes the
 * previous answer.
 */
#include "dataaccess/common/cr_metadata.h"

#include <initializer_list>

#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/sql_info.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"
#include "platform/core/variant.h"

namespace dataaccess {

namespace {

// Being noreturn, it lets the getters that only raise omit a return value.
[[noreturn]] void Unsupported() { throw platform::Exception(u"Unsupported metadata kind"); }

// " Tables " becomes "tables", the form that the exact comparisons in this code expect.
String Normalized(const String& kind) { return platform::AnsiLowerCase(platform::Trim(kind)); }

// Restriction names by lower-cased kind.
const std::initializer_list<const char16_t*>* RestrictionNames(const String& kind) {
  // These lists are static because the function returns a pointer to one of them. Their order is
  // the order in which the names are reported.
  static const std::initializer_list<const char16_t*> restrictions = {u"METADATA_NAME"};
  static const std::initializer_list<const char16_t*> tables = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME",
                                                                u"TABLE_TYPE"};
  static const std::initializer_list<const char16_t*> columns = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME",
                                                                 u"COLUMN_NAME"};
  static const std::initializer_list<const char16_t*> procedures = {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA",
                                                                    u"PROCEDURE_NAME", u"PROCEDURE_TYPE"};
  static const std::initializer_list<const char16_t*> procedure_parameters = {
      u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PARAMETER_NAME"};
  static const std::initializer_list<const char16_t*> indexes = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME",
                                                                 u"INDEX_NAME"};
  static const std::initializer_list<const char16_t*> constraints = {
      u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"CONSTRAINT_TYPE"};
  if (kind == u"restrictions") return &restrictions;
  if (kind == u"tables") return &tables;
  if (kind == u"columns") return &columns;
  if (kind == u"procedures") return &procedures;
  if (kind == u"procedureparameters") return &procedure_parameters;
  if (kind == u"indexes" || kind == u"indexcolumns") return &indexes;
  if (kind == u"constraints") return &constraints;
  // Kinds without restrictions, such as "metadatakinds", and unknown kinds end up here alike.
  return nullptr;
}

}  // namespace

// ---- TDataHelper -----------------------------------------------------------------

TDataHelper::~TDataHelper() { FreeBuffer(); }

// Call it after the layout is complete, since the buffer is made for the fields the data has at
// that moment. An earlier buffer is released first.
void TDataHelper::AllocBuffer() {
  FreeBuffer();
  rec_buf_ = data_->AllocRecBuf();
  data_->InitRecord(rec_buf_);
}

// Complex values go before the buffer that refers to them. Clearing the pointer makes a second
// call harmless, which matters because BeginLayout, AllocBuffer and the destructor all call this.
void TDataHelper::FreeBuffer() {
  if (rec_buf_ == nullptr) return;
  if (owns_values_) data_->FreeComplexFields(rec_buf_, true);
  owns_values_ = false;
  data_->FreeRecBuf(rec_buf_);
  rec_buf_ = nullptr;
}

// Prepares the same buffer for another row and needs AllocBuffer first. Values still owned here
// belong to a row that was never appended, so they are freed before the buffer is overwritten.
void TDataHelper::InitRecord() {
  if (owns_values_) data_->FreeComplexFields(rec_buf_, true);
  owns_values_ = false;
  data_->InitRecord(rec_buf_);
  if (data_->HasComplexFields()) {
    data_->CreateComplexFields(rec_buf_, true);
    owns_values_ = true;
  }
}

void TDataHelper::AppendRecord() {
  data_->AppendRecord(rec_buf_);
  // The values now belong to the stored row, so the next InitRecord or FreeBuffer must not free
  // them. If the append raises, the flag stays set and they are still released here.
  owns_values_ = false;
}

// Fetches first and tests for the end afterwards, so the buffer holds a row to use only when this
// returns true.
bool TDataHelper::NextRecord() {
  data_->GetNextRecord(rec_buf_);
  return !data_->Eof();
}

void TDataHelper::SetFieldValue(int field_no, const Variant& value) {
  data_->PutFieldAsVariant(field_no, rec_buf_, value);
}

// ---- TCRMetaData ---------------------------------------------------------------------

TCRMetaData::TCRMetaData() : mem_data_(std::make_unique<TMemData>()) {
  // The layout methods add the fields by hand and call InitFields themselves through EndLayout.
  mem_data_->SetAutoInitFields(false);
  mem_data_helper_ = std::make_unique<TDataHelper>(mem_data_.get());
}

// The helpers go first: their destructors release row buffers through the data objects they point
// to.
TCRMetaData::~TCRMetaData() {
  mem_data_helper_.reset();
  record_set_helper_.reset();
  record_set_.reset();
  mem_data_.reset();
}

// Made on first use, with both properties set before anyone can open it; later calls return the
// same object.
TCRRecordSet* TCRMetaData::RecordSet() {
  if (!record_set_) {
    record_set_ = CreateRecordSet();
    record_set_->SetProp(prop::FetchAll, true);
    record_set_->SetProp(prop::FlatBuffers, false);
  }
  return record_set_.get();
}

TDataHelper& TCRMetaData::RecordSetHelper() {
  if (!record_set_helper_) record_set_helper_ = std::make_unique<TDataHelper>(RecordSet());
  return *record_set_helper_;
}

TData* TCRMetaData::GetMetaData(TCRConnection* connection, TCRTransaction* transaction, const String& metadata_kind,
                                TStrings* restrictions) {
  // Set again for every request, as the record set outlives the call and would otherwise keep the
  // previous connection.
  RecordSet()->SetConnection(connection);
  RecordSet()->SetTransaction(transaction);
  return InternalGetMetaData(Normalized(metadata_kind), restrictions);
}

// Expects a kind already trimmed and lower-cased; "Tables" would match nothing and raise. An empty
// kind yields the list of kinds.
TData* TCRMetaData::InternalGetMetaData(const String& kind, TStrings* restrictions) {
  if (kind.empty() || kind == u"metadatakinds") return GetMetaDataKinds();
  if (kind == u"restrictions") return GetRestrictions(restrictions);
  if (kind == u"tables") return GetTables(restrictions);
  if (kind == u"columns") return GetColumns(restrictions);
  if (kind == u"procedures") return GetProcedures(restrictions);
  if (kind == u"procedureparameters") return GetProcedureParameters(restrictions);
  if (kind == u"indexes") return GetIndexes(restrictions);
  if (kind == u"indexcolumns") return GetIndexColumns(restrictions);
  if (kind == u"constraints") return GetConstraints(restrictions);
  if (kind == u"databases") return GetDatabases(restrictions);
  if (kind == u"datatypes") return GetDataTypes(restrictions);
  if (kind == u"users") return GetUsers(restrictions);
  if (kind == u"roles") return GetRoles(restrictions);
  if (kind == u"userdefinedtypes") return GetUserDefinedTypes(restrictions);
  if (kind == u"packages") return GetPackages(restrictions);
  Unsupported();
}

// Fills a temporary list, so a failure on the way leaves the caller's list as it was.
void TCRMetaData::GetMetaDataKindsList(TStrings* list) {
  platform::TStringList tmp;
  InternalGetMetaDataKindsList(&tmp);
  list->Assign(&tmp);
}

void TCRMetaData::GetRestrictionsList(TStrings* list, const String& metadata_kind) {
  platform::TStringList tmp;
  InternalGetRestrictionsList(&tmp, Normalized(metadata_kind));
  list->Assign(&tmp);
}

// Databases, data types, users, roles, user-defined types and packages are dispatched too but not
// listed here, because their getters in this class raise.
void TCRMetaData::InternalGetMetaDataKindsList(TStrings* list) {
  list->Clear();
  for (const char16_t* kind : {u"MetaDataKinds", u"Restrictions", u"Tables", u"Columns", u"Procedures",
                               u"ProcedureParameters", u"Indexes", u"IndexColumns", u"Constraints"})
    list->Add(kind);
}

// An unknown kind gives an empty list, not an error. The kind must already be normalized.
void TCRMetaData::InternalGetRestrictionsList(TStrings* list, const String& metadata_kind) {
  list->Clear();
  if (const auto* names = RestrictionNames(metadata_kind))
    for (const char16_t* name : *names) list->Add(name);
}

TData* TCRMetaData::GetMetaDataKinds() {
  platform::TStringList kinds;
  InternalGetMetaDataKindsList(&kinds);
  CreateMetaDataKindsFields();
  mem_data_->Open();
  mem_data_helper_->AllocBuffer();
  for (int i = 0; i < kinds.Count(); ++i) {
    mem_data_helper_->InitRecord();
    // Field numbers start at 1, as AddField assigns them.
    mem_data_helper_->SetFieldValue(1, kinds.Strings(i));
    mem_data_helper_->AppendRecord();
  }
  mem_data_->SetToBegin();
  return mem_data_.get();
}

// Without a kind, or with null restrictions, it lists the restrictions of every reported kind.
// With the lists of this class that makes 30 rows: 1 for Restrictions, 4 for each of six kinds, 5
// for Constraints and none for MetaDataKinds.
TData* TCRMetaData::GetRestrictions(TStrings* restrictions) {
  String kind;
  if (restrictions != nullptr) {
    kind = Normalized(restrictions->Values(u"METAINFO_NAME"));
    // METAINFO_NAME takes precedence; METADATA_NAME counts only when the former is blank.
    if (kind.empty()) kind = Normalized(restrictions->Values(u"METADATA_NAME"));
  }
  CreateRestrictionsFields();
  mem_data_->Open();
  mem_data_helper_->AllocBuffer();
  auto append = [this](const String& kind_name, TStrings& names) {
    for (int i = 0; i < names.Count(); ++i) {
      mem_data_helper_->InitRecord();
      mem_data_helper_->SetFieldValue(1, kind_name);
      mem_data_helper_->SetFieldValue(2, names.Strings(i));
      mem_data_helper_->AppendRecord();
    }
  };
  platform::TStringList names;
  if (!kind.empty()) {
    InternalGetRestrictionsList(&names, kind);
    // Here the rows carry the normalized name, "tables", whereas the full listing below keeps the
    // spelling "Tables".
    append(kind, names);
  } else {
    platform::TStringList kinds;
    InternalGetMetaDataKindsList(&kinds);
    for (int k = 0; k < kinds.Count(); ++k) {
      // The list can be reused because the call clears it before adding names.
      InternalGetRestrictionsList(&names, Normalized(kinds.Strings(k)));
      append(kinds.Strings(k), names);
    }
  }
  mem_data_->SetToBegin();
  return mem_data_.get();
}

TData* TCRMetaData::GetDatabases(TStrings*) { Unsupported(); }
TData* TCRMetaData::GetDataTypes(TStrings*) { Unsupported(); }
TData* TCRMetaData::GetUsers(TStrings*) { Unsupported(); }
TData* TCRMetaData::GetRoles(TStrings*) { Unsupported(); }
TData* TCRMetaData::GetUserDefinedTypes(TStrings*) { Unsupported(); }
TData* TCRMetaData::GetPackages(TStrings*) { Unsupported(); }

// ---- Layouts ------------------------------------------------------------------------------

void TCRMetaData::BeginLayout() {
  // The buffer is released while the data still has the fields it was allocated for; only then are
  // the data closed and the fields dropped.
  mem_data_helper_->FreeBuffer();
  mem_data_->Close();
  mem_data_->ClearFields();
}

// Runs once, after the last AddField, so that it sees the complete field list.
void TCRMetaData::EndLayout() { mem_data_->InitFields(); }

// A length of -1 means none: the default size is computed with 0 and the descriptor's length is
// left alone. A positive length must fit in 16 bits, or the casts would cut it.
void TCRMetaData::AddField(const String& name, TDataTypeCode data_type, int length) {
  std::unique_ptr<TFieldDesc> field = mem_data_->GetFieldDescType()();
  field->SetName(name);
  field->SetActualName(name);
  field->SetDataType(data_type);
  field->SetSize(DefaultFieldSize(data_type, static_cast<uint16_t>(length > 0 ? length : 0)));
  if (length > 0) field->SetLength(static_cast<uint16_t>(length));
  // Taken before the field is added, so the first gets 1 and the next 2. Reordering AddField calls
  // therefore renumbers the fields that SetFieldValue addresses.
  field->SetFieldNo(static_cast<uint16_t>(mem_data_->FieldCount() + 1));
  mem_data_->Fields().Add(std::move(field));
}

void TCRMetaData::CreateMetaDataKindsFields() {
  BeginLayout();
  AddField(u"METADATA_NAME", dcString, 50);
  EndLayout();
}

void TCRMetaData::CreateRestrictionsFields() {
  BeginLayout();
  AddField(u"METADATA_NAME", dcString, 50);
  AddField(u"RESTRICTION_NAME", dcString, 50);
  EndLayout();
}

void TCRMetaData::CreateTablesFields() {
  BeginLayout();
  AddField(u"TABLE_CATALOG", dcString, 100);
  AddField(u"TABLE_SCHEMA", dcString, 100);
  AddField(u"TABLE_NAME", dcString, 100);
  AddField(u"TABLE_TYPE", dcString, 50);
  EndLayout();
}

// The first four fields carry the same names as the restrictions of this kind. POSITION is field 5
// and DEFAULT_VALUE field 11.
void TCRMetaData::CreateColumnsFields() {
  BeginLayout();
  AddField(u"TABLE_CATALOG", dcString, 100);
  AddField(u"TABLE_SCHEMA", dcString, 100);
  AddField(u"TABLE_NAME", dcString, 100);
  AddField(u"COLUMN_NAME", dcString, 100);
  AddField(u"POSITION", dcInt32, -1);
  AddField(u"DATA_TYPE", dcString, 50);
  AddField(u"DATA_LENGTH", dcInt32, -1);
  AddField(u"DATA_PRECISION", dcInt32, -1);
  AddField(u"DATA_SCALE", dcInt32, -1);
  AddField(u"NULLABLE", dcInt32, -1);
  AddField(u"DEFAULT_VALUE", dcMemo, -1);
  EndLayout();
}

void TCRMetaData::CreateProceduresFields() {
  BeginLayout();
  AddField(u"PROCEDURE_CATALOG", dcString, 100);
  AddField(u"PROCEDURE_SCHEMA", dcString, 100);
  AddField(u"PROCEDURE_NAME", dcString, 100);
  AddField(u"PROCEDURE_TYPE", dcString, 50);
  EndLayout();
}

// DIRECTION at field 6 shifts the type fields: DATA_TYPE is number 7 here but 6 in the columns
// layout.
void TCRMetaData::CreateProcedureParametersFields() {
  BeginLayout();
  AddField(u"PROCEDURE_CATALOG", dcString, 100);
  AddField(u"PROCEDURE_SCHEMA", dcString, 100);
  AddField(u"PROCEDURE_NAME", dcString, 100);
  AddField(u"PARAMETER_NAME", dcString, 100);
  AddField(u"POSITION", dcInt32, -1);
  AddField(u"DIRECTION", dcString, 10);
  AddField(u"DATA_TYPE", dcString, 50);
  AddField(u"DATA_LENGTH", dcInt32, -1);
  AddField(u"DATA_PRECISION", dcInt32, -1);
  AddField(u"DATA_SCALE", dcInt32, -1);
  EndLayout();
}

void TCRMetaData::CreateIndexesFields() {
  BeginLayout();
  AddField(u"TABLE_CATALOG", dcString, 100);
  AddField(u"TABLE_SCHEMA", dcString, 100);
  AddField(u"TABLE_NAME", dcString, 100);
  AddField(u"INDEX_CATALOG", dcString, 100);
  AddField(u"INDEX_SCHEMA", dcString, 100);
  AddField(u"INDEX_NAME", dcString, 100);
  AddField(u"UNIQUE", dcInt32, -1);
  EndLayout();
}

// Fields 1 to 6 match the indexes layout; from 7 on they differ, with COLUMN_NAME where that one
// has UNIQUE.
void TCRMetaData::CreateIndexColumnsFields() {
  BeginLayout();
  AddField(u"TABLE_CATALOG", dcString, 100);
  AddField(u"TABLE_SCHEMA", dcString, 100);
  AddField(u"TABLE_NAME", dcString, 100);
  AddField(u"INDEX_CATALOG", dcString, 100);
  AddField(u"INDEX_SCHEMA", dcString, 100);
  AddField(u"INDEX_NAME", dcString, 100);
  AddField(u"COLUMN_NAME", dcString, 100);
  AddField(u"COLUMN_POSITION", dcInt32, -1);
  AddField(u"SORT_ORDER", dcString, 4);
  EndLayout();
}

// The index fields come last here, as 6 to 8, not as 4 to 6 as in the index layouts.
void TCRMetaData::CreateConstraintsFields() {
  BeginLayout();
  AddField(u"TABLE_CATALOG", dcString, 100);
  AddField(u"TABLE_SCHEMA", dcString, 100);
  AddField(u"TABLE_NAME", dcString, 100);
  AddField(u"CONSTRAINT_NAME", dcString, 100);
  AddField(u"CONSTRAINT_TYPE", dcString, 100);
  AddField(u"INDEX_CATALOG", dcString, 100);
  AddField(u"INDEX_SCHEMA", dcString, 100);
  AddField(u"INDEX_NAME", dcString, 100);
  EndLayout();
}

void TCRMetaData::CreateDatabasesFields() {
  BeginLayout();
  AddField(u"DATABASE_NAME", dcString, 100);
  EndLayout();
}

// Appends one condition to where_text. With operator_ "=", column C and a value normalized to EMP,
// an empty text becomes C = 'EMP', and a further condition is joined with AND. An empty value adds
// nothing unless add_null is set, in which case it gives C IS NULL.
void TCRMetaData::AddWhere(String& where_text, const String& column_name, bool add_null, const String& value) {
  if (!add_null && value.empty()) return;
  const String normalized = RecordSet()->GetCommand()->SQLInfo()->NormalizeName(value, false, true);
  // A value that is not empty can still normalize to nothing; without add_null it sets no
  // condition either.
  if (!add_null && normalized.empty()) return;
  if (!where_text.empty()) where_text += u" AND ";
  if (!value.empty())
    where_text += column_name + u" " + operator_ + u" " + platform::QuotedStr(normalized);
  else
    where_text += column_name + u" IS NULL";
}

}  // namespace dataaccess

// The PostgreSQL dataset service, its SQL generator and its updater.
#include "dataaccess/components/pg_dataset_service.h"

#include <algorithm>
#include <cmath>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/common/data.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_update_sql.h"
#include "dataaccess/components/sql_clauses.h"
#include "dataaccess/components/uni.h"
#include "dataaccess/components/uni_sql_monitor.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "dataaccess/postgresql/pg_time_zone.h"
#include "dataaccess/postgresql/pg_sql_types.h"
#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace uni {

using namespace platform;
namespace prop = dataaccess::prop;

namespace {

constexpr const char16_t kCRLF[] = u"\r\n";
constexpr const char16_t kInexactRowValue[] =
    u"Field '%s' cannot identify its row: the record holds its value less exactly than the server";
constexpr int kKeywordFor = 111;
constexpr int64_t kMicrosPerDay = 86400000000LL;

// Whether the date-time a record holds stands for one value of a column
// that keeps `digits` fractional digits of a second: far from 1899 a
// date-time cannot tell microseconds apart.
bool HoldsOneTimeStamp(double value, int digits) {
  int32_t days = 0;
  int64_t ticks = 0;
  pg::TPgTimeStamp::FromDateTime(value, days, ticks);
  int64_t step = 1;
  for (int i = std::clamp(digits, 0, 6); i < 6; ++i) step *= 10;
  for (const int64_t shift : {-step, step}) {
    int32_t d = days;
    int64_t t = ticks + shift;
    if (t < 0) {
      --d;
      t += kMicrosPerDay;
    } else if (t >= kMicrosPerDay) {
      ++d;
      t -= kMicrosPerDay;
    }
    if (pg::TPgTimeStamp::ToDateTime(d, t) == value) return false;
  }
  return true;
}

// Whether a local time a time stamp with zone was read as stands for one
// moment: in the hour a clock is set back it stands for two.
bool HoldsOneMoment(double local) {
  if (local < 1) return true;  // the date-time's arithmetic below holds from 1899 on
  const int32_t offset = pg::LocalOffsetAt(local);
  for (const double hours : {-3.0, 3.0}) {
    const int32_t other = pg::UtcOffsetAt(local - offset / 86400.0 + hours / 24);
    if (other != offset && pg::UtcOffsetAt(local - other / 86400.0) == other) return false;
  }
  return true;
}

// Whether a BCD value may have lost digits when read: a numeric's value is
// cut to 64 digits, 63 of them after the point.
bool MayBeCutBcd(const String& text) {
  size_t digits = 0;
  size_t places = 0;
  bool leading = true;
  bool fraction = false;
  for (const char16_t ch : text) {
    if (ch >= u'0' && ch <= u'9') {
      if (fraction) ++places;
      if (leading && ch == u'0' && !fraction) continue;
      leading = false;
      ++digits;
    } else if (ch != u'-' && ch != u'+') {
      fraction = true;
    }
  }
  return places >= 63 || digits >= 64;
}

// The declared scale of a numeric type modifier (negative rounds to tens).
int NumericScale(int32_t modifier) { return (((modifier - 4) & 0x7FF) ^ 1024) - 1024; }

// Whether a double stands for one value of a numeric column of `scale`
// decimals: values one unit of the scale apart are two doubles.
bool HoldsOneNumeric(double value, int scale) {
  const double magnitude = std::fabs(value);
  return std::nextafter(magnitude, HUGE_VAL) - magnitude < std::pow(10.0, -scale);
}

// The record-set settings an update query takes over from its dataset, in
// the order they are copied; the command keeps those of them it owns.
constexpr dataaccess::TCRPropId kCopiedRecordSetProps[] = {prop::OIDAsInt,       prop::CacheBlobs,
                                                           prop::CommandTimeout, prop::UnknownAsString,
                                                           prop::UnpreparedExecute, prop::UseParamTypes};
constexpr dataaccess::TCRPropId kCopiedCommandProps[] = {prop::OIDAsInt, prop::CommandTimeout,
                                                         prop::UnpreparedExecute, prop::UseParamTypes};

std::unique_ptr<dataaccess::TSQLParser> NewPgParser(const String& text) { return std::make_unique<pg::TPgParser>(text); }

// Text in front of the first FOR keyword outside parentheses, or of the
// semicolon that ends the statement.
String CutAtOuterFor(const String& text) {
  pg::TPgParser parser(text);
  parser.SetOmitBlank(true);
  parser.SetOmitComment(true);
  int depth = 0;
  String lexem;
  for (int code = parser.GetNext(lexem); code != dataaccess::lxEnd; code = parser.GetNext(lexem)) {
    if (lexem == u"(") {
      ++depth;
    } else if (lexem == u")") {
      --depth;
    } else if (depth == 0 && (code == kKeywordFor || lexem == u";")) {
      return text.substr(0, static_cast<size_t>(parser.PrevPos()));
    }
  }
  return text;
}

// Whether a user statement (the dataset's or its update object's) replaces
// the generated one.
bool HasUserSQL(TCustomDADataSet* ds, TStatementType type) {
  if (TStrings* own = ds->UpdateSQL(type); own != nullptr && !Trim(own->Text()).empty()) return true;
  if (TCustomDAUpdateSQL* u = ds->UpdateObject()) {
    if (u->UpdateObject(type) != nullptr) return true;
    if (!Trim(u->SQL(type)->Text()).empty()) return true;
  }
  return false;
}

}  // namespace

// ---- data types -------------------------------------------------------------------------

TFieldType TCustomPgDataTypesMap::GetFieldType(dataaccess::TDataTypeCode data_type) const {
  return data_type == pg::dcPgLargeObject ? ftOraBlob : TDataTypesMap::GetFieldType(data_type);
}

dataaccess::TDataTypeCode TCustomPgDataTypesMap::GetDataType(TFieldType field_type) const {
  return field_type == ftOraBlob ? pg::dcPgLargeObject : TDataTypesMap::GetDataType(field_type);
}

// ---- generator --------------------------------------------------------------------------

TCustomPgSQLGenerator::TCustomPgSQLGenerator(TCustomPgDataSetService* service)
    : TDASQLGenerator(service), pg_service_(service) {}

// Server-computed values come back: every data field but binary and server
// objects under DMLRefresh, and the key the sequence gave. A column comes back under its
// field's name.
String TCustomPgSQLGenerator::ReturningList(const std::vector<TField*>& key_fields) const {
  TCustomDADataSet* ds = pg_service_->DADataSet();
  String list;
  for (int i = 0; i < ds->Fields()->Count(); ++i) {
    TField* f = ds->Fields()->Fields(i);
    // Read-only columns (computed by the server) come back too; columns of
    // other tables of the SELECT and expressions do not: the row written
    // has no such column.
    if (!pg_service_->IsUpdatingTableField(f)) continue;
    const bool key = std::find(key_fields.begin(), key_fields.end(), f) != key_fields.end();
    // A memo here is a text column: it comes back as text.
    const TFieldType type = f->DataType();
    const bool returnable = !IsBlobType(type) || type == ftMemo || type == ftWideMemo;
    if ((ds->DMLRefresh() && returnable) || key) {
      if (!list.empty()) list += u", ";
      list += FieldSQLName(f);
      if (!SameText(pg_service_->ActualFieldName(f), f->FieldName())) list += u" AS " + QuoteName(f->FieldName());
    }
  }
  return list.empty() ? list : String(kCRLF) + u"RETURNING" + kCRLF + u"  " + list;
}

std::vector<TField*> TCustomPgSQLGenerator::ServerMadeKeys() {
  TCustomDADataSet* ds = pg_service_->DADataSet();
  if (ds->DMLRefresh() || !ds->RefreshOptions().Contains(roAfterInsert)) return {};
  std::vector<TField*> keys;
  for (TField* f : pg_service_->KeyFields())
    if (pg_service_->IsUpdatingTableField(f) && ValueIsNull(f, false, stInsert)) keys.push_back(f);
  return keys;
}

pg::TPgSQLLargeObject* TCustomPgSQLGenerator::LargeObjectOf(TField* field) const {
  TCustomDADataSet* ds = pg_service_->DADataSet();
  const dataaccess::TFieldDesc* desc = ds->GetFieldDesc(field);
  if (desc == nullptr || desc->DataType() != pg::dcPgLargeObject) return nullptr;
  return dynamic_cast<pg::TPgSQLLargeObject*>(ds->GetBlob(field));
}

bool TCustomPgSQLGenerator::ValueIsNull(TField* field, bool old, TStatementType type) {
  if (type == stInsert && field == key_generator_field_ && field != nullptr) return false;
  if (!TDASQLGenerator::ValueIsNull(field, old, type)) return false;
  const TCustomDADataSet* ds = pg_service_->DADataSet();
  const dataaccess::TFieldDesc* desc = ds->GetFieldDesc(field);
  if (desc == nullptr || desc->DataType() != pg::dcPgLargeObject) return true;
  // A new value cleared is NULL, whatever object the row referred to (an
  // empty value written is not null).
  if (!old) return true;
  const pg::TPgSQLLargeObject* lo = LargeObjectOf(field);
  return lo == nullptr || lo->OID() == 0;
}

bool TCustomPgSQLGenerator::ValueChanged(TField* field) {
  if (!pg_service_->DADataSet()->InCacheProcessing()) {
    if (const pg::TPgSQLLargeObject* lo = LargeObjectOf(field);
        lo != nullptr && pg::TPgObjectsUtils::GetLargeObjectOIDChanged(lo)) {
      return true;
    }
  }
  return TDASQLGenerator::ValueChanged(field);
}

namespace {
// Server types that find a row by `=` whatever field kind holds them, and
// types that never do (no equality, or one of lengths and areas).
constexpr int32_t kComparedTypes[] = {pg::oid::Text, pg::oid::VarChar, pg::oid::BpChar, pg::oid::Bytea};
constexpr int32_t kUncomparedTypes[] = {pg::oid::Json, pg::oid::Xml,     pg::oid::Point, pg::oid::LSeg,
                                        pg::oid::Path, pg::oid::Box,     pg::oid::Polygon, pg::oid::Line,
                                        pg::oid::Circle};
}  // namespace

bool TCustomPgSQLGenerator::ComparesInRowCondition(TField* field) {
  const auto* desc = dynamic_cast<const pg::TPgSQLFieldDesc*>(pg_service_->DADataSet()->GetFieldDesc(field));
  if (desc == nullptr || desc->DataType() == pg::dcPgLargeObject) return TDASQLGenerator::ComparesInRowCondition(field);
  if (std::ranges::find(kComparedTypes, desc->TypeOID()) != std::end(kComparedTypes)) return true;
  if (std::ranges::find(kUncomparedTypes, desc->TypeOID()) != std::end(kUncomparedTypes)) return false;
  return TDASQLGenerator::ComparesInRowCondition(field);
}

PLATFORM_CLASS_INFO(TPgParamInfo) {}

void TPgParamInfo::Assign(TPersistent* source) {
  TDAParamInfo::Assign(source);
  if (auto* info = dynamic_cast<TPgParamInfo*>(source)) SetMarker(info->sb_, info->position_, info->end_position_);
}

bool TCustomPgSQLGenerator::PositionalMarkers(TStatementType type) const {
  return type != stRefresh || !(RefreshReadsOwnSQL() || pg_service_->DADataSet()->Params()->Count() > 0);
}

// Whether the date-time the record holds is the bound its range ends at:
// the value of every server value beyond it (the infinities, dates before
// year 100 or after 9999).
bool AtDateTimeBound(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return false;
  const double d = v.AsDouble();
  return d == platform::MaxDateTime || d == platform::MinDateTime;
}

// Whether the record holds `field`'s value as exactly as the server: its
// value as the record holds it is `stored`, its field value `value`. Not
// so are a time with zone (read without it), a time stamp far from today
// finer than a date-time keeps, a local time the clock passed twice, a
// numeric past the digits of its field or cut to a BCD value's 64 digits,
// and (`strict`) a date-time at the bound of its range and a numeric
// without declared scale read as a double.
bool TCustomPgSQLGenerator::HoldsExactly(TField* field, const Variant& stored, const Variant& value,
                                         bool strict) const {
  const auto* desc = dynamic_cast<const pg::TPgSQLFieldDesc*>(pg_service_->DADataSet()->GetFieldDesc(field));
  if (desc == nullptr) return true;
  const int32_t modifier = desc->TypeModifier();
  const auto number = [&](const Variant& v) { return VarIsNull(v) || VarIsEmpty(v) ? 0.0 : v.AsDouble(); };
  switch (desc->DataType()) {
    case dataaccess::dcTime: return desc->SubDataType() != pg::dcPgTimeTZ;
    case dataaccess::dcDate: return !strict || !AtDateTimeBound(stored);
    case dataaccess::dcDateTime: {
      // A condition finds a value at the bound by the range beyond it.
      if (AtDateTimeBound(stored)) return !strict;
      const double local = number(stored);
      return HoldsOneTimeStamp(local, modifier >= 0 ? modifier : 6) &&
             (desc->SubDataType() != pg::dcPgTimeStampTZ || HoldsOneMoment(local));
    }
    case dataaccess::dcFloat:
      if (desc->SubDataType() != pg::dcPgNumeric) return true;
      if (modifier >= 4) return HoldsOneNumeric(number(value), NumericScale(modifier));
      return !strict;
    case dataaccess::dcBCD: return modifier < 4 || NumericScale(modifier) <= 4;
    case dataaccess::dcFMTBCD:
      if (modifier >= 4) return NumericScale(modifier) <= 63 && ((modifier - 4) >> 16) <= 64;
      return VarIsNull(value) || VarIsEmpty(value) || !MayBeCutBcd(value.AsString());
    default: return true;
  }
}

// A row condition must name one row: a value the record holds less
// exactly than the column is refused before anything is sent.
void TCustomPgSQLGenerator::CheckRowValue(TField* field, TStatementType type) const {
  if (!HoldsExactly(field, StatementStoredOldValue(field, type), StatementOldValue(field, type), false))
    DatabaseError(Format(kInexactRowValue, {field->FieldName()}));
}

bool TCustomPgSQLGenerator::WritesUnchanged(TField* field) {
  return HoldsExactly(field, StatementStoredOldValue(field, stUpdate), StatementOldValue(field, stUpdate), true) &&
         !Unwritable(field);
}

bool TCustomPgSQLGenerator::Unwritable(TField* field) {
  const auto* desc = dynamic_cast<const pg::TPgSQLFieldDesc*>(pg_service_->DADataSet()->GetFieldDesc(field));
  if (desc == nullptr || desc->TableOID() == 0) return false;
  if (desc->TableOID() != unwritable_table_) {
    auto* pc = dynamic_cast<pg::TPgSQLConnection*>(pg_service_->DADataSet()->UsedConnection()->IConnection());
    const int version = pc != nullptr ? pc->GetMajorServerVersion() : 0;
    String computed = u"false";
    if (version >= pg::kIdentityColumnsVersion) computed = u"attidentity = 'a'";
    if (version >= pg::kGeneratedColumnsVersion) computed += u" or attgenerated <> ''";
    const String sql = u"select attnum from pg_catalog.pg_attribute where attnum > 0 and not attisdropped and "
                       u"attrelid = " + IntToStr(static_cast<int64_t>(static_cast<uint32_t>(desc->TableOID()))) +
                       u" and (" + computed + u" or not pg_catalog.has_column_privilege(attrelid, attnum, 'UPDATE'))";
    unwritable_columns_.clear();
    for (const Variant& v : pg_service_->DAUpdater()->SelectDbValues(u"Unwritable columns", sql))
      unwritable_columns_.push_back(v.AsInteger());
    unwritable_table_ = desc->TableOID();
  }
  return std::find(unwritable_columns_.begin(), unwritable_columns_.end(), desc->TableCol()) != unwritable_columns_.end();
}

// A date-time at the bound of the record's range stands for every server
// value beyond it: the condition takes that range (a second row in it is
// refused by the row count).
String TCustomPgSQLGenerator::ConditionOperator(TField* field, TStatementType type) {
  const TFieldType kind = field->DataType();
  if (kind != ftDate && kind != ftDateTime && kind != ftTimeStamp) return TDASQLGenerator::ConditionOperator(field, type);
  const Variant v = StatementStoredOldValue(field, type);
  if (!AtDateTimeBound(v)) return TDASQLGenerator::ConditionOperator(field, type);
  if (v.AsDouble() == platform::MinDateTime) return u" <= ";
  // The last date, 9999-12-31, holds a value of its own below the bound.
  return kind == ftDate ? u" > " : u" >= ";
}

void TCustomPgSQLGenerator::AppendParam(String& sb, TField* field, bool old, TStatementType type) {
  if (old) CheckRowValue(field, type);
  if (FilledParams() == nullptr || !PositionalMarkers(type)) {
    TDASQLGenerator::AppendParam(sb, field, old, type);
    return;
  }
  const int start = static_cast<int>(sb.size());
  sb += u"$" + IntToStr(FilledParams()->Count() + 1);
  const int end = static_cast<int>(sb.size());
  if (auto* info = dynamic_cast<TPgParamInfo*>(AddParamItems(ParamName(field, old), field, old)))
    info->SetMarker(&sb, start + 1, end + 1);
}

int TCustomPgSQLGenerator::GetParamOffset(const TPgParamInfo& info) const {
  const String* sb = info.SB();
  if (sb == &fld_sb_) return static_cast<int>(header_.size());
  if (sb == &fld_param_sb_) return static_cast<int>(header_.size() + fld_sb_.size() + middle_.size());
  if (sb == &cond_sb_)
    return static_cast<int>(header_.size() + fld_sb_.size() + middle_.size() + fld_param_sb_.size());
  AssertFailed("PgServicesUni", __LINE__);
}

void TCustomPgSQLGenerator::BuildInsert(const String& table_sql, bool modified_only) {
  key_generator_field_ = pg_service_->UseReturningKey() ? pg_service_->KeyGeneratorField() : nullptr;
  TField* key = key_generator_field_;
  TCustomDADataSet* ds = pg_service_->DADataSet();
  for (TField* f : pg_service_->DataFields()) {
    if (modified_only && ValueIsNull(f, false, stInsert)) continue;
    if (!fld_sb_.empty()) {
      fld_sb_ += u", ";
      fld_param_sb_ += u", ";
    }
    fld_sb_ += FieldSQLName(f);
    if (f == key) {
      fld_param_sb_ += pg_service_->NextValueSQL(false);
    } else {
      AppendParam(fld_param_sb_, f, false, stInsert);
    }
  }
  if (fld_sb_.empty()) {
    header_ = u"INSERT INTO " + table_sql + u" DEFAULT VALUES";
  } else {
    header_ = u"INSERT INTO " + table_sql + kCRLF + u"  (";
    middle_ = String(u")") + kCRLF + u"VALUES" + kCRLF + u"  (";
    footer_ = u")";
  }
  std::vector<TField*> returned = ServerMadeKeys();
  if (key != nullptr) returned.push_back(key);
  if (ds->DMLRefresh() || !returned.empty()) footer_ += ReturningList(returned);
}

void TCustomPgSQLGenerator::BuildUpdate(const String& table_sql, bool modified_only) {
  TDASQLGenerator::BuildUpdate(table_sql, modified_only);
  if (!fld_sb_.empty() && pg_service_->DADataSet()->DMLRefresh()) footer_ += ReturningList({});
}

void TCustomPgSQLGenerator::BuildLock(const String& table_sql) {
  TDASQLGenerator::BuildLock(table_sql);
  header_ = u"SELECT * FROM " + table_sql + kCRLF + u"WHERE" + kCRLF + u"  ";
}

// ---- updater ----------------------------------------------------------------------------

TCustomPgDataSetUpdater::TCustomPgDataSetUpdater(TCustomPgDataSetService* owner)
    : TDADataSetUpdater(owner), pg_service_(owner) {}

// The query's own option lines are applied first, so that they do not
// replace the copied settings when it runs.
void TCustomPgDataSetUpdater::SetUpUpdateQuery(TCustomDASQL& sql) {
  TCustomDADataSet* ds = DADataSet();
  ds->CheckIRecordSet();
  sql.CheckICommand();
  if (auto* uni_sql = dynamic_cast<TUniSQL*>(&sql)) uni_sql->ApplySpecificOptions();
  dataaccess::TCRRecordSet* from = ds->IRecordSet();
  dataaccess::TCRCommand* to = sql.ICommand();
  if (from == nullptr || to == nullptr) return;
  for (const dataaccess::TCRPropId p : kCopiedCommandProps) {
    Variant value;
    if (from->GetProp(p, value)) to->SetProp(p, value);
  }
}

void TCustomPgDataSetUpdater::SetUpUpdateQuery(TCustomDADataSet& query) {
  TCustomDADataSet* ds = DADataSet();
  ds->CheckIRecordSet();
  query.CheckIRecordSet();
  if (auto* uni_query = dynamic_cast<TCustomUniDataSet*>(&query)) uni_query->ApplySpecificOptions();
  dataaccess::TCRRecordSet* from = ds->IRecordSet();
  dataaccess::TCRRecordSet* to = query.IRecordSet();
  if (from == nullptr || to == nullptr) return;
  for (const dataaccess::TCRPropId p : kCopiedRecordSetProps) {
    Variant value;
    if (from->GetProp(p, value)) to->SetProp(p, value);
  }
  query.Options()->SetExtendedFieldsInfo(false);
}

void TCustomPgDataSetUpdater::FetchSequenceValue() {
  TField* key = pg_service_->KeyGeneratorField();
  if (key == nullptr) AssertFailed("PgServicesUni", __LINE__);
  const Variant value = SelectDbValue(u"Get sequence value", pg_service_->NextValueSQL(true));
  // The new value: while cached updates are applied that is the record
  // being applied, not the dataset's current one.
  const bool ro = key->ReadOnly();
  key->SetReadOnly(false);
  ScopeExit back([key, ro] { key->SetReadOnly(ro); });
  key->SetNewValue(value);
}

void TCustomPgDataSetUpdater::PrepareInsert() {
  if (pg_service_->IsSequenceOnInsert()) FetchSequenceValue();
  // The INSERT itself takes the key: the record may be posted without one.
  if (pg_service_->UseReturningKey()) pg_service_->KeyGeneratorField()->SetRequired(false);
}

bool TCustomPgDataSetUpdater::UsesReturning(TStatementType type) const {
  TCustomDADataSet* ds = DADataSet();
  if ((type != stInsert && type != stUpdate) || HasUserSQL(ds, type)) return false;
  if (ds->DMLRefresh() || type != stInsert) return ds->DMLRefresh();
  return pg_service_->UseReturningKey() ||
         !static_cast<TCustomPgSQLGenerator*>(pg_service_->SQLGenerator())->ServerMadeKeys().empty();
}

bool TCustomPgDataSetUpdater::RefreshAfterChangeDue(TStatementType type) {
  if (!UsesReturning(type)) return TDADataSetUpdater::RefreshAfterChangeDue(type);
  TCustomDADataSet* ds = DADataSet();
  return !ds->DMLRefresh() && ds->RefreshOptions().Contains(type == stInsert ? roAfterInsert : roAfterUpdate);
}

// The connection is held for the whole insert: whether the INSERT takes the
// key itself depends on the connected server, and must not change between
// fetching the key and building the statement (disconnected mode).
bool TCustomPgDataSetUpdater::SendInsert() {
  TCustomDADataSet* ds = DADataSet();
  ds->BeginConnection(true);
  ScopeExit end([ds] { ds->EndConnection(); });
  // An insert sent before, which a statement's text may have undone, keeps
  // the key it went out with.
  if (!pg_service_->UseReturningKey() && pg_service_->IsSequenceOnPost() && !ds->ApplyingDoubtedChange())
    FetchSequenceValue();
  return TDADataSetUpdater::SendInsert();
}

std::unordered_map<String, String> TCustomPgDataSetUpdater::ColumnTypes(TCustomDADataSet& query,
                                                                       const String& table_sql) {
  query.Close();
  query.SetParamCheck(true);
  query.Params()->Clear();
  query.SQL()->SetText(
      u"SELECT attname, pg_catalog.format_type(atttypid, atttypmod) FROM pg_catalog.pg_attribute "
      u"WHERE attrelid = CAST(:T AS pg_catalog.regclass) AND attnum > 0 AND NOT attisdropped");
  query.ParamByName(u"T")->SetAsString(table_sql);
  query.Open();
  std::unordered_map<String, String> types;
  for (query.First(); !query.Eof(); query.Next())
    types.insert_or_assign(query.Fields()->Fields(0)->AsString(), query.Fields()->Fields(1)->AsString());
  query.Close();
  return types;
}

// The driver command learns where each "$n" marker of the statement built
// last stands.
void TCustomPgDataSetUpdater::SetPlaceHolders(dataaccess::TCRCommand* command, const TDAParamsInfo& info) {
  auto* pg_command = dynamic_cast<pg::TPgSQLCommand*>(command);
  if (pg_command == nullptr) AssertFailed("PgServicesUni", __LINE__);
  auto* generator = static_cast<TCustomPgSQLGenerator*>(pg_service_->SQLGenerator());
  pg_command->ClearPlaceHolders();
  for (int i = 0; i < info.Count(); ++i) {
    const auto* item = dynamic_cast<const TPgParamInfo*>(info.Items(i));
    if (item == nullptr) AssertFailed("PgServicesUni", __LINE__);
    const int offset = generator->GetParamOffset(*item);
    pg_command->AddPlaceHolder(static_cast<size_t>(offset + item->Position() - 1),
                               static_cast<size_t>(offset + item->EndPosition() - 1), nullptr);
  }
}

// The server large objects of a deleted row go with it, once the DELETE
// touched the row.
int TCustomPgDataSetUpdater::PerformSQL(TStatementTypes types) {
  const TStatementType type = StatementKind(types);
  if (UsesReturning(type)) {
    // The statement returns the row it wrote; its values go into the record.
    TCustomDADataSet* ds = DADataSet();
    const std::unique_ptr<TGeneratedParams> params = NewGeneratedParams();
    TDASQLGenerator* generator = pg_service_->SQLGenerator();
    params->positional = generator->PositionalMarkers(type);
    const String text =
        generator->GenerateSQL(type, &params->params, !ds->Options()->update_all_fields, &params->info);
    if (Trim(text).empty()) return -1;
    return PerformRowStatement(types, text, params.get());
  }
  const int rows = TDADataSetUpdater::PerformSQL(types);
  if (!types.Contains(stDelete) || !pg_service_->AutoDeleteBlob() || rows <= 0) return rows;
  TCustomDADataSet* ds = DADataSet();
  for (int i = 0; i < ds->Fields()->Count(); ++i) {
    TField* f = ds->Fields()->Fields(i);
    dataaccess::TFieldDesc* desc = ds->GetFieldDesc(f);
    if (desc == nullptr || desc->DataType() != pg::dcPgLargeObject) continue;
    auto* lo = dynamic_cast<pg::TPgSQLLargeObject*>(ds->GetBlob(f));
    if (lo == nullptr || lo->OID() == 0) continue;
    const pg::TPgSQLConnection* c = lo->GetConnection();
    if (c == nullptr || c->GetInTransaction()) {
      lo->UnlinkObject();
    } else {
      // Outside a transaction the DELETE is committed already: the server
      // function unlinks the object in a statement of its own.
      const uint32_t oid = static_cast<uint32_t>(lo->OID());
      (void)SelectDbValue(u"Unlink large object", u"SELECT lo_unlink(" + UIntToStr(oid) + u"::oid)");
      lo->SetOID(0);
    }
  }
  return rows;
}

// ---- service ----------------------------------------------------------------------------

TCustomPgDataSetService::TCustomPgDataSetService(TCustomDADataSet* owner) : TDADataSetService(owner) {
  SetSQLGenerator(std::make_unique<TCustomPgSQLGenerator>(this));
}

void TCustomPgDataSetService::MakeUpdater() { ReplaceUpdater(std::make_unique<TCustomPgDataSetUpdater>(this)); }

bool TCustomPgDataSetService::SetProp(int p, const Variant& value) {
  switch (p) {
    case prop::AutoDeleteBlob: auto_delete_blob_ = value.AsBoolean(); return true;
    case prop::KeySequence: key_sequence_ = value.AsString(); return true;
    case prop::SequenceMode: sequence_mode_ = value.AsInteger() == 0 ? smInsert : smPost; return true;
    default: return TDADataSetService::SetProp(p, value);
  }
}

bool TCustomPgDataSetService::GetProp(int p, Variant& value) {
  switch (p) {
    case prop::AutoDeleteBlob: value = auto_delete_blob_; return true;
    case prop::KeySequence: value = key_sequence_; return true;
    case prop::SequenceMode: value = static_cast<int32_t>(sequence_mode_); return true;
    default: return TDADataSetService::GetProp(p, value);
  }
}

TField* TCustomPgDataSetService::KeyGeneratorField() const {
  TCustomDADataSet* ds = DADataSet();
  if (Trim(key_sequence_).empty() || ds->KeyFields().empty()) return nullptr;
  const String first = FirstKeyName();
  return first.empty() ? nullptr : FindKeyField(first);
}

bool TCustomPgDataSetService::UseReturningKey() const {
  if (!IsSequenceOnPost()) return false;
  TCustomDADataSet* ds = DADataSet();
  if (HasUserSQL(ds, stInsert)) return false;
  auto* c = ds->UsedConnection() != nullptr
                ? dynamic_cast<pg::TPgSQLConnection*>(ds->UsedConnection()->IConnection())
                : nullptr;
  return c != nullptr && c->GetConnected() && c->VersionIsEqualOrHigher(8, 2);
}

// The sequence name is a literal: its quotes are doubled.
String TCustomPgDataSetService::NextValueSQL(bool with_select) const {
  const String name = u"'" + StringReplace(key_sequence_, u"'", u"''", {rfReplaceAll}) + u"'";
  return (with_select ? String(u"SELECT ") : String()) + u"NEXTVAL(" + name + u")";
}

bool TCustomPgDataSetService::IsComputedColumn(const dataaccess::TCRFieldDesc* desc) const {
  if (desc->TableInfo() != nullptr) return false;
  const auto* pg_desc = dynamic_cast<const pg::TPgSQLFieldDesc*>(desc);
  return pg_desc == nullptr || pg_desc->TableOID() == 0;
}

TField* TCustomPgDataSetService::DetectIdentityField() {
  TCustomDADataSet* ds = DADataSet();
  dataaccess::TCRTableInfo* table = nullptr;
  try {
    table = UpdatingTableInfo();
  } catch (const EDatabaseError&) {
    return nullptr;  // reported when a statement is built
  }
  if (table == nullptr) return nullptr;
  for (int i = 0; i < ds->Fields()->Count(); ++i) {
    TField* f = ds->Fields()->Fields(i);
    const auto* desc = dynamic_cast<const pg::TPgSQLFieldDesc*>(ds->GetFieldDesc(f));
    if (desc != nullptr && SameText(desc->Name(), u"OID") && desc->TableCol() <= 0 && desc->TableInfo() == table)
      return f;
  }
  return nullptr;
}

String TCustomPgDataSetService::GetCurrentSchema() {
  TCustomDAConnection* c = DADataSet()->UsedConnection();
  auto* pg_connection = c != nullptr ? dynamic_cast<pg::TPgSQLConnection*>(c->IConnection()) : nullptr;
  if (pg_connection == nullptr) return {};
  return u"\"" + StringReplace(pg_connection->GetCachedSchema(), u"\"", u"\"\"", {rfReplaceAll}) + u"\"";
}

bool TCustomPgDataSetService::GetKeyFieldNames(String& names) {
  names.clear();
  return true;
}

namespace {
String Literal(const String& text) { return u"'" + StringReplace(text, u"'", u"''", {rfReplaceAll}) + u"'"; }
}  // namespace

std::vector<String> TCustomPgDataSetService::GetDBKeyList(const String& table_name) {
  TCustomDADataSet* ds = DADataSet();
  if (ds->UsedConnection() == nullptr || table_name.empty()) return {};
  ds->BeginConnection(true);
  ScopeExit end([ds] { ds->EndConnection(); });
  String schema, table;
  SplitTableName(table_name, schema, table);
  // A name without schema is the table the server finds by it: a temporary
  // table, or one of a later schema of the search path, as well.
  dataaccess::TExtTableInfo parts;
  ds->SQLInfo()->SplitObjectName(table_name, parts);
  const String where =
      parts.Schema.empty() ? String(u"pg_catalog.pg_table_is_visible(t.oid)") : u"n.nspname = " + Literal(schema);
  // One row per column; indexes over nullable columns last.
  const String sql =
      u"SELECT a.attname FROM (SELECT i.indrelid, i.indkey FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
      u"JOIN pg_class t ON t.oid = i.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace WHERE " + where +
      u" AND t.relname = " + Literal(table) +
      u" AND i.indisunique AND i.indisvalid AND i.indpred IS NULL AND i.indexprs IS NULL "
      u"ORDER BY i.indisprimary DESC, EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = i.indrelid AND "
      u"a.attnum = ANY (i.indkey::int2[]) AND NOT a.attnotnull), c.relname LIMIT 1) x "
      u"CROSS JOIN unnest(x.indkey::int2[]) WITH ORDINALITY k(attnum, n) "
      u"JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum ORDER BY k.n";
  std::vector<String> columns;
  for (const Variant& name : DAUpdater()->SelectDbValues(u"Key fields", sql)) columns.push_back(name.AsString());
  return columns;
}

bool TCustomPgDataSetService::OpenNext() {
  TCustomDADataSet* ds = DADataSet();
  if (!ds->Active()) {
    ds->Open();
    return true;
  }
  dataaccess::TCRRecordSet* rs = ds->IRecordSet();
  auto* command = rs != nullptr ? dynamic_cast<pg::TPgSQLCommand*>(rs->GetCommand()) : nullptr;
  auto* uni_ds = dynamic_cast<TCustomUniDataSet*>(ds);
  pg::TPgCursor* next = command != nullptr && uni_ds != nullptr ? command->GetNextCursor() : nullptr;
  if (next == nullptr) return false;
  // Closing may let go of the command's parameters, which hold the cursor.
  next->AddRef();
  ScopeExit release([next] { next->Release(); });
  ds->Close();
  uni_ds->SetCursor(next);
  ds->Open();
  return true;
}

String TCustomPgDataSetService::RecCountSQL() {
  String text = SetOrderByInSQL(DADataSet()->FinalSQL(), String(), NewPgParser);
  text = CutAtOuterFor(text);
  return u"SELECT count(*) FROM (\r" + text + u"\r) t";
}

// The count runs in the updater's query, set up with the dataset's driver
// settings (UnpreparedExecute, UseParamTypes ...) as its statement runs.
int TCustomPgDataSetService::GetRecCount() {
  TCustomDADataSet* ds = DADataSet();
  if (ds->UsedConnection() == nullptr) return 0;
  TCustomDADataSet* counter = DAUpdater()->RowQuery(stCustom);
  ScopeExit close([counter] { counter->Close(); });
  if (!counter->ParamCheck()) counter->SetParamCheck(true);
  counter->SQL()->SetText(RecCountSQL());
  counter->Params()->Assign(ds->Params());
  uint32_t msg_id = 0;
  const bool report = ds->Report();
  if (report) ds->Monitor().SQLExecute(ds, counter->SQL()->Text(), ds->Params(), u"Get RecordCount", msg_id, true);
  counter->Open();
  if (report) ds->Monitor().SQLExecute(ds, counter->SQL()->Text(), ds->Params(), u"Get RecordCount", msg_id, false);
  return counter->IsEmpty() ? 0 : counter->Fields()->Fields(0)->AsInteger();
}

}  // namespace uni

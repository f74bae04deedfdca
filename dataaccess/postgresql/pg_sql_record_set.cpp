/*
 * Runs a PostgreSQL command, describes its result columns as fields and decodes the arriving rows
 * into records kept in blocks. An open prepares and executes the command, builds the field
 * descriptors from the statement's column list, then fetches either all rows or one block. During
 * a fetch the protocol calls back through a row reader, which decodes into the current record with
 * a column plan and a blank-record template built beforehand from the field layout. The command's
 * cursor state decides at each step what may still run. A value that cannot be converted does not
 * stop the reading: the first such error is held, the remaining rows are drained, and then it is
 * raised, so the connection stays usable.
 */
#include "dataaccess/postgresql/pg_sql_record_set.h"

#include <algorithm>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/block_manager.h"
#include "dataaccess/common/string_heap.h"
#include "dataaccess/postgresql/pg_converters.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_geometric.h"
#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_row.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_types.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"

namespace pg {

using namespace dataaccess;

namespace {

constexpr const char* kUnit = "PgClassesUni";
constexpr const char16_t* kColumnsChanged = u"The statement's result columns differ from the described fields";

std::unique_ptr<TFieldDesc> MakePgFieldDesc() { return std::make_unique<TPgSQLFieldDesc>(); }

// The driver's codes whose values are objects of their own.
bool IsPgObjectType(TDataTypeCode t) {
  // Both ranges depend on the order of the type codes: a code inserted between their ends counts
  // as an object here and then needs a case in NewObject. dcPgLargeObject stays outside, because
  // callers create its object only when blobs are wanted and test for it separately.
  return t == dcObject || t == dcCursor || (t >= dcPgDate && t <= dcPgInterval) || (t >= dcPgPoint && t <= dcPgCircle);
}

// The object pointer sits inside the raw bytes of a record, so it is copied out bytewise and needs
// no alignment. No reference is taken: the record still holds the object.
TSharedObject* ReadSlot(const void* place) {
  void* p = nullptr;
  std::memcpy(&p, place, sizeof(p));
  return static_cast<TSharedObject*>(p);
}

// Overwrites the slot without releasing what was there, so an old object must be released first or
// its pointer is lost.
void WriteSlot(void* place, TSharedObject* obj) {
  void* p = obj;
  std::memcpy(place, &p, sizeof(p));
}

// Returns null for a code without an object class. The connection and cache_blobs matter to large
// objects alone, which is why CompareFieldValue can pass a null connection for its temporaries;
// object_type is used for dcObject only and must then really be a TPgRowType.
TSharedObject* NewObject(TDataTypeCode t, TPgSQLConnection* connection, bool cache_blobs,
                         TObjectType* object_type = nullptr) {
  switch (t) {
    case dcObject: return new TPgRow(static_cast<TPgRowType*>(object_type));
    case dcCursor: return new TPgRefCursor();
    case dcPgLargeObject: {
      auto* lo = new TPgSQLLargeObject(connection);
      lo->SetCached(cache_blobs);
      return lo;
    }
    case dcPgDate: return new TPgDate();
    case dcPgTime: return new TPgTime();
    case dcPgTimeStamp: return new TPgTimeStamp();
    case dcPgInterval: return new TPgInterval();
    case dcPgPoint: return new TPgPoint();
    case dcPgLSeg: return new TPgLSeg();
    case dcPgBox: return new TPgBox();
    case dcPgPath: return new TPgPath();
    case dcPgPolygon: return new TPgPolygon();
    case dcPgCircle: return new TPgCircle();
    default: return nullptr;
  }
}

}  // namespace

TPgSQLRecordSet::TPgSQLRecordSet() {
  // fetch_rows_ limits a block in InternalFetch even with fetch_all_ on; what fetch_all_ changes
  // is the row limit sent to the server, which ExecCommand sets to 0, and that Fetch is repeated
  // to the end.
  fetch_all_ = true;
  fetch_rows_ = 25;
}

TPgSQLRecordSet::~TPgSQLRecordSet() {
  try {
    // Closing has to happen here, while this class's overrides can still be reached: in the base
    // destructor the virtual calls would go to the base versions. The command is released
    // afterwards, since closing works through it.
    Close();
  } catch (const platform::Exception&) {
    // Destructors do not raise.
  }
  command_.reset();
}

TPgSQLCommand* TPgSQLRecordSet::Command() { return static_cast<TPgSQLCommand*>(GetCommand()); }

void TPgSQLRecordSet::CreateCommand() { SetCommand(std::make_unique<TPgSQLCommand>()); }

void TPgSQLRecordSet::SetCommand(std::unique_ptr<TCRCommand> value) {
  // The back pointer is set before ownership moves to the base. Command() casts without a check,
  // so the stored command has to be a TPgSQLCommand.
  if (auto* c = dynamic_cast<TPgSQLCommand*>(value.get())) c->SetRecordSet(this);
  TCRRecordSet::SetCommand(std::move(value));
}

void TPgSQLRecordSet::SetConnection(TCRConnection* value) { Command()->SetConnection(value); }

TPgSQLConnection* TPgSQLRecordSet::UsedConnection() {
  TPgSQLCommand* c = Command();
  return c->UsedConnection() != nullptr ? c->UsedConnection() : c->Connection();
}

TFieldDescClass TPgSQLRecordSet::GetFieldDescType() { return &MakePgFieldDesc; }

void TPgSQLRecordSet::ClearFields() {
  // These lists hold plain pointers to descriptors owned by fields_, so they must be emptied
  // before the base frees the descriptors. Zeroing fetch_layout_ makes the column plan stale, so
  // that PrepareFetchColumns builds it again.
  top_fields_.clear();
  top_complex_.clear();
  fetch_layout_ = 0;
  TCRRecordSet::ClearFields();
}

bool TPgSQLRecordSet::IsFullReopen() { return !Command()->IsOwnCursor(); }

// A cursor handed in from outside may bring other columns at each open, so ExecFetch then
// describes the fields again even when the set is prepared and already has some.
bool TPgSQLRecordSet::NeedInitFieldsOnOpen() { return !Command()->IsOwnCursor(); }

bool TPgSQLRecordSet::IsBlobFieldType(TDataTypeCode data_type) const {
  return data_type == dcPgLargeObject || TCRRecordSet::IsBlobFieldType(data_type);
}

bool TPgSQLRecordSet::IsComplexFieldType(TDataTypeCode data_type) const {
  return IsPgObjectType(data_type) || data_type == dcPgLargeObject || TCRRecordSet::IsComplexFieldType(data_type);
}

void TPgSQLRecordSet::CreateComplexField(void* rec_buf, int field_index, bool with_blob) {
  TFieldDesc* fd = fields_.Items(field_index);
  const TDataTypeCode t = fd->DataType();
  // Fields with a parent have no slot of their own to fill here, and calculated fields are not
  // read from the server.
  if (fd->HasParent() || fd->FieldDescKind() == fdkCalculated) return;
  TSharedObject* hooked = OnCreateFieldObject && IsComplexFieldType(t) ? OnCreateFieldObject(t) : nullptr;
  // A hooked object is kept in one case: a TPgSQLLargeObject for a large-object column with blobs
  // wanted. For example, an object the hook returns for dcPgPoint is released here and NewObject
  // supplies a TPgPoint instead. This test is also what makes the cast below valid.
  if (hooked != nullptr &&
      (t != dcPgLargeObject || !with_blob || dynamic_cast<TPgSQLLargeObject*>(hooked) == nullptr)) {
    hooked->Release();
    hooked = nullptr;
  }
  if (hooked != nullptr) static_cast<TPgSQLLargeObject*>(hooked)->SetCached(cache_blobs_);
  if (IsPgObjectType(t) || (t == dcPgLargeObject && with_blob)) {
    TSharedObject* obj =
        hooked != nullptr ? hooked : NewObject(t, Command()->Connection(), cache_blobs_, fd->ObjectType());
    if (obj != nullptr) WriteSlot(FieldPtr(rec_buf, fd), obj);
    return;
  }
  // Reached with with_blob off: the slot is left as it was and the base class is not asked to
  // create anything for it.
  if (t == dcPgLargeObject) return;
  TCRRecordSet::CreateComplexField(rec_buf, field_index, with_blob);
}

void TPgSQLRecordSet::FreeComplexFields(void* rec_buf, bool with_blob) {
  // The list of object fields is kept between records, since this runs for each record freed. It
  // is built again when the record layout or the set of descriptors changes, as the cached
  // pointers would otherwise refer to descriptors that are gone.
  if (object_fields_layout_ != LayoutVersion() || object_fields_generation_ != fields_.Generation()) {
    object_fields_.clear();
    for (const auto& fd : fields_)
      if (!fd->HasParent() && fd->FieldDescKind() != fdkCalculated && IsPgObjectType(fd->DataType()))
        object_fields_.push_back(fd.get());
    object_fields_layout_ = LayoutVersion();
    object_fields_generation_ = fields_.Generation();
  }
  for (TFieldDesc* fd : object_fields_) {
    uint8_t* place = FieldPtr(rec_buf, fd);
    if (TSharedObject* obj = ReadSlot(place)) {
      // The count has to be read before Release, because the object may no longer exist
      // afterwards. The slot is cleared when this was the last reference, so a second call on the
      // same record does not release a dead object.
      const bool last = obj->RefCount() == 1;
      obj->Release();
      if (last) WriteSlot(place, nullptr);
    }
  }
  TCRRecordSet::FreeComplexFields(rec_buf, with_blob);
}

void TPgSQLRecordSet::CopyComplexFields(void* source, void* dest, bool with_blob) {
  TCRRecordSet::CopyComplexFields(source, dest, with_blob);
  for (const auto& fd : fields_) {
    // Values are assigned into the object the destination already has, so the two records do not
    // share one object and later edits stay separate. A slot that is empty on either side is
    // passed over. Both slots belong to the same field and so hold the same class, on which the
    // static casts below rely.
    if (fd->HasParent() || !IsPgObjectType(fd->DataType())) continue;
    TSharedObject* from = ReadSlot(FieldPtr(source, fd.get()));
    TSharedObject* to = ReadSlot(FieldPtr(dest, fd.get()));
    if (from == nullptr || to == nullptr || from == to) continue;
    if (auto* a = dynamic_cast<TCustomPgTimeStamp*>(to)) {
      a->Assign(*static_cast<TCustomPgTimeStamp*>(from));
    } else if (auto* i = dynamic_cast<TPgInterval*>(to)) {
      i->Assign(*static_cast<TPgInterval*>(from));
    } else if (auto* g = dynamic_cast<TPgGeometric*>(to)) {
      g->Assign(*static_cast<TPgGeometric*>(from));
    } else if (auto* c = dynamic_cast<TPgRefCursor*>(to)) {
      c->Assign(*static_cast<TPgRefCursor*>(from));
    } else if (auto* r = dynamic_cast<TPgRow*>(to)) {
      r->Assign(*static_cast<TPgRow*>(from));
    }
  }
}

TSharedObject* TPgSQLRecordSet::GetFieldObject(int field_no, void* rec_buf) {
  // The pointer is borrowed from the record and is null when the slot is empty; a caller that
  // keeps it beyond the record's life needs a reference of its own.
  return ReadSlot(FieldPtr(rec_buf, FieldOf(field_no)));
}

void TPgSQLRecordSet::GetFieldAsVariant(int field_no, void* rec_buf, Variant& value) {
  TFieldDesc* fd = FieldOf(field_no);
  const TDataTypeCode t = fd->DataType();
  if (fd->HasParent() || !IsPgObjectType(t)) {
    TCRRecordSet::GetFieldAsVariant(field_no, rec_buf, value);
    return;
  }
  // The null byte must be tested before the object: ReadFieldValue creates the object for a null
  // column too, so a non-null slot does not mean there is a value.
  if (GetNull(field_no, rec_buf)) {
    value = Variant::Null();
    return;
  }
  TSharedObject* obj = GetFieldObject(field_no, rec_buf);
  if (auto* ts = dynamic_cast<TCustomPgTimeStamp*>(obj)) {
    value = Variant::FromDate(ts->AsDateTime());
  } else if (auto* i = dynamic_cast<TPgInterval*>(obj)) {
    value = i->AsString();
  } else if (auto* g = dynamic_cast<TPgGeometric*>(obj)) {
    value = g->AsString();
  } else if (auto* c = dynamic_cast<TPgRefCursor*>(obj)) {
    value = c->CursorName();
  } else if (auto* row = dynamic_cast<TPgRow*>(obj)) {
    value = row->AsString();
  } else {
    // Also reached with an empty slot, as each dynamic_cast of a null pointer gives null.
    value = Variant::Null();
  }
}

int TPgSQLRecordSet::CompareFieldValue(const void* value_ptr, TDataTypeCode value_type, TFieldDesc* field_desc,
                                       void* rec_buf, TCompareOptions options) {
  // The sign of the result is that of the given value against the field's, not the reverse. Rows
  // and cursors are not handled here and go to the base class together with the plain types.
  const TDataTypeCode t = field_desc->DataType();
  const bool moment = t >= dcPgDate && t <= dcPgTimeStamp;
  const bool object = moment || t == dcPgInterval || (t >= dcPgPoint && t <= dcPgCircle);
  if (field_desc->HasParent() || !object)
    return TCRRecordSet::CompareFieldValue(value_ptr, value_type, field_desc, rec_buf, options);
  TSharedObject* field_obj = ReadSlot(FieldPtr(rec_buf, field_desc));
  DA_ASSERT(kUnit, field_obj != nullptr);
  // The value as an object of the field's family; a temporary one is freed on the way out.
  TSharedObject* value_obj = nullptr;
  // Frees the temporary on each way out, including when parsing the text throws. It stays null
  // when the value is already an object, which belongs to the caller.
  struct Temp {
    TSharedObject* p = nullptr;
    ~Temp() { TSharedObject::Free(p); }
  } temp;
  auto text = [&]() -> String {
    if (value_type == dcWideString) return String(static_cast<const char16_t*>(value_ptr));
    return platform::AnsiToString(static_cast<const char*>(value_ptr));
  };
  if (value_type == t) {
    value_obj = ReadSlot(value_ptr);
  } else if (value_type == dcString || value_type == dcWideString ||
             (moment && (value_type == dcDate || value_type == dcTime || value_type == dcDateTime))) {
    temp.p = NewObject(t, nullptr, false);
    if (auto* ts = dynamic_cast<TCustomPgTimeStamp*>(temp.p)) {
      // A time is read with the field's own time zone setting, so that both sides of the
      // comparison are of the same kind. It has to be set before the text or the number is
      // assigned.
      if (auto* time = dynamic_cast<TPgTime*>(ts))
        time->SetHasTimeZone(static_cast<TCustomPgTimeStamp*>(field_obj)->HasTimeZone());
      if (value_type == dcString || value_type == dcWideString) {
        ts->SetAsString(text());
      } else {
        double dt = 0;
        std::memcpy(&dt, value_ptr, sizeof dt);
        ts->SetAsDateTime(dt);
      }
    } else if (auto* i = dynamic_cast<TPgInterval*>(temp.p)) {
      i->SetAsString(text());
    } else if (auto* g = dynamic_cast<TPgGeometric*>(temp.p)) {
      g->SetAsString(text());
    }
    value_obj = temp.p;
  } else {
    platform::AssertFailed(kUnit, __LINE__, u"");
  }
  if (auto* ts = dynamic_cast<TCustomPgTimeStamp*>(value_obj))
    return ts->Compare(*static_cast<TCustomPgTimeStamp*>(field_obj));
  if (auto* i = dynamic_cast<TPgInterval*>(value_obj)) return i->Compare(*static_cast<TPgInterval*>(field_obj));
  // Geometric values are compared by their text form under the caller's string options, so the
  // order is that of the characters and not of the coordinates.
  return CompareWideStr(static_cast<TPgGeometric*>(value_obj)->AsString(),
                        static_cast<TPgGeometric*>(field_obj)->AsString(), options);
}

// ---- lifecycle

// A call whose output parameter is a REFCURSOR: the call runs now (its row
// fills the output parameters) and the rows read are the cursor's.
void TPgSQLRecordSet::OpenOutCursor() {
  TPgSQLCommand* c = Command();
  // Nothing to do when the command already reads a cursor from outside or has gone past execution.
  // This makes the method harmless to call from both InternalPrepare and InternalInitFields.
  if (!c->IsOwnCursor() || c->GetCursorState() > csExecuted) return;
  TPgCursor* cursor = c->GetFirstCursor();
  if (cursor == nullptr) return;
  try {
    // A call that has already run is not run again, as that would repeat its effects on the
    // server. While it runs, describe_execute_ is on, the flag that makes ExecCommand hold back
    // AfterExecFetch; its former value comes back even if the call fails.
    if (c->GetCursorState() < csExecuted) {
      const bool saved = describe_execute_;
      describe_execute_ = true;
      const platform::ScopeExit restore([this, saved] { describe_execute_ = saved; });
      c->Execute(1);
    }
    c->SetCursor(cursor);
    c->Prepare();
    // Set last, so that the flag is true only once the cursor is installed and prepared.
    // InternalUnPrepare and InternalClose rely on it to know that there is a cursor to take out
    // again.
    reads_out_cursor_ = true;
  } catch (...) {
    // The command gets its own cursor back first, so that Unprepare works on the call itself.
    c->SetCursor(nullptr);
    try {
      c->Unprepare();
    } catch (const platform::Exception&) {
      // The first failure is the one the caller sees.
    }
    throw;
  }
}

void TPgSQLRecordSet::InternalPrepare() {
  TCRRecordSet::InternalPrepare();
  TPgSQLCommand* c = Command();
  OpenOutCursor();
  // In the simple protocol the columns are not known until the statement runs, so an own statement
  // counts as returning no rows until ExecCommand corrects it. In the extended protocol preparing
  // has already described the statement, and a non-empty field list means rows.
  if (c->UseSimpleProtocol())
    command_type_ = c->IsOwnCursor() ? ctStatement : ctCursor;
  else
    command_type_ = c->CursorRef()->Stmt() != nullptr && !c->CursorRef()->Stmt()->Fields.empty() ? ctCursor
                                                                                                   : ctStatement;
}

void TPgSQLRecordSet::InternalUnPrepare() {
  if (reads_out_cursor_) {
    reads_out_cursor_ = false;
    TPgSQLCommand* c = Command();
    // The output cursor is unprepared while it is still the command's current one; the scope exit
    // then restores the command's own cursor, also after a failure. Only after that can the base
    // class unprepare the call itself.
    const platform::ScopeExit own([c] { c->SetCursor(nullptr); });
    c->Unprepare();
  }
  TCRRecordSet::InternalUnPrepare();
  command_type_ = ctUnknown;
}

void TPgSQLRecordSet::ExecCommand() {
  TPgSQLCommand* c = Command();
  // Remembers whether this call did the preparing, so that a failure or a statement without rows
  // undoes just that and leaves the caller's prepared statement alone.
  const bool prepared_here = !c->GetPrepared();
  if (prepared_here) InternalPrepare();
  c->FollowBoundArguments();
  TPgSQLStatement* stmt = c->CursorRef()->Stmt();
  DA_ASSERT(kUnit, stmt != nullptr);
  // These settings must be on the statement before it is executed. The extended protocol sends
  // FetchSize as the row limit of the Execute message, where 0 means no limit; with fetch_all_ off
  // and the default of 25, the server suspends the portal after 25 rows.
  stmt->FetchAll = fetch_all_;
  stmt->WithHold = cursor_with_hold_;
  stmt->FetchSize = fetch_all_ ? 0 : fetch_rows_;
  try {
    // Without a transaction block the portal ends with the implicit transaction, so the second
    // block could not be fetched. The check covers an own SELECT read in blocks; a cursor WITH
    // HOLD outlives its transaction and is let through.
    if (c->IsOwnCursor() && c->GetParsedStmtType() == stSelect && !fetch_all_ && !cursor_with_hold_ &&
        !UsedConnection()->GetInTransaction())
      throw platform::Exception(u"Active transaction is required for using FetchAll = False mode");
    TCRRecordSet::ExecCommand();
    command_type_ = stmt->Fields.empty() ? ctStatement : ctCursor;
  } catch (...) {
    if (prepared_here) {
      try {
        InternalUnPrepare();
      } catch (const platform::Exception&) {
        // The first failure is the one the caller sees.
      }
    }
    if (!describe_execute_ && AfterExecFetch) AfterExecFetch(false);
    throw;
  }
  // Without rows there is nothing to fetch, so the cursor is ended at once. A statement prepared
  // by the caller stays prepared and just has its cursor closed, ready for the next execution.
  if (command_type_ != ctCursor) {
    if (prepared_here)
      InternalUnPrepare();
    else
      c->CloseCursor();
  }
  if (!describe_execute_ && AfterExecFetch) AfterExecFetch(true);
}

void TPgSQLRecordSet::ExecFetch(bool disable_init_fields) {
  // The count is of this execution's rows, also when its first fetch is cancelled.
  rows_fetched_ = 0;
  ExecCommand();
  if (command_type_ != ctCursor) throw platform::Exception(u"SQL statement doesn't return rows");
  // A prepared set that already has fields keeps them, which saves describing on each execution.
  // If the result has a different number of columns by then, InternalFetch detects it before
  // reading rows.
  if (!disable_init_fields && (!prepared_ || FieldCount() == 0 || NeedInitFieldsOnOpen())) InitFields();
  if (fetch_all_)
    FetchAll();
  else
    Fetch(false);
}

void TPgSQLRecordSet::InternalOpen(bool disable_init_fields) {
  TCRRecordSet::InternalOpen(disable_init_fields);
  // InitFields sets this flag when the statement's rows still occupied the connection. The catalog
  // query runs now that the base class has finished opening, and the after-fetch step is repeated
  // once the fields are complete.
  if (need_ext_fields_info_) {
    DescribeExtFieldsInfo();
    DoAfterFetch();
  }
}

// Keeps the connection while the postponed catalog query still needs it.
bool TPgSQLRecordSet::CanDisconnect() { return !need_ext_fields_info_ && TCRRecordSet::CanDisconnect(); }

namespace {

// One row of the catalog query.
struct TCatalogColumn {
  String Name;
  // Position in the parsed tables list, or -1 when the query gave none.
  int TableIndex = -1;
  bool NotNull = false;
  String Default;
  // Together with AttNum this is the key that ties a catalog row to a field, through the table OID
  // and column number sent with the row description.
  int32_t TableOid = 0;
  int32_t AttNum = 0;
  bool Identity = false;  // GENERATED ... AS IDENTITY
};

// Identity columns exist from this server version on.
constexpr int kIdentityVersion = 10;

}  // namespace

void TPgSQLRecordSet::DescribeExtFieldsInfo() {
  // Cleared before any work, so that a failure below does not leave the query pending and
  // CanDisconnect refusing.
  need_ext_fields_info_ = false;
  TCRTablesInfo* tables = TablesInfo();
  if (tables->Count() == 0) return;
  TPgSQLCommand* c = Command();
  TColumnsInfo columns;
  c->SQLInfo()->ParseColumnsInfo(c->SQL(), &columns);
  int star_table = -1;
  for (int i = 0; i < columns.Count(); ++i) {
    TColumnInfo* col = columns[i];
    if (!col->Table.empty()) {
      // An alias hides the table's real name in SQL, so it is looked up first. For "select a.x,
      // b.* from a, b" the star resolves to table 1; a star without a table name counts as table
      // 0, and the first star wins.
      col->TableIndex = tables->IndexByAlias(col->Table);
      if (col->TableIndex < 0) col->TableIndex = tables->IndexByName(col->Table);
    }
    if (col->Name == u"*" && star_table < 0) star_table = col->TableIndex < 0 ? 0 : col->TableIndex;
  }
  TPgSQLConnection* connection = UsedConnection();
  // Catalog rows are matched by table OID and column number, which the 3.0 row description
  // carries, hence the condition on the protocol. Without the query the parsed SQL text alone
  // decides.
  const bool with_query = (extended_fields_info_ || fields_origin_ || default_values_) &&
                          connection->GetProtocolVersion() == pv30;
  std::vector<TCatalogColumn> catalog;
  if (with_query) {
    // Column defaults as the server prints them now (pg_attrdef.adsrc is gone
    // since PostgreSQL 12).
    String cases;
    String conditions;
    for (int i = 0; i < tables->Count(); ++i) {
      String name = tables->Items(i)->TableName();
      // The schema is cut off, so "public.orders" is searched as "orders". Tables of that name in
      // other schemas therefore come back too; they do no harm, as the match below goes by table
      // OID.
      const size_t dot = name.rfind(u'.');
      if (dot != String::npos) name = name.substr(dot + 1);
      name = c->SQLInfo()->NormalizeName(name, false, true);
      const String quoted = platform::AnsiToString(
          TPgTextConverter::EscapeString(connection->EncodeText(name), true, false, false));
      // The CASE turns a table name back into its place in the tables list. For a table listed
      // twice it stops at the first branch, so both uses get the lower index; this is why the
      // index from the parsed column is preferred further down.
      cases += u" when relname = " + quoted + u" then " + platform::Utf8ToString(std::to_string(i));
      if (!conditions.empty()) conditions += u" or ";
      conditions += u"(pc.relname = " + quoted + u")";
    }
    // pg_attribute has no attidentity column before version 10. The constant keeps the select list
    // at seven columns, so the reading loop is the same for all versions.
    const String identity =
        connection->GetMajorServerVersion() >= kIdentityVersion ? u"pa.attidentity <> ''" : u"false";
    const String sql = u"select pa.attname, case" + cases +
                       u" end as idx, pa.attnotnull, pg_catalog.pg_get_expr(pd.adbin, pd.adrelid) as adsrc, "
                       u"pc.oid, pa.attnum, " + identity + u" from pg_catalog.pg_attribute pa"
                       u" join pg_catalog.pg_class pc on (pa.attrelid = pc.oid)"
                       u" left join pg_catalog.pg_attrdef pd on (pd.adnum = pa.attnum) and (pd.adrelid = pc.oid)"
                       u" where (pa.attnum > 0) and (" +
                       conditions + u") order by idx, pa.attnum";
    TPgSQLRecordSet query;
    query.SetConnection(connection);
    query.SetSQL(sql);
    // Without this the oid column would be taken for a large object instead of a number.
    query.SetProp(prop::OIDAsInt, true);
    query.SetProp(prop::UnpreparedExecute, true);
    query.Open();
    void* rec = query.AllocRecBuf();
    struct Free {
      TPgSQLRecordSet& q;
      void* rec;
      ~Free() {
        q.FreeRecBuf(rec);
        q.Close();
      }
    } free_rec{query, rec};
    query.SetToBegin();
    for (;;) {
      query.GetNextRecord(rec);
      if (query.Eof()) break;
      TCatalogColumn row;
      Variant v;
      // Field numbers count from 1 in the order of the select list above, so a change to the query
      // text has to be carried through here.
      query.GetFieldAsVariant(1, rec, v);
      row.Name = v.AsString();
      query.GetFieldAsVariant(2, rec, v);
      row.TableIndex = v.VarType() == platform::varNull ? -1 : v.AsInteger();
      query.GetFieldAsVariant(3, rec, v);
      row.NotNull = v.AsBoolean();
      query.GetFieldAsVariant(4, rec, v);
      row.Default = v.VarType() == platform::varNull ? String() : v.AsString();
      query.GetFieldAsVariant(5, rec, v);
      row.TableOid = v.AsInteger();
      query.GetFieldAsVariant(6, rec, v);
      row.AttNum = v.AsInteger();
      query.GetFieldAsVariant(7, rec, v);
      row.Identity = v.AsBoolean();
      catalog.push_back(std::move(row));
    }
  }
  auto table_of = [&](int index) { return index >= 0 && index < tables->Count() ? tables->Items(index) : nullptr; };
  for (TFieldDesc* f : top_fields_) {
    auto* fd = static_cast<TPgSQLFieldDesc*>(f);
    TColumnInfo* entry = nullptr;
    for (int i = 0; i < columns.Count() && entry == nullptr; ++i) {
      TColumnInfo* col = columns[i];
      // An entry of the select list is used once. For "select a.id, b.id" the first field named id
      // takes the first entry and the second field the second, so each one gets its own table.
      if (col->Used) continue;
      if (col->Alias == fd->ActualName() || (col->Alias.empty() && col->Name == fd->ActualName())) entry = col;
    }
    if (entry != nullptr) entry->Used = true;
    const TCatalogColumn* row = nullptr;
    // A column that is an expression has no table and comes with OID 0, so it finds no catalog
    // row.
    if (with_query && fd->TableOID() > 0)
      for (const TCatalogColumn& r : catalog)
        if (r.TableOid == fd->TableOID() && r.AttNum == fd->TableCol()) {
          row = &r;
          break;
        }
    if (row != nullptr) {
      // The catalog has the column's real name: for "select id as n" the field is still named n,
      // but its actual name becomes id.
      fd->SetActualName(row->Name);
      fd->SetTableInfo(entry != nullptr && entry->TableIndex >= 0 ? table_of(entry->TableIndex)
                                                                  : table_of(row->TableIndex));
      fd->SetDefaultExpr(row->Default);
      const bool auto_increment = (fd->DataType() == dcInt32 || fd->DataType() == dcInt64) &&
                                  (row->Default.find(u"nextval") != String::npos || row->Identity);
      fd->SetIsAutoIncrement(auto_increment);
      // An auto-increment column is usually NOT NULL, yet the server fills it in, so it must not
      // be demanded from the user and Required is left untouched.
      if (!auto_increment) fd->SetRequired(row->NotNull);
    } else if (entry != nullptr && entry->Expr.empty() && !entry->Name.empty() && entry->Name != u"*") {
      if (!entry->Alias.empty()) fd->SetActualName(entry->Name);
      if (entry->TableIndex >= 0)
        fd->SetTableInfo(table_of(entry->TableIndex));
      else if (!with_query)
        fd->SetTableInfo(table_of(0));
    } else if (!with_query && entry == nullptr && star_table >= 0) {
      fd->SetTableInfo(table_of(star_table));
    }
  }
}

void TPgSQLRecordSet::InternalClose() {
  TPgSQLCommand* c = Command();
  // The cursor is closed in all cases. The statement itself goes only when the set is not
  // prepared, so a prepared set can open again without another Parse.
  c->CloseCursor();
  if (reads_out_cursor_) {
    // The cursor of an output parameter lives in one transaction: the next
    // open runs the call again.
    InternalUnPrepare();
  } else if (!prepared_) {
    c->Unprepare();
  }
  more_results_ = false;
}

void TPgSQLRecordSet::InternalInitFields() {
  TPgSQLCommand* c = Command();
  // True when the command was inactive and is brought up just for describing. The guard below then
  // takes it down again on the way out, whether describing succeeded or failed, so the command
  // returns to the state in which it was found.
  bool done_here = false;
  struct Undo {
    TPgSQLRecordSet* rs;
    bool& done;
    ~Undo() {
      if (!done) return;
      rs->describe_execute_ = false;
      try {
        rs->Command()->Unprepare();
      } catch (const platform::Exception&) {
        // Describing already failed or succeeded; nothing to add.
      }
    }
  } undo{this, done_here};
  if (c->GetCursorState() == csInactive) {
    done_here = true;
    // The simple protocol reveals the columns only by running the statement, so it is executed for
    // real and its rows are discarded later. In the extended protocol preparing is enough.
    if (c->UseSimpleProtocol()) {
      describe_execute_ = true;
      TPgSQLStatement* stmt = nullptr;
      c->Prepare();
      stmt = c->CursorRef()->Stmt();
      stmt->FetchAll = true;
      stmt->FetchSize = 0;
      c->Execute();
    } else {
      InternalPrepare();
    }
  } else if (!c->UseSimpleProtocol()) {
    OpenOutCursor();
  }
  // The REFCURSOR of an output parameter stays prepared for the open: the
  // call that named it has run.
  if (reads_out_cursor_) done_here = false;
  TPgSQLStatement* stmt = c->CursorRef()->Stmt();
  if (stmt == nullptr || stmt->Fields.empty()) throw platform::Exception(u"SQL statement doesn't return rows");
  TPgSQLConnection* connection = UsedConnection();
  TPgDetectOptions options;
  options.LongStrings = long_strings_;
  options.FlatBuffers = flat_buffers_;
  options.OIDAsInt = c->OIDAsInt();
  options.EnableBCD = c->EnableBCD();
  options.EnableFMTBCD = c->EnableFMTBCD();
  options.CursorAsString = cursor_as_string_;
  options.UnknownAsString = unknown_as_string_;
  options.FieldsAsText = c->FieldsAsText();
  top_fields_.clear();
  top_complex_.clear();
  fetch_layout_ = 0;
  for (const TPgSQLItemDesc& item : stmt->Fields) {
    auto fd = std::make_unique<TPgSQLFieldDesc>();
    const String name = connection->DecodeText(item.FieldName);
    fd->SetName(name);
    fd->SetActualName(name);
    // FieldNo less one has to be the descriptor's index in fields_, because ReadFieldValue passes
    // it on to CreateComplexField. The attributes of a row type can take numbers as well, so it
    // may differ from the column's place in the result; top_fields_ is what maps that place to a
    // descriptor.
    fd->SetFieldNo(static_cast<uint16_t>(FieldCount() + 1));
    fd->SetActualFieldNo(static_cast<int16_t>(FieldCount() + 1));
    fd->SetTableOID(item.TableOid);
    fd->SetTableCol(item.TableCol);
    fd->SetTypeModifier(item.TypeModifier);
    fd->SetTypeOID(item.TypeOid);
    // The server marks a column sent as text with format code 0; ReadFieldValue chooses the
    // converter by this.
    fd->SetIsTextMode(item.FormatCode == 0);
    TPgFieldType t = connection->GetTypes().DetectDataType(item.TypeOid, item.TypeModifier, options);
    // System columns have negative numbers, so a column named oid with one is the row identifier
    // and not a reference to a large object. An ordinary table column of type oid has a positive
    // number and keeps the detected type.
    if (t.DataType == dcPgLargeObject && item.TableCol < 0 && platform::AnsiLowerCase(name) == u"oid") {
      t.DataType = dcInt32;
      t.Size = 4;
    }
    fd->SetDataType(t.DataType);
    fd->SetSubDataType(t.SubDataType);
    fd->SetLength(static_cast<uint16_t>(t.Length));
    fd->SetScale(static_cast<uint16_t>(t.Scale));
    fd->SetSize(static_cast<uint32_t>(t.Size));
    fd->SetFixed(t.Fixed);
    fd->SetObjectType(t.ObjectType);
    top_fields_.push_back(fd.get());
    top_complex_.push_back(IsComplexFieldType(t.DataType) ? 1 : 0);
    TFieldDesc* added = fields_.Add(std::move(fd));
    if (t.DataType == dcObject && t.ObjectType != nullptr) AddObjectFieldDescs(t.ObjectType, added);
  }
  // The rows of the describing run must be read off before DescribeExtFieldsInfo below sends its
  // own query over the same connection.
  if (done_here && describe_execute_) c->DrainCursor();
  TablesInfo()->Clear();
  try {
    c->SQLInfo()->ParseTablesInfo(c->SQL(), TablesInfo());
  } catch (const platform::Exception&) {
    // The tables list serves updates only; a text it cannot read leaves it empty.
  }
  TablesInfo()->SetCaseSensitive(true);
  // The catalog is asked when the connection is free: at once, or after the
  // open when the statement's rows are pending.
  const TCursorState state = c->GetCursorState();
  if (state >= csExecuted && state <= csFetchingAll && !done_here)
    need_ext_fields_info_ = true;
  else
    DescribeExtFieldsInfo();
}

// ---- fetching

bool TPgSQLRecordSet::Fetch(bool) {
  TPgSQLCommand* c = Command();
  const TCursorState state = c->GetCursorState();
  // Outside these states there is no running statement to read from. FetchAll counts on this:
  // after the last block the cursor is closed, and its next call ends here with false.
  if (state < csExecuted || state > csFetchingAll) return false;
  bool cancel = false;
  DoBeforeFetch(cancel);
  if (cancel) return false;
  bool rows = false;
  try {
    rows = InternalFetch();
  } catch (...) {
    // After a failure no further rows can be expected. DoAfterFetch is called on this path too, so
    // that it follows each DoBeforeFetch that was not cancelled.
    eof_ = true;
    DoAfterFetch();
    throw;
  }
  DoAfterFetch();
  if (c->GetCursorState() == csFetched) {
    // The type is carried across closing and unpreparing, because the set still counts as one that
    // returns rows while the fetched records are being read.
    const TCommandType type = command_type_;
    c->CloseCursor();
    if (!prepared_) c->Unprepare();
    command_type_ = type;
  }
  return rows;
}

// Connects the protocol to the record set without exposing the private methods. ReadDataRow offers
// a whole buffered row to ReadRow first and goes field by field through ReadField when the message
// cannot be buffered.
class TPgSQLRecordSet::TFetchReader final : public TPgRowReader {
 public:
  explicit TFetchReader(TPgSQLRecordSet& record_set) : rs_(record_set) {}
  void ReadField(TPgSQLNet& source, int size, void* fetch_block, int row_no, int field_no) override {
    rs_.FetchFieldValue(source, size, fetch_block, row_no, field_no);
  }
  bool ReadRow(TPgSQLNet& source, int field_count, void* fetch_block, int row_no) override {
    return rs_.ReadFetchedRow(source, field_count, fetch_block, row_no);
  }

 private:
  TPgSQLRecordSet& rs_;
};

bool TPgSQLRecordSet::InternalFetch() {
  TPgSQLCommand* c = Command();
  TPgSQLConnection* connection = UsedConnection();
  TPgSQLStatement& stmt = *c->CursorRef()->Stmt();
  if (stmt.Fields.size() != top_fields_.size()) {
    // The statement ran again and its result no longer matches the fields
    // described before (its table changed): the rows are dropped unread.
    c->DrainCursor();
    more_results_ = false;
    c->SetCursorState(csFetched);
    throw platform::Exception(kColumnsChanged);
  }
  // The column plan depends on the connection, so this must be set before PrepareFetchColumns.
  fetch_connection_ = connection;
  PrepareFetchColumns();
  // A unidirectional set fills the block of its previous records again.
  TBlockHeader* block = AllocFetchBlock();
  // StartFetchRow raises this with each record it begins. The lambda below reads it when it is
  // called, so discarding frees the objects of begun records and does not touch memory that was
  // never set up.
  rows_initialised_ = 0;
  conversion_error_.reset();
  auto discard_block = [&] { DiscardFetchBlock(block, rows_initialised_); };
  int count = 0;
  try {
    TPgSQLProtocol& protocol = connection->GetProtocol();
    TFetchReader reader(*this);
    count = protocol.FetchStmt(stmt, fetch_rows_, block, reader);
    // During FetchAll the state is csFetchingAll and must stay so, as it tells a complete fetch
    // from a single block.
    if (c->GetCursorState() == csExecuted) c->SetCursorState(csFetching);
    more_results_ = protocol.HasMoreResultSets();
    if (conversion_error_) {
      // The rest of the statement's rows are read and dropped, so the
      // connection is ready for the next statement.
      c->DrainCursor();
      more_results_ = false;
      c->SetCursorState(csFetched);
      std::unique_ptr<platform::Exception> e = std::move(conversion_error_);
      e->Rethrow();
    }
  } catch (const EPgError& e) {
    discard_block();
    c->SetCursorState(csFetched);
    connection->ProcessError(e, Component());
  } catch (...) {
    discard_block();
    throw;
  }
  // The statement is finished only if no further result set follows; csFetched is what makes Fetch
  // close the cursor.
  if (stmt.NoData && !more_results_) c->SetCursorState(csFetched);
  if (count == 0) {
    discard_block();
    return false;
  }
  // Taken before the block joins the others, so that ReadLargeObjects can start at the new records
  // and not read the earlier ones again.
  TItemHeader* first_new = BlockMan().ItemOfBlock(block, 0);
  ProcessFetchedBlock(block, count, false);
  rows_fetched_ = record_count_;
  // Large objects are read when the connection is free: after each block,
  // or, while every row is being fetched, once the last row is in.
  if (cache_blobs_ && !deferred_blob_read_) {
    if (!fetch_all_)
      ReadLargeObjects(first_new);
    else if (c->GetCursorState() == csFetched)
      ReadLargeObjects(FirstItem());
  }
  return true;
}

void TPgSQLRecordSet::ReadLargeObjects(TItemHeader* first) {
  for (const auto& fd : fields_) {
    if (fd->DataType() != dcPgLargeObject || fd->HasParent()) continue;
    for (TItemHeader* item = first; item != nullptr; item = item->Next) {
      void* rec = TBlockManager::GetRecordPtr(item);
      auto* lo = static_cast<TPgSQLLargeObject*>(ReadSlot(FieldPtr(rec, fd.get())));
      // An OID of 0 refers to no large object, and a null field has an object without a value;
      // neither is asked for at the server.
      if (lo != nullptr && lo->OID() != 0 && !GetNull(fd->FieldNo(), rec)) lo->ReadBlob();
    }
  }
}

void TPgSQLRecordSet::PrepareFetchColumns() {
  // The plan is reused from block to block while the layout, the descriptors, the connection and
  // the trimming option are unchanged. An input newly used in building the plan has to be added to
  // this test, or rows would be decoded with old offsets or settings.
  if (fetch_layout_ == LayoutVersion() && fetch_fields_generation_ == fields_.Generation() &&
      fetch_columns_connection_ == fetch_connection_ && fetch_columns_trim_ == trim_fixed_char_ &&
      fetch_columns_.size() == top_fields_.size())
    return;
  fetch_columns_.assign(top_fields_.size(), TFetchColumn());
  for (size_t i = 0; i < top_fields_.size(); ++i) {
    const auto* fd = static_cast<const TPgSQLFieldDesc*>(top_fields_[i]);
    TFetchColumn& c = fetch_columns_[i];
    c.Offset = fd->Offset();
    // The null bytes follow the data, one per field in FieldNo order: with 40 bytes of data, field
    // 3 has its null byte at offset 42.
    c.NullAt = static_cast<uint32_t>(DataSize() + fd->FieldNo() - 1);
    c.MaxLen = fd->Length();
    c.Trim = fd->Fixed() && trim_fixed_char_;
    // Values kept outside the record, or in objects, take the converters.
    if (top_complex_[i] == 0)
      c.Kind = TPgBufferConverter::ValueKind(fd->DataType(), fd->SubDataType(), fd->IsTextMode(), fetch_connection_);
  }
  // One record is initialised the regular way and then copied for each row, which replaces a walk
  // over the fields per row. In this template the fields are null.
  fetch_template_.resize(static_cast<size_t>(RecordSize()));
  InitRecord(fetch_template_.data());
  fetch_layout_ = LayoutVersion();
  fetch_fields_generation_ = fields_.Generation();
  fetch_columns_connection_ = fetch_connection_;
  fetch_columns_trim_ = trim_fixed_char_;
}

uint8_t* TPgSQLRecordSet::StartFetchRow(void* fetch_block, int row_no) {
  auto* block = static_cast<TBlockHeader*>(fetch_block);
  // A refilled block still has the objects and buffers of its former records. They must be
  // released before the copy below overwrites their pointers.
  ReleaseRefilledRecord(block, row_no);
  uint8_t* rec = TBlockManager::GetRecordPtr(BlockMan().ItemOfBlock(block, row_no));
  // What InitRecord leaves, copied.
  std::memcpy(rec, fetch_template_.data(), fetch_template_.size());
  fetch_rec_ = rec;
  // Raised after the copy, so that a counted record has valid slots. Rows have to arrive in
  // ascending order for the count to be right.
  rows_initialised_ = row_no + 1;
  return rec;
}

bool TPgSQLRecordSet::ReadFetchedRow(TPgSQLNet& source, int field_count, void* fetch_block, int row_no) {
  uint8_t* rec = StartFetchRow(fetch_block, row_no);
  const uint8_t* p = source.ReadPtr();
  const uint8_t* const end = p + source.ReadLimitRemaining();
  // Fast columns move p alone, and the stream is told later in one step. After two 4-byte values
  // and the length of a third, p is 20 bytes ahead of consumed: 2 * (4 + 4) + 4.
  const uint8_t* consumed = p;  // the stream's read cursor
  // Locals, as the stores into the record may alias any member.
  const TFetchColumn* const columns = fetch_columns_.data();
  const auto planned = static_cast<int>(fetch_columns_.size());
  for (int i = 0; i < field_count; ++i) {
    if (end - p < 4) source.Violation(u"Invalid server message length");
    const auto size = static_cast<int32_t>(LoadBigEndian32(p));
    p += 4;
    // A size of -1 means null; anything lower, or more than what is left of the message, cannot be
    // right and is refused before the bytes are touched.
    if (size < -1 || size > end - p) source.Violation(u"Invalid server message length");
    if (i < planned) {
      const TFetchColumn& c = columns[i];
      if (c.Kind != vkGeneric) {
        if (size < 0) continue;  // null from the template
        // A value the quick decoder turns down falls through to the general converters, with p
        // still at its first byte.
        if (TPgBufferConverter::DecodeValue(c.Kind, p, size, rec + c.Offset, c.Trim, c.MaxLen)) {
          rec[c.NullAt] = 0;
          p += size;
          continue;
        }
      }
    }
    // The converters read from the stream, so it has to catch up with p first. Nulls of generic
    // columns come this way too, since their object must be created all the same.
    source.Advance(static_cast<int>(p - consumed));
    const int left = source.ReadLimitRemaining();
    ReadFieldValue(source, size, i);
    // A reader that takes more or less than its field is a driver bug.
    PLATFORM_ASSERT(source.ReadLimitRemaining() == left - std::max(size, 0));
    p += std::max(size, 0);
    consumed = p;
    PLATFORM_ASSERT(source.ReadPtr() == p);  // the row stays where it was gathered
  }
  source.Advance(static_cast<int>(p - consumed));
  return true;
}

void TPgSQLRecordSet::FetchFieldValue(TPgSQLNet& source, int size, void* fetch_block, int row_no, int field_no) {
  // The record is begun with field 0 and the later fields go into fetch_rec_, so the fields of a
  // row must come in order.
  if (field_no == 0) StartFetchRow(fetch_block, row_no);
  ReadFieldValue(source, size, field_no);
}

void TPgSQLRecordSet::ReadFieldValue(TPgSQLNet& source, int size, int field_no) {
  void* rec = fetch_rec_;
  if (static_cast<size_t>(field_no) >= top_fields_.size()) {
    // A result set with more columns than described (the next one of a
    // statement fetched block by block): refused once the block is read.
    source.Skip(std::max(size, 0));
    if (!conversion_error_) conversion_error_ = std::make_unique<platform::Exception>(kColumnsChanged);
    return;
  }
  TFieldDesc* fd = top_fields_[static_cast<size_t>(field_no)];
  if (top_complex_[static_cast<size_t>(field_no)] != 0) CreateComplexField(rec, fd->FieldNo() - 1, true);
  if (size < 0) return;  // InitRecord left it null
  const int before = source.ReadLimitRemaining();
  try {
    const TDataTypeCode t = fd->DataType();
    void* dest = FieldPtr(rec, fd);
    int max_len = fd->Length();
    if (t == dcExtString || t == dcExtWideString) {
      // Room for the terminator is included. A wide string gets two bytes for each byte received,
      // as no server character takes more UTF-16 units than bytes: 5 bytes received need at most 2
      // * 5 + 2 = 12. The pointer is stored before converting, so that the record already owns the
      // buffer if the conversion fails.
      void* buf = StringHeap().NewBuf(t == dcExtString ? size + 1 : 2 * size + 2);
      std::memcpy(dest, &buf, sizeof(buf));
      dest = buf;
      max_len = size;
    } else if (t == dcMemo || t == dcWideMemo || t == dcBlob) {
      max_len = size;
    }
    const bool trim = fd->Fixed() && trim_fixed_char_;
    if (static_cast<TPgSQLFieldDesc*>(fd)->IsTextMode())
      TPgTextConverter::ReadValue(source, size, dest, t, fd->SubDataType(), trim, max_len, fetch_connection_);
    else
      TPgBinaryConverter::ReadValue(source, size, dest, t, fd->SubDataType(), trim, max_len, fetch_connection_);
    // Cleared after the conversion, so that a field whose value failed stays null.
    NullByte(rec, fd->FieldNo()) = 0;
  } catch (const EPgError&) {
    // A protocol error means the stream itself can no longer be followed, so it is not held back
    // like a conversion error.
    throw;
  } catch (const platform::Exception& e) {
    // Passes over what the converter left unread, so that the next field starts at its own length:
    // for a 10-byte value that failed after 4 bytes, 6 are skipped.
    const int consumed = before - source.ReadLimitRemaining();
    if (consumed < size) source.Skip(size - consumed);
    if (!conversion_error_) {
      // Cloned because the caught exception ends with this handler, while the error is raised by
      // InternalFetch after the block. The first failure is kept, later ones are dropped.
      conversion_error_ = e.Clone();
      conversion_error_->SetMessage(u"Field " + fd->Name() + u": " + e.Message());
    }
  }
}

void TPgSQLRecordSet::FetchAll() {
  TPgSQLCommand* c = Command();
  const TCursorState state = c->GetCursorState();
  // A set already read to its end, or not yet executed, is left alone, so SetToEnd may be called
  // repeatedly.
  if (state != csExecuted && state != csFetching) return;
  c->SetCursorState(csFetchingAll);
  try {
    for (;;) {
      const bool rows = Fetch(false);
      if (more_results_ && UsedConnection()->GetConnected()) {
        // Another result set follows: the store keeps the last one.
        more_results_ = false;
        // The stored rows belong to the previous columns, so they go before the fields are
        // described anew. eof_ is reset because it referred to the earlier result.
        FreeData();
        InitData();
        eof_ = false;
        InitFields();
        continue;
      }
      if (!rows) break;
    }
  } catch (...) {
    // Fetch may already have closed the cursor, and then its state must not be turned back into
    // one with a statement behind it.
    if (c->GetCursorState() != csInactive && c->GetCursorState() != csPrepared) c->SetCursorState(csFetched);
    throw;
  }
  if (c->GetCursorState() == csFetchingAll) c->SetCursorState(csFetched);
}

void TPgSQLRecordSet::SetToEnd() {
  // The last record is not known until all the rows are in.
  FetchAll();
  TCRRecordSet::SetToEnd();
}

bool TPgSQLRecordSet::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    case prop::UnpreparedExecute:
    case prop::OIDAsInt:
    case prop::FieldsAsText:
    case prop::UseParamTypes:
    // These options belong to the command, which keeps them; InternalInitFields asks it for
    // OIDAsInt and FieldsAsText when describing.
    case prop::CommandTimeout: return Command()->SetProp(prop, value);
    // Passed to large objects when they are created, so a change does not reach those already in
    // records.
    case prop::CacheBlobs: cache_blobs_ = value.AsBoolean(); return true;
    case prop::DeferredBlobRead: deferred_blob_read_ = value.AsBoolean(); return true;
    // Read when the fields are described, as is the next one, so a change shows after the fields
    // are initialised again.
    case prop::CursorAsString: cursor_as_string_ = value.AsBoolean(); return true;
    case prop::UnknownAsString: unknown_as_string_ = value.AsBoolean(); return true;
    case prop::CursorWithHold: cursor_with_hold_ = value.AsBoolean(); return true;
    default: return TCRRecordSet::SetProp(prop, value);
  }
}

bool TPgSQLRecordSet::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    // Counts the rows of the current execution: ExecFetch sets it to 0 and InternalFetch updates
    // it after each block, so while reading in blocks it covers the rows received so far and not
    // the whole result.
    case prop::RecordCount: value = rows_fetched_; return true;
    case prop::UnpreparedExecute:
    case prop::OIDAsInt:
    case prop::FieldsAsText:
    case prop::UseParamTypes:
    case prop::CommandTimeout: return Command()->GetProp(prop, value);
    case prop::CacheBlobs: value = cache_blobs_; return true;
    case prop::DeferredBlobRead: value = deferred_blob_read_; return true;
    case prop::UnknownAsString: value = unknown_as_string_; return true;
    case prop::CursorWithHold: value = cursor_with_hold_; return true;
    default: return TCRRecordSet::GetProp(prop, value);
  }
}

}  // namespace pg

/*
 * Rows are streamed into a PostgreSQL table through one COPY ... FROM STDIN statement. Prepare
 * starts the copy, and the connection then stays in copy mode until the copy ends. PutColumnData
 * gathers values in row_values_; the row is encoded into the protocol's write buffer when a later
 * row begins or DoLoad runs. Finish writes the end marker and waits for the server's answer, while
 * a row that fails to encode cancels the copy at once. The flags prepared_, block_opened_ and
 * row_started_ tell these methods how far the exchange has come.
 */
#include "dataaccess/postgresql/pg_sql_loader.h"

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/postgresql/pg_converters.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_net.h"
#include "dataaccess/postgresql/pg_row.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "dataaccess/postgresql/pg_sql_types.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/scope_exit.h"

namespace pg {

using namespace dataaccess;

namespace {

constexpr const char* kUnit = "PgClassesUni";
constexpr uint8_t kBinarySignature[] = {'P', 'G', 'C', 'O', 'P', 'Y', 0x0A, 0xFF, 0x0D, 0x0A, 0x00};

void WriteText(TPgSQLNet& net, const AnsiString& text) {
  net.WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int>(text.size()));
}

}  // namespace

TPgSQLLoader::TPgSQLLoader() = default;

TPgSQLLoader::~TPgSQLLoader() = default;

std::unique_ptr<TCRRecordSet> TPgSQLLoader::CreateRecordSet() { return std::make_unique<TPgSQLRecordSet>(); }

std::unique_ptr<TCRLoaderColumn> TPgSQLLoader::CreateColumn() { return std::make_unique<TPgSQLLoaderColumn>(); }

void TPgSQLLoader::SetConnection(TCRConnection* value) {
  TCRLoader::SetConnection(value);
  connection_pg_ = dynamic_cast<TPgSQLConnection*>(value);
}

void TPgSQLLoader::FillColumn(TCRLoaderColumn* column, const TFieldDesc* field_desc) {
  TCRLoader::FillColumn(column, field_desc);
  auto* c = static_cast<TPgSQLLoaderColumn*>(column);
  c->SetSubDataType(field_desc->SubDataType());
  c->SetRowType(field_desc->ObjectType());
  if (field_desc->ObjectType() != nullptr) c->SetRowTypeName(field_desc->ObjectType()->Name());
}

// An identifier not listed here raises instead of going to the base. TextMode is read by Prepare,
// so a change during a copy waits for the next one; BufferSize is read after each row and acts at
// once.
bool TPgSQLLoader::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    case prop::BufferSize: buffer_size_ = value.AsInteger(); return true;
    case prop::TextMode: text_mode_ = value.AsBoolean(); return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

bool TPgSQLLoader::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    case prop::BufferSize: value = buffer_size_; return true;
    case prop::TextMode: value = text_mode_; return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

// With prepared_ false, Finish and AbortCopy send nothing until Prepare succeeds again. The two
// properties keep their values.
void TPgSQLLoader::Reset() {
  row_values_.clear();
  prepared_ = false;
  block_opened_ = false;
  row_started_ = false;
  TCRLoader::Reset();
}

void TPgSQLLoader::Prepare() {
  TCRLoader::Prepare();
  Reset();
  // Protocol 2.0 forces the text form, whatever TextMode says.
  is_text_mode_ = text_mode_ || connection_pg_->GetProtocolVersion() == pv20;
  row_values_.assign(static_cast<size_t>(columns_.Count()), Variant());
  // Described now: the connection is busy once the copy runs.
  if (!is_text_mode_) {
    for (int i = 0; i < columns_.Count(); ++i) {
      auto* c = static_cast<TPgSQLLoaderColumn*>(columns_[i]);
      if (c->DataType() == dcObject && c->RowType() == nullptr)
        c->SetRowType(connection_pg_->GetTypes().GetRowType(c->RowTypeName()));
    }
  }
  TPgSQLInfo info;
  // The column list fixes the order of the values, and WriteRowData walks columns_ in the same
  // order. Columns a and b of table t give COPY BINARY t(a, b) FROM STDIN when the names need no
  // quoting.
  String sql = u"COPY ";
  if (!is_text_mode_) sql += u"BINARY ";
  sql += info.NormalizeName(table_name_) + u"(";
  for (int i = 0; i < columns_.Count(); ++i) {
    if (i > 0) sql += u", ";
    sql += info.NormalizeName(columns_[i]->Name());
  }
  sql += u") FROM STDIN";
  command_ = std::make_unique<TPgSQLCommand>();
  command_->SetConnection(connection_pg_);
  command_->SetProp(prop::UnpreparedExecute, connection_pg_->GetProtocolVersion() == pv20);
  command_->SetSQL(sql);
  // Prepared first, so that nothing closes the statement while COPY runs.
  command_->Prepare();
  {
    TPgSQLProtocol& protocol = connection_pg_->GetProtocol();
    protocol.ExpectCopyIn(true);
    // The expectation covers just this Execute and is withdrawn even if it throws.
    auto expected = platform::ScopeExit([&protocol] { protocol.ExpectCopyIn(false); });
    command_->Execute();
  }
  // The binary header goes into a block that stays open, so the first rows follow it in the same
  // block.
  if (!is_text_mode_) {
    TPgSQLNet& net = BeginDataBlock();
    net.WriteBytes(kBinarySignature, 0, sizeof(kBinarySignature));
    net.WriteInt32(0);
    net.WriteInt32(0);
  }
  // Set last: if a step above fails, Finish has no copy to end.
  prepared_ = true;
}

TPgSQLNet& TPgSQLLoader::BeginDataBlock() {
  TPgSQLNet& net = connection_pg_->GetProtocol().BeginCopyDataBlock();
  block_opened_ = true;
  return net;
}

void TPgSQLLoader::EndDataBlock() {
  connection_pg_->GetProtocol().EndCopyDataBlock();
  block_opened_ = false;
}

// With last_row_ at 0, a value for row 1 joins the current row, while one for row 2 first writes
// the gathered row. That must happen before the new value overwrites its slot. A col outside the
// prepared columns makes at() throw.
void TPgSQLLoader::PutColumnData(int col, int row, const Variant& value) {
  if (row_started_ && row > last_row_ + 1) {
    WriteRow();
    row_started_ = false;
  }
  TCRLoader::PutColumnData(col, row, value);
  row_values_.at(static_cast<size_t>(col)) = value;
  row_started_ = true;
}

void TPgSQLLoader::DoLoad() {
  if (row_started_) {
    WriteRow();
    row_started_ = false;
  }
}

void TPgSQLLoader::WriteRow() {
  try {
    WriteRowData();
  } catch (...) {
    // A row that cannot be written fails the whole copy: no row of it is kept.
    AbortCopy();
    throw;
  }
  // The size is tested between rows, so a row is not split across blocks and a block may exceed
  // the limit. With 8192, a buffer of 8000 bytes stays open; another 300 bytes make 8300 and close
  // it.
  if (connection_pg_->GetProtocol().Net().GetWriteBufferSize() >= buffer_size_) EndDataBlock();
  ++loaded_rows_;
}

void TPgSQLLoader::WriteRowData() {
  const bool unicode = connection_pg_->UseUnicode();
  TPgSQLNet& net = block_opened_ ? connection_pg_->GetProtocol().Net() : BeginDataBlock();
  if (!is_text_mode_) net.WriteInt16(static_cast<int16_t>(columns_.Count()));
  for (int i = 0; i < columns_.Count(); ++i) {
    auto* column = static_cast<TPgSQLLoaderColumn*>(columns_[i]);
    const Variant& v = row_values_[static_cast<size_t>(i)];
    // Null and Empty both load as NULL. The text form spells it \N, which keeps it apart from an
    // empty string.
    const bool null = v.VarType() == platform::varNull || v.VarType() == platform::varEmpty;
    try {
      if (is_text_mode_) {
        if (null)
          WriteText(net, "\\N");
        else
          WriteText(net, TPgTextConverter::ValueToText(v, nullptr, column->DataType(), unicode, false, true));
        if (i + 1 < columns_.Count()) net.WriteByte(0x09);
      } else {
        TPgBinaryConverter::WriteValue(v, nullptr, net, column->DataType(), column->SubDataType(), connection_pg_,
                                       column->RowType());
      }
    } catch (const platform::ECodePageError& e) {
      // The converter knows neither column nor row, so both are added here. Other exceptions pass
      // through unchanged.
      throw e.WithSubject(u"Column \"" + column->Name() + u"\" of row " +
                          platform::Utf8ToString(std::to_string(last_row_ + 1)));
    }
  }
  if (is_text_mode_) net.WriteByte(0x0A);
}

// The flags are cleared before anything is sent, so even if the cancel message fails, a later
// Finish does not try to complete the copy.
void TPgSQLLoader::AbortCopy() {
  if (!prepared_) return;
  prepared_ = false;
  block_opened_ = false;
  row_started_ = false;
  try {
    connection_pg_->GetProtocol().PutCopyFail("a row could not be written");
    command_->Unprepare();
  } catch (const platform::Exception&) {
    // The row's own error is the one the caller sees.
  }
}

void TPgSQLLoader::Finish() {
  if (prepared_) {
    TPgSQLNet& net = block_opened_ ? connection_pg_->GetProtocol().Net() : BeginDataBlock();
    // In the binary form -1 stands where a row would have its column count, which marks the end of
    // the data.
    if (is_text_mode_)
      WriteText(net, "\\.\n");
    else
      net.WriteInt16(-1);
    EndDataBlock();
    try {
      connection_pg_->GetProtocol().PutCopyEnd();
    } catch (const EPgError& e) {
      // ProcessError does not return, so the command must be released before it is called.
      prepared_ = false;
      command_->Unprepare();
      connection_pg_->ProcessError(e, nullptr);
    }
    prepared_ = false;
    command_->Unprepare();
  }
  TCRLoader::Finish();
}

}  // namespace pg

// TCRRecordSet, the abstract driver record set: an in-memory record list
// that fills itself from its driver command. It opens the command,
// describes the result columns, and pulls rows in blocks of FetchRows
// records as the reader walks forward, or all at once (FetchAll). A driver
// supplies the command (CreateCommand) and the block fetch (Fetch), which
// reads rows into a block of the block manager and hands it to
// ProcessFetchedBlock. TCRCursor is the handle of a server-side cursor.
//
// The command and the tables list are made on first use, since the driver's
// CreateCommand cannot run from the base constructor. A driver's destructor
// closes the record set (Close) while its own parts still exist.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/shared_object.h"

namespace dataaccess {

class TCRConnection;
class TCRTransaction;
class TCRTablesInfo;

class TCRCursor : public TSharedObject {
 public:
  [[nodiscard]] virtual bool CanFetch() = 0;
  [[nodiscard]] const char* ClassName() const override { return "TCRCursor"; }
};

using TBeforeFetchProc = std::function<void(bool& cancel)>;
using TAfterFetchProc = std::function<void()>;
using TDataChangeProc = std::function<void()>;

class TCRRecordSet : public TMemData {
 public:
  TCRRecordSet();
  ~TCRRecordSet() override;

  // ---- Record store operations ------------------------------------------------
  // Describes the fields of a row-returning statement; a failing
  // description leaves the store unprepared.
  void Prepare() override;
  // Also clears the tables list, whatever happens.
  void UnPrepare() override;
  [[nodiscard]] TFieldDescClass GetFieldDescType() override;
  [[nodiscard]] bool NeedConvertEOL() override;
  void GetRecord(void* rec_buf) override;
  void GetNextRecord(void* rec_buf) override;
  void GetPriorRecord(void* rec_buf) override;
  // A unidirectional set walks forward to the record; backward it raises
  // "Operation not allowed on a unidirectional dataset".
  void SetRecordNo(int value) override;
  // In a unidirectional set a bookmark of a record given up leads nowhere.
  void SetToBookmark(const TRecBookmark* bookmark) override;
  // Also gives up the values kept for record copies (KeepCopy).
  void FreeData() override;
  // Eof stays clear while the command may still deliver rows.
  void FilterUpdated() override;
  // Reads every remaining row first when there are sort columns.
  void SortItems() override;
  // The record store's defaults, then the connection's DefaultSortType.
  void SetSortDefaults(TSortColumn* sort_column) override;

  // ---- Driver record set ----------------------------------------------------------
  [[nodiscard]] virtual bool CanFetchBack() { return false; }
  // True: the fields are described again at every open.
  [[nodiscard]] virtual bool NeedInitFieldsOnOpen() { return false; }
  // Executes, describes (unless told not to) and fetches the first block,
  // or every block with FetchAll.
  virtual void ExecFetch(bool disable_init_fields);
  // Cancel starts as the break request, which it uses up; OnBeforeFetch may
  // change it. A cancelled fetch-all becomes an ordinary fetch.
  virtual void DoBeforeFetch(bool& cancel);
  virtual void DoAfterFetch();
  // Releases the prepared statement.
  virtual void Disconnect();
  // Executes once and clears the break request.
  virtual void ExecCommand();
  virtual void FetchAll();
  // The next DoBeforeFetch cancels.
  virtual void BreakFetch() { wait_for_fetch_break_ = true; }
  // True before execution and after the last row.
  [[nodiscard]] virtual bool CanDisconnect();
  [[nodiscard]] virtual bool RowsReturn() { return command_type_ == ctCursor; }
  virtual void SetConnection(TCRConnection* value);
  virtual void SetTransaction(TCRTransaction* value);
  virtual void SetSQL(const String& value);
  virtual bool SetProp(TCRPropId prop, const Variant& value);
  virtual bool GetProp(TCRPropId prop, Variant& value);
  [[nodiscard]] virtual bool IsCaseSensitive() { return true; }

  // The command, made with CreateCommand on first use.
  [[nodiscard]] TCRCommand* GetCommand();
  // The statement's tables, made on first use with the command's table class.
  [[nodiscard]] TCRTablesInfo* TablesInfo();
  [[nodiscard]] platform::TObject* Component() { return GetCommand()->Component(); }
  void SetComponent(platform::TObject* value) { GetCommand()->SetComponent(value); }

  [[nodiscard]] TCommandType CommandType() const { return command_type_; }
  void SetCommandType(TCommandType value) { command_type_ = value; }
  [[nodiscard]] bool UniDirectional() const { return uni_directional_; }
  [[nodiscard]] int32_t FetchRows() const { return fetch_rows_; }
  [[nodiscard]] bool FetchAllOption() const { return fetch_all_; }
  [[nodiscard]] bool LockFetchAll() const { return lock_fetch_all_; }
  [[nodiscard]] bool LongStrings() const { return long_strings_; }
  [[nodiscard]] bool FlatBuffers() const { return flat_buffers_; }
  [[nodiscard]] bool ExtendedFieldsInfo() const { return extended_fields_info_; }
  [[nodiscard]] bool DefaultValues() const { return default_values_; }
  [[nodiscard]] bool FieldsOrigin() const { return fields_origin_; }
  [[nodiscard]] bool WaitForFetchBreak() const { return wait_for_fetch_break_; }

  TBoolProc AfterExecFetch;
  TBoolProc AfterFetchAll;
  TBeforeFetchProc OnBeforeFetch;
  TAfterFetchProc OnAfterFetch;
  TDataChangeProc OnDataChanged;

 protected:
  // Creates the driver command and stores it with SetCommand.
  virtual void CreateCommand() = 0;
  virtual void SetCommand(std::unique_ptr<TCRCommand> value);

  void InternalPrepare() override;
  void InternalUnPrepare() override;
  // On failure an unprepared store is unprepared again and an executed
  // command goes back to csInactive.
  void InternalOpen(bool disable_init_fields) override;

  // The block the next fetch fills: a new block of FetchRows items, or, in
  // a unidirectional set that holds records, the block of those records.
  // The records read so far stay as they are until rows come: before row k
  // is written, ReleaseRefilledRecord gives up the old values of item k;
  // ProcessFetchedBlock then drops the rest of the old records (record
  // numbers go on after them, RecordCount keeps counting every row read).
  // A fetch that brings no rows, or fails, ends with DiscardFetchBlock,
  // which leaves the old records alone when none was written over.
  [[nodiscard]] TBlockHeader* AllocFetchBlock();
  void ReleaseRefilledRecord(TBlockHeader* block, int k);
  // Gives up a block from AllocFetchBlock whose first `written` records
  // were filled.
  void DiscardFetchBlock(TBlockHeader* block, int written);

  // Links `count` fresh records of `block` (a block from AllocFetchBlock,
  // filled from its first item on) after the last item; the block's unused
  // items go to the free list.
  void ProcessFetchedBlock(TBlockHeader* block, int count, bool fetch_back);

  std::unique_ptr<TCRCommand> command_;
  bool uni_directional_ = false;
  int32_t fetch_rows_ = 0;
  bool fetch_all_ = false;
  bool lock_fetch_all_ = false;
  bool long_strings_ = true;
  bool flat_buffers_ = true;
  bool extended_fields_info_ = false;
  bool default_values_ = false;
  bool fields_origin_ = false;
  bool wait_for_fetch_break_ = false;
  TCommandType command_type_ = ctUnknown;

 private:
  // Drops the records a unidirectional fetch replaces; those of the
  // refilled block below `written` have given up their values already.
  void DropReplacedRecords(int written);
  // In a unidirectional set the records handed out are refilled with later
  // rows while the reader's copies (a dataset keeps several record buffers)
  // still point at their strings and objects: each buffer a record was
  // copied into keeps a reference to that record's values until another
  // record is copied into it or the data is freed.
  void KeepCopy(const TItemHeader* item, void* rec_buf);
  void ReleaseKeptCopies();

  std::unique_ptr<TCRTablesInfo> tables_info_;
  // While a unidirectional fetch runs: it replaces the records read so far,
  // and the block of theirs it fills (nullptr: a new block).
  bool replaces_records_ = false;
  TBlockHeader* refill_block_ = nullptr;
  // Reader's buffer -> a copy of the record last copied into it, holding
  // references to its values.
  std::unordered_map<void*, std::unique_ptr<uint8_t[]>> kept_copies_;
};

}  // namespace dataaccess

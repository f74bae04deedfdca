/*
 * Holds the driver-independent part of bulk loading. CreateColumns describes the target table from
 * a query that yields no rows, Prepare resets the counters, and PutColumnData then checks each
 * coordinate and advances the current row. Rows are numbered from 1 in calls but from 0 in
 * last_row_, while loaded_rows_ is a count, and DiscardRow relies on that difference.
 */
#include "dataaccess/common/cr_loader.h"

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/cr_record_set.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {
constexpr const char* kUnit = "CRAccess";
}  // namespace

TCRLoaderColumn::~TCRLoaderColumn() = default;

// ---- TCRLoaderColumns ------------------------------------------------------------

TCRLoaderColumn* TCRLoaderColumns::Add(std::unique_ptr<TCRLoaderColumn> column) {
  items_.push_back(std::move(column));
  return items_.back().get();
}

// A linear search; when two names differ only in case, the column added first is found.
int TCRLoaderColumns::GetColumnIndexByName(const String& name) const {
  const String upper = platform::UpperCase(name);
  for (size_t i = 0; i < items_.size(); ++i)
    if (platform::UpperCase(items_[i]->Name()) == upper) return static_cast<int>(i);
  return -1;
}

TCRLoaderColumn* TCRLoaderColumns::FindColumnByName(const String& name) const {
  const int index = GetColumnIndexByName(name);
  return index >= 0 ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TCRLoaderColumn* TCRLoaderColumns::GetColumnByName(const String& name) const {
  TCRLoaderColumn* column = FindColumnByName(name);
  if (column == nullptr) throw platform::Exception(u"Invalid column name");
  return column;
}

// ---- TCRLoader ---------------------------------------------------------------------

TCRLoader::~TCRLoader() = default;

std::unique_ptr<TCRRecordSet> TCRLoader::CreateRecordSet() {
  DA_ASSERT(kUnit, false);
  return nullptr;
}

std::unique_ptr<TCRLoaderColumn> TCRLoader::CreateColumn() { return std::make_unique<TCRLoaderColumn>(); }

void TCRLoader::FillColumn(TCRLoaderColumn* column, const TFieldDesc* field_desc) {
  column->SetName(field_desc->Name());
  column->SetDataType(field_desc->DataType());
  switch (field_desc->DataType()) {
    case dcInt8:
    case dcInt16:
    case dcInt32:
    case dcFloat:
    case dcUInt16:
    case dcInt64:
    case dcCurrency:
    case dcUInt32:
    case dcBCD:
    case dcFMTBCD:
      column->SetPrecision(field_desc->Length());
      column->SetScale(field_desc->Scale());
      break;
    // For the non-numeric codes the descriptor's length is the size, and precision and scale keep
    // their former values.
    default: column->SetSize(field_desc->Length()); break;
  }
}

bool TCRLoader::SetProp(TCRPropId prop, const Variant&) { RaiseUnknownProp(kUnit, __LINE__, prop); }

bool TCRLoader::GetProp(TCRPropId prop, Variant&) { RaiseUnknownProp(kUnit, __LINE__, prop); }

void TCRLoader::CheckTableName() const {
  if (platform::Trim(table_name_).empty()) throw platform::Exception(u"TableName must be defined");
}

void TCRLoader::Prepare() {
  CheckTableName();
  Reset();
}

void TCRLoader::Reset() {
  last_row_ = -1;
  loaded_rows_ = 0;
}

void TCRLoader::CreateColumns() {
  CheckTableName();
  // Cleared before the query runs, so a failed Open leaves no columns rather than those of another
  // table.
  columns_.Clear();
  std::unique_ptr<TCRRecordSet> record_set = CreateRecordSet();
  record_set->SetConnection(connection_);
  record_set->SetTransaction(transaction_);
  record_set->SetSQL(u"SELECT * FROM " + table_name_ + u" WHERE 1=0");
  // Declared after record_set and so destroyed before it: Close runs on every way out, while the
  // object still exists. An exception leaving this destructor would end the program.
  struct CloseRecordSet {
    TCRRecordSet* rs;
    ~CloseRecordSet() {
      try {
        rs->Close();
      } catch (const std::exception&) {
        // The record set is freed anyway; a failure before is the one to report.
      }
    }
  } close{record_set.get()};
  record_set->Open();
  for (const auto& fd : record_set->Fields()) {
    if (fd->ReadOnly() && skip_read_only_field_descs_) continue;
    std::unique_ptr<TCRLoaderColumn> column = CreateColumn();
    FillColumn(column.get(), fd.get());
    columns_.Add(std::move(column));
  }
}

void TCRLoader::DiscardRow() {
  // With 5 rows loaded, last_row_ 5 is a sixth, unsent row and drops to 4; last_row_ 4 is already
  // loaded and stays.
  if (last_row_ >= loaded_rows_) --last_row_;
}

void TCRLoader::PutColumnData(int col, int row, const Variant&) {
  if (col < 0 || col >= columns_.Count()) throw platform::Exception(u"Invalid column number");
  // With last_row_ 0, rows 1 and 2 pass. At the start last_row_ is -1, which alone would admit row
  // 0, so the test against 1 leaves only row 1.
  if (row < last_row_ + 1 || row < 1 || row > last_row_ + 2) throw platform::Exception(u"Invalid row number");
  last_row_ = row - 1;
}

}  // namespace dataaccess

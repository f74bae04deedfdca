// TData: blob access by field number, with the 8-bit view of UTF-16
// content for callers that work in the process code page.
#include "dataaccess/common/data.h"

#include <algorithm>
#include <cstring>

#include "dataaccess/common/blob.h"
#include "platform/core/codepage.h"

namespace dataaccess {

namespace {

// Lends a blob's rollback copy for reading and takes it back on every exit.
class RollbackLoan {
 public:
  // Passing active false stores nullptr, which turns both constructor and destructor into no-ops,
  // so callers can declare a loan unconditionally.
  RollbackLoan(TBlob* blob, bool active) : blob_(active ? blob : nullptr) {
    if (blob_ != nullptr) blob_->UseRollback(true);
  }
  ~RollbackLoan() {
    if (blob_ != nullptr) blob_->UseRollback(false);
  }
  // A copied loan would end the rollback view early and then end it again.
  RollbackLoan(const RollbackLoan&) = delete;
  RollbackLoan& operator=(const RollbackLoan&) = delete;

 private:
  TBlob* blob_;
};

}  // namespace

// With count 0 the 8-bit path reads to the end, so dest must have room for all the converted text
// from position on. The result counts the 8-bit characters stored, without a terminator.
int TData::ReadBlob(int field_no, void* rec_buf, uint32_t position, uint32_t count, void* dest, bool from_rollback,
                    bool true_unicode) {
  TBlob* blob = BlobOf(field_no, rec_buf);
  RollbackLoan loan(blob, from_rollback);
  if (true_unicode || !blob->IsUnicode()) return static_cast<int>(blob->Read(position, count, dest));
  // The byte range between the translations of both ends; an end past the
  // content is clamped to it.
  const uint32_t size_ansi = blob->GetSizeAnsi();
  if (position >= size_ansi) return 0;
  // Comparing with size_ansi - position avoids the wraparound that position + count could suffer.
  // With size_ansi 10 and position 4, count 3 ends at 7, while count 0 or 20 ends at 10.
  const uint32_t end = (count == 0 || count > size_ansi - position) ? size_ansi : position + count;
  const uint32_t from = blob->TranslatePosition(position);
  const uint32_t to = blob->TranslatePosition(end);
  // The translated positions are byte offsets, two per UTF-16 unit.
  String text((to - from) / 2, u'\0');
  if (!text.empty()) blob->Read(from, static_cast<uint32_t>(text.size() * 2), text.data());
  const AnsiString ansi = platform::StringToAnsi(text);
  std::memcpy(dest, ansi.data(), ansi.size());
  return static_cast<int>(ansi.size());
}

void TData::WriteBlob(int field_no, void* rec_buf, uint32_t position, uint32_t count, const void* source,
                      bool true_unicode) {
  TBlob* blob = BlobOf(field_no, rec_buf);
  // Comes before the write so that the rollback copy can keep the content from before the edit.
  blob->EnableRollback();
  if (true_unicode || !blob->IsUnicode()) {
    blob->Write(position, count, source);
  } else {
    const String text = platform::AnsiToString(std::string_view(static_cast<const char*>(source), count));
    blob->Write(blob->TranslatePosition(position), static_cast<uint32_t>(text.size() * 2), text.data());
  }
  // Cleared last, so an exception from the write leaves the null state as it was.
  NullByte(rec_buf, field_no) = 0;
}

void TData::TruncateBlob(int field_no, void* rec_buf, uint32_t size, bool true_unicode) {
  TBlob* blob = BlobOf(field_no, rec_buf);
  blob->EnableRollback();
  if (!true_unicode && blob->IsUnicode()) size = blob->TranslatePosition(size);
  blob->Truncate(size);
  // Truncating to nothing makes the field null, whereas SetBlobSize clears the null byte even for
  // size 0.
  if (size == 0) SetNull(field_no, rec_buf, true);
}

bool TData::GetRollbackNull(int field_no, void* rec_buf) {
  TFieldDesc* fd = FieldOf(field_no);
  auto* blob = !fd->HasParent() && IsBlobFieldType(fd->DataType()) ? static_cast<TBlob*>(SlotOf(rec_buf, fd)) : nullptr;
  // The loan lasts through GetNull, which may consult the blob's content. For a child or non-blob
  // field it is idle and the current null state answers.
  RollbackLoan loan(blob, blob != nullptr);
  return GetNull(field_no, rec_buf);
}

uint32_t TData::GetBlobSize(int field_no, void* rec_buf, bool from_rollback, bool true_unicode) {
  // A null field reports 0 before its blob is fetched.
  if (from_rollback ? GetRollbackNull(field_no, rec_buf) : GetNull(field_no, rec_buf)) return 0;
  TBlob* blob = BlobOf(field_no, rec_buf);
  RollbackLoan loan(blob, from_rollback);
  return !true_unicode && blob->IsUnicode() ? blob->GetSizeAnsi() : blob->GetSize();
}

void TData::SetBlobSize(int field_no, void* rec_buf, uint32_t new_size, bool from_rollback, bool true_unicode) {
  NullByte(rec_buf, field_no) = 0;
  TBlob* blob = BlobOf(field_no, rec_buf);
  RollbackLoan loan(blob, from_rollback);
  if (true_unicode || !blob->IsUnicode()) {
    blob->SetSize(new_size);
    return;
  }
  const uint32_t size_ansi = blob->GetSizeAnsi();
  // Growth adds two bytes per missing 8-bit character: from 5 to 8 adds 6 bytes.
  if (size_ansi < new_size)
    blob->SetSize(blob->GetSize() + 2 * (new_size - size_ansi));
  else
    blob->SetSize(blob->TranslatePosition(new_size));
}

}  // namespace dataaccess

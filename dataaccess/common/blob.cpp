/*
 * Keeps BLOB content as a doubly linked chain of pieces, each a header with its bytes behind it in
 * one heap block. TCRBlobData does the work on the chain, and TCompressedBlobData can replace the
 * chain by one compressed image, which it expands when an operation needs the plain bytes. TBlob
 * wraps such a data object, converts to and from strings, and in cached mode saves the old content
 * before the first change, so that Cancel can bring it back. Content order is chain order, and
 * pieces with no used bytes may occur anywhere in it.
 */
#include "dataaccess/common/blob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/mem_utils.h"
#include "platform/core/codepage.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";
// CheckGuard compares test_ with this value; the destructor sets test_ to 0, so the check can
// catch use of a destroyed blob.
constexpr uint8_t kBlobAlive = 0xDD;

// Read when a TCRBlobData is constructed, so a change affects objects created later and not
// existing ones.
uint32_t default_piece_size = kDefaultPieceSize;

// The 8-bit length of UTF-16 text in the process code page.
uint32_t AnsiLength(std::u16string_view text) { return static_cast<uint32_t>(platform::StringToAnsi(text).size()); }

// Walks UTF-16 content piece by piece in runs of whole characters: a code
// unit whose bytes lie in two pieces, or a surrogate pair whose halves do,
// goes into the run of the later piece.
class Utf16Runs {
 public:
  // Only borrows the chain: the pieces must stay allocated and unchanged while the runs are read.
  explicit Utf16Runs(TPieceHeader* first) : piece_(first) {}

  // The next run and the byte offset of its end in the content; false at
  // the end. A run may be empty.
  bool Next(String& run, uint32_t& end) {
    if (piece_ == nullptr) {
      if (carry_.empty()) return false;
      run = std::move(carry_);  // a lone high surrogate ends the content
      carry_.clear();
      // A last single byte is no whole character, so the reported end stops before it.
      end = offset_ - (odd_ ? 1 : 0);
      return true;
    }
    run = std::move(carry_);
    carry_.clear();
    const uint8_t* d = PieceData(piece_);
    const uint32_t used = piece_->Used;
    uint32_t i = 0;
    // Joins the byte kept from an earlier piece with the first byte here. An empty piece leaves
    // the kept byte waiting for the next one.
    if (odd_ && used > 0) {
      const uint8_t pair[2] = {odd_byte_, d[0]};
      char16_t c;
      std::memcpy(&c, pair, 2);
      run.push_back(c);
      odd_ = false;
      i = 1;
    }
    const size_t base = run.size();
    run.resize(base + (used - i) / 2);
    // Copies bytes instead of reading char16_t in place, because after a joined byte the rest of
    // the piece starts at an odd offset.
    std::memcpy(run.data() + base, d + i, (run.size() - base) * 2);
    i += static_cast<uint32_t>(run.size() - base) * 2;
    if (i < used) {
      odd_ = true;
      odd_byte_ = d[i];
    }
    offset_ += used;
    piece_ = piece_->Next;
    // Holds back a trailing high surrogate so that the pair is converted as one character; each
    // half converted alone could give another length.
    if (!run.empty() && platform::IsHighSurrogate(run.back())) {
      carry_.push_back(run.back());
      run.pop_back();
    }
    // Bytes walked less those held back. A first piece of 7 bytes holding A, B, a high surrogate
    // and one odd byte gives the run AB and the end 7 - 2 - 1 = 4.
    end = offset_ - static_cast<uint32_t>(carry_.size()) * 2 - (odd_ ? 1 : 0);
    return true;
  }

 private:
  TPieceHeader* piece_;
  uint32_t offset_ = 0;  // bytes of the pieces walked
  String carry_;
  bool odd_ = false;
  uint8_t odd_byte_ = 0;
};

// Reads the content of a piece chain in order, freeing each piece once it
// has been read past; one byte of look-ahead across pieces.
class PieceReader {
 public:
  // Takes over the chain, which must already be detached from its blob. Settle steps past empty
  // pieces at once, so piece_ is null exactly when nothing is left to read.
  explicit PieceReader(TPieceHeader* first) : piece_(first) { Settle(); }
  ~PieceReader() {
    while (piece_ != nullptr) Advance();
  }

  [[nodiscard]] bool AtEnd() const { return piece_ == nullptr; }
  // The byte `ahead` positions on (0 = next), or -1 past the end.
  [[nodiscard]] int Peek(uint32_t ahead = 0) const {
    // Looks ahead across piece borders without freeing anything: at index 3 of a 4-byte piece,
    // Peek(1) starts with i = 4, and that becomes 0 in the next piece.
    const TPieceHeader* p = piece_;
    uint32_t i = index_ + ahead;
    while (p != nullptr && i >= p->Used) {
      i -= p->Used;
      p = p->Next;
    }
    return p == nullptr ? -1 : PieceData(const_cast<TPieceHeader*>(p))[i];
  }
  // Must not be called at the end. The byte is copied out first, because Settle frees the piece if
  // this was its last byte.
  uint8_t Get() {
    const uint8_t b = PieceData(piece_)[index_++];
    ++consumed_;
    Settle();
    return b;
  }
  [[nodiscard]] uint32_t Consumed() const { return consumed_; }

 private:
  void Advance() {
    TPieceHeader* next = piece_->Next;
    std::free(piece_);
    piece_ = next;
    index_ = 0;
  }
  void Settle() {
    while (piece_ != nullptr && index_ >= piece_->Used) Advance();
  }

  TPieceHeader* piece_;
  uint32_t index_ = 0;
  uint32_t consumed_ = 0;
};

}  // namespace

uint32_t DefaultPieceSize() { return default_piece_size; }
// Zero restores the built-in default; a piece size of 0 would keep Write from ever making
// progress.
void SetDefaultPieceSize(uint32_t value) { default_piece_size = value == 0 ? kDefaultPieceSize : value; }

// ---- TCRBlobData -----------------------------------------------------------

TCRBlobData::TCRBlobData() : piece_size_(default_piece_size) {}

TCRBlobData::~TCRBlobData() { TCRBlobData::Clear(); }

// Returns a piece that belongs to no blob, with its bytes uninitialised. The caller has to pass it
// to AppendPiece or FreePiece, or it leaks.
TPieceHeader* TCRBlobData::AllocPiece(uint32_t size) {
  DA_ASSERT(kUnit, size > 0);
  auto* piece = static_cast<TPieceHeader*>(Marshal::AllocHGlobal(sizeof(TPieceHeader) + size));
  piece->Blob = nullptr;
  piece->Size = size;
  piece->Used = 0;
  piece->Prev = piece->Next = nullptr;
  piece->Test = 0;
  return piece;
}

// Takes a single piece: its Next is reset, so a chain handed in would be cut after the first. The
// end is found by walking the whole chain.
void TCRBlobData::AppendPiece(TPieceHeader* piece) {
  piece->Blob = this;
  piece->Next = nullptr;
  if (first_piece_ == nullptr) {
    piece->Prev = nullptr;
    first_piece_ = piece;
    return;
  }
  TPieceHeader* last = first_piece_;
  while (last->Next != nullptr) last = last->Next;
  last->Next = piece;
  piece->Prev = last;
}

// Unlinks without freeing; afterwards the piece belongs to the caller. A piece of another blob
// fails the assertion.
void TCRBlobData::DeletePiece(TPieceHeader* piece) {
  DA_ASSERT(kUnit, piece->Blob == this);
  if (piece->Prev != nullptr)
    piece->Prev->Next = piece->Next;
  else
    first_piece_ = piece->Next;
  if (piece->Next != nullptr) piece->Next->Prev = piece->Prev;
  piece->Prev = piece->Next = nullptr;
  piece->Blob = nullptr;
}

// Takes linked and loose pieces alike: a null Blob tells that there is nothing to unlink.
void TCRBlobData::FreePiece(TPieceHeader* piece) {
  if (piece->Blob != nullptr) DeletePiece(piece);
  Marshal::FreeHGlobal(piece);
}

// The block may move, so the caller's pointer is updated by reference and other copies of it
// become invalid. A smaller size cuts off content, and size 0 frees the piece and nulls the
// pointer.
void TCRBlobData::ReallocPiece(TPieceHeader*& piece, uint32_t size) {
  if (size == 0) {
    FreePiece(piece);
    piece = nullptr;
    return;
  }
  if (size == piece->Size) return;
  // Compared before the reallocation, since afterwards the old address may no longer be used.
  const bool head = first_piece_ == piece;
  piece = static_cast<TPieceHeader*>(Marshal::ReallocHGlobal(piece, sizeof(TPieceHeader) + size));
  piece->Size = size;
  piece->Used = std::min(piece->Used, size);
  // A linked piece is still pointed to by its neighbours or by first_piece_ at the old address; a
  // loose one has nothing to repair.
  if (piece->Blob != nullptr) {
    if (piece->Prev != nullptr)
      piece->Prev->Next = piece;
    else if (head)
      first_piece_ = piece;
    if (piece->Next != nullptr) piece->Next->Prev = piece;
  }
}

// Shrinks the block to the bytes in use; an empty piece disappears altogether.
void TCRBlobData::CompressPiece(TPieceHeader*& piece) { ReallocPiece(piece, piece->Used); }

void TCRBlobData::Compress() {
  TPieceHeader* p = first_piece_;
  while (p != nullptr) {
    // Fetched first because the current piece may be freed or moved by the call.
    TPieceHeader* next = p->Next;
    CompressPiece(p);
    p = next;
  }
}

// Counts the bytes as stored. For a compressed blob that is the image with its header, while the
// overridden GetSize gives the length of the plain content.
uint32_t TCRBlobData::GetDataSize() const {
  uint32_t size = 0;
  for (const TPieceHeader* p = first_piece_; p != nullptr; p = p->Next) size += p->Used;
  return size;
}

uint32_t TCRBlobData::GetSize() { return GetDataSize(); }

void TCRBlobData::SetSize(uint32_t value) {
  const uint32_t size = GetDataSize();
  if (value < size) {
    Truncate(value);
  } else if (value > size) {
    // Growth adds one zeroed piece for the difference, ignoring free room in earlier pieces: going
    // from 10 to 25 bytes appends a piece of 15.
    TPieceHeader* piece = AllocPiece(value - size);
    std::memset(PieceData(piece), 0, value - size);
    piece->Used = value - size;
    AppendPiece(piece);
  }
}

void TCRBlobData::Clear() {
  while (first_piece_ != nullptr) FreePiece(first_piece_);
}

// Keeps the pieces allocated and lowers only their used counts, so Write can fill them again.
// Three pieces of 10 bytes cut to 15 end up with 10, 5 and 0. A size beyond the content changes
// nothing.
void TCRBlobData::Truncate(uint32_t new_size) {
  if (new_size == 0) {
    Clear();
    return;
  }
  uint32_t base = 0;
  for (TPieceHeader* p = first_piece_; p != nullptr; p = p->Next) {
    if (base >= new_size)
      p->Used = 0;
    else if (base + p->Used > new_size)
      p->Used = new_size - base;
    base += p->Used;
  }
}

// Returns the number of bytes copied, 0 at or past the end. A count of 0 asks for everything from
// the position on, so dest must then have room for the whole rest.
uint32_t TCRBlobData::Read(uint32_t position, uint32_t count, void* dest) {
  if (first_piece_ == nullptr) return 0;
  const uint32_t size = GetDataSize();
  if (position >= size) return 0;
  // Compares with size - position rather than adding position and count, a sum that could
  // overflow.
  if (count == 0 || count > size - position) count = size - position;
  auto* out = static_cast<uint8_t*>(dest);
  uint32_t left = count;
  uint32_t skip = position;
  for (TPieceHeader* p = first_piece_; p != nullptr && left > 0; p = p->Next) {
    if (skip >= p->Used) {
      skip -= p->Used;
      continue;
    }
    const uint32_t n = std::min(p->Used - skip, left);
    std::memcpy(out, PieceData(p) + skip, n);
    out += n;
    left -= n;
    skip = 0;
  }
  return count;
}

// Overwrites what exists and appends the remainder. A position past the end is brought back to the
// end, so no gap arises. Writing 12 bytes at 8 into a 16-byte piece with 10 used replaces 2, fills
// 6 free and puts the last 4 in a new piece.
void TCRBlobData::Write(uint32_t position, uint32_t count, const void* source) {
  if (count == 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  uint32_t left = count;
  // Over the existing content first.
  uint32_t skip = std::min(position, GetDataSize());
  // Appending starts here and not at the first piece with free room, because bytes put into an
  // earlier piece would land in the middle of the content.
  TPieceHeader* tail = nullptr;  // the last piece holding content
  for (TPieceHeader* p = first_piece_; p != nullptr; p = p->Next) {
    if (p->Used > 0) tail = p;
    if (left == 0 || skip >= p->Used) {
      skip -= std::min(skip, p->Used);
      continue;
    }
    const uint32_t n = std::min(p->Used - skip, left);
    std::memcpy(PieceData(p) + skip, src, n);
    src += n;
    left -= n;
    skip = 0;
  }
  // Then into the free room from the end of the content on.
  for (TPieceHeader* p = tail != nullptr ? tail : first_piece_; p != nullptr && left > 0; p = p->Next) {
    const uint32_t n = std::min(p->Size - p->Used, left);
    std::memcpy(PieceData(p) + p->Used, src, n);
    p->Used += n;
    src += n;
    left -= n;
  }
  while (left > 0) {
    // New pieces are cut to what is left, at most piece_size_, and so start out full.
    const uint32_t n = std::min(piece_size_, left);
    TPieceHeader* piece = AllocPiece(n);
    std::memcpy(PieceData(piece), src, n);
    piece->Used = n;
    AppendPiece(piece);
    src += n;
    left -= n;
  }
}

// Gathers the content in the first piece, which keeps any larger size it already had. Compressing
// and decompressing depend on this, as they work on one contiguous block.
void TCRBlobData::Defrag() {
  if (first_piece_ == nullptr || first_piece_->Next == nullptr) return;
  const uint32_t size = GetDataSize();
  if (size == 0) {
    Clear();
    return;
  }
  TPieceHeader* first = first_piece_;
  // Enlarged once to the full size before the copying; ReallocPiece also updates the local pointer
  // if the block moves.
  if (first->Size < size) ReallocPiece(first, size);
  while (first->Next != nullptr) {
    TPieceHeader* p = first->Next;
    std::memcpy(PieceData(first) + first->Used, PieceData(p), p->Used);
    first->Used += p->Used;
    FreePiece(p);
  }
}

// Leaves this object empty and makes the caller owner of the chain. The pieces still name this
// object in Blob, so they must be given a new owner or freed directly.
TPieceHeader* TCRBlobData::TakePieces() {
  TPieceHeader* first = first_piece_;
  first_piece_ = nullptr;
  return first;
}

// The destination receives the original pieces, and this object keeps a fresh copy in a single
// piece. Piece pointers fetched earlier therefore belong to dest afterwards. dest must be another
// object, since it is cleared first.
void TCRBlobData::CopyTo(TCRBlobData* dest) {
  dest->Clear();
  const uint32_t size = GetDataSize();
  TPieceHeader* copy = nullptr;
  if (size > 0) {
    // Allocated before the chain is handed over, so that a failed allocation leaves this object's
    // content in place.
    copy = AllocPiece(size);
    TCRBlobData::Read(0, size, PieceData(copy));  // the bytes as stored, a compressed image too
    copy->Used = size;
  }
  TPieceHeader* chain = TakePieces();
  dest->first_piece_ = chain;
  for (TPieceHeader* p = chain; p != nullptr; p = p->Next) p->Blob = dest;
  if (copy != nullptr) AppendPiece(copy);
}

// Rewrites the content while the reader frees the pieces already consumed, so old and new text
// need not both be held in full. Adding turns "a LF b CR LF" (5 bytes) into "a CR LF b CR LF" (6);
// removing gives "a LF b LF" (4). A CR without LF stays as it is, except at the very end of 8-bit
// text when adding.
void TCRBlobData::ConvertLineEnds(bool add, bool unicode) {
  const uint32_t total = GetDataSize();
  if (total == 0) return;
  PieceReader in(TakePieces());
  const uint32_t unit = unicode ? 2 : 1;
  TPieceHeader* out = nullptr;
  // Room needed before a unit is written: a line end may double it.
  const uint32_t room = add ? 2 * unit : unit;
  uint32_t rest = total;  // input not yet written, the unit in hand included
  auto emit = [&](const uint8_t* bytes, uint32_t n) {
    // Demands room for the worst case before each unit, so a line end is not split over two output
    // pieces.
    if (out == nullptr || out->Size - out->Used < std::max(room, n)) {
      uint32_t capacity;
      // Near the end the piece is sized for the rest, doubled when adding because each remaining
      // unit could be a line end: 10 bytes left reserve 20, if that is below piece_size_.
      if (add)
        capacity = rest < piece_size_ / 2 ? 2 * rest : piece_size_;
      else
        capacity = std::min(piece_size_, rest);
      out = AllocPiece(std::max({capacity, room, n}));
      AppendPiece(out);
    }
    std::memcpy(PieceData(out) + out->Used, bytes, n);
    out->Used += n;
  };
  auto read_unit = [&](uint8_t* u) {
    u[0] = in.Get();
    if (unit == 2) u[1] = in.AtEnd() ? 0 : in.Get();
  };
  auto peek_is_lf = [&]() {
    return in.Peek(0) == '\n' && (unit == 1 || in.Peek(1) == 0);
  };
  const uint8_t crlf8[2] = {'\r', '\n'};
  const uint8_t lf8[1] = {'\n'};
  const uint8_t crlf16[4] = {'\r', 0, '\n', 0};
  const uint8_t lf16[2] = {'\n', 0};
  while (!in.AtEnd()) {
    rest = total - in.Consumed();
    if (unit == 2 && in.Peek(1) < 0) {  // an odd trailing byte is copied
      const uint8_t b = in.Get();
      emit(&b, 1);
      break;
    }
    uint8_t u[2];
    read_unit(u);
    const bool cr = u[0] == '\r' && (unit == 1 || u[1] == 0);
    const bool lf = u[0] == '\n' && (unit == 1 || u[1] == 0);
    if (cr && peek_is_lf()) {
      // Consumes the LF together with its CR; left in the input, it would be taken for a bare LF
      // and produce a second line end.
      uint8_t skip[2];
      read_unit(skip);
      if (add)
        emit(unit == 1 ? crlf8 : crlf16, 2 * unit);
      else
        emit(unit == 1 ? lf8 : lf16, unit);
    } else if (add && lf) {
      emit(unit == 1 ? crlf8 : crlf16, 2 * unit);
    } else if (add && cr && unit == 1 && in.AtEnd()) {
      emit(crlf8, 2);  // an 8-bit CR ending the content becomes CR LF
    } else {
      emit(u, unit);
    }
  }
}

void TCRBlobData::AddCRString() { ConvertLineEnds(true, false); }
void TCRBlobData::RemoveCRString() { ConvertLineEnds(false, false); }
void TCRBlobData::AddCRUnicode() { ConvertLineEnds(true, true); }
void TCRBlobData::RemoveCRUnicode() { ConvertLineEnds(false, true); }

// Converts a byte position in the code-page form of the text to a byte offset in the UTF-16
// content. With a single-byte code page 3 becomes 6. With UTF-8, the letter a and a surrogate pair
// take 1 + 4 bytes, so position 5 gives 6, while 3 falls inside the pair and raises the exception,
// as does a position past the end.
uint32_t TCRBlobData::TranslatePosition(uint32_t position) {
  if (position == 0) return 0;
  uint32_t ansi = 0;
  Utf16Runs runs(first_piece_);
  String run;
  uint32_t end = 0;
  while (runs.Next(run, end)) {
    const uint32_t len = AnsiLength(run);
    // If the position is just where a run ends, its offset is known without stepping through the
    // characters.
    if (ansi + len == position) return end;
    if (ansi + len > position) {
      // Character by character through this run (a surrogate pair is one).
      const uint32_t start = end - static_cast<uint32_t>(run.size()) * 2;
      size_t i = 0;
      while (ansi < position && i < run.size()) {
        const size_t n = i + 1 < run.size() && platform::IsHighSurrogate(run[i]) && platform::IsLowSurrogate(run[i + 1]) ? 2 : 1;
        ansi += AnsiLength(std::u16string_view(run).substr(i, n));
        i += n;
      }
      if (ansi == position) return start + static_cast<uint32_t>(i) * 2;
      break;
    }
    ansi += len;
  }
  throw platform::Exception(u"Invalid BLOB position");
}

// Converts run by run, so the code-page text is not built as a whole; the held-back surrogates
// keep the sum equal to the length of one conversion.
uint32_t TCRBlobData::GetSizeAnsi() {
  uint32_t size = 0;
  Utf16Runs runs(first_piece_);
  String run;
  uint32_t end = 0;
  while (runs.Next(run, end)) size += AnsiLength(run);
  return size;
}

// ---- TBlob -------------------------------------------------------------------------

TBlob::TBlob(bool is_unicode) : TBlob(is_unicode, new TCRBlobData) {}

// Adopts the data object without AddRef, so the caller's reference passes to the blob; SetData, in
// contrast, adds one of its own.
TBlob::TBlob(bool is_unicode, TCRBlobData* data) : data_(data), is_unicode_(is_unicode) {}

TBlob::~TBlob() {
  test_ = 0;
  // Without this swap the rollback object would be freed twice below and the current data not at
  // all.
  if (stored_data_ != nullptr) {  // the rollback copy is lent out: data_ is rollback_
    data_ = stored_data_;
    stored_data_ = nullptr;
  }
  TSharedObject::Free(data_);
  TSharedObject::Free(rollback_);
}

// Supplies the object for the rollback copy. Since Cancel makes that copy the data, a derived blob
// with its own data class has to override this.
TCRBlobData* TBlob::CreateBlobData() { return new TCRBlobData; }

void TBlob::CheckGuard() const {
  if (test_ != kBlobAlive) throw platform::Exception(u"Invalid BLOB");
}

// Has to run before the content is touched. Only the first change after a Commit or Cancel saves a
// copy, so the rollback keeps the oldest state, not the one before the latest change.
void TBlob::PrepareChange() {
  if (need_rollback_ && rollback_ == nullptr) SaveToRollback();
}

void TBlob::SaveToRollback() {
  if (!need_rollback_) throw platform::Exception(u"Blob must be in cached mode");
  TSharedObject::Free(rollback_);
  rollback_ = CreateBlobData();
  // A new data object starts with the default piece size, and after Cancel it becomes the current
  // one.
  rollback_->SetPieceSize(data_->PieceSize());
  data_->CopyTo(rollback_);
}

uint32_t TBlob::GetSize() { return data_->GetSize(); }

void TBlob::SetSize(uint32_t value) {
  PrepareChange();
  data_->SetSize(value);
}

// The bytes are not converted, so the flag may change only while there are none to misread.
void TBlob::SetIsUnicode(bool value) {
  if (value == is_unicode_) return;
  if (GetSize() != 0) throw platform::Exception(u"Cannot change IsUnicode if Size > 0");
  is_unicode_ = value;
}

uint32_t TBlob::GetSizeAnsi() {
  DA_ASSERT(kUnit, is_unicode_);
  return data_->GetSizeAnsi();
}

uint32_t TBlob::Read(uint32_t position, uint32_t count, void* dest) {
  CheckGuard();
  CheckValue();
  return data_->Read(position, count, dest);
}

void TBlob::Write(uint32_t position, uint32_t count, const void* source) {
  CheckGuard();
  PrepareChange();
  data_->Write(position, count, source);
}

void TBlob::Clear() {
  PrepareChange();
  data_->Clear();
}

void TBlob::Truncate(uint32_t new_size) {
  PrepareChange();
  data_->Truncate(new_size);
}

// Takes no rollback copy, as it rearranges the pieces and leaves the content the same; this holds
// for Compress too.
void TBlob::Defrag() { data_->Defrag(); }

void TBlob::Compress() { data_->Compress(); }

TPieceHeader* TBlob::FirstPiece() const { return data_->FirstPiece(); }

void TBlob::Commit() {
  TSharedObject::Free(rollback_);
  rollback_ = nullptr;
}

// The rollback object itself becomes the data, without copying. With no change saved there is
// nothing to undo.
void TBlob::Cancel() {
  if (rollback_ == nullptr) return;
  TSharedObject::Free(data_);
  data_ = rollback_;
  rollback_ = nullptr;
}

void TBlob::UseRollback(bool value) {
  if (value) {
    // Lends out the old content for reading. A repeated call with true is ignored, as it would
    // overwrite stored_data_ and lose the current data.
    if (rollback_ != nullptr && stored_data_ == nullptr) {
      stored_data_ = data_;
      data_ = rollback_;
    }
  } else if (stored_data_ != nullptr) {
    data_ = stored_data_;
    stored_data_ = nullptr;
  }
}

void TBlob::SetData(TCRBlobData* value) {
  if (value == data_) return;
  // Not allowed while the rollback copy is lent out, because UseRollback(false) would then replace
  // the new data by the stored one.
  DA_ASSERT(kUnit, value != nullptr && stored_data_ == nullptr);
  value->AddRef();
  TSharedObject::Free(data_);
  data_ = value;
}

void TBlob::Assign(TBlob* source) {
  // Its own content already: clearing first would lose it.
  if (source == this || source->GetData() == data_) {
    is_unicode_ = source->IsUnicode();
    return;
  }
  // Comes before SetIsUnicode, which refuses to change the flag of a blob that has content.
  Clear();
  SetIsUnicode(source->IsUnicode());
  std::vector<uint8_t> buffer(65536);
  uint32_t position = 0;
  for (;;) {
    // Copies in steps of 64 KiB until nothing is returned: 150000 bytes take reads of 65536, 65536
    // and 18928. For a compressed source these count as partial reads, unless its length is
    // exactly 65536, and they leave it expanded.
    const uint32_t n = source->Read(position, static_cast<uint32_t>(buffer.size()), buffer.data());
    if (n == 0) break;
    Write(position, n, buffer.data());
    position += n;
  }
}

AnsiString TBlob::AsAnsiString() {
  const uint32_t size = GetSize();
  std::string bytes(size, '\0');
  if (size > 0) Read(0, size, bytes.data());
  if (!is_unicode_) return bytes;
  // Rounds down to whole characters; an odd last byte is dropped.
  String s(size / 2, u'\0');
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return platform::StringToAnsi(s);
}

void TBlob::SetAsAnsiString(const AnsiString& value) {
  Clear();
  if (is_unicode_) {
    const String s = platform::AnsiToString(value);
    Write(0, static_cast<uint32_t>(s.size() * 2), s.data());
  } else {
    Write(0, static_cast<uint32_t>(value.size()), value.data());
  }
}

String TBlob::AsWideString() {
  const uint32_t size = GetSize();
  if (!is_unicode_) {
    std::string bytes(size, '\0');
    if (size > 0) Read(0, size, bytes.data());
    return platform::AnsiToString(bytes);
  }
  String s(size / 2, u'\0');
  if (!s.empty()) Read(0, static_cast<uint32_t>(s.size() * 2), s.data());
  return s;
}

void TBlob::SetAsWideString(const String& value) {
  Clear();
  if (is_unicode_) {
    Write(0, static_cast<uint32_t>(value.size() * 2), value.data());
  } else {
    // A character the 8-bit content cannot hold is refused, not kept as '?'.
    const AnsiString a = platform::StringToCodePageExact(value, platform::CP_ACP);
    Write(0, static_cast<uint32_t>(a.size()), a.data());
  }
}

TBytes TBlob::AsBytes() {
  TBytes bytes(GetSize());
  if (!bytes.empty()) Read(0, static_cast<uint32_t>(bytes.size()), bytes.data());
  return bytes;
}

void TBlob::SetAsBytes(const TBytes& value) {
  Clear();
  Write(0, static_cast<uint32_t>(value.size()), value.data());
}

void TBlob::AddCR() {
  CheckGuard();
  CheckValue();
  // Saved beforehand because the conversion consumes the existing pieces as it goes.
  PrepareChange();
  if (is_unicode_)
    data_->AddCRUnicode();
  else
    data_->AddCRString();
}

void TBlob::RemoveCR() {
  CheckGuard();
  CheckValue();
  PrepareChange();
  if (is_unicode_)
    data_->RemoveCRUnicode();
  else
    data_->RemoveCRString();
}

// ---- TCompressedBlobData -------------------------------------------------------------

namespace {

// {F19D8C39-5558-3849-A652-87CEE0C6DA7E} in its binary form.
constexpr uint8_t kMark[16] = {0x39, 0x8C, 0x9D, 0xF1, 0x58, 0x55, 0x49, 0x38,
                               0xA6, 0x52, 0x87, 0xCE, 0xE0, 0xC6, 0xDA, 0x7E};

}  // namespace

// There is no separate flag: the content counts as compressed when its first piece starts with the
// mark and is longer than the header. The mark takes bytes 0 to 15 and the plain length bytes 16
// to 19, so an image must keep them together in the first piece.
bool TCompressedBlobData::IsCompressed() const {
  const TPieceHeader* p = FirstPiece();
  return p != nullptr && p->Used > kHeaderSize &&
         std::memcmp(PieceData(const_cast<TPieceHeader*>(p)), kMark, sizeof kMark) == 0;
}

uint32_t TCompressedBlobData::GetCompressedSize() const {
  if (!IsCompressed()) throw platform::Exception(u"Blob is not compressed");
  return GetDataSize();
}

uint32_t TCompressedBlobData::UnCompressedSize() const {
  DA_ASSERT(kUnit, IsCompressed());
  uint32_t size;
  std::memcpy(&size, PieceData(FirstPiece()) + 16, 4);
  return size;
}

uint32_t TCompressedBlobData::GetSize() {
  if (!IsCompressed()) return GetDataSize();
  const uint32_t size = UnCompressedSize();
  DA_ASSERT(kUnit, size != 0);
  return size;
}

void TCompressedBlobData::SetSize(uint32_t value) {
  if (IsCompressed()) {
    // A compressed image can be emptied or keep its length; another size must not be asked for
    // until the blob has been expanded.
    DA_ASSERT(kUnit, value == 0 || value == UnCompressedSize());
    if (value != 0) return;
  }
  TCRBlobData::SetSize(value);
}

void TCompressedBlobData::Truncate(uint32_t new_size) {
  // Cutting the image itself would make it unreadable, so it is expanded first. For size 0 that
  // would be wasted work.
  if (new_size != 0) SetCompressed(false);
  TCRBlobData::Truncate(new_size);
}

// Needs the image in one piece, so callers run Defrag first, and dest must have room for
// UnCompressedSize() bytes. A damaged image ends in an exception, perhaps with dest partly
// written.
void TCompressedBlobData::Decompress(void* dest) const {
  const TPieceHeader* p = FirstPiece();
  DA_ASSERT(kUnit, p != nullptr && p->Next == nullptr);
  if (p->Used <= kHeaderSize) throw platform::Exception(u"Invalid compressed blob size");
  const uint8_t* image = PieceData(const_cast<TPieceHeader*>(p));
  if (std::memcmp(image, kMark, sizeof kMark) != 0) throw platform::Exception(u"Invalid compressed blob header");
  uint32_t size;
  std::memcpy(&size, image + 16, 4);
  uint32_t out = size;
  try {
    UncompressBlock(dest, out, image + kHeaderSize, p->Used - kHeaderSize);
  } catch (const EZLibError&) {
    throw platform::Exception(u"Invalid compressed blob data");
  }
  if (out != size) throw platform::Exception(u"Invalid uncompressed blob size");
}

uint32_t TCompressedBlobData::Read(uint32_t position, uint32_t count, void* dest) {
  if (!IsCompressed()) return TCRBlobData::Read(position, count, dest);
  const uint32_t size = GetSize();
  // Reading the whole content unpacks straight into dest and the blob stays compressed. For 1000
  // bytes that is Read(0, 0) or Read(0, 1000), whereas Read(0, 100) expands the blob for good, so
  // later partial reads need not unpack again.
  if (position == 0 && (count == 0 || count == size)) {
    Defrag();
    Decompress(dest);
    return size;
  }
  SetCompressed(false);
  return TCRBlobData::Read(position, count, dest);
}

void TCompressedBlobData::Write(uint32_t position, uint32_t count, const void* source) {
  if (!IsCompressed()) {
    TCRBlobData::Write(position, count, source);
    return;
  }
  // Replacing everything with the same length needs no unpacking of the old content, and the blob
  // is compressed again if large enough. Any other write leaves it expanded.
  if (position == 0 && count == GetSize()) {
    Clear();
    TCRBlobData::Write(0, count, source);
    if (count > kMinCompressSize) SetCompressed(true);
    return;
  }
  SetCompressed(false);
  TCRBlobData::Write(position, count, source);
}

// Returns false if the blob is empty, already in the wanted state or too small to compress. True
// does not prove that it is compressed now: it is also returned when compression was tried and
// brought no gain.
bool TCompressedBlobData::SetCompressed(bool value) {
  if (FirstPiece() == nullptr || value == IsCompressed()) return false;
  if (value) {
    const uint32_t size = GetDataSize();
    if (size <= kMinCompressSize) return false;
    Defrag();
    CheckZlibHooks();
    // Leaves room for data that grows when compressed: 1000 bytes get a piece of 200 + 1000 + 32 =
    // 1232.
    TPieceHeader* piece = AllocPiece(size / 5 + size + 32);
    bool done = false;
    try {
      uint32_t out = piece->Size - kHeaderSize;
      CompressBlock(PieceData(piece) + kHeaderSize, out, PieceData(FirstPiece()), size);
      // Kept only if the image with its header is smaller than the plain content; otherwise the
      // old pieces stay untouched.
      if (out + kHeaderSize < size) {
        std::memcpy(PieceData(piece), kMark, sizeof kMark);
        std::memcpy(PieceData(piece) + 16, &size, 4);
        piece->Used = out + kHeaderSize;
        done = true;
      }
    } catch (const EZLibError&) {
      // left uncompressed
    } catch (...) {
      // The piece is not linked to the blob yet, so nothing else would free it.
      FreePiece(piece);
      throw;
    }
    if (!done) {
      FreePiece(piece);
      return true;
    }
    CompressPiece(piece);
    // The old content goes only now that the replacement is complete, so a failure before this
    // point loses nothing.
    Clear();
    AppendPiece(piece);
    return true;
  }
  Defrag();
  const uint32_t size = UnCompressedSize();
  // AllocPiece refuses size 0, hence at least one byte.
  TPieceHeader* piece = AllocPiece(std::max<uint32_t>(size, 1));
  try {
    Decompress(PieceData(piece));
  } catch (...) {
    FreePiece(piece);
    throw;
  }
  piece->Used = size;
  Clear();
  AppendPiece(piece);
  return true;
}

// Positions refer to the plain text, so the blob is expanded first and stays so; GetSizeAnsi does
// the same.
uint32_t TCompressedBlobData::TranslatePosition(uint32_t position) {
  SetCompressed(false);
  return TCRBlobData::TranslatePosition(position);
}

uint32_t TCompressedBlobData::GetSizeAnsi() {
  SetCompressed(false);
  return TCRBlobData::GetSizeAnsi();
}

void TCompressedBlobData::ConvertLineEnds(bool add, bool unicode) {
  const bool compressed = IsCompressed();
  if (compressed) SetCompressed(false);
  TCRBlobData::ConvertLineEnds(add, unicode);
  // Restores the compressed state, though the result may stay plain if it has become too short or
  // does not shrink.
  if (compressed) SetCompressed(true);
}

// ---- TCompressedBlob ---------------------------------------------------------------------

TCompressedBlob::TCompressedBlob(bool is_unicode) : TBlob(is_unicode, new TCompressedBlobData) {}

// Gives the rollback copy the compressing class as well; after Cancel a plain data object would
// make CData return null.
TCRBlobData* TCompressedBlob::CreateBlobData() { return new TCompressedBlobData; }

// Null when SetData has installed a data object of another class. Compressed then answers false,
// SetCompressed does nothing and CompressedSize raises an exception.
TCompressedBlobData* TCompressedBlob::CData() const { return dynamic_cast<TCompressedBlobData*>(data_); }

bool TCompressedBlob::Compressed() const {
  const TCompressedBlobData* d = CData();
  return d != nullptr && d->IsCompressed();
}

void TCompressedBlob::SetCompressed(bool value) {
  CheckGuard();
  CheckValue();
  if (TCompressedBlobData* d = CData()) d->SetCompressed(value);
}

uint32_t TCompressedBlob::CompressedSize() const {
  const TCompressedBlobData* d = CData();
  if (d == nullptr) throw platform::Exception(u"Blob is not compressed");
  return d->GetCompressedSize();
}

}  // namespace dataaccess

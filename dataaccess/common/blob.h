// Blob values of the record store (dcBlob, dcMemo, dcWideMemo). A TBlob is
// a reference-counted object whose bytes live in a chain of pieces held by
// a separate reference-counted data object (TCRBlobData), so that a blob
// can keep a rollback copy of its content while it is edited and two blobs
// can share content. TCompressedBlob keeps its content zlib-compressed when
// that makes it smaller. Drivers fill blobs piece by piece while fetching.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/shared_object.h"

namespace platform {
class TStream;
}

namespace dataaccess {

class TCRBlobData;

// Heads every piece; the piece's bytes follow it directly.
struct TPieceHeader {
  const TCRBlobData* Blob;  // the data object the piece is linked into, nullptr while unlinked
  uint32_t Size;            // capacity
  uint32_t Used;            // bytes in use
  TPieceHeader* Prev;
  TPieceHeader* Next;
  uint16_t Test;
};

[[nodiscard]] inline uint8_t* PieceData(TPieceHeader* piece) {
  return reinterpret_cast<uint8_t*>(piece) + sizeof(TPieceHeader);
}

// Capacity of new pieces unless a data object says otherwise: a full piece
// with its header takes 64 KB.
inline constexpr uint32_t kDefaultPieceSize = 65536 - sizeof(TPieceHeader);
[[nodiscard]] uint32_t DefaultPieceSize();
void SetDefaultPieceSize(uint32_t value);

// The bytes of a blob: the concatenation of the used bytes of its pieces.
class TCRBlobData : public TSharedObject {
 public:
  TCRBlobData();
  ~TCRBlobData() override;

  [[nodiscard]] TPieceHeader* FirstPiece() const { return first_piece_; }
  [[nodiscard]] uint32_t PieceSize() const { return piece_size_; }
  void SetPieceSize(uint32_t value) { piece_size_ = value; }

  // A new unlinked piece of capacity `size` (0 is an internal error).
  [[nodiscard]] static TPieceHeader* AllocPiece(uint32_t size);
  // Links the piece at the end of the chain.
  void AppendPiece(TPieceHeader* piece);
  // Unlinks a piece of this object (anything else is an internal error).
  void DeletePiece(TPieceHeader* piece);
  // Unlinks a linked piece, then frees it.
  void FreePiece(TPieceHeader* piece);
  // Size 0 frees the piece; otherwise reallocates it (Used cut to the new
  // capacity) and repoints its neighbours.
  void ReallocPiece(TPieceHeader*& piece, uint32_t size);
  // Shrinks the capacity to Used.
  void CompressPiece(TPieceHeader*& piece);
  void Compress();

  [[nodiscard]] uint32_t GetDataSize() const;
  [[nodiscard]] virtual uint32_t GetSize();
  // Smaller truncates; larger appends one zero-filled piece.
  virtual void SetSize(uint32_t value);
  virtual void Clear();
  // 0 clears; otherwise lowers Used (later pieces keep their memory).
  virtual void Truncate(uint32_t new_size);
  // Count 0 means all the rest; returns the bytes copied.
  virtual uint32_t Read(uint32_t position, uint32_t count, void* dest);
  // A position past the end appends.
  virtual void Write(uint32_t position, uint32_t count, const void* source);
  // One contiguous piece.
  void Defrag();
  // `dest` is cleared and takes over this object's pieces; this object
  // continues on a single piece holding a copy of the content.
  void CopyTo(TCRBlobData* dest);

  // Line ends: LF to CR LF and back, in 8-bit and UTF-16 content.
  void AddCRString();
  void RemoveCRString();
  void AddCRUnicode();
  void RemoveCRUnicode();

  // The 8-bit view of UTF-16 content, characters converted to the process
  // code page: the byte offset of 8-bit position `position` (Exception
  // "Invalid BLOB position" inside a character or past the end), and the
  // whole 8-bit length.
  [[nodiscard]] virtual uint32_t TranslatePosition(uint32_t position);
  [[nodiscard]] virtual uint32_t GetSizeAnsi();

  [[nodiscard]] const char* ClassName() const override { return "TCRBlobData"; }

 protected:
  // Detaches the chain (the caller takes the pieces over).
  TPieceHeader* TakePieces();
  // LF to CR LF (`add`) or CR LF to LF, in 8-bit or UTF-16 units.
  virtual void ConvertLineEnds(bool add, bool unicode);

 private:
  TPieceHeader* first_piece_ = nullptr;
  uint32_t piece_size_;
};

class TBlob : public TSharedObject {
 public:
  explicit TBlob(bool is_unicode = false);
  ~TBlob() override;

  [[nodiscard]] virtual TCRBlobData* CreateBlobData();
  // Called before reads, line-end conversions and compression changes; a
  // driver's blob may load its value here.
  virtual void CheckValue() {}
  // A new data object takes over the current pieces; the blob continues on
  // a one-piece copy. Raises Exception "Blob must be in cached mode"
  // without RollbackEnabled.
  virtual void SaveToRollback();
  [[nodiscard]] virtual uint32_t GetSize();
  virtual void SetSize(uint32_t value);
  // Raises Exception "Cannot change IsUnicode if Size > 0".
  virtual void SetIsUnicode(bool value);
  // The 8-bit length of UTF-16 content (UTF-16 blobs only).
  [[nodiscard]] virtual uint32_t GetSizeAnsi();
  // A driver's large object releases its server object here.
  virtual void FreeBlob() {}
  virtual uint32_t Read(uint32_t position, uint32_t count, void* dest);
  virtual void Write(uint32_t position, uint32_t count, const void* source);
  virtual void Clear();
  virtual void Truncate(uint32_t new_size);
  virtual void Defrag();
  // Clears, then reads the stream from its start in PieceSize chunks.
  virtual void LoadFromStream(platform::TStream& stream);
  // Sets the stream's size to 0, then writes the content in PieceSize chunks.
  virtual void SaveToStream(platform::TStream& stream);
  // Drops the rollback copy.
  virtual void Commit();
  // Returns to the rollback copy when there is one.
  virtual void Cancel();

  void LoadFromFile(const String& file_name);
  void SaveToFile(const String& file_name);
  // Clear, take the source's IsUnicode, copy its content (a source over the
  // same data keeps it as it is).
  void Assign(TBlob* source);
  void Compress();
  [[nodiscard]] TPieceHeader* FirstPiece() const;

  [[nodiscard]] TCRBlobData* GetData() const { return data_; }
  // Replaces the data object (one reference released, one added).
  void SetData(TCRBlobData* value);
  void EnableRollback() { need_rollback_ = true; }
  void DisableRollback() { need_rollback_ = false; }
  [[nodiscard]] bool RollbackEnabled() const { return need_rollback_; }
  [[nodiscard]] bool CanRollback() const { return rollback_ != nullptr; }
  [[nodiscard]] TCRBlobData* Rollback() const { return rollback_; }
  // True lends the rollback copy for reading; False puts the data back.
  void UseRollback(bool value);

  [[nodiscard]] bool IsUnicode() const { return is_unicode_; }
  [[nodiscard]] uint32_t PieceSize() const { return data_->PieceSize(); }
  void SetPieceSize(uint32_t value) { data_->SetPieceSize(value); }

  // Forwarded to the data object.
  [[nodiscard]] static TPieceHeader* AllocPiece(uint32_t size) { return TCRBlobData::AllocPiece(size); }
  void AppendPiece(TPieceHeader* piece) { data_->AppendPiece(piece); }
  void DeletePiece(TPieceHeader* piece) { data_->DeletePiece(piece); }
  void FreePiece(TPieceHeader* piece) { data_->FreePiece(piece); }
  void ReallocPiece(TPieceHeader*& piece, uint32_t size) { data_->ReallocPiece(piece, size); }
  void CompressPiece(TPieceHeader*& piece) { data_->CompressPiece(piece); }
  [[nodiscard]] uint32_t TranslatePosition(uint32_t position) { return data_->TranslatePosition(position); }

  // The content as 8-bit text (UTF-16 content converted to the ANSI page).
  [[nodiscard]] AnsiString AsAnsiString();
  void SetAsAnsiString(const AnsiString& value);
  // The content as UTF-16 (8-bit content converted from the ANSI page).
  [[nodiscard]] String AsWideString();
  void SetAsWideString(const String& value);
  [[nodiscard]] String AsString() { return AsWideString(); }
  void SetAsString(const String& value) { SetAsWideString(value); }
  [[nodiscard]] TBytes AsBytes();
  void SetAsBytes(const TBytes& value);

  // Line ends of the content: LF to CR LF, CR LF to LF.
  void AddCR();
  void RemoveCR();

  [[nodiscard]] const char* ClassName() const override { return "TBlob"; }

 protected:
  // For descendants that bring their own data object (one reference taken over).
  TBlob(bool is_unicode, TCRBlobData* data);
  // Raises Exception "Invalid BLOB" for a destroyed blob.
  void CheckGuard() const;
  // Takes the rollback copy before the first change when enabled.
  void PrepareChange();

  TCRBlobData* data_;

 private:
  bool is_unicode_;
  bool need_rollback_ = false;
  TCRBlobData* rollback_ = nullptr;
  TCRBlobData* stored_data_ = nullptr;
  uint8_t test_ = 0xDD;
};

// Blob data stored as one compressed image when that is smaller:
// 16-byte mark, 32-bit uncompressed size, zlib stream.
class TCompressedBlobData : public TCRBlobData {
 public:
  static constexpr uint32_t kHeaderSize = 20;
  static constexpr uint32_t kMinCompressSize = 50;

  [[nodiscard]] bool IsCompressed() const;
  // Raises Exception "Blob is not compressed".
  [[nodiscard]] uint32_t GetCompressedSize() const;
  [[nodiscard]] uint32_t UnCompressedSize() const;
  // Compresses (content over 50 bytes, when the image is smaller) or
  // decompresses; answers whether a change was attempted.
  bool SetCompressed(bool value);

  [[nodiscard]] uint32_t GetSize() override;
  void SetSize(uint32_t value) override;
  void Truncate(uint32_t new_size) override;
  uint32_t Read(uint32_t position, uint32_t count, void* dest) override;
  void Write(uint32_t position, uint32_t count, const void* source) override;
  // On the text: a compressed image is expanded for good first, as for a
  // read of part of the content.
  [[nodiscard]] uint32_t TranslatePosition(uint32_t position) override;
  [[nodiscard]] uint32_t GetSizeAnsi() override;

  [[nodiscard]] const char* ClassName() const override { return "TCompressedBlobData"; }

 protected:
  // On the text: a compressed image is expanded, converted and compressed again.
  void ConvertLineEnds(bool add, bool unicode) override;

 private:
  // Decompresses the image into `dest` (UnCompressedSize bytes).
  void Decompress(void* dest) const;
};

class TCompressedBlob : public TBlob {
 public:
  explicit TCompressedBlob(bool is_unicode = false);

  [[nodiscard]] TCRBlobData* CreateBlobData() override;
  [[nodiscard]] bool Compressed() const;
  void SetCompressed(bool value);
  [[nodiscard]] uint32_t CompressedSize() const;

  [[nodiscard]] const char* ClassName() const override { return "TCompressedBlob"; }

 private:
  [[nodiscard]] TCompressedBlobData* CData() const;
};

}  // namespace dataaccess

// The report engine's layer over zlib: a write-only stream that deflates
// into another stream, a one-shot inflate of a zlib stream held in memory,
// and the reader of the program's gzip-packed resources (whose gzip header
// carries the Adler-32 of the data in place of the modification time).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/event.h"
#include "platform/classes/stream.h"
#include "platform/core/exception.h"
#include "platform/core/ustring.h"

struct z_stream_s;

namespace platform {
class TMemoryStream;
}

namespace report {

using platform::Exception;

PLATFORM_DECLARE_EXCEPTION(EZLibError, Exception);
PLATFORM_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
PLATFORM_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// zlib levels 0, 1, Z_DEFAULT_COMPRESSION and 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

// Base of the zlib streams: the destination (not owned), where the next
// output goes in it, the zlib state and a 64 KiB output buffer.
class TCustomZStream : public platform::TStream {
  PLATFORM_CLASS(TCustomZStream, platform::TStream)

 public:
  static constexpr int kBufferSize = 65536;

  ~TCustomZStream() override;

  // Called after each full output buffer has been written.
  [[nodiscard]] const platform::TNotifyEvent& OnProgress() const { return on_progress_; }
  void SetOnProgress(const platform::TNotifyEvent& handler) { on_progress_ = handler; }

 protected:
  explicit TCustomZStream(platform::TStream* stream);
  virtual void DoProgress();

  platform::TStream* stream_;
  std::int64_t stream_pos_;
  platform::TNotifyEvent on_progress_;
  std::unique_ptr<z_stream_s> zstream_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// Deflates what is written to it into the destination stream as one zlib
// stream (header, deflate data, Adler-32). Output is written to the
// destination in full 64 KiB blocks, the rest when the stream finishes.
class TZCompressionStream : public TCustomZStream {
  PLATFORM_CLASS(TZCompressionStream, TCustomZStream)

 public:
  // Raises EZCompressionError when zlib cannot start.
  TZCompressionStream(platform::TStream* dest, TZCompressionLevel compression_level = zcDefault);
  // Finishes the zlib stream unless Finish already did; an error there goes
  // to the application's exception handler, so call Finish to see it.
  ~TZCompressionStream() override;

  // Completes the zlib stream and writes the last block; raises
  // EZCompressionError. Writing afterwards is an error.
  void Finish();

  // Compresses all `count` bytes and returns `count`.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raise EZCompressionError "Invalid ZStream operation!".
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Only Seek(0, soCurrent) is allowed: the number of bytes taken in so far.
  std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override;

  // (1 - output / input) * 100; 0 before any input.
  [[nodiscard]] float CompressionRate() const;

 private:
  void FlushBuffer(std::int64_t count);
  void EndDeflate();

  bool finished_ = false;
};

// Deflates the whole of `source` (from its start) into `dest` at dest's
// position as one complete zlib stream.
void qvxDeflateToStream(platform::TStream& source, platform::TStream& dest, TZCompressionLevel level);

// The most a single inflate produces unless its caller says otherwise.
constexpr std::int64_t kInflateLimit = std::int64_t{256} << 20;

// Inflates a complete zlib stream held in memory. `out_estimate` is the
// expected output size (0: none). Raises EZDecompressionError with zlib's
// result text for broken, truncated or dictionary-bound data, and when the
// output would pass `out_limit` bytes (a small input can expand a
// thousandfold).
[[nodiscard]] std::vector<std::uint8_t> qvxInflateBuffer(const void* in_buffer, std::int64_t in_size,
                                                         std::int64_t out_estimate = 0,
                                                         std::int64_t out_limit = kInflateLimit);

// Unpacks one gzip member of the program's resources from the position of
// `source` into `dest` and returns the file name stored in its header (""
// when none). The member must carry the Adler-32 of its data where gzip
// keeps the modification time; anything else fails with
// EZDecompressionError.
platform::AnsiString qvxGZipDecompressStream(platform::TStream& source, platform::TMemoryStream& dest);

}  // namespace report

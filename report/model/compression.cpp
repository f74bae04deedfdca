// zlib compression stream, buffer inflate and gzip resource reader.
#include "report/model/compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/classes/class_describer.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"

namespace report {

using namespace platform;

// Compresses bytes into a destination stream and expands zlib data held in memory, both through
// zlib. On the writing side input passes through deflate into a fixed buffer that goes to the
// destination when full, and finishing drains what zlib still holds, so it has to be the last
// step. The position expected in the destination is remembered between writes, so other code may
// move that stream in the meantime. The reading side works on whole blocks: the gzip reader
// rewraps a member as a zlib stream and hands it to the general inflate loop.
PLATFORM_CLASS_INFO(TCustomZStream) {}
PLATFORM_CLASS_INFO(TZCompressionStream) {}

namespace {

// Codes without a text here, Z_OK among them, give an empty message.
const char16_t* ZResultText(int code) {
  switch (code) {
    case Z_NEED_DICT: return u"need dictionary";
    case Z_STREAM_END: return u"stream end";
    case Z_ERRNO: return u"file error";
    case Z_STREAM_ERROR: return u"stream error";
    case Z_DATA_ERROR: return u"data error";
    case Z_MEM_ERROR: return u"insufficient memory";
    case Z_BUF_ERROR: return u"buffer error";
    case Z_VERSION_ERROR: return u"incompatible version";
    default: return u"";
  }
}

constexpr const char16_t* kInvalidOperation = u"Invalid ZStream operation!";

int ZLevel(TZCompressionLevel level) {
  switch (level) {
    case zcNone: return Z_NO_COMPRESSION;
    case zcFastest: return Z_BEST_SPEED;
    case zcMax: return Z_BEST_COMPRESSION;
    case zcDefault: break;
  }
  return Z_DEFAULT_COMPRESSION;
}

// zlib counts its input in 32-bit units; larger blocks go in pieces.
constexpr std::int64_t kMaxChunk = UINT_MAX / 2;

}  // namespace

// ---- TCustomZStream ------------------------------------------------------------------

TCustomZStream::TCustomZStream(TStream* stream)
    : stream_(stream),
      stream_pos_(stream->Position()),
      zstream_(std::make_unique<z_stream>()),
      buffer_(std::make_unique<std::uint8_t[]>(kBufferSize)) {
  // The output window is set before deflateInit runs in the derived constructor; deflate then
  // always finds room in the buffer.
  zstream_->next_out = buffer_.get();
  zstream_->avail_out = kBufferSize;
}

// Defined here because the header only forward-declares z_stream_s, and unique_ptr needs the
// complete type to delete it.
TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::DoProgress() {
  if (on_progress_) on_progress_(this);
}

// ---- TZCompressionStream ---------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream* dest, TZCompressionLevel compression_level)
    : TCustomZStream(dest) {
  // make_unique zeroed the z_stream, so its allocator fields are null and zlib uses its default
  // allocators.
  const int result = deflateInit(zstream_.get(), ZLevel(compression_level));
  if (result < 0) {
    finished_ = true;
    throw EZCompressionError(ZResultText(result));
  }
}

TZCompressionStream::~TZCompressionStream() {
  if (!finished_) {
    try {
      Finish();
    } catch (const std::exception& e) {
      // An exception leaving a destructor would end the program, so it is reported here instead.
      HandleException(e);
    }
  }
}

void TZCompressionStream::EndDeflate() {
  finished_ = true;
  deflateEnd(zstream_.get());
}

// Empties the buffer into the destination and hands all of it back to deflate. The position is
// taken after the write, so the next Write or Finish resumes right behind this block.
void TZCompressionStream::FlushBuffer(std::int64_t count) {
  stream_->WriteBuffer(buffer_.get(), count);
  zstream_->next_out = buffer_.get();
  zstream_->avail_out = kBufferSize;
  stream_pos_ = stream_->Position();
}

std::int64_t TZCompressionStream::Write(const void* buffer, std::int64_t count) {
  if (finished_) throw EZCompressionError(kInvalidOperation);
  if (stream_->Position() != stream_pos_) stream_->SetPosition(stream_pos_);
  auto* next = static_cast<const Bytef*>(buffer);
  std::int64_t left = std::max<std::int64_t>(count, 0);
  while (left > 0) {
    // With 5,000,000,000 bytes the pieces are 2,147,483,647 twice and then 705,032,706, each of
    // which fits avail_in.
    const std::int64_t chunk = std::min(left, kMaxChunk);
    zstream_->next_in = const_cast<Bytef*>(next);
    zstream_->avail_in = static_cast<uInt>(chunk);
    while (zstream_->avail_in > 0) {
      const int result = deflate(zstream_.get(), Z_NO_FLUSH);
      if (result < 0) throw EZCompressionError(ZResultText(result));
      // Flushing as soon as the buffer is full means no deflate call starts without output room,
      // which zlib would answer with Z_BUF_ERROR.
      if (zstream_->avail_out == 0) {
        FlushBuffer(kBufferSize);
        DoProgress();
      }
    }
    next += chunk;
    left -= chunk;
  }
  return count;
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  // Runs on every way out, errors included, so zlib's state is released once and the destructor
  // does not try to finish again.
  struct EndGuard {
    TZCompressionStream* self;
    ~EndGuard() { self->EndDeflate(); }
  } guard{this};
  zstream_->next_in = nullptr;
  zstream_->avail_in = 0;
  if (stream_->Position() != stream_pos_) stream_->SetPosition(stream_pos_);
  // Z_FINISH returns Z_OK while output is still pending, so the call repeats with an emptied
  // buffer until Z_STREAM_END.
  for (;;) {
    const int result = deflate(zstream_.get(), Z_FINISH);
    if (result < 0) throw EZCompressionError(ZResultText(result));
    if (zstream_->avail_out == 0) {
      FlushBuffer(kBufferSize);
      DoProgress();
    }
    if (result == Z_STREAM_END) break;
  }
  // Zero when the stream's end exactly filled the buffer, since the loop has already flushed it.
  const std::int64_t rest = kBufferSize - static_cast<std::int64_t>(zstream_->avail_out);
  if (rest > 0) FlushBuffer(rest);
}

std::int64_t TZCompressionStream::Read(void* buffer, std::int64_t count) {
  throw EZCompressionError(kInvalidOperation);
}

std::int64_t TZCompressionStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return static_cast<std::int64_t>(zstream_->total_in);
  throw EZCompressionError(kInvalidOperation);
}

// 1000 bytes in and 250 out give 75; output larger than the input gives a negative rate. Before
// Finish, zlib may still hold input that has produced no output, so the figure is final only
// afterwards.
float TZCompressionStream::CompressionRate() const {
  if (zstream_->total_in == 0) return 0.0f;
  return (1.0f - static_cast<float>(zstream_->total_out) / static_cast<float>(zstream_->total_in)) * 100.0f;
}

void qvxDeflateToStream(TStream& source, TStream& dest, TZCompressionLevel level) {
  TZCompressionStream compressor(&dest, level);
  compressor.CopyFrom(source, 0);
  // Called explicitly so that an error reaches the caller; the destructor would pass it to the
  // exception handler.
  compressor.Finish();
}

// ---- Inflate -------------------------------------------------------------------------------

std::vector<std::uint8_t> qvxInflateBuffer(const void* in_buffer, std::int64_t in_size, std::int64_t out_estimate,
                                           std::int64_t out_limit) {
  in_size = std::max<std::int64_t>(in_size, 0);
  out_limit = std::max<std::int64_t>(out_limit, 0);
  // The input size rounded up to a multiple of 256, at least 256: 1000 gives 1024, 0 gives 256.
  const std::int64_t step = std::max<std::int64_t>((in_size + 255) / 256 * 256, 256);
  // One byte past the limit shows that the data goes on beyond it.
  const std::int64_t most = out_limit + 1;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min(out_estimate > 0 ? out_estimate : step, most)));

  z_stream z{};
  auto* next_in = static_cast<const Bytef*>(in_buffer);
  std::int64_t in_left = in_size;
  const auto feed = [&] {
    // Refills only when zlib has used up the previous piece, so no unread input is skipped.
    if (z.avail_in == 0 && in_left > 0) {
      const std::int64_t chunk = std::min(in_left, kMaxChunk);
      z.next_in = const_cast<Bytef*>(next_in);
      z.avail_in = static_cast<uInt>(chunk);
      next_in += chunk;
      in_left -= chunk;
    }
  };
  feed();
  const int init = inflateInit(&z);
  if (init < 0) throw EZDecompressionError(ZResultText(init));
  struct EndGuard {
    z_stream* z;
    ~EndGuard() { inflateEnd(z); }
  } guard{&z};

  std::int64_t produced = 0;
  for (;;) {
    feed();
    // At least 1 in each pass: the buffer starts with one byte or more and grows whenever it is
    // full.
    const std::int64_t room = std::min<std::int64_t>(static_cast<std::int64_t>(out.size()) - produced, kMaxChunk);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    const int result = inflate(&z, Z_NO_FLUSH);
    produced += room - static_cast<std::int64_t>(z.avail_out);
    // Tested before the end of the stream, so data ending one byte past the limit is refused too,
    // while exactly out_limit bytes pass.
    if (produced > out_limit) {
      throw EZDecompressionError(u"Decompressed data exceeds " + IntToStr(out_limit) + u" bytes");
    }
    if (result == Z_STREAM_END) break;
    // Anything but progress is an error: a preset dictionary the data asks
    // for (Z_NEED_DICT) would otherwise be retried for ever.
    if (result != Z_OK) throw EZDecompressionError(ZResultText(result));
    if (produced == static_cast<std::int64_t>(out.size())) {
      // Grows by half at least, so large output is not copied over and over.
      const std::int64_t grown = static_cast<std::int64_t>(out.size()) + std::max(step, produced / 2);
      // For 1000 bytes of input the sizes run 1024, 2048, 3072, 4608, and stop at the limit plus
      // one.
      out.resize(static_cast<std::size_t>(std::min(grown, most)));
    }
  }
  out.resize(static_cast<std::size_t>(produced));
  out.shrink_to_fit();
  return out;
}

// ---- Gzip resources ----------------------------------------------------------------------

AnsiString qvxGZipDecompressStream(TStream& source, TMemoryStream& dest) {
  std::uint8_t head[4] = {};
  std::uint8_t adler[4] = {};
  AnsiString name;
  if (source.Read(head, 4) == 4 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08) {
    (void)source.Read(adler, 4);  // where gzip keeps the modification time
    source.Seek(2, soCurrent);    // extra flags, operating system
    // Flag 0x08 marks a zero-terminated file name right after the ten fixed header bytes.
    if ((head[3] & 0x08) != 0) {
      std::uint8_t c;
      while (source.Read(&c, 1) == 1 && c != 0) name += static_cast<char>(c);
    }
  }
  // 78 DA, the deflate data without gzip's CRC-32 and length, the Adler-32.
  const std::int64_t start = source.Position();
  // The member must reach to the end of the source, as its last 8 bytes are taken for the CRC-32
  // and length. In a 100-byte source with the name "a.txt", the data starts at 16 and is 76 bytes
  // long, so zdata takes 82.
  const std::int64_t length = std::max<std::int64_t>(source.Size() - 8 - start, 0);
  std::vector<std::uint8_t> zdata(static_cast<std::size_t>(length) + 6);
  zdata[0] = 0x78;
  zdata[1] = 0xDA;
  source.ReadBuffer(zdata.data() + 2, length);
  // Copied in stored order, so the resource must hold the checksum high byte first, as zlib does.
  // Inflate compares it with the data and fails on a mismatch.
  std::copy(adler, adler + 4, zdata.end() - 4);
  const std::vector<std::uint8_t> data = qvxInflateBuffer(zdata.data(), static_cast<std::int64_t>(zdata.size()), 0);
  // Reached only after the checksum matched, so a failed unpacking writes nothing to dest.
  dest.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  return name;
}

}  // namespace report

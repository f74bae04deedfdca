/*
 * Checks the zlib stream writer, the bounded inflate function and the unpacking of gzip-like
 * resource members. Repeatable test bytes are packed by one side and unpacked by the other, with
 * zlib's own one-shot calls as an independent partner, so that a mistake shared by both sides of
 * the code under test still shows. Writers work on memory streams that often hold a few bytes
 * already, which proves that output starts at the current position and not at 0. Failure cases
 * check the exception type and, for most, zlib's message too.
 */
#include "report/model/compression.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/embedded_stream.h"
#include "platform/classes/memory_stream.h"

namespace report {
namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// The bytes are the same on every run. In each 97 bytes the first 60 are letters that repeat and
// compress well, and the other 37 come from the generator and hardly compress, so both kinds of
// deflate output occur.
Bytes Pattern(std::size_t size) {
  Bytes out(size);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // The noise is taken from the top byte of x, because the low bits of such a generator repeat
    // after short periods.
    out[i] = static_cast<std::uint8_t>(i % 97 < 60 ? 'a' + i % 13 : x >> 24);  // half text, half noise
  }
  return out;
}

// Reads from the given offset to the end, whatever the stream's position was, and leaves the
// position at the end.
Bytes Contents(TStream& stream, std::int64_t from = 0) {
  Bytes out(static_cast<std::size_t>(stream.Size() - from));
  stream.SetPosition(from);
  stream.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

Bytes Inflate(const Bytes& z) { return qvxInflateBuffer(z.data(), static_cast<std::int64_t>(z.size())); }

// zlib's own one-shot compression, as the oracle.
Bytes ZlibCompress(const Bytes& data, int level = 9) {
  // compressBound gives the worst-case size, which compress2 needs as room. The call then replaces
  // size with the real length, and the resize cuts off the unused tail.
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), level), Z_OK);
  out.resize(size);
  return out;
}

// Only EZDecompressionError is turned into text. Any other exception escapes and fails the test,
// and "no error" matches none of the expected messages.
std::string ZErrorOf(const Bytes& z) {
  try {
    (void)Inflate(z);
  } catch (const EZDecompressionError& e) {
    return StringToUtf8(e.Message());
  }
  return "no error";
}

TEST(ZCompression, RoundTripsAtEveryLevel) {
  const Bytes data = Pattern(200000);
  for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
    TMemoryStream dest;
    {
      TZCompressionStream z(&dest, level);
      std::size_t done = 0;
      // The pieces add up to 104096 bytes, and the WriteBuffer after the loop supplies the
      // remaining 95904 of the 200000.
      for (std::size_t piece : {1, 4095, 70000, 30000}) {  // small and large writes
        EXPECT_EQ(z.Write(data.data() + done, static_cast<std::int64_t>(piece)), static_cast<std::int64_t>(piece));
        done += piece;
      }
      z.WriteBuffer(data.data() + done, static_cast<std::int64_t>(data.size() - done));
      EXPECT_EQ(z.Position(), 200000) << "Seek(0, soCurrent) counts the input";
      z.Finish();
    }
    const Bytes packed = Contents(dest);
    EXPECT_EQ(Inflate(packed), data) << level;
    // The third argument is only an estimate of the output size: the exact 200000 and the far too
    // small 10 must give the same bytes.
    EXPECT_EQ(qvxInflateBuffer(packed.data(), static_cast<std::int64_t>(packed.size()), 200000), data);
    EXPECT_EQ(qvxInflateBuffer(packed.data(), static_cast<std::int64_t>(packed.size()), 10), data) << "estimate too small";
    // uncompress takes the room in size and gives the real length back in it. Z_OK shows that zlib
    // itself accepts the stream, checksum included.
    uLongf size = data.size();
    Bytes oracle(size);
    EXPECT_EQ(uncompress(oracle.data(), &size, packed.data(), packed.size()), Z_OK) << level;
  }
  EXPECT_EQ(Inflate(ZlibCompress(data)), data);
}

TEST(ZCompression, WritesWholeBlocksAndReportsProgress) {
  const Bytes data = Pattern(200000);
  TMemoryStream dest;
  dest.WriteBuffer("head", 4);
  int progress = 0;
  std::vector<std::int64_t> sizes;
  // The event refers to this object, which holds pointers to the locals. All of them are declared
  // before z, so they outlive it.
  struct Counter {
    int* calls;
    std::vector<std::int64_t>* sizes;
    TMemoryStream* dest;
    void operator()(TObject*) const {
      ++*calls;
      sizes->push_back(dest->Size());
    }
  } counter{&progress, &sizes, &dest};
  TZCompressionStream z(&dest, zcNone);  // output larger than the input
  z.SetOnProgress(TNotifyEvent::Of(&counter));
  // Nothing has been written yet, so the rate is 0. After Finish it is negative, because stored
  // data plus framing is larger than the input.
  EXPECT_EQ(z.CompressionRate(), 0.0f);
  z.Write(data.data(), 100000);
  dest.SetPosition(0);  // moved by someone else: the next block still goes after the last
  z.Write(data.data() + 100000, 100000);
  ASSERT_GE(progress, 2);
  // The 4 counts the "head" bytes already in dest, so the sizes seen are 65540, then 131076, and
  // so on.
  for (int i = 0; i < progress; ++i) EXPECT_EQ(sizes[i], 4 + (i + 1) * 65536) << "one call per whole block";
  EXPECT_EQ(dest.Size(), 4 + progress * 65536) << "nothing but whole blocks before the end";
  z.Finish();
  EXPECT_LT(z.CompressionRate(), 0.0f);
  EXPECT_EQ(Inflate(Contents(dest, 4)), data);
  // A block written at the position moved to 0 would have overwritten "head".
  EXPECT_EQ(Contents(dest)[0], 'h');
}

TEST(ZCompression, OnlyWritingAndTellingAreAllowed) {
  TMemoryStream dest;
  TZCompressionStream z(&dest, zcDefault);
  char c;
  // The unary plus turns each lambda into a plain function pointer, giving all three the one type
  // that the braced list needs. Position still works because it asks for Seek(0, soCurrent), the
  // seek that is not refused.
  for (auto op : {+[](TZCompressionStream& s) { (void)s.Seek(1, soCurrent); },
                  +[](TZCompressionStream& s) { (void)s.Seek(0, soBeginning); },
                  +[](TZCompressionStream& s) { char b; (void)s.Read(&b, 1); }}) {
    try {
      op(z);
      ADD_FAILURE();
    } catch (const EZCompressionError& e) {
      EXPECT_EQ(StringToUtf8(e.Message()), "Invalid ZStream operation!");
    }
  }
  z.Finish();
  EXPECT_THROW(z.Write(&c, 1), EZCompressionError) << "nothing more after the end";
}

TEST(ZCompression, DeflateToStreamAndTheDestructorFinish) {
  TMemoryStream empty;
  TMemoryStream dest;
  dest.WriteBuffer("xy", 2);
  qvxDeflateToStream(empty, dest, zcMax);
  // The packed data starts after "xy", so the function writes at the destination's position and
  // keeps what stands before it.
  const Bytes packed = Contents(dest, 2);
  ASSERT_GE(packed.size(), 6u);
  EXPECT_EQ(packed[0], 0x78);
  // Adler-32 starts at 1, so an empty input leaves 1, stored with the high byte first.
  EXPECT_EQ(Bytes(packed.end() - 4, packed.end()), (Bytes{0, 0, 0, 1})) << "Adler-32 of nothing";
  EXPECT_TRUE(Inflate(packed).empty());

  const Bytes data = Pattern(5000);
  TMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));  // left at its end
  TMemoryStream out;
  qvxDeflateToStream(source, out, zcDefault);
  EXPECT_EQ(Inflate(Contents(out)), data) << "the whole source, from its start";

  TMemoryStream dropped;
  {
    // The inner scope ends the writer before dropped is read; until then the last output may still
    // be held back.
    TZCompressionStream z(&dropped, zcFastest);
    z.WriteBuffer(data.data(), 100);
  }  // no Finish: the destructor completes the stream
  EXPECT_EQ(Inflate(Contents(dropped)), Bytes(data.begin(), data.begin() + 100));
}

TEST(ZInflate, OutputIsBounded) {
  // 64 MiB of zeros pack into some 64 KiB: without a bound a few such
  // inputs exhaust memory.
  const Bytes zeros(64 << 20);
  // Deflate shrinks at best about a thousandfold, so 67108864 zeros still take some 65 KB.
  const Bytes bomb = ZlibCompress(zeros);
  ASSERT_LT(bomb.size(), 100000u);
  try {
    (void)qvxInflateBuffer(bomb.data(), static_cast<std::int64_t>(bomb.size()), 0, 1 << 20);
    FAIL() << "no error";
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), u"Decompressed data exceeds 1048576 bytes");
  }
  // The limit itself is allowed, one byte more is not; an estimate above it changes nothing.
  const Bytes small = ZlibCompress(Pattern(5000));
  // The fourth argument is the limit. 5000 bytes pass at 5000 and fail at 4999, even with an
  // estimate of 1 << 30.
  EXPECT_EQ(qvxInflateBuffer(small.data(), static_cast<std::int64_t>(small.size()), 0, 5000).size(), 5000u);
  EXPECT_THROW((void)qvxInflateBuffer(small.data(), static_cast<std::int64_t>(small.size()), 1 << 30, 4999),
               EZDecompressionError);
  EXPECT_EQ(Inflate(bomb).size(), zeros.size()) << "within the default limit";
}

TEST(ZInflate, BrokenInputRaisesWithZlibText) {
  const Bytes good = ZlibCompress(Pattern(3000));
  Bytes bad_check = good;
  // The last byte belongs to the Adler-32, so the deflate data stays intact and only the final
  // check can notice the change.
  bad_check.back() ^= 1;
  Bytes corrupt = good;
  // Byte 10 lies past the two header bytes, inside the deflate data.
  corrupt[10] ^= 0xFF;

  // A stream that needs a preset dictionary: zlib asks for it again and
  // again, which once kept the inflate loop growing its buffer for ever.
  Bytes with_dict(1000);
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const char dict[] = "dictionary words";
    // The dictionary has to be set before the first deflate call, so that the header announces it.
    // The - 1 leaves out the terminating zero.
    ASSERT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict), sizeof dict - 1), Z_OK);
    const char text[] = "dictionary words and more dictionary words";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
    z.avail_in = sizeof text - 1;
    z.next_out = with_dict.data();
    z.avail_out = static_cast<uInt>(with_dict.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    with_dict.resize(z.total_out);
    deflateEnd(&z);
  }

  const struct {
    Bytes in;
    const char* text;
    const char* why;
  } cases[] = {
      {with_dict, "need dictionary", "preset dictionary"},
      {Bytes(good.begin(), good.begin() + good.size() / 2), "buffer error", "truncated"},
      {Bytes{}, "buffer error", "empty"},
      {Bytes{'h', 'e', 'l', 'l', 'o'}, "data error", "not a zlib stream"},
      {bad_check, "data error", "wrong Adler-32"},
      {corrupt, "data error", "damaged deflate data"},
  };
  // "hello" already fails at the header: its first two bytes, 0x6865 = 26725, leave 3 when divided
  // by 31, where zlib demands 0.
  for (const auto& c : cases) EXPECT_EQ(ZErrorOf(c.in), c.text) << c.why;
}

// A gzip member as the program's resources carry it: the Adler-32 of the
// data (zlib's byte order) where gzip keeps the modification time.
Bytes ResourceMember(const Bytes& data, const std::string& name) {
  const Bytes z = ZlibCompress(data);
  // Flag 0x08 says that a zero-terminated name follows the ten header bytes. Without a name both
  // the flag and the terminator are left out.
  Bytes out{0x1F, 0x8B, 0x08, static_cast<std::uint8_t>(name.empty() ? 0 : 0x08)};
  out.insert(out.end(), z.end() - 4, z.end());
  out.insert(out.end(), {0x02, 0x03});
  if (!name.empty()) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  // Only the bare deflate data is copied, without zlib's header and checksum.
  out.insert(out.end(), z.begin() + 2, z.end() - 4);
  const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  // CRC and length go low byte first, unlike the Adler-32: 20000 = 0x4E20 becomes 20 4E 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  return out;
}

// Runs with and without a stored name. The function returns the name, or an empty string when the
// member has none.
TEST(ZGZip, UnpacksResourceMembers) {
  const Bytes data = Pattern(20000);
  for (const std::string& name : {std::string("PreviewButtons.bmp"), std::string()}) {
    const Bytes member = ResourceMember(data, name);
    TMemoryStream source;
    source.WriteBuffer("junk", 4);  // read from the source's position
    source.WriteBuffer(member.data(), static_cast<std::int64_t>(member.size()));
    source.SetPosition(4);
    TMemoryStream dest;
    EXPECT_EQ(qvxGZipDecompressStream(source, dest), name);
    EXPECT_EQ(Contents(dest), data) << name;
  }
}

TEST(ZGZip, OtherInputFailsInTheInflateStep) {
  const Bytes data = Pattern(1000);
  Bytes ordinary = ResourceMember(data, "");
  // Bytes 4 to 7 held the Adler-32. Zeroed, they no longer match the data, so a member that is
  // otherwise intact must be refused.
  for (int i = 4; i < 8; ++i) ordinary[i] = 0;  // a real modification time
  const struct {
    Bytes in;
    const char* why;
  } cases[] = {
      {ordinary, "an ordinary gzip file"},
      {Bytes{'B', 'M', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "not gzip at all"},
      {Bytes{0x1F, 0x8B}, "cut short in the header"},
  };
  for (const auto& c : cases) {
    TMemoryStream source;
    source.WriteBuffer(c.in.data(), static_cast<std::int64_t>(c.in.size()));
    source.SetPosition(0);
    TMemoryStream dest;
    // Even input that ends inside the header must raise the decompression error and not some other
    // stream error.
    EXPECT_THROW((void)qvxGZipDecompressStream(source, dest), EZDecompressionError) << c.why;
  }
}

// data/packed_resource.gz holds the bytes i * 7 mod 251 for i < 3000, packed
// as ResourceMember packs them, with the name "buttons.bmp".
TEST(ZGZip, ReadsAResourceBuiltIntoTheProgram) {
  TEmbeddedStream resource(u"PACKED_RESOURCE");
  TMemoryStream dest;
  EXPECT_EQ(qvxGZipDecompressStream(resource, dest), "buttons.bmp");
  Bytes expected(3000);
  // The values run 0, 7, 14 up to 245 at i = 35, then 252 % 251 = 1 at i = 36. The sequence
  // repeats every 251 bytes.
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(i * 7 % 251);
  EXPECT_EQ(Contents(dest), expected);
}

}  // namespace
}  // namespace report

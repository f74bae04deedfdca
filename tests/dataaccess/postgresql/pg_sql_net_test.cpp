/*
 * Checks the buffered stream under the protocol: typed values in network byte order, size blocks,
 * flushing, and the limit that keeps reads inside one message. A FakeVio stands in for the
 * transport, serving input in chunks of a chosen size and recording what is sent. Writes gather in
 * a buffer until FlushSend, while reads refill from the transport as needed. For a message the
 * order is SetReadLimit, the reads, then FinishMessage, with BufferMessage as an optional step to
 * get it in one piece.
 */
#include "dataaccess/postgresql/pg_sql_net.h"

#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_error.h"
#include "tests/dataaccess/postgresql/pg_test_util.h"

using namespace std::string_literals;

namespace {

using pg::EPgError;
using pg::TPgSQLNet;
using pgtest::FakeVio;

// A stream reading `input`, served `chunk` bytes per transport read.
std::unique_ptr<TPgSQLNet> Reader(const std::string& input, int chunk = 1 << 20) {
  // The default chunk of 1 MiB is larger than the short inputs here, so refills in mid-value
  // happen only where a test asks for a small chunk.
  auto net = std::make_unique<TPgSQLNet>();
  net->SetVio(std::make_unique<FakeVio>(input, chunk));
  return net;
}

// Shows the bytes not yet flushed; after a flush they are found in the FakeVio instead.
std::string Written(TPgSQLNet& net) {
  return std::string(net.WriteBuffer().begin(), net.WriteBuffer().end());
}

TEST(PgSQLNet, IntegersAndFloatsAreBigEndian) {
  TPgSQLNet net;
  net.WriteInt16(-2);
  net.WriteInt32(0x01020304);
  net.WriteInt64(-1);
  net.WriteDouble(1.0);
  net.WriteSingle(1.0f);
  EXPECT_EQ(Written(net), std::string("\xFF\xFE\x01\x02\x03\x04", 6) + std::string(8, '\xFF') +
                              std::string("\x3F\xF0\0\0\0\0\0\0", 8) + std::string("\x3F\x80\0\0", 4));

  // The zero bytes need explicit lengths or the s suffix, as a plain literal would end at the
  // first one. The same two bytes FF FF read as -1 signed and as 65535 unsigned.
  auto r = Reader("\xFF\xFF\xFF\xFF" + std::string("\x3F\xF0\0\0\0\0\0\0", 8) + "\x80\0\0\0\0\0\0\x01"s);
  EXPECT_EQ(r->ReadInt16(), -1);
  EXPECT_EQ(r->ReadWord(), 65535);
  EXPECT_EQ(r->ReadDouble(), 1.0);
  EXPECT_EQ(r->ReadInt64(), INT64_MIN + 1);
}

TEST(PgSQLNet, ValuesStraddlingTransportReadsComeBackWhole) {
  // Three bytes per transport read: every value below crosses a refill.
  auto r = Reader(std::string("\x00\x00\x01\x00", 4) + "hello world" + std::string(1, '\0') + std::string(1, '\0') +
                      "abc" + std::string("\x12\x34", 2),
                  3);
  // Four bytes at three per read need a second refill, so the integer is put together from two
  // pieces.
  EXPECT_EQ(r->ReadInt32(), 256);
  EXPECT_EQ(r->ReadString(), "hello world");
  EXPECT_EQ(r->ReadString(), "");  // an immediate zero byte: one byte consumed
  EXPECT_EQ(r->ReadString(3), "abc");
  EXPECT_EQ(r->ReadWord(), 0x1234);
}

TEST(PgSQLNet, CountedStringStopsInFrontOfAZeroByte) {
  auto r = Reader(std::string("ab\0cd", 5));
  // The count is an upper bound: two characters come back for a count of five, and the caller has
  // to step over the zero itself.
  EXPECT_EQ(r->ReadString(5), "ab");
  EXPECT_EQ(r->ReadByte(), 0);  // left unread
  EXPECT_EQ(r->ReadString(2), "cd");
}

TEST(PgSQLNet, WideStringDecodesUtf8) {
  auto r = Reader("\xD0\x96x");
  // Filled with ones so that the zero found in buf[2] must have been written by the call.
  char16_t buf[4] = {1, 1, 1, 1};
  // Three bytes make two UTF-16 units, D0 96 giving U+0416, yet the result is 4. It can't be used
  // as the number of characters.
  EXPECT_EQ(r->ReadWideString(buf, 3, true), 4);
  EXPECT_EQ(buf[0], u'\x0416');
  EXPECT_EQ(buf[1], u'x');
  EXPECT_EQ(buf[2], 0);
}

TEST(PgSQLNet, SizeBlocksNestAndCountTheirPlaceholder) {
  TPgSQLNet net;
  net.EnterSizeBlock();
  net.WriteBytes(reinterpret_cast<const uint8_t*>("abc"), 0, 3);
  // The flag decides whether the size includes its own four bytes: 4 + 3 = 7 here.
  net.LeaveSizeBlock(true);
  EXPECT_EQ(Written(net), std::string("\0\0\0\x07" "abc", 7));

  net.ClearWriteBuffer();
  net.EnterSizeBlock();
  net.WriteByte('x');
  net.EnterSizeBlock();
  net.WriteBytes(reinterpret_cast<const uint8_t*>("abc"), 0, 3);
  // Leaving closes the innermost open block, so enters and leaves must pair up. The inner size
  // excludes itself and is 3; the outer one counts everything, 4 + 1 + 4 + 3 = 12.
  net.LeaveSizeBlock(false);
  net.LeaveSizeBlock(true);
  EXPECT_EQ(Written(net), std::string("\0\0\0\x0C" "x" "\0\0\0\x03" "abc", 12));
}

TEST(PgSQLNet, FixedWidthStrings) {
  struct Case {
    std::string value;
    // How much of the value survives: the text is cut at the width of 64, and a text that fills it
    // has no terminating zero.
    size_t expected_text;
  } cases[] = {{"abc", 3}, {std::string(64, 'x'), 64}, {std::string(70, 'y'), 64}};
  for (const auto& c : cases) {
    TPgSQLNet net;
    net.WriteString(c.value, 64);
    std::string out = Written(net);
    // Stops the test at a wrong size, since the substr calls below would throw on a shorter
    // string.
    ASSERT_EQ(out.size(), 64u) << c.value.size();
    EXPECT_EQ(out.substr(0, c.expected_text), c.value.substr(0, c.expected_text));
    EXPECT_EQ(out.substr(c.expected_text), std::string(64 - c.expected_text, '\0'));
  }
}

TEST(PgSQLNet, FlushSendsOnceAndOnlyWhenSomethingIsPending) {
  TPgSQLNet net;
  auto vio = std::make_unique<FakeVio>("");
  // The stream takes ownership on the next line, so the pointer is kept first. It stays valid
  // while the stream holds the transport.
  FakeVio* fake = vio.get();
  net.SetVio(std::move(vio));
  EXPECT_FALSE(net.FlushSend());
  EXPECT_EQ(fake->Written(), "");
  net.WriteInt32(7);
  EXPECT_TRUE(net.FlushSend());
  EXPECT_EQ(fake->Written(), std::string("\0\0\0\x07", 4));
  // A sent buffer is emptied, otherwise the next flush would send the same bytes again.
  EXPECT_EQ(net.GetWriteBufferSize(), 0);

  fake->write_zero = true;  // the transport accepts nothing: a short write
  net.WriteInt32(8);
  EXPECT_THROW(net.FlushSend(), EPgError);
  // The pending bytes are dropped on failure too, so a later flush can't send the rest of a broken
  // message.
  EXPECT_EQ(net.GetWriteBufferSize(), 0);
}

TEST(PgSQLNet, AFailedRefillIsAFatalErrorWithTheTransportText) {
  auto r = Reader("ab");
  // Uses up the whole input, so that the third read is the one that has to ask the transport for
  // more.
  r->ReadByte();
  r->ReadByte();
  try {
    r->ReadByte();
    FAIL() << "no error";
  } catch (const EPgError& e) {
    // Callers rely on the fatal severity to tell a lost connection from an error that leaves it
    // usable.
    EXPECT_EQ(e.Severity(), pg::sFatal);
    EXPECT_TRUE(e.IsFatalError());
    // A peer that closes leaves no transport text; the stream says so.
    EXPECT_EQ(e.Message(), u"Connection closed by the server");
  }
}

TEST(PgSQLNet, ReadLimitCatchesReadsPastTheMessage) {
  // Each action tries to use a fourth byte of a three-byte message, directly or across the end.
  // The string case has its zero right behind the limit, where it must not be found.
  struct Case {
    const char* what;
    std::function<void(TPgSQLNet&)> read;
  } cases[] = {
      {"int past the end", [](TPgSQLNet& n) { n.ReadInt32(); }},
      {"string without terminator in the message", [](TPgSQLNet& n) { n.ReadString(); }},
      {"counted string past the end", [](TPgSQLNet& n) { n.ReadString(5); }},
      {"bytes past the end", [](TPgSQLNet& n) { uint8_t b[4]; n.ReadBytes(b, 0, 4); }},
      {"skip past the end", [](TPgSQLNet& n) { n.Skip(4); }},
      {"byte past the end", [](TPgSQLNet& n) { for (int i = 0; i < 4; ++i) n.ReadByte(); }},
      {"word across the end", [](TPgSQLNet& n) { n.ReadWord(); n.ReadWord(); }},
      {"message past the end", [](TPgSQLNet& n) { n.ReadByte(); n.Advance(3); }},
  };
  for (const auto& c : cases) {
    // Seven bytes are there to be read, so only the limit can cause the error, not the end of the
    // input.
    auto r = Reader(std::string("abc\0def", 7));
    auto* vio = static_cast<FakeVio*>(r->Vio());
    r->SetReadLimit(3);
    try {
      c.read(*r);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EPgError& e) {
      EXPECT_EQ(e.Message(), u"Invalid server message length") << c.what;
      // Once a length is wrong the position of the next message is unknown, so the connection is
      // closed as well.
      EXPECT_TRUE(vio->Closed()) << c.what;
    }
  }
}

TEST(PgSQLNet, FinishMessageRequiresTheWholeMessageRead) {
  auto r = Reader("abcd");
  r->SetReadLimit(2);
  r->ReadByte();
  // One byte of the message is still unread. Going on would take it for the start of the next
  // message.
  EXPECT_THROW(r->FinishMessage(), EPgError);

  auto ok = Reader("abcd");
  ok->SetReadLimit(2);
  EXPECT_EQ(ok->ReadString(2), "ab");
  ok->FinishMessage();
  EXPECT_EQ(ok->ReadByte(), 'c');  // no limit any more
}

// A message is gathered whole in the read buffer whatever pieces the
// transport delivers it in, also when it starts near the buffer's end; what
// follows it stays readable.
TEST(PgSQLNet, BufferMessageGathersAMessageFromAnyPieces) {
  // The running alphabet makes a lost or misplaced piece visible, which a single repeated letter
  // would hide.
  std::string body;
  for (int i = 0; i < 300; ++i) body += static_cast<char>('a' + i % 26);
  const std::string input = "xy" + body + "tail";
  // Tries every chunk size from one byte up to the whole input of 2 + 300 + 4 = 306 bytes, so a
  // piece ends at each possible place.
  for (int chunk = 1; chunk <= static_cast<int>(input.size()); ++chunk) {
    SCOPED_TRACE(chunk);
    auto r = Reader(input, chunk);
    EXPECT_EQ(r->ReadWord(), ('x' << 8) | 'y');
    r->SetReadLimit(static_cast<int>(body.size()));
    ASSERT_TRUE(r->BufferMessage());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->ReadPtr()), body.size()), body);
    // BufferMessage gathers without consuming, so the body has to be skipped before FinishMessage
    // accepts the message as read.
    r->Advance(static_cast<int>(body.size()));
    r->FinishMessage();
    EXPECT_EQ(r->ReadString(4), "tail");
  }
  // The distance from the message's start to the buffer's end. At 300 the body just fits; at 299
  // it is one byte too long, and at 1 only its first byte has room.
  for (int before_end : {1, 10, 299, 300}) {
    SCOPED_TRACE(before_end);
    auto r = Reader(std::string(TPgSQLNet::kReadBufferSize - before_end, '-') + body + "tail");
    r->Skip(TPgSQLNet::kReadBufferSize - before_end);
    r->SetReadLimit(static_cast<int>(body.size()));
    ASSERT_TRUE(r->BufferMessage());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->ReadPtr()), body.size()), body);
    r->Advance(static_cast<int>(body.size()));
    r->FinishMessage();
    EXPECT_EQ(r->ReadString(4), "tail");
  }
}

// A message larger than the read buffer is not gathered: nothing is read
// and it is read piece by piece as before.
TEST(PgSQLNet, BufferMessageLeavesALargerMessageAlone) {
  const std::string body(TPgSQLNet::kReadBufferSize + 5, 'z');
  auto r = Reader("ab" + body, 1000);
  // The first read brings in a chunk, so the check below has a buffered amount to compare.
  EXPECT_EQ(r->ReadByte(), 'a');
  // One more than the body, because the "b" still unread belongs to the message too.
  r->SetReadLimit(static_cast<int>(body.size()) + 1);
  const int buffered = r->GetReadBufferAvailable();
  EXPECT_FALSE(r->BufferMessage());
  EXPECT_EQ(r->GetReadBufferAvailable(), buffered);
  // The refusal must not have consumed or moved anything, so reading goes on at the very next
  // byte.
  EXPECT_EQ(r->ReadByte(), 'b');
  std::string read(body.size(), '\0');
  r->ReadBytes(reinterpret_cast<uint8_t*>(read.data()), 0, static_cast<int>(read.size()));
  EXPECT_EQ(read, body);
  r->FinishMessage();
}

}  // namespace

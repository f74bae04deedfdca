// Protocol 2.0 over a scripted in-memory transport: the old start-up and
// password packets, data rows behind a null bitmap, the empty query, the
// one-text errors and notices, the old fast-path call and what 2.0 lacks.
#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"
#include "tests/dataaccess/postgresql/pg_test_util.h"

namespace {

using namespace pgtest;
using pg::EPgError;
using pg::TPgSQLStatement;

// 2.0 server messages: no lengths.
std::string V2RowDesc(std::initializer_list<std::string> names) {
  // A 2.0 column is a name, a type OID, a size and a modifier. It has no table OID, column number
  // or format code, which is why the row test expects a TableOid of 0.
  std::string body = Int16(static_cast<int16_t>(names.size()));
  for (const auto& n : names) body += Str(n) + Int32(25) + Int16(-1) + Int32(-1);
  return "T" + body;
}
// Text values; "\x01NULL" stands for NULL.
std::string V2Row(std::initializer_list<std::string> values) {
  // One bit per column, rounded up to whole bytes: 3 values take (3 + 7) / 8 = 1 byte and 9 values
  // take 2.
  std::string bitmap((values.size() + 7) / 8, '\0'), fields;
  size_t i = 0;
  for (const auto& v : values) {
    if (v != "\x01NULL") {
      // A set bit means the value is present, and the highest bit comes first. For {"x", NULL,
      // "zz"} bits 0x80 and 0x20 are set, giving 0xA0; a ninth value uses 0x80 of the second byte.
      bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (0x80 >> (i % 8)));
      // In 2.0 the length counts its own four bytes, so "zz" goes out with 6 and an empty string
      // with 4. A NULL adds nothing here; its clear bit is the sole trace of it.
      fields += Int32(4 + static_cast<int32_t>(v.size())) + v;
    }
    ++i;
  }
  return "D" + bitmap + fields;
}
// Unlike 3.0, ReadyForQuery is a bare type byte, with no length and no transaction status.
std::string V2Ready() { return "Z"; }
// AuthenticationOk to the answers of the version query and of setting the
// date style.
std::string V2Tail() {
  // Three ReadyForQuery messages close three steps: the start-up with its key data, the version
  // query, and the date style setting. A test's own script goes after this tail, so its first byte
  // answers the first request made after connecting.
  return "R" + Int32(0) + "K" + Int32(4321) + Int32(8765) + V2Ready() + "P" + Str("blank") +
         V2RowDesc({"version"}) + V2Row({"PostgreSQL 7.3.4 on i686-pc-linux-gnu"}) + "C" + Str("SELECT") + V2Ready() +
         "C" + Str("SET VARIABLE") + V2Ready();
}

// Values as text, "NULL" for NULL, and the sizes the reader was given.
struct Collected {
  std::vector<std::string> values;
  std::vector<int> sizes;
  pg::TFetchFieldProc Proc() {
    // The callback holds this object's address, so the Collected must outlive the fetch that uses
    // it. A negative size must not reach ReadString, since a NULL has no bytes in the stream.
    return [this](pg::TPgSQLNet& net, int size, void*, int, int) {
      sizes.push_back(size);
      values.push_back(size < 0 ? "NULL" : net.ReadString(size));
    };
  }
};

TEST(PgSQLProtocol20, StartupAndPasswordPacketsHaveTheOldForms) {
  // The old packet has fixed fields padded with zeros: 4 bytes of length, 4 of version (2 << 16 =
  // 131072), 64 for the database, 32 for the user and 192 left empty, together 296.
  std::string startup = Int32(296) + Int32(131072) + "d" + std::string(63, '\0') + "u" + std::string(31, '\0') +
                        std::string(192, '\0');
  // The reply lengths count the four length bytes and the closing zero: 4 + 2 + 1 = 7 for "pw", 4
  // + 13 + 1 = 18 for crypt, 4 + 35 + 1 = 40 for md5.
  struct Case {
    const char* method;
    std::string request, reply;
  } cases[] = {
      {"cleartext", "R" + Int32(3), Int32(7) + Str("pw")},
      {"crypt", "R" + Int32(4) + "ab", Int32(18) + Str("abzlUXK5ed5rs")},
      {"md5", "R" + Int32(5) + std::string("\x01\x02\x03\x04", 4), Int32(40) + Str("md50803a98a0618b75c8f9a50f280cad373")},
  };
  for (const auto& c : cases) {
    FakeProtocol20 p(c.request + V2Tail());
    p.ConnectFake();
    ASSERT_EQ(p.Written().substr(0, 296), startup) << c.method;
    // No type byte: the length counts itself.
    EXPECT_EQ(p.Written().substr(296, c.reply.size()), c.reply) << c.method;
    // Taking the rest of the output without a length also proves that nothing else was sent after
    // the two queries.
    EXPECT_EQ(p.Written().substr(296 + c.reply.size()),
              "Q" + Str("SELECT VERSION()") + "Q" + Str("SET DateStyle TO 'ISO'"))
        << c.method << ": no IntervalStyle before 8.4";
    EXPECT_EQ(p.ServerVersion(), "7.3.4");
    EXPECT_EQ(p.GetBackendPID(), 4321);
    // A leftover byte would be taken for the start of the next answer, so the whole script must
    // have been consumed.
    EXPECT_EQ(p.Net().GetReadBufferAvailable(), 0) << c.method;
  }
}

TEST(PgSQLProtocol20, DataRowsFollowTheNullBitmap) {
  // The second row has its one present value in the middle and empty, so NULL and "" must be told
  // apart by the bitmap. The nine-column row forces a second bitmap byte.
  FakeProtocol20 p(V2Tail() + "P" + Str("blank") + V2RowDesc({"a", "b", "c"}) + V2Row({"x", "\x01NULL", "zz"}) +
                   V2Row({"\x01NULL", "", "\x01NULL"}) + "C" + Str("SELECT") + V2Ready() + "P" + Str("blank") +
                   V2RowDesc({"0", "1", "2", "3", "4", "5", "6", "7", "8"}) +
                   V2Row({"first", "\x01NULL", "\x01NULL", "\x01NULL", "\x01NULL", "\x01NULL", "\x01NULL",
                          "\x01NULL", "ninth"}) +
                   "C" + Str("SELECT") + V2Ready());
  p.ConnectFake();
  // The fixture's bitmaps are the ones the server sends.
  EXPECT_EQ(V2Row({"x", "\x01NULL", "zz"})[1], '\xA0');
  // Nine values need two bitmap bytes; the first and the ninth are present, so both bytes are
  // 0x80. The substr skips the 'D'.
  EXPECT_EQ(V2Row({"a", "\x01NULL", "\x01NULL", "\x01NULL", "\x01NULL", "\x01NULL", "\x01NULL", "\x01NULL", "i"})
                .substr(1, 2),
            std::string("\x80\x80", 2));

  TPgSQLStatement three;
  p.ExecuteStmt(three, "select three", pg::stUnknown);
  ASSERT_EQ(three.Fields.size(), 3u);
  EXPECT_EQ(three.Fields[2].TypeOid, 25);
  EXPECT_EQ(three.Fields[2].TableOid, 0);
  Collected rows;
  // The limit of 25 is above what the script holds, so the fetch ends at CommandComplete and
  // returns the rows it really read.
  EXPECT_EQ(p.FetchStmt(three, 25, nullptr, rows.Proc()), 2);
  EXPECT_EQ(rows.values, (std::vector<std::string>{"x", "NULL", "zz", "NULL", "", "NULL"}));
  // The reader gets sizes without the length's own four bytes: "zz" travels as 6 and arrives as 2,
  // "" travels as 4 and arrives as 0, and NULL is -1.
  EXPECT_EQ(rows.sizes, (std::vector<int>{1, -1, 2, -1, 0, -1}));
  EXPECT_TRUE(p.NoData(three));

  TPgSQLStatement nine;
  p.ExecuteStmt(nine, "select nine", pg::stUnknown);
  Collected wide;
  EXPECT_EQ(p.FetchStmt(nine, 25, nullptr, wide.Proc()), 1);
  EXPECT_EQ(wide.values.front(), "first");
  EXPECT_EQ(wide.values.back(), "ninth");
  // Column 7 is the lowest bit of the first bitmap byte and column 8 the highest of the second, so
  // this pair catches a reader that does not move on to the next byte.
  EXPECT_EQ(wide.sizes[7], -1);
  EXPECT_EQ(p.Net().GetReadBufferAvailable(), 0);
}

TEST(PgSQLProtocol20, EmptyQueryIsNoErrorAndLeavesNothingUnread) {
  // The empty query is answered by 'I' with an empty string, that is one zero byte. Were that zero
  // left unread, the next request would take it for a message type. One such answer serves the
  // ping, the other the empty statement.
  FakeProtocol20 p(V2Tail() + "I" + std::string(1, '\0') + "Z" + "I" + std::string(1, '\0') + "Z" + "C" +
                   Str("SELECT") + V2Ready());
  p.ConnectFake();
  size_t before = p.Written().size();
  p.Ping(true);
  EXPECT_EQ(p.Written().substr(before), "Q" + std::string(1, '\0'));
  TPgSQLStatement stmt;
  p.ExecuteStmt(stmt, "", pg::stUnknown);
  p.ExecuteStmt(stmt, "select", pg::stUnknown);  // the next request reads its own answer
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
  EXPECT_EQ(p.Net().GetReadBufferAvailable(), 0);
  // Unread bytes could wait in the read buffer or still in the transport, so both are checked.
  EXPECT_EQ(p.Vio().Unread(), 0u);
}

TEST(PgSQLProtocol20, ErrorsAndNoticesAreOneText) {
  // The script answers three requests: a notice and an error, a notification, and a FATAL error
  // followed by bytes that must stay where they are.
  FakeProtocol20 p(V2Tail() + "N" + Str("NOTICE:  watch out\n") + "E" +
                   Str("ERROR:  parser: parse error at or near \"bad\"\n") + V2Ready() + "A" + Int32(999) +
                   Str("chan") + "C" + Str("NOTIFY") + V2Ready() + "E" + Str("FATAL:  terminating\n") + "junk");
  p.ConnectFake();
  std::vector<std::pair<pg::TPgSeverity, std::u16string>> notices;
  p.OnNotice = [&](pg::TPgErrors& list) {
    for (int i = 0; i < list.Count(); ++i) notices.emplace_back(list.Items(i).Severity(), list.Items(i).Message());
  };
  TPgSQLStatement stmt;
  try {
    p.ExecuteStmt(stmt, "select bad", pg::stUnknown);
    FAIL() << "no error";
  } catch (const EPgError& e) {
    // With no separate fields in 2.0, the severity is taken from the "ERROR:  " prefix, which is
    // cut from the message along with the final line break. There is no code to report, so
    // ErrorCode is empty.
    EXPECT_EQ(e.Severity(), pg::sError);
    EXPECT_EQ(e.Message(), u"parser: parse error at or near \"bad\"");
    EXPECT_EQ(e.ErrorCode(), u"");
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, pg::sNotice);
  EXPECT_EQ(notices[0].second, u"watch out");

  // A notification has no payload in 2.0.
  std::vector<std::pair<int32_t, std::string>> notified;
  p.OnNotification = [&](int32_t pid, const std::string& name) { notified.emplace_back(pid, name); };
  p.ExecuteStmt(stmt, "notify chan", pg::stUnknown);
  EXPECT_EQ(notified, (std::vector<std::pair<int32_t, std::string>>{{999, "chan"}}));

  // FATAL ends the loop at once: what follows is not read.
  try {
    p.ExecuteStmt(stmt, "select 1", pg::stUnknown);
    FAIL() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Severity(), pg::sFatal);
    EXPECT_EQ(e.Message(), u"terminating (server fake:5432)");  // the server that ended it is named
  }
  // The four bytes are "junk", still in the read buffer because no ReadyForQuery was waited for.
  EXPECT_EQ(p.Net().GetReadBufferAvailable(), 4);
}

TEST(PgSQLProtocol20, FastPathCall) {
  FakeProtocol20 p(V2Tail() + "V" + "G" + Int32(4) + Int32(42) + "0" + V2Ready() + "V" + "G" + Int32(3) + "abc" +
                   "0" + V2Ready());
  p.ConnectFake();
  size_t before = p.Written().size();
  // The three arguments cover the three ways to write one: an integer as four bytes, a NULL as a
  // length alone, and a buffer as Size bytes taken from VPointer.
  pg::TPgSQLFuncParams args(3);
  args[0].VInteger = 40;
  args[1].IsNull = true;
  std::string bytes = "xy";
  args[2].DataType = pg::fdtBuffer;
  args[2].Size = 2;
  args[2].VPointer = bytes.data();
  pg::TPgSQLFuncParam result;
  p.CallServerFunc(1234, args, result);
  EXPECT_EQ(result.VInteger, 42);
  EXPECT_EQ(result.Size, 4);
  // Argument lengths here do not count themselves: 40 goes out as length 4 and the value, NULL as
  // -1 with nothing after it. There are no format codes, unlike the 3.0 call.
  EXPECT_EQ(p.Written().substr(before),
            "F" + Str(" ") + Int32(1234) + Int32(3) + Int32(4) + Int32(40) + Int32(-1) + Int32(2) + "xy");
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);

  // A buffer result longer than the caller's buffer is refused.
  char small[2];
  pg::TPgSQLFuncParam buffer;
  buffer.DataType = pg::fdtBuffer;
  // The size given in is the room available, 2 bytes, while the scripted result has 3.
  buffer.Size = sizeof small;
  buffer.VPointer = small;
  EXPECT_THROW(p.CallServerFunc(1234, {}, buffer), EPgError);
}

TEST(PgSQLProtocol20, MalformedAnswersAreFatal) {
  // The second answer gives a length of 3, less than the four bytes it must count; taken at face
  // value, 3 - 4 = -1 would look like a NULL. The third has 'C' where ReadyForQuery has to follow
  // an empty query.
  struct Case {
    std::string answer, message;
  } cases[] = {
      {"P" + Str("blank") + V2RowDesc({"b"}) + "B\x80" + Int32(8) + "abcd", "Unexpected server response : B"},
      {"P" + Str("blank") + V2RowDesc({"a"}) + "D\x80" + Int32(3), "Invalid server message length"},
      {"I" + std::string(1, '\0') + "C", "Unexpected server response"},
  };
  for (const auto& c : cases) {
    FakeProtocol20 p(V2Tail() + c.answer);
    p.ConnectFake();
    TPgSQLStatement stmt;
    try {
      // The first two answers open with a good row description, so the error may surface in either
      // call; both belong inside the try.
      p.ExecuteStmt(stmt, "q", pg::stUnknown);
      p.FetchStmt(stmt, 25, nullptr, nullptr);
      ADD_FAILURE() << c.message << ": no error";
    } catch (const EPgError& e) {
      EXPECT_EQ(platform::StringToUtf8(e.Message()), c.message);
      EXPECT_EQ(e.Severity(), pg::sFatal);
    }
    EXPECT_TRUE(p.Vio().Closed()) << c.message;
  }
  // A fast-path answer whose parts are not 'G'.
  FakeProtocol20 p(V2Tail() + "V" + "X");
  p.ConnectFake();
  pg::TPgSQLFuncParam result;
  try {
    p.CallServerFunc(1, {}, result);
    FAIL() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), u"Unexpected server response");
  }
}

TEST(PgSQLProtocol20, CopyDataGoesOutUnframed) {
  FakeProtocol20 p(V2Tail() + "G" + "C" + Str("COPY") + V2Ready());
  p.ConnectFake();
  TPgSQLStatement stmt;
  // This announces that a copy is wanted. Without it the same 'G' answer is refused, as the next
  // test shows.
  p.ExpectCopyIn(true);
  p.ExecuteStmt(stmt, "copy t from stdin", pg::stUnknown);
  ASSERT_EQ(p.ProtocolState(), pg::psCopyIn);
  size_t before = p.Written().size();
  // The end marker is passed in by the caller like any other line. The bytes written must be
  // exactly the two lines, so neither the block calls nor PutCopyEnd may add a header or a marker
  // of their own.
  for (std::string line : {"1\tone\n", "\\.\n"}) {
    pg::TPgSQLNet& net = p.BeginCopyDataBlock();
    net.WriteBytes(reinterpret_cast<const uint8_t*>(line.data()), 0, static_cast<int>(line.size()));
    p.EndCopyDataBlock();
  }
  p.PutCopyEnd();
  EXPECT_EQ(p.Written().substr(before), "1\tone\n\\.\n");
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
  EXPECT_EQ(p.Net().GetReadBufferAvailable(), 0);
}

// A COPY that is not the bulk loader's is refused once the server is ready
// again: one from the client ends without rows, one to the client is read
// past (a line of data starting with an escaped backslash is no end).
TEST(PgSQLProtocol20, CopyOutsideTheLoaderIsRefusedAndTheConnectionStaysReady) {
  // The answer to a follow-up query. It can be read correctly only if the refused COPY was
  // consumed to its last byte.
  const std::string next = "P" + Str("blank") + V2RowDesc({"n"}) + V2Row({"1"}) + "C" + Str("SELECT") + V2Ready();
  // For a copy from the client, the driver must send the end marker itself to get the server out
  // of copy mode; for a copy to the client it sends nothing. The last case has no rows, so the
  // marker comes right after 'H'.
  const struct {
    const char* sql;
    std::string answer;
    std::string sent;  // after the query
    std::u16string error;
  } cases[] = {
      {"copy t from stdin", "G" + std::string("C") + Str("COPY") + V2Ready(), "\\.\n",
       u"COPY FROM STDIN is not supported here"},
      {"copy t to stdout", "H" + std::string("1\tone\n\\\\.\n\\.\n") + "C" + Str("COPY") + V2Ready(), "",
       u"COPY TO STDOUT is not supported"},
      {"copy t to stdout", "H" + std::string("\\.\n") + "C" + Str("COPY") + V2Ready(), "",
       u"COPY TO STDOUT is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    FakeProtocol20 p(V2Tail() + c.answer + next);
    p.ConnectFake();
    const size_t before = p.Written().size();
    TPgSQLStatement stmt;
    try {
      p.ExecuteStmt(stmt, c.sql, pg::stUnknown);
      ADD_FAILURE() << "no error";
    } catch (const EPgError& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    EXPECT_EQ(p.Written().substr(before), "Q" + Str(c.sql) + c.sent);
    EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
    TPgSQLStatement after;
    p.ExecuteStmt(after, "select 1", pg::stUnknown);
    Collected rows;
    EXPECT_EQ(p.FetchStmt(after, 25, nullptr, rows.Proc()), 1);
    EXPECT_EQ(rows.values, std::vector<std::string>{"1"});
    EXPECT_EQ(p.Net().GetReadBufferAvailable(), 0);
  }
}

TEST(PgSQLProtocol20, ExtendedQueryIsNotAvailable) {
  FakeProtocol20 p(V2Tail());
  p.ConnectFake();
  TPgSQLStatement stmt;
  std::vector<std::function<void()>> calls = {
      [&] { p.PrepareStmt(stmt, "select 1", pg::stUnknown, {}); },
      [&] { p.UnPrepareStmt(stmt); },
      [&] { p.BindStmt(stmt, nullptr); },
      [&] { p.ExecutePreparedStmt(stmt); },
  };
  // The failure is an assertion and not an EPgError: it is the caller's mistake, not a server's
  // answer. The rfind at position 0 is a starts-with test, so the message may carry more text
  // after it.
  for (auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const platform::EAssertionFailed& e) {
      EXPECT_EQ(platform::StringToUtf8(e.Message()).rfind("Supported in 3.0 protocol only", 0), 0u);
    }
  }
}

}  // namespace

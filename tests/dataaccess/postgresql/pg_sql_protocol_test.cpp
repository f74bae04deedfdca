// Protocol tests over a scripted in-memory transport: what the client
// writes, and how it takes scripted server answers apart.
#include "dataaccess/postgresql/pg_sql_protocol.h"

#include <gtest/gtest.h>

#include "dataaccess/common/cr_io_handler.h"
#include "platform/core/sysexcept.h"
#include "tests/dataaccess/postgresql/pg_test_util.h"

namespace {

using namespace pgtest;
using pg::EPgError;
using pg::TPgSQLStatement;

// The date and interval styles the driver reads are asked for at start-up.
std::string StartupPacket(const std::string& user, const std::string& db) {
  // Version 3.0 is 3 << 16 = 196608. Name and value pairs follow, each string ended by a zero, and
  // one more zero ends the list.
  std::string body = Int32(196608) + Str("user") + Str(user) + Str("database") + Str(db) + Str("DateStyle") +
                     Str("ISO") + Str("IntervalStyle") + Str("postgres") + Str("extra_float_digits") +
                     Str("3") + std::string(1, '\0');
  // The start-up packet has no type byte, and its length counts its own four bytes.
  return Int32(4 + static_cast<int32_t>(body.size())) + body;
}
// The offset at which the client's authentication reply starts for user "u" and database "d". A
// test with other names has to work out its own.
const size_t kStartupSize = StartupPacket("u", "d").size();

// Reads every value of the rows as text into `out`.
pg::TFetchFieldProc Collect(std::vector<std::string>& out) {
  // The callback keeps a reference to the vector, which must therefore outlive the fetch.
  return [&out](pg::TPgSQLNet& net, int size, void*, int, int) {
    // A NULL comes with a negative size; cast straight to size_t it would ask for an enormous
    // string, so it is turned into 0 first.
    std::string v(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) net.ReadBytes(reinterpret_cast<uint8_t*>(v.data()), 0, size);
    out.push_back(size < 0 ? "NULL" : v);
  };
}

TEST(PgSQLProtocol, StartupPacketAndMd5Reply) {
  // Salt 01 02 03 04 for user "u", password "pw".
  FakeProtocol p(Msg('R', Int32(5) + std::string("\x01\x02\x03\x04", 4)) + StartupTail());
  p.ConnectFake();
  const std::string& w = p.Written();
  ASSERT_EQ(w.substr(0, kStartupSize), StartupPacket("u", "d"));
  // The 41 bytes are the type byte, 4 of length, the 35 characters of "md5" and its hex digits,
  // and the closing zero.
  EXPECT_EQ(w.substr(kStartupSize, 41), Msg('p', Str("md50803a98a0618b75c8f9a50f280cad373")));
}

TEST(PgSQLProtocol, CleartextAndCryptReplies) {
  FakeProtocol clear(Msg('R', Int32(3)) + StartupTail());
  clear.ConnectFake();
  // In 3.0 the reply has a 'p' in front, which 2.0 lacks: 1 + 4 + 3 = 8 bytes for "pw" with its
  // zero.
  EXPECT_EQ(clear.Written().substr(kStartupSize, 8), Msg('p', Str("pw")));

  // The crypt request carries a two-byte salt, and the expected reply begins with the same two
  // characters.
  FakeProtocol crypt(Msg('R', Int32(4) + "ab") + StartupTail());
  crypt.ConnectFake();
  EXPECT_EQ(crypt.Written().substr(kStartupSize, 19), Msg('p', Str("abzlUXK5ed5rs")));
}

TEST(PgSQLProtocol, StartupReportsAndServerVersion) {
  FakeProtocol p(StartupTail("PostgreSQL 9.6.3 on x86_64-pc-linux-gnu"));
  p.ConnectFake();
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
  EXPECT_EQ(p.GetBackendPID(), 4242);
  EXPECT_EQ(p.GetServerParameter("server_encoding"), "UTF8");
  // A parameter the server did not report reads as empty text and raises no error.
  EXPECT_EQ(p.GetServerParameter("missing"), "");
  EXPECT_EQ(p.ServerVersionFull(), "PostgreSQL 9.6.3 on x86_64-pc-linux-gnu");
  // The version is the word between the first and the second space; its parts before the first and
  // second '.' give the major and minor numbers.
  EXPECT_EQ(p.ServerVersion(), "9.6.3");
  EXPECT_EQ(p.MajorServerVersion(), 9);
  EXPECT_EQ(p.MinorServerVersion(), 6);
  EXPECT_EQ(p.Vio().Unread(), 0u);
}

TEST(PgSQLProtocol, OddVersionTextsDoNotFail) {
  struct Case {
    std::string text, word;
    int major, minor;
  } cases[] = {
      {"PostgreSQL 15.4", "", 0, 0},               // one space: no version word
      {"PostgreSQL 15.4 on x", "15.4", 15, 0},     // one '.': minor stays 0
      {"PostgreSQL 16beta1 on x", "16beta1", 0, 0},  // not an integer
  };
  for (const auto& c : cases) {
    FakeProtocol p(StartupTail(c.text));
    // Connecting must succeed whatever the version text looks like. The word is kept as found, and
    // a number that cannot be taken from it falls back to 0, so 0 means unknown here.
    p.ConnectFake();
    EXPECT_EQ(p.ServerVersion(), c.word) << c.text;
    EXPECT_EQ(p.MajorServerVersion(), c.major) << c.text;
    EXPECT_EQ(p.MinorServerVersion(), c.minor) << c.text;
  }
}

std::string Unknown(const std::string& method) {
  // The method is put in as given, so an authentication code without a name shows up as "number
  // 12".
  return "Unknown auth method: the server fake:5432 asks for " + method +
         ", which this program does not support. The user's password must be stored as md5 "
         "(SET password_encryption = 'md5', then set the password again)";
}

TEST(PgSQLProtocol, AuthenticationFailures) {
  // The second answer is in the 2.0 form, 'E' followed directly by text with no length, as a
  // server that does not know 3.0 would send it. Codes 11 and 12 belong inside a SASL exchange;
  // arriving first they are treated as unknown methods.
  struct Case {
    std::string server, message;
    pg::TPgSeverity severity;
  } cases[] = {
      {ErrorMsg('E', "FATAL", "28P01", "password authentication failed for user \"u\""),
       "password authentication failed for user \"u\" (server fake:5432)", pg::sFatal},
      {"E" + Str("FATAL:  unsupported frontend protocol\n"), "unsupported frontend protocol (server fake:5432)",
       pg::sFatal},
      {Msg('R', Int32(2)), Unknown("Kerberos V5"), pg::sFatal},
      {Msg('R', Int32(6)), Unknown("SCM credentials"), pg::sFatal},
      {Msg('R', Int32(12)), Unknown("number 12"), pg::sFatal},
      // SASL without a mechanism the driver speaks; -PLUS alone needs TLS.
      {Msg('R', Int32(10) + Str("SCRAM-SHA-512") + Str("")), Unknown("SCRAM-SHA-512"), pg::sFatal},
      {Msg('R', Int32(10) + Str("SCRAM-SHA-256-PLUS") + Str("")),
       "SCRAM authentication failed: the server fake:5432 accepts only SCRAM-SHA-256-PLUS, which needs a TLS "
       "connection (SSLMode)",
       pg::sFatal},
      // SASL messages out of turn.
      {Msg('R', Int32(11) + "r=x"), Unknown("number 11"), pg::sFatal},
      {Ready(), "Unexpected server response (server fake:5432)", pg::sFatal},
  };
  for (const auto& c : cases) {
    FakeProtocol p(c.server);
    try {
      p.ConnectFake();
      ADD_FAILURE() << c.message << ": no error";
    } catch (const EPgError& e) {
      // Errors met while connecting name the server, which the server's own text does not do;
      // hence the "(server fake:5432)" at the end of some messages.
      EXPECT_EQ(platform::StringToUtf8(e.Message()), c.message);
      EXPECT_EQ(e.Severity(), c.severity) << c.message;
    }
  }
}

// A protocol whose SCRAM client nonce is RFC 7677's.
class RfcNonceProtocol : public FakeProtocol {
 public:
  using FakeProtocol::FakeProtocol;

 protected:
  // The proof and the server's signature are both computed over the nonce. Fixing it makes the
  // exchange repeatable, so that it can be compared with constant texts.
  std::string MakeClientNonce() override { return "rOprNGfwEbeRWgbNEkqO"; }
};

// The server's nonce must start with the client's; the rest, from '%' on, is the server's
// addition. The salt and the iteration count after it feed the password hash.
const std::string kRfcServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
const std::string kRfcServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

// RFC 7677's exchange in the protocol's frames: SASLInitialResponse (the
// mechanism, the length of the client-first message, the message) and
// SASLResponse (the client-final message alone).
TEST(PgSQLProtocol, ScramSha256Exchange) {
  // The codes must come in this order: 10 offers the mechanisms, 11 carries the server's
  // challenge, 12 its signature. The normal start-up answers follow.
  RfcNonceProtocol p(Msg('R', Int32(10) + Str("SCRAM-SHA-256") + Str("")) + Msg('R', Int32(11) + kRfcServerFirst) +
                     Msg('R', Int32(12) + kRfcServerFinal) + StartupTail());
  p.Connect("fake", 5432, 0, "d", "user", "pencil");
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
  EXPECT_EQ(p.SASLMechanism(), "SCRAM-SHA-256");
  const std::string first = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
  // The c= value is the base64 form of the "n,," that opens the first message, and r= repeats the
  // joined nonce.
  const std::string final_message =
      "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
  // The user name is longer than in the other tests, so kStartupSize does not fit here.
  const size_t startup = StartupPacket("user", "d").size();
  // The inner length covers the client-first message alone and not itself: 12 characters up to
  // "r=" and 20 of nonce give 32. The final message needs no inner length, as the frame's own is
  // enough.
  const std::string expected = Msg('p', Str("SCRAM-SHA-256") + Int32(static_cast<int32_t>(first.size())) + first) +
                               Msg('p', final_message);
  EXPECT_EQ(p.Written().substr(startup, expected.size()), expected);
  EXPECT_EQ(p.Vio().Unread(), 0u);
}

// SCRAM takes the password as UTF-8 even where the connection gives it in
// its client encoding: the driver connection sets both.
TEST(PgSQLProtocol, ScramUsesTheUtf8Credentials) {
  RfcNonceProtocol p(Msg('R', Int32(10) + Str("SCRAM-SHA-256") + Str("")) + Msg('R', Int32(11) + kRfcServerFirst) +
                     Msg('R', Int32(12) + kRfcServerFinal) + StartupTail());
  p.SetSASLCredentials("user", "pencil");
  // Had these bytes been used for SCRAM, the signature computed by the client would differ from
  // the scripted one and the connection would fail. Becoming ready thus proves that the
  // credentials set above were taken.
  p.Connect("fake", 5432, 0, "d", "u\xE4", "p\xE4ncil");  // as WIN1251 might give them
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
}

// A server that skips its proof, or answers out of turn, ends the
// connection with nothing more sent.
TEST(PgSQLProtocol, ScramServerOutOfTurn) {
  const std::string sasl = Msg('R', Int32(10) + Str("SCRAM-SHA-256") + Str(""));
  // The text stops at an open bracket; the cases add the particular reason and close it.
  const std::string did_not_prove = "SCRAM authentication failed: the server fake:5432 did not prove that it knows the password (";
  // The server leaves the exchange at different points: right after the offer, after its
  // challenge, with an error in place of a signature, with a challenge that has none of the needed
  // fields, and with a request for another method halfway through.
  const struct {
    std::string server, message;
  } cases[] = {
      {sasl + StartupTail(), did_not_prove + "it skipped the SCRAM exchange)"},
      {sasl + Msg('R', Int32(11) + kRfcServerFirst) + StartupTail(),
       did_not_prove + "its final message carries no signature)"},
      {sasl + Msg('R', Int32(11) + kRfcServerFirst) + Msg('R', Int32(12) + "e=invalid-proof"),
       "SCRAM authentication failed: the server fake:5432 reports \"invalid-proof\""},
      {sasl + Msg('R', Int32(11) + std::string(9000, 'r')), did_not_prove + "its SCRAM message is malformed)"},
      {sasl + Msg('R', Int32(11) + kRfcServerFirst) + Msg('R', Int32(5) + "salt"), Unknown("number 5")},
  };
  for (const auto& c : cases) {
    RfcNonceProtocol p(c.server);
    try {
      p.Connect("fake", 5432, 0, "d", "user", "pencil");
      ADD_FAILURE() << c.message << ": connected";
    } catch (const EPgError& e) {
      EXPECT_EQ(platform::StringToUtf8(e.Message()), c.message);
      EXPECT_EQ(e.Severity(), pg::sFatal);
    }
    EXPECT_TRUE(p.Vio().Closed()) << c.message;
    // Nothing after the last SCRAM message the server answered wrongly.
    EXPECT_EQ(p.Written().find("X" + Int32(4)), std::string::npos) << c.message;
  }
}

TEST(PgSQLProtocol, ErrorFieldsAreDecoded) {
  // A field is a one-letter code and a zero-ended text, and even numbers travel as text: "8" and
  // "1188" have to come out as integers. 'X' is a code the client has no use for, and must be
  // passed over.
  std::string extra = "D" + Str("the detail") + "H" + Str("a hint") + "P" + Str("8") + "W" + Str("ctx") + "F" +
                      Str("scan.l") + "L" + Str("1188") + "R" + Str("scanner_yyerror") + "X" + Str("ignored");
  FakeProtocol p(StartupTail() + ErrorMsg('E', "ERROR", "42601", "syntax error at or near \"selec\"", extra) + Ready() +
                 Complete("SELECT 1") + Ready());
  p.ConnectFake();
  TPgSQLStatement stmt;
  try {
    p.ExecuteStmt(stmt, "selec 1", pg::stUnknown);
    FAIL() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"42601");
    EXPECT_EQ(e.Severity(), pg::sError);
    EXPECT_EQ(e.DetailMsg(), u"the detail");
    EXPECT_EQ(e.Hint(), u"a hint");
    EXPECT_EQ(e.Position(), 8);
    EXPECT_EQ(e.CallStack(), u"ctx");
    EXPECT_EQ(e.FileName(), u"scan.l");
    EXPECT_EQ(e.LineNumber(), 1188);
    EXPECT_EQ(e.ProcedureName(), u"scanner_yyerror");
  }
  // The error was raised after ReadyForQuery: the next request works.
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
  // The same statement object is used again, so a failed request must not leave it unusable.
  p.ExecuteStmt(stmt, "select 1", pg::stUnknown);
  EXPECT_EQ(p.Vio().Unread(), 0u);
}

TEST(PgSQLProtocol, CommandCompleteTags) {
  // The row count is the last number of the tag, and INSERT has an OID before it: "INSERT 16384 1"
  // gives OID 16384 and 1 row. The count of a SELECT is not a number of affected rows, so it gives
  // 0. A tag in lower case is kept as sent and still counted.
  struct Case {
    std::string tag, type;
    int64_t oid;
    int32_t rows;
  } cases[] = {{"INSERT 16384 1", "INSERT", 16384, 1}, {"UPDATE 3", "UPDATE", 0, 3}, {"delete 2", "delete", 0, 2},
               {"SELECT 7", "SELECT", 0, 0},         {"BEGIN", "BEGIN", 0, 0}};
  for (const auto& c : cases) {
    FakeProtocol p(StartupTail() + Complete(c.tag) + Ready());
    p.ConnectFake();
    TPgSQLStatement stmt;
    // The query text is meaningless on purpose: the statement type must come from the server's
    // tag.
    p.ExecuteStmt(stmt, "x", pg::stUnknown);
    EXPECT_EQ(p.StatementType(stmt), c.type);
    EXPECT_EQ(p.LastInsertOID(stmt), c.oid) << c.tag;
    EXPECT_EQ(p.RowsAffected(stmt), c.rows) << c.tag;
  }
}

TEST(PgSQLProtocol, SecondResultSetStopsTheFetch) {
  // Both result sets belong to one request, since a single ReadyForQuery ends them.
  FakeProtocol p(StartupTail() + RowDesc({"a"}) + DataRow({"1"}) + DataRow({"2"}) + Complete("SELECT 2") +
                 RowDesc({"b", "c"}) + DataRow({"x", "\x01NULL"}) + Complete("SELECT 1") + Ready());
  p.ConnectFake();
  TPgSQLStatement stmt;
  p.ExecuteStmt(stmt, "select 1 union select 2; select 'x', null", pg::stUnknown);
  std::vector<std::string> values;
  // The limit would allow 25 rows, but the fetch has to stop where the first set ends. It then
  // reads on as far as the next row description, which is how HasMoreResultSets and the new Fields
  // are known before anything more is fetched.
  EXPECT_EQ(p.FetchStmt(stmt, 25, nullptr, Collect(values)), 2);
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(p.NoData(stmt));
  EXPECT_TRUE(p.HasMoreResultSets());
  ASSERT_EQ(stmt.Fields.size(), 2u);  // the second set is described
  values.clear();
  // No second ExecuteStmt is needed; fetching again on the same statement goes on with the set
  // already described.
  EXPECT_EQ(p.FetchStmt(stmt, 25, nullptr, Collect(values)), 1);
  EXPECT_EQ(values, (std::vector<std::string>{"x", "NULL"}));
  EXPECT_FALSE(p.HasMoreResultSets());
}

// Takes rows whole where the protocol offers them, as the record set does,
// and keeps every value as text.
class WholeRows : public pg::TPgRowReader {
 public:
  void ReadField(pg::TPgSQLNet& net, int size, void*, int, int field_no) override {
    // Counting at field 0 alone makes this a count of rows, so that it can be compared with
    // `whole`.
    if (field_no == 0) ++by_field;
    std::string v(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) net.ReadBytes(reinterpret_cast<uint8_t*>(v.data()), 0, size);
    values.push_back(size < 0 ? "NULL" : v);
  }
  // Takes a row straight from the read buffer by walking over its length and value pairs. It
  // relies on being offered a row only when all its fields are in the buffer, because it does not
  // check how much is available.
  bool ReadRow(pg::TPgSQLNet& net, int field_count, void*, int) override {
    ++whole;
    const uint8_t* p = net.ReadPtr();
    int used = 0;
    for (int i = 0; i < field_count; ++i) {
      const auto size = static_cast<int32_t>(pg::LoadBigEndian32(p + used));
      used += 4;
      values.push_back(size < 0 ? "NULL" : std::string(reinterpret_cast<const char*>(p + used), size));
      // A NULL has length -1 and no bytes. Adding it as it stands would move the offset back by
      // one, so it counts as 0: for {NULL, ""} the offset goes 4, then 8.
      used += std::max(size, 0);
    }
    // The net does not know what was read through the pointer. Without this step the next message
    // would be looked for at the start of this row.
    net.Advance(used);
    return true;
  }
  std::vector<std::string> values;
  int whole = 0;
  int by_field = 0;
};

// Rows reach the reader whole however the transport splits them (every
// byte boundary included); a row larger than the read buffer comes field
// by field.
TEST(PgSQLProtocol, RowsGoWholeToTheReaderHoweverTheyArrive) {
  const std::string rows = RowDesc({"a", "b"}) + DataRow({"1", "one"}) + DataRow({"\x01NULL", ""}) +
                           DataRow({"3", "three"}) + Complete("SELECT 3") + Ready();
  const std::vector<std::string> expected = {"1", "one", "NULL", "", "3", "three"};
  // The chunk is the most the transport hands over at once. At 1 every byte comes alone, so a
  // length or a value is cut at each possible place; the largest chunk takes in the whole script
  // of rows.
  for (int chunk = 1; chunk <= static_cast<int>(rows.size()) + 1; ++chunk) {
    SCOPED_TRACE(chunk);
    FakeProtocol p(StartupTail() + rows, chunk);
    p.ConnectFake();
    TPgSQLStatement stmt;
    p.ExecuteStmt(stmt, "q", pg::stUnknown);
    WholeRows reader;
    EXPECT_EQ(p.FetchStmt(stmt, 25, nullptr, reader), 3);
    EXPECT_EQ(reader.values, expected);
    // However the bytes came in, the row must have been gathered in the buffer first, and
    // ReadField must not have been used.
    EXPECT_EQ(reader.whole, 3);
    EXPECT_EQ(reader.by_field, 0);
    EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
  }
  // The value alone is as large as the read buffer, so together with its length and the other
  // field the row cannot fit.
  const std::string big(pg::TPgSQLNet::kReadBufferSize, 'b');
  for (int chunk : {7, 4096, 1 << 20}) {
    SCOPED_TRACE(chunk);
    FakeProtocol p(StartupTail() + RowDesc({"a", "b"}) + DataRow({"1", "one"}) + DataRow({"2", big}) +
                       DataRow({"3", "three"}) + Complete("SELECT 3") + Ready(),
                   chunk);
    p.ConnectFake();
    TPgSQLStatement stmt;
    p.ExecuteStmt(stmt, "q", pg::stUnknown);
    WholeRows reader;
    EXPECT_EQ(p.FetchStmt(stmt, 25, nullptr, reader), 3);
    EXPECT_EQ(reader.values, (std::vector<std::string>{"1", "one", "2", big, "3", "three"}));
    // Rows 1 and 3 still go whole: one oversized row must not switch the rest of the fetch to
    // reading by field.
    EXPECT_EQ(reader.whole, 2);
    EXPECT_EQ(reader.by_field, 1);
  }
}

TEST(PgSQLProtocol, NoticesArriveOnceAfterTheRequest) {
  // The notice sits between two data rows, where it must neither end the fetch nor be counted as a
  // row.
  FakeProtocol p(StartupTail() + RowDesc({"a"}) + DataRow({"1"}) + ErrorMsg('N', "NOTICE", "00000", "hello") +
                 DataRow({"2"}) + Complete("SELECT 2") + Ready());
  p.ConnectFake();
  std::vector<std::u16string> notices;
  p.OnNotice = [&](pg::TPgErrors& list) {
    for (int i = 0; i < list.Count(); ++i) notices.push_back(list.Items(i).Message());
  };
  TPgSQLStatement stmt;
  p.ExecuteStmt(stmt, "q", pg::stUnknown);
  std::vector<std::string> values;
  EXPECT_EQ(p.FetchStmt(stmt, 25, nullptr, Collect(values)), 2);
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(notices, std::vector<std::u16string>{u"hello"});
}

TEST(PgSQLProtocol, CursorTextAndFetchBatches) {
  // DECLARE's CommandComplete, then 2 rows of a FETCH FORWARD 2; the second
  // FETCH returns 1 row, which ends the data.
  FakeProtocol p(StartupTail() + Complete("DECLARE CURSOR") + RowDesc({"n"}) + DataRow({"1"}) + DataRow({"2"}) +
                 Complete("FETCH 2") + Ready() + RowDesc({"n"}) + DataRow({"3"}) + Complete("FETCH 1") + Ready() +
                 Complete("CLOSE CURSOR") + Ready());
  p.ConnectFake();
  TPgSQLStatement stmt;
  // A select is run through a cursor when fetching everything is turned off; the batch size set
  // next becomes the number in FETCH FORWARD.
  p.SetFetchAll(stmt, false);
  p.SetFetchRows(stmt, 2);
  size_t before = p.Written().size();
  p.ExecuteStmt(stmt, "select n", pg::stSelect);
  std::string id = stmt.StatementID;
  ASSERT_EQ(id.rfind("ST", 0), 0u);
  // DECLARE and the first FETCH share one query message, so the server answers both with a single
  // ReadyForQuery.
  EXPECT_EQ(p.Written().substr(before),
            Msg('Q', Str("DECLARE " + id + " CURSOR FOR select n\r\n;FETCH FORWARD 2 FROM " + id)));
  std::vector<std::string> values;
  // These are the rows of the FETCH already sent with the DECLARE. A full batch of 2 says nothing
  // about the end of the data, so NoData stays false.
  EXPECT_EQ(p.FetchStmt(stmt, 2, nullptr, Collect(values)), 2);
  EXPECT_FALSE(p.NoData(stmt));
  before = p.Written().size();
  // This call has to ask the server for another batch. It brings 1 row where 2 were asked for, and
  // the short batch marks the end without a further FETCH.
  EXPECT_EQ(p.FetchStmt(stmt, 2, nullptr, Collect(values)), 1);
  EXPECT_EQ(p.Written().substr(before), Msg('Q', Str("FETCH FORWARD 2 FROM " + id)));
  EXPECT_TRUE(p.NoData(stmt));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
  before = p.Written().size();
  p.CloseStmt(stmt);
  EXPECT_EQ(p.Written().substr(before), Msg('Q', Str("CLOSE " + id)));
}

TEST(PgSQLProtocol, StatementNamesAreUniquePerObjectAndCounter) {
  FakeProtocol p(StartupTail() + Complete("DECLARE CURSOR") + Ready() + Complete("DECLARE CURSOR") + Ready());
  p.ConnectFake();
  TPgSQLStatement a, b;
  a.FetchAll = b.FetchAll = false;
  p.ExecuteStmt(a, "s", pg::stSelect);
  p.ExecuteStmt(b, "s", pg::stSelect);
  EXPECT_NE(a.StatementID, b.StatementID);
  // The names of two statements on one connection differ in their last character, the counter;
  // what stands before it is common to the protocol object.
  EXPECT_EQ(a.StatementID.substr(0, a.StatementID.size() - 1), b.StatementID.substr(0, b.StatementID.size() - 1));
}

TEST(PgSQLProtocol, BindFormatCodes) {
  // When all parameters have the same format, one code stands for them all: {1, 1} gives one code,
  // 1, then the count 2. Mixed formats are listed one by one. With no parameters a single code 1
  // is still sent, followed by a count of 0.
  struct Case {
    std::vector<int16_t> param_formats;
    std::string expected;  // format-code part, then parameter count
  } cases[] = {
      {{}, Int16(1) + Int16(1) + Int16(0)},
      {{1, 0, 1}, Int16(3) + Int16(1) + Int16(0) + Int16(1) + Int16(3)},
      {{1, 1}, Int16(1) + Int16(1) + Int16(2)},
  };
  for (const auto& c : cases) {
    FakeProtocol p(StartupTail() + Msg('2', ""));
    p.ConnectFake();
    TPgSQLStatement stmt;
    // The portal and prepared statement names are built from this id, so setting it by hand spares
    // the test a PrepareStmt.
    stmt.StatementID = "ST1";
    for (int16_t f : c.param_formats) {
      stmt.Params.emplace_back();
      stmt.Params.back().FormatCode = f;
    }
    size_t before = p.Written().size();
    // The writer supplies the length as well as the value of its parameter; -1 alone is a NULL,
    // which keeps the message short.
    p.BindStmt(stmt, [](pg::TPgSQLNet& net, int, const pg::TPgSQLItemDesc&) { net.WriteInt32(-1); });
    std::string bind = p.Written().substr(before);
    // The four length bytes are copied from the message itself, so this test does not check them.
    std::string head = "B" + bind.substr(1, 4) + Str("PORTALST1") + Str("PRSTMTST1");
    ASSERT_EQ(bind.substr(0, head.size()), head);
    EXPECT_EQ(bind.substr(head.size(), c.expected.size()), c.expected);
  }
}

TEST(PgSQLProtocol, AFailingParameterWriterSendsNothing) {
  FakeProtocol p(StartupTail());
  p.ConnectFake();
  TPgSQLStatement stmt;
  stmt.StatementID = "ST1";
  stmt.Params.resize(2);
  size_t before = p.Written().size();
  EXPECT_THROW(p.BindStmt(stmt,
                          [](pg::TPgSQLNet& net, int i, const pg::TPgSQLItemDesc&) {
                            // The first parameter has been written by the time the second one
                            // fails, so a half-built Bind is waiting in the write buffer. It must
                            // be thrown away, or the next request would be sent behind it and the
                            // server would lose its place in the stream.
                            if (i == 1) throw platform::EConvertError(u"bad value");
                            net.WriteInt32(-1);
                          }),
               platform::EConvertError);
  EXPECT_EQ(p.Net().GetWriteBufferSize(), 0);
  EXPECT_EQ(p.Written().size(), before);
}

TEST(PgSQLProtocol, FastPathIntegerResult) {
  FakeProtocol p(StartupTail() + Msg('V', Int32(4) + Int32(99)) + Ready() + Msg('V', Int32(2) + Int16(-1)) + Ready());
  p.ConnectFake();
  size_t before = p.Written().size();
  EXPECT_EQ(p.CallServerFuncInt(954, {7, 8}), 99);
  // Added up: type 1, length 4, function OID 4, format count 2, format code 2, argument count 2,
  // two arguments of 4 + 4 bytes, result format 2. The one format code 1 serves both arguments.
  EXPECT_EQ(p.Written().substr(before, 1 + 4 + 4 + 2 + 2 + 2 + 16 + 2),
            Msg('F', Int32(954) + Int16(1) + Int16(1) + Int16(2) + Int32(4) + Int32(7) + Int32(4) + Int32(8) +
                         Int16(1)));
  // The two bytes of Int16(-1) are 0xFFFF, which read without a sign is 65535.
  EXPECT_EQ(p.CallServerFuncInt(954, {}), 65535);  // a 2-byte result is unsigned
  EXPECT_EQ(p.ProtocolState(), pg::psIsReadyForQuery);
}

TEST(PgSQLProtocol, AStatementDestroyedAfterAFatalErrorIsNotTouchedAgain) {
  // Regression: the protocol kept a pointer to the statement of a request
  // that ended with a FATAL error, and the next RowDescription was written
  // into the destroyed statement.
  FakeProtocol p(StartupTail() + RowDesc({"a"}) + ErrorMsg('E', "FATAL", "57P01", "terminating connection") +
                 RowDesc({"b"}) + Ready());
  p.ConnectFake();
  {
    // The inner block destroys the statement before the next request is made, which is the
    // condition the test needs.
    TPgSQLStatement stmt;
    EXPECT_THROW(p.ExecuteStmt(stmt, "select 1", pg::stUnknown), EPgError);
  }
  try {
    // The FATAL error ended its request without waiting for ReadyForQuery, so the second
    // RowDescription is still unread and is the first thing this call meets. It must be refused by
    // its type and not stored anywhere.
    p.CallServerFuncInt(954, {});
    FAIL() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), u"Unexpected server response : T");
  }
}

// A pluggable transport serving scripted server bytes.
class ScriptHandler : public dataaccess::TCRIOHandler {
 public:
  // With the default chunk the script is handed over in as large pieces as are asked for; a chunk
  // of 1 gives one byte per read.
  ScriptHandler(std::string type, std::string input, int chunk = 1 << 20)
      : TCRIOHandler(nullptr), type_(std::move(type)), vio_(std::move(input), chunk) {}
  platform::String GetHandlerType() override { return platform::Utf8ToString(type_); }
  platform::TObject* Connect(const platform::String& server, int, const platform::String&, const platform::String&,
                             const platform::String&) override {
    // The server name is kept for the test to look at. The returned object merely represents the
    // connection: the other methods ignore it, since a handler serves a single script.
    server_ = server;
    return &connection_;
  }
  void Disconnect(platform::TObject*) override {}
  int ReadNoWait(platform::TObject*, uint8_t* b, int o, int c) override { return vio_.ReadNoWait(b, o, c); }
  // Both kinds of read take from the same script, so a blocking read does not wait here either.
  int Read(platform::TObject*, uint8_t* b, int o, int c) override { return vio_.ReadNoWait(b, o, c); }
  int Write(platform::TObject*, const uint8_t* b, int o, int c) override { return vio_.WriteNoWait(b, o, c); }
  int GetTimeout(platform::TObject*) override { return 0; }
  void SetTimeout(platform::TObject*, int) override {}
  // Nothing is encrypted; the flag records that the protocol asked for TLS to begin.
  void SetIsSecure(platform::TObject*, bool value) override { secure = value; }

  bool secure = false;
  platform::String server_;

 private:
  std::string type_;
  FakeVio vio_;
  platform::TObject connection_;
};

TEST(PgSQLProtocol, AnIOHandlerCarriesTheConnection) {
  // The handler is declared before the protocol, so it is destroyed after it and the pointer given
  // to SetSSLOptions stays valid throughout.
  ScriptHandler tunnel("tunnel", StartupTail());
  pg::TPgSQLProtocol30 p;
  // The tunnel is used even with TLS disabled: a handler that is not of type "ssl" carries the
  // connection whatever the mode.
  p.SetSSLOptions(pg::_smDisable, &tunnel, "", "", "", "");
  p.Connect("db.example", 5432, 0, "d", "u", "");
  EXPECT_EQ(tunnel.server_, u"db.example");
  EXPECT_EQ(p.GetBackendPID(), 4242);

  // A TLS handler takes over when TLS is asked for and the server agrees
  // (served a byte at a time: the answer comes alone).
  ScriptHandler tls("ssl", "S" + StartupTail(), 1);
  pg::TPgSQLProtocol30 q;
  q.SetSSLOptions(pg::_smPrefer, &tls, "", "", "", "");
  q.Connect("db.example", 5432, 0, "d", "u", "");
  EXPECT_TRUE(tls.secure);
  EXPECT_EQ(q.ProtocolState(), pg::psIsReadyForQuery);
}

TEST(PgSQLProtocol, BytesSentWithTheTlsAnswerAreRefused) {
  // Whatever arrives together with 'S' was not protected by TLS; read as if
  // it had been, it would let a man in the middle speak for the server.
  ScriptHandler tls("ssl", "S" + StartupTail());
  pg::TPgSQLProtocol30 p;
  p.SetSSLOptions(pg::_smRequire, &tls, "", "", "", "");
  try {
    p.Connect("db.example", 5432, 0, "d", "u", "");
    FAIL() << "connected";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Message(), u"Unexpected server response");
    EXPECT_EQ(e.Severity(), pg::sFatal);
  }
  // The refusal has to come before TLS is started, so the handler must not have been switched
  // over.
  EXPECT_FALSE(tls.secure);
}

TEST(PgSQLProtocol, TerminateIsSentAndTheTransportClosed) {
  FakeProtocol p(StartupTail());
  p.ConnectFake();
  size_t before = p.Written().size();
  p.Disconnect();
  // Terminate has no body, and its length of 4 counts just itself.
  EXPECT_EQ(p.Written().substr(before), "X" + Int32(4));
  EXPECT_EQ(p.Net().Vio(), nullptr);
  p.Disconnect();  // nothing left to do
  // A request on the closed connection fails cleanly.
  TPgSQLStatement stmt;
  // The transport pointer is null by now, so the request must be stopped with an ordinary EPgError
  // before anything is written through it.
  EXPECT_THROW(p.ExecuteStmt(stmt, "select 1", pg::stUnknown), EPgError);
}

}  // namespace

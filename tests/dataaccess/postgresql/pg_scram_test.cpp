// SCRAM-SHA-256 on the client's side: RFC 7677's exchange, the server
// messages that must be refused, channel-binding data, SASLprep and base64.
#include "dataaccess/postgresql/pg_scram.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using pg::EScramError;
using pg::TPgScramClient;
using pg::TScramBinding;

// RFC 7677, section 3.
const std::string kClientNonce = "rOprNGfwEbeRWgbNEkqO";
// The nonce opens with the client's own and adds the server's part. The salt and the iteration
// count follow, and both feed the proof.
const std::string kServerFirst = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
// The proof and the server's signature below hold only for this user, password, nonce, salt and
// count together. Changing one of them invalidates both constants.
const std::string kClientFinal =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const std::string kServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

// Makes a new client for each use, because a client carries the state of one exchange from message
// to message.
TPgScramClient RfcClient() { return TPgScramClient("user", "pencil", kClientNonce, TScramBinding::None); }

TEST(PgScram, Rfc7677Exchange) {
  TPgScramClient c = RfcClient();
  EXPECT_STREQ(c.Mechanism(), "SCRAM-SHA-256");
  EXPECT_EQ(c.ClientFirstMessage(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(c.ClientFinalMessage(kServerFirst), kClientFinal);
  // Sending the proof doesn't complete the exchange; only a server signature that checks out does.
  EXPECT_FALSE(c.Completed());
  c.CheckServerFinal(kServerFinal);
  EXPECT_TRUE(c.Completed());
}

// The reason a server-first message is refused, as the error gives it.
std::string RefusalOfFirst(const std::string& server_first) {
  TPgScramClient c = RfcClient();
  try {
    (void)c.ClientFinalMessage(server_first);
  } catch (const EScramError& e) {
    // The client found the fault by itself, as opposed to an error the server reported.
    EXPECT_FALSE(e.FromServer());
    return platform::StringToUtf8(e.Message());
  }
  // An unexpected success becomes a text that matches no reason in the table, so it shows up as an
  // ordinary mismatch.
  return "accepted";
}

TEST(PgScram, ServerFirstMessagesRefused) {
  const std::string malformed = "its SCRAM message is malformed";
  const std::string foreign = "its nonce does not extend the client's";
  const std::string salt = ",s=W22ZaJ0SNY7soEsUEjb6gQ==";
  // Each message differs from a good one in one respect, which ties the reason to that fault. The
  // lower limit on iterations is exact: 4095 is refused, and 4096 passes in the exchange above.
  const struct {
    std::string message, reason;
  } cases[] = {
      {"r=XOprNGfwEbeRWgbNEkqO%hvYD" + salt + ",i=4096", foreign},  // another nonce
      {"r=rOprNGfwEbeRWgbNEkq" + salt + ",i=4096", foreign},        // a cut one
      {"r=" + kClientNonce + salt + ",i=4096", foreign},            // ours, not extended
      {"r=rOprNGfwEbeRWgbNEkqO%hv" + salt + ",i=0", "it asks for 0 iterations, fewer than 4096"},
      {"r=rOprNGfwEbeRWgbNEkqO%hv" + salt + ",i=4095", "it asks for 4095 iterations, fewer than 4096"},
      {"r=rOprNGfwEbeRWgbNEkqO%hv,s=W22Z", malformed},                    // truncated
      {"r=rOprNGfwEbeRWgbNEkqO%hv" + salt + ",", malformed},              // truncated after a comma
      {"r=rOprNGfwEbeRWgbNEkqO%hv" + salt + ",i=4096x", malformed},       // not a count
      {"r=rOprNGfwEbeRWgbNEkqO%hv" + salt + ",i=99999999999", malformed}, // past any int
      {"r=rOprNGfwEbeRWgbNEkqO%hv" + salt + ",i=-4096", malformed},
      {"r=rOprNGfwEbeRWgbNEkqO%hv,s=W22ZaJ0S!Y7soEsUEjb6gQ==,i=4096", malformed},  // not base64
      {"r=rOprNGfwEbeRWgbNEkqO%hv,s=,i=4096", malformed},                           // no salt
      {"s=W22ZaJ0SNY7soEsUEjb6gQ==,r=rOprNGfwEbeRWgbNEkqO%hv,i=4096", malformed},   // out of order
      {"", malformed},
      {"m=ext," + kServerFirst, "it requires a SCRAM extension this program does not know"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOfFirst(c.message), c.reason) << c.message;
  // Extensions after the count are allowed.
  TPgScramClient c = RfcClient();
  EXPECT_NO_THROW((void)c.ClientFinalMessage(kServerFirst + ",x=ext"));
}

TEST(PgScram, ServerFinalMessagesRefused) {
  // Only an "e=" message counts as coming from the server. A signature that decodes but differs is
  // wrong, be it 32 zero bytes or a shortened one; one that doesn't decode is malformed.
  const struct {
    std::string message, reason;
    bool from_server;
  } cases[] = {
      {"v=" + pg::Base64Encode(std::string(32, '\0')), "its signature is wrong", false},
      {"v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G5=", "its SCRAM message is malformed", false},  // stray bits
      {"v=6rriTRBi23WpRR/w", "its signature is wrong", false},  // truncated at a whole group
      {"v=6rriTRBi23W", "its SCRAM message is malformed", false},
      {"", "its final message carries no signature", false},
      {"x=1", "its final message carries no signature", false},
      {"e=invalid-proof", "invalid-proof", true},
  };
  for (const auto& c : cases) {
    TPgScramClient client = RfcClient();
    // The client must have handled the server's first message, or there would be no signature to
    // compare with and the case would fail for another reason.
    ASSERT_EQ(client.ClientFinalMessage(kServerFirst), kClientFinal);
    try {
      client.CheckServerFinal(c.message);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const EScramError& e) {
      EXPECT_EQ(platform::StringToUtf8(e.Message()), c.reason) << c.message;
      EXPECT_EQ(e.FromServer(), c.from_server) << c.message;
    }
    // A refused message must not leave the client looking authenticated.
    EXPECT_FALSE(client.Completed());
  }
  // A final message before the server's first is no proof either.
  TPgScramClient early = RfcClient();
  EXPECT_THROW(early.CheckServerFinal(kServerFinal), EScramError);
}

// The GS2 header opens the client-first message and, in base64, the
// channel-binding attribute c=, followed there by the certificate's hash
// when the connection is bound.
TEST(PgScram, ChannelBindingData) {
  // "biws" is base64 for "n,," and "eSws" for "y,,". The header sent first has to come back in c=
  // unchanged, so the two columns belong together. Only the bound case selects the PLUS mechanism.
  const struct {
    TScramBinding binding;
    std::string first_start, c;
    const char* mechanism;
  } cases[] = {
      {TScramBinding::None, "n,,n=user,r=", "c=biws,", "SCRAM-SHA-256"},
      {TScramBinding::NotOffered, "y,,n=user,r=", "c=eSws,", "SCRAM-SHA-256"},
      {TScramBinding::Used, "p=tls-server-end-point,,n=user,r=",
       "c=" + pg::Base64Encode("p=tls-server-end-point,,HASH") + ",", "SCRAM-SHA-256-PLUS"},
  };
  for (const auto& c : cases) {
    // The hash is passed in every case. The comma right after "biws" and "eSws" shows that it is
    // left out when the connection isn't bound.
    TPgScramClient client("user", "pencil", kClientNonce, c.binding, "HASH");
    EXPECT_STREQ(client.Mechanism(), c.mechanism);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(client.ClientFirstMessage().rfind(c.first_start, 0), 0u) << client.ClientFirstMessage();
    EXPECT_EQ(client.ClientFinalMessage(kServerFirst).rfind(c.c, 0), 0u) << c.c;
  }
  // "," and "=" in a user name are escaped.
  EXPECT_EQ(TPgScramClient("a,b=c", "x", "N", TScramBinding::None).ClientFirstMessage(), "n,,n=a=2Cb=3Dc,r=N");
}

TEST(PgScram, SASLprepAsTheServerDoes) {
  // Text that can't be prepared is not an error: the original bytes are used, so a password in
  // another encoding still works. The Arabic case splits its literal because "\xA7" followed
  // directly by 1 would be read as one longer hex escape.
  const struct {
    std::string in, out, why;
  } cases[] = {
      {"pencil", "pencil", "ASCII as it is"},
      {"a\x07z", "a\x07z", "ASCII as it is, even a control character"},
      {"I\xC2\xADX", "IX", "soft hyphen mapped to nothing"},
      {"\xC2\xAA", "a", "NFKC"},
      {"\xE2\x85\xA8", "IX", "Roman numeral nine, NFKC"},
      {"P\xC3\xA4ss\xC2\xA0w\xC3\xB6rd", "P\xC3\xA4ss w\xC3\xB6rd", "non-breaking space mapped to a space"},
      {"\xEF\xAC\x81x", "fix", "ligature, NFKC"},
      {"\xC3\xA4\x07", "\xC3\xA4\x07", "prohibited control character: the bytes as given"},
      {"\xD8\xA7" "1", "\xD8\xA7" "1", "mixed direction: the bytes as given"},
      {"\xC3\xA4\xFF", "\xC3\xA4\xFF", "invalid UTF-8: the bytes as given"},
  };
  for (const auto& c : cases) EXPECT_EQ(pg::SASLprep(c.in), c.out) << c.why;
}

TEST(PgScram, Base64) {
  // Lengths of 0 to 4 bytes cover each kind of padding. The last string needs its explicit length,
  // as it starts with a zero byte.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                   std::string("foob"), std::string("\0\xFF\x80", 3)}) {
    std::string back;
    ASSERT_TRUE(pg::Base64Decode(pg::Base64Encode(bytes), back));
    EXPECT_EQ(back, bytes);
  }
  // A fixed value, because an encoder and a decoder sharing the same mistake would pass the round
  // trip.
  EXPECT_EQ(pg::Base64Encode("fo"), "Zm8=");
  std::string out;
  // Refused are a missing pad, padding in the wrong place or in excess, bits left over in the last
  // character ("Zm9="), data after the padding, and a space.
  for (const char* bad : {"Zm8", "Zm=8", "Z===", "Zm9=", "=m8A", "Zm8=Zm8=", "Zm 8"}) EXPECT_FALSE(pg::Base64Decode(bad, out)) << bad;
}

TEST(PgScram, NoncesAreRandom) {
  // Repeated nonces collapse into one entry, so the size at the end proves that all twenty differ.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string nonce = pg::MakeScramNonce();
    // 18 is a multiple of 3, so the 24 characters (18 / 3 * 4) carry no "=" padding.
    EXPECT_EQ(nonce.size(), 24u);  // 18 bytes
    std::string bytes;
    EXPECT_TRUE(pg::Base64Decode(nonce, bytes));
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace

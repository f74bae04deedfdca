// The client side of SCRAM-SHA-256 (RFC 5802, RFC 7677), the SASL
// mechanism a current PostgreSQL server asks for, with channel binding
// tls-server-end-point (RFC 5929) for SCRAM-SHA-256-PLUS. The protocol
// carries the messages (pg_sql_protocol30.cpp); this unit builds the
// client's and checks the server's. Digests and random bytes come from the
// TLS library (cr_vio_tcp_ssl.h), SASLprep from ICU.
#pragma once

#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"

namespace pg {

using platform::AnsiString;
using platform::String;

// The mechanisms as servers list them.
inline constexpr const char* kScramSha256 = "SCRAM-SHA-256";
inline constexpr const char* kScramSha256Plus = "SCRAM-SHA-256-PLUS";

// The password (UTF-8) after SASLprep (RFC 4013), as the server prepares
// it when it stores the password: ASCII stays as it is, and where SASLprep
// refuses the text (invalid UTF-8, prohibited characters, mixed direction)
// the bytes are used as given.
[[nodiscard]] AnsiString SASLprep(const AnsiString& utf8);

// RFC 4648 base64 with padding. Decoding is strict: false for any other
// character, a missing or misplaced pad, or stray bits.
[[nodiscard]] AnsiString Base64Encode(const AnsiString& bytes);
[[nodiscard]] bool Base64Decode(const AnsiString& text, AnsiString& bytes);

// A client nonce: kScramNonceBytes random bytes in base64.
inline constexpr int kScramNonceBytes = 18;
[[nodiscard]] AnsiString MakeScramNonce();

// A SCRAM exchange that failed on the server's side of it: the server's
// message was malformed or did not prove that it knows the password
// (FromServer false), or the server reported an error (e=, FromServer
// true). The message is the reason, without the server's name.
class EScramError : public platform::Exception {
 public:
  EScramError(const String& reason, bool from_server) : Exception(reason), from_server_(from_server) {}
  [[nodiscard]] bool FromServer() const { return from_server_; }

 private:
  bool from_server_;
};

// How the client stands to channel binding (the GS2 flag).
enum class TScramBinding : char {
  None = 'n',        // the client cannot bind to this connection
  NotOffered = 'y',  // it could, but the server did not offer the -PLUS mechanism
  Used = 'p',        // tls-server-end-point, with the certificate's hash
};

class TPgScramClient {
 public:
  // `user_name` and `password` are UTF-8; `end_point_hash` is the server
  // certificate's hash, used only with TScramBinding::Used.
  TPgScramClient(const AnsiString& user_name, const AnsiString& password, AnsiString client_nonce,
                 TScramBinding binding, AnsiString end_point_hash = AnsiString());

  [[nodiscard]] const char* Mechanism() const {
    return binding_ == TScramBinding::Used ? kScramSha256Plus : kScramSha256;
  }
  [[nodiscard]] AnsiString ClientFirstMessage() const;
  // Takes the server-first message and answers the client-final one.
  // Raises EScramError for a malformed message, a nonce that does not
  // extend the client's or fewer than kMinIterations iterations.
  [[nodiscard]] AnsiString ClientFinalMessage(const AnsiString& server_first);
  // Checks the server-final message; raises EScramError unless it carries
  // the server signature expected.
  void CheckServerFinal(const AnsiString& server_final);
  // The server has proved that it knows the password.
  [[nodiscard]] bool Completed() const { return completed_; }

  static constexpr int kMinIterations = 4096;
  // A longer SCRAM message from the server is refused unread.
  static constexpr int kMaxMessageSize = 8192;

 private:
  AnsiString Gs2Header() const;

  AnsiString user_name_, password_, client_nonce_;
  TScramBinding binding_;
  AnsiString end_point_hash_;
  AnsiString auth_message_;
  AnsiString server_signature_;
  bool completed_ = false;
};

}  // namespace pg

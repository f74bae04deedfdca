/*
 * Builds the client's messages of a SCRAM-SHA-256 login and checks the server's. The constructor
 * prepares and escapes the name, prepares the password and keeps nonce and binding for the whole
 * exchange. ClientFirstMessage opens it; ClientFinalMessage parses the server's reply, derives the
 * keys and stores the expected signature in server_signature_; CheckServerFinal compares that with
 * the server's last message and sets completed_. The calls have to come in this order on one
 * object. A refused message leaves as EScramError, its flag telling whether the server reported
 * the error itself.
 */
#include "dataaccess/postgresql/pg_scram.h"

#include <unicode/ustring.h>
#include <unicode/usprep.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "dataaccess/postgresql/cr_vio_tcp_ssl.h"
#include "platform/core/format.h"

namespace pg {

namespace {

constexpr const char* kBindingName = "tls-server-end-point";
constexpr const char* kClientKey = "Client Key";
constexpr const char* kServerKey = "Server Key";
constexpr char kBase64Pad = '=';
// A digit's index is its 6-bit value: Base64Encode indexes the string and Base64Decode searches
// it, so the order of the characters must not change.
constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reasons a server's message is refused.
constexpr const char16_t* kMalformed = u"its SCRAM message is malformed";
constexpr const char16_t* kExtension = u"it requires a SCRAM extension this program does not know";
constexpr const char16_t* kForeignNonce = u"its nonce does not extend the client's";
constexpr const char16_t* kNoSignature = u"its final message carries no signature";
constexpr const char16_t* kWrongSignature = u"its signature is wrong";

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// below 0x80.
bool IsAscii(const AnsiString& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lets unique_ptr close the ICU profile on each return path of PrepareUtf8.
struct PrepClose {
  void operator()(UStringPrepProfile* p) const { usprep_close(p); }
};

// SASLprep of valid UTF-8 that is not ASCII; false where it is refused.
bool PrepareUtf8(const AnsiString& utf8, AnsiString& out) {
  // The text goes from UTF-8 to UTF-16, through the profile and back to UTF-8. Each of these steps
  // runs twice: with no buffer to learn the size, where U_BUFFER_OVERFLOW_ERROR is the expected
  // outcome, then into a buffer of that size.
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<UChar> source(static_cast<size_t>(length) + 1);
  // ICU calls return at once when the status they are given already holds a failure, so the
  // overflow of the sizing call has to be cleared before the real one.
  status = U_ZERO_ERROR;
  u_strFromUTF8(source.data(), length + 1, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;

  status = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, PrepClose> profile(usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status) || !profile) return false;
  // Mapping can lengthen the text (NFKC): ask for the size first.
  status = U_ZERO_ERROR;
  UParseError parse_error{};
  int32_t prepared = usprep_prepare(profile.get(), source.data(), length, nullptr, 0, USPREP_DEFAULT, &parse_error,
                                    &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<UChar> target(static_cast<size_t>(prepared) + 1);
  status = U_ZERO_ERROR;
  prepared = usprep_prepare(profile.get(), source.data(), length, target.data(), prepared + 1, USPREP_DEFAULT,
                            &parse_error, &status);
  if (U_FAILURE(status)) return false;

  status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, target.data(), prepared, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  // The extra byte takes the terminating zero u_strToUTF8 writes; the resize at the end drops it
  // again.
  out.assign(static_cast<size_t>(bytes) + 1, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes + 1, &bytes, target.data(), prepared, &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(bytes));
  return true;
}

// A user name as SCRAM writes it: "," and "=" escaped.
AnsiString EscapeName(const AnsiString& name) {
  AnsiString out;
  // Going character by character keeps the "=" of an escape from being escaped again: "a,b=c"
  // becomes "a=2Cb=3Dc".
  for (char c : name) {
    if (c == ',')
      out += "=2C";
    else if (c == '=')
      out += "=3D";
    else
      out += c;
  }
  return out;
}

// `a` is taken by value and becomes the result. ClientFinalMessage passes two SHA-256 sized
// strings; with a shorter `b` the rest of `a` would stay as it is.
AnsiString Xor(AnsiString a, const AnsiString& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

// Compares without stopping at the first difference.
bool SameBytes(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of every pair, so the loop runs the full length whatever the
  // contents and the result is zero only for equal strings.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads the attributes "x=value" of a SCRAM message in turn.
class AttributeReader {
 public:
  explicit AttributeReader(const AnsiString& text) : text_(text) {}
  [[nodiscard]] bool AtEnd() const { return pos_ >= text_.size(); }
  [[nodiscard]] char PeekName() const { return AtEnd() ? '\0' : text_[pos_]; }
  // The value of the next attribute, which must be `name`.
  AnsiString Read(char name) {
    if (pos_ + 2 > text_.size() || text_[pos_] != name || text_[pos_ + 1] != '=')
      throw EScramError(kMalformed, false);
    // For "r=abc,s=..." read from position 0, the value runs from 2 to the comma at 5 and pos_
    // moves to 6, the name of the next attribute.
    size_t start = pos_ + 2;
    size_t end = text_.find(',', start);
    if (end == AnsiString::npos) end = text_.size();
    AnsiString value = text_.substr(start, end - start);
    pos_ = end == text_.size() ? end : end + 1;
    if (end != text_.size() && pos_ == text_.size()) throw EScramError(kMalformed, false);  // a trailing ","
    return value;
  }

 private:
  // Only a reference: the message has to outlive the reader.
  const AnsiString& text_;
  size_t pos_ = 0;
};

// The printable characters of a nonce: 0x21-0x7E except ",".
bool IsNonce(const AnsiString& s) {
  // Bytes of 0x80 and above are refused whether char is signed (they are negative) or not (they
  // exceed 0x7F).
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F && c != ','; });
}

// A positive decimal integer without sign or leading zero; false past INT_MAX.
bool ParseCount(const AnsiString& s, int& value) {
  // At most ten digits keep `v` far inside int64_t, so one range check after the loop is enough:
  // 2147483648 has ten digits and is refused there.
  if (s.empty() || s.size() > 10 || s[0] == '0') return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

AnsiString SASLprep(const AnsiString& utf8) {
  if (IsAscii(utf8)) return utf8;
  AnsiString prepared;
  return PrepareUtf8(utf8, prepared) ? prepared : utf8;
}

AnsiString Base64Encode(const AnsiString& bytes) {
  AnsiString out;
  // Four characters for each started group of three bytes: 18 bytes give 24 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    const size_t left = bytes.size() - i;
    if (left > 1) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) n |= static_cast<unsigned char>(bytes[i + 2]);
    // The single byte "M" (0x4D) makes n 0x4D0000, whose first two digits are 19 and 16; with two
    // pads the result is "TQ==".
    out += kBase64Digits[(n >> 18) & 63];
    out += kBase64Digits[(n >> 12) & 63];
    out += left > 1 ? kBase64Digits[(n >> 6) & 63] : kBase64Pad;
    out += left > 2 ? kBase64Digits[n & 63] : kBase64Pad;
  }
  return out;
}

// Empty text decodes to no bytes and counts as valid, so a caller that needs content tests for it,
// as ClientFinalMessage does for the salt. After a false result `bytes` may hold the groups
// decoded so far.
bool Base64Decode(const AnsiString& text, AnsiString& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t n = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // A pad counts only in the third or fourth place of the last group. It still shifts `n`, so
      // the bytes sit in the same bits with or without pads.
      if (c == kBase64Pad && last && k >= 2) {
        ++pads;
        n <<= 6;
        continue;
      }
      const size_t digit = kBase64Digits.find(c);
      if (digit == std::string_view::npos || pads > 0) return false;
      n = (n << 6) | static_cast<uint32_t>(digit);
    }
    // The bits under a pad must be zero.
    if ((pads == 1 && (n & 0xFF) != 0) || (pads == 2 && (n & 0xFFFF) != 0)) return false;
    // "TQ==" makes n 0x4D0000 and yields the one byte 0x4D; "TR==" makes 0x4D1000 and has been
    // refused above for its stray bits.
    bytes += static_cast<char>(n >> 16);
    if (pads < 2) bytes += static_cast<char>((n >> 8) & 0xFF);
    if (pads < 1) bytes += static_cast<char>(n & 0xFF);
  }
  return true;
}

// 18 is a multiple of three, so the nonce is 24 characters without a pad, and no base64 character
// is the comma that separates attributes.
AnsiString MakeScramNonce() { return Base64Encode(sslcrypto::RandomBytes(kScramNonceBytes)); }

TPgScramClient::TPgScramClient(const AnsiString& user_name, const AnsiString& password, AnsiString client_nonce,
                               TScramBinding binding, AnsiString end_point_hash)
    : user_name_(EscapeName(SASLprep(user_name))),
      password_(SASLprep(password)),
      client_nonce_(std::move(client_nonce)),
      binding_(binding),
      end_point_hash_(std::move(end_point_hash)) {}

// The enum's values are the flag letters themselves, which gives "n,,", "y,," or
// "p=tls-server-end-point,,".
AnsiString TPgScramClient::Gs2Header() const {
  if (binding_ == TScramBinding::Used) return AnsiString("p=") + kBindingName + ",,";
  return AnsiString(1, static_cast<char>(binding_)) + ",,";
}

// What follows the GS2 header is repeated in auth_message_ by ClientFinalMessage; the two texts
// have to stay identical, or the server computes a different proof.
AnsiString TPgScramClient::ClientFirstMessage() const {
  return Gs2Header() + "n=" + user_name_ + ",r=" + client_nonce_;
}

// server-first-message = [reserved-mext ","] nonce "," salt "," iteration-count ["," extensions]
AnsiString TPgScramClient::ClientFinalMessage(const AnsiString& server_first) {
  AttributeReader reader(server_first);
  if (reader.PeekName() == 'm') throw EScramError(kExtension, false);
  const AnsiString nonce = reader.Read('r');
  if (!IsNonce(nonce)) throw EScramError(kMalformed, false);
  // Equal length is refused too: the server has to add characters of its own to the client's
  // nonce.
  if (nonce.size() <= client_nonce_.size() || nonce.compare(0, client_nonce_.size(), client_nonce_) != 0)
    throw EScramError(kForeignNonce, false);
  AnsiString salt;
  if (!Base64Decode(reader.Read('s'), salt) || salt.empty()) throw EScramError(kMalformed, false);
  int iterations = 0;
  const AnsiString count = reader.Read('i');
  // "0" reads as a count, refused below for what it is.
  if (count != "0" && !ParseCount(count, iterations)) throw EScramError(kMalformed, false);
  if (iterations < kMinIterations)
    throw EScramError(platform::Format(u"it asks for %d iterations, fewer than %d", {iterations, kMinIterations}),
                      false);

  // Without binding data the header "n,," alone is encoded, so the message begins "c=biws,r=".
  AnsiString binding_input = Gs2Header();
  if (binding_ == TScramBinding::Used) binding_input += end_point_hash_;
  const AnsiString without_proof = "c=" + Base64Encode(binding_input) + ",r=" + nonce;
  // server_first goes in exactly as received, including extensions after the count that were not
  // parsed, because the server signs its own text.
  auth_message_ = "n=" + user_name_ + ",r=" + client_nonce_ + "," + server_first + "," + without_proof;

  const AnsiString salted = sslcrypto::Pbkdf2HmacSha256(password_, salt, iterations);
  const AnsiString client_key = sslcrypto::HmacSha256(salted, kClientKey);
  const AnsiString stored_key = sslcrypto::Sha256(client_key);
  // The server, holding only stored_key, computes the same HMAC, XORs it out of the proof and
  // checks that the hash of the resulting client key is stored_key.
  const AnsiString proof = Xor(client_key, sslcrypto::HmacSha256(stored_key, auth_message_));
  server_signature_ = sslcrypto::HmacSha256(sslcrypto::HmacSha256(salted, kServerKey), auth_message_);
  return without_proof + ",p=" + Base64Encode(proof);
}

// server-final-message = (server-error / verifier) ["," extensions]
void TPgScramClient::CheckServerFinal(const AnsiString& server_final) {
  if (server_signature_.empty()) throw EScramError(kMalformed, false);  // before the server-first
  AttributeReader reader(server_final);
  if (reader.PeekName() == 'e') throw EScramError(platform::Utf8ToString(reader.Read('e')), true);
  if (reader.PeekName() != 'v') throw EScramError(kNoSignature, false);
  AnsiString signature;
  if (!Base64Decode(reader.Read('v'), signature)) throw EScramError(kMalformed, false);
  if (!SameBytes(signature, server_signature_)) throw EScramError(kWrongSignature, false);
  // Reached only after the signature matched; no other line sets the flag.
  completed_ = true;
}

}  // namespace pg

// Tokenizer of the text form of stored definitions; see parser.h.
#include "platform/classes/parser.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <string>

#include "platform/classes/stream.h"
#include "platform/core/char_class.h"
#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

// Gives -1 for any other character, the NUL guard included, which is what ends the digit loops of
// the scanners.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Folds a to z only, so other letters must match exactly in TokenSymbolIs.
char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The ASCII bytes of a number token, for from_chars.
std::string NarrowDigits(std::u16string_view s) {
  // The cast keeps just the low byte of a character, so the text must be ASCII, as the text of a
  // number token is.
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(s[i]);
  return out;
}

bool IsAscii(std::string_view s) {
  size_t i = 0;
  // Tests eight bytes at once: the mask picks the top bit of each, which ASCII leaves clear.
  // memcpy is used because the text may start at any alignment.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t block;
    std::memcpy(&block, s.data() + i, 8);
    if ((block & 0x8080808080808080u) != 0) return false;
  }
  // The last zero to seven bytes, which do not fill a block.
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
      // `min` is the smallest code point that needs this length. A smaller result is an overlong
      // form: C0 80 decodes to 0, below 0x80, and is refused.
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // The lead byte and its `extra` followers must all lie before `end`; a sequence cut off by the
    // end of the text is refused before it is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each follower adds six bits: E2 82 AC starts as 2, becomes 2 * 64 + 2 = 130, then 130 * 64
      // + 44 = 8364, which is U+20AC.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// Reads from the stream's current position, not its start. A position at or past the end gives an
// empty text, which the parser sees as toEOF.
String StreamText(TStream& stream) {
  std::string bytes;
  int64_t remaining = stream.Size() - stream.Position();
  if (remaining > 0) {
    bytes.resize(static_cast<size_t>(remaining));
    stream.ReadBuffer(bytes.data(), remaining);
  }
  std::string_view view(bytes);
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  // Stored definitions are mostly plain ASCII (other letters are written as
  // character codes): those are widened as they are.
  if (IsAscii(view)) {
    String out(view.size(), u'\0');
    const auto* in = reinterpret_cast<const unsigned char*>(view.data());
    char16_t* w = out.data();
    for (size_t i = 0; i < view.size(); ++i) w[i] = in[i];
    return out;
  }
  // The sizes differ only when a byte-order mark was removed. The mark settles the encoding, so
  // the UTF-8 check and the ANSI fallback are skipped.
  if (view.size() != bytes.size()) return Utf8ToString(view);
  return IsUtf8(view) ? Utf8ToString(view) : AnsiToString(view);
}

}  // namespace

TParser::TParser(String text) : text_(std::move(text)) {
  // The guard lets the scanners look at text_[pos_ + 1] without a bounds check, since they never
  // step past a NUL. It must be in place before the first NextToken.
  text_.push_back(u'\0');
  NextToken();
}

TParser::TParser(TStream& stream) : TParser(StreamText(stream)) {}

void TParser::SkipBlanks() {
  for (;;) {
    char16_t c = text_[pos_];
    // A NUL is never skipped, so one inside the text ends it just as the guard does.
    if (c == u'\0' || c > u' ') return;
    if (c == u'\n') {
      ++line_;
    } else if (c == u'\r') {
      // A CR counts as a line only when no LF follows; in a CR LF pair the LF does the counting,
      // so the pair is one line.
      if (text_[pos_ + 1] != u'\n') ++line_;
    }
    ++pos_;
  }
}

// Skips blanks, then chooses the scanner by the first character. The scanners set token_ and
// advance pos_; the end of the token is recorded here once they return. At the end of the text
// pos_ stays put, so further calls keep giving toEOF.
char16_t TParser::NextToken() {
  SkipBlanks();
  // Cleared for each token, or TokenNumber() would cut the last character from a number that
  // follows a currency or date.
  float_kind_ = 0;
  token_start_ = pos_;
  token_line_ = line_;
  char16_t c = text_[pos_];
  if (c == u'\0') {
    token_ = toEOF;
  } else if (IsIdentStart(c)) {
    // Dotted names ("Font.Style", "Form1.Button1") are one symbol.
    for (;;) {
      while (IsIdentChar(text_[pos_])) ++pos_;
      if (text_[pos_] != u'.') break;
      ++pos_;
      if (!IsIdentStart(text_[pos_])) {
        // token_end_ still belongs to the previous token here, so it is moved before the error is
        // raised.
        token_end_ = pos_;
        Error("Identifier expected after '.'");
      }
    }
    token_ = toSymbol;
  } else if (c == u'\'' || c == u'#') {
    // Symbols were tried first, so a minus or dollar sign gets here too; without a digit right
    // after it, it becomes a token of its own.
    ScanString();
  } else if (IsAsciiDigit(c) || (c == u'-' && IsAsciiDigit(text_[pos_ + 1])) ||
             (c == u'$' && HexValue(text_[pos_ + 1]) >= 0)) {
    ScanNumber();
  } else {
    // SkipBlanks has passed everything up to the space, so the character's own code cannot collide
    // with the token codes 0 to 5.
    token_ = c;
    ++pos_;
  }
  token_end_ = pos_;
  return token_;
}

// string := ( "'" { char | "''" } "'" | "#" ( digits | "$" hexdigits ) )+
void TParser::ScanString() {
  // Quoted runs and character codes that touch are joined: 'a'#13#10'b' is one token of four
  // characters. A blank between them ends the token.
  string_value_.clear();
  bool wide = false;
  for (;;) {
    char16_t c = text_[pos_];
    if (c == u'\'') {
      ++pos_;
      for (;;) {
        char16_t ch = text_[pos_];
        if (ch == u'\0' || ch == u'\r' || ch == u'\n') Error("Unterminated string");
        if (ch == u'\'') {
          // A doubled quote stands for one quote and the run goes on: 'It''s' gives It's. A single
          // one closes the run.
          if (text_[pos_ + 1] != u'\'') {
            ++pos_;
            break;
          }
          ++pos_;
        }
        if (ch > 0xFF) wide = true;
        string_value_.push_back(ch);
        ++pos_;
      }
    } else if (c == u'#') {
      ++pos_;
      uint32_t code = 0;
      size_t digits = 0;
      if (text_[pos_] == u'$') {
        ++pos_;
        for (int h; (h = HexValue(text_[pos_])) >= 0; ++pos_, ++digits) {
          code = code * 16 + static_cast<uint32_t>(h);
          // Checked after each digit, so `code` cannot overflow however many digits follow.
          if (code > 0xFFFF) Error("Character code out of range");
        }
      } else {
        for (; IsAsciiDigit(text_[pos_]); ++pos_, ++digits) {
          code = code * 10 + static_cast<uint32_t>(text_[pos_] - u'0');
          if (code > 0xFFFF) Error("Character code out of range");
        }
      }
      // Catches a # or #$ with no digit after it, which would otherwise read as character 0.
      if (digits == 0) Error("Invalid character code");
      if (code > 0xFF) wide = true;
      string_value_.push_back(static_cast<char16_t>(code));
    } else {
      break;
    }
  }
  // Decided by the characters' values, not by how they were written: #65 gives toString, #8364
  // gives toWString.
  token_ = wide ? toWString : toString;
}

// number := "$" hexdigits | [ "-" ] digits [ "." digits ] [ ( "e" | "E" ) [ "+" | "-" ] digits ]
void TParser::ScanNumber() {
  if (text_[pos_] == u'$') {
    ++pos_;
    uint64_t value = 0;
    int digits = 0;
    for (int h; (h = HexValue(text_[pos_])) >= 0; ++pos_) {
      // Counts leading zeros too: a 17th digit is refused even if the value would fit.
      if (++digits > 16) {
        token_end_ = pos_;
        Error("Number out of range");
      }
      value = value * 16 + static_cast<uint64_t>(h);
    }
    // All 64 bits are taken as two's complement, so $FFFFFFFFFFFFFFFF is -1.
    int_value_ = static_cast<int64_t>(value);
    token_ = toInteger;
    return;
  }
  size_t start = pos_;
  if (text_[pos_] == u'-') ++pos_;
  while (IsAsciiDigit(text_[pos_])) ++pos_;
  bool is_float = false;
  // The point belongs to the number only when a digit follows; "5." is the integer 5 and then the
  // character '.'.
  if (text_[pos_] == u'.' && IsAsciiDigit(text_[pos_ + 1])) {
    is_float = true;
    ++pos_;
    while (IsAsciiDigit(text_[pos_])) ++pos_;
  }
  // Looks ahead with `p` and moves pos_ only when the exponent has digits. "1e5" is a float, while
  // "12e" is the integer 12 followed by the symbol e.
  if (text_[pos_] == u'e' || text_[pos_] == u'E') {
    size_t p = pos_ + 1;
    if (text_[p] == u'+' || text_[p] == u'-') ++p;
    if (IsAsciiDigit(text_[p])) {
      is_float = true;
      pos_ = p;
      while (IsAsciiDigit(text_[pos_])) ++pos_;
    }
  }
  token_end_ = pos_;
  if (is_float) {
    token_ = toFloat;
    // "12.5c" currency, "45000.75d" a date: the kind written with a Variant.
    const char16_t kind = text_[pos_];
    // The letter must stand alone: in "12.5cm" the float ends before c, and cm is the next symbol.
    // An integer takes no kind letter.
    if ((kind == u'c' || kind == u'd') && !IsIdentChar(text_[pos_ + 1])) {
      float_kind_ = kind;
      ++pos_;
    }
    return;
  }
  std::string digits = NarrowDigits({text_.data() + start, pos_ - start});
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), int_value_);
  // The range is that of int64_t: -9223372036854775808 is read, 9223372036854775808 raises.
  if (ec != std::errc() || end != digits.data() + digits.size()) Error("Number out of range");
  token_ = toInteger;
}

namespace {

// A plain decimal ("-12.345", no exponent) whose digits are exact in F and
// whose divisor is an exact power of ten: one correctly rounded division then
// gives the same value as the full conversion. False for anything else.
template <typename F>
bool ExactDecimal(std::u16string_view s, F& value) {
  // "-12.345" ends as mantissa 12345, fraction 3 and negative set, that is -(12345 / 1000).
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == u'-';
  if (negative) ++i;
  uint64_t mantissa = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point, once it is seen
  int zeros = 0;      // zeros after the point not yet taken (trailing ones change nothing)
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    if (c < u'0' || c > u'9') return false;
    // Zeros after the point wait until another digit shows that they count. "1.50" gives 15 with
    // fraction 1; in "1.05" the 5 first brings in the zero, giving 105 with fraction 2.
    if (fraction >= 0 && c == u'0') {
      ++zeros;
      continue;
    }
    for (; zeros > 0; --zeros, ++fraction) {
      // Nineteen digits always fit in 64 bits, as 9999999999999999999 is below 2^64; twenty might
      // not.
      if (++digits > 19) return false;
      mantissa *= 10;
    }
    if (++digits > 19) return false;
    mantissa = mantissa * 10 + static_cast<uint64_t>(c - u'0');
    if (fraction >= 0) ++fraction;
  }
  if (digits == 0 && zeros == 0) return false;
  // `fraction` is still -1 when there was no point, hence the max.
  return ExactDecimalValue(mantissa, std::max(fraction, 0), negative, value);
}

}  // namespace

template <typename F>
F TParser::ParseFloat() const {
  // CheckToken lets both number kinds pass and raises for any other token.
  if (token_ != toFloat && token_ != toInteger) CheckToken(toFloat);
  // The quick route for short decimals; when it declines, the full conversion below gives the
  // value.
  if (F exact; !(token_ == toInteger && TokenText().starts_with(u'$')) && ExactDecimal(TokenNumber(), exact)) return exact;
  std::string digits = NarrowDigits(TokenNumber());
  const char* first = digits.data();
  // A hex token has its value in int_value_ already, sign included: $FFFFFFFFFFFFFFFF gives -1.
  if (token_ == toInteger && *first == '$') return static_cast<F>(int_value_);
  F value = 0;
  auto [end, ec] = std::from_chars(first, first + digits.size(), value);
  // from_chars reports too large and too small alike and leaves `value` unset, so the text is
  // converted again to tell them apart.
  if (ec == std::errc::result_out_of_range && end == first + digits.size()) {
    // Below the normal range: a subnormal reads as it is (the writer writes
    // them); only what overflows or vanishes to zero is out of range.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // The fixed "C" locale keeps '.' as the decimal point whatever locale the process uses.
    const F tiny = static_cast<F>(strtold_l(first, nullptr, c_locale));
    if (std::isfinite(tiny) && tiny != 0) return tiny;
  }
  if (ec != std::errc() || end != first + digits.size()) Error("Number out of range");
  return value;
}

Extended TParser::TokenFloat() const { return ParseFloat<Extended>(); }
double TParser::TokenDouble() const { return ParseFloat<double>(); }
float TParser::TokenSingle() const { return ParseFloat<float>(); }

String TParser::TokenString() const {
  // Strings give their decoded value; TokenText() would still hold the quotes and character codes.
  if (token_ == toString || token_ == toWString) return string_value_;
  return String(TokenText());
}

bool TParser::TokenSymbolIs(std::u16string_view s) const {
  if (token_ != toSymbol) return false;
  std::u16string_view t = TokenText();
  if (t.size() != s.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (FoldAscii(t[i]) != FoldAscii(s[i])) return false;
  }
  return true;
}

String TParser::TokenComponentIdent() const {
  CheckToken(toSymbol);
  return String(TokenText());
}

String TParser::TokenDescription() const {
  switch (token_) {
    case toEOF:
      return S("end of text");
    case toString:
    case toWString:
      return S("string");
    default: {
      String s(1, u'\'');
      s.append(TokenText());
      s.push_back(u'\'');
      return s;
    }
  }
}

void TParser::RestorePosition(const Mark& mark) {
  // Scanning again from the token's start also restores its value and kind, which the mark does
  // not hold.
  pos_ = mark.pos;
  line_ = mark.line;
  NextToken();
}

void TParser::CheckToken(char16_t t) const {
  // A wide string passes where a string is asked for.
  if (token_ == t || (t == toString && token_ == toWString)) return;
  String expected;
  switch (t) {
    case toSymbol:
      expected = S("Identifier expected");
      break;
    case toString:
    case toWString:
      expected = S("String expected");
      break;
    case toInteger:
    case toFloat:
      // Either number kind passes for the other. A float does not set int_value_, so a caller that
      // needs an integer must look at Token() as well.
      if (token_ == toInteger || token_ == toFloat) return;
      expected = S("Number expected");
      break;
    default:
      expected = u"'" + String(1, t) + u"' expected";
      break;
  }
  Error(expected + u" but " + TokenDescription() + u" found");
}

void TParser::CheckTokenSymbol(std::u16string_view s) const {
  if (!TokenSymbolIs(s)) Error(u"'" + String(s) + u"' expected but " + TokenDescription() + u" found");
}

void TParser::Error(const String& message) const { ErrorAt(token_line_, message); }

void TParser::Error(const char* message) const { ErrorAt(token_line_, S(message)); }

void TParser::ErrorAt(int line, const String& message) const {
  throw EParserError(u"Line " + IntToStr(line) + u": " + message);
}

// Works on the text directly, since NextToken would split digits such as 0A1B into numbers and
// symbols. With '{' current, pos_ already stands just after it.
void TParser::HexToBinary(std::vector<uint8_t>& bytes) {
  CheckToken(u'{');
  bytes.clear();
  for (;;) {
    SkipBlanks();
    int hi = HexValue(text_[pos_]);
    if (hi < 0) break;
    int lo = HexValue(text_[pos_ + 1]);
    // The two digits of a pair must touch. line_ is reported because token_line_ is still the line
    // of the '{'.
    if (lo < 0) ErrorAt(line_, S("Invalid binary value"));
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    pos_ += 2;
  }
  // Scanning resumes here, so the closing brace becomes the current token.
  if (NextToken() != u'}') ErrorAt(line_, S("Invalid binary value"));
}

}  // namespace platform

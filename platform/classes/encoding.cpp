/*
 * Converts between bytes and UTF-16 text through objects that pair a code page with a preamble.
 * The four named encodings are each built on first use; GetEncoding routes their code pages to
 * them and interns one object for any other supported page. GetBufferEncoding matches the start of
 * a buffer against preambles to pick an encoding and tell how many bytes to skip.
 */
#include "platform/classes/encoding.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

// Every encoding is a code page plus an optional preamble.
class CodePageEncoding final : public TEncoding {
 public:
  CodePageEncoding(int code_page, TBytes preamble) : code_page_(code_page), preamble_(std::move(preamble)) {}

  TBytes GetBytes(std::u16string_view s) const override {
    const AnsiString bytes = StringToCodePage(s, code_page_);
    return TBytes(bytes.begin(), bytes.end());
  }
  String GetString(const std::uint8_t* bytes, std::size_t count) const override {
    return CodePageToString(std::string_view(reinterpret_cast<const char*>(bytes), count), code_page_);
  }
  TBytes GetPreamble() const override { return preamble_; }
  int CodePage() const override {
    // The two placeholder pages are resolved at each call, so callers get an actual page number.
    return code_page_ == CP_ACP ? GetACP() : code_page_ == CP_OEMCP ? GetOEMCP() : code_page_;
  }

 private:
  int code_page_;
  TBytes preamble_;
};

bool StartsWith(const TBytes& buffer, const TBytes& prefix) {
  // An empty prefix would otherwise match every buffer; the size test keeps std::equal from
  // reading past a short one.
  return !prefix.empty() && buffer.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), buffer.begin());
}

}  // namespace

TEncoding::~TEncoding() = default;

const TEncoding* TEncoding::Default() {
  static const CodePageEncoding* encoding = new CodePageEncoding(CP_ACP, {});
  return encoding;
}

const TEncoding* TEncoding::UTF8() {
  static const CodePageEncoding* encoding = new CodePageEncoding(CP_UTF8, {0xEF, 0xBB, 0xBF});
  return encoding;
}

const TEncoding* TEncoding::Unicode() {
  static const CodePageEncoding* encoding = new CodePageEncoding(CP_UTF16LE, {0xFF, 0xFE});
  return encoding;
}

const TEncoding* TEncoding::BigEndianUnicode() {
  static const CodePageEncoding* encoding = new CodePageEncoding(CP_UTF16BE, {0xFE, 0xFF});
  return encoding;
}

const TEncoding* TEncoding::GetEncoding(int code_page) {
  // These pages must not reach the interning below, which would make a second object without the
  // preamble.
  switch (code_page) {
    case CP_ACP: return Default();
    case CP_UTF8: return UTF8();
    case CP_UTF16LE: return Unicode();
    case CP_UTF16BE: return BigEndianUnicode();
    default: break;
  }
  if (!IsCodePageSupported(code_page)) {
    throw EConvertError(u"Unsupported code page " + S(std::to_string(code_page)));
  }
  static std::mutex mutex;
  static auto* interned = new std::map<int, std::unique_ptr<const TEncoding>>;  // lives as long as the process
  std::lock_guard<std::mutex> guard(mutex);
  // The first request for a page creates an empty slot and fills it; later ones return the same
  // pointer.
  auto& slot = (*interned)[code_page];
  if (!slot) slot = std::make_unique<CodePageEncoding>(code_page, TBytes());
  return slot.get();
}

std::size_t TEncoding::GetBufferEncoding(const TBytes& buffer, const TEncoding*& encoding,
                                         const TEncoding* default_encoding) {
  // A given encoding is never replaced: for EF BB BF 41, UTF8() yields 3 and Unicode() yields 0.
  if (encoding) {
    const TBytes preamble = encoding->GetPreamble();
    return StartsWith(buffer, preamble) ? preamble.size() : 0;
  }
  // The three marks differ in their first byte, so at most one matches.
  for (const TEncoding* candidate : {UTF8(), Unicode(), BigEndianUnicode()}) {
    const TBytes preamble = candidate->GetPreamble();
    if (StartsWith(buffer, preamble)) {
      encoding = candidate;
      return preamble.size();
    }
  }
  encoding = default_encoding ? default_encoding : Default();
  return 0;
}

}  // namespace platform

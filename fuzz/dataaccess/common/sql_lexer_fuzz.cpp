// Lexes arbitrary text as SQL, from a string or from a stream in one of the
// stream encodings, with the options the first byte selects. Every failure
// must be the parser's own exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/sql_parser.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"

using namespace dataaccess;

namespace {

void Lex(TSQLParser& p, uint8_t options) {
  p.SetOmitBlank(options & 0x01);
  p.SetOmitComment(options & 0x02);
  p.SetUppered(options & 0x04);
  p.SetQuotedString(options & 0x08);
  p.SetAdvancedStringParsing(options & 0x10);
  p.SetDollarQuoting(options & 0x20);
  String lexem;
  int count = 0;
  try {
    for (int code; (code = p.GetNext(lexem)) != lxEnd && count < 100000; ++count) {
      (void)p.CurrPos();
      (void)p.CurrLine();
      if (count % 7 == 3) p.Back();
      (void)code;
    }
  } catch (const platform::Exception&) {
    // "Parser: The unknown symbol ...": the one error lexing raises.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t source = data[0] % 5;
  const uint8_t options = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (source == 0) {
    TSQLParser p(platform::Utf8ToString(bytes));
    Lex(p, options);
    return 0;
  }
  Encoding* const encodings[] = {Encoding::UTF8(), Encoding::Unicode(), Encoding::GetEncoding(1201),
                                 Encoding::GetEncoding(1251)};
  platform::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TSQLParser p(stream, encodings[source - 1]);
  Lex(p, options);
  return 0;
}

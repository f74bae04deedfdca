// A byte stream holding text in one encoding (TStringStream): built from a
// String, read back whole as DataString or piecewise with ReadString.
#pragma once

#include <cstdint>

#include "platform/classes/memory_stream.h"
#include "platform/core/ustring.h"

namespace platform {

class TEncoding;

class TStringStream : public TBytesStream {
  PLATFORM_CLASS(TStringStream, TBytesStream)

 public:
  // The text is stored encoded with `encoding` (Default() when nullptr),
  // without a preamble; the position starts at 0.
  explicit TStringStream(const String& s = String(), const TEncoding* encoding = nullptr);
  explicit TStringStream(TBytes bytes, const TEncoding* encoding = nullptr);
  ~TStringStream() override;

  // All Size() bytes decoded, whatever the position.
  [[nodiscard]] String DataString() const;
  // Decodes up to `count` bytes from the position on and moves past them.
  String ReadString(std::int64_t count);
  // Writes `s` encoded at the position.
  void WriteString(const String& s);

  [[nodiscard]] const TEncoding* Encoding() const { return encoding_; }

 private:
  const TEncoding* encoding_;
};

}  // namespace platform

/*
 * Holds text as encoded bytes in the inherited memory stream and converts through one encoding
 * chosen at construction. DataString decodes from the first byte and leaves the position alone,
 * while ReadString and WriteString work from the position. The encoding is not freed here, so it
 * must outlive the stream.
 */
#include "platform/classes/string_stream.h"

#include <algorithm>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/classes/encoding.h"

namespace platform {

namespace {

const TEncoding* OrDefault(const TEncoding* encoding) { return encoding ? encoding : TEncoding::Default(); }

}  // namespace

PLATFORM_CLASS_INFO(TStringStream) {}

// The base is built before encoding_ is set, so the default is resolved once for each.
TStringStream::TStringStream(const String& s, const TEncoding* encoding)
    : TBytesStream(OrDefault(encoding)->GetBytes(s)), encoding_(OrDefault(encoding)) {}

TStringStream::TStringStream(TBytes bytes, const TEncoding* encoding)
    : TBytesStream(std::move(bytes)), encoding_(OrDefault(encoding)) {}

TStringStream::~TStringStream() = default;

String TStringStream::DataString() const {
  return encoding_->GetString(static_cast<const std::uint8_t*>(memory_), static_cast<std::size_t>(size_));
}

String TStringStream::ReadString(std::int64_t count) {
  if (position_ < 0 || count <= 0) return String();
  // The count is in bytes, not characters: with 10 bytes held and the position at 7, a count of 5
  // is cut to 3.
  const std::int64_t n = std::min(count, size_ - position_);
  if (n <= 0) return String();
  String s = encoding_->GetString(static_cast<const std::uint8_t*>(memory_) + position_, static_cast<std::size_t>(n));
  position_ += n;
  return s;
}

void TStringStream::WriteString(const String& s) {
  const TBytes bytes = encoding_->GetBytes(s);
  WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace platform

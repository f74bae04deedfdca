// Inflates arbitrary bytes as a zlib stream held in memory and unpacks them
// as a gzip-packed resource (the first byte chooses). Broken data must end
// in EZDecompressionError, and output stays within its bound.
#include <cstddef>
#include <cstdint>

#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"
#include "report/model/compression.h"

using namespace report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  const auto* bytes = data + 1;
  const auto count = static_cast<int64_t>(size - 1);
  try {
    if (mode == 0) {
      (void)qvxInflateBuffer(bytes, count, 0, 1 << 20);
    } else if (mode == 1) {
      (void)qvxInflateBuffer(bytes, count, count * 3, 1 << 20);
    } else {
      platform::TMemoryStream source;
      source.WriteBuffer(bytes, count);
      source.SetPosition(0);
      platform::TMemoryStream dest;
      (void)qvxGZipDecompressStream(source, dest);
    }
  } catch (const platform::Exception&) {
    // EZDecompressionError, or a read past the end of a short resource.
  }
  return 0;
}

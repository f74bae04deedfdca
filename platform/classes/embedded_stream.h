// Read-only streams over data built into the program. kvd_embed (see
// cmake/project.cmake) turns a data file into a source that registers its
// bytes under a name before main runs; TEmbeddedStream(name) reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/classes/memory_stream.h"
#include "platform/core/ustring.h"

namespace platform {

// Registers `size` bytes at `data` (which must live as long as the program)
// under `name`; names compare without regard to ASCII case, a later
// registration of the same name replaces the earlier one.
void RegisterEmbeddedData(const char* name, const void* data, std::size_t size);
// False when nothing is registered under `name`.
bool FindEmbeddedData(const String& name, const void*& data, std::size_t& size);

class TEmbeddedStream : public TCustomMemoryStream {
  PLATFORM_CLASS(TEmbeddedStream, TCustomMemoryStream)

 public:
  // Raises EResNotFound "Resource <name> not found".
  explicit TEmbeddedStream(const String& name);
  ~TEmbeddedStream() override;

  // Raises EStreamError "Can't write to a read-only resource stream".
  std::int64_t Write(const void* buffer, std::int64_t count) override;
};

// Registers a blob from a static initializer (used by generated sources).
struct EmbeddedDataRegistration {
  EmbeddedDataRegistration(const char* name, const void* data, std::size_t size) {
    RegisterEmbeddedData(name, data, size);
  }
};

}  // namespace platform

/*
 * Keeps one process-wide table from upper-cased names to byte ranges and serves a range as a
 * read-only stream. Registration fills the table; the stream's constructor looks its name up and
 * hands the stored address and size to SetPointer. One mutex guards both paths.
 */
#include "platform/classes/embedded_stream.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

struct Blob {
  const void* data;
  std::size_t size;
};

struct Registry {
  std::mutex mutex;
  std::map<String, Blob> blobs;  // keyed by the upper-cased name
};

Registry& Blobs() {
  static Registry* registry = new Registry;  // used from static initializers, never destroyed
  return *registry;
}

// Folds only a to z: "Logo.png" and "LOGO.PNG" share a key, while an accented letter must match
// exactly.
String Key(String name) {
  for (auto& c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return name;
}

}  // namespace

PLATFORM_CLASS_INFO(TEmbeddedStream) {}

void RegisterEmbeddedData(const char* name, const void* data, std::size_t size) {
  Registry& registry = Blobs();
  std::lock_guard<std::mutex> guard(registry.mutex);
  registry.blobs[Key(Utf8ToString(name))] = Blob{data, size};
}

// On a miss, data and size keep the values the caller gave them.
bool FindEmbeddedData(const String& name, const void*& data, std::size_t& size) {
  Registry& registry = Blobs();
  std::lock_guard<std::mutex> guard(registry.mutex);
  const auto it = registry.blobs.find(Key(name));
  if (it == registry.blobs.end()) return false;
  data = it->second.data;
  size = it->second.size;
  return true;
}

TEmbeddedStream::TEmbeddedStream(const String& name) {
  const void* data = nullptr;
  std::size_t size = 0;
  if (!FindEmbeddedData(name, data, size)) throw EResNotFound(u"Resource " + name + u" not found");
  SetPointer(const_cast<void*>(data), static_cast<std::int64_t>(size));
}

TEmbeddedStream::~TEmbeddedStream() = default;

std::int64_t TEmbeddedStream::Write(const void* buffer, std::int64_t count) {
  throw EStreamError(u"Can't write to a read-only resource stream");
}

}  // namespace platform

// IStreamPersist: an object that writes itself to a stream and reads itself
// back (graphics and pictures). Whoever holds one can take its bytes without
// knowing its class: a data-access parameter stores them as a blob.
#pragma once

namespace platform {

class TStream;

class IStreamPersist {
 public:
  virtual ~IStreamPersist() = default;

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
};

}  // namespace platform

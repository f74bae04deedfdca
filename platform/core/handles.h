// The process-wide table of object handles. Objects travel in Variants as
// 32-bit signed integers; on 64 bits an address does not fit, so each object
// gets a handle on first use that stays stable while it lives. 0 is nil, 1 is
// reserved as a marker and never issued, and a handle is not issued again
// until the counter has run through the whole positive range. Every lookup is
// validated: an unknown or dropped handle gives nullptr. Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

// 0 for nullptr; otherwise the object's handle, created on first use.
[[nodiscard]] int32_t HandleOf(const void* object);
// nullptr for 0 and for handles that were never issued or have been dropped.
[[nodiscard]] void* ObjectOfHandle(int32_t handle);
// Forgets the object's handle; called when the object is destroyed. Objects
// without a handle are ignored.
void DropHandle(const void* object);

}  // namespace platform

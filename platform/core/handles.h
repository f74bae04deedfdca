// The process-wide table of object handles. Objects travel in Variants as
// 32-bit signed integers; on 64 bits an address does not fit, so each object
// gets a handle on first use that stays stable while it lives. 0 is nil, 1 is
// reserved as a marker and never issued, and a handle is not issued again
// until the counter has run through the whole positive range. Every lookup is
// validated: an unknown or dropped handle gives nullptr. Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

// What a handle stands for. Class-library objects are kept apart from other
// things with handles (such as connection pools), so that an integer that
// happens to match a pool's handle is never taken for an object.
enum class THandleKind : uint8_t { Thing, Object };

// 0 for nullptr; otherwise the object's handle, created on first use. Asking
// for an Object handle of an address known as a Thing (its memory now holds
// an object) makes it an Object.
[[nodiscard]] int32_t HandleOf(const void* object, THandleKind kind = THandleKind::Thing);
// nullptr for 0, for handles that were never issued or have been dropped,
// and for handles of the other kind.
[[nodiscard]] void* ObjectOfHandle(int32_t handle, THandleKind kind = THandleKind::Thing);
// Forgets the object's handle; called when the object is destroyed. Objects
// without a handle are ignored.
void DropHandle(const void* object);

}  // namespace platform

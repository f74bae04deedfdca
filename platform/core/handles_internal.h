// Test access to the handle table's counter.
#pragma once

#include <cstdint>

namespace platform::detail {

// The next handle HandleOf will try (wrap-around tests).
void SetNextHandle(int32_t handle);

}  // namespace platform::detail

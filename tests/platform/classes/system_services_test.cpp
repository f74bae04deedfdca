/*
 * Checks the tick, id and environment functions against the host: both tick counts advance
 * together, the ids agree with getpid, and non-ASCII text in a variable arrives unchanged.
 */
#include "platform/classes/system_services.h"

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/classes/scratch_dir.h"

namespace platform {
namespace {

TEST(SystemServices, TickCountsAdvanceTogether) {
  const uint64_t t64 = GetTickCount64();
  const uint32_t t32 = GetTickCount();
  // Unsigned subtraction keeps this true across a wrap: a low half of 0xFFFFFFFF followed by a
  // 32-bit count of 4 gives 5, still below 1000.
  EXPECT_EQ(static_cast<uint32_t>(t32 - static_cast<uint32_t>(t64)) < 1000u, true) << "32-bit form is the low half";
  Sleep(20);
  EXPECT_GE(GetTickCount64() - t64, 20u);
  EXPECT_GE(static_cast<uint32_t>(GetTickCount() - t32), 20u) << "difference modulo 2^32";
}

TEST(SystemServices, ProcessAndThreadIds) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentProcessId()) << "the main thread's id is the process id";
  uint32_t other = 0;
  // Joining the temporary thread before `other` is read keeps the plain integer free of a data
  // race.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetCurrentThreadId());
}

TEST(SystemServices, EnvironmentVariable) {
  testing::ScopedEnv set("KVD_TEST_VALUE", "Здраво");
  testing::ScopedEnv unset("KVD_TEST_MISSING", nullptr);
  EXPECT_EQ(GetEnvironmentVariable(u"KVD_TEST_VALUE"), u"Здраво");
  EXPECT_EQ(GetEnvironmentVariable(u"KVD_TEST_MISSING"), String());
}

}  // namespace
}  // namespace platform

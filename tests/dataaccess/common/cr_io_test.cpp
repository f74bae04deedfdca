/*
 * Tests how TCRVio's Read and Write build on the two raw calls a subclass supplies, ReadNoWait and
 * WriteNoWait. CountingVio plays the transport: it logs the size of every read request and counts
 * the write calls, so a test can tell from the log whether bytes came out of the read-ahead or
 * straight from the transport. The read tests call Connect before their first Read.
 */
#include "dataaccess/common/cr_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/sysexcept.h"

namespace {

// Serves a fixed byte pattern, recording every single-call read; writes
// accept `write_limit` bytes per call (0: none at all).
class CountingVio : public dataaccess::TCRVio {
 public:
  explicit CountingVio(size_t available) : available_(available) {}
  int GetTimeout() const override { return 0; }
  void SetTimeout(int) override {}
  void Close() override {}
  int ReadNoWait(uint8_t* buffer, int offset, int count) override {
    read_sizes.push_back(count);
    // Once the available bytes run out the result is short and then 0, which is how a test reaches
    // the end of the stream.
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), available_ - served_));
    // Each byte is its stream position modulo 256, so a skipped or repeated stretch shows up in
    // the values.
    for (int i = 0; i < n; ++i) buffer[offset + i] = static_cast<uint8_t>((served_ + i) & 0xFF);
    served_ += static_cast<size_t>(n);
    return n;
  }
  int WriteNoWait(const uint8_t*, int, int count) override {
    ++write_calls;
    return std::min(count, write_limit);
  }
  std::vector<int> read_sizes;
  int write_calls = 0;
  int write_limit = 0;

 private:
  size_t available_;
  size_t served_ = 0;
};

TEST(CRVio, SmallReadsAreServedFromTheReadAhead) {
  CountingVio vio(100000);
  vio.Connect();
  uint8_t buf[10];
  EXPECT_EQ(vio.Read(buf, 0, 10), 10);
  ASSERT_EQ(vio.read_sizes, std::vector<int>{dataaccess::TCRVio::kReadAheadSize});
  EXPECT_EQ(vio.Read(buf, 0, 10), 10);
  EXPECT_EQ(vio.read_sizes.size(), 1u);  // no second transport call
  EXPECT_EQ(buf[0], 10);                 // the stream goes on where it stopped
}

TEST(CRVio, LargeReadsGoStraightIntoTheCallersBuffer) {
  CountingVio vio(200000);
  vio.Connect();
  std::vector<uint8_t> buf(100000);
  EXPECT_EQ(vio.Read(buf.data(), 0, 100000), 100000);
  ASSERT_FALSE(vio.read_sizes.empty());
  EXPECT_EQ(vio.read_sizes[0], 100000);  // not through the read-ahead
  EXPECT_EQ(buf[99999], 99999 & 0xFF);
}

TEST(CRVio, ReadEndsShortAtEndOfStream) {
  CountingVio vio(5);
  vio.Connect();
  uint8_t buf[10];
  EXPECT_EQ(vio.Read(buf, 0, 10), 5);
}

TEST(CRVio, WriteGivesUpAfterThreeEmptyCalls) {
  CountingVio vio(0);
  uint8_t data[8] = {};
  EXPECT_EQ(vio.Write(data, 0, 8), 0);
  EXPECT_EQ(vio.write_calls, 3);
  vio.write_limit = 3;
  vio.write_calls = 0;
  // With 3 bytes taken per call, the 8 bytes go out as 3, 3 and 2.
  EXPECT_EQ(vio.Write(data, 0, 8), 8);  // partial writes are continued
  EXPECT_EQ(vio.write_calls, 3);
}

TEST(CRVio, BaseWaitForDataIsAnAssertion) {
  CountingVio vio(0);
  EXPECT_THROW(vio.WaitForData(1), platform::EAssertionFailed);
}

}  // namespace

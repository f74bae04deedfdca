/*
 * Builds counted reads and writes from single transport calls that may move fewer bytes than
 * asked. Read drains the read-ahead buffer, refills it for a small remainder and reads larger ones
 * straight into the caller's memory. Both Read and Write can stop short, so callers must compare
 * the returned count with the requested one.
 */
#include "dataaccess/common/cr_io.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/sysexcept.h"

namespace dataaccess {

namespace {
constexpr int kDirectReadThreshold = 2048;
constexpr int kWriteAttempts = 3;
void SleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
}  // namespace

TCRVio::TCRVio() = default;
TCRVio::~TCRVio() = default;

void TCRVio::Connect() {
  buffer_len_ = 0;
  buffer_pos_ = 0;
  buffer_.assign(kReadAheadSize, 0);
}

int TCRVio::Read(uint8_t* buffer, int offset, int count) {
  int done = 0;
  auto from_read_ahead = [&] {
    int n = std::min(buffer_len_ - buffer_pos_, count - done);
    if (n > 0) {
      std::memcpy(buffer + offset + done, buffer_.data() + buffer_pos_, n);
      buffer_pos_ += n;
      done += n;
    }
    if (buffer_pos_ >= buffer_len_) buffer_len_ = buffer_pos_ = 0;
  };
  from_read_ahead();
  if (done == count) return done;
  // For example, a 4-byte request whose refill fetches 100 bytes leaves 96 for later calls. The
  // buffer has no size before Connect.
  if (count - done < kDirectReadThreshold && !buffer_.empty()) {
    int n = ReadNoWait(buffer_.data(), 0, static_cast<int>(buffer_.size()));
    if (n > 0) {
      buffer_len_ = n;
      buffer_pos_ = 0;
      from_read_ahead();
    }
  }
  while (done < count) {
    int n = ReadNoWait(buffer, offset + done, count - done);
    if (n <= 0) {
      SleepBriefly();
      break;
    }
    done += n;
  }
  return done;
}

int TCRVio::Write(const uint8_t* buffer, int offset, int count) {
  int done = 0;
  int empty_writes = 0;
  while (done < count) {
    int n = WriteNoWait(buffer, offset + done, count - done);
    if (n > 0) {
      done += n;
      continue;
    }
    // Counted over the whole call: progress in between does not reset it.
    if (++empty_writes >= kWriteAttempts) break;
    SleepBriefly();
  }
  return done;
}

bool TCRVio::WaitForData(int) { platform::AssertFailed("CRVio", __LINE__); }

bool TCRVio::WaitForData(int timeout, int) { return WaitForData(timeout); }

}  // namespace dataaccess

/*
 * Checks the TCP transport without any peer: how its socket errors are worded, and what an
 * unconnected transport does when used.
 */
#include "dataaccess/postgresql/cr_vio_tcp.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(CRVioTcp, SocketErrorTextNamesThePeerAndTheSystemsReason) {
  // The preposition follows the operation: "read" takes "from", while "connect" and "write" take
  // "to".
  struct Case {
    const char* operation;
    int error;
    std::u16string text;
  } cases[] = {{"connect", ECONNREFUSED, u"Socket error on connect to 127.0.0.5:5432: Connection refused"},
               {"read", ETIMEDOUT, u"Socket error on read from 127.0.0.5:5432: Connection timed out"},
               {"write", EPIPE, u"Socket error on write to 127.0.0.5:5432: Broken pipe"}};
  for (const auto& c : cases) EXPECT_EQ(pg::SocketErrorText(c.operation, "127.0.0.5", 5432, c.error), c.text);
}

TEST(CRVioTcp, ClosedTransportFailsReadsAndWritesWithoutRaising) {
  pg::TCRVioTcp vio("127.0.0.1", 1);
  uint8_t b[4] = {};
  // Connect was not called, so the read returns 0 and leaves EBADF's text in LastError.
  EXPECT_EQ(vio.ReadNoWait(b, 0, 4), 0);
  EXPECT_EQ(vio.LastError(), u"Socket error on read from 127.0.0.1:1: Bad file descriptor");
  EXPECT_EQ(vio.Write(b, 0, 4), 0);
  // Unlike reads and writes, waiting throws here.
  EXPECT_THROW(vio.WaitForData(0), pg::SocketException);
  EXPECT_EQ(vio.GetTimeout(), 30);
}

}  // namespace

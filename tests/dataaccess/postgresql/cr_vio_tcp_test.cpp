#include "dataaccess/postgresql/cr_vio_tcp.h"

#include <gtest/gtest.h>

namespace {

TEST(CRVioTcp, SocketErrorTextShowsTheNumberInDecimalAndHex) {
  struct Case {
    int error;
    std::u16string text;
  } cases[] = {{111, u"Socket error on connect. WSAGetLastError return 111($6F)"},
               {10061, u"Socket error on connect. WSAGetLastError return 10061($274D)"},
               // resolver codes are negative: hex shows the 32-bit pattern
               {-2, u"Socket error on connect. WSAGetLastError return -2($FFFFFFFE)"}};
  for (const auto& c : cases) EXPECT_EQ(pg::SocketErrorText("connect", c.error), c.text);
}

TEST(CRVioTcp, ClosedTransportFailsReadsAndWritesWithoutRaising) {
  pg::TCRVioTcp vio("127.0.0.1", 1);
  uint8_t b[4] = {};
  EXPECT_EQ(vio.ReadNoWait(b, 0, 4), 0);
  EXPECT_EQ(vio.LastError(), u"Socket error on read. WSAGetLastError return 9($9)");
  EXPECT_EQ(vio.Write(b, 0, 4), 0);
  EXPECT_THROW(vio.WaitForData(0), pg::SocketException);
  EXPECT_EQ(vio.GetTimeout(), 30);
}

}  // namespace

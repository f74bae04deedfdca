// The PostgreSQL provider against the test cluster: the socket under a
// connection.
#include "dataaccess/components/postgresql_uni_provider.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

// The socket is the one connected to the server; a closed connection has
// none to give.
TEST(PgProviderTest, GetSocketIsTheConnectionsTcpSocket) {
  KVD_REQUIRE_PG(pg);
  uni::TUniConnection c(nullptr);
  unitest::ConfigureUni(c, pg);
  EXPECT_THROW((void)uni::TPostgreSQLUniProvider::GetSocket(c), platform::EAssertionFailed);
  c.Connect();
  const int socket = uni::TPostgreSQLUniProvider::GetSocket(c);
  ASSERT_GE(socket, 0);
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  ASSERT_EQ(getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length), 0);
  EXPECT_EQ(peer.sin_family, AF_INET);
  EXPECT_EQ(ntohs(peer.sin_port), std::stoi(pg.port));
  c.Disconnect();
  EXPECT_THROW((void)uni::TPostgreSQLUniProvider::GetSocket(c), platform::EAssertionFailed);
}

}  // namespace

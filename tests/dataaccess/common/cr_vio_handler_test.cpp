/*
 * Checks that a vio handler passes connecting, reading, writing, timeout and security calls on to
 * a TCRIOHandler, and what it answers before connecting and after closing. The test handler
 * appends written bytes to a string and serves reads from its front, so a write followed by a read
 * makes a full round trip. A second test covers the bare base handler, which refuses to connect or
 * read.
 */
#include "dataaccess/common/cr_vio_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dataaccess/common/cr_io_handler.h"
#include "platform/core/sysexcept.h"

namespace {

using dataaccess::TCRIOHandler;
using dataaccess::TCRVioHandler;
using platform::TObject;

// A handler whose one connection echoes what is written to it.
class EchoHandler : public TCRIOHandler {
 public:
  EchoHandler() : TCRIOHandler(nullptr) {}
  TObject* Connect(const platform::String& server, int port, const platform::String&, const platform::String&,
                   const platform::String&) override {
    connected_to = server + u":" + platform::Utf8ToString(std::to_string(port));
    return &connection_;
  }
  void Disconnect(TObject* handle) override {
    // The handle has to be the very object that Connect returned.
    EXPECT_EQ(handle, &connection_);
    ++disconnects;
  }
  int ReadNoWait(TObject*, uint8_t* buffer, int offset, int count) override {
    // Gives at most what is stored, so an empty store reads as 0 bytes; the erase below leaves the
    // remainder for the next read.
    int n = std::min<int>(count, static_cast<int>(data.size()));
    std::memcpy(buffer + offset, data.data(), static_cast<size_t>(n));
    data.erase(0, static_cast<size_t>(n));
    return n;
  }
  int Read(TObject* h, uint8_t* buffer, int offset, int count) override { return ReadNoWait(h, buffer, offset, count); }
  int Write(TObject*, const uint8_t* buffer, int offset, int count) override {
    data.append(reinterpret_cast<const char*>(buffer) + offset, static_cast<size_t>(count));
    return count;
  }
  int GetTimeout(TObject*) override { return timeout; }
  void SetTimeout(TObject*, int value) override { timeout = value; }
  void SetIsSecure(TObject*, bool value) override { secure = value; }
  bool GetIsSecure(TObject*) override { return secure; }

  platform::String connected_to;
  std::string data;
  int timeout = -1;
  int disconnects = 0;
  bool secure = false;

 private:
  TObject connection_;
};

TEST(CRVioHandler, GoesThroughTheHandlersConnection) {
  EchoHandler handler;
  TCRVioHandler vio(u"tunnel", 5432, &handler, u"", u"", u"");
  vio.SetTimeout(7);  // kept until a connection exists
  vio.SetIsSecure(true);
  // Unlike the timeout, a security setting made before connecting is not reported back, so the
  // test sets it again once connected.
  EXPECT_FALSE(vio.IsSecure());
  vio.Connect();
  EXPECT_EQ(handler.connected_to, u"tunnel:5432");
  EXPECT_EQ(handler.timeout, 7);
  uint8_t out[3] = {'a', 'b', 'c'}, in[3] = {};
  EXPECT_EQ(vio.Write(out, 0, 3), 3);
  EXPECT_EQ(vio.ReadNoWait(in, 0, 3), 3);
  EXPECT_EQ(std::memcmp(in, out, 3), 0);
  vio.SetIsSecure(true);
  EXPECT_TRUE(vio.IsSecure());
  EXPECT_THROW(vio.WriteNoWait(out, 0, 3), platform::EAssertionFailed);
  vio.Close();
  vio.Close();
  // The second Close finds no connection and does not reach the handler.
  EXPECT_EQ(handler.disconnects, 1);
  EXPECT_EQ(vio.ReadNoWait(in, 0, 3), 0);  // closed: nothing moves
}

TEST(CRIOHandler, TheBaseSuppliesNoTransport) {
  TCRIOHandler base(nullptr);
  EXPECT_EQ(base.HandlerType(), u"");
  EXPECT_FALSE(base.GetIsSecure(nullptr));
  EXPECT_THROW(base.Connect(u"h", 1, u"", u"", u""), platform::EAbstractError);
  uint8_t b[1];
  try {
    base.ReadNoWait(nullptr, b, 0, 1);
    FAIL() << "no error";
  } catch (const platform::EAssertionFailed& e) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and allows further text after it.
    EXPECT_EQ(e.Message().rfind(u"Not overriden in an inherited class", 0), 0u);
  }
  // A vio handler cannot be built without a handler to delegate to.
  EXPECT_THROW(TCRVioHandler(u"h", 1, nullptr, u"", u"", u""), platform::EAssertionFailed);
}

}  // namespace

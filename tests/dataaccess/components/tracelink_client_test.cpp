// The trace wire format byte for byte, the socket packer's connect back-off,
// and the client's ring and sender thread against a loopback listener.
#include "dataaccess/components/tracelink_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "dataaccess/components/socket_message_packer.h"
#include "platform/classes/paths.h"
#include "platform/classes/system_services.h"
#include "tests/dataaccess/components/trace_listener.h"

namespace uni {
namespace {

using testing::ClosedPort;
using testing::Connection;
using testing::Frame;
using testing::ReadFrame;
using testing::ReadMessage;
using testing::TraceListener;

// Checks trace messages first as bytes and then as traffic. Small builders make one message of
// each kind, a table pairs them with the hex text they must produce, and a packer connected to a
// loopback listener writes them so that the test can compare and decode what arrives. The client
// tests then queue events, which a sender thread takes from a ring and writes to the same kind of
// listener. Because that thread runs beside the test, the order of steps matters: the target is
// set before the first event, and a test waits for an empty ring or an accepted connection before
// it relies on what was sent.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string digits;
  // Blanks are dropped first, so the table can group its digits by field.
  for (char c : text)
    if (c != ' ') digits += c;
  // Two digits make one byte, so "c3a9" gives 0xc3 and 0xa9. A single digit left at the end is
  // ignored.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::unique_ptr<TMonitorMessage> Finish() {
  auto m = std::make_unique<TEventMessage>();
  // Four different bytes, so a wrong byte order would show: the wire must carry 01 02 03 04.
  m->ProcessId = 0x01020304;
  m->EventType = kEventFinish;
  m->Description = u"ab";
  return m;
}

std::unique_ptr<TMonitorMessage> Startup() {
  auto m = std::make_unique<TStartupMessage>();
  m->ProcessId = 7;
  // Three characters but four bytes in UTF-8, so the length on the wire must be 4 and count bytes.
  m->ExeName = u"\u00e9/x";
  m->Host = u"not written";
  return m;
}

std::unique_ptr<TMonitorMessage> Start() {
  auto m = std::make_unique<TEventStartMessage>();
  m->ProcessId = 10;
  m->EventType = 8;
  m->Description = u"d";
  // This id and the start time have their top bit set, which shows that they pass through as
  // unsigned 32-bit values.
  m->EventID = 0xFFFFFFFE;
  m->StartTime = 0x80000001;
  m->ObjectID = 3;
  m->ObjectName = u"a\u00e9\u0436";  // 3 characters, 5 UTF-8 bytes
  m->ObjectType = 4;
  m->ObjectTypeName = u"T";
  m->ParentID = -1;
  m->ParentType = 1;
  m->ParentTypeName = u"C";
  m->SQL = u"s";
  // A list goes out as its count followed by its items, here 1 and then the four strings of the
  // parameter.
  m->Params = {{u"p", u"Integer", u"IN", u"5"}};
  // The second entry is two UTF-16 units but one character, and must become a single four-byte
  // UTF-8 sequence.
  m->CallStack = {u"x", u"\U0001F600"};
  return m;
}

std::unique_ptr<TMonitorMessage> End() {
  auto m = std::make_unique<TEventEndMessage>();
  m->ProcessId = 10;
  m->EventType = 16;
  m->EventID = 2;
  m->EndTime = 5;
  m->Failed = true;
  m->ErrorText = u"e";
  // Empty strings still take up their length field, so three zero lengths follow the name.
  m->Params = {{u"a", u"", u"", u""}};
  m->RowsAffected = -1;
  return m;
}

struct WireCase {
  const char* name;
  // A function rather than a message, so the table owns no messages and each call builds a fresh
  // one.
  std::function<std::unique_ptr<TMonitorMessage>()> make;
  const char* bytes;
};

// Integers are four bytes, highest byte first, and a string is its byte length followed by UTF-8
// without a terminator. In the first row that reads as type 1, process 01020304, event type 1,
// length 2 and then 6162 for "ab".
const WireCase kWire[] = {
    {"finish: type 1, process, event type, description", Finish,
     "00000001 01020304 00000001 00000002 6162"},
    {"startup: event type 0, empty description, exe name; Host is not written", Startup,
     "00000002 00000007 00000000 00000000 00000004 c3a92f78"},
    {"event start: unsigned ids, 5-byte name, parameters, call stack with a surrogate pair", Start,
     "00000004 0000000a 00000008 00000001 64"
     " fffffffe 80000001 00000003 00000005 61c3a9d0b6 00000004 00000001 54"
     " ffffffff 00000000 00000001 00000001 43 00000001 73"
     " 00000001 00000001 70 00000007 496e7465676572 00000002 494e 00000001 35"
     " 00000002 00000001 78 00000004 f09f9880"},
    {"event end: failed as 1, parameters before rows affected", End,
     "00000005 0000000a 00000010 00000000 00000002 00000005 00000001 00000001 65"
     " 00000001 00000001 61 00000000 00000000 00000000 ffffffff"},
};

// A packer and the listener's end of its connection. The listener is declared first, as the
// constructor needs its port and it has to outlive the link built on it.
struct PackerLink {
  TraceListener listener;
  TSocketMessagePacker packer;
  std::unique_ptr<Connection> conn;

  PackerLink() {
    packer.SetHost(u"127.0.0.1");
    packer.SetPort(listener.Port());
    // The connection completes in the listener's backlog, so Open can return before Accept is
    // called and one thread is enough. A failure throws because ASSERT can't be used in a
    // constructor.
    if (!packer.Open()) throw std::runtime_error("packer did not connect");
    conn = listener.Accept();
  }
};

TEST(SocketMessagePacker, FramesMatchTheWireTable) {
  PackerLink link;
  for (const WireCase& c : kWire) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> expected = Hex(c.bytes);
    std::unique_ptr<TMonitorMessage> msg = c.make();
    link.packer.WriteMessage(*msg);
    EXPECT_EQ(link.conn->In().ReadBytes(expected.size()), expected);

    // Read decodes the same layout: the decoded message writes the same bytes.
    link.packer.WriteMessage(*msg);
    Frame decoded = ReadFrame(link.conn->In());
    // Sending the decoded message again checks Read against the table without comparing field by
    // field: a field lost or misread would change the bytes.
    link.packer.WriteMessage(*decoded.msg);
    EXPECT_EQ(link.conn->In().ReadBytes(expected.size()), expected);
  }
  EXPECT_TRUE(link.packer.CheckActive());
  // CheckActive tests the link by sending a probe, which is a bare type number 6 with no body.
  EXPECT_EQ(link.conn->In().ReadBytes(4), Hex("00000006"));
  link.packer.Close();
  EXPECT_FALSE(link.packer.IsActive());
  EXPECT_TRUE(link.conn->In().AtEnd()) << "nothing beyond the frames";
}

TEST(SocketMessagePacker, FrameLargerThanTheBufferArrivesWhole) {
  PackerLink link;
  TEventStartMessage big;
  // Multi-byte characters straddle the 32 KB pieces.
  for (int i = 0; i < 30000; ++i) big.SQL += u"\u0436x\u00e9";
  // Each parameter takes 36 bytes, four lengths and 20 characters, so the list adds 108,000 bytes
  // to the 150,000 of the SQL text.
  big.Params.assign(3000, TMsgSQLParam{u"name", u"String[3]", u"IN", u"'abc'"});
  link.packer.WriteMessage(big);
  link.packer.WriteMessage(*Finish());

  Frame f = ReadFrame(link.conn->In());
  ASSERT_EQ(f.type, kMsgEventStart);
  EXPECT_EQ(f.As<TEventStartMessage>().SQL, big.SQL);
  EXPECT_EQ(f.As<TEventStartMessage>().Params.size(), 3000u);
  EXPECT_EQ(ReadFrame(link.conn->In()).As<TEventMessage>().Description, u"ab") << "the next frame is in step";
}

TEST(SocketMessagePacker, FailedOpenBacksOffUntilTheReconnectTimeout) {
  uint16_t port = ClosedPort();
  TSocketMessagePacker packer;
  packer.SetHost(u"127.0.0.1");
  packer.SetPort(port);
  packer.SetReconnectTimeout(600000);
  EXPECT_FALSE(packer.Open()) << "nothing listens";

  // From here on a connection would succeed, so the next refusal can come from the back-off alone.
  TraceListener listener(port);
  EXPECT_FALSE(packer.Open()) << "within the back-off";
  EXPECT_FALSE(listener.HasPending()) << "no connection was attempted";

  // With a timeout of zero the earlier failure no longer holds back the next attempt.
  packer.SetReconnectTimeout(0);
  EXPECT_TRUE(packer.Open());
  EXPECT_TRUE(listener.HasPending());
}

// ---------------------------------------------------------------------------

void WaitDrained(const TTracelink& t) {
  // Polls about once a millisecond, up to some ten seconds. An empty ring means that the sender is
  // done with the messages, not that they arrived: without a monitor they are dropped.
  for (int i = 0; i < testing::kWaitMs && t.QueuedCount() != 0; ++i) platform::Sleep(1);
  // ASSERT leaves this helper but not the test that called it, so the test goes on after the
  // failure.
  ASSERT_EQ(t.QueuedCount(), 0) << "the sender thread did not drain the ring";
}

void Aim(TTracelink& t, uint16_t port) {
  t.SetHost(u"127.0.0.1");
  t.SetPort(port);
}

// Leaves the id unset. SendEventStart writes the id it issues back into the event, which is why
// the tests pass named variables.
TMonitorEvent Event(int32_t type, const String& description) {
  TMonitorEvent e;
  e.EventType = type;
  e.Description = description;
  return e;
}

TEST(Tracelink, SendsStartupEventsAndFinishOverOneLink) {
  TraceListener listener;
  TTracelink t;
  Aim(t, listener.Port());
  t.SetCaption(u"Merovex");
  t.Startup();

  TMonitorEvent first = Event(10, u"execute");
  first.ObjectID = 42;
  first.ObjectName = u"Query1";
  first.SQL = u"select 1";
  first.Params = {{u"p", u"Integer", u"IN", u"5"}};
  first.CallStack = {u"frame"};
  t.SendEventStart(first);
  TMonitorEvent second = Event(2, u"connect");
  t.SendEventStart(second);
  // The same event is used again for its end, so it carries the id from its start and the two can
  // be joined.
  first.RowsAffected = 3;
  t.SendEventEnd(first);
  TMonitorEvent no_id = Event(16, u"error");
  no_id.Failed = true;
  no_id.ErrorText = u"boom";
  t.SendEventEnd(no_id);
  t.Finish();

  auto conn = listener.Accept();
  auto& in = conn->In();
  std::vector<Frame> frames;
  while (!in.AtEnd()) frames.push_back(ReadFrame(in));

  // The types are 2 for startup, 4 for an event start, 5 for an event end, 1 for finish and 6 for
  // a probe. That makes 1 + 4 * 3 + 2 = 15 frames, with the messages at 0, 3, 6, 9, 12 and 14.
  std::vector<int32_t> types;
  for (const Frame& f : frames) types.push_back(f.type);
  // Each message after the first is preceded by the two probes of the
  // send decision; the finish message by one, and the link closes after it.
  EXPECT_EQ(types, (std::vector<int32_t>{2, 6, 6, 4, 6, 6, 4, 6, 6, 5, 6, 6, 5, 6, 1}));
  // Stops the test here if the count is off, as the lines below index into the frames.
  ASSERT_EQ(types.size(), 15u);

  const auto& startup = frames[0].As<TStartupMessage>();
  EXPECT_EQ(startup.ProcessId, platform::GetCurrentProcessId());
  EXPECT_EQ(startup.EventType, kEventStartup);
  EXPECT_EQ(startup.Description, u"Merovex monitoring is started");
  EXPECT_EQ(startup.ExeName, platform::ParamStr(0));

  const auto& start = frames[3].As<TEventStartMessage>();
  EXPECT_EQ(start.EventID, 1u);
  EXPECT_EQ(start.EventType, 10);
  EXPECT_EQ(start.Description, u"execute");
  EXPECT_EQ(start.ObjectID, 42);
  EXPECT_EQ(start.ObjectName, u"Query1");
  EXPECT_EQ(start.SQL, u"select 1");
  ASSERT_EQ(start.Params.size(), 1u);
  EXPECT_EQ(start.Params[0].Value, u"5");
  EXPECT_EQ(start.CallStack, std::vector<String>{u"frame"});
  EXPECT_EQ(frames[6].As<TEventStartMessage>().EventID, 2u);

  const auto& end = frames[9].As<TEventEndMessage>();
  EXPECT_EQ(end.EventID, 1u) << "joined to its start";
  EXPECT_EQ(end.RowsAffected, 3);
  EXPECT_FALSE(end.Failed);
  const auto& error = frames[12].As<TEventEndMessage>();
  EXPECT_EQ(error.EventID, 2u) << "id 0 takes the latest id issued";
  EXPECT_TRUE(error.Failed);
  EXPECT_EQ(error.ErrorText, u"boom");

  const auto& finish = frames[14].As<TEventMessage>();
  EXPECT_EQ(finish.EventType, kEventFinish);
  EXPECT_EQ(finish.Description, u"Merovex monitoring is finished");
}

TEST(Tracelink, NewLinkToALateMonitorStartsWithTheStartupMessage) {
  uint16_t port = ClosedPort();
  TTracelink t;
  Aim(t, port);
  t.SetReconnectTimeout(0);
  TMonitorEvent lost = Event(10, u"lost");
  t.SendEvent(lost);
  // The lost event must be gone before the port opens, or it could still reach the new listener.
  WaitDrained(t);

  TraceListener listener(port);
  TMonitorEvent seen = Event(10, u"seen");
  t.SendEventStart(seen);
  auto conn = listener.Accept();
  // ReadFrame is used instead of ReadMessage, so a probe ahead of the startup message would fail
  // the test instead of being skipped.
  EXPECT_EQ(ReadFrame(conn->In()).type, kMsgStartup);
  Frame f = ReadFrame(conn->In());
  ASSERT_EQ(f.type, kMsgEventStart);
  EXPECT_EQ(f.As<TEventStartMessage>().Description, u"seen");
  EXPECT_EQ(f.As<TEventStartMessage>().EventID, 2u) << "end messages take no id of their own";
}

TEST(Tracelink, FinishWithoutAnOpenLinkIsNotSentAndOpensNone) {
  // Something does listen here, so a connection opened by Finish would succeed and show up as
  // pending.
  TraceListener listener;
  TTracelink t;
  Aim(t, listener.Port());
  t.Finish();
  WaitDrained(t);
  EXPECT_FALSE(listener.HasPending());
}

// Bytes that cannot all sit in the socket buffers of a peer that does not
// read, so that sending them keeps the sender thread busy.
size_t BlockingSize() {
  // Stands in when the system file can't be read.
  size_t wmem = 4 << 20;
  std::ifstream f("/proc/sys/net/ipv4/tcp_wmem");
  size_t lo, def, hi;
  if (f >> lo >> def >> hi) wmem = hi;
  // Twice the largest send buffer plus 4 MiB, so a limit of 4 MiB gives 12 MiB. The tests fill the
  // text with a one-byte character, which makes its length equal to its size on the wire.
  return 2 * wmem + (4 << 20);
}

TEST(Tracelink, FullRingDropsNewMessages) {
  TraceListener listener(0, 4096);
  TTracelink t;
  Aim(t, listener.Port());
  // Long enough that the sender doesn't give up on the big message while the test fills the ring.
  t.SetSendTimeout(600000);
  TMonitorEvent big = Event(10, u"big");
  big.SQL.assign(BlockingSize(), u'x');
  t.SendEventStart(big);
  big.SQL.clear();
  auto conn = listener.Accept();

  // The big message stays in its slot until the peer reads it.
  for (int i = 1; i < TTracelink::kCacheSize - 1; ++i) {
    TMonitorEvent e = Event(10, u"kept");
    t.SendEventStart(e);
  }
  // The ring holds one message fewer than it has slots: the big one and kCacheSize - 2 small ones
  // fill it. The startup message went over the link too but takes no slot.
  EXPECT_EQ(t.QueuedCount(), TTracelink::kCacheSize - 1);
  TMonitorEvent dropped = Event(10, u"dropped");
  t.SendEventStart(dropped);
  EXPECT_EQ(t.QueuedCount(), TTracelink::kCacheSize - 1) << "the 1001st message has no slot";

  auto& in = conn->In();
  EXPECT_EQ(ReadMessage(in).type, kMsgStartup);
  EXPECT_EQ(ReadMessage(in).As<TEventStartMessage>().Description, u"big");
  for (int i = 1; i < TTracelink::kCacheSize - 1; ++i)
    ASSERT_EQ(ReadMessage(in).As<TEventStartMessage>().Description, u"kept") << i;
  TMonitorEvent after = Event(10, u"after");
  t.SendEventStart(after);
  Frame next = ReadMessage(in);
  EXPECT_EQ(next.As<TEventStartMessage>().Description, u"after");
  EXPECT_EQ(next.As<TEventStartMessage>().EventID, dropped.EventID + 1) << "the dropped message still took its id";
}

TEST(Tracelink, ReopensAfterTheMonitorClosesTheLink) {
  TraceListener listener;
  TTracelink t;
  Aim(t, listener.Port());
  t.SetReconnectTimeout(0);
  TMonitorEvent e = Event(10, u"one");
  t.SendEventStart(e);
  auto first = listener.Accept();
  EXPECT_EQ(ReadMessage(first->In()).type, kMsgStartup);
  EXPECT_EQ(ReadMessage(first->In()).As<TEventStartMessage>().Description, u"one");
  first->Close();

  // A message or two may go into the closed link before the probes notice.
  for (int i = 0; i < 50 && !listener.HasPending(); ++i) {
    TMonitorEvent next = Event(10, u"again");
    t.SendEventStart(next);
    // Draining in each round makes the sender handle the message, probes included, before the test
    // looks for a new connection.
    WaitDrained(t);
  }
  auto second = listener.Accept();
  EXPECT_EQ(ReadMessage(second->In()).type, kMsgStartup) << "a new link starts with the startup message";
  EXPECT_EQ(ReadMessage(second->In()).As<TEventStartMessage>().Description, u"again");
}

TEST(Tracelink, DestructionStopsASenderBlockedOnAPeerThatDoesNotRead) {
  TraceListener listener(0, 4096);
  // Held by pointer so that the test can destroy the client at a chosen moment, while the
  // connection is still open.
  auto t = std::make_unique<TTracelink>();
  Aim(*t, listener.Port());
  TMonitorEvent big = Event(10, u"big");
  big.SQL.assign(BlockingSize(), u'x');
  t->SendEventStart(big);
  // Once the connection is there the sender is at work on the big message, so the small ones queue
  // up behind it.
  auto conn = listener.Accept();
  for (int i = 0; i < 100; ++i) {
    TMonitorEvent e = Event(10, u"queued");
    t->SendEventStart(e);
  }
  t.reset();  // joins the sender; a hang here fails the test by its time-out
  EXPECT_FALSE(listener.HasPending()) << "the queued messages were not sent over a new link";
}

}  // namespace
}  // namespace uni

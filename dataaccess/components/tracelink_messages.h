// The trace messages sent to the external monitoring program, and the
// packer interfaces they write themselves through. A frame is the message
// type followed by the message's fields, parent fields first; integers are
// signed 32-bit big-endian, strings a 32-bit byte count and that many bytes
// of UTF-8. The socket packer (socket_message_packer.h) sends frames over
// TCP; the Read operations decode the same layout for a receiver.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/ustring.h"

namespace uni {

using platform::AnsiString;
using platform::String;

// Message types of the frames.
inline constexpr int32_t kMsgEvent = 1;    // finish
inline constexpr int32_t kMsgStartup = 2;
inline constexpr int32_t kMsgEventStart = 4;
inline constexpr int32_t kMsgEventEnd = 5;
inline constexpr int32_t kMsgProbe = 6;    // a frame of this integer alone

// Event types carried in EventType: 0 startup, 1 finish; 2..16 monitor events.
inline constexpr int32_t kEventStartup = 0;
inline constexpr int32_t kEventFinish = 1;

struct TMsgSQLParam {
  String Name;
  String DataType;
  String ParamType;
  String Value;
};
using TMsgSQLParams = std::vector<TMsgSQLParam>;

class TMessagePacker {
 public:
  virtual ~TMessagePacker() = default;
  virtual void WriteByte(uint8_t value) = 0;
  virtual void WriteInteger(int32_t value) = 0;
  // The UTF-8 byte count, then the bytes.
  virtual void WriteString(const String& value) = 0;
};

class TMessageUnPacker {
 public:
  virtual ~TMessageUnPacker() = default;
  virtual uint8_t ReadByte() = 0;
  virtual int32_t ReadInteger() = 0;
  virtual String ReadString() = 0;
};

class TMonitorMessage {
 public:
  explicit TMonitorMessage(int32_t message_type) : MessageType(message_type) {}
  virtual ~TMonitorMessage() = default;

  // The fields after the leading message type (written by the packer's
  // caller), parent fields first.
  virtual void Write(TMessagePacker& packer) const;
  virtual void Read(TMessageUnPacker& unpacker);

  int32_t MessageType;
  uint32_t ProcessId = 0;
};

// Message type 1; as such it is the finish message.
class TEventMessage : public TMonitorMessage {
 public:
  TEventMessage() : TMonitorMessage(kMsgEvent) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageUnPacker& unpacker) override;

  int32_t EventType = 0;
  String Description;

 protected:
  explicit TEventMessage(int32_t message_type) : TMonitorMessage(message_type) {}
};

class TStartupMessage : public TEventMessage {
 public:
  TStartupMessage() : TEventMessage(kMsgStartup) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageUnPacker& unpacker) override;

  String ExeName;
  // Receiver side; never written.
  String Host;
};

class TEventStartMessage : public TEventMessage {
 public:
  TEventStartMessage() : TEventMessage(kMsgEventStart) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageUnPacker& unpacker) override;

  uint32_t EventID = 0;
  uint32_t StartTime = 0;  // tick count
  int32_t ObjectID = 0;
  String ObjectName;
  int32_t ObjectType = 0;
  String ObjectTypeName;
  int32_t ParentID = 0;
  String ParentName;
  int32_t ParentType = 0;
  String ParentTypeName;
  String SQL;
  TMsgSQLParams Params;
  std::vector<String> CallStack;
};

class TEventEndMessage : public TEventMessage {
 public:
  TEventEndMessage() : TEventMessage(kMsgEventEnd) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageUnPacker& unpacker) override;

  uint32_t EventID = 0;
  uint32_t EndTime = 0;  // tick count
  bool Failed = false;
  String ErrorText;
  TMsgSQLParams Params;
  int32_t RowsAffected = 0;
};

}  // namespace uni

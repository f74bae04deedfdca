// Writing and reading the fields of the trace messages.
#include "dataaccess/components/tracelink_messages.h"

#include "platform/core/sysexcept.h"

namespace uni {

namespace {

// The count goes first because entries carry no end mark. One parameter is written as the integer
// 1 and four strings, an empty list as the integer 0 alone. ReadParams takes the strings in this
// same order.
void WriteParams(TMessagePacker& packer, const TMsgSQLParams& params) {
  packer.WriteInteger(static_cast<int32_t>(params.size()));
  for (const TMsgSQLParam& p : params) {
    packer.WriteString(p.Name);
    packer.WriteString(p.DataType);
    packer.WriteString(p.ParamType);
    packer.WriteString(p.Value);
  }
}

// A count read from the wire; the entries are read one by one, so a large
// count costs nothing until its bytes arrive.
int32_t ReadCount(TMessageUnPacker& unpacker) {
  int32_t count = unpacker.ReadInteger();
  // The loops of the callers run while i > 0, so a negative count would otherwise pass as an empty
  // list.
  if (count < 0) throw platform::EReadError(u"Invalid trace message: negative count");
  return count;
}

void ReadParams(TMessageUnPacker& unpacker, TMsgSQLParams& params) {
  // Entries are appended below, so a message object read a second time would otherwise keep its
  // old parameters.
  params.clear();
  for (int32_t i = ReadCount(unpacker); i > 0; --i) {
    TMsgSQLParam p;
    p.Name = unpacker.ReadString();
    p.DataType = unpacker.ReadString();
    p.ParamType = unpacker.ReadString();
    p.Value = unpacker.ReadString();
    params.push_back(std::move(p));
  }
}

}  // namespace

// The cast keeps the 32 bits: process id 4000000000 travels as -294967296, and Read's cast turns
// it back.
void TMonitorMessage::Write(TMessagePacker& packer) const { packer.WriteInteger(static_cast<int32_t>(ProcessId)); }

void TMonitorMessage::Read(TMessageUnPacker& unpacker) { ProcessId = static_cast<uint32_t>(unpacker.ReadInteger()); }

// Fields carry no names or tags on the wire, so a change of order or type in a Write here needs
// the same change in the matching Read.
void TEventMessage::Write(TMessagePacker& packer) const {
  TMonitorMessage::Write(packer);
  packer.WriteInteger(EventType);
  packer.WriteString(Description);
}

void TEventMessage::Read(TMessageUnPacker& unpacker) {
  TMonitorMessage::Read(unpacker);
  EventType = unpacker.ReadInteger();
  Description = unpacker.ReadString();
}

void TStartupMessage::Write(TMessagePacker& packer) const {
  TEventMessage::Write(packer);
  packer.WriteString(ExeName);
}

void TStartupMessage::Read(TMessageUnPacker& unpacker) {
  TEventMessage::Read(unpacker);
  ExeName = unpacker.ReadString();
}

// EventID and StartTime are unsigned and go out as signed integers of the same bits. The parameter
// list and the call stack each bring their own count, so their lengths may vary without a total
// for the message.
void TEventStartMessage::Write(TMessagePacker& packer) const {
  TEventMessage::Write(packer);
  packer.WriteInteger(static_cast<int32_t>(EventID));
  packer.WriteInteger(static_cast<int32_t>(StartTime));
  packer.WriteInteger(ObjectID);
  packer.WriteString(ObjectName);
  packer.WriteInteger(ObjectType);
  packer.WriteString(ObjectTypeName);
  packer.WriteInteger(ParentID);
  packer.WriteString(ParentName);
  packer.WriteInteger(ParentType);
  packer.WriteString(ParentTypeName);
  packer.WriteString(SQL);
  WriteParams(packer, Params);
  packer.WriteInteger(static_cast<int32_t>(CallStack.size()));
  for (const String& entry : CallStack) packer.WriteString(entry);
}

void TEventStartMessage::Read(TMessageUnPacker& unpacker) {
  TEventMessage::Read(unpacker);
  EventID = static_cast<uint32_t>(unpacker.ReadInteger());
  StartTime = static_cast<uint32_t>(unpacker.ReadInteger());
  ObjectID = unpacker.ReadInteger();
  ObjectName = unpacker.ReadString();
  ObjectType = unpacker.ReadInteger();
  ObjectTypeName = unpacker.ReadString();
  ParentID = unpacker.ReadInteger();
  ParentName = unpacker.ReadString();
  ParentType = unpacker.ReadInteger();
  ParentTypeName = unpacker.ReadString();
  SQL = unpacker.ReadString();
  ReadParams(unpacker, Params);
  // As with the parameters, entries are appended, so the old stack has to go first.
  CallStack.clear();
  for (int32_t i = ReadCount(unpacker); i > 0; --i) CallStack.push_back(unpacker.ReadString());
}

void TEventEndMessage::Write(TMessagePacker& packer) const {
  TEventMessage::Write(packer);
  packer.WriteInteger(static_cast<int32_t>(EventID));
  packer.WriteInteger(static_cast<int32_t>(EndTime));
  // The flag takes a whole integer, 1 or 0; the reader accepts anything but 0 as failed.
  packer.WriteInteger(Failed ? 1 : 0);
  packer.WriteString(ErrorText);
  // The end message has a parameter list of its own, in the layout of the start message.
  WriteParams(packer, Params);
  packer.WriteInteger(RowsAffected);
}

void TEventEndMessage::Read(TMessageUnPacker& unpacker) {
  TEventMessage::Read(unpacker);
  EventID = static_cast<uint32_t>(unpacker.ReadInteger());
  EndTime = static_cast<uint32_t>(unpacker.ReadInteger());
  Failed = unpacker.ReadInteger() != 0;
  ErrorText = unpacker.ReadString();
  ReadParams(unpacker, Params);
  RowsAffected = unpacker.ReadInteger();
}

}  // namespace uni

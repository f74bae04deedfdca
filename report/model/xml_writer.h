// The writer of the report engine's XML documents: the header and an item
// tree as text, collected in an 8-bit buffer and written to the stream in
// blocks. Unloaded items are read back from the document's temporary
// stream for the write and dropped again afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes/object.h"

namespace platform {
class TStream;
}

namespace report {

class TqvxXMLItem;

class TqvxXMLWriter : public platform::TObject {
  PLATFORM_CLASS(TqvxXMLWriter, platform::TObject)

 public:
  static constexpr std::size_t kFlushSize = 4096;

  // Writes at the stream's position; the stream stays the caller's.
  explicit TqvxXMLWriter(platform::TStream* stream);
  ~TqvxXMLWriter() override;

  void WriteHeader();
  // Writes the item with its subtree and flushes the buffer.
  void WriteRootItem(TqvxXMLItem* root_item);

  [[nodiscard]] bool AutoIndent() const { return auto_indent_; }
  void SetAutoIndent(bool auto_indent) { auto_indent_ = auto_indent; }
  [[nodiscard]] platform::TStream* TempStream() const { return temp_stream_; }
  void SetTempStream(platform::TStream* temp_stream) { temp_stream_ = temp_stream; }

 private:
  // Ends the line in buffer_ (a line break with AutoIndent) and flushes a
  // full buffer.
  void EndLine();
  void WriteItem(TqvxXMLItem* item, int level);
  void Flush();

  bool auto_indent_ = false;
  std::string buffer_;
  platform::TStream* stream_;
  platform::TStream* temp_stream_ = nullptr;
  // Where the next flush goes: reading unloaded items back from the same
  // stream moves its position.
  std::int64_t write_pos_;
};

}  // namespace report

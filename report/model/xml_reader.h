// The reader of the report engine's XML documents: a buffered byte reader
// over a stream that splits the input into tags and builds items from
// them (xml_document.h). It accepts the subset of XML the writer produces:
// no content values, comments skipped, element names in the ANSI code
// page, attribute text in UTF-8 (or ANSI in the old header form).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/classes/object.h"
#include "platform/core/ustring.h"

namespace platform {
class TStream;
}

namespace report {

class TqvxXMLItem;

class TqvxXMLReader : public platform::TObject {
  PLATFORM_CLASS(TqvxXMLReader, platform::TObject)

 public:
  static constexpr int kBufferSize = 4096;

  // Reads from the stream's position; the stream stays the caller's.
  explicit TqvxXMLReader(platform::TStream* stream);
  // Leaves the stream just after the last byte consumed.
  ~TqvxXMLReader() override;

  // The first tag must be "<?xml ...?>"; sets OldFormat for a version
  // "1.0" header without "standalone=", unless it declares UTF-8 and the
  // rest of the stream is valid UTF-8.
  void ReadHeader();
  // Reads one element into `item`. Without `read_children` an element
  // marked ld="0" keeps only its offset and is left not loaded.
  void ReadRootItem(TqvxXMLItem* item, bool read_children = true);
  [[noreturn]] void RaiseException();

  // The stream offset of the next unconsumed byte; setting it moves the
  // stream and empties the buffer.
  [[nodiscard]] std::int64_t Position() const { return position_; }
  void SetPosition(std::int64_t position);
  [[nodiscard]] std::int64_t Size() const { return size_; }
  [[nodiscard]] bool OldFormat() const { return old_format_; }

 private:
  // Refills the empty buffer; false at the end of the data.
  bool Fill();
  // Whether the bytes from Position to the end are valid UTF-8; the
  // position stays.
  bool RestIsUtf8();
  // Next byte, or -1 at the end of the data.
  int NextByte();
  // Reads the next tag, skipping comments; an empty name at the end of the
  // data outside a tag.
  void ReadTag(platform::String& name, platform::String& text);
  void ReadItem(TqvxXMLItem* item, bool read_children);

  std::unique_ptr<char[]> buffer_;
  int buf_pos_ = 0;
  int buf_end_ = 0;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  platform::TStream* stream_;
  bool old_format_ = false;
  platform::String last_tag_name_;
  int depth_ = 0;
  std::string tag_;  // bytes of the tag being read
};

}  // namespace report

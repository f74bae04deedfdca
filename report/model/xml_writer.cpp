// Text output of the XML document model.
#include "report/model/xml_writer.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/classes/class_describer.h"
#include "platform/classes/stream.h"
#include "platform/core/codepage.h"
#include "report/model/xml_document.h"
#include "report/model/xml_reader.h"

namespace report {

using namespace platform;

// Turns an item tree into XML text, depth first, in a byte buffer that goes out in blocks.
// WriteHeader, when wanted, comes before WriteRootItem, and its text may stay in the buffer until
// WriteRootItem makes the final flush. The output position is kept apart from the stream's own,
// because reading items back can move the latter between two flushes.
PLATFORM_CLASS_INFO(TqvxXMLWriter) {}

TqvxXMLWriter::TqvxXMLWriter(TStream* stream) : stream_(stream), write_pos_(stream->Position()) {}

TqvxXMLWriter::~TqvxXMLWriter() = default;

void TqvxXMLWriter::Flush() {
  if (buffer_.empty()) return;
  if (stream_->Position() != write_pos_) stream_->SetPosition(write_pos_);
  stream_->WriteBuffer(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
  write_pos_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
}

void TqvxXMLWriter::EndLine() {
  if (auto_indent_) buffer_ += "\r\n";
  // Checked only between lines, so one long line can take the buffer well past the limit. Exactly
  // 4096 bytes stay, 4097 are all written.
  if (buffer_.size() > kFlushSize) Flush();
}

void TqvxXMLWriter::WriteHeader() {
  buffer_ += R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)";
  EndLine();
}

void TqvxXMLWriter::WriteRootItem(TqvxXMLItem* root_item) {
  WriteItem(root_item, 0);
  Flush();
}

namespace {

// StringToUtf8(text) appended to `out`: ASCII directly, the runs between
// through the conversion (a run keeps surrogate pairs whole).
void AppendUtf8(std::string& out, std::u16string_view text) {
  // Each pass takes an ASCII run, then a non-ASCII run. Either may be empty but not both, so i
  // always advances. For "abcé1" the first pass appends "abc" and converts "é", the second appends
  // "1".
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    // ASCII four units at a time.
    while (j + 4 <= text.size()) {
      std::uint64_t units;
      std::memcpy(&units, text.data() + j, sizeof units);
      // The mask tests each 16-bit unit for a bit above 0x7F: 0x0041 passes, 0x00E9 leaves 0x0080
      // and ends the fast loop. The loop after it then finds the exact end of the run.
      if ((units & 0xFF80FF80FF80FF80ULL) != 0) break;
      j += 4;
    }
    while (j < text.size() && text[j] < 0x80) ++j;
    const std::size_t at = out.size();
    out.resize(at + (j - i));
    for (std::size_t k = i; k < j; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
    i = j;
    while (j < text.size() && text[j] >= 0x80) ++j;
    if (j > i) out += StringToUtf8(text.substr(i, j - i));
    i = j;
  }
}

// An unloaded item read back for a write: its children are dropped again
// afterwards, also when the write fails, and it keeps the name and text it
// has in memory (the copy on disk may be older).
class ReadBackScope {
 public:
  // Name and text are copied before the reader fills the item.
  explicit ReadBackScope(TqvxXMLItem* item) : item_(item), name_(item->Name()), text_(item->Text()) {}
  ~ReadBackScope() {
    item_->Clear();
    item_->SetName(name_);
    item_->SetText(text_);
  }
  void Restore() {
    item_->SetName(name_);
    item_->SetText(text_);
  }
  // A copy's destructor would clear the same item a second time.
  ReadBackScope(const ReadBackScope&) = delete;
  ReadBackScope& operator=(const ReadBackScope&) = delete;

 private:
  TqvxXMLItem* item_;
  String name_;
  String text_;
};

}  // namespace

void TqvxXMLWriter::WriteItem(TqvxXMLItem* item, int level) {
  // Declared at function level so that the children live until the closing tag is written, and are
  // dropped on every way out.
  std::optional<ReadBackScope> read_back;
  if (temp_stream_ != nullptr && item->Unloadable() && !item->Loaded()) {
    read_back.emplace(item);
    temp_stream_->SetPosition(item->Offset());
    {
      TqvxXMLReader reader(temp_stream_);
      reader.ReadRootItem(item, true);
    }
    // Needed before the name and text are fetched below, which would otherwise come from the
    // temporary stream.
    read_back->Restore();
  }

  const std::size_t indent = auto_indent_ ? static_cast<std::size_t>(level) : 0;
  const std::string name = StringToAnsi(item->Name());
  const String& text = item->Text();
  buffer_.append(indent, ' ');
  buffer_ += '<';
  buffer_ += name;
  if (!text.empty()) {
    // The text is attribute text and goes out unchanged apart from its encoding; a blank is added
    // only if it does not bring its own.
    if (text[0] != u' ') buffer_ += ' ';
    AppendUtf8(buffer_, text);
  }
  if (item->Unloadable()) {
    // The same care at the other end: A="1" becomes A="1" ld="0", and empty text gives just the
    // blank and the mark.
    if (text.empty() || text.back() != u' ') buffer_ += ' ';
    buffer_ += "ld=\"0\"";
  }
  // Children take precedence: a value is written only for an item that has none.
  if (item->Count() > 0) {
    buffer_ += '>';
    EndLine();
    // The level counts blanks, not depth, so grandchildren of the root start at 4.
    for (int i = 0; i < item->Count(); ++i) WriteItem(item->ItemAt(i), auto_indent_ ? level + 2 : 0);
    buffer_.append(indent, ' ');
    buffer_ += "</";
    buffer_ += name;
    buffer_ += '>';
  } else if (!item->Value().empty()) {
    // The value stays on the line of its tags, since a break or indent here would become part of
    // it.
    buffer_ += '>';
    AppendUtf8(buffer_, item->Value());
    buffer_ += "</";
    buffer_ += name;
    buffer_ += '>';
  } else {
    buffer_ += "/>";
  }
  EndLine();
}

}  // namespace report

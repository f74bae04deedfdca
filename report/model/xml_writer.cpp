// Text output of the XML document model.
#include "report/model/xml_writer.h"

#include <optional>

#include "platform/classes/class_describer.h"
#include "platform/classes/stream.h"
#include "platform/core/codepage.h"
#include "report/model/xml_document.h"
#include "report/model/xml_reader.h"

namespace report {

using namespace platform;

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

void TqvxXMLWriter::WriteLine(const std::string& line) {
  buffer_ += line;
  if (auto_indent_) buffer_ += "\r\n";
  if (buffer_.size() > kFlushSize) Flush();
}

void TqvxXMLWriter::WriteHeader() { WriteLine(R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)"); }

void TqvxXMLWriter::WriteRootItem(TqvxXMLItem* root_item) {
  WriteItem(root_item, 0);
  Flush();
}

namespace {

// An unloaded item read back for a write: its children are dropped again
// afterwards, also when the write fails, and it keeps the name and text it
// has in memory (the copy on disk may be older).
class ReadBackScope {
 public:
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
  ReadBackScope(const ReadBackScope&) = delete;
  ReadBackScope& operator=(const ReadBackScope&) = delete;

 private:
  TqvxXMLItem* item_;
  String name_;
  String text_;
};

}  // namespace

void TqvxXMLWriter::WriteItem(TqvxXMLItem* item, int level) {
  std::optional<ReadBackScope> read_back;
  if (temp_stream_ != nullptr && item->Unloadable() && !item->Loaded()) {
    read_back.emplace(item);
    temp_stream_->SetPosition(item->Offset());
    {
      TqvxXMLReader reader(temp_stream_);
      reader.ReadRootItem(item, true);
    }
    read_back->Restore();
  }

  const std::string indent(auto_indent_ ? static_cast<std::size_t>(level) : 0, ' ');
  const std::string name = StringToAnsi(item->Name());
  String attrs;
  if (!item->Text().empty()) {
    if (item->Text()[0] != u' ') attrs = u" ";
    attrs += item->Text();
  }
  if (item->Unloadable()) {
    if (attrs.empty() || attrs.back() != u' ') attrs += u' ';
    attrs += u"ld=\"0\"";
  }
  std::string line = indent + '<' + name + StringToUtf8(attrs);
  if (item->Count() > 0) {
    WriteLine(line + '>');
    for (int i = 0; i < item->Count(); ++i) WriteItem(item->ItemAt(i), auto_indent_ ? level + 2 : 0);
    WriteLine(indent + "</" + name + '>');
  } else if (!item->Value().empty()) {
    WriteLine(line + '>' + StringToUtf8(item->Value()) + "</" + name + '>');
  } else {
    WriteLine(line + "/>");
  }
}

}  // namespace report

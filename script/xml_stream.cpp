// Stream and file entry points of the XML model.
#include "script/xml_document.h"

#include "platform/classes/file_stream.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/stream.h"

namespace script {

// Reading begins wherever the stream stands, which need not be 0; size_ is the whole stream, not
// the part left after that position.
TqsXMLReader::TqsXMLReader(platform::TStream& stream) : stream_(&stream) {
  size_ = stream.Size();
  position_ = stream.Position();
  fill_ = [s = &stream](char* buffer, size_t count) {
    int64_t n = s->Read(buffer, static_cast<int64_t>(count));
    // A zero or negative result becomes 0, since casting a negative count to size_t would give a
    // huge length.
    return n > 0 ? static_cast<size_t>(n) : size_t{0};
  };
  seek_ = [s = &stream](int64_t position) { s->SetPosition(position); };
}

TqsXMLWriter::TqsXMLWriter(platform::TStream& stream) : stream_(&stream) {
  sink_ = [s = &stream](const std::string& bytes) {
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  };
}

void TqsXMLDocument::LoadFromStream(platform::TStream& stream) {
  TqsXMLReader reader(stream);
  // The old tree goes before parsing starts, so a failure in ReadHeader leaves an empty root, not
  // the previous content.
  root_->Clear();
  reader.ReadHeader();
  reader.ReadRootItem(root_.get());
}

void TqsXMLDocument::SaveToStream(platform::TStream& stream) {
  TqsXMLWriter writer(stream);
  writer.SetAutoIndent(auto_indent_);
  writer.WriteHeader();
  writer.WriteRootItem(root_.get());
}

void TqsXMLDocument::LoadFromFile(const String& file_name) {
  platform::TFileStream stream(file_name, platform::fmOpenRead | platform::fmShareDenyWrite);
  LoadFromStream(stream);
}

void TqsXMLDocument::SaveToFile(const String& file_name) {
  platform::TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only when SaveToStream returns normally; an exception while writing skips the commit.
  file.Commit();
}

}  // namespace script

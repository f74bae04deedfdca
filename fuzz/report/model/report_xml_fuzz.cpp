// Loads arbitrary bytes as a report's XML document, whole or partly (the
// first byte chooses), reads every unloaded item back, visits every
// attribute and writes the document again. Broken input must end in an
// exception of the platform family.
#include <cstddef>
#include <cstdint>

#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"
#include "report/model/xml_document.h"

using namespace report;

namespace {

void Visit(TqvxXMLDocument& doc, TqvxXMLItem* item, int depth) {
  if (!item->Loaded()) doc.LoadItem(item);
  (void)item->PropValue(u"Name");
  (void)item->Value();
  for (int i = 0; i < item->Count(); ++i) Visit(doc, item->Items(i), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool partial = data[0] & 1;
  auto stream = std::make_unique<platform::TMemoryStream>();
  stream->WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  stream->SetPosition(0);
  TqvxXMLDocument doc;
  try {
    // Partly loaded, the document owns the stream from the call on.
    doc.LoadFromStream(partial ? stream.release() : stream.get(), partial);
    Visit(doc, doc.Root(), 0);
    platform::TMemoryStream out;
    doc.SaveToStream(&out);
  } catch (const platform::Exception&) {
    // A clear error is the answer to a broken document.
  }
  return 0;
}

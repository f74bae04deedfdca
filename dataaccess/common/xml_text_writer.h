// A small forward-only XML writer: StreamWriter puts text onto a stream in
// an encoding, XmlTextWriter builds elements and attributes on it with
// optional indentation. Attribute and element-string values are escaped
// (markup characters and control characters become character references),
// so what it writes is well-formed for any value. Used by the rowset export.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/ustring.h"

namespace platform {
class TStream;
}

namespace dataaccess {

using platform::Exception;
using platform::String;
class Encoding;

PLATFORM_DECLARE_EXCEPTION(XmlException, Exception);

class StreamWriter {
 public:
  // Opens the file (at its end when `append` and it exists, else created);
  // the writer owns the stream; the encoding is the ANSI code page.
  StreamWriter(const String& file_name, bool append);
  // Writes to `stream` (not owned).
  StreamWriter(platform::TStream* stream, Encoding* encoding);
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  ~StreamWriter();

  void Write(const String& text);
  // Text, carriage return and line feed.
  void WriteLine(const String& text);
  void Flush() {}
  void Close() {}

 private:
  platform::TStream* stream_;
  std::unique_ptr<platform::TStream> owned_;
  Encoding* encoding_;
};

enum XmlFormatting { fmtNone, fmtIndented };
enum XmlWriteState { wsAttribute, wsClosed, wsContent, wsElement, wsStart };

class XmlTextWriter {
 public:
  // The writer is not owned.
  explicit XmlTextWriter(StreamWriter* writer);
  XmlTextWriter(const XmlTextWriter&) = delete;
  XmlTextWriter& operator=(const XmlTextWriter&) = delete;

  XmlFormatting Formatting = fmtNone;
  int Indentation = 2;
  char16_t IndentChar = u' ';
  char16_t QuoteChar = u'"';
  [[nodiscard]] XmlWriteState WriteState() const { return state_; }

  void WriteStartElement(const String& local_name);
  // XmlException for a prefix with an empty namespace.
  void WriteStartElement(const String& prefix, const String& local_name, const String& ns);
  void WriteStartElement(const String& local_name, const String& ns);
  // Only inside a start tag (XmlException otherwise).
  void WriteAttributeString(const String& local_name, const String& value);
  void WriteAttributeString(const String& prefix, const String& local_name, const String& value, const String& ns);
  // Closes an element without content as " />".
  void WriteEndElement();
  void WriteFullEndElement();
  // Unescaped text.
  void WriteString(const String& text);
  void WriteElementString(const String& local_name, const String& value);
  void WriteElementString(const String& local_name, const String& ns, const String& value);
  void Close();

  // The escaped form of an attribute or element value.
  [[nodiscard]] static String Escape(const String& value);

 private:
  void InternalWriteStartElement(const String& prefix, const String& local_name, const String& ns);
  void InternalWriteAttributeString(const String& prefix, const String& local_name, const String& value,
                                    const String& ns);
  void CloseStartTag();
  void AppendIndent();
  void FlushText();
  void AppendNamespace(const String& prefix, const String& ns);

  String text_;
  XmlWriteState state_ = wsStart;
  int depth_ = 0;
  std::vector<size_t> pos_stack_;
  std::vector<String> tag_stack_;
  StreamWriter* writer_;
};

}  // namespace dataaccess

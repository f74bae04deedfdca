/*
 * Builds XML text in a buffer and passes it to a StreamWriter, which encodes it and writes the
 * bytes to a stream. A start tag stays open in text_ while attributes are added; the next child,
 * text or end tag closes it. state_ tells whether a tag is open, depth_ sets the indentation, and
 * tag_stack_ gives the names for end tags. Text can stay in the buffer until a later call, so
 * Close must come last, while the StreamWriter still exists.
 */
#include "dataaccess/common/xml_text_writer.h"

#include "dataaccess/common/clr_classes.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/stream.h"

namespace dataaccess {

using namespace platform;

namespace {
constexpr const char16_t* SInvalidAttribute =
    u"Token WriteAttributeString in state Content would result in an invalid XML document.";
constexpr const char16_t* SPrefixWithoutNamespace = u"Cannot use a prefix with an empty namespace.";
constexpr const char16_t* SNoStartTag = u"There was no XML start tag open.";
constexpr const char16_t* kCrLf = u"\r\n";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

// ---- StreamWriter --------------------------------------------------------------------------

StreamWriter::StreamWriter(const String& file_name, bool append) : encoding_(Encoding::Default()) {
  if (append && FileExists(file_name)) {
    owned_ = std::make_unique<TFileStream>(file_name, fmOpenReadWrite);
    owned_->Seek(0, soEnd);
  } else {
    owned_ = std::make_unique<TFileStream>(file_name, fmCreate);
  }
  // Write goes through stream_ whichever constructor ran; owned_ is set only here, so a caller's
  // stream is not deleted.
  stream_ = owned_.get();
}

StreamWriter::StreamWriter(TStream* stream, Encoding* encoding) : stream_(stream), encoding_(encoding) {}

StreamWriter::~StreamWriter() = default;

void StreamWriter::Write(const String& text) {
  if (text.empty()) return;
  const TBytes bytes = encoding_->GetBytes(text);
  if (!bytes.empty()) stream_->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void StreamWriter::WriteLine(const String& text) { Write(text + kCrLf); }

// ---- XmlTextWriter -------------------------------------------------------------------------

XmlTextWriter::XmlTextWriter(StreamWriter* writer) : writer_(writer) {}

String XmlTextWriter::Escape(const String& value) {
  String out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    switch (c) {
      case u'&':
        out += u"&#x26;";
        continue;
      case u'\'':
        out += u"&#x27;";
        continue;
      case u'"':
        out += u"&#x22;";
        continue;
      case u'<':
        out += u"&#x3c;";
        continue;
      case u'>':
        out += u"&#x3e;";
        continue;
      // Kept through attribute-value normalisation as references.
      case u'\t':
        out += u"&#x9;";
        continue;
      case u'\n':
        out += u"&#xa;";
        continue;
      case u'\r':
        out += u"&#xd;";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      // Not a character of XML 1.0, not even as a reference.
      out += u'\uFFFD';
    } else if (IsHighSurrogate(c) && i + 1 < value.size() && IsLowSurrogate(value[i + 1])) {
      out += c;
      // Takes the low half along with the high one, as in D83D DE00; otherwise the next round
      // would see a lone low half and replace it.
      out += value[++i];
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      out += u'\uFFFD';
    } else {
      out += c;
    }
  }
  return out;
}

void XmlTextWriter::AppendIndent() {
  // Indentation counts characters per level: depth 3 with Indentation 2 appends 6 of IndentChar.
  if (Formatting == fmtIndented) text_.append(static_cast<size_t>(depth_ * Indentation), IndentChar);
}

void XmlTextWriter::FlushText() {
  writer_->Write(text_);
  text_.clear();
}

void XmlTextWriter::CloseStartTag() {
  // Without an open start tag this does nothing, so it can be called in any state. It leaves
  // state_ alone; the caller sets the new state afterwards.
  if (state_ != wsElement && state_ != wsAttribute) return;
  if (!pos_stack_.empty()) pos_stack_.pop_back();
  while (!text_.empty() && text_.back() == u' ') text_.pop_back();
  text_ += u'>';
}

void XmlTextWriter::AppendNamespace(const String& prefix, const String& ns) {
  text_ += u' ';
  text_ += prefix.empty() ? String(u"xmlns=") : u"xmlns:" + prefix + u"=";
  text_ += QuoteChar;
  text_ += Escape(ns);
  text_ += QuoteChar;
}

void XmlTextWriter::InternalWriteStartElement(const String& prefix, const String& local_name, const String& ns) {
  CloseStartTag();
  // state_ is still the one from before this element: earlier content goes out now, while a
  // parent's start tag that was just closed stays buffered with its child.
  if (state_ == wsContent) FlushText();
  if (depth_ > 0) text_ += kCrLf;
  AppendIndent();
  text_ += u'<';
  String name = prefix.empty() ? local_name : prefix + u":" + local_name;
  text_ += name;
  if (!ns.empty()) AppendNamespace(prefix, ns);
  pos_stack_.push_back(text_.size());
  // Raised after the indent is written, so the root stands at level 0 and its child at level 1.
  ++depth_;
  tag_stack_.push_back(std::move(name));
  state_ = wsElement;
}

void XmlTextWriter::WriteStartElement(const String& local_name) { InternalWriteStartElement(String(), local_name, String()); }

void XmlTextWriter::WriteStartElement(const String& prefix, const String& local_name, const String& ns) {
  if (!prefix.empty() && ns.empty()) throw XmlException(SPrefixWithoutNamespace);
  InternalWriteStartElement(prefix, local_name, ns);
}

void XmlTextWriter::WriteStartElement(const String& local_name, const String& ns) {
  InternalWriteStartElement(String(), local_name, ns);
}

void XmlTextWriter::InternalWriteAttributeString(const String& prefix, const String& local_name, const String& value,
                                                 const String& ns) {
  if (state_ != wsElement && state_ != wsAttribute) throw XmlException(SInvalidAttribute);
  text_ += u' ';
  if (!prefix.empty()) text_ += prefix + u":";
  text_ += local_name;
  text_ += u'=';
  text_ += QuoteChar;
  text_ += Escape(value);
  text_ += QuoteChar;
  // The declaration follows the attribute it serves: prefix p, name a, value 1 and namespace urn:x
  // give p:a="1" xmlns:p="urn:x".
  if (!ns.empty()) AppendNamespace(prefix, ns);
  state_ = wsAttribute;
}

void XmlTextWriter::WriteAttributeString(const String& local_name, const String& value) {
  InternalWriteAttributeString(String(), local_name, value, String());
}

void XmlTextWriter::WriteAttributeString(const String& prefix, const String& local_name, const String& value,
                                         const String& ns) {
  if (!prefix.empty() && ns.empty()) throw XmlException(SPrefixWithoutNamespace);
  InternalWriteAttributeString(prefix, local_name, value, ns);
}

void XmlTextWriter::WriteEndElement() {
  // Either state means that nothing has followed the start tag, so the short form fits. After text
  // or a child the state is wsContent and a full end tag is written instead.
  if (state_ == wsAttribute || state_ == wsElement) {
    --depth_;
    if (!pos_stack_.empty()) pos_stack_.pop_back();
    while (!text_.empty() && text_.back() == u' ') text_.pop_back();
    text_ += u" />";
    if (tag_stack_.empty()) throw XmlException(SNoStartTag);
    tag_stack_.pop_back();
    state_ = wsContent;
    FlushText();
    return;
  }
  WriteFullEndElement();
}

void XmlTextWriter::WriteFullEndElement() {
  // Lowered before AppendIndent, so the end tag gets the same indent as its start tag.
  --depth_;
  CloseStartTag();
  const size_t n = text_.size();
  // text_ holds only what is not yet flushed. After a child it is empty, so a line break is added;
  // after WriteString of abc the break follows abc and becomes part of the element's content.
  const bool at_line_start = n > 0 && (text_[n - 1] == u'\n' || (n >= 2 && text_[n - 2] == u'\r'));
  if (!at_line_start) {
    text_ += kCrLf;
    AppendIndent();
  }
  if (tag_stack_.empty()) throw XmlException(SNoStartTag);
  text_ += u"</";
  text_ += tag_stack_.back();
  text_ += u'>';
  tag_stack_.pop_back();
  state_ = wsContent;
  FlushText();
}

void XmlTextWriter::WriteString(const String& text) {
  CloseStartTag();
  // Added as it stands, so the caller must escape it if it is not meant as markup. It stays
  // buffered until a later call flushes it.
  text_ += text;
  state_ = wsContent;
}

void XmlTextWriter::WriteElementString(const String& local_name, const String& value) {
  WriteElementString(local_name, String(), value);
}

void XmlTextWriter::WriteElementString(const String& local_name, const String& ns, const String& value) {
  // Closes the parent's start tag first. The element is written whole, so depth_ and tag_stack_
  // stay as they are; the line break comes even with fmtNone.
  CloseStartTag();
  text_ += kCrLf;
  AppendIndent();
  text_ += u'<';
  text_ += local_name;
  if (!ns.empty()) AppendNamespace(String(), ns);
  text_ += u'>';
  text_ += Escape(value);
  text_ += u"</";
  text_ += local_name;
  text_ += u'>';
  FlushText();
  state_ = wsContent;
}

// Sends what is still buffered but ends no elements; the caller must have ended them before.
void XmlTextWriter::Close() { FlushText(); }

}  // namespace dataaccess

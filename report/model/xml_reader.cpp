// Tag scanner and element reader of the XML document model.
#include "report/model/xml_reader.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/classes/class_describer.h"
#include "platform/classes/stream.h"
#include "platform/core/codepage.h"
#include "platform/core/sysstr.h"
#include "report/model/xml_document.h"

namespace report {

using namespace platform;

PLATFORM_CLASS_INFO(TqvxXMLReader) {}

namespace {

// Deeper nesting than this is taken as a broken file, not as a reason to
// run out of stack.
constexpr int kMaxDepth = 2048;

// The start of a multi-byte UTF-8 sequence: the number of bytes that
// follow, the bits of the lead byte and the smallest code point the
// sequence may hold; false for a byte that cannot start one.
struct Utf8Lead {
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
};

bool ReadUtf8Lead(unsigned char b, Utf8Lead& lead) {
  if ((b & 0xE0) == 0xC0) {
    lead = {1, static_cast<char32_t>(b & 0x1F), 0x80};
  } else if ((b & 0xF0) == 0xE0) {
    lead = {2, static_cast<char32_t>(b & 0x0F), 0x800};
  } else if ((b & 0xF8) == 0xF0) {
    lead = {3, static_cast<char32_t>(b & 0x07), 0x10000};
  } else {
    return false;
  }
  return true;
}

// Not overlong, not a surrogate, not past U+10FFFF.
bool ValidCodePoint(char32_t cp, char32_t min) { return cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Strict UTF-8: false for overlong forms, surrogates, values past U+10FFFF
// and truncated sequences.
bool DecodeUtf8(std::string_view bytes, String& out) {
  // A sequence of n bytes gives at most n units.
  out.resize(bytes.size());
  char16_t* to = out.data();
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      for (int k = 0; k < 8; ++k) *to++ = static_cast<char16_t>(static_cast<unsigned char>(bytes[i + k]));
      i += 8;
    }
    if (i >= bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      *to++ = static_cast<char16_t>(b);
      ++i;
      continue;
    }
    Utf8Lead lead;
    if (!ReadUtf8Lead(b, lead)) return false;
    const int extra = lead.extra;
    char32_t cp = lead.cp;
    if (i + extra >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (!ValidCodePoint(cp, lead.min)) return false;
    if (cp >= 0x10000) {
      *to++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *to++ = static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return true;
}

// Strict UTF-8 check of bytes fed in pieces: a sequence may be split
// between two pieces.
class Utf8Check {
 public:
  // False from the first byte that cannot be UTF-8 on.
  bool Feed(std::string_view bytes) {
    for (const char byte : bytes) {
      const auto b = static_cast<unsigned char>(byte);
      if (lead_.extra == 0) {
        if (b >= 0x80 && !ReadUtf8Lead(b, lead_)) return false;
        continue;
      }
      if ((b & 0xC0) != 0x80) return false;
      lead_.cp = (lead_.cp << 6) | (b & 0x3F);
      if (--lead_.extra == 0 && !ValidCodePoint(lead_.cp, lead_.min)) return false;
    }
    return true;
  }
  [[nodiscard]] bool Complete() const { return lead_.extra == 0; }

 private:
  Utf8Lead lead_;  // the sequence under way: bytes still to come
};

// The value of `name="` in a header's attribute text; empty when absent.
std::u16string_view HeaderValue(std::u16string_view text, std::u16string_view name) {
  const std::size_t at = text.find(name);
  if (at == std::u16string_view::npos) return {};
  const std::size_t from = at + name.size();
  const std::size_t end = text.find(u'"', from);
  return end == std::u16string_view::npos ? std::u16string_view() : text.substr(from, end - from);
}

// Start of the unloadable marker ld="0" (letters in any case) in
// " " + text, right after a blank; npos when there is none.
std::size_t FindUnloadMarker(std::u16string_view text) {
  auto marker_at = [text](std::size_t k) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return k + 6 <= text.size() && lower(text[k]) == u'l' && lower(text[k + 1]) == u'd' && text[k + 2] == u'=' &&
           text[k + 3] == u'"' && text[k + 4] == u'0' && text[k + 5] == u'"';
  };
  if (marker_at(0)) return 0;
  for (std::size_t blank = text.find(u' '); blank != std::u16string_view::npos; blank = text.find(u' ', blank + 1)) {
    if (marker_at(blank + 1)) return blank + 1;
  }
  return std::u16string_view::npos;
}

}  // namespace

TqvxXMLReader::TqvxXMLReader(TStream* stream)
    : buffer_(new char[kBufferSize]), position_(stream->Position()), size_(stream->Size()), stream_(stream) {}

TqvxXMLReader::~TqvxXMLReader() { stream_->SetPosition(position_); }

void TqvxXMLReader::SetPosition(std::int64_t position) {
  position_ = position;
  stream_->SetPosition(position);
  buf_pos_ = buf_end_ = 0;
}

void TqvxXMLReader::RaiseException() { throw TqvxInvalidXMLException(u"Invalid file format"); }

bool TqvxXMLReader::Fill() {
  if (position_ >= size_) return false;
  const std::int64_t want = std::min<std::int64_t>(kBufferSize, size_ - position_);
  const std::int64_t got = stream_->Read(buffer_.get(), want);
  if (got <= 0) return false;
  buf_pos_ = 0;
  buf_end_ = static_cast<int>(got);
  return true;
}

int TqvxXMLReader::NextByte() {
  if (buf_pos_ >= buf_end_ && !Fill()) return -1;
  ++position_;
  return static_cast<unsigned char>(buffer_[buf_pos_++]);
}

void TqvxXMLReader::ReadTag(String& name, String& text) {
  name.clear();
  text.clear();
  for (;;) {
    // Up to the next '<'.
    for (;;) {
      if (buf_pos_ >= buf_end_ && !Fill()) return;  // end of data outside a tag: empty name
      const char* from = buffer_.get() + buf_pos_;
      const auto* open = static_cast<const char*>(std::memchr(from, '<', static_cast<std::size_t>(buf_end_ - buf_pos_)));
      const int skipped = open != nullptr ? static_cast<int>(open - from) + 1 : buf_end_ - buf_pos_;
      buf_pos_ += skipped;
      position_ += skipped;
      if (open != nullptr) break;
    }
    tag_.clear();
    // The first three bytes one by one: "!--" starts a comment.
    bool comment = false;
    bool closed = false;
    while (tag_.size() < 3) {
      const int c = NextByte();
      if (c < 0 || c == '<') RaiseException();
      if (c == '>') {
        closed = true;
        break;
      }
      tag_ += static_cast<char>(c);
      if (tag_.size() == 3 && tag_ == "!--") comment = true;
    }
    // The rest up to '>' in blocks.
    while (!closed && !comment) {
      if (buf_pos_ >= buf_end_ && !Fill()) RaiseException();
      const char* from = buffer_.get() + buf_pos_;
      const auto available = static_cast<std::size_t>(buf_end_ - buf_pos_);
      const auto* close = static_cast<const char*>(std::memchr(from, '>', available));
      const std::size_t length = close != nullptr ? static_cast<std::size_t>(close - from) : available;
      if (std::memchr(from, '<', length) != nullptr) {
        const auto at = static_cast<int>(static_cast<const char*>(std::memchr(from, '<', length)) - from) + 1;
        buf_pos_ += at;
        position_ += at;
        RaiseException();
      }
      tag_.append(from, length);
      const int consumed = static_cast<int>(length) + (close != nullptr ? 1 : 0);
      buf_pos_ += consumed;
      position_ += consumed;
      closed = close != nullptr;
    }
    if (!comment) break;
    // Skip to a '>' right after two '-'.
    int dashes = 0;
    for (;;) {
      const int c = NextByte();
      if (c < 0) RaiseException();
      if (c == '>' && dashes >= 2) break;
      dashes = c == '-' ? dashes + 1 : 0;
    }
  }
  std::string_view collected(tag_);
  if (!collected.empty() && collected.back() == ' ') collected.remove_suffix(1);
  const std::size_t blank = collected.find(' ');
  const std::string_view name_part = collected.substr(0, blank);
  if (name_part.empty()) RaiseException();  // "<>" or "< x>"
  name = AnsiToString(name_part);
  if (blank == std::string_view::npos) return;
  const std::string_view attrs = collected.substr(blank + 1);
  if (old_format_) {
    text = AnsiToString(attrs);
  } else if (!DecodeUtf8(attrs, text)) {
    text.clear();
  }
}

void TqvxXMLReader::ReadHeader() {
  String name;
  String text;
  ReadTag(name, text);
  if (name.compare(0, 4, u"?xml") != 0) RaiseException();
  String version;
  const std::size_t pos = text.find(u"version=\"");
  if (pos != String::npos) version = text.substr(pos + 9, 3);
  old_format_ = version == u"1.0" && text.find(u"standalone=") == String::npos;
  // XML tools rewrite the header without standalone=: a file that says
  // UTF-8 and is UTF-8 throughout is read as such.
  if (old_format_ && SameText(String(HeaderValue(text, u"encoding=\"")), u"utf-8") && RestIsUtf8())
    old_format_ = false;
}

bool TqvxXMLReader::RestIsUtf8() {
  const std::int64_t start = position_;
  SetPosition(start);
  Utf8Check check;
  bool valid = true;
  while (valid && Fill()) {
    valid = check.Feed(std::string_view(buffer_.get(), static_cast<std::size_t>(buf_end_)));
    position_ += buf_end_;
  }
  SetPosition(start);
  return valid && check.Complete();
}

void TqvxXMLReader::ReadRootItem(TqvxXMLItem* item, bool read_children) {
  depth_ = 0;
  ReadItem(item, read_children);
}

void TqvxXMLReader::ReadItem(TqvxXMLItem* item, bool read_children) {
  const std::int64_t start = position_;
  String& name = item->name_;
  String& text = item->text_;
  ReadTag(name, text);
  last_tag_name_ = name;
  if (name.empty() || name[0] == u'/') return;

  if (name.back() == u'/') {
    name.pop_back();
  } else if (!text.empty() && text.back() == u'/') {
    text.pop_back();
  } else {
    if (++depth_ > kMaxDepth) RaiseException();
    for (;;) {
      auto child = std::make_unique<TqvxXMLItem>();
      ReadItem(child.get(), read_children);
      if (child->name_.empty() || child->name_[0] == u'/') break;
      item->AddItem(child.release());
    }
    --depth_;
    if (!last_tag_name_.empty() && last_tag_name_.compare(1, String::npos, name) != 0 &&
        !AnsiSameText(last_tag_name_, u"/" + name))
      RaiseException();
  }

  // The unloadable marker, as the writer puts it: after the other
  // attributes or, when there are none, alone.
  const std::size_t marker = FindUnloadMarker(text);
  if (marker == std::u16string_view::npos) return;
  if (marker == 0) {
    text.erase(0, text.size() > 6 && text[6] == u' ' ? 7 : 6);
  } else {
    text.erase(marker - 1, 7);
  }
  if (!read_children) {
    item->unloadable_ = true;
    item->Clear();
    item->SetOffset(start);
  }
}

}  // namespace report

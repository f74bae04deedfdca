/*
 * Keeps an INI file as a list of sections, each holding its raw lines beside the parsed name and
 * value, so that editing one pair leaves the other lines as they were. Loading detects the
 * encoding, splits the text and hands it to SetLines; saving joins Lines again and encodes it the
 * same way. Lookups compare trimmed, upper-case keys computed when a line is parsed. Sections of
 * the same name stay separate in the list, and the searches walk through all of them.
 */
#include "platform/classes/ini_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace platform {

namespace {

String Key(const String& name) { return AnsiUpperCase(Trim(name)); }

bool HasLineBreak(const String& s) { return s.find_first_of(u"\r\n") != String::npos; }

String Quoted(const String& s) { return u"'" + s + u"'"; }

}  // namespace

// line = blank | ";" comment | "[" name "]" rest | name "=" value | other
TIniDocument::Line TIniDocument::ParseLine(const String& text) {
  Line line;
  line.text = text;
  const String trimmed = Trim(text);
  if (trimmed.empty() || trimmed[0] == u';' || trimmed[0] == u'[') return line;
  const size_t eq = trimmed.find(u'=');
  if (eq == String::npos) return line;
  line.pair = true;
  line.name = Trim(trimmed.substr(0, eq));
  line.value = Trim(trimmed.substr(eq + 1));
  line.key = AnsiUpperCase(line.name);
  return line;
}

void TIniDocument::Clear() {
  preamble_.clear();
  sections_.clear();
}

void TIniDocument::SetLines(const std::vector<String>& lines) {
  Clear();
  for (const String& text : lines) {
    const String trimmed = Trim(text);
    const size_t close = trimmed.find(u']');
    // A header needs its "]"; "[Main" without one is kept as an ordinary line of the current
    // section. Text after the first "]" survives only in `header`: "[ Main ] x" is named "Main".
    if (!trimmed.empty() && trimmed[0] == u'[' && close != String::npos) {
      Section section;
      section.header = text;
      section.name = Trim(trimmed.substr(1, close - 1));
      section.key = AnsiUpperCase(section.name);
      sections_.push_back(std::move(section));
    } else if (sections_.empty()) {
      Line line;
      // Left unparsed, so a pair here is never found but is still written back.
      line.text = text;  // pairs outside a section belong to none
      preamble_.push_back(std::move(line));
    } else {
      sections_.back().lines.push_back(ParseLine(text));
    }
  }
}

std::vector<String> TIniDocument::Lines() const {
  std::vector<String> lines;
  for (const Line& line : preamble_) lines.push_back(line.text);
  for (const Section& section : sections_) {
    lines.push_back(section.header);
    for (const Line& line : section.lines) lines.push_back(line.text);
  }
  return lines;
}

// The pointer refers to a string inside the document and is valid only until the document is
// changed or destroyed.
const String* TIniDocument::Find(const String& section, const String& ident) const {
  const String skey = Key(section), ikey = Key(ident);
  for (const Section& s : sections_) {
    if (s.key != skey) continue;
    for (const Line& line : s.lines)
      if (line.pair && line.key == ikey) return &line.value;
  }
  return nullptr;
}

namespace {

// A "]" would end the header early and a line break would split it, so the name would not read
// back as written.
void CheckSectionName(const String& section) {
  if (HasLineBreak(section) || section.find(u']') != String::npos)
    throw EIniFileException(u"Invalid section name " + Quoted(section));
}

}  // namespace

void TIniDocument::AddSection(const String& section) {
  CheckSectionName(section);
  if (HasSection(section)) return;
  Section s;
  s.name = Trim(section);
  s.header = u"[" + s.name + u"]";
  s.key = AnsiUpperCase(s.name);
  sections_.push_back(std::move(s));
}

// All checks run before the first change, so a rejected name or value leaves the document as it
// was.
void TIniDocument::Write(const String& section, const String& ident, const String& value) {
  const String sname = Trim(section), iname = Trim(ident);
  CheckSectionName(section);
  if (HasLineBreak(ident) || iname.find(u'=') != String::npos || (!iname.empty() && (iname[0] == u';' || iname[0] == u'[')))
    throw EIniFileException(u"Invalid key name " + Quoted(ident));
  if (HasLineBreak(value)) throw EIniFileException(u"Invalid value for key " + Quoted(ident));

  const String skey = AnsiUpperCase(sname), ikey = AnsiUpperCase(iname);
  const String text = iname + u"=" + value;
  Section* first = nullptr;
  // The search covers every section of this name before a pair is added; `first` remembers the
  // earliest one as the place for a new pair.
  for (Section& s : sections_) {
    if (s.key != skey) continue;
    if (!first) first = &s;
    for (Line& line : s.lines) {
      if (line.pair && line.key == ikey) {
        line.text = text;
        // The text keeps the value's outer blanks while `value` is trimmed, matching what a reload
        // would give.
        line.value = Trim(value);
        return;
      }
    }
  }
  if (!first) {
    AddSection(sname);
    // AddSection is certain to append here, since the loop found no section with this key, so
    // back() is the new one.
    first = &sections_.back();
  }
  // With the lines "a=1", "b=2", "", "; note", `at` ends as 2 and the new pair goes before the
  // blank line. A section without pairs gets it directly under its header.
  size_t at = 0;  // after the last pair, before trailing blanks and comments
  for (size_t i = 0; i < first->lines.size(); ++i)
    if (first->lines[i].pair) at = i + 1;
  first->lines.insert(first->lines.begin() + static_cast<std::ptrdiff_t>(at), ParseLine(text));
}

// Repeated sections are listed once, under the spelling of the first.
std::vector<String> TIniDocument::SectionNames() const {
  std::vector<String> names, keys;
  for (const Section& s : sections_) {
    bool seen = false;
    for (const String& k : keys) seen = seen || k == s.key;
    if (seen) continue;
    keys.push_back(s.key);
    names.push_back(s.name);
  }
  return names;
}

bool TIniDocument::HasSection(const String& section) const {
  const String skey = Key(section);
  for (const Section& s : sections_)
    if (s.key == skey) return true;
  return false;
}

std::vector<std::pair<String, String>> TIniDocument::SectionPairs(const String& section) const {
  std::vector<std::pair<String, String>> pairs;
  const String skey = Key(section);
  for (const Section& s : sections_) {
    if (s.key != skey) continue;
    for (const Line& line : s.lines)
      if (line.pair) pairs.emplace_back(line.name, line.value);
  }
  return pairs;
}

bool TIniDocument::EraseSection(const String& section) {
  const String skey = Key(section);
  return std::erase_if(sections_, [&](const Section& s) { return s.key == skey; }) > 0;
}

// Only the first match goes; a later duplicate of the key, if there is one, becomes the value that
// Find returns.
bool TIniDocument::DeleteKey(const String& section, const String& ident) {
  const String skey = Key(section), ikey = Key(ident);
  for (Section& s : sections_) {
    if (s.key != skey) continue;
    for (auto it = s.lines.begin(); it != s.lines.end(); ++it) {
      if (it->pair && it->key == ikey) {
        s.lines.erase(it);
        return true;
      }
    }
  }
  return false;
}

// --- files ----------------------------------------------------------------

namespace {

[[noreturn]] void RaiseFileError(bool create, const String& name, int error) {
  String msg = (create ? u"Cannot create file \"" : u"Cannot open file \"") + name + u"\". " + SysErrorMessage(error);
  if (create) throw EFCreateError(msg);
  throw EFOpenError(msg);
}

std::vector<String> SplitLines(const String& text) {
  std::vector<String> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == String::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break, a lone CR or LF as one each. "a\r\n\r\nb" gives "a", "" and "b",
    // and a break at the very end adds no empty line.
    start = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
  }
  return lines;
}

// The process's file-creation mask, for files that replace nothing.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
  return 0644;
}

}  // namespace

bool TIniDocument::LoadFromFile(const String& path, const String& display_name) {
  // Contents and encoding are reset before the file is opened, so a missing file leaves an empty
  // document that saves as ANSI.
  Clear();
  encoding_ = TIniEncoding::Ansi;
  const std::string p = StringToUtf8(path);
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    RaiseFileError(false, display_name, errno);
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the code is saved first.
      const int error = errno;
      close(fd);
      RaiseFileError(false, display_name, error);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);

  // `body` is a view into `bytes`; removing the mark only moves its start, and no mark reaches the
  // first line's text.
  std::string_view body = bytes;
  int code_page = CP_ACP;
  if (body.starts_with("\xEF\xBB\xBF")) {
    encoding_ = TIniEncoding::Utf8;
    code_page = CP_UTF8;
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    encoding_ = TIniEncoding::Utf16LE;
    code_page = CP_UTF16LE;
    body.remove_prefix(2);
  } else if (body.starts_with("\xFE\xFF")) {
    encoding_ = TIniEncoding::Utf16BE;
    code_page = CP_UTF16BE;
    body.remove_prefix(2);
  }
  SetLines(SplitLines(CodePageToString(body, code_page)));
  return true;
}

void TIniDocument::SaveToFile(const String& path, const String& display_name) const {
  String text;
  for (const String& line : Lines()) text += line + u"\r\n";
  std::string bytes;
  switch (encoding_) {
    case TIniEncoding::Ansi: bytes = StringToCodePage(text, CP_ACP); break;
    case TIniEncoding::Utf8: bytes = "\xEF\xBB\xBF" + StringToCodePage(text, CP_UTF8); break;
    case TIniEncoding::Utf16LE: bytes = "\xFF\xFE" + StringToCodePage(text, CP_UTF16LE); break;
    case TIniEncoding::Utf16BE: bytes = "\xFE\xFF" + StringToCodePage(text, CP_UTF16BE); break;
  }

  const std::string p = StringToUtf8(path);
  struct stat st {};
  // An existing file passes on its permission bits, so replacing it does not change who may read
  // it.
  const mode_t mode = stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  std::string temp = p + ".XXXXXX";
  // The temporary file lies beside the target because rename cannot cross file systems.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) RaiseFileError(true, display_name, errno);
  int error = 0;
  size_t done = 0;
  // A short write advances `done` and the loop goes on; EINTR simply tries again.
  while (error == 0 && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly; fchmod ignores
  // the umask, which is why NewFileMode applies it.
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  // The data is flushed before the rename, so that the name does not come to point at contents not
  // yet on disk.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), p.c_str()) != 0) error = errno;
  // `error` holds the first failure, which the cleanup calls cannot overwrite.
  if (error != 0) {
    unlink(temp.c_str());
    RaiseFileError(true, display_name, error);
  }
}

}  // namespace platform

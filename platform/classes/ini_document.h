// The text of an INI file held as its lines, shared by the INI classes and
// the registry stand-in. Sections and keys are found without regard to case
// (simple case mapping, so Cyrillic names match too); names and values are
// read trimmed; comments (";"), blank lines and lines that are not pairs are
// kept, and lines that were not changed are written back exactly as read.
// Same-named sections read as one. Files are read with their byte-order mark
// (UTF-8, UTF-16 LE/BE) or, without one, in the ANSI code page, and written
// back in the encoding they were read in, each line ending in CR LF.
#pragma once

#include <utility>
#include <vector>

#include "platform/core/ustring.h"

namespace platform {

enum class TIniEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

class TIniDocument {
 public:
  void Clear();
  void SetLines(const std::vector<String>& lines);
  [[nodiscard]] std::vector<String> Lines() const;

  // The value of the first pair named `ident` in the section; null when
  // there is none.
  [[nodiscard]] const String* Find(const String& section, const String& ident) const;
  // Changes the first pair named `ident` or adds one after the section's
  // last pair, adding the section at the end when it is missing. Raises
  // EIniFileException for names and values a line cannot hold (line
  // breaks; "=" or a leading ";" or "[" in a key; "]" in a section).
  void Write(const String& section, const String& ident, const String& value);
  // Every section name once, in file order, as first written.
  [[nodiscard]] std::vector<String> SectionNames() const;
  [[nodiscard]] bool HasSection(const String& section) const;
  // Appends an empty section unless one of that name exists.
  void AddSection(const String& section);
  // The pairs of the section in file order.
  [[nodiscard]] std::vector<std::pair<String, String>> SectionPairs(const String& section) const;
  // Removes every section of that name with its lines. False when none.
  bool EraseSection(const String& section);
  // Removes the first pair named `ident`. False when none.
  bool DeleteKey(const String& section, const String& ident);

  // Reads the file at `path` (a local path). False, with the document
  // emptied, when the file does not exist; other failures raise EFOpenError
  // naming `display_name`.
  bool LoadFromFile(const String& path, const String& display_name);
  // Replaces the file by the document's text through a temporary file in
  // the same directory, so a failure leaves the old file intact. Raises
  // EFCreateError naming `display_name`.
  void SaveToFile(const String& path, const String& display_name) const;

  [[nodiscard]] TIniEncoding Encoding() const { return encoding_; }
  void SetEncoding(TIniEncoding encoding) { encoding_ = encoding; }

 private:
  struct Line {
    String text;   // as read or as last rendered
    String key;    // pair: the trimmed name in upper case
    String name;   // pair: the trimmed name
    String value;  // pair: the trimmed value
    bool pair = false;
  };
  struct Section {
    String header;  // the "[name]" line as read
    String key;     // the trimmed name in upper case
    String name;
    std::vector<Line> lines;
  };

  static Line ParseLine(const String& text);

  std::vector<Line> preamble_;  // lines before the first section
  std::vector<Section> sections_;
  TIniEncoding encoding_ = TIniEncoding::Ansi;
};

}  // namespace platform

// File-name string routines over both delimiter styles.
#include "platform/core/path_str.h"

#include <vector>

namespace platform {

namespace {

bool IsDriveColon(const String& s, size_t i) {
  // A colon counts only as the second character after a Latin letter, so the one in "ab:c" is
  // ordinary text. Testing i first also guards the reads of s[0] and s[1].
  if (i != 1 || s[1] != u':') return false;
  char16_t d = s[0];
  return (d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z');
}

bool IsSeparator(const String& s, size_t i) { return s[i] == u'/' || s[i] == u'\\' || IsDriveColon(s, i); }

// 1-based position of the last delimiter (or drive colon, or '.' when
// asked); 0 when none.
int LastSeparator(const String& s, bool with_dot) {
  // Being 1-based, the result is also the length of the prefix that ends with the separator, which
  // callers pass straight to substr.
  for (size_t i = s.size(); i > 0; --i) {
    if (IsSeparator(s, i - 1) || (with_dot && s[i - 1] == u'.')) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

bool IsPathDelimiter(const String& s, int index) {
  // An empty string asks for index 0 and gets false, so no caller reads outside the text.
  if (index < 1 || index > static_cast<int>(s.size())) return false;
  return s[index - 1] == u'/' || s[index - 1] == u'\\';
}

String IncludeTrailingPathDelimiter(const String& s) {
  return IsPathDelimiter(s, static_cast<int>(s.size())) ? s : s + PathDelim;
}

String ExcludeTrailingPathDelimiter(const String& s) {
  return IsPathDelimiter(s, static_cast<int>(s.size())) ? s.substr(0, s.size() - 1) : s;
}

String ExtractFilePath(const String& file_name) {
  return file_name.substr(0, LastSeparator(file_name, false));
}

String ExtractFileDir(const String& file_name) {
  int i = LastSeparator(file_name, false);
  // Drops the delimiter except where it marks a root or follows another separator: "a/b" gives
  // "a", but "C:/x" keeps "C:/" and "/x" keeps "/".
  if (i > 1 && IsPathDelimiter(file_name, i) && !IsSeparator(file_name, i - 2)) --i;
  return file_name.substr(0, i);
}

String ExtractFileName(const String& file_name) {
  return file_name.substr(LastSeparator(file_name, false));
}

String ExtractFileExt(const String& file_name) {
  int i = LastSeparator(file_name, true);
  // The dot is part of the result, and a name such as ".profile" is all extension.
  if (i > 0 && file_name[i - 1] == u'.') return file_name.substr(i - 1);
  return String();
}

String ChangeFileExt(const String& file_name, const String& ext) {
  int i = LastSeparator(file_name, true);
  // A delimiter found before any dot means there is no extension to replace: "a.b/c" with ".txt"
  // becomes "a.b/c.txt".
  if (i == 0 || file_name[i - 1] != u'.') return file_name + ext;
  return file_name.substr(0, i - 1) + ext;
}

namespace {

std::vector<String> SplitFolders(const String& path) {
  std::vector<String> parts;
  String part;
  for (char16_t c : path) {
    if (c == u'/' || c == u'\\') {
      // A leading delimiter yields an empty first part, which marks a rooted path when the first
      // parts are compared.
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;  // the text after the last delimiter is no folder
}

}  // namespace

String ExtractRelativePath(const String& base_name, const String& dest_name) {
  const std::vector<String> base = SplitFolders(ExtractFilePath(base_name));
  const std::vector<String> dest = SplitFolders(ExtractFilePath(dest_name));
  // Without a common first folder or drive no relative path exists, so the destination is returned
  // unchanged. The comparison is case-sensitive.
  if (base.empty() || dest.empty() || base[0] != dest[0]) return dest_name;
  size_t same = 0;
  while (same < base.size() && same < dest.size() && base[same] == dest[same]) ++same;
  String result;
  // One step up for each base folder not shared, then down into the rest: from "/a/b/x" to
  // "/a/c/y", two parts match and the result is "../c/y".
  for (size_t i = same; i < base.size(); ++i) result += u"../";
  for (size_t i = same; i < dest.size(); ++i) result += dest[i] + u"/";
  return result + ExtractFileName(dest_name);
}

}  // namespace platform

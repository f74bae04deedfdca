#include "platform/core/path_str.h"

#include <gtest/gtest.h>

#include "platform/core/ustring.h"

using namespace platform;

TEST(PathStr, SplitsWithBothDelimiters) {
  const struct {
    const char* in;
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/usr/lib/file.tar.gz", "/usr/lib/", "/usr/lib", "file.tar.gz", ".gz"},
      {"C:\\dir\\file.ini", "C:\\dir\\", "C:\\dir", "file.ini", ".ini"},
      {"C:\\file.ini", "C:\\", "C:\\", "file.ini", ".ini"},     // root keeps its delimiter
      {"C:file.ini", "C:", "C:", "file.ini", ".ini"},           // drive without delimiter
      {"/file", "/", "/", "file", ""},
      {"dir\\sub/name", "dir\\sub/", "dir\\sub", "name", ""},   // mixed styles
      {"dir.d/name", "dir.d/", "dir.d", "name", ""},            // a dot in the directory is no extension
      {"a//b", "a//", "a//", "b", ""},                          // doubled delimiter stays
      {"dir/.profile", "dir/", "dir", ".profile", ".profile"},
      {"name.", "", "", "name.", "."},
      {"dir/a:b", "dir/", "dir", "a:b", ""},                    // ':' past the drive is a plain character
      {"ab:c", "", "", "ab:c", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    String in = S(c.in);
    EXPECT_EQ(ExtractFilePath(in), S(c.path)) << c.in;
    EXPECT_EQ(ExtractFileDir(in), S(c.dir)) << c.in;
    EXPECT_EQ(ExtractFileName(in), S(c.name)) << c.in;
    EXPECT_EQ(ExtractFileExt(in), S(c.ext)) << c.in;
  }
}

TEST(PathStr, ChangesExtensionAndTrailingDelimiter) {
  const struct {
    const char* in;
    const char* ext;
    const char* out;
  } ext_cases[] = {
      {"dir/report.qv3", ".pdf", "dir/report.pdf"},
      {"dir.d\\report", ".pdf", "dir.d\\report.pdf"},  // no extension: appended
      {"a.b.c", "", "a.b"},
      {"C:x", ".y", "C:x.y"},
  };
  for (const auto& c : ext_cases) EXPECT_EQ(ChangeFileExt(S(c.in), S(c.ext)), S(c.out)) << c.in;

  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/tmp"), u"/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"C:\\tmp\\"), u"C:\\tmp\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"C:\\tmp\\"), u"C:\\tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/tmp//"), u"/tmp/");  // one at a time
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/"), u"");
  EXPECT_TRUE(IsPathDelimiter(u"a\\", 2));
  EXPECT_FALSE(IsPathDelimiter(u"a\\", 3));
}

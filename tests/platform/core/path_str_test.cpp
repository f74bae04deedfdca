/*
 * Checks the functions that take file paths apart, change their extension or trailing delimiter,
 * and express one path relative to another. They work on text alone, accept slash and backslash
 * mixed in one path, and treat a drive prefix such as C: as a boundary. Each table row gives the
 * input and the exact strings expected.
 */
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
    // In each row the path and name columns joined give back the input. The directory is the path
    // without its last delimiter, except for a root, a bare drive or a doubled delimiter, which
    // stay whole.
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
  // The new extension brings its own dot and replaces everything from the last dot of the name, so
  // an empty one turns a.b.c into a.b.
  for (const auto& c : ext_cases) EXPECT_EQ(ChangeFileExt(S(c.in), S(c.ext)), S(c.out)) << c.in;

  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/tmp"), u"/tmp/");
  // A backslash already counts as the trailing delimiter, so no slash is added.
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"C:\\tmp\\"), u"C:\\tmp\\");
  // An empty path turns into the root, so callers that mean the current folder must test for empty
  // first.
  EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"C:\\tmp\\"), u"C:\\tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/tmp//"), u"/tmp/");  // one at a time
  // Unlike ExtractFileDir, this strips even the root down to nothing.
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/"), u"");
  // Indexes count from 1, so 2 is the backslash and 3 is past the end.
  EXPECT_TRUE(IsPathDelimiter(u"a\\", 2));
  EXPECT_FALSE(IsPathDelimiter(u"a\\", 3));
}

TEST(PathStr, RelativePathFromAFolder) {
  const struct {
    const char* base;
    const char* dest;
    const char* relative;
  } cases[] = {
      {"/work/reports/child.qv3", "/work/reports/parent.qv3", "parent.qv3"},
      {"/work/reports/", "/work/templates/base.qv3", "../templates/base.qv3"},
      {"/work/a/b/c.qv3", "/work/x.qv3", "../../x.qv3"},
      {"C:\\rep\\child.qv3", "C:\\rep\\sub\\t.qv3", "sub/t.qv3"},
      {"C:\\rep\\child.qv3", "D:\\rep\\t.qv3", "D:\\rep\\t.qv3"},  // another drive
      {"/work/child.qv3", "base.qv3", "base.qv3"},                // already relative
      {"", "/work/base.qv3", "/work/base.qv3"},                   // no folder to start from
      {"/Work/child.qv3", "/work/base.qv3", "../work/base.qv3"},  // names keep their case
  };
  // What follows the last delimiter of the base is dropped as a file name. From /work/a/b/c.qv3
  // the folder is /work/a/b; it shares /work with the target, so two steps up give ../../x.qv3.
  // Relative results use slashes even for backslash input.
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractRelativePath(S(c.base), S(c.dest)), S(c.relative)) << c.base << " " << c.dest;
  }
}

/*
 * Checks the translation of drive-letter paths to local ones and the file routines built on local
 * paths. Drive roots come from environment variables or from SetDriveRoot, both of which are state
 * of the whole process, so the tests set variables through ScopedEnv and take their own drive root
 * back. Tests that create files work inside a ScratchDir.
 */
#include "platform/classes/paths.h"

#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"
#include "tests/platform/classes/scratch_dir.h"

namespace platform {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

std::string U8(const String& s) { return StringToUtf8(s); }

TEST(Paths, MapPathWithDriveFromEnvironment) {
  ScopedEnv c("KVD_DRIVE_C", "/srv/kvd/c/");
  struct Case {
    const char* in;
    const char* out;
    const char* why;
  } cases[] = {
      {R"(C:\velornplus\velornplus.ini)", "/srv/kvd/c/velornplus/velornplus.ini", "the settings file"},
      {R"(c:\Dir\File.INI)", "/srv/kvd/c/Dir/File.INI", "lower-case letter, case kept"},
      {R"(C:\a\.\b\..\..\..\etc\x)", "/srv/kvd/c/etc/x", "'..' stops at the drive root"},
      {R"(C:\)", "/srv/kvd/c/", "the root itself"},
      {R"(C:\dir\)", "/srv/kvd/c/dir/", "trailing separator kept"},
      {R"(C:/mixed\seps)", "/srv/kvd/c/mixed/seps", "forward slashes accepted"},
      {R"(dir\file.txt)", "dir/file.txt", "relative path: slashes only"},
      {"/already/local", "/already/local", "a local path is left alone"},
  };
  // In the '..' case, the first '..' removes b, the second removes a, and the third finds nothing
  // left to remove, so etc/x lands directly under the drive root.
  for (const auto& c : cases) EXPECT_EQ(U8(MapPath(Utf8ToString(c.in))), c.out) << c.why;
}

TEST(Paths, DriveRootPrecedence) {
  // The expectations below need both drives to start without a root from the environment, whatever
  // the machine has set.
  ScopedEnv d("KVD_DRIVE_D", nullptr);
  ScopedEnv e("KVD_DRIVE_E", nullptr);
  ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(U8(MapPath(u"E:\\f")), "/data/kvd/drive_e/f");

  SetDriveRoot(u'd', u"/x/d/");
  EXPECT_EQ(U8(MapPath(u"D:\\f")), "/x/d/f");
  {
    // The inner scope limits the override: the last mapping of drive D below expects the variable
    // to be gone again.
    ScopedEnv over("KVD_DRIVE_D", "/env/d");
    EXPECT_EQ(U8(MapPath(u"d:\\f")), "/env/d/f") << "the environment wins over SetDriveRoot";
  }
  // An empty root takes the setting back, in either letter case, and the drive falls to its
  // default under XDG_DATA_HOME. Without this, the root would stay set for later tests.
  SetDriveRoot(u'D', String());
  EXPECT_EQ(U8(MapPath(u"D:\\f")), "/data/kvd/drive_d/f");
  EXPECT_THROW(SetDriveRoot(u'1', u"/x"), EArgumentException);
}

TEST(Paths, TempFileNameUsesThreeCharactersOfPrefixAndIsUnique) {
  ScratchDir dir;
  const String d = Utf8ToString(dir.path());
  std::set<String> names;
  for (int i = 0; i < 20; ++i) {
    String name = GetTempFileName(d, u"qvxreport");
    // Four characters after the directory are the slash and "qvx", so the rest of the prefix must
    // have been dropped.
    EXPECT_EQ(name.substr(0, d.size() + 4), d + u"/qvx");
    EXPECT_EQ(name.substr(name.size() - 4), u".tmp");
    struct stat st {};
    // The call must create the empty file and not just think of a name; the existing file is what
    // reserves the name.
    ASSERT_EQ(stat(U8(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_THROW((void)GetTempFileName(d + u"/missing", u"x"), EOSError);
}

TEST(Paths, TempPathEndsWithSlash) {
  ScopedEnv tmp("TMPDIR", "/var/tmp");
  EXPECT_EQ(GetTempPath(), u"/var/tmp/");
}

TEST(Paths, FileAndDirectoryRoutines) {
  ScratchDir dir;
  const String d = Utf8ToString(dir.path());
  const String deep = d + u"/a/b/c";
  // Creates a and a/b on the way, and accepts the trailing slash.
  EXPECT_TRUE(ForceDirectories(deep + u"/"));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_FALSE(FileExists(deep)) << "a directory is not a file";
  EXPECT_TRUE(ForceDirectories(deep)) << "existing directory";
  EXPECT_THROW(ForceDirectories(String()), EInOutError);

  const String f = GetTempFileName(deep, u"kvd");
  EXPECT_TRUE(FileExists(f));
  const String g = GetTempFileName(deep, u"kvd");
  // Both files exist, since GetTempFileName creates them. A plain POSIX rename would silently
  // replace the target, so RenameFile has to refuse by itself.
  EXPECT_FALSE(RenameFile(f, g)) << "the target exists";
  EXPECT_TRUE(FileExists(f));
  EXPECT_TRUE(DeleteFile(g));
  EXPECT_TRUE(RenameFile(f, g));
  EXPECT_FALSE(FileExists(f));
  EXPECT_FALSE(RemoveDir(deep)) << "not empty";
  EXPECT_TRUE(DeleteFile(g));
  EXPECT_FALSE(DeleteFile(g));
  EXPECT_TRUE(RemoveDir(deep));
  EXPECT_TRUE(CreateDir(deep));
  EXPECT_FALSE(CreateDir(deep));
}

TEST(Paths, ProgramPathAndArguments) {
  const String exe = ParamStr(0);
  EXPECT_EQ(exe, GetModuleFileName());
  // Tied to the name of the test program: renaming the build target means changing this text too.
  EXPECT_EQ(exe.substr(exe.rfind(u'/') + 1), u"platform_classes_test");
  // ParamCount leaves out the program itself, so this is the first index past the last argument.
  EXPECT_EQ(ParamStr(ParamCount() + 1), String());
  EXPECT_EQ(ParamStr(-1), String());
  EXPECT_FALSE(GetCurrentDir().empty());
}

}  // namespace
}  // namespace platform

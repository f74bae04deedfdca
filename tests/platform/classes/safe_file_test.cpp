// The safe file: the target changes only on Commit, and then completely.
#include "platform/classes/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/classes/memory_stream.h"
#include "platform/classes/stream.h"
#include "platform/classes/string_list.h"
#include "platform/core/sysexcept.h"
#include "tests/platform/classes/full_folder.h"
#include "tests/platform/classes/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads through a fresh handle, so it sees what is on disk and not what a TSafeFile still holds. A
// file that cannot be opened gives an empty string, which fails a comparison with "old".
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// WriteBuffer takes the whole text or raises, so the tests need no check of a returned count.
void Write(TSafeFile& file, const std::string& text) {
  file.Stream().WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

TEST(SafeFile, TheTargetChangesOnlyOnCommit) {
  testing::ScratchDir dir;
  const fs::path target = fs::path(dir.path()) / "r.txt";
  // The temporary ofstream is closed at the end of this statement, so the old text is on disk
  // before the mode is set and the safe file opens.
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  {
    TSafeFile file(Utf8ToString(target.string()));
    Write(file, "new content");
    // Read while the safe file is still open: the written text must not show in the target yet.
    EXPECT_EQ(ReadFile(target), "old");
  }  // abandoned
  EXPECT_EQ(ReadFile(target), "old");
  {
    TSafeFile file(Utf8ToString(target.string()));
    Write(file, "half");
    // The second call checks that discarding twice does no harm; the destructor then runs on a
    // file already discarded.
    file.Discard();
    file.Discard();
  }
  EXPECT_EQ(ReadFile(target), "old");
  TSafeFile file(Utf8ToString(target.string()));
  Write(file, "new content");
  file.Commit();
  file.Discard();  // after Commit: nothing to do
  EXPECT_EQ(ReadFile(target), "new content");
  // Mode 0640 is read and write for the owner plus read for the group, so the committed file must
  // carry the old file's mode and not a default one.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A directory_iterator skips "." and "..", so a count of 1 means that r.txt is alone and no
  // working file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A file made read-only is not replaced behind its permissions (the rename
// would): the error names it and its content stays, for root as for its
// owner.
TEST(SafeFile, AReadOnlyFileIsRefusedAndKept) {
  testing::ScratchDir dir;
  const fs::path target = fs::path(dir.path()) / "r.txt";
  // None of the three modes has a write bit; 0555 shows that execute bits make no difference.
  for (const mode_t mode : {0444, 0400, 0555}) {
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), mode);
    try {
      TSafeFile file(Utf8ToString(target.string()));
      // The refusal has to come from the constructor, before a caller has written anything.
      ADD_FAILURE() << "mode " << std::oct << mode << " was taken";
    } catch (const EFCreateError& e) {
      EXPECT_NE(StringToUtf8(e.Message()).find("\"" + target.string() + "\""), std::string::npos)
          << StringToUtf8(e.Message());
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Without this, the next round's ofstream could not open the read-only file unless run as
    // root. Removing it needs write permission on the folder, not on the file.
    fs::remove(target);
  }
}

// A read-only file behind a link, a folder, a read-only file with a
// Cyrillic name in a folder nobody may write: each is refused with an error
// naming what was asked for, and nothing changes.
TEST(SafeFile, UnwritableTargetsOfEveryKindAreRefusedByName) {
  testing::ScratchDir dir;
  const fs::path base(dir.path());
  // Contents come first and modes after, since neither a read-only file nor a closed folder could
  // be filled afterwards by an ordinary user.
  std::ofstream(base / "real.txt") << "old";
  ::chmod((base / "real.txt").c_str(), 0444);
  fs::create_symlink(base / "real.txt", base / "link.txt");
  fs::create_directory(base / "folder.txt");
  fs::create_directory(base / "closed");
  const fs::path cyrillic = base / "closed" / "\xd0\x98\xd0\xb7\xd0\xb2\xd0\xb5\xd1\x88\xd1\x82\xd0\xb0\xd1\x98.csv";
  std::ofstream(cyrillic) << "old";
  ::chmod(cyrillic.c_str(), 0444);
  ::chmod((base / "closed").c_str(), 0555);
  for (const fs::path& target : {base / "link.txt", base / "folder.txt", cyrillic}) {
    SCOPED_TRACE(target.string());
    try {
      TSafeFile file(Utf8ToString(target.string()));
      ADD_FAILURE() << "taken";
    } catch (const EFCreateError& e) {
      // For the link this demands the name link.txt, so an error that named the resolved real.txt
      // would fail.
      EXPECT_NE(StringToUtf8(e.Message()).find("\"" + target.string() + "\""), std::string::npos)
          << StringToUtf8(e.Message());
    }
  }
  EXPECT_EQ(ReadFile(base / "real.txt"), "old");
  EXPECT_TRUE(fs::is_symlink(base / "link.txt"));
  EXPECT_TRUE(fs::is_directory(base / "folder.txt"));
  EXPECT_EQ(ReadFile(cyrillic), "old");
  // The four entries are real.txt, link.txt, folder.txt and closed.
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 4);
  // After this count the folder is made writable again; otherwise ScratchDir, which ignores
  // removal errors, would leave it behind for an ordinary user.
  EXPECT_EQ(std::distance(fs::directory_iterator(base / "closed"), fs::directory_iterator()), 1);
  ::chmod((base / "closed").c_str(), 0755);
}

TEST(SafeFile, ALinkKeepsPointingAtTheNewFileAndADeviceIsWrittenDirectly) {
  testing::ScratchDir dir;
  const fs::path real = fs::path(dir.path()) / "real.txt";
  const fs::path link = fs::path(dir.path()) / "link.txt";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  TSafeFile file(Utf8ToString(link.string()));
  Write(file, "through the link");
  file.Commit();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "through the link");

  // Replacing by rename would put a regular file where the device node is, so the node must still
  // be a character device after Commit.
  TSafeFile device(u"/dev/null");
  Write(device, "gone");
  device.Commit();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(SafeFile, AFullDiskNamesTheFileAndKeepsTheOldOne) {
  testing::FullFolder folder(8192);
  const fs::path target = folder.Path() / "r.txt";
  std::ofstream(target) << "old";
  TSafeFile file(Utf8ToString(target.string()));
  try {
    // The value is held until the exception unwinds the try block, so it is gone when the folder
    // is listed below.
    const auto full = folder.Fill();
    // 64 KiB is eight times the 8192 given to the folder. The error may come from here or from
    // Commit, so both stand in the try block.
    Write(file, std::string(64 * 1024, 'x'));
    file.Commit();
    FAIL() << "written";
  } catch (const EWriteError& e) {
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(StringToUtf8(e.Message()).rfind("Cannot write the file \"" + target.string() + "\": ", 0), 0u)
        << StringToUtf8(e.Message());
  }
  // The safe file outlives the try block, so it is discarded by hand before the listing is
  // checked.
  file.Discard();
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(folder.Listing(), "r.txt");
}

// The classes' own SaveToFile go through the safe file: a full disk keeps
// the old file, names the file and leaves nothing beside it.
TEST(SafeFile, ClassesSavingToAFileKeepTheOldOneOnAFullDisk) {
  const std::string big(64 * 1024, 'x');
  const struct {
    const char* name;
    std::function<void(const String&)> save;
  } writers[] = {
      {"strings",
       [&](const String& file_name) {
         TStringList list;
         list.SetText(Utf8ToString(big));
         list.SaveToFile(file_name);
       }},
      {"memory stream",
       [&](const String& file_name) {
         TMemoryStream stream;
         stream.WriteBuffer(big.data(), static_cast<std::int64_t>(big.size()));
         stream.SaveToFile(file_name);
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    // Each writer gets its own folder, so leftovers of one cannot affect the listing of the next.
    testing::FullFolder folder(8192);
    const fs::path target = folder.Path() / "r.txt";
    std::ofstream(target) << "old";
    try {
      const auto full = folder.Fill();
      w.save(Utf8ToString(target.string()));
      FAIL() << "written";
    } catch (const EWriteError& e) {
      EXPECT_NE(StringToUtf8(e.Message()).find(target.string()), std::string::npos) << StringToUtf8(e.Message());
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(folder.Listing(), "r.txt");
  }
}

}  // namespace
}  // namespace platform

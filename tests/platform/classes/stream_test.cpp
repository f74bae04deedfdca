/*
 * Checks the stream classes against real files, memory blocks, encoded text and data built into
 * the program. Most tests walk a table of cases whose first field names the case in a failure. Put
 * and ReadAll move bytes through WriteBuffer and ReadBuffer, which raise on a short transfer, so
 * data goes in and comes back without counts being checked. File tests work in a TempDir declared
 * before their streams, which are therefore closed before the folder is removed. Tests that ask
 * for impossible memory positions or sizes run in child processes and report by exit code or
 * stderr.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "platform/classes/embedded_stream.h"
#include "platform/classes/encoding.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/string_stream.h"
#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and path_ is taken
  // from its result. The qualified testing::TempDir is the gtest function, not this class.
  TempDir() {
    std::string tmpl = (fs::path(testing::TempDir()) / "kvd_stream_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  // File and Utf8 give the same path in two forms, for the stream classes and for the standard
  // library. An empty name gives the folder itself with a trailing slash.
  [[nodiscard]] String File(const char* name) const { return Utf8ToString((path_ / name).string()); }
  [[nodiscard]] std::string Utf8(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Replaces earlier contents, and the temporary is closed on return, so a stream opened next sees
// all the bytes.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads from the current position to the end, not from the start: after Put the position must be
// set back first, or the result is empty. The position must not lie past the end, as the length
// would be negative.
std::string ReadAll(TStream& stream) {
  std::string out(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
  stream.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

void Put(TStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

TEST(TFileStream, OpenAndCreateErrorsNameTheFileAndTheReason) {
  TempDir dir;
  WriteFile(dir.Utf8("plain"), "x");
  const String missing = dir.File("missing.txt");
  const String in_missing_dir = dir.File("no/such.txt");
  struct Case {
    const char* why;
    String name;
    unsigned mode;
    // True where the error must be an EFCreateError; false where it must not be one.
    bool create;
    // An empty message means that only the class of the error is checked.
    String message;
  };
  const Case cases[] = {
      {"missing file", missing, fmOpenRead, false,
       u"Cannot open file \"" + missing + u"\". No such file or directory"},
      {"missing file for writing", missing, fmOpenWrite | fmShareDenyNone, false,
       u"Cannot open file \"" + missing + u"\". No such file or directory"},
      {"create in a missing directory", in_missing_dir, fmCreate, true,
       u"Cannot create file \"" + in_missing_dir + u"\". No such file or directory"},
      {"a directory is not a file", dir.File(""), fmOpenRead, false, String()},
      {"a file is not a directory", dir.File("plain/x"), fmCreate, true,
       u"Cannot create file \"" + dir.File("plain/x") + u"\". Not a directory"},
      {"access mode 3 does not exist", dir.File("plain"), 3, false,
       u"Cannot open file \"" + dir.File("plain") + u"\". Invalid argument"},
  };
  for (const auto& c : cases) {
    try {
      TFileStream stream(c.name, c.mode);
      ADD_FAILURE() << c.why << ": opened";
    } catch (const EFileStreamError& e) {
      // Open and create errors are both caught by their common base, and the cast tells them
      // apart. Comparing with c.create tests both directions.
      EXPECT_EQ(c.create, dynamic_cast<const EFCreateError*>(&e) != nullptr) << c.why;
      if (!c.message.empty()) {
        EXPECT_EQ(e.Message(), c.message) << c.why;
      }
    }
  }
}

TEST(TFileStream, RelativeNamesAreExpandedInErrors) {
  try {
    TFileStream stream(u"kvd-no-such-file.bin", fmOpenRead);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    // Built from the current folder at run time, since the test may be started anywhere.
    const String expected = Utf8ToString((fs::current_path() / "kvd-no-such-file.bin").string());
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + expected + u"\". No such file or directory");
  }
}

TEST(TFileStream, ShareModesDecideWhoMayOpenTheFileAlongside) {
  TempDir dir;
  const String name = dir.File("shared.dat");
  WriteFile(dir.Utf8("shared.dat"), "data");
  struct Case {
    const char* why;
    // The first mode is held open while the second is tried on the same file; allowed is the
    // outcome of the second open.
    unsigned first, second;
    bool allowed;
  };
  const Case cases[] = {
      {"two readers that deny writing", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {"reader and writer that both deny nothing", fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareDenyNone, true},
      {"a writer where writing is denied", fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
      {"denying writing to a present writer", fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {"a reader where reading is denied", fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
      {"anything beside an exclusive open", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {"compatibility mode is exclusive", fmOpenRead, fmOpenRead | fmShareDenyNone, false},
      {"creating over an open file", fmOpenRead | fmShareDenyNone, fmCreate, false},
      {"anything beside a file being created", fmCreate, fmOpenRead | fmShareDenyNone, false},
  };
  for (const auto& c : cases) {
    // Restores the contents each round, because a case may create the file anew. Both streams of
    // the previous round are closed by now.
    WriteFile(dir.Utf8("shared.dat"), "data");
    // Opened outside the try block, so that a failure here is not taken for the refusal being
    // tested.
    TFileStream first(name, c.first);
    try {
      TFileStream second(name, c.second);
      EXPECT_TRUE(c.allowed) << c.why;
    } catch (const EFileStreamError& e) {
      EXPECT_FALSE(c.allowed) << c.why;
      // The reason separates a sharing refusal from another failure, such as a missing file.
      EXPECT_NE(e.Message().find(u"Device or resource busy"), String::npos) << c.why;
    }
  }
  // The refused create must not have emptied the file.
  WriteFile(dir.Utf8("shared.dat"), "data");
  {
    TFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    // The reader still holds the file here, and its ReadAll below proves that the refusal came
    // before any truncation.
    EXPECT_THROW(TFileStream(name, fmCreate), EFCreateError);
    EXPECT_EQ(ReadAll(reader), "data");
  }
  // Closing gives the file back.
  { TFileStream again(name, fmOpenReadWrite | fmShareExclusive); }
  // This succeeds only if the exclusive open in the block above was released at the closing brace.
  TFileStream after(name, fmOpenReadWrite | fmShareExclusive);
}

TEST(TFileStream, ExclusiveOpenHoldsAnAdvisoryLockForOtherProcesses) {
  TempDir dir;
  WriteFile(dir.Utf8("locked"), "x");
  // flock locks belong to an open file description, so this separate descriptor conflicts with the
  // stream's lock just as one in another process would.
  const int fd = ::open(dir.Utf8("locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    TFileStream stream(dir.File("locked"), fmOpenRead | fmShareExclusive);
    // LOCK_NB makes the call fail at once; a waiting call would hang, since the stream closes only
    // after it. Even a shared lock is refused, so the stream's lock is exclusive.
    EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
  }
  EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
  ::close(fd);
}

TEST(TFileStream, SeeksPastFourGibibytesInASparseFile) {
  TempDir dir;
  // Needs more than 32 bits: an offset of 4 GiB + 10 cut to 32 bits would become 10.
  constexpr std::int64_t kFiveGiB = 5LL << 30;
  {
    TFileStream stream(dir.File("sparse"), fmCreate);
    // Grows the file without writing data, so it stays sparse. On a file stream the position moves
    // to the new end, unlike a memory stream, which keeps its position when it grows.
    stream.SetSize(kFiveGiB);
    EXPECT_EQ(stream.Size(), kFiveGiB);
    EXPECT_EQ(stream.Position(), kFiveGiB);
    EXPECT_EQ(stream.Seek((4LL << 30) + 10, soBeginning), (4LL << 30) + 10);
    Put(stream, "abc");
    EXPECT_EQ(stream.Seek(0, soEnd), kFiveGiB);
  }
  TFileStream stream(dir.File("sparse"), fmOpenRead | fmShareDenyWrite);
  // Starts one byte before "abc", so the five bytes read are a zero from the hole, the three
  // letters and another zero.
  stream.SetPosition((4LL << 30) + 9);
  char buf[5] = {};
  stream.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), std::string("\0abc\0", 5));
  EXPECT_EQ(stream.Size(), kFiveGiB);
}

TEST(TStream, ShortTransfersRaise) {
  TempDir dir;
  WriteFile(dir.Utf8("short"), "abc");
  TFileStream reader(dir.File("short"), fmOpenRead | fmShareDenyNone);
  char buf[8];
  // Plain Read returns the count it got, 3 of 8, where ReadBuffer below raises.
  EXPECT_EQ(reader.Read(buf, 8), 3);
  // Position 1 of 3 leaves two bytes, one fewer than the ReadBuffer call asks for.
  reader.SetPosition(1);
  try {
    reader.ReadBuffer(buf, 3);
    FAIL() << "read past the end";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Stream read error");
  }
  try {
    Put(reader, "no");
    FAIL() << "wrote to a read-only stream";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), u"Stream write error");
  }
}

TEST(TStream, CopyFromZeroCopiesTheWholeSourceFromItsStart) {
  TMemoryStream source;
  std::string big(300000, '\0');
  // A step of 7 runs through all 256 byte values before repeating, so a copy displaced by a few
  // bytes does not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Put(source, big);  // the position is now at the end

  TMemoryStream dest;
  Put(dest, "head");
  // A count of 0 rewinds the source and takes all of it. The bytes land at the target's position,
  // after "head", and the result counts just the copied ones.
  EXPECT_EQ(dest.CopyFrom(source, 0), 300000);
  dest.SetPosition(0);
  EXPECT_EQ(ReadAll(dest), "head" + big);

  // A count copies from the source's position on.
  source.SetPosition(299990);
  TMemoryStream tail;
  EXPECT_EQ(tail.CopyFrom(source, 10), 10);
  tail.SetPosition(0);
  EXPECT_EQ(ReadAll(tail), big.substr(299990));
  // Five bytes are left and ten are asked for, so the copy raises instead of stopping short.
  source.SetPosition(299995);
  EXPECT_THROW(tail.CopyFrom(source, 10), EReadError);
}

TEST(TMemoryStream, SizeAndPositionFollowTheClassLibrary) {
  TMemoryStream stream;
  Put(stream, "abc");
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(stream.Seek(10, soBeginning), 10);
  EXPECT_EQ(stream.Size(), 3);  // seeking alone does not grow
  char buf[4];
  EXPECT_EQ(stream.Read(buf, 4), 0);
  // Writing at position 10 makes the size 11; the gap, bytes 3 to 9, must read as seven zeroes.
  Put(stream, "x");
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 11), std::string("abc\0\0\0\0\0\0\0x", 11));
  EXPECT_GE(stream.Capacity(), stream.Size());

  stream.SetSize(2);  // the position moves back to the new end
  EXPECT_EQ(stream.Position(), 2);
  stream.SetSize(6);  // growing keeps the position and shows zeroes, not old bytes
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 6), std::string("ab\0\0\0\0", 6));

  // From the end, 6 - 3 gives 3; the next seek gives 3 - 5 = -2, which is returned as it is and
  // not clamped to 0.
  EXPECT_EQ(stream.Seek(-3, soEnd), 3);
  EXPECT_EQ(stream.Seek(-5, soCurrent), -2);  // a negative position reads and writes nothing
  EXPECT_EQ(stream.Read(buf, 1), 0);
  EXPECT_EQ(stream.Write("z", 1), 0);
  EXPECT_THROW(stream.SetSize(-1), EArgumentOutOfRangeException);

  // Clear gives the block back as well, so Memory is null and not merely a pointer to an empty
  // block.
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Memory(), nullptr);
}

// Positions at the end of the 64-bit range: a write that would pass it is
// refused and leaves the contents alone, a relative seek stops at the end.
// Each case runs in a child so a write past the block fails only its case.
TEST(TMemoryStream, RefusesWritesPastTheEndOfTheRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t offset;
    TSeekOrigin origin;
    // The result of the first seek, made from position 3 with three bytes in the stream.
    std::int64_t position;  // where the seek lands
  };
  const Case cases[] = {
      {kMax - 2, soBeginning, kMax - 2},  // position + count wraps
      {kMax - 10, soBeginning, kMax - 10},  // the block's size would wrap when rounded up
      {kMax - 1, soCurrent, kMax},  // 3 + offset passes the range
      {kMax, soEnd, kMax},
      {kMin, soCurrent, kMin + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << static_cast<int>(c.origin));
    // A failed expectation in the child would not reach the parent, so each check is gathered in
    // ok and becomes the exit code. Repeating a seek not made from the beginning must stop at the
    // limit: kMin + 3 plus kMin gives kMin and does not wrap.
    EXPECT_EXIT(
        {
          TMemoryStream stream;
          Put(stream, "abc");
          bool ok = stream.Seek(c.offset, c.origin) == c.position;
          if (c.origin != soBeginning) ok = ok && stream.Seek(c.offset, c.origin) == (c.offset < 0 ? kMin : kMax);
          try {
            // Five bytes at kMax - 2 would end at kMax + 3. In the kMin case the position is
            // negative, so no byte is taken and WriteBuffer raises.
            Put(stream, "12345");
            ok = false;
          } catch (const EStreamError&) {
          }
          ok = ok && stream.Size() == 3 && std::string(static_cast<const char*>(stream.Memory()), 3) == "abc";
          std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// A block no machine can give (2^62 bytes), by a write far out or by
// SetSize, is the stream error for every memory stream, never an escaping
// std::bad_alloc; the contents stay. Each case runs in a child process.
TEST(TMemoryStream, ABlockTooLargeIsTheStreamErrorForEveryKind) {
  // Lies within the 64-bit range, even with one byte added, so the failure is the allocation and
  // not a wrapped position.
  constexpr std::int64_t kHuge = std::int64_t{1} << 62;
  const struct {
    const char* kind;
    bool by_size;  // else a write at 2^62
  } cases[] = {{"memory", false}, {"memory", true}, {"bytes", false},
               {"bytes", true},   {"string", false}, {"string", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.by_size ? " SetSize" : " Write"));
    // The child exits with 0 whatever happens; the verdict is the line it prints to stderr, which
    // the parent matches.
    EXPECT_EXIT(
        {
          std::unique_ptr<TMemoryStream> stream;
          if (std::string(c.kind) == "memory") stream = std::make_unique<TMemoryStream>();
          if (std::string(c.kind) == "bytes") stream = std::make_unique<TBytesStream>();
          if (std::string(c.kind) == "string") stream = std::make_unique<TStringStream>();
          Put(*stream, "abc");
          const char* outcome = "no error";
          try {
            if (c.by_size) {
              stream->SetSize(kHuge);
            } else {
              // Moving the position needs no memory; the block is requested by the write that
              // follows.
              stream->SetPosition(kHuge);
              Put(*stream, "x");
            }
          } catch (const EStreamError& e) {
            outcome = e.Message() == u"Out of memory while expanding memory stream" ? "stream error" : "other message";
          } catch (...) {
            // Reached by std::bad_alloc too, so an allocation error that was not translated is
            // reported by this text.
            outcome = "another exception";
          }
          const bool kept = stream->Size() == 3 && std::string(static_cast<const char*>(stream->Memory()), 3) == "abc";
          std::fprintf(stderr, "%s %s\n", outcome, kept ? "kept" : "lost");
          std::fflush(stderr);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "stream error kept\n");
  }
}

TEST(TMemoryStream, LoadsAndSavesWholeContents) {
  TempDir dir;
  TMemoryStream stream;
  Put(stream, std::string("bin\0ary", 7));
  // The position is at the end after Put, yet the whole contents are saved.
  stream.SaveToFile(dir.File("saved"));
  EXPECT_EQ(ReadFile(dir.Utf8("saved")), std::string("bin\0ary", 7));

  TMemoryStream loaded;
  // Longer than the saved file, so a load that merely overwrote the front would leave a tail and a
  // wrong size.
  Put(loaded, "old contents that are longer");
  loaded.LoadFromFile(dir.File("saved"));
  EXPECT_EQ(loaded.Size(), 7);
  loaded.SetPosition(0);
  EXPECT_EQ(ReadAll(loaded), std::string("bin\0ary", 7));

  TMemoryStream from_stream;
  stream.SetPosition(7);
  from_stream.LoadFromStream(stream);  // from the source's start, whatever its position
  EXPECT_EQ(std::string(static_cast<const char*>(from_stream.Memory()), 7), std::string("bin\0ary", 7));
}

TEST(TBytesStream, KeepsItsBytesInTheArray) {
  TBytesStream stream(TBytes{'a', 'b'});
  EXPECT_EQ(stream.Size(), 2);
  EXPECT_EQ(stream.Position(), 0);
  // The stream starts at position 0 of the given bytes; without this seek "cd" would overwrite
  // "ab".
  stream.Seek(0, soEnd);
  Put(stream, "cd");
  EXPECT_EQ(stream.Size(), 4);
  // The array may be longer than the stream, so just its first Size() bytes are compared.
  ASSERT_GE(stream.Bytes().size(), 4u);
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().begin() + 4), "abcd");
  EXPECT_EQ(stream.Memory(), stream.Bytes().data());
}

TEST(TStringStream, EncodesTextAndReadsItBack) {
  // The default encoding follows this code page, in which each Cyrillic letter is one byte; hence
  // the size 4 for four letters.
  SetACP(1251);
  TStringStream ansi(u"Жаба");
  EXPECT_EQ(ansi.Size(), 4);
  EXPECT_EQ(ansi.Position(), 0);
  EXPECT_EQ(ansi.Encoding(), TEncoding::Default());
  EXPECT_EQ(ansi.ReadString(2), u"Жа");
  // Asking for more than is left gives the rest, and at the end an empty string, without an error.
  EXPECT_EQ(ansi.ReadString(10), u"ба");
  EXPECT_EQ(ansi.ReadString(1), u"");

  TStringStream utf8(u"", TEncoding::UTF8());  // no mark in the data
  utf8.WriteString(u"Ж=");
  utf8.WriteString(u"x");
  EXPECT_EQ(utf8.Size(), 4);
  EXPECT_EQ(utf8.DataString(), u"Ж=x");
  // Ж takes two bytes in UTF-8, so position 2 is the "=". The three bytes of € replace "=x" and
  // add one, which makes the size 5.
  utf8.SetPosition(2);
  utf8.WriteString(u"€");  // overwrites from the position and grows
  EXPECT_EQ(utf8.DataString(), u"Ж€");

  TStringStream copy;
  copy.CopyFrom(utf8, 0);
  EXPECT_EQ(copy.Size(), 5);
}

TEST(TEncoding, DetectsByteOrderMarks) {
  struct Case {
    const char* why;
    TBytes bytes;
    // given is what the caller passes in, null to ask for detection; found is what the variable
    // must hold afterwards, and length is how many bytes of mark to skip.
    const TEncoding* given;
    const TEncoding* found;
    std::size_t length;
  };
  const Case cases[] = {
      {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'a'}, nullptr, TEncoding::UTF8(), 3},
      {"UTF-16LE mark", {0xFF, 0xFE, 'a', 0}, nullptr, TEncoding::Unicode(), 2},
      {"UTF-16BE mark", {0xFE, 0xFF, 0, 'a'}, nullptr, TEncoding::BigEndianUnicode(), 2},
      {"no mark: the default", {'a', 'b'}, nullptr, TEncoding::Default(), 0},
      {"a partial mark is no mark", {0xEF, 0xBB}, nullptr, TEncoding::Default(), 0},
      {"empty", {}, nullptr, TEncoding::Default(), 0},
      {"given encoding, its mark present", {0xEF, 0xBB, 0xBF}, TEncoding::UTF8(), TEncoding::UTF8(), 3},
      {"given encoding, another mark", {0xFF, 0xFE}, TEncoding::UTF8(), TEncoding::UTF8(), 0},
  };
  for (const auto& c : cases) {
    // The call takes this variable by reference and fills it in when it is null, so each case
    // works on its own copy. An encoding already given is kept even if the data starts with
    // another mark.
    const TEncoding* encoding = c.given;
    EXPECT_EQ(TEncoding::GetBufferEncoding(c.bytes, encoding), c.length) << c.why;
    EXPECT_EQ(encoding, c.found) << c.why;
  }
  EXPECT_EQ(TEncoding::GetEncoding(CP_UTF8), TEncoding::UTF8());
  // The same code page gives the same object, which is why encodings can be compared by pointer.
  EXPECT_EQ(TEncoding::GetEncoding(1252), TEncoding::GetEncoding(1252));
  EXPECT_EQ(TEncoding::GetEncoding(1252)->CodePage(), 1252);
  EXPECT_EQ(TEncoding::GetEncoding(1252)->GetString(TBytes{0x80}), u"€");
  // A character that the code page lacks becomes a question mark instead of raising.
  EXPECT_EQ(TEncoding::GetEncoding(1251)->GetBytes(u"Ж€\u4E2D"), (TBytes{0xC6, 0x88, '?'}));
  EXPECT_THROW((void)TEncoding::GetEncoding(12345), EConvertError);
}

TEST(TEmbeddedStream, ReadsBlobsBuiltIntoTheProgram) {
  TEmbeddedStream stream(u"test_blob");  // names ignore case
  // The line breaks and the byte 0xFF must come through unchanged: the data is bytes, not text.
  EXPECT_EQ(ReadAll(stream), "Embedded sample\r\nsecond line\xff\n");
  EXPECT_THROW(Put(stream, "x"), EStreamError);
  try {
    TEmbeddedStream missing(u"NO_SUCH_BLOB");
    FAIL() << "found";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), u"Resource NO_SUCH_BLOB not found");
  }
}

}  // namespace
}  // namespace platform

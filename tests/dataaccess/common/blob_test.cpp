#include "dataaccess/common/blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dataaccess/common/mem_utils.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "test_store.h"

using namespace dataaccess;
using dataaccess::test::Rec;
using dataaccess::test::TestStore;

namespace {

class CodePageScope {
 public:
  explicit CodePageScope(int cp) : saved_(platform::GetACP()) { platform::SetACP(cp); }
  ~CodePageScope() { platform::SetACP(saved_); }

 private:
  int saved_;
};

// A blob whose content lies in exactly these pieces.
TBlob* MakeBlob(const std::vector<std::string>& pieces, bool unicode = false) {
  auto* blob = new TBlob(unicode);
  for (const std::string& p : pieces) {
    TPieceHeader* piece = TBlob::AllocPiece(static_cast<uint32_t>(std::max<size_t>(p.size(), 1)));
    std::memcpy(PieceData(piece), p.data(), p.size());
    piece->Used = static_cast<uint32_t>(p.size());
    blob->AppendPiece(piece);
  }
  return blob;
}

std::string Content(TBlob* blob) {
  std::string s(blob->GetSize(), '\0');
  if (!s.empty()) blob->Read(0, 0, s.data());
  return s;
}

std::vector<uint32_t> PieceUse(TBlob* blob) {
  std::vector<uint32_t> used;
  for (TPieceHeader* p = blob->FirstPiece(); p != nullptr; p = p->Next) used.push_back(p->Used);
  return used;
}

std::string Utf16Bytes(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

std::string Compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "the same words again and again ";
  s.resize(n);
  return s;
}

}  // namespace

TEST(BlobData, PiecesReadWriteAndTruncate) {
  TBlob* b = MakeBlob({});
  b->SetPieceSize(4);
  b->Write(0, 10, "abcdefghij");
  EXPECT_EQ(PieceUse(b), (std::vector<uint32_t>{4, 4, 2}));
  char out[16] = {};
  EXPECT_EQ(b->Read(3, 4, out), 4u);
  EXPECT_EQ(std::string(out, 4), "defg");
  EXPECT_EQ(b->Read(8, 0, out), 2u);  // count 0: all the rest
  EXPECT_EQ(std::string(out, 2), "ij");
  EXPECT_EQ(b->Read(10, 5, out), 0u);
  EXPECT_EQ(b->Read(7, 100, out), 3u);

  b->Write(8, 4, "IJKL");  // over the end and on
  EXPECT_EQ(Content(b), "abcdefghIJKL");
  b->Write(100, 1, "!");  // past the end appends
  EXPECT_EQ(Content(b), "abcdefghIJKL!");

  b->Truncate(5);  // later pieces keep their memory
  EXPECT_EQ(PieceUse(b), (std::vector<uint32_t>{4, 1, 0, 0, 0}));
  b->Write(5, 6, "123456");  // fills the free room first
  EXPECT_EQ(PieceUse(b), (std::vector<uint32_t>{4, 4, 2, 1, 0}));
  EXPECT_EQ(Content(b), "abcde123456");

  b->SetSize(13);  // one zero-filled piece
  EXPECT_EQ(Content(b), std::string("abcde123456\0\0", 13));
  b->Defrag();
  EXPECT_EQ(PieceUse(b), (std::vector<uint32_t>{13}));
  EXPECT_EQ(Content(b), std::string("abcde123456\0\0", 13));
  b->Truncate(0);
  EXPECT_EQ(b->FirstPiece(), nullptr);
  b->Release();
}

TEST(BlobData, CopyToHandsOverThePieces) {
  TBlob* b = MakeBlob({"ab", "cd"});
  TPieceHeader* first = b->FirstPiece();
  auto* copy = new TCRBlobData;
  copy->Write(0, 1, "x");
  b->GetData()->CopyTo(copy);
  EXPECT_EQ(copy->FirstPiece(), first);  // moved, not copied
  EXPECT_EQ(first->Blob, copy);
  EXPECT_EQ(PieceUse(b), (std::vector<uint32_t>{4}));
  EXPECT_EQ(Content(b), "abcd");
  EXPECT_EQ(copy->GetSize(), 4u);
  copy->Release();
  b->Release();
}

TEST(BlobData, LineEndsAcrossPieces) {
  const struct {
    std::vector<std::string> pieces;
    bool add;
    std::string result;
  } cases[] = {
      {{"a\nb"}, true, "a\r\nb"},
      {{"a\r\nb"}, true, "a\r\nb"},
      {{"ab\n", "c"}, true, "ab\r\nc"},     // LF last in a piece, next piece kept whole
      {{"ab\r", "\nc"}, true, "ab\r\nc"},   // CR and LF split over two pieces
      {{"a\rb"}, true, "a\rb"},             // a lone CR inside is copied
      {{"a\r"}, true, "a\r\n"},             // a CR ending the content becomes CR LF
      {{"\n\n", "", "\n"}, true, "\r\n\r\n\r\n"},
      {{"a\r\nb\r\n"}, false, "a\nb\n"},
      {{"a\r", "\nb"}, false, "a\nb"},
      {{"a\rb\n"}, false, "a\rb\n"},
  };
  for (const auto& c : cases) {
    TBlob* b = MakeBlob(c.pieces);
    b->SetPieceSize(4);  // small output pieces too
    if (c.add)
      b->AddCR();
    else
      b->RemoveCR();
    EXPECT_EQ(Content(b), c.result) << c.pieces[0];
    b->Release();
  }
}

TEST(BlobData, LineEndsInUtf16AndRoundTrip) {
  TBlob* w = MakeBlob({Utf16Bytes(u"a\nb\r"), Utf16Bytes(u"\nc\r")}, true);
  w->AddCR();
  EXPECT_EQ(w->AsWideString(), u"a\r\nb\r\nc\r");  // a final CR stays alone in UTF-16
  w->RemoveCR();
  EXPECT_EQ(w->AsWideString(), u"a\nb\nc\r");
  w->Release();

  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  TBlob* b = MakeBlob({});
  b->SetPieceSize(1000);
  b->Write(0, static_cast<uint32_t>(text.size()), text.data());
  b->RemoveCR();
  EXPECT_EQ(b->GetSize(), text.size() - 5000);
  b->AddCR();
  EXPECT_EQ(Content(b), text);
  b->Release();
}

TEST(Blob, EightBitViewOfUtf16Content) {
  CodePageScope cp(platform::CP_UTF8);  // a code page with multi-byte characters
  TBlob* b = MakeBlob({Utf16Bytes(u"a\u0436"), Utf16Bytes(u"b")}, true);
  EXPECT_EQ(b->GetSizeAnsi(), 4u);
  EXPECT_EQ(b->TranslatePosition(0), 0u);
  EXPECT_EQ(b->TranslatePosition(1), 2u);
  EXPECT_EQ(b->TranslatePosition(3), 4u);  // the end of the first piece
  EXPECT_EQ(b->TranslatePosition(4), 6u);
  for (const uint32_t bad : {2u, 5u}) {
    try {
      (void)b->TranslatePosition(bad);
      ADD_FAILURE() << bad;
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid BLOB position");
    }
  }
  EXPECT_EQ(b->AsAnsiString(), "a\xD0\xB6" "b");
  b->Release();
  TBlob* eight = MakeBlob({"x"});
  EXPECT_THROW((void)eight->GetSizeAnsi(), platform::EAssertionFailed);
  eight->Release();
}

// The 8-bit view counts a character whose code units lie in two pieces
// once, as converting the whole content does: a surrogate pair split
// between pieces, or a code unit whose bytes are.
TEST(Blob, EightBitViewOfCharactersSplitBetweenPieces) {
  const std::u16string smile = u"\U0001F600";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const std::string split = Utf16Bytes(u"a" + smile + u"b");
  const std::vector<Case> cases = {
      {"pair at the boundary", {Utf16Bytes(u"ab\xD83D"), Utf16Bytes(u"\xDE00" u"cd")}},
      {"pair before the boundary", {Utf16Bytes(u"a" + smile), Utf16Bytes(u"b")}},
      {"pair after the boundary", {Utf16Bytes(u"a"), Utf16Bytes(smile + u"b")}},
      {"several pairs, split and whole",
       {Utf16Bytes(smile + u"\xD83D"), Utf16Bytes(u"\xDE01" + smile + u"\xD83D"), Utf16Bytes(u"\xDE03")}},
      {"pair split over three pieces", {Utf16Bytes(u"x\xD83D"), "", Utf16Bytes(u"\xDE00")}},
      {"unpaired high half before a letter", {Utf16Bytes(u"a\xD83D"), Utf16Bytes(u"b\xD83D" u"c")}},
      {"unpaired halves at both ends", {Utf16Bytes(u"\xDE00" u"a"), Utf16Bytes(u"\xD83D")}},
      {"code unit split between pieces", {split.substr(0, 3), split.substr(3, 2), split.substr(5)}},
  };
  for (const int code_page : {1251, platform::CP_UTF8}) {
    CodePageScope cp(code_page);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", code page " << code_page);
      TBlob* b = MakeBlob(c.pieces, true);
      const std::u16string whole = b->AsWideString();
      const size_t size = platform::StringToAnsi(whole).size();
      EXPECT_EQ(b->GetSizeAnsi(), size);
      // 8-bit positions are those of the character boundaries; any other
      // (inside a multi-byte character, past the end) is refused.
      std::map<size_t, size_t> boundary;  // 8-bit position -> code units before it
      for (size_t j = 0; j <= whole.size(); ++j) {
        if (j > 0 && j < whole.size() && platform::IsHighSurrogate(whole[j - 1]) &&
            platform::IsLowSurrogate(whole[j]))
          continue;
        boundary.emplace(platform::StringToAnsi(whole.substr(0, j)).size(), j);
      }
      for (uint32_t k = 0; k <= size + 1; ++k) {
        const auto found = boundary.find(k);
        if (found != boundary.end())
          EXPECT_EQ(b->TranslatePosition(k), found->second * 2) << k;
        else
          EXPECT_THROW((void)b->TranslatePosition(k), platform::Exception) << k;
      }
      b->Release();
    }
  }
}

TEST(Blob, RollbackCancelAndCommit) {
  auto* b = new TBlob;
  b->SetAsAnsiString("before");
  EXPECT_THROW(b->SaveToRollback(), platform::Exception);  // not in cached mode
  b->EnableRollback();
  b->Write(0, 3, "XYZ");
  EXPECT_TRUE(b->CanRollback());
  b->Write(3, 3, "!!!");  // one copy per edit, taken before the first change
  EXPECT_EQ(Content(b), "XYZ!!!");
  b->UseRollback(true);
  EXPECT_EQ(Content(b), "before");
  b->UseRollback(false);
  b->Cancel();
  EXPECT_EQ(Content(b), "before");
  EXPECT_FALSE(b->CanRollback());

  b->Truncate(2);
  b->Commit();
  EXPECT_FALSE(b->CanRollback());
  EXPECT_EQ(Content(b), "be");
  b->Cancel();  // nothing to return to
  EXPECT_EQ(Content(b), "be");

  // SetData while the copy is lent out is an internal error.
  b->Clear();
  b->UseRollback(true);
  auto* other = new TCRBlobData;
  EXPECT_THROW(b->SetData(other), platform::EAssertionFailed);
  b->UseRollback(false);
  b->SetData(other);
  EXPECT_EQ(other->RefCount(), 2);
  other->Release();
  b->Release();
}

TEST(Blob, TextConversionsAndUnicodeFlag) {
  CodePageScope cp(1251);
  auto* w = new TBlob(true);
  w->SetAsAnsiString("\xE6\xE0");  // "жа" in 1251
  EXPECT_EQ(w->GetSize(), 4u);
  EXPECT_EQ(w->AsWideString(), u"\u0436\u0430");
  EXPECT_THROW(w->SetIsUnicode(false), platform::Exception);
  auto* a = new TBlob;
  a->Assign(w);
  EXPECT_TRUE(a->IsUnicode());
  EXPECT_EQ(a->AsAnsiString(), "\xE6\xE0");
  a->Clear();
  a->SetIsUnicode(false);  // empty: allowed
  a->SetAsWideString(u"\u0436");
  EXPECT_EQ(a->AsBytes(), (TBytes{0xE6}));
  a->SetAsBytes({1, 2, 3});
  EXPECT_EQ(a->GetSize(), 3u);
  a->Release();
  w->Release();
}

// Empty content, pieces with nothing in use, and a blob given its own
// content (itself, or a blob over the same data): nothing fails, nothing
// is lost.
TEST(Blob, EmptyContentAndAssigningItsOwnContent) {
  for (const bool compressed : {false, true}) {
    for (const bool unicode : {false, true}) {
      SCOPED_TRACE(testing::Message() << "compressed " << compressed << ", UTF-16 " << unicode);
      TBlob* b = compressed ? new TCompressedBlob(unicode) : MakeBlob({"", ""}, unicode);
      EXPECT_EQ(b->GetSize(), 0u);
      char out[4] = {};
      EXPECT_EQ(b->Read(0, 0, out), 0u);
      b->AddCR();
      b->RemoveCR();
      b->Defrag();
      EXPECT_EQ(b->GetSize(), 0u);
      EXPECT_EQ(b->AsAnsiString(), "");
      EXPECT_EQ(b->AsWideString(), u"");
      if (unicode) {
        EXPECT_EQ(b->GetSizeAnsi(), 0u);
        EXPECT_EQ(b->TranslatePosition(0), 0u);
        EXPECT_THROW((void)b->TranslatePosition(1), platform::Exception);
      }
      if (auto* c = dynamic_cast<TCompressedBlob*>(b)) {
        c->SetCompressed(true);
        EXPECT_FALSE(c->Compressed());
      }
      b->SetSize(3);  // grows by zero bytes
      EXPECT_EQ(b->AsBytes(), (TBytes{0, 0, 0}));
      b->Truncate(0);
      EXPECT_EQ(b->GetSize(), 0u);
      b->Release();
    }
  }
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(testing::Message() << "compressed " << compressed);
    TBlob* b = compressed ? new TCompressedBlob : new TBlob;
    const std::string text = Compressible(300);
    b->Write(0, static_cast<uint32_t>(text.size()), text.data());
    if (compressed) static_cast<TCompressedBlob*>(b)->SetCompressed(true);
    b->Assign(b);
    EXPECT_EQ(Content(b), text);
    auto* same = new TBlob;
    same->SetData(b->GetData());
    same->Assign(b);
    EXPECT_EQ(Content(same), text);
    EXPECT_EQ(Content(b), text);
    same->Release();
    b->Release();
  }
}

TEST(CompressedBlob, CompressesOnlyWhenItPays) {
  auto* b = new TCompressedBlob;
  const std::string fifty = Compressible(50);
  b->Write(0, 50, fifty.data());
  b->SetCompressed(true);
  EXPECT_FALSE(b->Compressed());  // 50 bytes never compress

  const std::string text = Compressible(5000);
  b->Clear();
  b->Write(0, 5000, text.data());
  b->SetCompressed(true);
  ASSERT_TRUE(b->Compressed());
  EXPECT_LT(b->CompressedSize(), 5000u);
  EXPECT_EQ(b->GetSize(), 5000u);
  const uint8_t mark[4] = {0x39, 0x8C, 0x9D, 0xF1};
  EXPECT_EQ(std::memcmp(PieceData(b->FirstPiece()), mark, 4), 0);
  uint32_t stored_size;
  std::memcpy(&stored_size, PieceData(b->FirstPiece()) + 16, 4);
  EXPECT_EQ(stored_size, 5000u);

  // A whole read decompresses into the caller's buffer and stays compressed.
  std::string out(5000, '\0');
  EXPECT_EQ(b->Read(0, 0, out.data()), 5000u);
  EXPECT_EQ(out, text);
  EXPECT_TRUE(b->Compressed());

  // A whole write stores the new content compressed again.
  const std::string text2 = Compressible(5000).replace(0, 5, "OTHER");
  b->Write(0, 5000, text2.data());
  EXPECT_TRUE(b->Compressed());
  EXPECT_EQ(Content(b), text2);

  // Reading from the middle leaves it uncompressed.
  char ten[10];
  EXPECT_EQ(b->Read(100, 10, ten), 10u);
  EXPECT_FALSE(b->Compressed());
  EXPECT_EQ(std::string(ten, 10), text2.substr(100, 10));
  EXPECT_THROW((void)b->CompressedSize(), platform::Exception);

  // Data that does not shrink stays as it is.
  std::mt19937 rng(7);
  std::string noise(400, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  b->Clear();
  b->Write(0, 400, noise.data());
  b->SetCompressed(true);
  EXPECT_FALSE(b->Compressed());
  EXPECT_EQ(Content(b), noise);
  b->Release();
}

TEST(CompressedBlob, TruncateAndSizeOfCompressedContent) {
  auto* b = new TCompressedBlob;
  const std::string text = Compressible(3000);
  b->Write(0, 3000, text.data());
  b->SetCompressed(true);
  ASSERT_TRUE(b->Compressed());
  EXPECT_THROW(b->SetSize(10), platform::EAssertionFailed);
  b->Truncate(1000);  // decompresses first
  EXPECT_FALSE(b->Compressed());
  EXPECT_EQ(Content(b), text.substr(0, 1000));
  b->Release();
}

TEST(CompressedBlob, DamagedImagesAreReportedAndKept) {
  const struct {
    size_t byte;  // offset in the image to damage
    const char16_t* message;
  } cases[] = {
      {25, u"Invalid compressed blob data"},
      {17, u"Invalid uncompressed blob size"},  // the recorded size no longer matches
  };
  for (const auto& c : cases) {
    auto* b = new TCompressedBlob;
    const std::string text = Compressible(2000);
    b->Write(0, 2000, text.data());
    b->SetCompressed(true);
    ASSERT_TRUE(b->Compressed());
    PieceData(b->FirstPiece())[c.byte] ^= 0x55;
    const uint32_t image = b->FirstPiece()->Used;
    try {
      b->SetCompressed(false);
      ADD_FAILURE();
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(b->Compressed());  // the compressed content stays
    EXPECT_EQ(b->FirstPiece()->Used, image);
    b->Release();
  }
}

namespace {

// Line-end conversion as the blob does it, on 8-bit or UTF-16 units: AddCR
// turns a lone LF into CR LF (and, in 8-bit text, a CR ending the content
// too); RemoveCR turns CR LF into LF.
std::u16string ModelLineEnds(const std::u16string& in, bool add, bool unicode) {
  std::u16string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const bool crlf = in[i] == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n';
    if (crlf) {
      out += add ? u"\r\n" : u"\n";
      ++i;
    } else if (add && (in[i] == u'\n' || (in[i] == u'\r' && !unicode && i + 1 == in.size()))) {
      out += u"\r\n";
    } else {
      out += in[i];
    }
  }
  return out;
}

std::string BytesOf(const std::u16string& units, bool unicode) {
  if (unicode) return Utf16Bytes(units);
  return std::string(units.begin(), units.end());
}

}  // namespace

// Every blob of the record store is a compressed one: line ends are
// converted on its text, whether the content is held compressed or not,
// with and without a rollback copy.
TEST(CompressedBlob, LineEndsActOnTheTextUnderARandomModel) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const bool unicode = rng() % 2 == 0;
    const bool rollback = rng() % 3 == 0;
    // Repeated words with line ends of every kind: compressible text.
    static const std::u16string kWords[] = {u"line", u"\n", u"\r\n", u"\r", u" ", u"\u0436\u0448", u"text\r"};
    std::u16string text;
    const size_t words = rng() % 400;
    for (size_t i = 0; i < words; ++i) text += kWords[rng() % (unicode ? 7 : 5)];

    auto* b = new TCompressedBlob(unicode);
    b->SetPieceSize(8 + rng() % 300);
    const std::string bytes = BytesOf(text, unicode);
    b->Write(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    b->SetCompressed(true);
    const bool was_compressed = b->Compressed();
    if (rollback) b->EnableRollback();
    const std::u16string original = text;
    for (int step = 0; step < 3; ++step) {
      const bool add = rng() % 2 == 0;
      if (add)
        b->AddCR();
      else
        b->RemoveCR();
      text = ModelLineEnds(text, add, unicode);
      ASSERT_EQ(Content(b), BytesOf(text, unicode)) << "seed " << seed << " step " << step;
      ASSERT_EQ(Content(b), BytesOf(text, unicode)) << "seed " << seed << ", read again";
    }
    if (was_compressed && text.size() > 200) {
      EXPECT_TRUE(b->Compressed()) << "seed " << seed;
    }
    if (rollback) {
      b->Cancel();
      EXPECT_EQ(Content(b), BytesOf(original, unicode)) << "seed " << seed << ", cancelled";
    }
    b->Release();
  }
}

// The 8-bit view of compressed UTF-16 content is that of its text, not of
// the compressed image.
TEST(CompressedBlob, EightBitViewOfCompressedUtf16Text) {
  CodePageScope cp(platform::CP_UTF8);
  std::u16string text;
  for (int i = 0; i < 40; ++i) text += u"строка 😀 line ";
  const size_t ansi = platform::StringToAnsi(text).size();
  auto* b = new TCompressedBlob(true);
  b->SetAsWideString(text);
  b->SetCompressed(true);
  ASSERT_TRUE(b->Compressed());
  EXPECT_EQ(b->GetSizeAnsi(), ansi);
  auto* again = new TCompressedBlob(true);
  again->SetAsWideString(text);
  again->SetCompressed(true);
  const size_t first_line = platform::StringToAnsi(text.substr(0, 15)).size();
  EXPECT_EQ(again->TranslatePosition(static_cast<uint32_t>(first_line)), 30u);
  EXPECT_EQ(b->AsWideString(), text);
  again->Release();
  b->Release();
}

TEST(CompressedBlob, MissingCompressorIsReported) {
  const TCompressProc compress = CompressHook();
  SetCompressionHooks(nullptr, UncompressHook());
  auto* b = new TCompressedBlob;
  const std::string text = Compressible(500);
  b->Write(0, 500, text.data());
  EXPECT_THROW(b->SetCompressed(true), platform::Exception);
  EXPECT_EQ(Content(b), text);
  SetCompressionHooks(compress, UncompressHook());
  b->Release();
}

TEST(BlobFields, ReadWriteByFieldNumber) {
  TestStore s({{u"M", dcMemo}, {u"W", dcWideMemo}});
  s.Open();
  Rec r(s);
  EXPECT_EQ(s.GetBlobSize(1, r), 0u);
  s.WriteBlob(1, r, 0, 5, "hello");
  EXPECT_FALSE(s.GetNull(1, r));
  EXPECT_EQ(s.GetBlobSize(1, r), 5u);
  char out[8] = {};
  EXPECT_EQ(s.ReadBlob(1, r, 1, 3, out), 3);
  EXPECT_EQ(std::string(out, 3), "ell");
  s.TruncateBlob(1, r, 0);
  EXPECT_TRUE(s.GetNull(1, r));

  // The rollback copy keeps what was there before the edit.
  s.WriteBlob(1, r, 0, 3, "new");
  EXPECT_EQ(s.ReadBlob(1, r, 0, 0, out, true), 0);  // the copy was taken while empty
  EXPECT_EQ(s.GetBlobSize(1, r, true), 0u);
  EXPECT_EQ(s.GetBlobSize(1, r), 3u);
}

TEST(BlobFields, EightBitCallersOfUtf16Memos) {
  CodePageScope cp(platform::CP_UTF8);
  TestStore s({{u"W", dcWideMemo}});
  s.Open();
  Rec r(s);
  const std::u16string text = u"aa\u0436\u0436";  // 8-bit view: a a ж(2) ж(2)
  s.WriteBlob(1, r, 0, static_cast<uint32_t>(text.size() * 2), text.data(), true);
  EXPECT_EQ(s.GetBlobSize(1, r), 6u);
  EXPECT_EQ(s.GetBlobSize(1, r, false, true), 8u);

  // From a position inside the content only the characters asked for come
  // back: the byte length is measured from the position, not from the start.
  char out[16] = {};
  EXPECT_EQ(s.ReadBlob(1, r, 2, 2, out), 2);
  EXPECT_EQ(std::string(out, 2), "\xD0\xB6");
  EXPECT_EQ(s.ReadBlob(1, r, 4, 100, out), 2);  // clamped to the end
  EXPECT_EQ(s.ReadBlob(1, r, 6, 1, out), 0);
  EXPECT_EQ(s.ReadBlob(1, r, 1, 0, out), 5);  // count 0: the rest

  // 8-bit writes are converted and placed at the translated position.
  s.WriteBlob(1, r, 6, 3, "x\xD0\xB6");
  EXPECT_EQ(static_cast<TBlob*>(s.GetObject(1, r))->AsWideString(), u"aa\u0436\u0436x\u0436");
  s.SetBlobSize(1, r, 11);  // 9 now: two missing characters grow the content by 2 bytes each
  EXPECT_EQ(s.GetBlobSize(1, r, false, true), 16u);
  s.SetBlobSize(1, r, 4);
  EXPECT_EQ(static_cast<TBlob*>(s.GetObject(1, r))->AsWideString(), u"aa\u0436");
  s.TruncateBlob(1, r, 2);
  EXPECT_EQ(static_cast<TBlob*>(s.GetObject(1, r))->AsWideString(), u"aa");
}

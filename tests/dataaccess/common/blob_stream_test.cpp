/*
 * Passes a blob's content through a memory stream and a file and back, checking that loading and
 * saving replace what the blob or stream held before.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dataaccess/common/blob.h"
#include "platform/classes/memory_stream.h"

using namespace dataaccess;

TEST(BlobStream, LoadAndSaveInPieceSizedChunks) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  platform::TMemoryStream in;
  in.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));  // left at its end
  auto* b = new TBlob;
  b->SetPieceSize(4096);
  b->SetAsAnsiString("old");
  b->LoadFromStream(in);  // read from the stream's start, old content gone
  EXPECT_EQ(b->AsAnsiString(), text);
  int pieces = 0;
  for (TPieceHeader* p = b->FirstPiece(); p != nullptr; p = p->Next) ++pieces;
  // 20000 bytes in pieces of 4096 make four full ones (16384) and a fifth holding the last 3616.
  EXPECT_EQ(pieces, 5);

  platform::TMemoryStream out;
  out.WriteBuffer("previous content that is longer", 31);
  b->SetAsAnsiString("short");
  b->SaveToStream(out);  // the stream is emptied first
  // Only "short" may remain; a leftover tail would keep the size at 31.
  EXPECT_EQ(out.Size(), 5);

  const String path = platform::Utf8ToString(testing::TempDir() + "blob_stream_test.bin");
  b->SetAsAnsiString(text);
  b->SaveToFile(path);
  auto* c = new TBlob;
  c->LoadFromFile(path);
  EXPECT_EQ(c->AsAnsiString(), text);
  std::remove(platform::StringToUtf8(path).c_str());
  // Blobs are reference counted, so they are released, not deleted.
  c->Release();
  b->Release();
}

// The data-access parameter: its blob object across type changes and
// assignments, values from objects that stream themselves (pictures), and the
// collection that says which field each generated parameter stands for.
#include "dataaccess/components/da_params.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classes/memory_stream.h"
#include "platform/classes/stream_persist.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "tests/platform/db/test_dataset.h"

namespace uni {
namespace {

using namespace platform;

TDAParam* NewParam(TDAParams& params) { return static_cast<TDAParam*>(params.Add()); }

// Text set as a string is wide text; a fixed wide parameter stays fixed and
// a memo keeps its type.
TEST(DAParam, AsStringSetsAWideString) {
  const struct {
    TFieldType before, after;
  } cases[] = {
      {ftUnknown, ftWideString}, {ftString, ftWideString}, {ftFixedChar, ftWideString},
      {ftWideString, ftWideString}, {ftFixedWideChar, ftFixedWideChar}, {ftInteger, ftWideString},
      {ftMemo, ftMemo},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.before));
    TDAParams params;
    TDAParam* p = NewParam(params);
    p->SetDataType(k.before);
    p->SetAsString(u"\u0436x");
    EXPECT_EQ(p->DataType(), k.after);
    EXPECT_EQ(p->AsString(), u"\u0436x");
    EXPECT_TRUE(p->Bound());
  }
}

TEST(DAParam, BlobObjectFollowsTheDataType) {
  TDAParams params;
  TDAParam* p = NewParam(params);
  EXPECT_TRUE(p->Bound());

  p->SetDataType(ftMemo);
  TBlob* first = p->AsMemoRef();
  ASSERT_NE(first, nullptr);
  p->SetAsString(u"text");
  p->SetDataType(ftString);
  EXPECT_EQ(p->ParamObject(), nullptr);
  p->SetDataType(ftMemo);
  ASSERT_NE(p->AsMemoRef(), nullptr);
  EXPECT_EQ(p->AsMemoRef()->GetSize(), 0u);
  EXPECT_TRUE(p->IsNull());  // a memo with an empty text

  // A new parameter asked for its memo gets an empty one of type ftMemo.
  TDAParam* fresh = NewParam(params);
  TBlob* memo = fresh->AsMemoRef();
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(fresh->DataType(), ftMemo);
  EXPECT_EQ(memo->GetSize(), 0u);
  EXPECT_FALSE(memo->IsUnicode());

  // A parameter assigned from another blob parameter shares its blob.
  TDAParam* source = NewParam(params);
  source->SetAsBlob(TBytes{1, 2, 3});
  TDAParam* copy = NewParam(params);
  copy->Assign(source);
  EXPECT_EQ(copy->DataType(), ftBlob);
  EXPECT_EQ(copy->ParamObject(), source->ParamObject());
  EXPECT_EQ(copy->AsBlob(), (TBytes{1, 2, 3}));
}

// A blob parameter assigned an empty value is not null; one never
// assigned, cleared, or set null is, and content is never null.
TEST(DAParam, EmptyBlobValueIsNoNull) {
  const struct {
    const char* name;
    void (*step)(TDAParam*);
    bool null;
  } cases[] = {
      {"never assigned", [](TDAParam* p) { p->SetDataType(ftMemo); }, true},
      {"empty text", [](TDAParam* p) { p->SetAsMemo(u""); }, false},
      {"empty bytes", [](TDAParam* p) { p->SetAsBlob(TBytes{}); }, false},
      {"empty variant text", [](TDAParam* p) { p->SetDataType(ftMemo); p->SetAsVariant(Variant(String())); }, false},
      {"empty then cleared", [](TDAParam* p) { p->SetAsMemo(u""); p->Clear(); }, true},
      {"empty then null", [](TDAParam* p) { p->SetAsBlob(TBytes{}); p->SetAsVariant(Variant::Null()); }, true},
      {"a value, then a new blob type", [](TDAParam* p) { p->SetAsString(u"x"); p->SetDataType(ftBlob); }, true},
      {"cleared, then content written",
       [](TDAParam* p) {
         p->SetAsMemo(u"");
         p->Clear();
         p->AsMemoRef()->SetAsWideString(u"x");
       },
       false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TDAParams params;
    TDAParam* p = NewParam(params);
    k.step(p);
    EXPECT_EQ(p->IsNull(), k.null);
    // A copy shares the object and says the same.
    TDAParam* copy = NewParam(params);
    copy->Assign(p);
    EXPECT_EQ(copy->IsNull(), k.null);
  }
}

// A byte-array value of a blob parameter is its bytes, including those no
// text conversion keeps.
TEST(DAParam, ByteArrayValueOfABlobParameter) {
  TDAParams params;
  TDAParam* p = NewParam(params);
  p->SetDataType(ftBlob);
  const TBytes bytes{0x00, 0x98, 0xFF, 0x41};
  p->SetAsVariant(VarArrayFromBytes(bytes));
  EXPECT_EQ(p->AsBlob(), bytes);
  EXPECT_TRUE(p->Bound());
}

// An 8-bit text value of a blob parameter: the bytes of an ftBlob, the text
// of a memo, also of a wide one.
TEST(DAParam, AnsiTextValueOfABlobParameter) {
  for (const TFieldType type : {ftBlob, ftMemo, ftWideMemo}) {
    SCOPED_TRACE(static_cast<int>(type));
    TDAParams params;
    TDAParam* p = NewParam(params);
    p->SetDataType(type);
    p->SetAsVariant(Variant(AnsiString("abc")));
    EXPECT_EQ(p->AsString(), u"abc");
    EXPECT_EQ(p->AsAnsiString(), "abc");
  }
}

// An object that writes its bytes to a stream.
class TStreamedThing : public TPersistent, public IStreamPersist {
 public:
  explicit TStreamedThing(std::string bytes) : bytes_(std::move(bytes)) {}
  void LoadFromStream(TStream& stream) override {
    bytes_.assign(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
    stream.ReadBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
  }
  void SaveToStream(TStream& stream) override {
    stream.WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
  }

 private:
  std::string bytes_;
};

TEST(DAParam, AssignFromAStreamPersistentObject) {
  // The stream form as it stands: 8-bit text, or UTF-16 for a wide memo.
  const std::string text = "line 1\r\nline 2";
  std::string utf16;
  for (const char ch : text) utf16 += std::string{ch, '\0'};
  struct Case {
    TFieldType type;
    std::string bytes;
    bool supported;
  };
  const Case cases[] = {
      {ftBlob, text, true},      {ftMemo, text, true},       {ftWideMemo, utf16, true},
      {ftUnknown, text, false},  {ftString, text, false},    {ftInteger, text, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.type));
    TDAParams params;
    TDAParam* p = NewParam(params);
    p->SetDataType(k.type);
    TStreamedThing thing(k.bytes);
    if (!k.supported) {
      try {
        p->Assign(&thing);
        ADD_FAILURE() << "assigned";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Data type is not supported");
      }
      EXPECT_EQ(p->DataType(), k.type);
      continue;
    }
    p->Assign(&thing);
    EXPECT_EQ(p->DataType(), k.type);
    EXPECT_EQ(p->AsString(), u"line 1\r\nline 2");
    EXPECT_FALSE(p->IsNull());
  }

  // A picture gives the bytes of its image file.
  TBitmap bitmap;
  bitmap.SetWidth(2);
  bitmap.SetHeight(3);
  TPicture picture;
  picture.SetGraphic(&bitmap);
  TMemoryStream saved;
  picture.SaveToStream(saved);
  for (TPersistent* source : {static_cast<TPersistent*>(&bitmap), static_cast<TPersistent*>(&picture)}) {
    TDAParams params;
    TDAParam* p = NewParam(params);
    p->SetDataType(ftBlob);
    p->Assign(source);
    const TBytes image = p->AsBlob();
    ASSERT_GT(image.size(), 2u);
    EXPECT_EQ(image[0], 'B');
    EXPECT_EQ(image[1], 'M');
    EXPECT_EQ(static_cast<int64_t>(image.size()), saved.Size());
  }

  // Fields and string lists keep their own assignment.
  TDAParams params;
  TDAParam* p = NewParam(params);
  TStringList lines;
  lines.Add(u"a");
  p->Assign(&lines);
  EXPECT_EQ(p->DataType(), ftMemo);
  EXPECT_EQ(p->AsString(), u"a\r\n");
}

// A field's value comes with a type the server takes for it: long memos
// travel as strings, short ones keep their blob.
TEST(DAParam, AssignFieldChoosesTheType) {
  platform::testing::TTestDataSet ds;
  ds.FieldDefs()->Add(u"CODE", ftFixedChar, 5);
  ds.FieldDefs()->Add(u"NAME", ftString, 10);
  ds.FieldDefs()->Add(u"NOTE", ftMemo, 300);
  ds.FieldDefs()->Add(u"MEMO", ftMemo, 0);
  ds.FieldDefs()->Add(u"WNOTE", ftWideMemo, 300);
  ds.Open();
  ds.AppendRecord({u"A01", u"name", u"long", u"short", u"wide"});
  struct Case {
    const char16_t* field;
    TFieldType type;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"CODE", ftFixedChar, u"A01"},  {u"NAME", ftString, u"name"},     {u"NOTE", ftString, u"long"},
      {u"MEMO", ftMemo, u"short"},     {u"WNOTE", ftWideString, u"wide"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(StringToUtf8(k.field));
    TDAParams params;
    TDAParam* p = NewParam(params);
    p->AssignField(ds.FieldByName(k.field));
    EXPECT_EQ(p->Name(), k.field);
    EXPECT_EQ(p->DataType(), k.type);
    EXPECT_EQ(p->AsString(), k.text);
    EXPECT_EQ(p->ParamObject() != nullptr, k.type == ftMemo);
  }
  ds.Edit();
  ds.FieldByName(u"MEMO")->Clear();
  TDAParams params;
  TDAParam* p = NewParam(params);
  p->AssignField(ds.FieldByName(u"MEMO"));
  EXPECT_TRUE(p->IsNull());
}

TEST(DAParamsInfo, ItemsTellFieldVersionAndBatchIndex) {
  TDAParamsInfo info;
  auto* a = static_cast<TDAParamInfo*>(info.Add());
  a->SetOld(true);
  a->SetParamIndex(-1);
  auto* b = static_cast<TDAParamInfo*>(info.Add());
  b->SetParamIndex(2);
  ASSERT_EQ(info.Count(), 2);
  EXPECT_EQ(info.Items(0), a);
  EXPECT_EQ(info.Items(1)->ParamIndex(), 2);
  EXPECT_EQ(info.Items(1)->Field(), nullptr);

  TDAParamsInfo copy;
  copy.Assign(&info);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy.Items(0)->Old());
  EXPECT_EQ(copy.Items(0)->ParamIndex(), -1);
  EXPECT_FALSE(copy.Items(1)->Old());
}

}  // namespace
}  // namespace uni

/*
 * Checks how a command turns SQL text into the text it sends plus a list of parameter descriptors,
 * and how descriptors and properties behave afterwards. Setting the text runs a scan that puts a
 * question mark in place of each reference and adds a descriptor for it, while the user's own text
 * is kept apart so that it can be scanned again later. FakeCommand serves most cases; a bare
 * subclass at the end shows what the base class does by itself.
 */
#include "dataaccess/common/cr_command.h"

#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/common/blob.h"
#include "fake_driver.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;
using dataaccess::test::FakeCommand;

namespace {

// Lists names by index, which lets a test compare order, count and repeated names in one go.
std::vector<String> Names(const TCRCommand& command) {
  std::vector<String> names;
  for (int i = 0; i < command.GetParamCount(); ++i) names.push_back(command.GetParam(i)->GetName());
  return names;
}

// Each row gives the user's text, the text to be sent and the names in order of appearance. A
// repeated name gets a descriptor per occurrence, so ":x + :x" yields two, matching its two
// question marks by position.
TEST(CRCommand, ParameterScan) {
  struct Case {
    const char16_t* sql;
    const char16_t* sent;
    std::vector<String> names;
  };
  const Case cases[] = {
      {u"SELECT 1", u"SELECT 1", {}},
      {u"SELECT * FROM t WHERE a = :p1 AND b=:p2", u"SELECT * FROM t WHERE a = ? AND b=?", {u"p1", u"p2"}},
      {u"SELECT :\"My Param\"", u"SELECT ?", {u"My Param"}},
      {u"SELECT :1, :2", u"SELECT ?, ?", {u"1", u"2"}},
      {u"SELECT :from, :Select", u"SELECT ?, ?", {u"from", u"Select"}},
      {u"SELECT :@p", u"SELECT ?", {u"@p"}},
      {u"SELECT :x + :x", u"SELECT ? + ?", {u"x", u"x"}},
      // Casts, strings, comments, a blank after the colon, symbols.
      {u"SELECT a::int, :p::text FROM t", u"SELECT a::int, ?::text FROM t", {u"p"}},
      {u"SELECT ':no' || :yes", u"SELECT ':no' || ?", {u"yes"}},
      {u"SELECT 1 -- :no\r\n, :yes", u"SELECT 1 -- :no\r\n, ?", {u"yes"}},
      {u"SELECT /* :no */ :yes", u"SELECT /* :no */ ?", {u"yes"}},
      {u"SELECT : x, :'s', :=", u"SELECT : x, :'s', :=", {}},
      {u"SELECT \":no\" FROM t", u"SELECT \":no\" FROM t", {}},
      {u"SELECT a :", u"SELECT a :", {}},
  };
  for (const Case& c : cases) {
    FakeCommand command;
    command.SetSQL(c.sql);
    // The original text must survive the scan unchanged, because a later scan starts from it.
    EXPECT_EQ(command.UserSQL(), c.sql);
    EXPECT_EQ(command.SQL(), c.sent) << platform::StringToUtf8(c.sql);
    EXPECT_EQ(Names(command), c.names) << platform::StringToUtf8(c.sql);
  }
}

TEST(CRCommand, RenamePrefixRewritesReferencesWithoutDescriptors) {
  FakeCommand command;
  // With a null list and a "$" prefix the references are renamed in place. Quotes around a name
  // are dropped, so :"Q" becomes $Q, and the double colon of a cast is left alone.
  EXPECT_EQ(command.ParseSQL(u"a = :p AND b = :\"Q\" AND c::int", nullptr, false, u"$"), u"a = $p AND b = $Q AND c::int");
  EXPECT_EQ(command.ParseSQL(u"a = :p", nullptr, false, String()), u"a = :p");
}

TEST(CRCommand, SettingTheSameTextKeepsTheDescriptors) {
  FakeCommand command;
  command.SetSQL(u"SELECT :a");
  // The value is the witness: a second scan would build a new descriptor and lose the 42.
  command.GetParam(0)->SetValue(42);
  command.SetSQL(u"SELECT :a");
  ASSERT_EQ(command.GetParamCount(), 1);
  EXPECT_EQ(command.GetParam(0)->GetValue().AsInteger(), 42);
  // A different text replaces the whole list, so nothing of "a" is left.
  command.SetSQL(u"SELECT :b, :c");
  EXPECT_EQ(Names(command), (std::vector<String>{u"b", u"c"}));
}

TEST(CRCommand, DisabledScanKeepsTextAndDescriptors) {
  FakeCommand command;
  command.SetSQL(u"SELECT :a");
  command.SetProp(prop::DisableParamScan, true);
  command.SetSQL(u"SELECT :b");
  // With scanning off, the reference goes out as written and the list still describes the previous
  // text.
  EXPECT_EQ(command.SQL(), u"SELECT :b");
  EXPECT_EQ(Names(command), (std::vector<String>{u"a"}));
  // Turning ScanParams back on scans the user's text again.
  command.SetProp(prop::ScanParams, false);
  // DisableParamScan is not cleared by hand, yet this switch is enough to replace both the text
  // and the old descriptor.
  command.SetProp(prop::ScanParams, true);
  EXPECT_EQ(command.SQL(), u"SELECT ?");
  EXPECT_EQ(Names(command), (std::vector<String>{u"b"}));
}

TEST(CRCommand, FindParamIgnoresCase) {
  FakeCommand command;
  command.SetSQL(u"SELECT :p1, :p2");
  EXPECT_EQ(command.FindParam(u"P1"), command.GetParam(0));
  EXPECT_EQ(command.Params().ParamByName(u"P2"), command.GetParam(1));
  // The two lookups differ on an unknown name: FindParam returns null, ParamByName throws.
  EXPECT_EQ(command.FindParam(u"p3"), nullptr);
  EXPECT_THROW((void)command.Params().ParamByName(u"p3"), platform::EAssertionFailed);
  // Deleting closes the gap, so p2 moves from index 1 to index 0.
  command.DeleteParam(0);
  EXPECT_EQ(Names(command), (std::vector<String>{u"p2"}));
}

TEST(ParamDesc, ValuesNullsAndObjects) {
  TParamDesc p;
  EXPECT_TRUE(p.GetIsBound());
  EXPECT_EQ(p.GetDataType(), dcUnknown);
  p.SetValue(Variant::Null());
  EXPECT_TRUE(p.GetNull());
  p.SetValue(5);
  EXPECT_FALSE(p.GetNull());
  // A number is emptied by SetNull, whichever way.
  p.SetNull(false);
  EXPECT_TRUE(platform::VarIsEmpty(p.GetValue()));
  // An empty value reads as a null object, whereas a stored number makes GetObject throw, as the
  // next check shows.
  EXPECT_EQ(p.GetObject(), nullptr);

  p.SetValue(7);
  EXPECT_THROW((void)p.GetObject(), platform::EAssertionFailed);

  TBlob blob;
  // The descriptor only borrows the blob: the count stays at 1, so the caller must keep the object
  // alive while it is held here.
  p.SetObject(&blob);
  EXPECT_EQ(p.GetObject(), &blob);
  EXPECT_EQ(blob.RefCount(), 1);  // no reference of its own
  // Unlike a number, an object survives SetNull with either argument; true just makes the
  // descriptor report null.
  p.SetNull(false);
  EXPECT_EQ(p.GetObject(), &blob);
  p.SetNull(true);
  EXPECT_TRUE(p.GetNull());
  EXPECT_EQ(p.GetObject(), &blob);
  // A plain value displaces the borrowed pointer.
  p.SetValue(1);
  EXPECT_FALSE(p.HoldsObject());

  p.SetDataType(dcInt32);
  p.Clear();
  EXPECT_EQ(p.GetDataType(), dcUnknown);
}

TEST(CRCommand, Properties) {
  FakeCommand command;
  Variant v;
  for (TCRPropId id : {prop::AutoCommit, prop::ScanParams, prop::DisableParamScan, prop::Unused33,
                       prop::IsStoredProc, prop::QuoteNames, prop::EnableBCD, prop::EnableFMTBCD,
                       prop::OutParamsReady})
    EXPECT_TRUE(command.SetProp(id, true)) << id;
  EXPECT_TRUE(command.SetProp(prop::CompressBlobMode, 3));
  EXPECT_TRUE(command.AutoCommit());
  EXPECT_TRUE(command.QuoteNames());
  EXPECT_EQ(command.CompressBlob(), 3);

  struct Get {
    TCRPropId id;
    bool value;
  };
  // OutParamsReady reads true because the loop above set it; the other three were not set.
  for (const Get& g : {Get{prop::Executing, false}, Get{prop::OutParamsReady, true},
                       Get{prop::RowsAffectedValid, false}, Get{prop::DescribeParams, false}}) {
    EXPECT_TRUE(command.GetProp(g.id, v));
    EXPECT_EQ(v.AsBoolean(), g.value) << g.id;
  }
  // Some properties work in one direction: Executing can be read but not set, AutoCommit set but
  // not read.
  EXPECT_THROW(command.SetProp(prop::Executing, true), platform::EAssertionFailed);
  EXPECT_THROW(command.GetProp(prop::AutoCommit, v), platform::EAssertionFailed);
  try {
    command.SetProp(prop::FetchAll, true);
  } catch (const platform::EAssertionFailed& e) {
    EXPECT_NE(platform::StringToUtf8(e.Message()).find("22"), std::string::npos);
  }
}

// Stores the cursor state in a public field, so a test can see which state the base class asks for
// in Prepare and Unprepare.
class NoLexerCommand : public TCRCommand {
 public:
  bool GetPrepared() override { return false; }
  void Execute(int) override {}
  TCursorState GetCursorState() override { return state; }
  void SetCursorState(TCursorState value) override { state = value; }
  void CreateProcCall(const String&, bool, bool) override {}
  TCursorState state = csInactive;
};

TEST(CRCommand, BaseBehaviour) {
  NoLexerCommand command;
  // The base class alone cannot scan a text with a reference, so setting one throws.
  EXPECT_THROW(command.SetSQL(u"SELECT :a"), platform::EAssertionFailed);
  try {
    command.SetCursor(nullptr);
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Operation is not supported by the database");
  }
  EXPECT_EQ(command.GetCursor(), nullptr);
  command.Prepare();
  EXPECT_EQ(command.state, csPrepared);
  command.Unprepare();
  EXPECT_EQ(command.state, csInactive);
  EXPECT_EQ(command.SQLInfo()->GetCommand(), &command);
}

}  // namespace

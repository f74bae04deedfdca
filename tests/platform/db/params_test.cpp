/*
 * Tests the parameter collection of a query: pulling named parameters out of SQL text, looking
 * them up, choosing and converting their types, copying them, and streaming them as object text.
 * The early tests build a TParams directly and compare the text or type a parameter reports with a
 * table of expected results. One test takes values from a field of the in-memory dataset. The
 * streaming tests put the collection inside a small component, whose class must be registered
 * before its text is read, and compare what comes back.
 */
#include "platform/db/params.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/db/db_register.h"
#include "platform/db/string_field.h"
#include "tests/platform/db/test_dataset.h"

namespace platform {
namespace {

class ParamsTest : public ::testing::Test {
 protected:
  // The expected texts, such as 29.02.2024 and 0,5, depend on the shared format settings, so each
  // test starts from the defaults whatever ran before it.
  void SetUp() override { FormatSettings() = DefaultFormatSettings(); }
};

// The names are expected in order of appearance, with their case kept and repeats listed again:
// ":a, :a" gives two entries.
struct ParseCase {
  const char16_t* sql;
  const char16_t* parsed;
  std::vector<String> names;
};

TEST_F(ParamsTest, ParseSqlFindsNamedParameters) {
  const ParseCase cases[] = {
      {u"select * from t where a = :a and b=:B", u"select * from t where a = ? and b=?", {u"a", u"B"}},
      {u"where dat between :datumod and :datumdo\r\n", u"where dat between ? and ?\r\n", {u"datumod", u"datumdo"}},
      // quoted text and names hold no parameters
      {u"select ':x', \":y\" from t where z=:z", u"select ':x', \":y\" from t where z=?", {u"z"}},
      {u"where n = 'it''s :x' and m = :m", u"where n = 'it''s :x' and m = ?", {u"m"}},
      {u"where a = ':x", u"where a = ':x", {}},
      // a cast is no parameter
      {u"select x::date from t where y = :y", u"select x::date from t where y = ?", {u"y"}},
      // comments hold no parameters
      {u"-- :c\nselect :p", u"-- :c\nselect ?", {u"p"}},
      {u"/* :c */ select :p /* :d", u"/* :c */ select ? /* :d", {u"p"}},
      // names: quoted, numbered, non-Latin; a colon without a name stays
      {u"where a = :\"my name\"", u"where a = ?", {u"my name"}},
      {u"values (:1, :2)", u"values (?, ?)", {u"1", u"2"}},
      {u"where d = :датум", u"where d = ?", {u"датум"}},
      {u"a := 1", u"a := 1", {}},
      {u"select :a, :a", u"select ?, ?", {u"a", u"a"}},
  };
  for (const ParseCase& c : cases) {
    TParams params;
    // This leftover shows that passing true replaces the collection; if it survived, every row's
    // name list would hold an extra "stale".
    params.CreateParam(ftInteger, u"stale", ptInput);
    EXPECT_EQ(c.parsed, params.ParseSQL(c.sql, true)) << StringToUtf8(c.sql);
    std::vector<String> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params.Items(i)->Name());
    EXPECT_EQ(c.names, names) << StringToUtf8(c.sql);
  }
  // With false the text is still rewritten, but the collection is left alone: a count of 1 means p
  // was not added beside the stale entry.
  TParams kept;
  kept.CreateParam(ftInteger, u"stale", ptInput);
  EXPECT_EQ(u"?", kept.ParseSQL(u":p", false));
  EXPECT_EQ(1, kept.Count());
}

TEST_F(ParamsTest, LookupByNameIgnoresCaseAndNamesTheOwner) {
  TComponent query(nullptr);
  // The owner's name becomes the prefix of the error message checked below.
  query.SetName(u"qIzvestajDeca");
  TParams params(&query);
  TParam* from = params.CreateParam(ftDate, u"datumod", ptInput);
  EXPECT_EQ(from, params.ParamByName(u"DATUMOD"));
  // A miss gives null here, while ParamByName throws. Since "datum" is the start of "datumod",
  // this also shows that a partial name does not match.
  EXPECT_EQ(nullptr, params.FindParam(u"datum"));
  try {
    (void)params.ParamByName(u"datum");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"qIzvestajDeca: Parameter 'datum' not found", e.Message());
  }
  // Without an owner the message has no prefix.
  TParams orphans;
  try {
    (void)orphans.ParamByName(u"x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"Parameter 'x' not found", e.Message());
  }
}

// One row holds a setter call, the type it should leave on an untyped parameter and the text
// AsString should then give.
struct SetterCase {
  const char* what;
  std::function<void(TParam*)> set;
  TFieldType type;
  const char16_t* text;
};

TEST_F(ParamsTest, TypedSettersChooseTheType) {
  const TDateTime leap_day = EncodeDate(2024, 2, 29);
  // Date-times count days, so 0.5 is noon and 0.25 is 06:00; a time alone falls on day zero,
  // 30.12.1899. Currency holds ten-thousandths, so 25000 reads as 2,5. A date given as a Variant
  // yields ftDateTime, yet its text shows no time because it is midnight.
  const SetterCase cases[] = {
      {"date", [&](TParam* p) { p->SetAsDate(leap_day); }, ftDate, u"29.02.2024"},
      {"date and time", [&](TParam* p) { p->SetAsDateTime(leap_day + 0.5); }, ftDateTime, u"29.02.2024 12:00:00"},
      {"time", [&](TParam* p) { p->SetAsTime(0.25); }, ftTime, u"30.12.1899 06:00:00"},
      {"integer", [](TParam* p) { p->SetAsInteger(-7); }, ftInteger, u"-7"},
      {"smallint", [](TParam* p) { p->SetAsSmallInt(7); }, ftSmallint, u"7"},
      {"largeint", [](TParam* p) { p->SetAsLargeInt(1LL << 40); }, ftLargeint, u"1099511627776"},
      {"float", [](TParam* p) { p->SetAsFloat(0.5); }, ftFloat, u"0,5"},
      {"currency", [](TParam* p) { p->SetAsCurrency(Currency{25000}); }, ftCurrency, u"2,5"},
      {"bcd", [](TParam* p) { p->SetAsBCD(Currency{25000}); }, ftBCD, u"2,5"},
      {"boolean", [](TParam* p) { p->SetAsBoolean(true); }, ftBoolean, u"True"},
      {"string", [](TParam* p) { p->SetAsString(u"ден"); }, ftString, u"ден"},
      {"wide string", [](TParam* p) { p->SetAsWideString(u"Ω"); }, ftWideString, u"Ω"},
      {"memo", [](TParam* p) { p->SetAsMemo(u"a\r\nb"); }, ftMemo, u"a\r\nb"},
      {"blob", [](TParam* p) { p->SetAsBlob({0x41, 0x42}); }, ftBlob, u"AB"},
      {"time stamp", [](TParam* p) { p->SetAsSQLTimeStamp(TSQLTimeStamp{2024, 2, 29, 1, 2, 3, 0}); }, ftTimeStamp,
       u"29.02.2024 01:02:03"},
      // an untyped parameter takes its type from the value
      {"value: integer", [](TParam* p) { p->SetValue(Variant(3)); }, ftInteger, u"3"},
      {"value: text", [](TParam* p) { p->SetValue(Variant(u"x")); }, ftWideString, u"x"},
      {"value: 8-bit text", [](TParam* p) { p->SetValue(Variant(AnsiString("x"))); }, ftString, u"x"},
      {"value: date", [&](TParam* p) { p->SetValue(Variant::FromDate(leap_day)); }, ftDateTime, u"29.02.2024"},
      {"value: null", [](TParam* p) { p->SetValue(Variant::Null()); }, ftUnknown, u""},
  };
  for (const SetterCase& c : cases) {
    TParams params;
    TParam* p = params.CreateParam(ftUnknown, u"P", ptInput);
    // Creating a parameter does not bind it. Any of the setters does, even SetValue with null,
    // which leaves the type at ftUnknown.
    EXPECT_FALSE(p->Bound());
    c.set(p);
    EXPECT_EQ(c.type, p->DataType()) << c.what;
    EXPECT_EQ(c.text, p->AsString()) << c.what;
    EXPECT_TRUE(p->Bound()) << c.what;
  }
}

TEST_F(ParamsTest, NullValuesReadAsDefaultsAndTypesConvertValues) {
  TParams params;
  TParam* p = params.CreateParam(ftInteger, u"P", ptInput);
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(0, p->AsInteger());
  EXPECT_EQ(u"", p->AsString());
  EXPECT_EQ(0.0, p->AsDateTime());
  EXPECT_FALSE(p->AsBoolean());

  p->SetText(u"12");
  EXPECT_EQ(ftInteger, p->DataType());  // Text keeps the type
  // Changing the type converts the value already held: the integer 12 becomes the double 12.0.
  p->SetDataType(ftFloat);
  EXPECT_EQ(varDouble, VarType(p->Value()));
  EXPECT_EQ(12.0, p->AsFloat());
  // This also switches the type to ftString, so the next line has to convert from text.
  p->SetAsString(u"abc");
  p->SetDataType(ftInteger);  // no integer: the value goes
  EXPECT_TRUE(p->IsNull());
  p->SetAsInteger(5);
  // Clear drops the value but not the type, so the parameter can still be sent as a typed null.
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(ftInteger, p->DataType());
}

TEST_F(ParamsTest, AssignCopiesParametersAndFieldValues) {
  TParams source;
  TParam* a = source.CreateParam(ftUnknown, u"A", ptOutput);
  a->SetAsInteger(4);
  a->SetSize(9);
  TParams target;
  TParam* b = target.CreateParam(ftUnknown, u"x", ptInput);
  // Assign brings over name, size, type and value, but the target's own ptInput stays, so the two
  // differ until the parameter type is set by hand.
  b->Assign(a);
  EXPECT_EQ(u"A", b->Name());
  EXPECT_EQ(ptInput, b->ParamType());  // kept: it was not ptUnknown
  EXPECT_EQ(9, b->Size());
  EXPECT_TRUE(b->IsEqual(a) == false);  // the parameter types differ
  b->SetParamType(ptOutput);
  EXPECT_TRUE(b->IsEqual(a));
  EXPECT_TRUE(target.IsEqual(&source));

  TParams values;
  values.CreateParam(ftUnknown, u"a", ptInput)->SetAsString(u"new");
  values.CreateParam(ftUnknown, u"missing", ptInput)->SetAsInteger(1);
  // Values are matched by name without regard to case, so "a" reaches "A". "missing" has no
  // counterpart and is skipped rather than added, which keeps the count at 1.
  target.AssignValues(&values);
  EXPECT_EQ(u"new", b->AsString());
  EXPECT_EQ(1, target.Count());

  testing::TTestDataSet ds;
  ds.FieldDefs()->Add(u"CODE", ftFixedChar, 5);
  ds.Open();
  ds.AppendRecord({u"A01"});
  TParam* code = target.CreateParam(ftUnknown, u"", ptInput);
  // The parameter starts with no name and no type and takes both from the field, along with the
  // value.
  code->AssignField(ds.FieldByName(u"CODE"));
  EXPECT_EQ(u"CODE", code->Name());
  EXPECT_EQ(ftFixedChar, code->DataType());
  EXPECT_EQ(u"A01", code->AsString());
  // The dataset refuses field writes outside a write state, so it must be editing before the field
  // is cleared. The parameter then reads the null from the unposted record.
  ds.Edit();
  ds.FieldByName(u"CODE")->Clear();
  code->AssignField(ds.FieldByName(u"CODE"));
  EXPECT_TRUE(code->IsNull());
}

TEST_F(ParamsTest, ValuesByNameList) {
  TParams params;
  params.CreateParam(ftUnknown, u"A", ptInput)->SetAsInteger(1);
  params.CreateParam(ftUnknown, u"B", ptInput)->SetAsString(u"b");
  // Names are separated by semicolons, a blank after one is ignored, and the array's values are
  // paired with them by position.
  params.SetParamValues(u"A; B", VarArrayOf({Variant(2), Variant(u"c")}));
  const Variant both = params.ParamValues(u"A;B");
  EXPECT_EQ(2, VarArrayGet(both, {0}).AsInteger());
  EXPECT_EQ(u"c", VarArrayGet(both, {1}).AsString());
  // One unknown name in the list fails the whole call instead of giving a partial result.
  EXPECT_THROW((void)params.ParamValues(u"A;C"), EDatabaseError);
}

// A component holding a parameter collection, as queries keep theirs.
class TParamHolder : public TComponent {
  PLATFORM_CLASS(TParamHolder, TComponent)

 public:
  // Passing this as the owner is what lets lookup errors start with the component's name, as in
  // "Q: Parameter 'datumdo' not found".
  explicit TParamHolder(TComponent* owner) : TComponent(owner), params_(this) {}
  [[nodiscard]] TParams* Params() { return &params_; }

 private:
  TParams params_;
};

// The text form refers to the collection by this property name, and the getter hands out the
// holder's own member, so reading fills that object in place.
PLATFORM_CLASS_INFO(TParamHolder) { c.Property<&TParamHolder::Params>("Params"); }

TEST_F(ParamsTest, StoredDefinitionsFillTheCollection) {
  static std::once_flag once;
  // The reader finds classes by the names in the text, so they must be registered first. The flag
  // keeps a repeated run of this test in the same process from registering again.
  std::call_once(once, [] {
    RegisterDbClasses();
    RegisterClass(TParamHolder::StaticClass());
  });
  std::unique_ptr<TComponent> holder(ObjectTextToComponent(
      u"object Q: TParamHolder\n"
      u"  Params = <\n"
      u"    item\n"
      u"      DataType = ftDate\n"
      u"      Name = 'datumod'\n"
      u"      ParamType = ptInput\n"
      u"    end\n"
      u"    item\n"
      u"      DataType = ftInteger\n"
      u"      Name = 'n'\n"
      u"      ParamType = ptUnknown\n"
      u"      Value = 5\n"
      u"    end>\n"
      u"end\n"));
  // The cast relies on the text above naming TParamHolder as its root class.
  TParams* params = static_cast<TParamHolder*>(holder.get())->Params();
  ASSERT_EQ(2, params->Count());
  EXPECT_EQ(ftDate, params->ParamByName(u"datumod")->DataType());
  EXPECT_EQ(ptInput, params->ParamByName(u"datumod")->ParamType());
  EXPECT_EQ(5, params->ParamByName(u"n")->AsInteger());
  try {
    (void)params->ParamByName(u"datumdo");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"Q: Parameter 'datumdo' not found", e.Message());
  }
}

// A parameter's value comes back by its DataType whatever the order of the
// two properties, exactly, and is written back the same.
TEST_F(ParamsTest, StoredValuesReadBackByTheirDataType) {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDbClasses();
    RegisterClass(TParamHolder::StaticClass());
  });
  auto read = [](const String& text) {
    return std::unique_ptr<TComponent>(ObjectTextToComponent(text));
  };
  // The returned parameter belongs to the holder, so use it only while the holder lives. A
  // temporary holder lasts to the end of the full expression, which is enough for the checks
  // below.
  auto first_param = [](TComponent* holder) { return static_cast<TParamHolder*>(holder)->Params()->Items(0); };
  const TDateTime stamp = EncodeDate(2023, 3, 15) + EncodeTime(18, 0, 0, 0);
  // The values are picked to expose loss on the way: 1850 lies before day zero, so its date is
  // negative, and 9007199254740993 is 2^53 + 1, which a double cannot hold and would round to
  // ...992.
  const struct {
    const char* what;
    std::function<void(TParam*)> set;
    String text;  // AsString after reading back
  } cases[] = {
      {"date-time", [&](TParam* p) { p->SetAsDateTime(stamp); }, u"15.03.2023 18:00:00"},
      {"date", [&](TParam* p) { p->SetAsDate(EncodeDate(1850, 6, 1)); }, u"01.06.1850"},
      {"currency", [](TParam* p) { p->SetAsCurrency(Currency::FromRaw(9007199254740993)); }, u"900719925474,0993"},
      {"BCD", [](TParam* p) { p->SetAsBCD(Currency::FromRaw(7083636654114676055)); }, u"708363665411467,6055"},
      {"float", [](TParam* p) { p->SetAsFloat(0.1); }, u"0,1"},
      {"integer", [](TParam* p) { p->SetAsInteger(-7); }, u"-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TParamHolder holder(nullptr);
    holder.SetName(u"Q");
    TParam* param = holder.Params()->CreateParam(ftUnknown, u"p", ptInput);
    c.set(param);
    const String text = ComponentToObjectText(&holder);
    const auto back = read(text);
    EXPECT_EQ(first_param(back.get())->DataType(), param->DataType());
    EXPECT_EQ(first_param(back.get())->AsString(), c.text);
    EXPECT_EQ(VarType(first_param(back.get())->Value()), VarType(param->Value()));
    // Writing the component that was read must give the identical text, so nothing is lost or
    // reformatted in a full round trip.
    EXPECT_EQ(ComponentToObjectText(back.get()), text);
    // The value before its type.
    const size_t type_at = text.find(u"      DataType = ");
    const size_t value_at = text.find(u"      Value = ");
    ASSERT_NE(type_at, String::npos);
    ASSERT_NE(value_at, String::npos);
    // The + 1 takes in the line break, so the Value line moves as a whole.
    const size_t value_end = text.find(u'\n', value_at) + 1;
    const String value_line = text.substr(value_at, value_end - value_at);
    String reordered = text;
    // Erasing first keeps type_at valid as long as DataType stands ahead of Value in the written
    // text; the check after the insert makes sure the text really changed.
    reordered.erase(value_at, value_end - value_at);
    reordered.insert(type_at, value_line);
    ASSERT_NE(reordered, text);
    EXPECT_EQ(first_param(read(reordered).get())->AsString(), c.text);
  }
  // A definition whose value carries no kind letter takes the DataType's,
  // in either order.
  for (const char16_t* body : {u"      DataType = ftDateTime\n      Value = 45000.75\n",
                               u"      Value = 45000.75\n      DataType = ftDateTime\n"}) {
    const auto back = read(String(u"object Q: TParamHolder\n  Params = <\n    item\n      Name = 'p'\n") + body +
                           u"    end>\nend\n");
    EXPECT_EQ(first_param(back.get())->AsString(), u"15.03.2023 18:00:00");
  }
}

}  // namespace
}  // namespace platform

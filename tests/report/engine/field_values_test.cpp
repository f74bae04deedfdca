// Field values in a run: Nulls of every field type of a database dataset
// in a group condition, a comparison and text objects, ConvertNulls on and
// off; a field reference written bare inside a larger condition.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/db/field_defs.h"
#include "report/model/db_dataset.h"
#include "report/model/display_format.h"
#include "tests/platform/db/test_dataset.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

using platform::Exception;
using platform::TDateTime;
using platform::TFieldType;

class FieldValuesTest : public EngineTest {
 protected:
  // The texts of every text object named `name`, in page order, joined by
  // "|".
  std::string Texts(const String& name) {
    std::string out;
    bool first = true;
    std::function<void(TqvxComponent*)> walk = [&](TqvxComponent* c) {
      for (int i = 0; i < c->ObjectCount(); ++i) {
        TqvxComponent* o = c->ObjectAt(i);
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(o); memo != nullptr && memo->Name() == name) {
          String text = memo->Text();
          while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
          out += (first ? "" : "|") + platform::StringToUtf8(text);
          first = false;
        }
        walk(o);
      }
    };
    for (int p = 0; p < pages_->Count(); ++p) walk(pages_->PageAt(p));
    return out;
  }
};

// Rows Null, Null, v, v, Null of each field type: the group over the field
// breaks twice, a comparison with v ("less") holds for the Nulls, and the
// texts show what ConvertNulls makes of a Null: 0, the empty text or False
// by the field's kind; a date, a time or a value of no fixed type stays
// Null (the empty text did not compare with dates: the run stopped), so it
// shows empty, also through a date format.
TEST_F(FieldValuesTest, NullsOfEveryFieldTypeGroupCompareAndShow) {
  struct Case {
    const char* type_name;
    TFieldType type;
    int size;
    Variant value;
    const char* value_text;
    const char* converted_null;  // the text of a Null with ConvertNulls
    TqvxFormatKind format;
    const char16_t* format_str;
    const char* formatted_value;
    const char* formatted_null;  // with ConvertNulls
  };
  const TDateTime day = platform::EncodeDate(2024, 1, 2);
  const Case cases[] = {
      {"smallint", platform::ftSmallint, 0, Variant(5), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"integer", platform::ftInteger, 0, Variant(5), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"word", platform::ftWord, 0, Variant(5), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"autoinc", platform::ftAutoInc, 0, Variant(5), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"largeint", platform::ftLargeint, 0, Variant(int64_t{5}), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"shortint", platform::ftShortint, 0, Variant(5), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"byte", platform::ftByte, 0, Variant(5), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"longword", platform::ftLongWord, 0, Variant(5), "5", "0", fkNumeric, u"%2.1f", "5,0", "0,0"},
      {"float", platform::ftFloat, 0, Variant(2.5), "2,5", "0", fkNumeric, u"%2.1f", "2,5", "0,0"},
      {"extended", platform::ftExtended, 0, Variant(2.5), "2,5", "0", fkNumeric, u"%2.1f", "2,5", "0,0"},
      {"single", platform::ftSingle, 0, Variant(2.5), "2,5", "0", fkNumeric, u"%2.1f", "2,5", "0,0"},
      {"currency", platform::ftCurrency, 0, Variant(2.5), "2,5", "0", fkNumeric, u"%2.1f", "2,5", "0,0"},
      {"bcd", platform::ftBCD, 0, Variant(2.5), "2,5", "0", fkNumeric, u"%2.1f", "2,5", "0,0"},
      {"fmtbcd", platform::ftFMTBcd, 0, Variant(2.5), "2,5", "0", fkNumeric, u"%2.1f", "2,5", "0,0"},
      {"boolean", platform::ftBoolean, 0, Variant(true), "True", "False", fkBoolean, u"no,yes", "yes", "no"},
      {"string", platform::ftString, 10, Variant(String(u"b")), "b", "", fkText, u"", "b", ""},
      {"fixed char", platform::ftFixedChar, 10, Variant(String(u"b")), "b", "", fkText, u"", "b", ""},
      {"wide string", platform::ftWideString, 10, Variant(String(u"б")), "б", "", fkText, u"", "б", ""},
      {"memo", platform::ftMemo, 0, Variant(String(u"b")), "b", "", fkText, u"", "b", ""},
      {"wide memo", platform::ftWideMemo, 0, Variant(String(u"б")), "б", "", fkText, u"", "б", ""},
      {"date", platform::ftDate, 0, Variant::FromDate(day), "02.01.2024", "", fkDateTime, u"dd.mm.yy", "02.01.24",
       ""},
      {"time", platform::ftTime, 0, Variant::FromDate(0.5), "30.12.1899 12:00:00", "", fkDateTime, u"hh:nn", "12:00",
       ""},
      {"date and time", platform::ftDateTime, 0, Variant::FromDate(day + 0.5), "02.01.2024 12:00:00", "",
       fkDateTime, u"dd.mm.yy", "02.01.24", ""},
      {"timestamp", platform::ftTimeStamp, 0, Variant::FromDate(day + 0.5), "02.01.2024 12:00:00", "", fkDateTime,
       u"dd.mm.yy", "02.01.24", ""},
  };
  for (const bool convert : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type_name) + (convert ? ", ConvertNulls" : ", Nulls kept"));
      NewReport();
      report_->EngineOptions()->SetConvertNulls(convert);
      platform::testing::TTestDataSet table;
      table.FieldDefs()->Add(u"V", c.type, c.size);
      table.Open();
      for (const bool null : {true, true, false, false, true}) table.AppendRecord({null ? Variant::Null() : c.value});
      TqvxDBDataSet data(nullptr);
      data.SetUserName(u"Data");
      data.SetDataSet(&table);
      report_->DataSets()->Add(&data);
      const Variant sample = c.value;
      report_->OnGetValue = [&sample](const String& name, Variant& value) {
        if (name == u"Sample") value = sample;
      };
      auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
      group->SetCondition(u"Data.\"V\"");
      AddMemo(group, u"GText", u"G[Data.\"V\"]");
      auto* master = AddBand<TqvxMasterData>(u"M", 30, 20);
      master->SetDataSet(&data);
      AddMemo(master, u"Cell", u"[Data.\"V\"]");
      AddMemo(master, u"Less", u"[<Data.\"V\"> < <Sample>]", 100);
      TqvxMemoView* formatted = AddMemo(master, u"Formatted", u"[Data.\"V\"]", 200);
      formatted->DisplayFormat()->SetKind(c.format);
      formatted->DisplayFormat()->SetFormatStr(c.format_str);
      Prepare();

      const std::string null_text = convert ? c.converted_null : "";
      const std::string formatted_null = convert ? c.formatted_null : "";
      const std::string v = c.value_text;
      EXPECT_EQ(Texts(u"GText"), "G" + null_text + "|G" + v + "|G" + null_text);
      EXPECT_EQ(Texts(u"Cell"), null_text + "|" + null_text + "|" + v + "|" + v + "|" + null_text);
      EXPECT_EQ(Texts(u"Less"), "True|True|False|False|True");
      EXPECT_EQ(Texts(u"Formatted"), formatted_null + "|" + formatted_null + "|" + c.formatted_value + "|" +
                                         c.formatted_value + "|" + formatted_null);
      report_.reset();
    }
  }
}

// A group condition is a name or an expression of the report's script: a
// field inside an expression is written <Rows."N">. Written bare in a
// comparison it was taken for the field `N" > 2` of Rows, Null for every
// row, so one group held all rows; it is an expression error now.
TEST_F(FieldValuesTest, AFieldReferenceInsideAConditionIsAnExpressionNotAField) {
  struct Case {
    const char16_t* condition;
    bool runs;
    const char* expected;  // the group headers' texts, or the error
  };
  const Case cases[] = {
      {u"<Rows.\"N\"> > 3", true, "G1|G4"},
      {u"Get('Rows.\"N\"') > 3", true, "G1|G4"},
      {u"Rows.\"N\"", true, "G1|G2|G3|G4|G5|G6"},
      {u"Rows.\"N\" > 3", false, "Error in expression 'Rows.\"N\" > 3': Identifier expected"},
      {u"Rows.\"N\" + Rows.\"N\"", false, "Error in expression 'Rows.\"N\" + Rows.\"N\"': Identifier expected"},
      {u"Rows.\"N\" ", false, "Error in expression 'Rows.\"N\" ': Identifier expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.condition));
    NewReport();
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(c.condition);
    AddMemo(group, u"GText", u"G[Rows.\"N\"]");
    AddRowsMaster(u"M", 30, 20);
    rows_->SetRangeEndCount(6);
    if (c.runs) {
      Prepare();
      EXPECT_EQ(Texts(u"GText"), c.expected);
      continue;
    }
    ASSERT_THROW(report_->PrepareReport(), Exception);
    EXPECT_EQ(platform::StringToUtf8(report_->Errors()->Strings(0)), c.expected);
  }
}

}  // namespace
}  // namespace report::engine_test

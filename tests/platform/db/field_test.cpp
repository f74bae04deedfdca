/*
 * Checks how dataset fields convert values between text, numbers, dates and raw buffers, and how
 * they validate, stream, copy and store them. The conversion tests mostly build a OneField, whose
 * single record is in edit state, write through one accessor and read back through another. Two
 * tables drive the text and error checks, with a fresh dataset for each row. Expected texts depend
 * on the process-wide format settings, which the fixture resets before each test. The last part
 * loads a form definition from text and writes it back, which needs the classes registered first.
 */
#include "platform/db/field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/db/binary_field.h"
#include "platform/db/blob_field.h"
#include "platform/db/boolean_field.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time_field.h"
#include "platform/db/db_register.h"
#include "platform/db/numeric_field.h"
#include "platform/db/params.h"
#include "platform/db/string_field.h"
#include "tests/platform/db/test_dataset.h"

namespace platform {
namespace {

using testing::TTestDataSet;

// A dataset of one field F of the given type, holding one (null) record in
// edit state.
struct OneField {
  // Owns the dataset that f points into, so f must not be used after the OneField is gone.
  std::unique_ptr<TTestDataSet> ds = std::make_unique<TTestDataSet>();
  TField* f = nullptr;

  // The order matters: the definition must exist before Open so that the field F is there to be
  // found. Append and Post then store one record with no value set, and Edit reopens it so that
  // the setters are accepted. A size of 0 suits the types that take no size.
  OneField(TFieldType type, int size = 0) {
    ds->FieldDefs()->Add(u"F", type, size);
    ds->Open();
    ds->Append();
    ds->Post();
    ds->Edit();
    f = ds->FieldByName(u"F");
  }
};

class FieldTest : public ::testing::Test {
 protected:
  // The settings are shared by the whole process. Resetting them keeps a change made by an earlier
  // test out of separators, date order and currency text here.
  void SetUp() override { FormatSettings() = DefaultFormatSettings(); }
};

// A whole number of days, so it stands for midnight; adding a fraction such as 0.5 gives noon on
// the same day.
const TDateTime kLeapDay = 45351;  // 29 Feb 2024

// One row of the text table: set fills the field while the record is in edit state, then both
// texts are read after the post. AsString gives the plain value, and DisplayText may add a format
// or replace the content by a type label.
struct TextCase {
  const char* what;
  TFieldType type;
  int size;
  std::function<void(TField*)> set;
  const char16_t* as_string;
  const char16_t* display_text;
};

// Texts with the default (Macedonian) regional settings.
TEST_F(FieldTest, TextOfEachTypeWithDefaultSettings) {
  // Some values are chosen for their edges. 9007199254740993 is 2^53 + 1, the first whole number a
  // double cannot hold, so a detour through a double would end in 992. Currency{123456} is a raw
  // count of ten-thousandths, hence 12,3456. A memo with content shows its label in capitals, and
  // a null one in mixed case.
  const TextCase cases[] = {
      {"string", ftString, 10, [](TField* f) { f->SetAsString(u"Текст"); }, u"Текст", u"Текст"},
      {"string cut to size", ftString, 3, [](TField* f) { f->SetAsString(u"abcdef"); }, u"abc", u"abc"},
      {"wide string keeps what 1251 cannot", ftWideString, 5, [](TField* f) { f->SetAsString(u"Ωmega!"); },
       u"Ωmega", u"Ωmega"},
      {"smallint", ftSmallint, 0, [](TField* f) { f->SetAsInteger(-5); }, u"-5", u"-5"},
      {"integer with format", ftInteger, 0,
       [](TField* f) {
         // A display format changes DisplayText only. The comma in the pattern stands for the
         // local thousands separator, so 123456 shows as 123.456 while AsString stays ungrouped.
         static_cast<TIntegerField*>(f)->SetDisplayFormat(u"#,##0");
         f->SetAsInteger(123456);
       },
       u"123456", u"123.456"},
      {"largeint beyond doubles", ftLargeint, 0, [](TField* f) { f->SetAsLargeInt(9007199254740993LL); },
       u"9007199254740993", u"9007199254740993"},
      {"word", ftWord, 0, [](TField* f) { f->SetAsInteger(65535); }, u"65535", u"65535"},
      {"float", ftFloat, 0, [](TField* f) { f->SetAsFloat(1234.5); }, u"1234,5", u"1234,5"},
      {"float precision", ftFloat, 0,
       [](TField* f) {
         // Precision counts significant digits and affects the display only: 3.14159 shows as
         // 3,142, while AsString keeps all its digits.
         static_cast<TFloatField*>(f)->SetPrecision(4);
         f->SetAsFloat(3.14159);
       },
       u"3,14159", u"3,142"},
      {"currency", ftCurrency, 0, [](TField* f) { f->SetAsFloat(1234.5); }, u"1234,5", u"1.234,50 ден."},
      {"bcd", ftBCD, 4, [](TField* f) { f->SetAsCurrency(Currency{123456}); }, u"12,3456", u"12,3456"},
      {"fmtbcd exact", ftFMTBcd, 2, [](TField* f) { f->SetAsString(u"123456789012345678901,25"); },
       u"123456789012345678901,25", u"123456789012345678901,25"},
      {"boolean", ftBoolean, 0, [](TField* f) { f->SetAsBoolean(true); }, u"True", u"True"},
      {"boolean display values", ftBoolean, 0,
       [](TField* f) {
         // The text before the semicolon stands for true and the one after it for false. Unlike a
         // numeric display format, these texts also replace what AsString returns.
         static_cast<TBooleanField*>(f)->SetDisplayValues(u"Да;Не");
         f->SetAsBoolean(false);
       },
       u"Не", u"Не"},
      {"date drops the time", ftDate, 0, [](TField* f) { f->SetAsDateTime(kLeapDay + 0.5); }, u"29.02.2024",
       u"29.02.2024"},
      {"time drops the date", ftTime, 0, [](TField* f) { f->SetAsDateTime(kLeapDay + EncodeTime(13, 5, 7, 0)); },
       u"13:05:07", u"13:05:07"},
      {"date and time", ftDateTime, 0,
       [](TField* f) { f->SetAsDateTime(EncodeDateTime(2024, 2, 29, 13, 5, 7, 123)); }, u"29.02.2024 13:05:07",
       u"29.02.2024 13:05:07"},
      {"midnight shows the date alone", ftDateTime, 0, [](TField* f) { f->SetAsDateTime(kLeapDay); },
       u"29.02.2024", u"29.02.2024"},
      {"date display format", ftDate, 0,
       [](TField* f) {
         // The pattern reaches DisplayText only; AsString keeps the regional date form.
         static_cast<TDateTimeField*>(f)->SetDisplayFormat(u"yyyy-mm-dd");
         f->SetAsDateTime(kLeapDay);
       },
       u"29.02.2024", u"2024-02-29"},
      {"sql time stamp", ftTimeStamp, 0,
       [](TField* f) { f->SetAsSQLTimeStamp(TSQLTimeStamp{2024, 2, 29, 13, 5, 7, 0}); }, u"29.02.2024 13:05:07",
       u"29.02.2024 13:05:07"},
      {"var bytes", ftVarBytes, 4, [](TField* f) { f->SetAsBytes({0x41, 0x42}); }, u"AB", u"(VARBYTES)"},
      {"bytes", ftBytes, 3, [](TField* f) { f->SetAsBytes({0x41, 0x42, 0x43}); }, u"ABC", u"(BYTES)"},
      {"memo", ftMemo, 0, [](TField* f) { f->SetAsString(u"ред 1\r\nред 2"); }, u"ред 1\r\nред 2", u"(MEMO)"},
      {"null memo", ftMemo, 0, [](TField*) {}, u"", u"(Memo)"},
      {"wide memo", ftWideMemo, 0, [](TField* f) { f->SetAsString(u"Ωmega"); }, u"Ωmega", u"(WIDEMEMO)"},
      {"blob", ftBlob, 0, [](TField* f) { f->SetAsBytes({1, 2}); }, u"\x01\x02", u"(BLOB)"},
      {"guid", ftGuid, 38, [](TField* f) { f->SetAsString(u"{01234567-89AB-CDEF-0123-456789ABCDEF}"); },
       u"{01234567-89AB-CDEF-0123-456789ABCDEF}", u"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {"null integer", ftInteger, 0, [](TField*) {}, u"", u""},
      {"null date", ftDate, 0, [](TField*) {}, u"", u""},
  };
  // Each row gets its own dataset, so a format or precision set by one row cannot reach the next.
  for (const TextCase& c : cases) {
    OneField one(c.type, c.size);
    c.set(one.f);
    // Both texts are read after the post, so they must come from the stored record and not from an
    // edit still in progress.
    one.ds->Post();
    EXPECT_EQ(c.as_string, one.f->AsString()) << c.what;
    EXPECT_EQ(c.display_text, one.f->DisplayText()) << c.what;
  }
}

// One row of the error table: the action runs on a fresh field in edit state and must throw. The
// class name and the whole message are compared, so rewording a message means changing its row.
struct ErrorCase {
  const char* what;
  TFieldType type;
  int size;
  std::function<void(TField*)> action;
  const char* exception_class;
  const char16_t* message;
};

TEST_F(FieldTest, ConversionsThatFailSayWhy) {
  // The exception class separates unreadable text from a readable value that does not fit. '12a'
  // is no number and gives EConvertError, while 3000000000 parses but exceeds 2147483647 and gives
  // EDatabaseError. In the first code page row U+0403 exists in 1251, so the complaint names
  // position 2, and it names the whole code point rather than half of a surrogate pair.
  const ErrorCase cases[] = {
      {"integer text", ftInteger, 0, [](TField* f) { f->SetAsString(u"12a"); }, "EConvertError",
       u"'12a' is not a valid integer value for field 'F'"},
      {"smallint range", ftSmallint, 0, [](TField* f) { f->SetAsInteger(40000); }, "EDatabaseError",
       u"40000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"},
      {"byte range", ftByte, 0, [](TField* f) { f->SetAsInteger(-1); }, "EDatabaseError",
       u"-1 is not a valid value for field 'F'. The allowed range is 0 to 255"},
      {"integer from a too large text", ftInteger, 0, [](TField* f) { f->SetAsString(u"3000000000"); },
       "EDatabaseError", u"3000000000 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
      {"largeint read as integer", ftLargeint, 0,
       [](TField* f) {
         // The 64-bit setter accepts the value; it is the read as a 32-bit integer that must fail
         // instead of cutting off the upper bits.
         f->SetAsLargeInt(5000000000LL);
         (void)f->AsInteger();
       },
       "EDatabaseError", u"5000000000 is not a valid value for field 'F'. The allowed range is -2147483648 to 2147483647"},
      {"float with a point under a comma locale", ftFloat, 0, [](TField* f) { f->SetAsString(u"1.5"); },
       "EConvertError", u"'1.5' is not a valid floating point value for field 'F'"},
      {"float out of its range", ftFloat, 0,
       [](TField* f) {
         // Only the upper limit is set, yet the message gives 0 as the lower one. The rejected
         // 10.5 appears with the regional decimal comma.
         static_cast<TFloatField*>(f)->SetMaxValue(10);
         f->SetAsFloat(10.5);
       },
       "EDatabaseError", u"10,5 is not a valid value for field 'F'. The allowed range is 0 to 10"},
      {"boolean text", ftBoolean, 0, [](TField* f) { f->SetAsString(u"maybe"); }, "EDatabaseError",
       u"'maybe' is not a valid boolean value for field 'F'"},
      {"boolean as integer", ftBoolean, 0, [](TField* f) { (void)f->AsInteger(); }, "EDatabaseError",
       u"Cannot access field 'F' as type Integer"},
      {"integer as boolean", ftInteger, 0, [](TField* f) { (void)f->AsBoolean(); }, "EDatabaseError",
       u"Cannot access field 'F' as type Boolean"},
      {"float as date", ftFloat, 0, [](TField* f) { (void)f->AsDateTime(); }, "EDatabaseError",
       u"Cannot access field 'F' as type DateTime"},
      {"date as boolean", ftDateTime, 0, [](TField* f) { f->SetAsBoolean(true); }, "EDatabaseError",
       u"Cannot access field 'F' as type Boolean"},
      {"string holding no number", ftString, 5,
       [](TField* f) {
         // Storing the text succeeds and the later read as a number fails. This message names no
         // field, unlike the one an integer field gives for bad text.
         f->SetAsString(u"abc");
         (void)f->AsInteger();
       },
       "EConvertError", u"'abc' is not a valid integer value"},
      {"bytes too long", ftVarBytes, 4, [](TField* f) { f->SetAsBytes({1, 2, 3, 4, 5}); }, "EDatabaseError",
       u"Invalid variant type or size for field 'F'"},
      {"impossible date", ftDate, 0, [](TField* f) { f->SetAsString(u"31.02.2024"); }, "EConvertError",
       u"'31.02.2024' is not a valid date"},
      {"size of an integer", ftInteger, 0, [](TField* f) { f->SetSize(4); }, "EDatabaseError",
       u"Cannot perform this operation on an open dataset"},
      {"kind while open", ftInteger, 0, [](TField* f) { f->SetFieldKind(fkCalculated); }, "EDatabaseError",
       u"Cannot perform this operation on an open dataset"},
      {"string the code page cannot carry", ftString, 10, [](TField* f) { f->SetAsString(u"\u0403\U0001F600"); },
       "ECodePageError", u"Field \"F\" holds the character \"\U0001F600\" (U+1F600) at position 2, which code page 1251 cannot carry"},
      {"memo the code page cannot carry", ftMemo, 0, [](TField* f) { f->SetAsString(u"\u4E2D"); }, "ECodePageError",
       u"Field \"F\" holds the character \"\u4E2D\" (U+4E2D) at position 1, which code page 1251 cannot carry"},
  };
  for (const ErrorCase& c : cases) {
    OneField one(c.type, c.size);
    // ADD_FAILURE records a missing exception without leaving the loop, so the remaining rows
    // still run.
    try {
      c.action(one.f);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Exception& e) {
      // Compares the exact class name, which a catch clause could not do, since it would accept
      // derived classes too.
      EXPECT_STREQ(c.exception_class, e.ClassName()) << c.what;
      EXPECT_EQ(c.message, e.Message()) << c.what;
    }
  }
}

TEST_F(FieldTest, FieldsWithoutDatasetOrWithBadSizes) {
  // A field built without an owner or dataset has no record to read, so access must end in a named
  // error and not in a default value.
  TIntegerField alone(nullptr);
  alone.SetFieldName(u"Lonely");
  try {
    (void)alone.AsInteger();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u"Field 'Lonely' has no dataset", e.Message());
  }
  // With no open dataset in the way, the size check itself is what refuses here; in the error
  // table the open dataset is reported instead.
  EXPECT_THROW(alone.SetSize(4), EDatabaseError);  // "Invalid field size"
  // Size is the number of decimals here. The 64-bit native form carries four of them, so 4 is
  // accepted elsewhere and 5 is refused.
  TBCDField bcd(nullptr);
  EXPECT_THROW(bcd.SetSize(5), EDatabaseError);
  TGuidField guid(nullptr);
  // 38 is the length of the braced text form: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(38, guid.Size());
  EXPECT_THROW(guid.SetSize(20), EDatabaseError);
}

TEST_F(FieldTest, SettersConvertBetweenKinds) {
  {
    OneField one(ftInteger);
    one.f->SetAsFloat(2.5);
    EXPECT_EQ(2, one.f->AsInteger());  // half to even
    one.f->SetAsFloat(3.5);
    EXPECT_EQ(4, one.f->AsInteger());
    // A text variant is converted on the way in, and Value then reports the field's own type, not
    // the type that was assigned.
    one.f->SetValue(Variant(u"42"));
    EXPECT_EQ(42, one.f->AsInteger());
    EXPECT_EQ(varInteger, VarType(one.f->Value()));
    // Empty text makes an integer field null instead of failing to convert. The null then reads as
    // 0, so IsNull is what tells it from a stored zero.
    one.f->SetAsString(u"");
    EXPECT_TRUE(one.f->IsNull());
    EXPECT_EQ(varNull, VarType(one.f->Value()));
    EXPECT_EQ(0, one.f->AsInteger());
  }
  {
    OneField one(ftString, 3);
    // The text True is cut to the field size of 3. The shortened Tru must still read as true,
    // because a prefix of the true text is enough.
    one.f->SetAsBoolean(true);
    EXPECT_EQ(u"Tru", one.f->AsString());
    EXPECT_TRUE(one.f->AsBoolean());
    one.f->SetAsString(u"no");
    EXPECT_FALSE(one.f->AsBoolean());
    // The number becomes text with the regional comma and must be parsed with the same settings to
    // read back as 2.5.
    one.f->SetAsFloat(2.5);
    EXPECT_EQ(u"2,5", one.f->AsString());
    EXPECT_EQ(2.5, one.f->AsFloat());
  }
  {
    OneField one(ftBoolean);
    one.f->SetAsString(u"t");  // a prefix of the true text
    EXPECT_TRUE(one.f->AsBoolean());
    // Matching ignores case and accepts a prefix, so FAL is read as False. A stored false is still
    // not null, whereas the empty text below is.
    one.f->SetAsString(u"FAL");
    EXPECT_FALSE(one.f->AsBoolean());
    EXPECT_FALSE(one.f->IsNull());
    one.f->SetAsString(u"");
    EXPECT_TRUE(one.f->IsNull());
  }
  {
    OneField one(ftDateTime);
    // Day, month and hour may have one digit, and the seconds may be left out and count as 0.
    one.f->SetAsString(u"5.3.2024 7:08");
    EXPECT_EQ(EncodeDateTime(2024, 3, 5, 7, 8, 0, 0), one.f->AsDateTime());
    EXPECT_EQ(varDate, VarType(one.f->Value()));
  }
  {
    OneField one(ftLargeint);
    one.f->SetValue(Variant(int64_t{-7}));
    EXPECT_EQ(varInt64, VarType(one.f->Value()));
    EXPECT_EQ(-7, one.f->AsInteger());
  }
  {
    OneField one(ftFMTBcd, 4);
    // 0.1 has no exact binary form; the decimal result must be the short 0,1 and not the long
    // expansion of the double.
    one.f->SetAsFloat(0.1);
    EXPECT_EQ(u"0,1", one.f->AsString());
    EXPECT_EQ(VarFMTBcd(), VarType(one.f->Value()));
  }
}

// The native buffers are the record store's exchange forms.
TEST_F(FieldTest, NativeValuesAreTheExchangeForms) {
  {
    OneField one(ftDate);
    one.f->SetAsDateTime(kLeapDay);
    int32_t day = 0;
    ASSERT_TRUE(one.f->GetData(&day));
    EXPECT_EQ(738945, day);  // days since 1 Jan 0001 counted from 1
    EXPECT_EQ(4, one.f->DataSize());
  }
  {
    OneField one(ftTime);
    one.f->SetAsDateTime(EncodeTime(13, 5, 7, 123));
    int32_t ms = 0;
    ASSERT_TRUE(one.f->GetData(&ms));
    // 13 * 3600000 + 5 * 60000 + 7 * 1000 + 123 = 47107123 milliseconds since midnight.
    EXPECT_EQ(47107123, ms);
  }
  {
    OneField one(ftDateTime);
    one.f->SetAsDateTime(EncodeDateTime(2024, 2, 29, 13, 5, 7, 123));
    double ms = 0;
    ASSERT_TRUE(one.f->GetData(&ms));
    // The day number times the milliseconds in a day, plus the time of day. The total stays far
    // below 2^53, so the double is exact and can be compared for equality.
    EXPECT_EQ(738945.0 * 86400000.0 + 47107123.0, ms);
  }
  {
    OneField one(ftBCD, 4);
    one.f->SetAsString(u"12,3456");
    int64_t raw = 0;
    ASSERT_TRUE(one.f->GetData(&raw));
    // The value is held as a whole number scaled by 10000: 12.3456 becomes 123456.
    EXPECT_EQ(123456, raw);
    EXPECT_EQ(8, one.f->DataSize());
  }
  {
    OneField one(ftBoolean);
    one.f->SetAsBoolean(true);
    int16_t b = 0;
    ASSERT_TRUE(one.f->GetData(&b));
    // True is written as a 16-bit integer with all bits set, so native readers should test for
    // non-zero and not for 1.
    EXPECT_EQ(-1, b);
    b = 5;  // any non-zero value reads as true
    one.f->SetData(&b);
    EXPECT_TRUE(one.f->AsBoolean());
  }
  {
    OneField one(ftString, 4);
    one.f->SetAsString(u"Жаба");
    // Four characters take one byte each in this code page, and the fifth byte receives the
    // terminator.
    char text[5] = {};
    ASSERT_TRUE(one.f->GetData(text));
    EXPECT_STREQ("\xC6\xE0\xE1\xE0", text);  // code page 1251, zero-terminated
  }
  {
    OneField one(ftWideString, 3);
    one.f->SetAsString(u"Ωab");
    // Filled with x so that a missing terminator would show: the last element has to be
    // overwritten by zero for the comparison below to hold.
    char16_t text[4] = {u'x', u'x', u'x', u'x'};
    ASSERT_TRUE(one.f->GetData(text));
    EXPECT_EQ(std::u16string(u"Ωab"), std::u16string(text));
    // Three characters and the terminator at two bytes each: (3 + 1) * 2 = 8.
    EXPECT_EQ(8, one.f->DataSize());
  }
  {
    OneField one(ftVarBytes, 4);
    one.f->SetAsBytes({7, 8});
    // Room for a two-byte length, low byte first, followed by up to four data bytes.
    uint8_t data[6] = {};
    ASSERT_TRUE(one.f->GetData(data));
    EXPECT_EQ(2, data[0] | (data[1] << 8));
    EXPECT_EQ(7, data[2]);
    EXPECT_EQ(8, data[3]);
  }
  {
    OneField one(ftFMTBcd, 2);
    one.f->SetAsString(u"-1,25");
    TBcd bcd;
    ASSERT_TRUE(one.f->GetData(&bcd));
    // Compares the numeric values, so the test does not depend on how the decimal is laid out in
    // the structure.
    EXPECT_EQ(0, BcdCompare(bcd, StrToBcd(u"-1,25")));
  }
}

TEST_F(FieldTest, TextEventsReplaceTheFieldsOwnText) {
  OneField one(ftInteger);
  // The event is made from the address of the lambda, so each handler has to be a named variable
  // and not a temporary.
  auto get_text = [](TField* f, String& text, bool display) {
    // One handler serves both texts: DisplayText passes display as true and gets the # prefix, and
    // Text passes false and gets the = prefix.
    text = (display ? u"#" : u"=") + IntToStr(f->AsInteger());
  };
  auto set_text = [](TField* f, const String& text) { f->SetAsInteger(StrToInt(text.substr(1))); };
  one.f->SetOnGetText(TFieldGetTextEvent::Of(&get_text));
  one.f->SetOnSetText(TFieldSetTextEvent::Of(&set_text));
  // The handler drops the first character and stores the rest, so x41 becomes 41. AsString
  // bypasses the events and still gives the bare number.
  one.f->SetText(u"x41");
  EXPECT_EQ(41, one.f->AsInteger());
  EXPECT_EQ(u"#41", one.f->DisplayText());
  EXPECT_EQ(u"=41", one.f->Text());
  EXPECT_EQ(u"41", one.f->AsString());
}

TEST_F(FieldTest, ValidationSeesTheNewValueAndCanRefuseIt) {
  OneField one(ftInteger);
  // Set before the handlers are attached, so this value appears neither in seen nor in changes.
  one.f->SetAsInteger(1);
  std::vector<String> seen;
  int changes = 0;
  // The handler reads the field itself, and during validation that read must give the proposed
  // value. Throwing refuses the value before it replaces the old one.
  auto validate = [&seen](TField* f) {
    seen.push_back(f->AsString());
    if (f->AsInteger() < 0) throw EDatabaseError("negative");
  };
  auto change = [&changes](TField*) { ++changes; };
  one.f->SetOnValidate(TFieldNotifyEvent::Of(&validate));
  one.f->SetOnChange(TFieldNotifyEvent::Of(&change));
  one.f->SetAsInteger(5);
  // The value -3 reaches the validator and is recorded, but the field keeps 5 and no change event
  // follows, so changes stays at 1.
  EXPECT_THROW(one.f->SetAsInteger(-3), EDatabaseError);
  EXPECT_EQ((std::vector<String>{u"5", u"-3"}), seen);
  EXPECT_EQ(5, one.f->AsInteger());
  EXPECT_EQ(1, changes);
  // Clearing also goes through validation. Null reads as empty text and as 0, so the check for
  // negative numbers lets it pass.
  one.f->Clear();
  EXPECT_EQ(u"", seen.back());  // a null value validates as null
}

TEST_F(FieldTest, BlobFieldsGoThroughStreams) {
  OneField one(ftMemo);
  auto* memo = static_cast<TBlobField*>(one.f);
  EXPECT_TRUE(memo->IsNull());
  TMemoryStream source;
  source.WriteBuffer("abc", 3);
  // Writing left the stream positioned at its end, so the expected 3 bytes show that loading takes
  // the whole stream and not just what follows the position.
  memo->LoadFromStream(source);
  EXPECT_TRUE(memo->Modified());
  EXPECT_EQ(3, memo->BlobSize());
  EXPECT_EQ(u"abc", memo->AsString());
  EXPECT_EQ(varUString, VarType(memo->Value()));
  TMemoryStream target;
  memo->SaveToStream(target);
  EXPECT_EQ(3, target.Size());
  one.ds->Post();
  // Posting stores the content and resets Modified, which tracks only changes made in the current
  // edit.
  EXPECT_FALSE(memo->Modified());
  EXPECT_EQ(u"abc", memo->AsString());
  // After the post the dataset is only browsing, so a write must be refused until Edit is called.
  EXPECT_THROW(memo->SetAsString(u"browse"), EDatabaseError);
  one.ds->Edit();
  memo->Clear();
  EXPECT_TRUE(memo->IsNull());
  // Cancel drops the pending clear and brings back the content that was posted earlier.
  one.ds->Cancel();
  EXPECT_EQ(u"abc", memo->AsString());

  OneField blob(ftBlob);
  // The bytes 0 and 255 show that binary content is neither cut at a zero nor altered by a text
  // conversion.
  blob.f->SetValue(VarArrayFromBytes(std::vector<uint8_t>{0, 255}));
  EXPECT_EQ((TBytes{0, 255}), blob.f->AsBytes());
}

TEST_F(FieldTest, AssignCopiesValuesBetweenFieldsAndParams) {
  OneField from(ftInteger);
  from.f->SetAsInteger(12);
  OneField to(ftFloat);
  to.f->Assign(from.f);
  EXPECT_EQ(12.0, to.f->AsFloat());
  from.f->Clear();
  // Null is copied as null; going through the numeric value would have left 0 in the target.
  to.f->Assign(from.f);
  EXPECT_TRUE(to.f->IsNull());

  TParams params;
  TParam* p = params.CreateParam(ftUnknown, u"P", ptInput);
  // The parameter starts with an unknown type, and setting a date gives it a value that the date
  // field can take over.
  p->SetAsDate(kLeapDay);
  OneField date(ftDate);
  date.f->Assign(p);
  EXPECT_EQ(kLeapDay, date.f->AsDateTime());
}

TEST_F(FieldTest, LabelsAndOrder) {
  OneField one(ftInteger);
  // Without a label of its own the field is shown under its field name.
  EXPECT_EQ(u"F", one.f->DisplayName());
  one.f->SetDisplayLabel(u"Count");
  EXPECT_EQ(u"Count", one.f->DisplayName());
  EXPECT_EQ(u"Count", one.f->DisplayLabel());
  EXPECT_EQ(10, one.f->DisplayWidth());

  TTestDataSet ds;
  ds.FieldDefs()->Add(u"A", ftInteger);
  ds.FieldDefs()->Add(u"B", ftString, 7);
  ds.Open();
  // A string field is as wide as its size, while the integer field above has a width of 10.
  EXPECT_EQ(7, ds.FieldByName(u"B")->DisplayWidth());
  // Moving B to the front shifts A from 0 to 1; lookup by name is not affected by the order.
  ds.FieldByName(u"B")->SetIndex(0);
  EXPECT_EQ(1, ds.FieldByName(u"A")->Index());
  EXPECT_EQ(ds.FieldByName(u"B"), ds.Fields()->Fields(0));
}

// ---- Stored definitions ------------------------------------------------------------

class TDbForm : public TComponent {
  PLATFORM_CLASS(TDbForm, TComponent)

 public:
  using TComponent::TComponent;
  // Passes on only owned components that have no parent. The form in the stored definition also
  // owns the fields, but those are written inside their dataset, so listing them here would put
  // them in the text twice.
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) {
      if (!Components(i)->HasParent()) proc(Components(i));
    }
  }
};

// The test dataset, described so that definitions can name it; it offers
// the columns ID and NAME.
class TStoredDataSet : public TTestDataSet {
  PLATFORM_CLASS(TStoredDataSet, TTestDataSet)

 public:
  // The columns are defined in the constructor so that they already exist when a loaded Active =
  // True opens the dataset.
  explicit TStoredDataSet(TComponent* owner) : TTestDataSet(owner) {
    FieldDefs()->Add(u"ID", ftInteger);
    FieldDefs()->Add(u"NAME", ftString, 6);
  }
};

// The empty bodies add no properties of their own to the class descriptions.
PLATFORM_CLASS_INFO(TDbForm) {}
PLATFORM_CLASS_INFO(TStoredDataSet) {}

// Registers the classes once per process, however often it is called. It has to run before a
// definition is read, because the reader looks up classes by the names in the text.
void RegisterForTests() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDbClasses();
    RegisterClasses({TDbForm::StaticClass(), TStoredDataSet::StaticClass()});
  });
}

TEST_F(FieldTest, StoredDefinitionsHoldDatasetsWithTheirFields) {
  RegisterForTests();
  // Active stands before the field objects, so the dataset must end up open with these two fields
  // and no extra ones. The field name is given in lower case while the column is NAME, so binding
  // has to ignore case.
  const String text =
      u"object Form: TDbForm\n"
      u"  object qPeople: TStoredDataSet\n"
      u"    Active = True\n"
      u"    object qPeopleID: TIntegerField\n"
      u"      FieldName = 'ID'\n"
      u"    end\n"
      u"    object qPeopleNAME: TStringField\n"
      u"      FieldName = 'name'\n"
      u"      FixedChar = True\n"
      u"      Size = 6\n"
      u"    end\n"
      u"  end\n"
      u"  object dsPeople: TDataSource\n"
      u"    DataSet = qPeople\n"
      u"  end\n"
      u"end\n";
  // The form owns the dataset, the fields and the data source, so deleting it releases them; the
  // pointers below are only borrowed.
  std::unique_ptr<TComponent> form(ObjectTextToComponent(text));
  auto* query = static_cast<TDataSet*>(form->FindComponent(u"qPeople"));
  auto* name = static_cast<TStringField*>(form->FindComponent(u"qPeopleNAME"));
  auto* source = static_cast<TDataSource*>(form->FindComponent(u"dsPeople"));
  ASSERT_NE(nullptr, query);
  ASSERT_NE(nullptr, name);
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(2, query->FieldCount());
  EXPECT_EQ(query, name->DataSet());
  // Nesting in the text sets the dataset of a field, but its owner is the form, which is why
  // FindComponent on the form finds it.
  EXPECT_EQ(form.get(), name->Owner());
  // Field numbers count the columns from 1, so NAME is number 2.
  EXPECT_EQ(2, name->FieldNo());
  // FixedChar changes the reported type from ftString to ftFixedChar.
  EXPECT_EQ(ftFixedChar, name->DataType());
  EXPECT_EQ(query, source->DataSet());
  // The data source reports the state of its dataset, which is browsing once it has been opened.
  EXPECT_EQ(dsBrowse, source->State());

  const String written = ComponentToObjectText(form.get());
  // The search text is contiguous, so it also shows that nothing else is written between these
  // lines, and that the fields come out nested in their dataset.
  EXPECT_NE(String::npos, written.find(u"  object qPeople: TStoredDataSet\n    Active = True\n"
                                       u"    object qPeopleID: TIntegerField\n      FieldName = 'ID'\n    end\n"));
  EXPECT_NE(String::npos, written.find(u"FixedChar = True\n      Size = 6\n"));
  // The reference is written as the name of the component, which lets a later load connect it
  // again.
  EXPECT_NE(String::npos, written.find(u"DataSet = qPeople"));
}

}  // namespace
}  // namespace platform

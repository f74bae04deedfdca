// The XML writer and the rowset export, read back by Python's xml.etree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/mem_data_set.h"
#include "dataaccess/common/xml_text_writer.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/core/ustring.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/common/test_table.h"

namespace dataaccess::test {
namespace {

using namespace platform;

// Parses the file with xml.etree and prints, one line each, every column
// of the schema (name|rs:name|dt:type|rs:dbtype) and every row (its
// attributes as name=value, sorted, joined by " | ").
constexpr const char* kReader = R"PY(
import sys, xml.etree.ElementTree as ET
S = '{uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882}'
DT = '{uuid:C2F41010-65B3-11d1-A29F-00AA00C14882}'
RS = '{urn:schemas-microsoft-com:rowset}'
Z = '{#RowsetSchema}'
root = ET.parse(sys.argv[1]).getroot()
out = []
for col in root.iter(S + 'AttributeType'):
    dt = col.find(S + 'datatype')
    out.append('col %s|%s|%s|%s' % (col.get('name'), col.get(RS + 'name', ''), dt.get(DT + 'type'), dt.get(RS + 'dbtype', '')))
data = root.find(RS + 'data')
for row in data.findall(Z + 'row'):
    out.append('row ' + ' | '.join('%s=%s' % kv for kv in sorted(row.attrib.items())))
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)PY";

std::string RunReader(const std::filesystem::path& file) {
  const std::filesystem::path script = file.string() + ".py";
  std::ofstream(script) << kReader;
  const std::string command = "/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  std::filesystem::remove(script);
  return out;
}

std::filesystem::path TempFile(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("kvd_rowset_") + std::to_string(getpid()) + name);
}

class RowsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = DefaultFormatSettings();  // decimal ",": numbers must still come out with "."
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(RowsetTest, PythonReadsBackRowsAndTypes) {
  TTestTable t({{u"ID", dcInt32},
                {u"NAME", dcString, 30},
                {u"WNAME", dcWideString, 30},
                {u"1st", dcString, 10},
                {u"my-col", dcInt16},
                {u"AMOUNT", dcFloat, 15},
                {u"PRICE", dcBCD, 10, false, 2},
                {u"TOTAL", dcFMTBCD, 18, false, 4},
                {u"STAMP", dcDateTime},
                {u"FLAG", dcBoolean},
                {u"DATA", dcBlob}});
  t.Open();
  t.Append();
  t.FieldByName(u"ID")->SetAsInteger(1);
  t.FieldByName(u"NAME")->SetAsString(u"O'Neil & <Sons> \"Ltd\"\t\x01");
  t.FieldByName(u"WNAME")->SetAsString(u"Штип");
  t.FieldByName(u"1st")->SetAsString(u"first");
  t.FieldByName(u"my-col")->SetAsInteger(-7);
  t.FieldByName(u"AMOUNT")->SetAsFloat(2.5);
  t.FieldByName(u"PRICE")->SetAsCurrency(Currency::FromRaw(12345600));
  t.FieldByName(u"TOTAL")->SetAsBCD(StrToBcd(u"12,3456"));
  t.FieldByName(u"STAMP")->SetAsDateTime(EncodeDate(2023, 3, 5) + EncodeTime(10, 7, 9, 500));
  t.FieldByName(u"FLAG")->SetAsBoolean(false);
  t.FieldByName(u"DATA")->SetAsAnsiString(AnsiString("\x00\xff\x10", 3));
  t.Post();
  t.Append();  // all null
  t.Post();
  t.First();
  t.Next();

  const std::filesystem::path file = TempFile("rows.xml");
  t.SaveToXML(Utf8ToString(file.string()));
  EXPECT_EQ(t.RecNo(), 2);  // the position is kept
  const std::string out = RunReader(file);
  std::filesystem::remove(file);
  const std::string expected =
      "col ID||int|\n"
      "col NAME||string|str\n"
      "col WNAME||string|\n"
      "col c1|1st|string|str\n"
      "col c2|my-col|i2|\n"
      "col AMOUNT||float|\n"
      "col PRICE||number|currency\n"
      "col TOTAL||number|numeric\n"
      "col STAMP||datetime|variantdate\n"
      "col FLAG||boolean|\n"
      "col DATA||bin.hex|\n"
      "row AMOUNT=2.5 | DATA=00FF10 | FLAG=False | ID=1 | NAME=O'Neil & <Sons> \"Ltd\"\t\xEF\xBF\xBD | PRICE=1234.56 | "
      "STAMP=2023-03-05T10:07:09 | TOTAL=12.3456 | WNAME=\xD0\xA8\xD1\x82\xD0\xB8\xD0\xBF | c1=first | c2=-7\n"
      "row ";
  EXPECT_EQ(out, expected);
}

// Aliases stand for names an XML attribute cannot carry; they never repeat
// a name written as it is, nor each other, and "xmlns" is one such name.
TEST_F(RowsetTest, AliasesAreUniqueAndNeverANamespace) {
  TTestTable t({{u"1st", dcInt32},
                {u"c1", dcInt32},
                {u"xmlns", dcInt32},
                {u"c2", dcInt32},
                {u"my-col", dcInt32},
                {u"c4x", dcInt32}});
  t.Open();
  t.AddRow({Variant(1), Variant(2), Variant(3), Variant(4), Variant(5), Variant(6)});
  const std::filesystem::path file = TempFile("aliases.xml");
  t.SaveToXML(Utf8ToString(file.string()));
  const std::string out = RunReader(file);
  std::filesystem::remove(file);
  EXPECT_EQ(out,
            "col c3|1st|int|\n"
            "col c1||int|\n"
            "col c4|xmlns|int|\n"
            "col c2||int|\n"
            "col c5|my-col|int|\n"
            "col c4x||int|\n"
            "row c1=2 | c2=4 | c3=1 | c4=3 | c4x=6 | c5=5");
}

TEST_F(RowsetTest, EmptyDatasetHasSchemaAndEmptyData) {
  TTestTable t({{u"ID", dcInt32}});
  TMemoryStream stream;
  t.SaveToXML(stream);  // opens and closes again
  EXPECT_FALSE(t.Active());
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  EXPECT_NE(text.find("<rs:data>\r\n  </rs:data>"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("</xml>"), text.size() - 6);
}

TEST(XmlTextWriter, StatesAndErrors) {
  TMemoryStream stream;
  StreamWriter out(&stream, Encoding::UTF8());
  XmlTextWriter w(&out);
  w.WriteStartElement(u"a");
  w.WriteAttributeString(u"k", u"v'\"");
  w.WriteString(u"text");
  EXPECT_THROW(w.WriteAttributeString(u"late", u"x"), XmlException);
  EXPECT_THROW(w.WriteStartElement(u"p", u"b", String()), XmlException);
  w.WriteEndElement();
  EXPECT_THROW(w.WriteFullEndElement(), XmlException);
  w.Close();
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  // The failed end tag's line break was pending and is flushed by Close.
  EXPECT_EQ(text, "<a k=\"v&#x27;&#x22;\">text\r\n</a>\r\n");
}

}  // namespace
}  // namespace dataaccess::test

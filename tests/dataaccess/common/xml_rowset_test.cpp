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
#include "tests/dataaccess/common/point_table.h"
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

// Prints, one line per column, the attributes of its s:AttributeType and of
// its s:datatype, prefixed and sorted.
constexpr const char* kColumnReader = R"PY(
import sys, xml.etree.ElementTree as ET
PREFIXES = {'{uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882}': 's:', '{uuid:C2F41010-65B3-11d1-A29F-00AA00C14882}': 'dt:',
            '{urn:schemas-microsoft-com:rowset}': 'rs:'}
def attrs(e):
    out = []
    for k, v in e.attrib.items():
        for uri, p in PREFIXES.items():
            k = k.replace(uri, p)
        out.append('%s=%s' % (k, v))
    return ' '.join(sorted(out))
root = ET.parse(sys.argv[1]).getroot()
lines = []
for col in root.iter('{uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882}AttributeType'):
    dt = col.find('{uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882}datatype')
    lines.append(attrs(col) + ' / ' + attrs(dt))
sys.stdout.buffer.write('\n'.join(lines).encode('utf-8'))
)PY";

// Writes the reader script beside the XML file, runs it on that file and returns what it printed.
// A failing script does not stop the caller: the output is returned all the same, so the
// comparison that follows fails as well. Only the script is removed here; the caller removes the
// XML file.
std::string RunReader(const std::filesystem::path& file, const char* reader = kReader) {
  const std::filesystem::path script = file.string() + ".py";
  std::ofstream(script) << reader;
  // With stderr joined to the output, a Python traceback (say, for XML that does not parse) ends
  // up in the failure message.
  const std::string command = "/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // pclose waits for the script to end and gives its exit status, so the script file can be
  // removed only after this.
  EXPECT_EQ(pclose(pipe), 0) << out;
  std::filesystem::remove(script);
  return out;
}

// The process id keeps test processes running side by side apart, and the name keeps the tests
// within one process apart. Nothing is created here.
std::filesystem::path TempFile(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("kvd_rowset_") + std::to_string(getpid()) + name);
}

// The format settings are global to the process, so each test puts back what it found.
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
  // 1st and my-col are the two names here that the export replaces by aliases; they come back as
  // c1 and c2 with the real name in rs:name.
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
  // Mixes characters that are markup in XML with a tab and the control character 1. The tab must
  // be written as a character reference, since a parser turns a raw one in an attribute into a
  // space. Character 1 has no form at all in XML 1.0, so it comes back as U+FFFD, the bytes EF BF
  // BD below.
  t.FieldByName(u"NAME")->SetAsString(u"O'Neil & <Sons> \"Ltd\"\t\x01");
  t.FieldByName(u"WNAME")->SetAsString(u"Штип");
  t.FieldByName(u"1st")->SetAsString(u"first");
  t.FieldByName(u"my-col")->SetAsInteger(-7);
  t.FieldByName(u"AMOUNT")->SetAsFloat(2.5);
  // The raw value counts ten-thousandths: 12345600 / 10000 = 1234.56.
  t.FieldByName(u"PRICE")->SetAsCurrency(Currency::FromRaw(12345600));
  // The text is parsed with the decimal sign set in SetUp, so "12,3456" means 12.3456 and is
  // exported with a point.
  t.FieldByName(u"TOTAL")->SetAsBCD(StrToBcd(u"12,3456"));
  // The 500 milliseconds do not reach the file: the expected text ends at 10:07:09.
  t.FieldByName(u"STAMP")->SetAsDateTime(EncodeDate(2023, 3, 5) + EncodeTime(10, 7, 9, 500));
  t.FieldByName(u"FLAG")->SetAsBoolean(false);
  // The length is given because the first byte is zero and would end a plain C string. The three
  // bytes come out as 00FF10.
  t.FieldByName(u"DATA")->SetAsAnsiString(AnsiString("\x00\xff\x10", 3));
  t.Post();
  t.Append();  // all null
  t.Post();
  t.First();
  // Stands on the second record, so that a position reset to the first by the export would be
  // noticed.
  t.Next();

  const std::filesystem::path file = TempFile("rows.xml");
  t.SaveToXML(Utf8ToString(file.string()));
  EXPECT_EQ(t.RecNo(), 2);  // the position is kept
  const std::string out = RunReader(file);
  std::filesystem::remove(file);
  // The reader sorts the attributes by name, which puts the lowercase aliases after the uppercase
  // names. A null field has no attribute, so the second record is a bare "row ".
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
  // Aliases are numbered from 1, passing over names in use: c1 and c2 are real columns, so 1st
  // gets c3, xmlns gets c4 and my-col gets c5. The column c4x does not block c4, as only whole
  // names count. The row values 1 to 6 follow the column order, so c3=1 shows that an alias
  // carries its own column's value.
  EXPECT_EQ(out,
            "col c3|1st|int|\n"
            "col c1||int|\n"
            "col c4|xmlns|int|\n"
            "col c2||int|\n"
            "col c5|my-col|int|\n"
            "col c4x||int|\n"
            "row c1=2 | c2=4 | c3=1 | c4=3 | c4x=6 | c5=5");
}

// Whatever the names, readers accept the document: a name no attribute can
// carry, and an element of a composite column that repeats another
// column's name, get aliases; the schema keeps each name.
TEST_F(RowsetTest, AnyFieldNameKeepsTheDocumentWellFormed) {
  auto* point = new TObjectType;
  point->SetName(u"POINT");
  point->SetDataType(dcObject);
  // X repeats a top-level column, the empty name cannot be an attribute, and Y is free to be used
  // as it is.
  for (const char16_t* name : {u"X", u"", u"Y"}) {
    auto a = std::make_unique<TAttribute>();
    a->SetName(name);
    a->SetDataType(dcInt32);
    a->SetSize(4);
    point->AddAttribute(std::move(a));
  }
  const std::vector<FieldSpec> top = {{u"X", dcInt32},      {u"1st", dcInt32},   {u"a:b", dcInt32},
                                      {u"my col", dcInt32}, {u"xmlns", dcInt32}, {u"Имя", dcInt32},
                                      {u"😀", dcInt32},     {u"c1", dcInt32}};
  auto* value = new PointValue;
  value->values = {{u"X", 10}, {u"", 20}, {u"Y", 30}};
  const std::filesystem::path file = TempFile("names.xml");
  {
    // The block ends the table, and with it the record that points at value, before the test
    // releases value and point below.
    PointTable t(point, top);
    t.Open();
    TData& store = *t.Data();
    Rec r(store);
    // Field numbers start at 1 while i starts at 0. Each plain column holds its own field number,
    // 1 to 8, which makes a swapped column visible in the row.
    for (int i = 0; i < static_cast<int>(top.size()); ++i) {
      const int32_t v = i + 1;
      store.PutField(i + 1, r, &v);
    }
    // Items counts from 0, so index 8, the number of plain columns, is the field right after them:
    // the composite column. Its place in the record holds a pointer to the value object, which is
    // written there directly.
    Marshal::WriteIntPtr(r.get(), static_cast<int>(store.Fields().Items(static_cast<int>(top.size()))->Offset()),
                         value);
    // Give leaves the record's complex values to the store; otherwise the destructor of r would
    // free them while the store still uses the record.
    store.AppendRecord(r.Give());
    t.SaveToXML(Utf8ToString(file.string()));
  }
  value->Release();
  point->Release();
  const std::string out = RunReader(file);
  std::filesystem::remove(file);
  // The real column c1 makes the aliases start at c2 for 1st and run to c7. The elements of the
  // composite column come last: its X becomes c8 and its empty name c9, with the values 10 and 20,
  // while Y keeps its name. The reader prints nothing between the bars for c9 because the name is
  // empty.
  EXPECT_EQ(out,
            "col X||int|\n"
            "col c2|1st|int|\n"
            "col c3|a:b|int|\n"
            "col c4|my col|int|\n"
            "col c5|xmlns|int|\n"
            "col c6|\xD0\x98\xD0\xBC\xD1\x8F|int|\n"
            "col c7|\xF0\x9F\x98\x80|int|\n"
            "col c1||int|\n"
            "col c8|X|int|\n"
            "col c9||int|\n"
            "col Y||int|\n"
            "row X=1 | Y=30 | c1=8 | c2=2 | c3=3 | c4=4 | c5=5 | c6=6 | c7=7 | c8=10 | c9=20");
}

// What the schema tells of each column: required, read-only, key, fixed,
// and a value the server generates (a serial column).
TEST_F(RowsetTest, ColumnAttributesFollowTheFields) {
  // The last value given for ID marks it required and the last one for CODE marks it fixed. Key,
  // serial and read-only have no place in a FieldSpec and are set once the table is open.
  TTestTable t({{u"ID", dcInt32, 0, false, 0, fdkData, true}, {u"NAME", dcString, 20}, {u"CODE", dcString, 3, true}});
  t.Open();
  // The key mark belongs to the store's field description, while the next two settings belong to
  // the dataset's fields; the exported schema reflects both.
  t.Data()->Fields().Items(0)->SetIsKey(true);
  t.FieldByName(u"ID")->SetAutoGenerateValue(arAutoInc);
  t.FieldByName(u"NAME")->SetReadOnly(true);
  const std::filesystem::path file = TempFile("columns.xml");
  t.SaveToXML(Utf8ToString(file.string()));
  const std::string out = RunReader(file, kColumnReader);
  std::filesystem::remove(file);
  // Required ID has rs:maybenull=false and no rs:nullable. Read-only NAME has neither rs:nullable
  // nor rs:writeunknown, and CODE, which is neither, has both.
  EXPECT_EQ(out,
            "name=ID rs:autoincrement=true rs:basecolumn=ID rs:keycolumn=true rs:number=1 rs:writeunknown=true"
            " / dt:maxLength=4 dt:type=int rs:maybenull=false rs:precision=10\n"
            "name=NAME rs:basecolumn=NAME rs:number=2 / dt:maxLength=20 dt:type=string rs:dbtype=str\n"
            "name=CODE rs:basecolumn=CODE rs:nullable=true rs:number=3 rs:writeunknown=true"
            " / dt:maxLength=3 dt:type=string rs:dbtype=str rs:fixedlength=true");
}

// A money column holds a float: values past Currency's range are written
// too, not an error that stops the export.
TEST_F(RowsetTest, MoneyPastTheCurrencyRange) {
  TTestTable t({{u"M", dcCurrency}});
  t.Open();
  // Currency is a 64-bit count of ten-thousandths and ends near 922337203685477.58. The second and
  // third values lie past that and come out in exponent form, the third rounded to 15 digits; the
  // last is just inside and keeps its .5.
  for (double v : {12.34, 1e15, -92233720368547758.0, -922337203685476.5}) t.AddRow({Variant(v)});
  const std::filesystem::path file = TempFile("money.xml");
  t.SaveToXML(Utf8ToString(file.string()));
  const std::string out = RunReader(file);
  std::filesystem::remove(file);
  EXPECT_EQ(out,
            "col M||number|currency\n"
            "row M=12.34\n"
            "row M=1E15\n"
            "row M=-9.22337203685478E16\n"
            "row M=-922337203685476.5");
}

TEST_F(RowsetTest, EmptyDatasetHasSchemaAndEmptyData) {
  TTestTable t({{u"ID", dcInt32}});
  TMemoryStream stream;
  t.SaveToXML(stream);  // opens and closes again
  EXPECT_FALSE(t.Active());
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  // Writing left the stream at its end, so it has to go back to the start before the text is read.
  stream.SetPosition(0);
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Without rows, rs:data still has separate start and end tags with a line break and indent
  // between them, not the short empty form.
  EXPECT_NE(text.find("<rs:data>\r\n  </rs:data>"), std::string::npos) << text;
  // "</xml>" is six characters long, so this also checks that nothing follows it, not even a line
  // break.
  EXPECT_EQ(text.rfind("</xml>"), text.size() - 6);
}

TEST(XmlTextWriter, StatesAndErrors) {
  TMemoryStream stream;
  StreamWriter out(&stream, Encoding::UTF8());
  XmlTextWriter w(&out);
  w.WriteStartElement(u"a");
  // Both kinds of quote are escaped as hexadecimal references, 27 for the single and 22 for the
  // double one.
  w.WriteAttributeString(u"k", u"v'\"");
  w.WriteString(u"text");
  // The text before has closed the start tag, so an attribute can no longer be added.
  EXPECT_THROW(w.WriteAttributeString(u"late", u"x"), XmlException);
  // A prefix needs a namespace to stand for. The refused element leaves no trace in the final
  // text, and a is still the open element.
  EXPECT_THROW(w.WriteStartElement(u"p", u"b", String()), XmlException);
  w.WriteEndElement();
  // The only element is already closed, so there is nothing left to end.
  EXPECT_THROW(w.WriteFullEndElement(), XmlException);
  // Closing brings the buffered text into the stream, so its size may be read only after this.
  w.Close();
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  // The failed end tag's line break was pending and is flushed by Close.
  EXPECT_EQ(text, "<a k=\"v&#x27;&#x22;\">text\r\n</a>\r\n");
}

}  // namespace
}  // namespace dataaccess::test

// The report runs' counting: age bands and sex of the morbidity reports,
// the visit-count bands, the doctor and place filter, and a count over an
// in-memory dataset written into the stored layouts.
#include "app/report_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/reader.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "report/model/memo_view.h"
#include "report/model/register.h"
#include "report/model/report.h"
#include "report/model/wide_strings.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/common/test_table.h"

namespace {

using namespace app;
using platform::EncodeDate;
using platform::IncMonth;
using platform::String;
using platform::TDateTime;

// 29.02.2024 with the time of day the window's pickers keep.
const TDateTime kLeapEnd = EncodeDate(2024, 2, 29) + (19 * 3600 + 17 * 60 + 34) / 86400.0;

// The integer part of a TDateTime is the day and the fraction the time of day, so the cast through
// int64_t cuts the time off: 19:17:34 on 29.02.2024 becomes midnight of that day.
TDateTime Day(TDateTime t) { return static_cast<double>(static_cast<int64_t>(t)); }
// The birth date `months` before the reference day, moved by `days`.
TDateTime Born(TDateTime datum, int months, int days = 0) { return Day(IncMonth(datum, -months)) + days; }
// A personal number whose characters 10 to 12 are the sex number.
String Mb(const char* sex) { return platform::S(std::string("010199045") + sex + "0"); }

// The names of the arrays whose element 1 is not zero, in declaration order.
std::string Counted(const TKvdCounts& k) {
  // Holds pointers into k, not copies, so the table is valid only as long as k is. An array added
  // to TKvdCounts needs an entry here, or a wrong count in it would go unnoticed.
  const std::pair<const char*, const int32_t*> arrays[] = {
      {"G2534_M", k.G2534_M.data()}, {"G2534_Z", k.G2534_Z.data()}, {"G3544_M", k.G3544_M.data()},
      {"G3544_Z", k.G3544_Z.data()}, {"G4554_M", k.G4554_M.data()}, {"G4554_Z", k.G4554_Z.data()},
      {"G5564_M", k.G5564_M.data()}, {"G5564_Z", k.G5564_Z.data()}, {"G6574_M", k.G6574_M.data()},
      {"G6574_Z", k.G6574_Z.data()}, {"G75_M", k.G75_M.data()},     {"G75_Z", k.G75_Z.data()},
      {"V_M", k.V_M.data()},         {"V_Z", k.V_Z.data()},         {"G2024_M", k.G2024_M.data()},
      {"G2024_Z", k.G2024_Z.data()}, {"G7_M", k.G7_M.data()},       {"G7_Z", k.G7_Z.data()},
      {"G79_M", k.G79_M.data()},     {"G79_Z", k.G79_Z.data()},     {"G1014_M", k.G1014_M.data()},
      {"G1014_Z", k.G1014_Z.data()}, {"G1519_M", k.G1519_M.data()}, {"G1519_Z", k.G1519_Z.data()},
      {"G25_M", k.G25_M.data()},     {"G25_Z", k.G25_Z.data()},     {"M2_M", k.M2_M.data()},
      {"M2_Z", k.M2_Z.data()},       {"M35_M", k.M35_M.data()},     {"M35_Z", k.M35_Z.data()},
      {"M611_M", k.M611_M.data()},   {"M611_Z", k.M611_Z.data()},   {"G12_M", k.G12_M.data()},
      {"G12_Z", k.G12_Z.data()},     {"G34_M", k.G34_M.data()},     {"G34_Z", k.G34_Z.data()},
      {"G56_M", k.G56_M.data()},     {"G56_Z", k.G56_Z.data()}};
  std::string out;
  for (const auto& [name, a] : arrays) {
    // A count of 1 prints the bare name and any other value is appended, so a visit counted twice
    // gives "V_M=2" and no longer matches an expected "V_M".
    if (a[1] != 0) out += (out.empty() ? "" : " ") + std::string(name) + (a[1] == 1 ? "" : "=" + std::to_string(a[1]));
  }
  return out;
}

TEST(MorbidityCounting, AgeBandsAndSexAtTheirLimits) {
  // Both period ends carry a time of day, noon, as 0.5 is half a day. The birth dates in the table
  // are whole days.
  const TDateTime may15 = EncodeDate(2024, 5, 15) + 0.5;
  const TDateTime may31 = EncodeDate(2024, 5, 31) + 0.5;
  // One visit per row; counted lists the arrays that must hold 1, and an empty text means that the
  // visit is counted nowhere. Limits are tested in pairs a day apart: born exactly 240 months
  // before the period end is 20 years old and falls into G2024, born one day later is still short
  // of 20 and falls into no adult band.
  const struct {
    TMorbidityReport report;
    TDateTime datum;
    TDateTime birth;
    const char* sex;
    const char* counted;
  } cases[] = {
      // Adult: the months decide, the upper limit of a band is inclusive.
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 240), "123", "V_M G2024_M"},
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 240, 1), "123", ""},
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 288), "123", "G2534_M V_M"},
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 288, 1), "623", "V_Z G2024_Z"},
      {TMorbidityReport::Adult, kLeapEnd, EncodeDate(1990, 2, 28), "499", "G3544_M V_M"},  // 29.02 back to 1990
      {TMorbidityReport::Adult, kLeapEnd, EncodeDate(1990, 3, 1), "500", "G2534_Z V_Z"},
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 888), "999", "G75_Z V_Z"},
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 888, 1), "000", "G6574_M V_M"},
      // The period end carries a time of day: the 1560-month day itself is below the bound.
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 1560), "123", ""},
      {TMorbidityReport::Adult, kLeapEnd, Born(kLeapEnd, 1560, 1), "123", "G75_M V_M"},
      {TMorbidityReport::Adult, EncodeDate(2024, 2, 29), Born(kLeapEnd, 1560), "123", "G75_M V_M"},
      {TMorbidityReport::Adult, kLeapEnd, 0, "700", "G75_Z V_Z"},  // no birth date: the date origin
      {TMorbidityReport::Adult, kLeapEnd, Day(kLeapEnd) + 1, "123", ""},
      // School children and youth: 72 to 323 months.
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 72), "100", "V_M G7_M"},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 72, 1), "100", ""},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 84), "600", "V_Z G79_Z"},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 108), "100", "V_M G1014_M"},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 168), "100", "V_M G1519_M"},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 228), "100", "V_M G2024_M"},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 288), "500", "V_Z G25_Z"},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 324, 1), "500", "V_Z G25_Z"},
      {TMorbidityReport::Youth, kLeapEnd, Born(kLeapEnd, 324), "500", ""},
      {TMorbidityReport::Youth, kLeapEnd, 0, "xx", ""},  // never reaches the sex test
      // Pre-school children: no young limit; 72 months is outside.
      {TMorbidityReport::Children, may15, EncodeDate(2024, 3, 15), "400", "V_M M35_M"},
      {TMorbidityReport::Children, may15, EncodeDate(2024, 3, 16), "400", "V_M M2_M"},
      {TMorbidityReport::Children, may15, EncodeDate(2024, 6, 1), "700", "V_Z M2_Z"},  // after the period end
      {TMorbidityReport::Children, may15, EncodeDate(2023, 12, 15), "400", "V_M M611_M"},
      {TMorbidityReport::Children, may15, EncodeDate(2023, 6, 15), "400", "V_M G12_M"},
      {TMorbidityReport::Children, may15, EncodeDate(2022, 5, 15), "400", "V_M G34_M"},
      {TMorbidityReport::Children, may15, EncodeDate(2020, 5, 15), "400", "V_M G56_M"},
      {TMorbidityReport::Children, may15, EncodeDate(2018, 5, 15), "400", ""},
      {TMorbidityReport::Children, may31, EncodeDate(2023, 6, 30), "400", "V_M G12_M"},  // D11 is 30 June
      {TMorbidityReport::Children, may31, EncodeDate(2023, 7, 1), "400", "V_M M611_M"},
      {TMorbidityReport::Children, may15, 0, "400", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.counted) + " sex " + c.sex + " born " + platform::StringToUtf8(platform::DateToStr(c.birth)));
    // Fresh counts for each case, so a name that shows up can only come from this visit. The visit
    // goes to row 1 because Counted looks at element 1.
    TKvdCounts counts;
    CountMorbidityVisit(c.report, 1, c.datum, Mb(c.sex), c.birth, counts);
    std::string expected = c.counted;
    // Compare as sets of names.
    auto words = [](const std::string& s) {
      std::multiset<std::string> w;
      std::istringstream in(s);
      for (std::string x; in >> x;) w.insert(x);
      return w;
    };
    // Multisets make the order of names in the table free, yet a repeated name still counts. An
    // empty expectation equals only an empty result.
    EXPECT_EQ(words(Counted(counts)), words(expected));
  }
}

TEST(MorbidityCounting, SexNumberOfThePersonalNumber) {
  // The sex number is read from characters 10 to 12: "0101990454990" gives 499, male, and
  // "0101990455000" gives 500, female. A shorter text gives what is left of it: "01019904501"
  // yields "01", that is 1. A leading blank or minus sign still makes an integer, so " 12" and
  // "-10" are read, and both are below 500.
  const struct {
    const char16_t* mb;
    bool female;
  } cases[] = {{u"0101990450000", false}, {u"0101990454990", false}, {u"0101990455000", true},
               {u"0101990459990", true},  {u"01019904501", false},   {u"010199045-10", false},
               {u"010199045 12", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.mb));
    EXPECT_EQ(Zena(c.mb), c.female);
    EXPECT_EQ(Maz(c.mb), !c.female);
  }
  // What is left in characters 10 to 12 is no integer here: "12A" in the first, nothing at all in
  // the second, which has just nine characters, and "1 2" in the last two.
  for (const char16_t* bad : {u"01019904512A0", u"010199045", u"0101990451 20", u"0101990451 2"}) {
    EXPECT_THROW((void)Zena(bad), platform::EConvertError) << platform::StringToUtf8(bad);
    // The sex is read only for a person inside a band.
    TKvdCounts counts;
    // 300 months is 25 years, inside an adult band, so the number has to be read and raises. With
    // 100 months, below, the person is in no adult band and the same bad number does no harm.
    EXPECT_THROW(CountMorbidityVisit(TMorbidityReport::Adult, 1, kLeapEnd, bad, Born(kLeapEnd, 300), counts),
                 platform::EConvertError);
    EXPECT_NO_THROW(CountMorbidityVisit(TMorbidityReport::Adult, 1, kLeapEnd, bad, Born(kLeapEnd, 100), counts));
  }
}

TEST(MorbidityCounting, RowTotalsAreRecomputedFromTheBands) {
  TKvdCounts counts;
  counts.V_M[5] = 40;  // a stale total is replaced, not added to
  // 100 months fits no adult band, yet the call still rewrites the total of row 5 from its bands,
  // which are empty: 40 becomes 0.
  CountMorbidityVisit(TMorbidityReport::Adult, 5, kLeapEnd, Mb("100"), Born(kLeapEnd, 100), counts);
  EXPECT_EQ(counts.V_M[5], 0);
  CountMorbidityVisit(TMorbidityReport::Adult, 5, kLeapEnd, Mb("100"), Born(kLeapEnd, 300), counts);
  CountMorbidityVisit(TMorbidityReport::Adult, 5, kLeapEnd, Mb("100"), Born(kLeapEnd, 900), counts);
  // One visit of 300 months in the 25-34 band and one of 900 months in the 75+ band add up to 2.
  // The first visit, outside the bands, adds nothing.
  EXPECT_EQ(counts.V_M[5], 2);
  EXPECT_EQ(counts.V_Z[5], 0);
}

TEST(VisitCounting, BandsFirstVisitsAndInsuranceBasis) {
  const TDateTime d = kLeapEnd;
  // A birth exactly on a limit belongs to the older band: 12 months gives do_dve, a day less
  // do_nula. A repeat visit at 36 or 180 months adds to vkupno alone, while od_24_27 counts repeat
  // visits too. In the General rows osnov is matched without its outer blanks, so " 1" and "1 "
  // count as se but "01" doesn't, and nositeli needs clen "00" as well.
  const struct {
    TVisitReport report;
    TDateTime birth;
    bool prvi;
    const char16_t* osnov;
    const char16_t* clen;
    const char* counted;
  } cases[] = {
      {TVisitReport::Children, Born(d, 12), true, u"", u"", "vkupno do_dve"},
      {TVisitReport::Children, Born(d, 12, 1), true, u"", u"", "vkupno do_nula"},
      {TVisitReport::Children, Day(d) + 3, true, u"", u"", "vkupno do_nula"},
      {TVisitReport::Children, Born(d, 24), true, u"", u"", "vkupno do_pet"},
      {TVisitReport::Children, Born(d, 60), true, u"", u"", "vkupno do_sest"},
      {TVisitReport::Children, Born(d, 72), true, u"", u"", ""},
      {TVisitReport::Children, Born(d, 36), false, u"", u"", "vkupno"},
      {TVisitReport::Children, 0, true, u"", u"", ""},
      {TVisitReport::Youth, Born(d, 84), true, u"", u"", "vkupno do_devet"},
      {TVisitReport::Youth, Born(d, 84, 1), true, u"", u"", ""},
      {TVisitReport::Youth, Born(d, 108), true, u"", u"", "vkupno do_cetirinaeset"},
      {TVisitReport::Youth, Born(d, 168), true, u"", u"", "vkupno do_devetnaeset"},
      {TVisitReport::Youth, Born(d, 228), true, u"", u"", "vkupno do_dvaeseticetiri"},
      {TVisitReport::Youth, Born(d, 288), true, u"", u"", "vkupno od_24_27"},
      {TVisitReport::Youth, Born(d, 300), false, u"", u"", "vkupno od_24_27"},
      {TVisitReport::Youth, Born(d, 180), false, u"", u"", "vkupno"},
      {TVisitReport::Youth, Born(d, 324), true, u"", u"", ""},
      {TVisitReport::General, Born(d, 240), true, u"", u"", "vkupno prvi"},
      {TVisitReport::General, Born(d, 240, 1), true, u"1", u"00", ""},
      {TVisitReport::General, Born(d, 300), false, u" 1", u"00", "vkupno se nositeli"},
      {TVisitReport::General, Born(d, 300), false, u"1 ", u"01", "vkupno se"},
      {TVisitReport::General, Born(d, 300), false, u"1", u" 0", "vkupno se"},
      {TVisitReport::General, Born(d, 300), true, u"01", u"00", "vkupno prvi"},
      {TVisitReport::General, Born(d, 300), false, u"5", u"00", "vkupno zemjodelci"},
      {TVisitReport::General, Born(d, 1800), false, u"5", u"00", ""},
      {TVisitReport::General, 0, false, u"", u"", "vkupno"},  // no birth date: an adult until 2049
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.counted) + " born " + platform::StringToUtf8(platform::DateToStr(c.birth)));
    // Each case runs once for town and once for village, and the other side of every counter
    // listed must stay 0.
    for (bool grad : {true, false}) {
      TKvdCounts k;
      CountVisit(c.report, d, c.birth, grad, c.prvi, c.osnov, c.clen, k);
      // The pairs copy the counters, so this table has to be built after CountVisit; built earlier
      // it would hold zeros.
      const std::pair<const char*, TPlaceCounter> counters[] = {
          {"vkupno", k.vkupno},         {"do_nula", k.do_nula},
          {"do_dve", k.do_dve},         {"do_pet", k.do_pet},
          {"do_sest", k.do_sest},       {"do_devet", k.do_devet},
          {"do_cetirinaeset", k.do_cetirinaeset}, {"do_devetnaeset", k.do_devetnaeset},
          {"do_dvaeseticetiri", k.do_dvaeseticetiri}, {"od_24_27", k.od_24_27},
          {"prvi", k.prvi},             {"se", k.se},
          {"nositeli", k.nositeli},     {"zemjodelci", k.zemjodelci},
          {"ostanati", k.ostanati}};
      // Names are collected in the order of the table above and compared as one text, so the
      // expected texts must keep that order. A counter of 2 adds no name and so fails the case.
      // ostanati appears in no expectation: CountVisit must leave it at 0, as FillVisitReport
      // works it out later.
      std::string got;
      for (const auto& [name, counter] : counters) {
        EXPECT_EQ(grad ? counter.selo : counter.grad, 0) << name;
        if ((grad ? counter.grad : counter.selo) == 1) got += (got.empty() ? "" : " ") + std::string(name);
      }
      EXPECT_EQ(got, c.counted);
    }
  }
}

TEST(VisitCounting, FirstVisitRule) {
  for (const char16_t* v : {u"1", u"2"}) EXPECT_TRUE(IsFirstVisit(v));
  // The value must match exactly: blanks are not trimmed here, unlike the insurance basis in the
  // test above, and "12" is not taken for its first character.
  for (const char16_t* v : {u"3", u"0", u"", u" 1", u"1 ", u"12"}) EXPECT_FALSE(IsFirstVisit(v));
}

TEST(MorbidityFilter, DoctorAndPlaceChoices) {
  // Only all_doctors is set. The place keeps its default, which the expected text shows to be town
  // and village together, so neither choice adds a condition and the filter stays empty.
  TMorbidityChoices all;
  all.all_doctors = true;
  TMorbidityFilter f = BuildMorbidityFilter(TMorbidityReport::Adult, all);
  EXPECT_FALSE(f.doctor_missing);
  EXPECT_EQ(f.filter, u"");
  EXPECT_EQ(f.doctor_text, u"Site lekari");
  EXPECT_EQ(f.place_text, u"Grad i Selo");

  TMorbidityChoices none;
  none.doctor_code = u"L1";  // a current doctor, but the group's combo shows no name
  EXPECT_TRUE(BuildMorbidityFilter(TMorbidityReport::Youth, none).doctor_missing);

  // The choices are reused and changed step by step below, so each block depends on the values set
  // before it.
  TMorbidityChoices doctor;
  doctor.doctor_shown = true;
  doctor.doctor_code = u"L1";
  doctor.doctor_name = u"Trajkovski Petar";
  doctor.place = TPlaceChoice::Town;
  f = BuildMorbidityFilter(TMorbidityReport::Adult, doctor);
  EXPECT_EQ(f.doctor_text, u"Trajkovski Petar");
  EXPECT_EQ(f.place_text, u"Grad");
  EXPECT_TRUE(f.filter.starts_with(
      u"and osigurenici.lekar_s ='L1' and (osigurenici.MESTO_S =400017 or osigurenici.MESTO_S =400262 or "));
  EXPECT_TRUE(f.filter.ends_with(u" or osigurenici.MESTO_S =412066)"));
  // Only the ends of the place list are compared as text; the length vouches for the middle. The
  // fixed part has 36 characters, 38 comparisons of 27 characters make 1026 and 37 separators of 4
  // make 148, together 1210.
  EXPECT_EQ(f.filter.size(), std::u16string(u"and osigurenici.lekar_s ='L1' and ()").size() +
                                 38 * std::u16string(u"osigurenici.MESTO_S =400017").size() + 37 * 4);

  doctor.place = TPlaceChoice::Village;
  f = BuildMorbidityFilter(TMorbidityReport::Children, doctor);
  EXPECT_EQ(f.place_text, u"Selo");
  // Villages are whatever is not on the town list, so the comparisons are joined by "and"; joined
  // by "or" they would hold for every place. The comparison is case-sensitive: the doctor's column
  // is written Lekar_s here and lekar_s in the adult filter above.
  EXPECT_TRUE(f.filter.starts_with(u"and osigurenici.Lekar_s ='L1' and MESTO_S <>400017 and MESTO_S <>400262"));
  EXPECT_TRUE(f.filter.ends_with(u" and MESTO_S <>412066"));

  // A quote in the doctor's code stays inside the literal.
  doctor.doctor_code = u"L'1";
  doctor.place = TPlaceChoice::Both;
  // The quote is doubled, as SQL wants inside a literal, so L'1 becomes 'L''1'. With both kinds of
  // place chosen no place condition follows.
  EXPECT_EQ(BuildMorbidityFilter(TMorbidityReport::Youth, doctor).filter, u"and osigurenici.Lekar_s ='L''1'");
}

// --- Filling the stored layouts

String ReadForm(const char* name) {
  // A file that can't be opened isn't reported here; the text just comes back empty.
  std::ifstream file(std::string(KVD_FORMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return platform::Utf8ToString(bytes.str());
}

// Loads a stored layout into a report without an owner, so the returned pointer alone decides how
// long it lives. The model's classes are registered first, before the text naming them is read.
std::unique_ptr<report::TqvxReport> LoadLayout(const char* file) {
  report::RegisterReportModel();
  auto layout = std::make_unique<report::TqvxReport>(nullptr);
  platform::ObjectTextToComponent(ReadForm(file), layout.get());
  return layout;
}

// A missing memo, or a component of that name that is no memo, gives a marker text instead of a
// null access, so the comparison fails with the name in its message. Line ends at the end of the
// text are removed, so that "1" can be compared with "1".
std::string MemoText(report::TqvxReport& layout, const std::string& name) {
  auto* memo = dynamic_cast<report::TqvxCustomMemoView*>(layout.FindComponent(platform::S(name)));
  if (memo == nullptr) return "<no memo " + name + ">";
  std::string text = platform::StringToUtf8(memo->Text());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

using dataaccess::test::TTestTable;

// An open, empty table with the four fields the morbidity count is run over. AddVisit fills rows
// by position, so the order of fields here and of values there must change together.
std::unique_ptr<TTestTable> Visits() {
  auto t = std::make_unique<TTestTable>(std::vector<dataaccess::test::FieldSpec>{
      {u"mb", dataaccess::dcString, 13}, {u"s_dija", dataaccess::dcString, 5},
      {u"s_dija2", dataaccess::dcString, 2}, {u"dat_r", dataaccess::dcDate}});
  t->Open();
  return t;
}

// A birth of 0 is stored as a null date; this is how the tests describe a patient without a birth
// date.
void AddVisit(TTestTable& t, const String& mb, const char16_t* category, const char16_t* subdivision,
              TDateTime birth) {
  t.AddRow({platform::Variant(mb), platform::Variant(String(category)), platform::Variant(String(subdivision)),
            birth == 0 ? platform::Variant::Null() : platform::Variant::FromDate(birth)});
}

// Every cell, subtotal and total of a morbidity layout against the expected
// texts; names not listed must show "-".
void ExpectMorbidityMemos(report::TqvxReport& layout, int rows, int columns, int stride, int base,
                          const std::vector<std::string>& subtotal_prefixes,
                          const std::map<std::string, std::string>& expected) {
  std::vector<std::string> names;
  // Cell names are computed from row and column: with stride 19 and base 51, row 1 starts at
  // memo70 (19 + 51) and row 2 at memo89.
  for (int r = 1; r <= rows; ++r) {
    for (int c = 0; c < columns; ++c) names.push_back("memo" + std::to_string(stride * r + base + c));
  }
  for (const std::string& p : subtotal_prefixes) {
    // Column numbers in the names start at 4, so column 0 of the first group is s14 and column 14
    // is s118.
    for (int c = 0; c < columns; ++c) names.push_back(p + std::to_string(c + 4));
  }
  for (int c = 0; c < columns; ++c) names.push_back("v" + std::to_string(c + 4));
  // Without this check a mistyped name in expected would never be looked up, and the figure it
  // stands for would go untested.
  for (const auto& [name, text] : expected) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is no count memo";
  }
  // Counts every difference but lists only the first 20. The adult layout has 308 * 16 cells, 320
  // subtotals and 16 totals, 5264 memos in all, and a shift by one column would otherwise flood
  // the output.
  int wrong = 0;
  for (const std::string& name : names) {
    auto it = expected.find(name);
    const std::string want = it == expected.end() ? "-" : it->second;
    const std::string got = MemoText(layout, name);
    if (got != want && ++wrong <= 20) ADD_FAILURE() << name << ": " << got << " instead of " << want;
  }
  EXPECT_EQ(wrong, 0);
}

// Builds s1 to s10, then s011 to s020. The extra 0 keeps names apart: without it group 11 with
// column number 8 would be s118, which is already group 1 with column number 18.
std::vector<std::string> AdultPrefixes() {
  std::vector<std::string> p;
  for (int k = 1; k <= 20; ++k) p.push_back((k <= 10 ? "s" : "s0") + std::to_string(k));
  return p;
}

TEST(MorbidityReportFill, AdultLayoutCellsSubtotalsAndTotals) {
  auto layout = LoadLayout("qvxDeca.txt");
  // The rows mix visits that count in one row, in two rows and in none, so the totals can't be had
  // by simply counting visits.
  auto visits = Visits();
  const TDateTime d = kLeapEnd;
  AddVisit(*visits, Mb("123"), u"A18", u"0+", Born(d, 240));   // rows 9 and 10, 20-24 male
  AddVisit(*visits, Mb("623"), u"I10", u"", Born(d, 240, 1));  // row 147, a day short of 20: no band
  AddVisit(*visits, Mb("499"), u"K59", u"3", Born(d, 300));    // row 195, 25-34 male
  AddVisit(*visits, Mb("499"), u"K59", u"0", Born(d, 300));    // no row
  AddVisit(*visits, Mb("500"), u"Z13", u"", Born(d, 900));     // row 293, 75+ female
  AddVisit(*visits, Mb("500"), u"M63", u"*", Born(d, 900));    // row 215
  AddVisit(*visits, Mb("999"), u"I10", u"", Born(d, 540));     // row 147, 45-54 female
  AddVisit(*visits, Mb("abc"), u"a01", u"", Born(d, 540));     // lower case: no row, sex never read
  AddVisit(*visits, Mb("100"), u"A01", u"", 0);                // no birth date: 75+

  TKvdCounts counts;
  counts.G2024_M[5] = 7;  // left from another report: cleared
  // Clears what the counts held before and then adds each visit, so the stale 7 in row 5 must not
  // appear in the layout.
  CountMorbidity(TMorbidityReport::Adult, *visits, d, counts);
  TMorbidityHeader header{u"Grad i Selo", u"Site lekari", u"PZU Ordinacija Zdravje", EncodeDate(2024, 2, 1), d};
  FillMorbidityReport(TMorbidityReport::Adult, counts, header, *layout);

  // Columns come in male and female pairs: 0 and 1 are the row's totals, 2 and 3 the 20-24 band,
  // up to 14 and 15 for 75+. Row 9, column 2 is 19 * 9 + 51 + 2, memo224.
  auto cell = [](int row, int c) { return "memo" + std::to_string(19 * row + 51 + c); };
  // The A18 visit is counted in rows 9 and 10, so the male subtotal s14 is 3: those two and A01.
  // With K59 in group 11 the male total v4 is 4. The female total v5 is 3, from rows 147, 215 and
  // 293.
  ExpectMorbidityMemos(*layout, 308, 16, 19, 51, AdultPrefixes(),
                       {{cell(1, 0), "1"},   {cell(1, 14), "1"},  // A01, no birth date
                        {cell(9, 0), "1"},   {cell(9, 2), "1"},    {cell(10, 0), "1"},  {cell(10, 2), "1"},
                        {cell(147, 1), "1"}, {cell(147, 9), "1"},  {cell(195, 0), "1"}, {cell(195, 4), "1"},
                        {cell(215, 1), "1"}, {cell(215, 15), "1"}, {cell(293, 1), "1"}, {cell(293, 15), "1"},
                        {"s14", "3"},        {"s16", "2"},         {"s118", "1"},       {"s95", "1"},
                        {"s913", "1"},       {"s0114", "1"},       {"s0118", "1"},      {"s0135", "1"},
                        {"s01319", "1"},     {"s0205", "1"},       {"s02019", "1"},     {"v4", "4"},
                        {"v5", "3"},         {"v6", "2"},          {"v8", "1"},         {"v13", "1"},
                        {"v18", "1"},        {"v19", "2"}});
  EXPECT_EQ(MemoText(*layout, "GradSelo"), "Grad i Selo");
  EXPECT_EQ(MemoText(*layout, "lekar"), "Site lekari");
  EXPECT_EQ(MemoText(*layout, "pzu"), "PZU Ordinacija Zdravje");
  EXPECT_EQ(MemoText(*layout, "dataod"), "01.02.2024");
  // The period end has a time of day, but only its date is printed.
  EXPECT_EQ(MemoText(*layout, "datado"), "29.02.2024");

  // A second run over no visits clears every figure.
  auto empty = Visits();
  CountMorbidity(TMorbidityReport::Adult, *empty, d, counts);
  FillMorbidityReport(TMorbidityReport::Adult, counts, header, *layout);
  // An empty map means that every count memo must show "-", so the fill has to overwrite the
  // figures of the first run and not just skip zeros.
  ExpectMorbidityMemos(*layout, 308, 16, 19, 51, AdultPrefixes(), {});
}

TEST(MorbidityCounting, AMalformedPersonalNumberStopsTheCountInsideABand) {
  auto visits = Visits();
  // The order of the four visits matters: the first is counted, the second has a bad number but no
  // band, the third raises, and the fourth must never be reached.
  AddVisit(*visits, Mb("100"), u"J06", u"", Born(kLeapEnd, 300));
  AddVisit(*visits, u"010199045xyz0", u"J06", u"", Born(kLeapEnd, 100));  // no band: never read
  AddVisit(*visits, u"0101990451A20", u"J06", u"", Born(kLeapEnd, 300));
  AddVisit(*visits, Mb("100"), u"J06", u"", Born(kLeapEnd, 300));
  TKvdCounts counts;
  try {
    CountMorbidity(TMorbidityReport::Adult, *visits, kLeapEnd, counts);
    FAIL() << "no error";
  } catch (const platform::EConvertError& e) {
    // The message quotes only characters 10 to 12 of 0101990451A20, the part that is converted,
    // not the whole personal number.
    EXPECT_EQ(e.Message(), u"'1A2' is not a valid integer value");
  }
  // J06 is row 169 of the adult report. The value is 1 because the first visit was counted before
  // the error and the last one, equal to it, was not; the count isn't rolled back.
  EXPECT_EQ(counts.G2534_M[169], 1) << "counts made before the error stay";
}

TEST(MorbidityReportFill, YouthAndChildrenLayouts) {
  const TDateTime d = kLeapEnd;
  {
    auto layout = LoadLayout("qvxMladina.txt");
    auto visits = Visits();
    AddVisit(*visits, Mb("000"), u"A18", u"0+", Born(d, 120));  // 10-14 male
    AddVisit(*visits, Mb("900"), u"Z00", u"", Born(d, 300));    // 25+ female, chapter XXI
    TKvdCounts counts;
    CountMorbidity(TMorbidityReport::Youth, *visits, d, counts);
    FillMorbidityReport(TMorbidityReport::Youth, counts, {u"Grad", u"X", u"", d, d}, *layout);
    std::vector<std::string> prefixes;
    // Group 16 is left out because this layout has no subtotal memos for it; with it in the list
    // the check would report missing memos.
    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21}) {
      prefixes.push_back((k <= 10 ? "s" : "s0") + std::to_string(k));
    }
    // A18.0+ is row 9 only here (row 10 lists the other subdivisions); Z00 is row 305 of chapter XXI.
    const std::map<std::string, std::string> expected{
        {"memo222", "1"}, {"memo228", "1"}, {"memo5847", "1"}, {"memo5859", "1"}, {"s14", "1"}, {"s110", "1"},
        {"s0215", "1"},   {"s02117", "1"},  {"v4", "1"},       {"v5", "1"},       {"v10", "1"}, {"v17", "1"}};
    // Row 9 starts at 19 * 9 + 51 = 222, and 10-14 male is column 6, hence memo228, s110 and v10.
    // Row 305 starts at 5846, so its female total is memo5847 and 25+ female, column 13, is
    // memo5859, with s02117 and v17.
    ExpectMorbidityMemos(*layout, 318, 14, 19, 51, prefixes, expected);
    EXPECT_EQ(MemoText(*layout, "GradSelo"), "Grad");
  }
  {
    auto layout = LoadLayout("qvxDeca1.txt");
    auto visits = Visits();
    AddVisit(*visits, Mb("700"), u"J06", u"", Born(d, 30));  // 1-2 years female
    TKvdCounts counts;
    CountMorbidity(TMorbidityReport::Children, *visits, d, counts);
    FillMorbidityReport(TMorbidityReport::Children, counts, {u"Selo", u"Y", u"Z", d, d}, *layout);
    // J06 is row 127 (chapter X); 30 months is the 3-4 years band, column 11.
    EXPECT_EQ(MemoText(*layout, "memo2801"), "1");
    // Cells start at another base in this layout: 19 * 127 + 387 = 2800 is the row's male total,
    // 2801 the female one and 2811 column 11. Its male neighbour, 2810, must stay "-".
    EXPECT_EQ(MemoText(*layout, "memo2811"), "1");
    EXPECT_EQ(MemoText(*layout, "memo2810"), "-");
    EXPECT_EQ(MemoText(*layout, "s105"), "1");
    // Group 10 still has the short prefix: s10 followed by 15, the number of column 11.
    EXPECT_EQ(MemoText(*layout, "s1015"), "1");
    EXPECT_EQ(MemoText(*layout, "v15"), "1");
    EXPECT_EQ(MemoText(*layout, "v17"), "-");
    EXPECT_EQ(MemoText(*layout, "lekar"), "Y");
  }
}

TEST(MorbidityReportFill, ALayoutWithoutTheMemoIsAClearError) {
  report::TqvxReport layout(nullptr);
  // The report has a name but no components. The name is needed because the error message quotes
  // it.
  layout.SetName(u"qvxDeca");
  TKvdCounts counts;
  try {
    FillMorbidityReport(TMorbidityReport::Adult, counts, {}, layout);
    FAIL() << "no error";
  } catch (const EReportRunError& e) {
    // memo70 is the first cell, row 1 and column 0 (19 + 51), so the fill stops at the first memo
    // it can't find.
    EXPECT_EQ(e.Message(), u"Report qvxDeca has no memo memo70");
  }
}

TEST(VisitReportFill, EveryLayoutGetsItsHeaderAndCounts) {
  // The figures are {town, village} and differ enough for a swapped side or band to show. ostanati
  // is left unset, because the fill computes it.
  TKvdCounts k;
  k.vkupno = {20, 10};
  k.do_nula = {1, 2};
  k.do_dve = {3, 0};
  k.do_pet = {0, 4};
  k.do_sest = {5, 0};
  k.do_devet = {1, 1};
  k.do_cetirinaeset = {2, 0};
  k.do_devetnaeset = {0, 3};
  k.do_dvaeseticetiri = {4, 0};
  k.od_24_27 = {6, 2};
  k.prvi = {7, 1};
  k.se = {8, 4};
  k.nositeli = {5, 2};
  k.zemjodelci = {3, 6};
  // The square brackets must reach the memo as plain text. The fourth and fifth values differ, so
  // swapping the tax number 403 and the account 200 would be noticed.
  const TInstitution pzu{u"PZU [Zdravje]", u"ul. 1", u"Skopje", u"403", u"200", u"Banka"};
  // In the children's and youth layouts se is the sum of the age bands, not k.se: for children in
  // town 1 + 3 + 0 + 5 = 9. For youth, ostanati is the rest: 20 - 13 = 7 in town and 10 - 6 = 4 in
  // the villages. In the general report it is vkupno less nositeli and zemjodelci: 20 - 5 - 3 = 12
  // and 10 - 2 - 6 = 2, shown in Memo36 and Memo38 with their sum 14 in Memo39.
  const struct {
    TVisitReport report;
    const char* file;
    std::map<std::string, std::string> memos;
  } cases[] = {
      {TVisitReport::Children, "qvxPosetaDeca.txt",
       {{"vkupno_grad", "20"}, {"vkupno", "30"}, {"se_grad", "9"}, {"se_selo", "6"}, {"se", "15"},
        {"do1", "3"}, {"do2_selo", "0"}, {"do5", "4"}, {"do6_grad", "5"}}},
      {TVisitReport::Youth, "qvxPosetaMladina.txt",
       {{"se_grad", "13"}, {"se_selo", "6"}, {"od7_do9", "2"}, {"od10_do14_grad", "2"}, {"od15_do19", "3"},
        {"od20_do24", "4"}, {"ostanati_grad", "7"}, {"ostanati_selo", "4"}, {"ostanati", "11"},
        {"Memo33", "6"}, {"Memo34", "2"}, {"Memo35", "8"}}},
      {TVisitReport::General, "qvxPosetaOrdinacija.txt",
       {{"vkupno_selo", "10"}, {"prvi", "8"}, {"se", "12"}, {"nositeli_grad", "5"}, {"zemjodelci", "9"},
        {"Memo36", "12"}, {"Memo38", "2"}, {"Memo39", "14"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto layout = LoadLayout(c.file);
    // Each case works on its own copy, since FillVisitReport writes ostanati back into the counts
    // it is given.
    TKvdCounts counts = k;
    FillVisitReport(c.report, counts, EncodeDate(2024, 2, 1), kLeapEnd, EncodeDate(2026, 12, 12), pzu, *layout);
    for (const auto& [name, text] : c.memos) EXPECT_EQ(MemoText(*layout, name), text) << name;
    EXPECT_EQ(MemoText(*layout, "datumod"), "01.02.2024");
    EXPECT_EQ(MemoText(*layout, "datumdo"), "29.02.2024");
    EXPECT_EQ(MemoText(*layout, "datum"), "12.12.2026");
    EXPECT_EQ(MemoText(*layout, "naziv"), "Naziv na zdravstvena ustanova : PZU [Zdravje]");
    EXPECT_EQ(MemoText(*layout, "zirosmetka"), "@iro smetka : 200");
    EXPECT_EQ(MemoText(*layout, "danocenbroj"), "Dano~en broj : 403");
    if (c.report == TVisitReport::General) {
      // The remainder is not just printed but also stays in the caller's counts.
      EXPECT_EQ(counts.ostanati.grad, 12);
    }
  }
}

TEST(VisitCounting, ClearingLeavesOtherReportsAlone) {
  TKvdCounts k;
  k.vkupno = {1, 1};
  k.do_nula = {2, 2};
  k.prvi = {3, 3};
  ClearVisitCounts(TVisitReport::General, k);
  // Counts are never negative in this test's data, so a sum of 0 shows that all four figures were
  // cleared.
  EXPECT_EQ(k.vkupno.grad + k.vkupno.selo + k.prvi.grad + k.prvi.selo, 0);
  // do_nula belongs to the children's report, so clearing the general one must not touch it.
  EXPECT_EQ(k.do_nula.grad, 2);
}

}  // namespace

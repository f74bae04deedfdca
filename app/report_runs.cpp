// The six reports' counting and memo filling. The three morbidity reports
// share one procedure driven by a table of each report's values; the three
// visit-count reports share their passes and header.
#include "app/report_runs.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/row_table.h"
#include "dataaccess/components/da_dataset.h"
#include "platform/classes/strings.h"
#include "platform/core/char_class.h"
#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/string_field.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"

namespace app {

using platform::S;

namespace {

// The place codes of town patients, in the order every filter lists them.
constexpr const char* kTownCodes[] = {
    "400017", "400262", "401668", "402281", "402516", "402729", "403318", "404195", "404560", "404934",
    "405469", "406163", "406864", "407321", "407798", "408247", "408948", "409839", "410365", "411469",
    "412058", "412554", "413127", "413623", "415588", "416371", "417360", "418382", "419265", "491004",
    "491012", "491039", "491047", "491055", "491063", "400092", "404616", "412066"};

// A count column: one of the 310- or 330-element arrays.
struct Column {
  TRowCounts310 TKvdCounts::*a310 = nullptr;
  TRowCounts330 TKvdCounts::*a330 = nullptr;
};
constexpr Column C(TRowCounts310 TKvdCounts::*a) { return {a, nullptr}; }
constexpr Column C(TRowCounts330 TKvdCounts::*a) { return {nullptr, a}; }

int32_t* Data(TKvdCounts& counts, Column c) {
  return c.a310 != nullptr ? (counts.*c.a310).data() : (counts.*c.a330).data();
}
const int32_t* Data(const TKvdCounts& counts, Column c) {
  return c.a310 != nullptr ? (counts.*c.a310).data() : (counts.*c.a330).data();
}

// An age band: birth dates after datum - older months (on or after it when
// `older_included`) and on or before datum - younger months (no limit when
// younger < 0).
struct Band {
  int older;
  int younger;
  bool older_included;
  Column male, female;
};

struct MorbidityValues {
  const char* rows;              // row table name
  const char* doctor_condition;  // followed by the quoted code
  int cleared;                   // elements cleared in every column array
  int memo_stride, memo_base;    // cell memo number: stride x row + base + column
  std::vector<Band> bands;       // youngest first; columns are V_M, V_Z, then each band male, female
};

const MorbidityValues& Values(TMorbidityReport report) {
  using K = TKvdCounts;
  static const MorbidityValues adult{
      "adult", "and osigurenici.lekar_s ='", 310, 19, 51,
      {{288, 240, false, C(&K::G2024_M), C(&K::G2024_Z)},
       {408, 288, false, C(&K::G2534_M), C(&K::G2534_Z)},
       {528, 408, false, C(&K::G3544_M), C(&K::G3544_Z)},
       {648, 528, false, C(&K::G4554_M), C(&K::G4554_Z)},
       {768, 648, false, C(&K::G5564_M), C(&K::G5564_Z)},
       {888, 768, false, C(&K::G6574_M), C(&K::G6574_Z)},
       {1560, 888, true, C(&K::G75_M), C(&K::G75_Z)}}};
  static const MorbidityValues youth{
      "youth", "and osigurenici.Lekar_s ='", 330, 19, 51,
      {{84, 72, false, C(&K::G7_M), C(&K::G7_Z)},
       {108, 84, false, C(&K::G79_M), C(&K::G79_Z)},
       {168, 108, false, C(&K::G1014_M), C(&K::G1014_Z)},
       {228, 168, false, C(&K::G1519_M), C(&K::G1519_Z)},
       {288, 228, false, C(&K::G2024_M), C(&K::G2024_Z)},
       {324, 288, false, C(&K::G25_M), C(&K::G25_Z)}}};
  static const MorbidityValues children{
      "children", "and osigurenici.Lekar_s ='", 330, 14, 1022,
      {{2, -1, false, C(&K::M2_M), C(&K::M2_Z)},
       {5, 2, false, C(&K::M35_M), C(&K::M35_Z)},
       {11, 5, false, C(&K::M611_M), C(&K::M611_Z)},
       {24, 11, false, C(&K::G12_M), C(&K::G12_Z)},
       {48, 24, false, C(&K::G34_M), C(&K::G34_Z)},
       {72, 48, false, C(&K::G56_M), C(&K::G56_Z)}}};
  switch (report) {
    case TMorbidityReport::Adult: return adult;
    case TMorbidityReport::Youth: return youth;
    case TMorbidityReport::Children: break;
  }
  return children;
}

std::vector<Column> Columns(const MorbidityValues& v) {
  std::vector<Column> cols{C(&TKvdCounts::V_M), C(&TKvdCounts::V_Z)};
  for (const Band& b : v.bands) {
    cols.push_back(b.male);
    cols.push_back(b.female);
  }
  return cols;
}

// A date-time as a point on the time line: the class library's values
// before 1899 carry their time of day with the sign of the day, so they do
// not compare as plain numbers.
int64_t Instant(TDateTime t) { return platform::TimeStampToMSecs(platform::DateTimeToTimeStamp(t)); }

// The band bounds of one reference date, computed once per run: per band,
// the first instant after its older limit and the last within its younger
// one (no limit: the largest instant).
struct BandBounds {
  std::vector<std::pair<int64_t, int64_t>> limits;
};

BandBounds Bounds(const MorbidityValues& v, TDateTime datum) {
  BandBounds b;
  for (const Band& band : v.bands) {
    const int64_t older = Instant(platform::IncMonth(datum, -band.older));
    b.limits.emplace_back(band.older_included ? older : older + 1,
                          band.younger < 0 ? INT64_MAX : Instant(platform::IncMonth(datum, -band.younger)));
  }
  return b;
}

// The band of a birth date, or -1.
int BandOf(const BandBounds& bounds, TDateTime birth_date) {
  const int64_t birth = Instant(birth_date);
  for (size_t i = 0; i < bounds.limits.size(); ++i) {
    if (birth >= bounds.limits[i].first && birth <= bounds.limits[i].second) return static_cast<int>(i);
  }
  return -1;
}

// The three digits at characters 10 to 12 as a number, or -1 when they are
// not three ASCII digits.
template <typename Text>
int SexDigits(const Text& mb) {
  if (mb.size() < 12 || !platform::IsAsciiDigit(mb[9]) || !platform::IsAsciiDigit(mb[10]) ||
      !platform::IsAsciiDigit(mb[11])) {
    return -1;
  }
  return (mb[9] - '0') * 100 + (mb[10] - '0') * 10 + (mb[11] - '0');
}

// The number of characters 10 to 12: three digits are read in place, anything
// else goes through StrToInt and its errors.
int SexNumber(const String& mb) {
  const int digits = SexDigits(mb);
  return digits >= 0 ? digits : platform::StrToInt(platform::Copy(mb, 10, 3));
}

// Sex number below 500: male.
bool IsMale(const String& mb) { return SexNumber(mb) < 500; }

// The same of the number's 8-bit text: when its first twelve bytes are ASCII
// they are its first twelve characters, and the digits are read in place.
bool IsMaleAnsi(const platform::AnsiString& mb) {
  const bool ascii = mb.size() >= 12 && std::all_of(mb.begin(), mb.begin() + 12, [](char c) {
                       return static_cast<unsigned char>(c) < 0x80;
                     });
  const int digits = ascii ? SexDigits(mb) : -1;
  return digits >= 0 ? digits < 500 : IsMale(platform::AnsiToString(mb));
}

// Counts a visit in its band's column of the row.
void CountInBand(const MorbidityValues& v, int band, bool male, int row, TKvdCounts& counts) {
  if (band >= 0) {
    const Band& b = v.bands[static_cast<size_t>(band)];
    ++Data(counts, male ? b.male : b.female)[row];
  }
}

// The row's totals: the sums of its band columns.
void SumBands(const MorbidityValues& v, int row, TKvdCounts& counts) {
  int32_t m = 0;
  int32_t z = 0;
  for (const Band& b : v.bands) {
    m += Data(counts, b.male)[row];
    z += Data(counts, b.female)[row];
  }
  counts.V_M[static_cast<size_t>(row)] = m;
  counts.V_Z[static_cast<size_t>(row)] = z;
}

void AddToBand(const MorbidityValues& v, int band, bool male, int row, TKvdCounts& counts) {
  CountInBand(v, band, male, row, counts);
  SumBands(v, row, counts);
}

report::TqvxCustomMemoView& Memo(report::TqvxReport& layout, const String& name) {
  auto* memo = dynamic_cast<report::TqvxCustomMemoView*>(layout.FindComponent(name));
  if (memo == nullptr) {
    throw EReportRunError(S("Report ") + layout.Name() + S(" has no memo ") + name);
  }
  return *memo;
}

void SetMemo(report::TqvxReport& layout, const String& name, const String& text) {
  Memo(layout, name).SetText(text);
}

// A memo whose text holds values from the database: shown as it is, so that
// brackets in a name are never read as the report's expressions.
void SetDataMemo(report::TqvxReport& layout, const String& name, const String& text) {
  report::TqvxCustomMemoView& memo = Memo(layout, name);
  memo.SetAllowExpressions(false);
  memo.SetText(text);
}

String MorbidityCountText(int64_t n) { return n == 0 ? S("-") : platform::IntToStr(n); }

String QuoteLiteral(const String& s) {
  String out;
  for (char16_t c : s) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out;
}

void SetDateParams(uni::TCustomDADataSet& query, TDateTime date_from, TDateTime date_to) {
  query.ParamByName(S("datumod"))->SetAsDate(date_from);
  query.ParamByName(S("datumdo"))->SetAsDate(date_to);
}

}  // namespace

bool Zena(const String& mb) { return SexNumber(mb) > 499; }
bool Maz(const String& mb) { return SexNumber(mb) < 500; }

TMorbidityFilter BuildMorbidityFilter(TMorbidityReport report, const TMorbidityChoices& choices) {
  TMorbidityFilter f;
  if (choices.all_doctors) {
    f.doctor_text = S("Site lekari");
  } else if (!choices.doctor_shown) {
    f.doctor_missing = true;
    return f;
  } else {
    f.filter = S(Values(report).doctor_condition) + QuoteLiteral(choices.doctor_code) + S("'");
    f.doctor_text = choices.doctor_name;
  }
  f.place_text = S("Grad i Selo");
  if (choices.place == TPlaceChoice::Town) {
    f.filter += S(" and (");
    bool first = true;
    for (const char* code : kTownCodes) {
      if (!first) f.filter += S(" or ");
      f.filter += S("osigurenici.MESTO_S =") + S(code);
      first = false;
    }
    f.filter += S(")");
    f.place_text = S("Grad");
  } else if (choices.place == TPlaceChoice::Village) {
    for (const char* code : kTownCodes) f.filter += S(" and MESTO_S <>") + S(code);
    f.place_text = S("Selo");
  }
  return f;
}

void PrepareMorbidityQuery(uni::TCustomDADataSet& query, const String& filter, TDateTime date_from,
                           TDateTime date_to) {
  query.SQL()->SetStrings(4, filter);
  SetDateParams(query, date_from, date_to);
}

void CountMorbidityVisit(TMorbidityReport report, int row, TDateTime datum, const String& mb, TDateTime birth,
                         TKvdCounts& counts) {
  const MorbidityValues& v = Values(report);
  const int band = BandOf(Bounds(v, datum), birth);
  AddToBand(v, band, band >= 0 && IsMale(mb), row, counts);
}

void CountMorbidity(TMorbidityReport report, platform::TDataSet& query, TDateTime datum, TKvdCounts& counts) {
  const MorbidityValues& v = Values(report);
  const TRowTable& rows = LoadRowTable(v.rows);
  for (Column c : Columns(v)) {
    int32_t* a = Data(counts, c);
    std::fill(a + 1, a + v.cleared + 1, 0);
  }
  platform::TField* mb = query.FieldByName(S("mb"));
  // An 8-bit text field's number is read without decoding it.
  const auto* mb_text = dynamic_cast<const platform::TStringField*>(mb);
  platform::TField* category = query.FieldByName(S("s_dija"));
  platform::TField* subdivision = query.FieldByName(S("s_dija2"));
  platform::TField* birth_date = query.FieldByName(S("dat_r"));
  const BandBounds bounds = Bounds(v, datum);
  std::vector<int> matched;
  // The totals of the rows counted in are summed once, when the walk ends.
  std::vector<bool> counted(counts.V_M.size(), false);
  const platform::ScopeExit sum_totals([&]() noexcept {
    for (size_t r = 0; r < counted.size(); ++r) {
      if (counted[r]) SumBands(v, static_cast<int>(r), counts);
    }
  });
  query.First();
  while (!query.Eof()) {
    rows.MatchingRows(category->AsString(), subdivision->AsString(), matched);
    if (!matched.empty()) {
      // The band and sex do not depend on the row: the sex is read only when a band counts.
      const int band = BandOf(bounds, birth_date->AsDateTime());
      const bool male =
          band >= 0 && (mb_text != nullptr ? IsMaleAnsi(mb_text->AsAnsiString()) : IsMale(mb->AsString()));
      for (int r : matched) {
        CountInBand(v, band, male, r, counts);
        counted.at(static_cast<size_t>(r)) = true;
      }
    }
    query.Next();
  }
}

void FillMorbidityReport(TMorbidityReport report, const TKvdCounts& counts, const TMorbidityHeader& header,
                         report::TqvxReport& layout) {
  const MorbidityValues& v = Values(report);
  const TRowTable& rows = LoadRowTable(v.rows);
  const std::vector<Column> cols = Columns(v);
  const int ncols = static_cast<int>(cols.size());
  const auto& chapters = rows.Chapters();
  // Subtotals first, then every memo.
  std::vector<std::vector<int64_t>> sub(chapters.size(), std::vector<int64_t>(cols.size(), 0));
  for (size_t k = 0; k < chapters.size(); ++k) {
    for (int c = 0; c < ncols; ++c) {
      const int32_t* a = Data(counts, cols[static_cast<size_t>(c)]);
      for (int r = chapters[k].first; r <= chapters[k].last; ++r) sub[k][static_cast<size_t>(c)] += a[r];
    }
  }
  for (int r = 1; r <= rows.RowCount(); ++r) {
    for (int c = 0; c < ncols; ++c) {
      SetMemo(layout, S("memo") + platform::IntToStr(v.memo_stride * r + v.memo_base + c),
              MorbidityCountText(Data(counts, cols[static_cast<size_t>(c)])[r]));
    }
  }
  for (size_t k = 0; k < chapters.size(); ++k) {
    for (int c = 0; c < ncols; ++c) {
      SetMemo(layout, chapters[k].prefix + platform::IntToStr(c + 4), MorbidityCountText(sub[k][static_cast<size_t>(c)]));
    }
  }
  for (int c = 0; c < ncols; ++c) {
    int64_t total = 0;
    for (const auto& s : sub) total += s[static_cast<size_t>(c)];
    SetMemo(layout, S("v") + platform::IntToStr(c + 4), MorbidityCountText(total));
  }
  SetDataMemo(layout, S("GradSelo"), header.place_text);
  SetDataMemo(layout, S("lekar"), header.doctor_text);
  SetDataMemo(layout, S("pzu"), header.institution);
  SetMemo(layout, S("dataod"), platform::DateToStr(header.date_from));
  SetMemo(layout, S("datado"), platform::DateToStr(header.date_to));
}

// --- Visit-count reports

namespace {

using Counter = TPlaceCounter TKvdCounts::*;

struct VisitBand {
  Counter counter;
  int older;    // months; birth date after datum - older (no limit when < 0)
  int younger;  // months; birth date on or before datum - younger (no limit when < 0)
  bool first_only;
};

// Each report's counters, bands and memos (the memo map in filling order:
// a memo's value is the sum of `plus` minus the sum of `minus`, town,
// village or both).
struct VisitValues {
  std::vector<Counter> own;
  std::vector<VisitBand> bands;  // vkupno among them; general medicine counts apart
};

const VisitValues& Values(TVisitReport report) {
  using K = TKvdCounts;
  static const VisitValues children{
      {&K::do_nula, &K::do_dve, &K::do_pet, &K::do_sest},
      {{&K::do_nula, 12, -1, true}, {&K::do_dve, 24, 12, true}, {&K::do_pet, 60, 24, true},
       {&K::do_sest, 72, 60, true}, {&K::vkupno, 72, -1, false}}};
  static const VisitValues youth{
      {&K::do_devet, &K::do_cetirinaeset, &K::do_devetnaeset, &K::do_dvaeseticetiri, &K::od_24_27},
      {{&K::do_devet, 108, 84, true}, {&K::do_cetirinaeset, 168, 108, true}, {&K::do_devetnaeset, 228, 168, true},
       {&K::do_dvaeseticetiri, 288, 228, true}, {&K::vkupno, 324, 84, false}, {&K::od_24_27, 324, 288, false}}};
  static const VisitValues general{{&K::prvi, &K::se, &K::nositeli, &K::zemjodelci, &K::ostanati}, {}};
  switch (report) {
    case TVisitReport::Children: return children;
    case TVisitReport::Youth: return youth;
    case TVisitReport::General: break;
  }
  return general;
}

bool InBand(TDateTime datum, TDateTime birth, int older, int younger) {
  const int64_t b = Instant(birth);
  return (older < 0 || b > Instant(platform::IncMonth(datum, -older))) &&
         (younger < 0 || b <= Instant(platform::IncMonth(datum, -younger)));
}

void Count(TKvdCounts& counts, Counter counter, bool grad) {
  TPlaceCounter& c = counts.*counter;
  ++(grad ? c.grad : c.selo);
}

String VisitCountText(int64_t n) { return platform::IntToStr(n); }

// Writes `<stem>_grad`, `<stem>_selo` and `<stem>` from a town and a village value.
void SetPlaceMemos(report::TqvxReport& layout, const char* grad, const char* selo, const char* both, int64_t g,
                   int64_t s) {
  SetMemo(layout, S(grad), VisitCountText(g));
  SetMemo(layout, S(selo), VisitCountText(s));
  SetMemo(layout, S(both), VisitCountText(g + s));
}

void SetPlaceMemos(report::TqvxReport& layout, const std::string& stem, int64_t g, int64_t s) {
  SetPlaceMemos(layout, (stem + "_grad").c_str(), (stem + "_selo").c_str(), stem.c_str(), g, s);
}

}  // namespace

void ClearVisitCounts(TVisitReport report, TKvdCounts& counts) {
  counts.vkupno = {};
  for (Counter c : Values(report).own) counts.*c = {};
}

void PrepareVisitQuery(uni::TCustomDADataSet& query, TDateTime date_from, TDateTime date_to) {
  SetDateParams(query, date_from, date_to);
}

bool IsFirstVisit(const String& vid_na_usluga) { return vid_na_usluga == u"1" || vid_na_usluga == u"2"; }

void CountVisit(TVisitReport report, TDateTime datum, TDateTime birth, bool grad, bool prvi, const String& osnov,
                const String& clen, TKvdCounts& counts) {
  if (report == TVisitReport::General) {
    if (!InBand(datum, birth, 1800, 240)) return;
    Count(counts, &TKvdCounts::vkupno, grad);
    if (prvi) Count(counts, &TKvdCounts::prvi, grad);
    const String basis = platform::Trim(osnov);
    if (basis == u"1") Count(counts, &TKvdCounts::se, grad);
    if (basis == u"5") Count(counts, &TKvdCounts::zemjodelci, grad);
    if (basis == u"1" && clen == u"00") Count(counts, &TKvdCounts::nositeli, grad);
    return;
  }
  for (const VisitBand& b : Values(report).bands) {
    if ((prvi || !b.first_only) && InBand(datum, birth, b.older, b.younger)) Count(counts, b.counter, grad);
  }
}

void CountVisits(TVisitReport report, platform::TDataSet& query, TDateTime datum, bool grad, TKvdCounts& counts) {
  platform::TField* vid = query.FieldByName(S("VidNaUsluga"));
  platform::TField* birth = query.FieldByName(S("DAT_R"));
  platform::TField* osnov = nullptr;
  platform::TField* clen = nullptr;
  if (report == TVisitReport::General) {
    osnov = query.FieldByName(S("OSNOV"));
    clen = query.FieldByName(S("CLEN"));
  }
  query.First();
  while (!query.Eof()) {
    CountVisit(report, datum, birth->AsDateTime(), grad, IsFirstVisit(vid->AsString()),
               osnov != nullptr ? osnov->AsString() : String(), clen != nullptr ? clen->AsString() : String(), counts);
    query.Next();
  }
}

void FillVisitReport(TVisitReport report, TKvdCounts& counts, TDateTime date_from, TDateTime date_to,
                     TDateTime today, const TInstitution& institution, report::TqvxReport& layout) {
  SetMemo(layout, S("datumod"), platform::DateToStr(date_from));
  SetMemo(layout, S("datumdo"), platform::DateToStr(date_to));
  SetMemo(layout, S("datum"), platform::DateToStr(today));
  SetDataMemo(layout, S("naziv"), S("Naziv na zdravstvena ustanova : ") + institution.naziv);
  SetDataMemo(layout, S("adresa"), S("Adresa : ") + institution.adresa);
  SetDataMemo(layout, S("mesto"), S("Mesto : ") + institution.mesto);
  SetDataMemo(layout, S("danocenbroj"), S("Dano~en broj : ") + institution.dan_broj);
  SetDataMemo(layout, S("zirosmetka"), S("@iro smetka : ") + institution.ziro);
  SetDataMemo(layout, S("deponent"), S("Deponent : ") + institution.deponent);

  const TKvdCounts& k = counts;
  SetPlaceMemos(layout, "vkupno", k.vkupno.grad, k.vkupno.selo);
  switch (report) {
    case TVisitReport::Children: {
      const int64_t g = int64_t{k.do_nula.grad} + k.do_dve.grad + k.do_pet.grad + k.do_sest.grad;
      const int64_t s = int64_t{k.do_nula.selo} + k.do_dve.selo + k.do_pet.selo + k.do_sest.selo;
      SetPlaceMemos(layout, "se", g, s);
      SetPlaceMemos(layout, "do1", k.do_nula.grad, k.do_nula.selo);
      SetPlaceMemos(layout, "do2", k.do_dve.grad, k.do_dve.selo);
      SetPlaceMemos(layout, "do5", k.do_pet.grad, k.do_pet.selo);
      SetPlaceMemos(layout, "do6", k.do_sest.grad, k.do_sest.selo);
      break;
    }
    case TVisitReport::Youth: {
      const int64_t g = int64_t{k.do_devet.grad} + k.do_cetirinaeset.grad + k.do_devetnaeset.grad +
                        k.do_dvaeseticetiri.grad + k.od_24_27.grad;
      const int64_t s = int64_t{k.do_devet.selo} + k.do_cetirinaeset.selo + k.do_devetnaeset.selo +
                        k.do_dvaeseticetiri.selo + k.od_24_27.selo;
      SetPlaceMemos(layout, "se", g, s);
      SetPlaceMemos(layout, "od7_do9", k.do_devet.grad, k.do_devet.selo);
      SetPlaceMemos(layout, "od10_do14", k.do_cetirinaeset.grad, k.do_cetirinaeset.selo);
      SetPlaceMemos(layout, "od15_do19", k.do_devetnaeset.grad, k.do_devetnaeset.selo);
      SetPlaceMemos(layout, "od20_do24", k.do_dvaeseticetiri.grad, k.do_dvaeseticetiri.selo);
      SetPlaceMemos(layout, "ostanati", k.vkupno.grad - g, k.vkupno.selo - s);
      SetPlaceMemos(layout, "Memo33", "Memo34", "Memo35", k.od_24_27.grad, k.od_24_27.selo);
      break;
    }
    case TVisitReport::General:
      SetPlaceMemos(layout, "prvi", k.prvi.grad, k.prvi.selo);
      SetPlaceMemos(layout, "se", k.se.grad, k.se.selo);
      SetPlaceMemos(layout, "nositeli", k.nositeli.grad, k.nositeli.selo);
      SetPlaceMemos(layout, "zemjodelci", k.zemjodelci.grad, k.zemjodelci.selo);
      counts.ostanati.grad = k.vkupno.grad - k.nositeli.grad - k.zemjodelci.grad;
      counts.ostanati.selo = k.vkupno.selo - k.nositeli.selo - k.zemjodelci.selo;
      SetPlaceMemos(layout, "Memo36", "Memo38", "Memo39", k.ostanati.grad, k.ostanati.selo);
      break;
  }
}

}  // namespace app

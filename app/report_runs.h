// The report runs of the main window without their window glue: the count
// arrays and counters, the doctor and place filter of a morbidity run, the
// query's filter line and date parameters, the counting of an open dataset
// and the writing of every memo of a report layout. The window's handler
// reads its controls, closes and opens the query, disables and enables its
// button and shows the report around these calls.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core/datetime.h"
#include "platform/core/exception.h"
#include "platform/core/ustring.h"

namespace platform {
class TDataSet;
}
namespace uni {
class TCustomDADataSet;
}
namespace report {
class TqvxReport;
}

namespace app {

using platform::String;
using platform::TDateTime;

// A report run that cannot go on: a layout without a memo the run writes.
using platform::Exception;
PLATFORM_DECLARE_EXCEPTION(EReportRunError, Exception);

// Per-row count arrays, indexed by report row from 1 (element 0 unused).
using TRowCounts310 = std::array<int32_t, 311>;
using TRowCounts330 = std::array<int32_t, 331>;

// A visit counter of the visit-count reports: town and village members.
struct TPlaceCounter {
  int32_t grad = 0;
  int32_t selo = 0;
};

// The main window's count arrays and visit counters. V_M, V_Z, G2024_M and
// G2024_Z are shared by several morbidity reports; vkupno by the visit reports.
struct TKvdCounts {
  // The adult report's own bands.
  TRowCounts310 G2534_M{}, G2534_Z{}, G3544_M{}, G3544_Z{}, G4554_M{}, G4554_Z{}, G5564_M{}, G5564_Z{},
      G6574_M{}, G6574_Z{}, G75_M{}, G75_Z{};
  // Shared row totals and the 20-24 band.
  TRowCounts330 V_M{}, V_Z{}, G2024_M{}, G2024_Z{};
  // School-children and youth bands.
  TRowCounts330 G7_M{}, G7_Z{}, G79_M{}, G79_Z{}, G1014_M{}, G1014_Z{}, G1519_M{}, G1519_Z{}, G25_M{}, G25_Z{};
  // Pre-school children bands.
  TRowCounts330 M2_M{}, M2_Z{}, M35_M{}, M35_Z{}, M611_M{}, M611_Z{}, G12_M{}, G12_Z{}, G34_M{}, G34_Z{},
      G56_M{}, G56_Z{};

  // Visit-count reports: the shared total, then each report's own counters.
  TPlaceCounter vkupno;
  TPlaceCounter do_nula, do_dve, do_pet, do_sest;                                      // children
  TPlaceCounter do_devet, do_cetirinaeset, do_devetnaeset, do_dvaeseticetiri, od_24_27;  // school and youth
  TPlaceCounter prvi, se, nositeli, zemjodelci, ostanati;                                // general medicine
};

// --- Sex of a personal number: characters 10 to 12 read with StrToInt
// (EConvertError when they are no integer); exactly one of the two holds.
[[nodiscard]] bool Zena(const String& mb);
[[nodiscard]] bool Maz(const String& mb);

// --- Morbidity reports

enum class TMorbidityReport { Adult, Youth, Children };

enum class TPlaceChoice { Town, Village, Both };

// The choices of a morbidity report's group box and the doctor lookup's
// current record (the doctor chosen last in any doctor combo).
struct TMorbidityChoices {
  bool all_doctors = false;     // "Site lekari" checked
  bool doctor_shown = false;    // the group's doctor combo shows a name
  String doctor_code;           // lekar_s of qLekar's current record
  String doctor_name;           // ime of qLekar's current record
  TPlaceChoice place = TPlaceChoice::Both;
};

// Steps 2-3 of a run: the text for line 4 of the query and the header texts.
struct TMorbidityFilter {
  bool doctor_missing = false;  // the caller shows "Izberete lekar" and aborts
  String filter;
  String doctor_text;
  String place_text;
};

// The doctor's code is quoted as an SQL literal (embedded quotes doubled).
[[nodiscard]] TMorbidityFilter BuildMorbidityFilter(TMorbidityReport report, const TMorbidityChoices& choices);

// Steps 4-5: line 4 of the query's SQL becomes `filter`; the parameters
// datumod and datumdo are set with AsDate. The query must be closed.
void PrepareMorbidityQuery(uni::TCustomDADataSet& query, const String& filter, TDateTime date_from,
                           TDateTime date_to);

// Steps 7-8: clears the report's arrays, then counts every record of the
// open `query` (fields mb, s_dija, s_dija2, dat_r) into each diagnosis row it
// matches, ages taken against `datum` (the period end).
void CountMorbidity(TMorbidityReport report, platform::TDataSet& query, TDateTime datum, TKvdCounts& counts);

// Counts one visit that matched `row` by sex and age band (the report's
// counting routine) and recomputes the row's totals.
void CountMorbidityVisit(TMorbidityReport report, int row, TDateTime datum, const String& mb, TDateTime birth,
                         TKvdCounts& counts);

// The texts of a morbidity report's header memos.
struct TMorbidityHeader {
  String place_text;   // GradSelo
  String doctor_text;  // lekar
  String institution;  // pzu: naziv of qPZU's current record
  TDateTime date_from = 0;
  TDateTime date_to = 0;
};

// Steps 9-13: cells, chapter subtotals, grand totals and header of the
// report's layout. A memo name the layout lacks raises EReportRunError.
void FillMorbidityReport(TMorbidityReport report, const TKvdCounts& counts, const TMorbidityHeader& header,
                         report::TqvxReport& layout);

// --- Visit-count reports

enum class TVisitReport { Children, Youth, General };

// The shared pair and the report's own counters set to 0 (run step 1).
void ClearVisitCounts(TVisitReport report, TKvdCounts& counts);

// Sets datumod and datumdo of a place query with AsDate. The query must be closed.
void PrepareVisitQuery(uni::TCustomDADataSet& query, TDateTime date_from, TDateTime date_to);

// The first-visit rule: VidNaUsluga exactly "1" or "2".
[[nodiscard]] bool IsFirstVisit(const String& vid_na_usluga);

// Counts one visit into the report's counters.
void CountVisit(TVisitReport report, TDateTime datum, TDateTime birth, bool grad, bool prvi, const String& osnov,
                const String& clen, TKvdCounts& counts);

// Counts every record of the open place query (fields VidNaUsluga, DAT_R and,
// for general medicine, OSNOV and CLEN); `grad` is true for the town query.
void CountVisits(TVisitReport report, platform::TDataSet& query, TDateTime datum, bool grad, TKvdCounts& counts);

// The institution's texts of qPZU's current record.
struct TInstitution {
  String naziv, adresa, mesto, dan_broj, ziro, deponent;
};

// Header and count memos of a visit report's layout; `today` is the date of
// printing. The general-medicine run also sets ostanati in `counts`.
void FillVisitReport(TVisitReport report, TKvdCounts& counts, TDateTime date_from, TDateTime date_to,
                     TDateTime today, const TInstitution& institution, report::TqvxReport& layout);

}  // namespace app

// The report runs over the fixture database in the test cluster, read through
// the universal connection and the report queries as the main window holds
// them. The expected counts are those commented in tools/gen-sample-db.
#include "app/report_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <numeric>
#include <string>

#include "dataaccess/components/uni.h"
#include "platform/classes/strings.h"
#include "platform/core/datetime.h"
#include "tests/support/pgtest.h"

namespace {

using namespace app;
using platform::EncodeDate;
using platform::String;
using platform::TDateTime;
using uni::TUniConnection;
using uni::ZOdeDidov;

const char* const kTown =
    "400017, 400262, 401668, 402281, 402516, 402729, 403318, 404195, 404560, 404934, 405469, 406163, 406864, "
    "407321, 407798, 408247, 408948, 409839, 410365, 411469, 412058, 412554, 413127, 413623, 415588, 416371, "
    "417360, 418382, 419265, 491004, 491012, 491039, 491047, 491055, 491063, 400092, 404616, 412066";

std::vector<std::string> TownCodes() {
  std::vector<std::string> codes;
  std::string all = kTown;
  for (size_t pos = 0; pos < all.size();) {
    const size_t comma = all.find(',', pos);
    codes.push_back(all.substr(pos, comma - pos));
    pos = comma == std::string::npos ? all.size() : comma + 2;
  }
  return codes;
}

// The five lines of the morbidity queries.
void SetMorbiditySql(ZOdeDidov& q) {
  platform::TStrings* sql = q.SQL();
  sql->Clear();
  sql->Add(u"select * from  PREGLEDI1 inner join osigurenici on osigurenici.mb = pregledi1.mb");
  sql->Add(u"WHERE DATA  between  :datumod and :datumdo");
  sql->Add(u"and (pregledi1.vidnausluga='1' or pregledi1.vidnausluga='2') ");
  sql->Add(u"/*dodaden uslov*/");
  sql->Add(u"order by data");
}

// The town or village place query of the visit-count reports: five lines of codes.
void SetPlaceSql(ZOdeDidov& q, bool town) {
  platform::TStrings* sql = q.SQL();
  sql->Clear();
  sql->Add(u"select * from  PREGLEDI1 inner join osigurenici on osigurenici.mb = pregledi1.mb");
  sql->Add(u"WHERE DATA  between  :datumod and :datumdo");
  const std::vector<std::string> codes = TownCodes();
  const int per_line[] = {7, 8, 8, 8, 7};
  size_t next = 0;
  for (int line = 0; line < 5; ++line) {
    std::string text = town ? (line == 0 ? "and (" : "or ") : "and ";
    for (int i = 0; i < per_line[line]; ++i, ++next) {
      if (i > 0) text += town ? " or " : " and ";
      text += (town ? "osigurenici.MESTO_S =" : "MESTO_S <>") + codes[next];
    }
    if (line == 4) text += town ? " or osigurenici.MESTO_S is null)" : " and MESTO_S is not null ";
    sql->Add(platform::S(text));
  }
  sql->Add(u"order by data");
}

class ReportRunsOnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pg = kvdtest::FindPgServer();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test cluster";
    pg_ = *pg;
    db_ = "kvd_app_runs_" + std::to_string(getpid());
    ASSERT_EQ(Psql("postgres", "-c 'DROP DATABASE IF EXISTS " + db_ + "' -c 'CREATE DATABASE " + db_ + "'"), 0);
    ASSERT_EQ(Psql(db_, std::string("-f ") + KVD_APP_FIXTURE), 0);
    connection_.SetProviderName(u"PostgreSQL");
    connection_.SetServer(platform::S(pg_.host));
    connection_.SetPort(std::stoi(pg_.port));
    connection_.SetDatabase(platform::S(db_));
    connection_.SetUsername(platform::S(pg_.trust_user));
    connection_.SetLoginPrompt(false);
    query_.SetConnection(&connection_);
  }
  void TearDown() override {
    if (db_.empty()) return;
    query_.Close();
    connection_.Disconnect();
    Psql("postgres", "-c 'DROP DATABASE IF EXISTS " + db_ + "'");
  }

  int Psql(const std::string& db, const std::string& args) {
    const std::string cmd = "psql -X -q -v ON_ERROR_STOP=1 -h " + pg_.host + " -p " + pg_.port + " -U " +
                            pg_.trust_user + " -d " + db + " " + args + " >/dev/null";
    return std::system(cmd.c_str());
  }

  // A morbidity run's steps 1-8 as the window's handler runs them.
  TKvdCounts Morbidity(TMorbidityReport report, const TMorbidityChoices& choices, TDateTime from, TDateTime to) {
    query_.Close();
    if (query_.SQL()->Count() != 5) SetMorbiditySql(query_);
    const TMorbidityFilter f = BuildMorbidityFilter(report, choices);
    EXPECT_FALSE(f.doctor_missing);
    PrepareMorbidityQuery(query_, f.filter, from, to);
    query_.Open();
    TKvdCounts counts;
    CountMorbidity(report, query_, to, counts);
    query_.Close();
    return counts;
  }

  // A visit-count run's two passes.
  TKvdCounts Visits(TVisitReport report, TDateTime from, TDateTime to) {
    TKvdCounts counts;
    ClearVisitCounts(report, counts);
    for (bool town : {true, false}) {
      query_.Close();
      SetPlaceSql(query_, town);
      PrepareVisitQuery(query_, from, to);
      query_.Open();
      CountVisits(report, query_, to, town, counts);
    }
    query_.Close();
    return counts;
  }

  kvdtest::PgServer pg_;
  std::string db_;
  TUniConnection connection_{nullptr};
  ZOdeDidov query_{nullptr};
};

// The period of the fixture, its end carrying the pickers' time of day.
const TDateTime kFrom = EncodeDate(2024, 2, 1) + 0.8037;
const TDateTime kTo = EncodeDate(2024, 2, 29) + 0.8037;

template <size_t N>
int Sum(const std::array<int32_t, N>& a) {
  return std::accumulate(a.begin(), a.end(), 0);
}

TEST_F(ReportRunsOnFixture, AdultReportForEveryDoctorAndPlace) {
  TMorbidityChoices all;
  all.all_doctors = true;
  TKvdCounts k = Morbidity(TMorbidityReport::Adult, all, kFrom, kTo);
  // Goran (20 on the leap day): A18.0+ in rows 9 and 10, J06 on the last day; Marko K59.3;
  // Vesna (no place) I10; Ana Z13 and M63.*; Elena, a day short of 20, in no band.
  EXPECT_EQ(Sum(k.V_M), 4);
  EXPECT_EQ(Sum(k.V_Z), 3);
  EXPECT_EQ(k.G2024_M[9] + k.G2024_M[10] + k.G2024_M[169], 3);
  EXPECT_EQ(k.G2534_M[195], 1);
  EXPECT_EQ(k.G4554_Z[147], 1);
  EXPECT_EQ(k.G75_Z[215] + k.G75_Z[293], 2);
  EXPECT_EQ(query_.SQL()->Strings(4), u"");

  TMorbidityChoices doctor;
  doctor.doctor_shown = true;
  doctor.doctor_code = u"L1";
  doctor.place = TPlaceChoice::Town;
  k = Morbidity(TMorbidityReport::Adult, doctor, kFrom, kTo);
  EXPECT_EQ(Sum(k.V_M), 3);
  EXPECT_EQ(Sum(k.V_Z), 0);
  doctor.place = TPlaceChoice::Village;
  k = Morbidity(TMorbidityReport::Adult, doctor, kFrom, kTo);
  EXPECT_EQ(Sum(k.V_M), 1);
  EXPECT_EQ(k.G2534_M[195], 1);
  doctor.doctor_code = u"L2";
  k = Morbidity(TMorbidityReport::Adult, doctor, kFrom, kTo);
  EXPECT_EQ(Sum(k.V_M), 0);
  EXPECT_EQ(Sum(k.V_Z), 2);
  doctor.place = TPlaceChoice::Town;  // Vesna has no place: only with both
  k = Morbidity(TMorbidityReport::Adult, doctor, kFrom, kTo);
  EXPECT_EQ(Sum(k.V_M) + Sum(k.V_Z), 0);
  doctor.doctor_code = u"L'2";  // quoted, not an error
  k = Morbidity(TMorbidityReport::Adult, doctor, kFrom, kTo);
  EXPECT_EQ(Sum(k.V_M) + Sum(k.V_Z), 0);

  k = Morbidity(TMorbidityReport::Adult, all, EncodeDate(2023, 1, 1), EncodeDate(2023, 1, 31));
  EXPECT_EQ(Sum(k.V_M) + Sum(k.V_Z), 0);
}

TEST_F(ReportRunsOnFixture, YouthAndChildrenReports) {
  TMorbidityChoices all;
  all.all_doctors = true;
  TKvdCounts k = Morbidity(TMorbidityReport::Youth, all, kFrom, kTo);
  // Goran 20-24 (rows 9 and 187), Stefan 10-14 (187), Marko 25+ twice in row 211 (K59 there
  // takes every subdivision), Elena 20-24 (165).
  EXPECT_EQ(Sum(k.V_M), 5);
  EXPECT_EQ(Sum(k.V_Z), 1);
  EXPECT_EQ(k.G2024_M[9] + k.G2024_M[187], 2);
  EXPECT_EQ(k.G1014_M[187], 1);
  EXPECT_EQ(k.G25_M[211], 2);
  EXPECT_EQ(k.G2024_Z[165], 1);

  k = Morbidity(TMorbidityReport::Children, all, kFrom, kTo);
  // Ivana (2 1/2) J06; Bojan's visit has no kind of service.
  EXPECT_EQ(Sum(k.V_M), 0);
  EXPECT_EQ(Sum(k.V_Z), 1);
  EXPECT_EQ(k.G34_Z[127], 1);
}

TEST_F(ReportRunsOnFixture, VisitCountReports) {
  // Every visit of the period joins, whatever its kind: seven town (no place is town), five village.
  TKvdCounts k = Visits(TVisitReport::Children, kFrom, kTo);
  EXPECT_EQ(k.vkupno.grad, 1);  // Bojan, a repeat visit
  EXPECT_EQ(k.vkupno.selo, 1);  // Ivana, first
  EXPECT_EQ(k.do_pet.selo, 1);
  EXPECT_EQ(k.do_nula.grad, 0);

  k = Visits(TVisitReport::Youth, kFrom, kTo);
  EXPECT_EQ(k.vkupno.grad, 5);  // Goran three times, Elena, Stefan
  EXPECT_EQ(k.vkupno.selo, 2);  // Marko
  EXPECT_EQ(k.do_dvaeseticetiri.grad, 3);
  EXPECT_EQ(k.do_cetirinaeset.grad, 1);
  EXPECT_EQ(k.od_24_27.selo, 2);

  k = Visits(TVisitReport::General, kFrom, kTo);
  EXPECT_EQ(k.vkupno.grad, 4);  // Goran three times, Vesna
  EXPECT_EQ(k.vkupno.selo, 4);  // Marko and Ana twice each
  EXPECT_EQ(k.prvi.grad, 3);
  EXPECT_EQ(k.prvi.selo, 4);
  EXPECT_EQ(k.se.grad, 4);
  EXPECT_EQ(k.nositeli.grad, 4);
  EXPECT_EQ(k.zemjodelci.selo, 4);
}

}  // namespace

// Open benchmark: the application's query shape (SQL with :datumod and
// :datumdo set as dates) opened through TUniConnection and ZOdeDidov with
// the provider's defaults (every row fetched at Open), then walked reading
// every field, against libpq executing the same statement in the binary
// format and reading every value into the same native types. Each side
// runs in a process of its own, in interleaved rounds; the parent prints
// medians of the time and of the peak resident memory, and the ratios.
//   uni_open_bench HOST PORT DATABASE USER SQL [ROUNDS]
//   uni_open_bench --one SIDE HOST PORT DATABASE USER SQL
#include <arpa/inet.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_process.h"
#include "dataaccess/components/uni.h"
#include "platform/core/datetime.h"
#include "platform/core/ustring.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace {

using Clock = std::chrono::steady_clock;

using Target = bench::PgTarget;

// What one child measures and the parent compares. RunQuery or RunLibpq fills rows, seconds and
// check, RunOne adds peak_kb and prints all four, and Spawn reads them back in the parent. The
// check is a running sum over every non-null value, which forces each one to be read and shows
// whether both sides saw the same data.
struct Result {
  size_t rows = 0;
  double seconds = 0;
  long peak_kb = 0;
  double check = 0;
};

// Must stay equal to the EncodeDate values in RunQuery, or the two sides may select different
// rows.
constexpr const char* kFrom = "2000-01-01";
constexpr const char* kTo = "2100-12-31";

Result RunQuery(const Target& t) {
  Result r;
  // The clock starts before the connection is made, so connecting, opening and walking are all
  // timed, as in RunLibpq.
  const auto t0 = Clock::now();
  uni::TUniConnection c(nullptr);
  c.SetProviderName(u"PostgreSQL");
  c.SetServer(platform::Utf8ToString(t.host));
  c.SetPort(t.port);
  c.SetDatabase(platform::Utf8ToString(t.db));
  c.SetUsername(platform::Utf8ToString(t.user));
  c.SetLoginPrompt(false);
  c.Connect();
  uni::ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(platform::Utf8ToString(t.sql));
  q.ParamByName(u"datumod")->SetAsDate(platform::EncodeDate(2000, 1, 1));
  q.ParamByName(u"datumdo")->SetAsDate(platform::EncodeDate(2100, 12, 31));
  q.Open();
  const int n = q.FieldCount();
  // Field pointers are collected once, so the walk does no lookup per row.
  std::vector<platform::TField*> fields;
  for (int i = 0; i < n; ++i) fields.push_back(q.Fields()->Fields(i));
  for (q.First(); !q.Eof(); q.Next()) {
    for (platform::TField* f : fields) {
      if (f->IsNull()) continue;
      switch (f->DataType()) {
        case platform::ftSmallint:
        case platform::ftInteger:
        case platform::ftWord:
        case platform::ftLargeint: r.check += static_cast<double>(f->AsLargeInt()); break;
        case platform::ftFloat:
        case platform::ftBCD:
        case platform::ftFMTBcd:
        case platform::ftCurrency: r.check += f->AsFloat(); break;
        case platform::ftDate:
        case platform::ftTime:
        case platform::ftDateTime: r.check += f->AsDateTime(); break;
        case platform::ftBoolean: r.check += f->AsBoolean() ? 1 : 0; break;
        // Text counts by its length in UTF-16 units, the measure RunLibpq's default case uses too.
        default: r.check += static_cast<double>(f->AsString().size()); break;
      }
    }
    ++r.rows;
  }
  // Read before the query and connection are destroyed, so their release is not timed; RunLibpq
  // likewise stops before PQclear.
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return r;
}

// Copies four bytes in network order, which may be unaligned, into a host integer: 00 00 01 02
// gives 258.
uint32_t Be32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return ntohl(v);
}
uint64_t Be64(const char* p) { return (static_cast<uint64_t>(Be32(p)) << 32) | Be32(p + 4); }

// Reads PostgreSQL's binary numeric: 16-bit digit count, weight, sign and scale, then base-10000
// digits from byte 8. The scale is not needed for the value. 12345.67 arrives as digits 1, 2345,
// 6700 with weight 1: 1 * 10000 + 2345 * 1 + 6700 * 0.0001. A count of 0 gives 0.
double NumericToDouble(const char* p) {
  const int n = static_cast<int16_t>(Be32(p) >> 16);
  const int weight = static_cast<int16_t>(Be32(p) & 0xFFFF);
  const int sign = static_cast<int>(Be32(p + 4) >> 16);
  double v = 0;
  for (int i = 0; i < n; ++i) {
    const int digit = (static_cast<unsigned char>(p[8 + 2 * i]) << 8) | static_cast<unsigned char>(p[9 + 2 * i]);
    v += digit * std::pow(10000.0, weight - i);
  }
  return sign == 0x4000 ? -v : v;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as an empty one matches at every position and the
// loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

Result RunLibpq(const Target& t) {
  Result r;
  const auto t0 = Clock::now();
  const std::string conninfo = "host=" + t.host + " port=" + std::to_string(t.port) + " dbname=" + t.db +
                               " user=" + t.user + " sslmode=disable";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  // No parameter types are passed below, so the casts tell the server that the text values are
  // dates. Every occurrence of a name maps to the same numbered parameter.
  const std::string sql = Replace(Replace(t.sql, ":datumod", "$1::date"), ":datumdo", "$2::date");
  const char* values[2] = {kFrom, kTo};
  // The last argument asks for binary results, which the decoding below relies on. The call
  // returns once the whole result is in memory.
  PGresult* res = PQexecParams(conn, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 1);
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  const int rows = PQntuples(res);
  const int cols = PQnfields(res);
  for (int row = 0; row < rows; ++row) {
    for (int c = 0; c < cols; ++c) {
      if (PQgetisnull(res, row, c)) continue;
      const char* v = PQgetvalue(res, row, c);
      // The cases are PostgreSQL type OIDs: 21, 23 and 20 are the 2-, 4- and 8-byte integers, 701
      // float8, 1700 numeric, 1082 date, 1114 timestamp, 16 boolean.
      switch (PQftype(res, c)) {
        case 21: r.check += static_cast<int16_t>((static_cast<unsigned char>(v[0]) << 8) | static_cast<unsigned char>(v[1])); break;
        case 23: r.check += static_cast<int32_t>(Be32(v)); break;
        case 20: r.check += static_cast<double>(static_cast<int64_t>(Be64(v))); break;
        case 701: {
          // The bytes are put in host order as an integer first, then copied bit for bit into the
          // double.
          const uint64_t bits = Be64(v);
          double d;
          std::memcpy(&d, &bits, 8);
          r.check += d;
          break;
        }
        case 1700: r.check += NumericToDouble(v); break;
        // The server counts days from 2000-01-01; the offset moves them to the day count the
        // fields answer, so the sums can match. Day 0 becomes 36526.0.
        case 1082: r.check += static_cast<int32_t>(Be32(v)) + 36526.0; break;
        // Microseconds divided by those in a day: 43,200,000,000 is half a day and gives 36526.5.
        case 1114: r.check += static_cast<double>(static_cast<int64_t>(Be64(v))) / 86400e6 + 36526.0; break;
        case 16: r.check += v[0] != 0 ? 1 : 0; break;
        default: {
          // Text values become the same UTF-16 strings the fields answer.
          const platform::String s = platform::Utf8ToString(std::string(v, static_cast<size_t>(PQgetlength(res, row, c))));
          r.check += static_cast<double>(s.size());
          break;
        }
      }
    }
    ++r.rows;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  PQclear(res);
  PQfinish(conn);
  return r;
}

// Runs in the child. Any side other than "query" means libpq. Standard output carries only the
// report line, whose order and formats must match the sscanf in Spawn; errors go to stderr.
int RunOne(const std::string& side, const Target& t) {
  Result r;
  try {
    r = side == "query" ? RunQuery(t) : RunLibpq(t);
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", side.c_str(), platform::StringToUtf8(e.Message()).c_str());
    return 1;
  }
  // Read after the run has returned, so the figure takes in the run's memory.
  r.peak_kb = bench::PeakKb();
  std::printf("%zu %.6f %ld %.1f\n", r.rows, r.seconds, r.peak_kb, r.check);
  return 0;
}

Result Spawn(const char* self, const std::string& side, const Target& t) {
  const std::string out =
      bench::RunChild(self, t.ChildArgs(side), side);
  Result r;
  // Fewer than four values means the child gave no full report, and the whole benchmark stops
  // rather than use a partial result.
  if (std::sscanf(out.c_str(), "%zu %lf %ld %lf", &r.rows, &r.seconds, &r.peak_kb, &r.check) != 4) {
    std::fprintf(stderr, "%s failed\n", side.c_str());
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested first, since a child's eight arguments would also pass the parent's count check below.
  // The target starts at index 3, after --one and the side.
  if (argc == 8 && std::string(argv[1]) == "--one") {
    const Target t = Target::FromArgs(argv, 3);
    return RunOne(argv[2], t);
  }
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s HOST PORT DATABASE USER SQL [ROUNDS]\n", argv[0]);
    return 2;
  }
  const Target t = Target::FromArgs(argv, 1);
  const int rounds = argc > 6 ? std::stoi(argv[6]) : 5;
  const std::vector<std::string> sides = {"query", "libpq"};
  auto results =
      bench::InterleavedRounds<Result>(sides, rounds, [&](const std::string& side) { return Spawn(argv[0], side, t); });
  // The first round stands for each side in the comparison, so ROUNDS must be at least 1.
  const Result& a = results["query"][0];
  const Result& b = results["libpq"][0];
  // Row counts must match exactly, but the sums may differ by a millionth, since values are
  // converted and added as doubles. A check of 5,000,000 allows 5; below 1 the allowance stays at
  // 0.000001.
  if (a.rows != b.rows || std::fabs(a.check - b.check) > 1e-6 * std::max(1.0, std::fabs(b.check))) {
    std::fprintf(stderr, "the sides read different rows: %zu/%.1f against %zu/%.1f\n", a.rows, a.check, b.rows,
                 b.check);
    return 1;
  }
  // The field is a member pointer, so one lambda serves both the double seconds and the long
  // peak_kb.
  auto median = [&](const std::string& side, auto field) { return bench::MedianOf(results[side], field); };
  std::printf("rows: %zu; medians of %d interleaved rounds, one process per run\n", a.rows, rounds);
  std::printf("%-6s %10s %10s\n", "side", "time (s)", "peak (MB)");
  for (const std::string& side : sides)
    std::printf("%-6s %10.3f %10.1f\n", side.c_str(), median(side, &Result::seconds),
                median(side, &Result::peak_kb) / 1024.0);
  // Above 1 means the query took more time or memory than libpq.
  std::printf("query/libpq: time %.2f, peak memory %.2f\n",
              median("query", &Result::seconds) / median("libpq", &Result::seconds),
              median("query", &Result::peak_kb) / median("libpq", &Result::peak_kb));
  return 0;
}

// Fuzzes the protocol's message reader: the input is what a server sends,
// served through an in-memory transport in pieces of varying size, while
// the client connects and then runs a simple query, an extended query, a
// cursor fetch and a fast-path call. Every failure must be an exception of
// the platform family; an assertion fired by server input is a finding.
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "platform/core/sysexcept.h"
#include "tests/dataaccess/postgresql/pg_test_util.h"

namespace {

// The one assertion that server input may fire by design: a version query
// that does not return exactly one row.
bool Allowed(const platform::EAssertionFailed& e) {
  return e.Message().find(u"Unable to get server version") != std::u16string::npos;
}

bool Run(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const platform::EAssertionFailed& e) {
    if (!Allowed(e)) {
      __builtin_trap();
    }
  } catch (const platform::Exception&) {
    // A clear error is the expected answer to broken input.
  }
  return false;
}

void ReadAll(pg::TPgSQLProtocol30& p, pg::TPgSQLStatement& stmt) {
  for (int i = 0; i < 8 && !p.NoData(stmt); ++i) {
    int n = p.FetchStmt(stmt, 3, nullptr, [](pg::TPgSQLNet& net, int size, void*, int, int) { net.Skip(size); });
    if (n == 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Bit 0: start from a well-formed start-up (to reach the query paths
  // quickly) or fuzz the start-up as well; the rest: transport piece size.
  bool raw = data[0] & 1;
  int chunk = 1 + (data[0] >> 1) % 40;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!raw) input = pgtest::StartupTail() + input;

  pgtest::FakeProtocol p(input, chunk);
  p.OnNotice = [](pg::TPgErrors& list) {
    for (int i = 0; i < list.Count(); ++i) (void)list.Items(i).Message().size();
  };
  if (!Run([&] { p.ConnectFake(); })) return 0;

  Run([&] {
    pg::TPgSQLStatement stmt;
    p.ExecuteStmt(stmt, "select 1", pg::stUnknown);
    ReadAll(p, stmt);
  });
  Run([&] {
    pg::TPgSQLStatement stmt;
    p.PrepareStmt(stmt, "select $1", pg::stUnknown, {23});
    p.BindStmt(stmt, [](pg::TPgSQLNet& net, int, const pg::TPgSQLItemDesc&) { net.WriteInt32(-1); });
    p.SetFetchAll(stmt, false);
    p.SetFetchRows(stmt, 2);
    p.ExecutePreparedStmt(stmt);
    ReadAll(p, stmt);
    p.CloseStmt(stmt);
    p.UnPrepareStmt(stmt);
  });
  Run([&] {
    pg::TPgSQLStatement stmt;
    p.SetFetchAll(stmt, false);
    p.SetFetchRows(stmt, 2);
    p.ExecuteStmt(stmt, "select 2", pg::stSelect);
    ReadAll(p, stmt);
    p.CloseStmt(stmt);
  });
  Run([&] {
    pg::TPgSQLStatement stmt;
    p.ExecuteStmt(stmt, "copy t from stdin", pg::stUnknown);
    if (p.ProtocolState() != pg::psCopyIn) return;
    p.BeginCopyDataBlock().WriteString("1\n");
    p.EndCopyDataBlock();
    p.PutCopyEnd();
  });
  Run([&] {
    char buffer[16];
    pg::TPgSQLFuncParam out;
    out.DataType = pg::fdtBuffer;
    out.Size = sizeof buffer;
    out.VPointer = buffer;
    p.CallServerFunc(954, {}, out);
  });
  Run([&] { p.Disconnect(); });
  return 0;
}

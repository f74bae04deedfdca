// How a test reaches the throwaway PostgreSQL cluster started by
// tools/pgcluster (read from the file named by KVD_PGTEST_ENV).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kvdtest {

// The NAME=value lines of the file named by the environment variable
// `variable` (a fixture's environment file); empty when there is none.
std::map<std::string, std::string> ReadEnvFile(const char* variable);

// Runs SQL on the program's database (the pgapp fixture's environment
// `pgapp`) as its owner, through the cluster's socket; psql's exit status.
int PsqlApp(const std::map<std::string, std::string>& pgapp, const std::string& sql);

struct PgServer {
  std::string host, port, database, log_path;
  std::string trust_user;
  std::string password_user, password_password;
  std::string md5_user, md5_password;
  std::string scram_user, scram_password;            // SCRAM, an ASCII password
  std::string scram_prep_user, scram_prep_password;  // SCRAM, a password (UTF-8) that needs SASLprep
  std::string scram_tls_user, scram_tls_password;    // SCRAM, over TLS only
  std::string ssl_user, ssl_password;  // a role that must use TLS
};

// The running test cluster, or nothing when none was started.
std::optional<PgServer> FindPgServer();

// A drive C for the program (KVD_DRIVE_C) in the temporary directory, named
// after `name` and the process; removed again with the object.
class SettingsDrive {
 public:
  explicit SettingsDrive(const std::string& name);
  ~SettingsDrive();
  SettingsDrive(const SettingsDrive&) = delete;
  SettingsDrive& operator=(const SettingsDrive&) = delete;

  // Writes the program's settings file naming `host` as its server.
  void WriteServer(const std::string& host) const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kvdtest

// Skips the current test when no cluster runs; otherwise declares `pg`.
#define KVD_REQUIRE_PG(pg)                                     \
  auto pg##_opt = ::kvdtest::FindPgServer();                   \
  if (!pg##_opt) GTEST_SKIP() << "no PostgreSQL test cluster"; \
  const ::kvdtest::PgServer& pg = *pg##_opt

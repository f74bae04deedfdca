/*
 * Supplies tests with PostgreSQL settings and a temporary settings folder. ReadEnvFile turns a
 * file of name=value lines into a map, which FindPgServer copies into a PgServer. PsqlApp takes
 * such a map and runs one statement through psql. SettingsDrive creates a folder, points
 * KVD_DRIVE_C at it and deletes it when destroyed.
 */
#include "tests/support/pgtest.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace kvdtest {

std::map<std::string, std::string> ReadEnvFile(const char* variable) {
  std::map<std::string, std::string> env;
  const char* path = std::getenv(variable);
  std::ifstream in(path != nullptr ? path : "");
  for (std::string line; std::getline(in, line);) {
    // Splits at the first equals sign, so a value may contain others.
    const auto eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

int PsqlApp(const std::map<std::string, std::string>& pgapp, const std::string& sql) {
  // Without PGTEST_DIR in the map, at() throws before any command runs.
  const std::string command = "psql -X -q -h '" + pgapp.at("PGTEST_DIR") +
                              "' -p 5432 -U ab_bixq -d dornavista -c \"" + sql + "\" >/dev/null";
  return std::system(command.c_str());
}

std::optional<PgServer> FindPgServer() {
  std::map<std::string, std::string> v = ReadEnvFile("KVD_PGTEST_ENV");
  // An unset variable gives an empty map and so ends here too.
  if (v["PGTEST_PORT"].empty()) return std::nullopt;
  PgServer s;
  s.host = v["PGTEST_HOST"];
  s.port = v["PGTEST_PORT"];
  s.database = v["PGTEST_DB"];
  s.log_path = v["PGTEST_LOG"];
  s.trust_user = v["PGTEST_TRUST_USER"];
  s.password_user = v["PGTEST_PASSWORD_USER"];
  s.password_password = v["PGTEST_PASSWORD_PASSWORD"];
  s.md5_user = v["PGTEST_MD5_USER"];
  s.md5_password = v["PGTEST_MD5_PASSWORD"];
  s.scram_user = v["PGTEST_SCRAM_USER"];
  s.scram_password = v["PGTEST_SCRAM_PASSWORD"];
  s.scram_prep_user = v["PGTEST_SCRAM_PREP_USER"];
  s.scram_prep_password = v["PGTEST_SCRAM_PREP_PASSWORD"];
  s.scram_tls_user = v["PGTEST_SCRAM_TLS_USER"];
  s.scram_tls_password = v["PGTEST_SCRAM_TLS_PASSWORD"];
  s.ssl_user = v["PGTEST_SSL_USER"];
  s.ssl_password = v["PGTEST_SSL_PASSWORD"];
  return s;
}

SettingsDrive::SettingsDrive(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / ("kvd-drive-" + name + "-" + std::to_string(getpid()))) {
  std::filesystem::create_directories(path_ / "velornplus");
  setenv("KVD_DRIVE_C", path_.c_str(), 1);
}

SettingsDrive::~SettingsDrive() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void SettingsDrive::WriteServer(const std::string& host) const {
  std::ofstream(path_ / "velornplus" / "velornplus.ini") << "[server]\r\nIP=" << host << "\r\n";
}

}  // namespace kvdtest

// The desktop opener, started detached through a double fork so that no
// child is left to reap.
#include "platform/ui/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/classes/system_services.h"
#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"

extern char** environ;

namespace platform {

void ShellOpen(const String& path) {
  String opener = GetEnvironmentVariable(u"KVD_OPENER");
  if (opener.empty()) opener = u"xdg-open";
  const std::string program = StringToUtf8(opener);
  const std::string file = StringToUtf8(path);
  // sh runs the opener in the background and exits at once; we reap sh.
  const std::string script = "\"$0\" \"$1\" </dev/null >/dev/null 2>&1 &";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), program.c_str(), file.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
  if (rc != 0) RaiseLastOSError(rc);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace platform

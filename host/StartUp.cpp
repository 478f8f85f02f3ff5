// Putting the process the quillomat command was started in right: its
// standard descriptors, HOME and the disposition of SIGCHLD; and the empty
// event directory it leaves behind.
#include "host/StartUp.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "host/Messages.h"
#include "platform/processes/Processes.h"

namespace host {

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    // The lowest free descriptor: this one, as those below it are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

std::string HomeFolder() {
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return home;
  const passwd *pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/')
    return "";
  return pw->pw_dir;
}

void SettleHome() {
  const std::string home = HomeFolder();
  if (home.empty())
    Fail(1, "HOME is not set, and the password database has no home folder for this user");
  if (home[0] != '/')
    Fail(1, "HOME is not an absolute path: " + home);
  setenv("HOME", home.c_str(), 1);
}

void RemoveEmptyEventDirectory() {
  // Each listener keeps its socket there, so a directory that is empty has
  // none (rmdir refuses one that is not).
  char dir[PATH_MAX];
  if (PlatformEventDirectory(dir, sizeof dir) == noErr)
    rmdir(dir);
}

void RemoveEmptyEventDirectoryAtExit() { std::atexit(RemoveEmptyEventDirectory); }

void ResetChildSignal() {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, nullptr);
}

bool ChildStatusesKnowable() {
  struct sigaction now = {};
  if (sigaction(SIGCHLD, nullptr, &now) != 0)
    return false;
  return now.sa_handler != SIG_IGN && (now.sa_flags & SA_NOCLDWAIT) == 0;
}

} // namespace host

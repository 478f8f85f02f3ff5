// Putting the process the quillomat command was started in right: the
// disposition of SIGCHLD.
#include "host/StartUp.h"

#include <signal.h>

namespace host {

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

// The children launched from here: the Process Manager's shared state that
// holds them, the table of children, reaping the exited ones and waiting for
// one to exit.
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include "platform/posix/Posix.h"
#include "platform/processes/ProcessesInternal.h"

namespace ql::platform::proc {

State &S() {
  static State *s = new State; // used until the very end of the process
  return *s;
}

SInt32 ReapLocked(State &s) {
  SInt32 reaped = 0;
  for (Child &c : s.children) {
    if (c.exited)
      continue;
    int status = 0;
    const pid_t r = posix::sys::WaitPid(c.pid, &status, WNOHANG);
    if (r == c.pid || (r < 0 && errno == ECHILD)) {
      // ECHILD: somebody else reaped it (or SIGCHLD is ignored).
      c.exited = true;
      c.status = r == c.pid ? status : 0;
      ++reaped;
    }
  }
  s.counts[kPlatformProcessReaped] += reaped;
  return reaped;
}

void AddChild(State &s, Child &&child) {
  ReapLocked(s);
  SInt32 exited = 0;
  for (const Child &c : s.children)
    exited += c.exited;
  // The oldest exited children go first; running ones always stay known.
  for (auto it = s.children.begin(); exited >= s.historyLimit && it != s.children.end();) {
    if (it->exited) {
      it = s.children.erase(it);
      --exited;
    } else {
      ++it;
    }
  }
  s.children.push_back(std::move(child));
}

Child *FindChild(State &s, const ProcessSerialNumber &psn) {
  for (auto it = s.children.rbegin(); it != s.children.rend(); ++it)
    if (SamePSN(it->psn, psn))
      return &*it;
  return nullptr;
}

} // namespace ql::platform::proc

using namespace ql::platform::proc;

extern "C" {

SInt32 PlatformReapChildren(void) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return ReapLocked(s);
}

OSErr PlatformWaitForProcess(const ProcessSerialNumber *psn, SInt32 timeoutMs, SInt32 *waitStatus) noexcept {
  if (psn == nullptr)
    return paramErr;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    {
      State &s = S();
      std::lock_guard<std::recursive_mutex> guard(s.lock);
      Child *c = FindChild(s, *psn);
      if (c == nullptr)
        return procNotFound;
      if (!c->exited)
        ReapLocked(s);
      if (c->exited) {
        if (waitStatus)
          *waitStatus = c->status;
        return noErr;
      }
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (timeoutMs >= 0 && elapsed >= timeoutMs)
      return errAETimeout;
    struct timespec pause = {0, 2 * 1000 * 1000};
    ql::platform::posix::sys::NanoSleep(&pause);
  }
}

} // extern "C"

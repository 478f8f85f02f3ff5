// The children launched from here: the Process Manager's shared state that
// holds them, the table of children, reaping the exited ones, waiting for
// one to exit, and the limit on how many may run at once.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/Posix.h"
#include "platform/processes/ProcessesInternal.h"

namespace ql::platform::proc {

State &S() {
  static State *s = new State; // used until the very end of the process
  return *s;
}

namespace {

void MarkEnded(State &s, Child &c, int status) {
  c.exited = true;
  c.status = status;
  --s.running;
  ++s.generation;
}

// Whether the system reaps this process's children itself (SIGCHLD
// ignored, or SA_NOCLDWAIT): they then vanish without a status, and only
// asking for each one tells which have gone.
bool SystemReapsChildren() {
  struct sigaction action = {};
  if (posix::sys::SigAction(SIGCHLD, nullptr, &action) != 0)
    return true; // cannot tell: ask for each child
  return action.sa_handler == SIG_IGN || (action.sa_flags & SA_NOCLDWAIT) != 0;
}

Child *RunningChild(State &s, pid_t pid) {
  for (auto it = s.children.rbegin(); it != s.children.rend(); ++it)
    if (!it->exited && it->pid == pid)
      return &*it;
  return nullptr;
}

// Asks for each running child whether it has ended.
SInt32 ReapEach(State &s) {
  SInt32 reaped = 0;
  for (Child &c : s.children) {
    if (c.exited)
      continue;
    int status = 0;
    const pid_t r = posix::sys::WaitPid(c.pid, &status, WNOHANG);
    if (r == c.pid || (r < 0 && errno == ECHILD)) {
      // ECHILD: somebody else reaped it (or SIGCHLD is ignored).
      MarkEnded(s, c, r == c.pid ? status : 0);
      ++reaped;
    }
  }
  return reaped;
}

// Reaps, one by one, the children that the system says have ended, without
// asking after those still running: the cost does not grow with the number
// of children that run. False when it cannot tell (a child that is not
// ours has ended, the system reaps by itself, or the call failed); then
// every child must be asked for.
bool ReapTheEnded(State &s, SInt32 &reaped) {
  if (SystemReapsChildren())
    return false;
  for (;;) {
    siginfo_t info = {};
    if (posix::sys::WaitId(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return false; // ECHILD included: our children were reaped by somebody else
    if (info.si_pid == 0)
      return true; // none has ended
    Child *c = RunningChild(s, info.si_pid);
    int status = 0;
    if (c == nullptr || posix::sys::WaitPid(c->pid, &status, WNOHANG) != c->pid)
      return false;
    MarkEnded(s, *c, status);
    ++reaped;
  }
}

} // namespace

UInt64 NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return UInt64(now.tv_sec) * 1000 + UInt64(now.tv_nsec) / 1000000;
}

SInt32 ReapLocked(State &s) {
  if (s.running <= 0)
    return 0;
  s.lastReapMs = NowMs();
  SInt32 reaped = 0;
  if (!ReapTheEnded(s, reaped))
    reaped += ReapEach(s);
  s.counts[kPlatformProcessReaped] += reaped;
  return reaped;
}

void ReapNowAndThenLocked(State &s) {
  constexpr UInt64 kReapIntervalMs = 10;
  if (s.running > 0 && NowMs() - s.lastReapMs >= kReapIntervalMs)
    ReapLocked(s);
}

bool WaitForAChildToEnd(State &s, std::unique_lock<std::recursive_mutex> &guard) {
  if (ReapLocked(s) > 0)
    return true;
  // Short pauses first, so that a quick run is followed at once, then
  // longer ones while a long run goes on.
  long pauseNs = 100 * 1000;
  constexpr long kLongestPauseNs = 2 * 1000 * 1000;
  while (s.running > 0) {
    guard.unlock();
    struct timespec pause = {0, pauseNs};
    posix::sys::NanoSleep(&pause);
    guard.lock();
    if (ReapLocked(s) > 0)
      return true;
    pauseNs = std::min(pauseNs * 2, kLongestPauseNs);
  }
  return false;
}

void AddChild(State &s, Child &&child) {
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
  ++s.running;
  ++s.generation;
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

SInt32 PlatformSetLaunchJobLimit(SInt32 jobs) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const SInt32 previous = s.jobLimit;
  s.jobLimit = jobs > 0 ? jobs : 0;
  return previous;
}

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

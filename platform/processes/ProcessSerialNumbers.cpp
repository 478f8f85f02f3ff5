// Process serial numbers: a process's number read from /proc (its pid and
// start time), this process's own number, and the hooks that give the Apple
// Event Manager the transport and the current process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/posix/Posix.h"
#include "platform/processes/ProcessesInternal.h"

namespace ql::platform::proc {

bool ReadStat(pid_t pid, ProcStat &out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  std::string text;
  if (posix::ReadFile(path, text, 64 * 1024) != noErr)
    return false;
  const std::string line = text.substr(0, text.find('\n'));
  // The command name (field 2) may hold spaces and parentheses: the fields
  // after it start behind the last ')'.
  size_t close = line.rfind(')');
  if (close == std::string::npos)
    return false;
  std::istringstream fields(line.substr(close + 1));
  std::string f;
  ProcStat st;
  for (int field = 3; field <= 22 && fields >> f; ++field) {
    if (field == 3)
      st.state = f.empty() ? 0 : f[0];
    else if (field == 4)
      st.ppid = pid_t(std::strtol(f.c_str(), nullptr, 10));
    else if (field == 22) {
      st.startTicks = std::strtoull(f.c_str(), nullptr, 10);
      out = st;
      return true;
    }
  }
  return false;
}

bool PSNForPID(pid_t pid, ProcessSerialNumber &out) {
  ProcStat st;
  if (pid <= 0 || !ReadStat(pid, st) || st.state == 'Z' || st.state == 'X')
    return false;
  out = ProcessSerialNumber{UInt32(pid), UInt32(st.startTicks & 0xFFFFFFFFu)};
  return true;
}

bool IsAlive(const ProcessSerialNumber &psn) {
  ProcessSerialNumber now;
  return psn.highLongOfPSN != 0 && PSNForPID(pid_t(psn.highLongOfPSN), now) && SamePSN(now, psn);
}

ProcessSerialNumber SelfPSN() {
  EnsureHooks();
  static std::mutex lock;
  static pid_t cachedPid = 0;
  static ProcessSerialNumber cached{};
  std::lock_guard<std::mutex> guard(lock);
  pid_t pid = getpid();
  if (pid != cachedPid) { // first use, or a forked child
    ProcStat st;
    UInt64 start = ReadStat(pid, st) ? st.startTicks : 0;
    cached = ProcessSerialNumber{UInt32(pid), UInt32(start & 0xFFFFFFFFu)};
    cachedPid = pid;
  }
  return cached;
}

ProcessSerialNumber Normalize(const ProcessSerialNumber &psn) {
  if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kCurrentProcess)
    return SelfPSN();
  return psn;
}

} // namespace ql::platform::proc

using namespace ql::platform::proc;

namespace {
OSErr CurrentProcessLookup(ProcessSerialNumber *psn) { return GetCurrentProcess(psn); }
} // namespace

namespace ql::platform::proc {
// The hooks are installed on the first use of the Process Manager rather
// than when the library loads, so that a program that never asks for
// processes keeps the Apple Event Manager's own rules.
void EnsureHooks() {
  static std::once_flag once;
  std::call_once(once, [] { PlatformInstallProcessHooks(); });
}
} // namespace ql::platform::proc

extern "C" {

OSErr GetCurrentProcess(ProcessSerialNumber *PSN) noexcept {
  if (PSN == nullptr)
    return paramErr;
  *PSN = SelfPSN();
  return noErr;
}

OSErr SameProcess(const ProcessSerialNumber *PSN1, const ProcessSerialNumber *PSN2, Boolean *result) noexcept {
  if (PSN1 == nullptr || PSN2 == nullptr || result == nullptr)
    return paramErr;
  *result = SamePSN(Normalize(*PSN1), Normalize(*PSN2));
  return noErr;
}

OSStatus GetProcessPID(const ProcessSerialNumber *psn, SInt32 *pid) noexcept {
  if (psn == nullptr || pid == nullptr)
    return paramErr;
  ProcessSerialNumber p = Normalize(*psn);
  if (!IsAlive(p))
    return procNotFound;
  *pid = SInt32(p.highLongOfPSN);
  return noErr;
}

OSStatus GetProcessForPID(SInt32 pid, ProcessSerialNumber *psn) noexcept {
  EnsureHooks();
  if (psn == nullptr)
    return paramErr;
  ProcessSerialNumber p;
  if (!PSNForPID(pid_t(pid), p))
    return procNotFound;
  *psn = p;
  return noErr;
}

void PlatformInstallProcessHooks(void) noexcept {
  PlatformSetAESendTransport(Transport);
  PlatformSetAECurrentProcess(CurrentProcessLookup);
}

} // extern "C"

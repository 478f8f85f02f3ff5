// The system calls, each behind its fault site (see SystemCalls.h).
#include "platform/posix/SystemCalls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/core/Faults.h"

// The process's environment, which Spawn passes on to posix_spawn whenever its caller gives no
// envp of its own.
extern char **environ;

namespace ql::platform::posix::sys {

namespace {

// The error the site was armed with for this call, or 0.
inline int Injected(FaultSite &site) noexcept { return site.Hit(); }

// Runs call unless the site fails it; retries EINTR.
template <class Result, class Call> Result Checked(FaultSite &site, Call call) noexcept {
  // An armed site fails the call before it is made: errno takes the injected value and the caller
  // sees -1, exactly as for a real failure, and the system is left untouched. The site is
  // consulted once per wrapper call, so the EINTR retries below are never counted again.
  if (int e = Injected(site)) {
    errno = e;
    return Result(-1);
  }
  // Only -1 with EINTR repeats the call. Any other result, errors included, is returned with errno
  // as the call left it. For example, a read interrupted twice that then returns 5 gives 5.
  Result r;
  do
    r = call();
  while (r == Result(-1) && errno == EINTR);
  return r;
}

// One site per wrapper, each named as in SystemCalls.h and consulted only by its own wrapper
// below, so a test arms exactly one kind of call.
FaultSite sOpen("posix.open"), sOpenAt("posix.openat"), sClose("posix.close"), sRead("posix.read"),
    sPRead("posix.pread"), sPWrite("posix.pwrite"), sLSeek("posix.lseek"), sFTruncate("posix.ftruncate"),
    sFDataSync("posix.fdatasync"), sSyncFs("posix.syncfs"), sGetDents("posix.getdents");
FaultSite sStat("posix.stat"), sLStat("posix.lstat"), sFStat("posix.fstat"), sFStatAt("posix.fstatat"),
    sMkdir("posix.mkdir"), sRmdir("posix.rmdir"), sUnlink("posix.unlink"), sRename("posix.rename"),
    sChmod("posix.chmod"), sAccess("posix.access"), sReadLink("posix.readlink"), sRealPath("posix.realpath"),
    sGetCwd("posix.getcwd");
FaultSite sSocket("posix.socket"), sBind("posix.bind"), sListen("posix.listen"), sAccept("posix.accept"),
    sConnect("posix.connect"), sSend("posix.send"), sRecv("posix.recv"), sShutdown("posix.shutdown"),
    sSetSockOpt("posix.setsockopt"), sGetSockOpt("posix.getsockopt"), sPoll("posix.poll");
FaultSite sSpawn("posix.spawn"), sWaitPid("posix.waitpid"), sKill("posix.kill"), sNanoSleep("posix.nanosleep"),
    sWaitId("posix.waitid"), sSigAction("posix.sigaction"),
    sSchedYield("posix.sched_yield"), sDlOpen("posix.dlopen"), sDlClose("posix.dlclose");

// The error injected into the last DlOpen or DlClose on this thread, kept for DlError to report.
// It is thread_local so that one thread's injected failure never shows in another thread's
// DlError.
thread_local int tDlInjected = 0;

} // namespace

// ---- Descriptors and file contents --------------------------------------------

int Open(const char *path, int flags, mode_t mode) noexcept {
  // O_CLOEXEC is added to whatever flags the caller gives, so a spawned child never inherits the
  // descriptor; OpenAt and Socket do the same.
  return Checked<int>(sOpen, [&] { return ::open(path, flags | O_CLOEXEC, mode); });
}
int OpenAt(int dirFd, const char *name, int flags, mode_t mode) noexcept {
  return Checked<int>(sOpenAt, [&] { return ::openat(dirFd, name, flags | O_CLOEXEC, mode); });
}
int Close(int fd) noexcept {
  // A descriptor is released even when close reports an error (and EINTR
  // must not be retried: the number may already be reused).
  if (int e = Injected(sClose)) {
    ::close(fd);
    // The descriptor was really closed just above; only the reported result is the injected
    // failure, so the caller must not close it again.
    errno = e;
    return -1;
  }
  // Not through Checked: the result of an interrupted close is returned as is.
  return ::close(fd);
}
ssize_t Read(int fd, void *buf, size_t count) noexcept {
  return Checked<ssize_t>(sRead, [&] { return ::read(fd, buf, count); });
}
// pread and pwrite leave the file offset alone, so positioned transfers on one descriptor do not
// move each other's position. A short count is returned as is; neither wrapper loops for the rest.
ssize_t PRead(int fd, void *buf, size_t count, off_t offset) noexcept {
  return Checked<ssize_t>(sPRead, [&] { return ::pread(fd, buf, count, offset); });
}
ssize_t PWrite(int fd, const void *buf, size_t count, off_t offset) noexcept {
  return Checked<ssize_t>(sPWrite, [&] { return ::pwrite(fd, buf, count, offset); });
}
off_t LSeek(int fd, off_t offset, int whence) noexcept {
  return Checked<off_t>(sLSeek, [&] { return ::lseek(fd, offset, whence); });
}
int FTruncate(int fd, off_t length) noexcept {
  return Checked<int>(sFTruncate, [&] { return ::ftruncate(fd, length); });
}
int FDataSync(int fd) noexcept { return Checked<int>(sFDataSync, [&] { return ::fdatasync(fd); }); }
int SyncFs(int fd) noexcept { return Checked<int>(sSyncFs, [&] { return ::syncfs(fd); }); }
// Made through syscall(SYS_getdents64). The long result is the number of bytes of dirent64 records
// placed in buf, 0 at the end of the directory, or -1.
long GetDents(int dirFd, void *buf, size_t size) noexcept {
  return Checked<long>(sGetDents, [&] { return ::syscall(SYS_getdents64, dirFd, buf, size); });
}

// ---- Items ----------------------------------------------------------------------

int Stat(const char *path, struct stat *st) noexcept { return Checked<int>(sStat, [&] { return ::stat(path, st); }); }
// Unlike Stat, a symbolic link is described itself, not its target; FStatAt chooses between the
// two through its flags.
int LStat(const char *path, struct stat *st) noexcept {
  return Checked<int>(sLStat, [&] { return ::lstat(path, st); });
}
int FStat(int fd, struct stat *st) noexcept { return Checked<int>(sFStat, [&] { return ::fstat(fd, st); }); }
int FStatAt(int dirFd, const char *name, struct stat *st, int flags) noexcept {
  return Checked<int>(sFStatAt, [&] { return ::fstatat(dirFd, name, st, flags); });
}
int Mkdir(const char *path, mode_t mode) noexcept { return Checked<int>(sMkdir, [&] { return ::mkdir(path, mode); }); }
int Rmdir(const char *path) noexcept { return Checked<int>(sRmdir, [&] { return ::rmdir(path); }); }
int Unlink(const char *path) noexcept { return Checked<int>(sUnlink, [&] { return ::unlink(path); }); }
int Rename(const char *from, const char *to) noexcept {
  return Checked<int>(sRename, [&] { return ::rename(from, to); });
}
int Chmod(const char *path, mode_t mode) noexcept { return Checked<int>(sChmod, [&] { return ::chmod(path, mode); }); }
int Access(const char *path, int mode) noexcept { return Checked<int>(sAccess, [&] { return ::access(path, mode); }); }

ssize_t ReadLink(const char *path, std::string &out) {
  // The fault site is consulted once, before the growing loop, so the doubling retries are never
  // failed by injection.
  if (int e = Injected(sReadLink)) {
    errno = e;
    return -1;
  }
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path, buf.data(), buf.size());
    if (n < 0)
      return -1;
    // readlink neither ends the text with a NUL nor reports a cut, so a result that fills the
    // buffer is taken as possibly cut. For a 300-byte target: 256 fills the buffer, it grows to
    // 512, the next call gives 300, and buf is trimmed to 300.
    if (size_t(n) < buf.size()) {
      buf.resize(size_t(n));
      out = std::move(buf);
      return n;
    }
    buf.resize(buf.size() * 2); // the target may have been cut: try again with more room
  }
}

int RealPath(const char *path, std::string &out) {
  if (int e = Injected(sRealPath)) {
    errno = e;
    return -1;
  }
  // With a null buffer, realpath allocates the result with malloc; it is copied into out and
  // freed, and out is untouched on failure.
  char *real = ::realpath(path, nullptr);
  if (real == nullptr)
    return -1;
  out = real;
  std::free(real);
  return 0;
}

int GetCwd(std::string &out) {
  if (int e = Injected(sGetCwd)) {
    errno = e;
    return -1;
  }
  // A null buffer with size 0 asks the C library to allocate one as large as the path needs; it is
  // copied and freed like realpath's.
  char *cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr)
    return -1;
  out = cwd;
  std::free(cwd);
  return 0;
}

// ---- Sockets ----------------------------------------------------------------------

int Socket(int domain, int type, int protocol) noexcept {
  return Checked<int>(sSocket, [&] { return ::socket(domain, type | SOCK_CLOEXEC, protocol); });
}
int Bind(int fd, const sockaddr *addr, socklen_t len) noexcept {
  return Checked<int>(sBind, [&] { return ::bind(fd, addr, len); });
}
int Listen(int fd, int backlog) noexcept { return Checked<int>(sListen, [&] { return ::listen(fd, backlog); }); }
int Accept(int fd, int flags) noexcept {
  // The peer's address is not asked for (both null). SOCK_CLOEXEC is added, and flags such as
  // SOCK_NONBLOCK apply to the new connection.
  return Checked<int>(sAccept, [&] { return ::accept4(fd, nullptr, nullptr, flags | SOCK_CLOEXEC); });
}
int Connect(int fd, const sockaddr *addr, socklen_t len) noexcept {
  // A connect interrupted by a signal goes on in the background; asking
  // again would fail with EALREADY, so it is not retried.
  if (int e = Injected(sConnect)) {
    errno = e;
    return -1;
  }
  return ::connect(fd, addr, len);
}
ssize_t Send(int fd, const void *buf, size_t count, int flags) noexcept {
  return Checked<ssize_t>(sSend, [&] { return ::send(fd, buf, count, flags); });
}
ssize_t Recv(int fd, void *buf, size_t count, int flags) noexcept {
  return Checked<ssize_t>(sRecv, [&] { return ::recv(fd, buf, count, flags); });
}
int Shutdown(int fd, int how) noexcept { return Checked<int>(sShutdown, [&] { return ::shutdown(fd, how); }); }
int SetSockOpt(int fd, int level, int name, const void *value, socklen_t len) noexcept {
  return Checked<int>(sSetSockOpt, [&] { return ::setsockopt(fd, level, name, value, len); });
}
int GetSockOpt(int fd, int level, int name, void *value, socklen_t *len) noexcept {
  return Checked<int>(sGetSockOpt, [&] { return ::getsockopt(fd, level, name, value, len); });
}
int Poll(pollfd *fds, nfds_t count, int timeoutMs) noexcept {
  if (int e = Injected(sPoll)) {
    errno = e;
    return -1;
  }
  return ::poll(fds, count, timeoutMs);
}

// ---- Processes, time, libraries --------------------------------------------------

int Spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions, const posix_spawnattr_t *attr,
          char *const argv[], char *const envp[]) noexcept {
  // posix_spawn reports failure through its return value, not errno, so an injected error is
  // returned directly and errno is left alone.
  if (int e = Injected(sSpawn))
    return e;
  // A null envp gives the child this process's current environment.
  return ::posix_spawn(pid, path, actions, attr, argv, envp != nullptr ? envp : environ);
}
pid_t WaitPid(pid_t pid, int *status, int options) noexcept {
  return Checked<pid_t>(sWaitPid, [&] { return ::waitpid(pid, status, options); });
}
int WaitId(idtype_t type, id_t id, siginfo_t *info, int options) noexcept {
  return Checked<int>(sWaitId, [&] { return ::waitid(type, id, info, options); });
}
int SigAction(int signal, const struct sigaction *action, struct sigaction *old) noexcept {
  return Checked<int>(sSigAction, [&] { return ::sigaction(signal, action, old); });
}
int Kill(pid_t pid, int signal) noexcept { return Checked<int>(sKill, [&] { return ::kill(pid, signal); }); }
int NanoSleep(const timespec *duration) noexcept {
  if (int e = Injected(sNanoSleep)) {
    errno = e;
    return -1;
  }
  // Not retried: an interrupted sleep returns -1 with EINTR and the remaining time is not asked
  // for, so the caller's pause is only shorter.
  return ::nanosleep(duration, nullptr);
}
int SchedYield() noexcept {
  if (int e = Injected(sSchedYield)) {
    errno = e;
    return -1;
  }
  return ::sched_yield();
}

void *DlOpen(const char *path, int flags) noexcept {
  // Every DlOpen overwrites the stored error, so a real open after an injected failure clears it
  // and DlError goes back to the loader's own message.
  tDlInjected = Injected(sDlOpen);
  return tDlInjected != 0 ? nullptr : ::dlopen(path, flags);
}
int DlClose(void *handle) noexcept {
  // A successful DlClose leaves any earlier injected error in place.
  if (int e = Injected(sDlClose)) {
    tDlInjected = e;
    return -1;
  }
  return ::dlclose(handle);
}
const char *DlError() noexcept {
  // An injected error is reported once and then cleared, so the next call falls through to
  // dlerror.
  if (tDlInjected != 0) {
    const int e = tDlInjected;
    tDlInjected = 0;
    return std::strerror(e);
  }
  return ::dlerror();
}

} // namespace ql::platform::posix::sys

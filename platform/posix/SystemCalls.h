// The system calls themselves, one function each, as the platform makes
// them: POSIX results and errno, EINTR retried, descriptors opened with
// O_CLOEXEC. Each call counts at its own fault site, "posix.<call>" (the
// name is given beside each), where a test can fail it with an errno value:
// the call then returns as the system call fails (-1 and errno, or the
// error number for Spawn, or null), without making it.
//
// Platform code makes no system call but through these (or the result-code
// helpers of Posix.h built on them); tests/check_layering.sh keeps it so.
// Internal to the platform: the toolbox uses the public calls of
// PosixCalls.h.
#ifndef PLATFORM_POSIX_SYSTEMCALLS_H
#define PLATFORM_POSIX_SYSTEMCALLS_H

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

#include <string>

namespace ql::platform::posix::sys {

// ---- Descriptors and file contents --------------------------------------------
int Open(const char *path, int flags, mode_t mode = 0) noexcept;             // posix.open
int OpenAt(int dirFd, const char *name, int flags, mode_t mode = 0) noexcept; // posix.openat
int Close(int fd) noexcept;                                                  // posix.close
ssize_t Read(int fd, void *buf, size_t count) noexcept;                      // posix.read
ssize_t PRead(int fd, void *buf, size_t count, off_t offset) noexcept;       // posix.pread
ssize_t PWrite(int fd, const void *buf, size_t count, off_t offset) noexcept; // posix.pwrite
off_t LSeek(int fd, off_t offset, int whence) noexcept;                      // posix.lseek
int FTruncate(int fd, off_t length) noexcept;                                // posix.ftruncate
int FDataSync(int fd) noexcept;                                              // posix.fdatasync
int SyncFs(int fd) noexcept;                                                 // posix.syncfs
// Directory entries in the kernel's dirent64 form.
long GetDents(int dirFd, void *buf, size_t size) noexcept;                   // posix.getdents

// ---- Items ----------------------------------------------------------------------
int Stat(const char *path, struct stat *st) noexcept;                        // posix.stat
int LStat(const char *path, struct stat *st) noexcept;                       // posix.lstat
int FStat(int fd, struct stat *st) noexcept;                                 // posix.fstat
int FStatAt(int dirFd, const char *name, struct stat *st, int flags) noexcept; // posix.fstatat
int Mkdir(const char *path, mode_t mode) noexcept;                           // posix.mkdir
int Rmdir(const char *path) noexcept;                                        // posix.rmdir
int Unlink(const char *path) noexcept;                                       // posix.unlink
int Rename(const char *from, const char *to) noexcept;                       // posix.rename
int Chmod(const char *path, mode_t mode) noexcept;                           // posix.chmod
int Access(const char *path, int mode) noexcept;                             // posix.access
// The link's target into out (whole, however long); the length or -1.
ssize_t ReadLink(const char *path, std::string &out);                         // posix.readlink
// The canonical absolute path into out: 0 or -1.
int RealPath(const char *path, std::string &out);                            // posix.realpath
// The working directory into out: 0 or -1.
int GetCwd(std::string &out);                                                // posix.getcwd

// ---- Sockets ----------------------------------------------------------------------
int Socket(int domain, int type, int protocol) noexcept;                     // posix.socket
int Bind(int fd, const sockaddr *addr, socklen_t len) noexcept;              // posix.bind
int Listen(int fd, int backlog) noexcept;                                    // posix.listen
int Accept(int fd, int flags) noexcept;                                      // posix.accept
int Connect(int fd, const sockaddr *addr, socklen_t len) noexcept;           // posix.connect
ssize_t Send(int fd, const void *buf, size_t count, int flags) noexcept;     // posix.send
ssize_t Recv(int fd, void *buf, size_t count, int flags) noexcept;           // posix.recv
int Shutdown(int fd, int how) noexcept;                                      // posix.shutdown
int SetSockOpt(int fd, int level, int name, const void *value, socklen_t len) noexcept; // posix.setsockopt
int GetSockOpt(int fd, int level, int name, void *value, socklen_t *len) noexcept;      // posix.getsockopt
// Waits for events on the descriptors; EINTR is not retried (the caller
// counts its own time).
int Poll(pollfd *fds, nfds_t count, int timeoutMs) noexcept;                 // posix.poll

// ---- Processes, time, libraries --------------------------------------------------
// posix_spawn: 0, or the error number (not errno).
int Spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
          const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) noexcept; // posix.spawn
pid_t WaitPid(pid_t pid, int *status, int options) noexcept;                 // posix.waitpid
// waitid: 0 or -1 (with WNOWAIT, a child that ended is told of, not reaped).
int WaitId(idtype_t type, id_t id, siginfo_t *info, int options) noexcept;   // posix.waitid
// sigaction: 0 or -1.
int SigAction(int signal, const struct sigaction *action, struct sigaction *old) noexcept; // posix.sigaction
int Kill(pid_t pid, int signal) noexcept;                                    // posix.kill
int NanoSleep(const timespec *duration) noexcept;                            // posix.nanosleep
int SchedYield() noexcept;                                                   // posix.sched_yield
// dlopen/dlclose; a failed open gives null and DlError() says why.
void *DlOpen(const char *path, int flags) noexcept;                          // posix.dlopen
int DlClose(void *handle) noexcept;                                          // posix.dlclose
// The loader's message for the last failure on this thread (dlerror), or,
// for an injected one, the injected errno's text. Null when none.
const char *DlError() noexcept;

} // namespace ql::platform::posix::sys

#endif

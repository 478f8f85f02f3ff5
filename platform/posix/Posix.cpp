// The seam's result-code helpers over the system calls, the errors tests
// inject for a path, and the seam's public C calls.
#include "platform/posix/Posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/core/Internal.h"
#include "platform/posix/PosixCalls.h"
#include "platform/posix/SystemCalls.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::posix {

namespace {
// One injected error. ops is a bit set matched against an Op by AND, and path is compared whole.
struct Fault {
  std::string path;
  int ops;
  OSErr err;
};
// any lets InjectedError skip the mutex when nothing is injected. It is set and cleared under the
// lock.
struct Faults {
  std::mutex lock;
  std::vector<Fault> list;
  std::atomic<bool> any{false};
};
Faults &F() {
  // The registry is allocated once and never deleted, so it is never destroyed at exit.
  static Faults *f = new Faults;
  return *f;
}

} // namespace

// Closes only a valid descriptor, then stores -1, so a second Reset closes nothing.
void UniqueFd::Reset() {
  if (fd_ >= 0)
    sys::Close(fd_);
  fd_ = -1;
}

OSErr InjectedError(std::string_view path, Op op) noexcept {
  Faults &f = F();
  if (!f.any.load(std::memory_order_relaxed))
    return noErr;
  std::lock_guard g(f.lock);
  // The first matching fault, in the order injected, wins. Paths must match exactly.
  for (const Fault &fault : f.list)
    if ((fault.ops & int(op)) && fault.path == path)
      return fault.err;
  return noErr;
}

OSErr OpenDirectory(const std::string &path, UniqueFd &out) {
  int fd = sys::Open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return errno == ENOENT || errno == ENOTDIR ? dirNFErr : ErrnoToOSErr(errno);
  out = UniqueFd(fd);
  return noErr;
}

OSErr OpenDirectoryAt(int dirFd, const std::string &dirPath, const std::string &name, bool followLink,
                      UniqueFd &out) {
  // The fault is looked up by the joined path, while the open itself is relative to dirFd.
  if (OSErr e = InjectedError(JoinPath(dirPath, name), Op::Lookup))
    return e;
  const int fd = sys::OpenAt(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0)
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? dirNFErr : ErrnoToOSErr(errno);
  out = UniqueFd(fd);
  return noErr;
}

OSErr StatAt(int dirFd, const std::string &dirPath, const std::string &name, struct stat &st, bool followLinks) {
  if (OSErr e = InjectedError(JoinPath(dirPath, name), Op::Lookup))
    return e;
  if (sys::FStatAt(dirFd, name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) < 0)
    return ErrnoToOSErr(errno);
  return noErr;
}

OSErr Stat(const std::string &path, struct stat &st, bool followLinks) {
  if (OSErr e = InjectedError(path, Op::Lookup))
    return e;
  int r = followLinks ? sys::Stat(path.c_str(), &st) : sys::LStat(path.c_str(), &st);
  return r < 0 ? ErrnoToOSErr(errno) : noErr;
}

OSErr FStat(int fd, struct stat &st) {
  return sys::FStat(fd, &st) < 0 ? ErrnoToOSErr(errno) : noErr;
}

OSErr ReadDirectory(int dirFd, const std::string &dirPath, std::vector<DirEntry> &out) {
  if (OSErr e = InjectedError(dirPath, Op::List))
    return e;
  out.clear();
  // Rewinds, so repeated listings of one descriptor start from the top. After a later failure, out
  // keeps the entries read so far.
  if (sys::LSeek(dirFd, 0, SEEK_SET) < 0)
    return ErrnoToOSErr(errno);
  // getdents64 straight into a buffer: no DIR stream to allocate per read.
  alignas(8) char buf[32768];
  for (;;) {
    long n = sys::GetDents(dirFd, buf, sizeof buf);
    if (n < 0)
      return ErrnoToOSErr(errno);
    if (n == 0)
      break;
    for (long pos = 0; pos < n;) {
      auto *d = reinterpret_cast<struct dirent64 *>(buf + pos);
      // Records vary in length, so pos advances by each record's d_reclen; "." and ".." are
      // skipped.
      pos += d->d_reclen;
      const char *nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0)))
        continue;
      out.push_back(DirEntry{std::string(nm), ino_t(d->d_ino), d->d_type});
    }
  }
  return noErr;
}

namespace {
OSErr ReadAll(int fd, std::string &out, size_t limit) {
  // guard owns fd, so it is closed on every return. E.g. with limit 4096, a 4097-byte file reads
  // 4096 bytes, then 1 more, and fails with ioErr.
  UniqueFd guard(fd);
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = sys::Read(fd, buf, sizeof buf);
    if (n < 0)
      return ErrnoToOSErr(errno);
    if (n == 0)
      break;
    out.append(buf, size_t(n));
    if (out.size() > limit)
      return ioErr;
  }
  return noErr;
}
} // namespace

OSErr ReadFileAt(int dirFd, const std::string &name, std::string &out, size_t limit) {
  // O_NOFOLLOW refuses a symlink as the last component, which ReadFile allows.
  const int fd = sys::OpenAt(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW);
  return fd < 0 ? ErrnoToOSErr(errno) : ReadAll(fd, out, limit);
}

OSErr ReadFile(const std::string &path, std::string &out, size_t limit) {
  const int fd = sys::Open(path.c_str(), O_RDONLY);
  return fd < 0 ? ErrnoToOSErr(errno) : ReadAll(fd, out, limit);
}

OSErr OpenFile(const std::string &path, int flags, int mode, UniqueFd &out) {
  int fd = sys::Open(path.c_str(), flags, mode_t(mode));
  if (fd < 0)
    return ErrnoToOSErr(errno);
  out = UniqueFd(fd);
  return noErr;
}

OSErr PRead(int fd, void *buf, size_t count, UInt64 offset, size_t &done) {
  done = 0;
  auto *p = static_cast<char *>(buf);
  // pread may return fewer bytes than asked, so it loops. A 0 return is end of file, so done <
  // count with noErr means the file was short.
  while (done < count) {
    ssize_t n = sys::PRead(fd, p + done, count - done, off_t(offset + done));
    if (n < 0)
      return ErrnoToOSErr(errno);
    if (n == 0)
      break;
    done += size_t(n);
  }
  return noErr;
}

OSErr PWrite(int fd, const void *buf, size_t count, UInt64 offset) {
  auto *p = static_cast<const char *>(buf);
  size_t done = 0;
  while (done < count) {
    ssize_t n = sys::PWrite(fd, p + done, count - done, off_t(offset + done));
    if (n < 0)
      return ErrnoToOSErr(errno);
    // A write of zero bytes would make the loop spin, so it becomes ioErr.
    if (n == 0)
      return ioErr;
    done += size_t(n);
  }
  return noErr;
}

OSErr FTruncate(int fd, UInt64 size) {
  return sys::FTruncate(fd, off_t(size)) < 0 ? ErrnoToOSErr(errno) : noErr;
}

// fdatasync flushes the data but may leave metadata that is not needed to read it.
OSErr FSync(int fd) { return sys::FDataSync(fd) < 0 ? ErrnoToOSErr(errno) : noErr; }

OSErr Rename(const std::string &from, const std::string &to) {
  return sys::Rename(from.c_str(), to.c_str()) < 0 ? ErrnoToOSErr(errno) : noErr;
}

OSErr Unlink(const std::string &path, bool directory) {
  int r = directory ? sys::Rmdir(path.c_str()) : sys::Unlink(path.c_str());
  return r < 0 ? ErrnoToOSErr(errno) : noErr;
}

OSErr Chmod(const std::string &path, mode_t mode) {
  return sys::Chmod(path.c_str(), mode) < 0 ? ErrnoToOSErr(errno) : noErr;
}

OSErr SyncFileSystem(int fd) { return sys::SyncFs(fd) < 0 ? ErrnoToOSErr(errno) : noErr; }

} // namespace ql::platform::posix

extern "C" {

void PlatformInjectFileError(const char *absolutePath, int op, OSErr err) noexcept {
  using namespace ql::platform::posix;
  if (absolutePath == nullptr)
    return;
  try {
    std::lock_guard g(F().lock);
    std::string p(absolutePath);
    // Trailing slashes are stripped, but a lone "/" is kept; e.g. "/a/b//" is stored as "/a/b".
    while (p.size() > 1 && p.back() == '/')
      p.pop_back();
    F().list.push_back({p, op, err});
    F().any = true;
  } catch (...) {
  }
}

void PlatformClearFileErrors(void) noexcept {
  using namespace ql::platform::posix;
  std::lock_guard g(F().lock);
  F().list.clear();
  F().any = false;
}

} // extern "C"

extern "C" int PlatformFTruncate(int fd, SInt64 length) noexcept {
  // Returns the raw system-call result, not an OSErr.
  return ql::platform::posix::sys::FTruncate(fd, off_t(length));
}

// Apple events between processes: the event directory, listening sockets,
// the transport AESend uses for other processes, and new instances for
// programs that do not listen.
//
// Wire format on a connection (big-endian):
//   request: 'QLEV' | version UInt16 = 1 | flags UInt16 (1: a reply is
//            wanted) | length UInt32 | the flattened event (AEFlattenDesc)
//   reply:   'QLRP' | version UInt16 = 1 | reserved UInt16 | result SInt32 |
//            length UInt32 | the flattened reply event (length 0: none)
// A request without a wanted reply gets no answer: the sender closes after
// writing, and the data waits in the socket until the listener serves it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Guards.h"
#include "platform/core/Internal.h"
#include "platform/posix/Posix.h"
#include "platform/processes/ProcessesInternal.h"

namespace ql::platform::proc {

namespace {

// The frame marks of the wire format. A request with a different mark or version is refused by
// ServeConnection; a reply with a different mark reads as a timeout in SendToSocket.
constexpr UInt32 kRequestMagic = ql::FourCC("QLEV");
constexpr UInt32 kReplyMagic = ql::FourCC("QLRP");
constexpr UInt16 kVersion = 1;
constexpr UInt16 kWantsReply = 1;
// The largest flattened event accepted either way, 64 MiB (64 shifted left by 20). A header naming
// more is refused before anything is allocated.
constexpr UInt32 kMaxEventBytes = 64u << 20;
// Per-socket send and receive timeouts, so a stalled peer ends a transfer instead of blocking it.
// The sender waits up to a minute for the reply because the listener runs the handler before
// answering.
constexpr int kIoTimeoutSeconds = 5;
constexpr int kReplyTimeoutSeconds = 60;

// The frame headers of the wire format above.
struct RequestHeader {
  // BigEndian fields, so the struct's bytes are the wire bytes: a header is copied whole into a
  // frame and read whole from the socket.
  BigEndian<UInt32> magic;
  BigEndian<UInt16> version, flags;
  BigEndian<UInt32> length;
};
// 4 + 2 + 2 + 4 bytes with no padding, the request header's size on the wire.
static_assert(sizeof(RequestHeader) == 12);
struct ReplyHeader {
  BigEndian<UInt32> magic;
  BigEndian<UInt16> version, reserved;
  BigEndian<SInt32> result;
  BigEndian<UInt32> length;
};
// 4 + 2 + 2 + 4 + 4 bytes with no padding, the reply header's size on the wire.
static_assert(sizeof(ReplyHeader) == 16);

// A frame: the header's bytes, then the body.
template <class Header> std::vector<UInt8> Frame(const Header &head, const std::vector<UInt8> &body) {
  std::vector<UInt8> frame(sizeof head);
  std::memcpy(frame.data(), &head, sizeof head);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// With SO_SNDTIMEO and SO_RCVTIMEO set, a send or recv that waits longer fails, and WriteAll or
// ReadAll then returns false.
void SetTimeouts(int fd, int sendSeconds, int receiveSeconds) {
  struct timeval snd = {sendSeconds, 0}, rcv = {receiveSeconds, 0};
  posix::sys::SetSockOpt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
  posix::sys::SetSockOpt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
}

bool WriteAll(int fd, const UInt8 *p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a peer that has closed give EPIPE instead of raising SIGPIPE in this
    // process.
    const ssize_t w = posix::sys::Send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0)
      return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool ReadAll(int fd, UInt8 *p, size_t n) {
  while (n > 0) {
    const ssize_t r = posix::sys::Recv(fd, p, n, 0);
    // 0 means the peer closed before n bytes arrived. That is a failure here, as is a timeout.
    if (r <= 0)
      return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

OSErr Flatten(const AEDesc &desc, std::vector<UInt8> &out) {
  // Asks for the flattened size first, then flattens into a buffer of exactly that size. A size of
  // 0 or less means desc is not something that can be flattened.
  Size size = AESizeOfFlattenedDesc(&desc);
  if (size <= 0)
    return errAENotAEDesc;
  out.resize(size_t(size));
  Size actual = 0;
  return OSErr(AEFlattenDesc(&desc, reinterpret_cast<Ptr>(out.data()), size, &actual));
}

// A directory only this user may enter: made when missing (when asked to),
// refused when it is something else (a link, another owner, open to others).
bool PrivateDir(const std::string &path, bool make) {
  // EEXIST is let through because the check below decides. The mode is narrowed by the umask,
  // which can only help the check pass.
  if (make && posix::sys::Mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st;
  // lstat rather than stat, so a symbolic link at path is refused, never followed. The directory
  // must belong to the effective user and grant nothing to group or others.
  return posix::sys::LStat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

OSErr SendToSocket(const std::string &path, const AppleEvent &event, AppleEvent *reply, SInt32 sendMode) {
  std::vector<UInt8> body;
  OSErr err = Flatten(event, body);
  if (err != noErr)
    return err;
  // Only the low two bits of sendMode choose the reply mode, and only kAEWaitReply reads an
  // answer; any other mode returns noErr once the frame is written.
  bool wantsReply = (sendMode & 3) == kAEWaitReply;
  RequestHeader request;
  request.magic = kRequestMagic;
  request.version = kVersion;
  request.flags = wantsReply ? kWantsReply : 0;
  request.length = UInt32(body.size());
  const std::vector<UInt8> frame = Frame(request, body);

  posix::UniqueFd sock(posix::sys::Socket(AF_UNIX, SOCK_STREAM, 0));
  if (!sock)
    return ErrnoToOSErr(errno);
  SetTimeouts(sock.get(), kIoTimeoutSeconds, kReplyTimeoutSeconds);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path is copied with its terminating NUL.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (posix::sys::Connect(sock.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
    return connectionInvalid;
  if (!WriteAll(sock.get(), frame.data(), frame.size()))
    return connectionInvalid;
  {
    State &s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Counted only once the whole frame has been written.
    ++s.counts[kPlatformProcessEventsSent];
  }
  if (!wantsReply)
    return noErr;
  // Closing the writing side tells the listener no more request bytes follow, while the socket
  // stays open to read the reply.
  posix::sys::Shutdown(sock.get(), SHUT_WR);
  ReplyHeader head;
  if (!ReadAll(sock.get(), reinterpret_cast<UInt8 *>(&head), sizeof head) || head.magic != kReplyMagic)
    return errAETimeout;
  // The listener's handler result; it is returned even when a reply event also comes back.
  OSErr result = OSErr(SInt32(head.result));
  UInt32 len = head.length;
  if (len > kMaxEventBytes)
    return errAECorruptData;
  if (len > 0) {
    std::vector<UInt8> data(len);
    if (!ReadAll(sock.get(), data.data(), len))
      return errAETimeout;
    if (reply != nullptr) {
      AEDesc got;
      err = OSErr(PlatformAEUnflattenDescSized(data.data(), Size(len), &got));
      if (err != noErr)
        return err;
      // The caller's old reply is disposed only after the new one has been unflattened, so a
      // failed unflatten leaves it as it was.
      AEDisposeDesc(reply);
      *reply = got;
    }
  }
  return result;
}

// Serves one connection: reads the event, dispatches it, answers when a
// reply is wanted. True when an event was dispatched.
bool ServeConnection(int fd) {
  // The connection gets a five-second timeout each way.
  SetTimeouts(fd, kIoTimeoutSeconds, kIoTimeoutSeconds);
  struct ucred cred{};
  socklen_t credLen = sizeof cred;
  // SO_PEERCRED gives the connecting process's credentials. Only a peer with this process's
  // effective user is served, and a refused connection is dropped before any byte is read.
  if (posix::sys::GetSockOpt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || cred.uid != geteuid())
    return false;
  RequestHeader head;
  if (!ReadAll(fd, reinterpret_cast<UInt8 *>(&head), sizeof head) || head.magic != kRequestMagic ||
      head.version != kVersion)
    return false;
  bool wantsReply = (head.flags & kWantsReply) != 0;
  UInt32 len = head.length;
  // A request always carries an event, so a length of 0 is refused, as is one over the limit,
  // before any allocation.
  if (len == 0 || len > kMaxEventBytes)
    return false;
  std::vector<UInt8> data(len);
  if (!ReadAll(fd, data.data(), len))
    return false;
  ql::ScopedDesc event, reply;
  if (PlatformAEUnflattenDescSized(data.data(), Size(len), &event.d) != noErr ||
      event.d.descriptorType != typeAppleEvent)
    return false;

  // Starts as kNoProcess; PSNForPID may replace it with the serial number of the peer's pid.
  ProcessSerialNumber sender{0, kNoProcess};
  PSNForPID(cred.pid, sender);
  SInt16 source = kAELocalProcess;
  // The sender's address and source are set here from the socket's credentials, over anything in
  // the event's bytes, so the handler sees where the event came from.
  AEPutAttributePtr(&event.d, keyOriginalAddressAttr, typeProcessSerialNumber, &sender, sizeof sender);
  AEPutAttributePtr(&event.d, keyEventSourceAttr, typeSInt16, &source, sizeof source);
  if (wantsReply) {
    ql::ScopedDesc address;
    SInt16 returnID = 0;
    // The reply carries the request's return ID so the sender can match it; it stays 0 when the
    // event has none.
    AEGetAttributePtr(&event.d, keyReturnIDAttr, typeSInt16, nullptr, &returnID, sizeof returnID, nullptr);
    // When this fails, reply stays empty and the answer goes out with length 0.
    if (AECreateDesc(typeProcessSerialNumber, &sender, sizeof sender, &address.d) == noErr)
      AECreateAppleEvent(kCoreEventClass, kAEAnswer, &address.d, returnID, kAnyTransactionID, &reply.d);
  }
  OSErr result = PlatformAEDispatchEvent(&event.d, wantsReply ? &reply.d : nullptr);
  {
    State &s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    ++s.counts[kPlatformProcessEventsReceived];
  }
  if (wantsReply) {
    // A failed handler that put no keyErrorNumber of its own gets the dispatch result added, so
    // the sender's reply event carries the error too.
    if (result != noErr && reply.d.descriptorType == typeAppleEvent) {
      Size size = 0;
      if (AESizeOfParam(&reply.d, keyErrorNumber, nullptr, &size) != noErr) {
        SInt16 e = result;
        AEPutParamPtr(&reply.d, keyErrorNumber, typeSInt16, &e, sizeof e);
      }
    }
    std::vector<UInt8> body;
    // With no reply event, or one that fails to flatten, only the result goes back, with length 0.
    if (reply.d.descriptorType != typeAppleEvent || Flatten(reply.d, body) != noErr)
      body.clear();
    ReplyHeader answer;
    answer.magic = kReplyMagic;
    answer.version = kVersion;
    answer.reserved = 0;
    answer.result = result;
    answer.length = UInt32(body.size());
    const std::vector<UInt8> frame = Frame(answer, body);
    // A failed write is not reported: the event has already been dispatched and counted.
    WriteAll(fd, frame.data(), frame.size());
  }
  return true;
}

// Registered with atexit; the socket is removed only while this process is listening.
void RemoveSocketAtExit() {
  State &s = S();
  if (s.listenFd >= 0 && !s.socketPath.empty())
    RemoveSocket(s.socketPath);
}

bool FileSpecOf(const std::string &path, FSSpec &spec) {
  FSRef ref;
  return FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) == noErr &&
         FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) == noErr;
}

} // namespace

std::string EventDirectory(OSErr &err, bool make) {
  err = noErr;
  const char *xdg = getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used; otherwise, or when its subdirectory fails the
  // privacy check, the per-user directory under /tmp is tried.
  if (xdg != nullptr && xdg[0] == '/') {
    std::string dir = std::string(xdg) + "/quillomat-events";
    if (PrivateDir(dir, make))
      return dir;
  }
  // The effective uid in the name keeps each user's events apart, for example
  // quillomat-events-1000 for uid 1000.
  std::string dir = "/tmp/quillomat-events-" + std::to_string(unsigned(geteuid()));
  if (PrivateDir(dir, make))
    return dir;
  // With make, permErr: the directory could not be made or is not private. Without, fnfErr: no
  // usable directory exists.
  err = make ? permErr : fnfErr;
  return {};
}

void RemoveSocket(const std::string &path) {
  posix::sys::Unlink(path.c_str());
  // The directory goes with its last socket (rmdir keeps one that is not
  // empty); the next listener makes it again.
  const size_t slash = path.rfind('/');
  // slash > 0 keeps the root from ever being passed to rmdir, for instance for a path "/x".
  if (slash != std::string::npos && slash > 0)
    posix::sys::Rmdir(path.substr(0, slash).c_str());
}

std::string SocketName(const ProcessSerialNumber &psn) {
  char name[64];
  // A serial number of {0, 5} gives "psn-0-5.sock"; two ten-digit numbers need 30 bytes, well
  // within the 64.
  std::snprintf(name, sizeof name, "psn-%u-%u.sock", unsigned(psn.highLongOfPSN), unsigned(psn.lowLongOfPSN));
  return name;
}

bool ListenerSocket(const ProcessSerialNumber &psn, std::string &path) {
  OSErr err;
  std::string dir = EventDirectory(err, false);
  if (dir.empty())
    return false;
  path = dir + "/" + SocketName(psn);
  struct stat st;
  // A socket file left behind by a process that has gone is not used: the target must also still
  // be alive.
  return posix::sys::LStat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && IsAlive(psn);
}

OSErr Transport(const ProcessSerialNumber *target, const AppleEvent *event, AppleEvent *reply, SInt32 sendMode) {
  if (target == nullptr || event == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    ProcessSerialNumber psn = Normalize(*target);
    std::string path;
    if (ListenerSocket(psn, path))
      return SendToSocket(path, *event, reply, sendMode);

    // A program that does not listen: only a child launched from here is
    // known well enough to be answered.
    std::string program;
    bool running = false;
    pid_t pid = 0;
    {
      State &s = S();
      std::lock_guard<std::recursive_mutex> guard(s.lock);
      Child *c = FindChild(s, psn);
      // A target that is alive but was not launched from here cannot be reached, so it gives
      // connectionInvalid; one that is gone gives procNotFound.
      if (c == nullptr)
        return IsAlive(psn) ? connectionInvalid : procNotFound;
      program = *c->appPath;
      // (Not reaped yet, a child that has ended still reads as not alive.)
      running = !c->exited && IsAlive(psn);
      pid = c->pid;
    }
    bool odoc = false;
    std::vector<std::string> docs;
    OSErr err = DocumentsOfEvent(*event, odoc, docs);
    if (err != noErr)
      return err;
    // Apart from opening documents, only a quit can be served without a listener: it sends SIGTERM
    // to a running child and gives noErr even when the child had already ended.
    if (!odoc) {
      OSType cls = 0, id = 0;
      // A missing attribute leaves 0, which matches no event class, so the event is refused.
      AEGetAttributePtr(event, keyEventClassAttr, typeType, nullptr, &cls, sizeof cls, nullptr);
      AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &id, sizeof id, nullptr);
      if (cls == kCoreEventClass && id == kAEQuitApplication) {
        if (running)
          posix::sys::Kill(pid, SIGTERM);
        return noErr;
      }
      return connectionInvalid;
    }

    // A new instance of the program with the documents.
    LogEntry entry;
    PlatformLaunchRecord &r = entry.record;
    r.forEvent = true;
    r.launchBlockID = extendedBlock;
    r.launchEPBLength = extendedBlockLen;
    // The new instance is launched to run on, without taking the foreground.
    r.launchControlFlags = launchContinue | launchDontSwitch;
    r.hadAppSpec = FileSpecOf(program, r.appSpec);
    Flatten(*event, entry.params);
    ProcessSerialNumber started{};
    err = Spawn(program, docs, r.launchControlFlags, std::move(entry), started);
    if (err != noErr)
      return err;
    State &s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The child is looked up again rather than reusing the pointer found earlier, as the lock was
    // released in between.
    if (Child *c = FindChild(s, psn))
      c->replacedBy = started;
    return noErr;
  });
}

} // namespace ql::platform::proc

using namespace ql::platform::proc;
using ql::platform::Barrier;
using ql::platform::ErrnoToOSErr;
namespace posix = ql::platform::posix;

extern "C" {

OSErr PlatformEventDirectory(char *buffer, UInt32 size) noexcept {
  if (buffer == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    OSErr err;
    std::string dir = EventDirectory(err, true);
    if (dir.empty())
      return err;
    // The size includes the NUL: a 20-character directory needs a buffer of at least 21 bytes.
    if (dir.size() + 1 > size)
      return errFSNameTooLong;
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return noErr;
  });
}

OSErr PlatformListenForEvents(void) noexcept {
  return Barrier([&]() -> OSErr {
    State &s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Already listening: a repeated call changes nothing.
    if (s.listenFd >= 0)
      return noErr;
    // Another process's last listener may remove the directory between
    // making it and binding: then it is made again, once.
    posix::UniqueFd fd;
    std::string path;
    for (int attempt = 0;; ++attempt) {
      OSErr err;
      const std::string dir = EventDirectory(err, true);
      if (dir.empty())
        return err;
      path = dir + "/" + SocketName(SelfPSN());
      sockaddr_un addr{};
      // The path with its NUL must fit in sun_path, or binding could not name it.
      if (path.size() + 1 > sizeof addr.sun_path)
        return bdNamErr;
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      // Non-blocking, so PlatformServeEvents's accept loop ends with EAGAIN once no connection
      // waits, instead of blocking.
      fd = posix::UniqueFd(posix::sys::Socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
      if (!fd)
        return ErrnoToOSErr(errno);
      posix::sys::Unlink(path.c_str()); // our own serial number: a leftover can only be stale
      // Bind, then restrict the socket file to the owner, then listen; any step that fails falls
      // through to the cleanup below.
      if (posix::sys::Bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
          posix::sys::Chmod(path.c_str(), 0600) == 0 && posix::sys::Listen(fd.get(), 64) == 0)
        break;
      // errno is saved before Reset and RemoveSocket, whose calls can overwrite it.
      const int e = errno;
      fd.Reset();
      RemoveSocket(path);
      // Only ENOENT, the directory removed between making and binding, is retried, and only once:
      // the first attempt retries, the second returns the error.
      if (e != ENOENT || attempt > 0)
        return ErrnoToOSErr(e);
    }
    // The descriptor now belongs to the shared state; PlatformStopListeningForEvents closes it.
    s.listenFd = fd.Release();
    s.socketPath = path;
    // The exit hook is registered once per process, however often listening is stopped and started
    // again.
    static bool registered = false;
    if (!registered) {
      atexit(RemoveSocketAtExit);
      registered = true;
    }
    return noErr;
  });
}

void PlatformStopListeningForEvents(void) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.listenFd < 0)
    return;
  // Closes the listener, then removes its socket and, if it was the last one, its directory; the
  // reset state lets a later call listen again.
  posix::sys::Close(s.listenFd);
  RemoveSocket(s.socketPath);
  s.listenFd = -1;
  s.socketPath.clear();
}

// -1 while not listening, so a caller can tell before polling it.
int PlatformEventListenerFD(void) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.listenFd;
}

OSErr PlatformServeEvents(SInt32 timeoutMs, SInt32 *handled) noexcept {
  if (handled)
    *handled = 0;
  return Barrier([&]() -> OSErr {
    // The descriptor is read under the lock, but polling and serving happen without holding it.
    int fd = PlatformEventListenerFD();
    if (fd < 0)
      return connectionInvalid;
    pollfd p{fd, POLLIN, 0};
    // An interrupted or failed wait just goes on to take what is there.
    posix::sys::Poll(&p, 1, timeoutMs < 0 ? -1 : int(timeoutMs));
    SInt32 count = 0;
    for (;;) {
      const int conn = posix::sys::Accept(fd, 0);
      if (conn < 0) {
        // A client that gave up before being accepted; the loop goes on to the next one.
        if (errno == ECONNABORTED)
          continue;
        break; // EAGAIN: nothing more waits
      }
      // Each accepted connection is closed when its iteration ends, whether or not it was served.
      ql::platform::posix::UniqueFd guard(conn);
      if (ServeConnection(conn))
        ++count;
    }
    if (handled)
      *handled = count;
    return noErr;
  });
}

} // extern "C"

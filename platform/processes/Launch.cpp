// Launching applications with posix_spawn, the documents of an
// open-documents event as their arguments.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Guards.h"
#include "platform/core/Internal.h"
#include "platform/files/FilesInternal.h"
#include "platform/posix/SystemCalls.h"
#include "platform/processes/ProcessesInternal.h"


namespace ql::platform::proc {

namespace {

// The flattened-event header: magic 'QLAE', version, reserved, total length.
constexpr size_t kFlatHeader = 12;
constexpr UInt32 kFlatMagic = ql::FourCC("QLAE");
// Launch parameters larger than this are refused as corrupt.
constexpr UInt32 kMaxParameters = 64u << 20;

} // namespace

OSErr DocumentsOfEvent(const AppleEvent &event, bool &isOpenDocuments, std::vector<std::string> &paths) {
  isOpenDocuments = false;
  paths.clear();
  OSType cls = 0, id = 0;
  OSErr err = AEGetAttributePtr(&event, keyEventClassAttr, typeType, nullptr, &cls, sizeof cls, nullptr);
  if (err == noErr)
    err = AEGetAttributePtr(&event, keyEventIDAttr, typeType, nullptr, &id, sizeof id, nullptr);
  if (err != noErr)
    return err;
  if (cls != kCoreEventClass || id != kAEOpenDocuments)
    return noErr;
  isOpenDocuments = true;
  ql::ScopedDesc list;
  err = AEGetParamDesc(&event, keyDirectObject, typeAEList, &list.d);
  if (err == errAEDescNotFound)
    return noErr; // an open-documents event without documents
  if (err != noErr)
    return err;
  SInt32 count = 0;
  if ((err = AECountItems(&list.d, &count)) != noErr)
    return err;
  for (SInt32 i = 1; i <= count; ++i) {
    FSRef ref;
    err = AEGetNthPtr(&list.d, i, typeFSRef, nullptr, nullptr, &ref, sizeof ref, nullptr);
    std::string path;
    if (err == noErr)
      err = ql::platform::files::PathOfRef(ref, path);
    if (err != noErr)
      return err;
    paths.push_back(std::move(path));
  }
  return noErr;
}

namespace {

// When the system refuses a new process and no child of ours runs whose end
// would free one, the launch pauses this long, doubling, this many times.
constexpr long kFirstBackoffNs = 10 * 1000 * 1000;
constexpr int kBackoffTries = 6; // 10 + 20 + ... + 320 ms: 0.63 s in all

// One posix_spawn of ARGV[0] with default signal dispositions and nothing
// blocked, whatever this process has set up for itself: 0 or the error.
int SpawnOnce(pid_t &pid, std::vector<char *> &argv) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix::sys::Spawn(&pid, argv[0], nullptr, &attr, argv.data(), nullptr);
  posix_spawnattr_destroy(&attr);
  return rc;
}

} // namespace

OSErr Spawn(const std::string &program, const std::vector<std::string> &args, UInt16 controlFlags, LogEntry entry,
            ProcessSerialNumber &out) {
  State &s = S();
  std::unique_lock<std::recursive_mutex> guard(s.lock);
  // Under a job limit, a place first (the children that ended are reaped
  // on the way; otherwise the next list or wait reaps them).
  while (s.jobLimit > 0 && s.running >= s.jobLimit && WaitForAChildToEnd(s, guard)) {
  }

  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int backoffs = 0;
  long backoffNs = kFirstBackoffNs;
  int rc;
  for (;;) {
    rc = SpawnOnce(pid, argv);
    if (rc == ENOEXEC && !entry.record.byShell) {
      // No "#!" line: the shell runs it, as execvp would have it.
      static char shell[] = "/bin/sh";
      argv.insert(argv.begin(), shell);
      entry.record.byShell = true;
      continue;
    }
    if (rc != EAGAIN)
      break;
    // The process limit: a child of ours that ends frees a place; with none
    // running, the place can only come from elsewhere, so pause a little,
    // a few times at most.
    if (!WaitForAChildToEnd(s, guard)) {
      if (backoffs++ == kBackoffTries)
        break;
      guard.unlock();
      struct timespec pause = {backoffNs / 1000000000L, backoffNs % 1000000000L};
      posix::sys::NanoSleep(&pause);
      guard.lock();
      backoffNs *= 2;
    }
    ++entry.record.retries;
  }

  entry.program = program;
  entry.args = args;
  entry.record.argumentCount = SInt32(args.size());
  OSErr err = rc == 0 ? noErr : (rc == EACCES || rc == ENOEXEC ? permErr : ErrnoToOSErr(rc));
  ProcessSerialNumber psn{};
  if (err == noErr) {
    // The child cannot be reaped before we do, so its /proc entry is there
    // even when it has already exited.
    ProcStat st;
    UInt64 start = ReadStat(pid, st) ? st.startTicks : 0;
    psn = ProcessSerialNumber{UInt32(pid), UInt32(start & 0xFFFFFFFFu)};
    Child c;
    c.pid = pid;
    c.psn = psn;
    c.appPath = std::make_shared<const std::string>(program);
    AddChild(s, std::move(c));
    ++s.counts[kPlatformProcessLaunches];
    if (entry.record.forEvent)
      ++s.counts[kPlatformProcessNewInstances];
    if ((controlFlags & launchDontSwitch) == 0) {
      s.front = psn;
      s.frontSet = true;
      ++s.counts[kPlatformProcessFrontChanges];
    }
    out = psn;
  }
  entry.record.process = psn;
  entry.record.pid = err == noErr ? SInt32(pid) : 0;
  entry.record.result = err;
  entry.record.startError = rc;
  LogEntry &stored = AppendLog(s, std::move(entry));
  stored.record.programPath = stored.program.c_str();
  stored.record.parametersSize = Size(stored.params.size());
  stored.record.parameters = stored.params.empty() ? nullptr : stored.params.data();
  return err;
}

} // namespace ql::platform::proc

using namespace ql::platform::proc;
using ql::platform::Barrier;
namespace posix = ql::platform::posix;

extern "C" {

OSErr LaunchApplication(LaunchPBPtr pb) noexcept {
  if (pb == nullptr || pb->launchBlockID != extendedBlock || pb->launchEPBLength < extendedBlockLen ||
      pb->launchAppSpec == nullptr)
    return paramErr;
  EnsureHooks();
  return Barrier([&]() -> OSErr {
    LogEntry entry;
    PlatformLaunchRecord &r = entry.record;
    r.launchBlockID = pb->launchBlockID;
    r.launchEPBLength = pb->launchEPBLength;
    r.launchFileFlags = pb->launchFileFlags;
    r.launchControlFlags = pb->launchControlFlags;
    r.hadAppSpec = true;
    r.appSpec = *pb->launchAppSpec;

    // The documents of the event in the parameters.
    std::vector<std::string> docs;
    if (pb->launchAppParameters != nullptr) {
      const UInt8 *p = reinterpret_cast<const UInt8 *>(pb->launchAppParameters);
      if (ql::LoadBE32(p) != kFlatMagic)
        return errAECorruptData;
      UInt32 total = ql::LoadBE32(p + 8);
      if (total < kFlatHeader || total > kMaxParameters)
        return errAECorruptData;
      entry.params.assign(p, p + total);
      ql::ScopedDesc event;
      OSErr err = PlatformAEUnflattenDescSized(p, Size(total), &event.d);
      if (err == noErr && event.d.descriptorType != typeAppleEvent)
        err = errAECorruptData;
      bool odoc = false;
      if (err == noErr)
        err = DocumentsOfEvent(event.d, odoc, docs);
      if (err != noErr)
        return err;
    }

    // The program: an existing file, not a folder.
    FSRef ref;
    OSErr err = FSpMakeFSRef(pb->launchAppSpec, &ref);
    std::string program;
    if (err == noErr)
      err = ql::platform::files::PathOfRef(ref, program);
    if (err != noErr)
      return err;
    struct stat st;
    if (posix::sys::Stat(program.c_str(), &st) != 0)
      return fnfErr;
    if (S_ISDIR(st.st_mode))
      return fnfErr;

    ProcessSerialNumber psn{};
    err = Spawn(program, docs, pb->launchControlFlags, std::move(entry), psn);
    if (err == noErr) {
      pb->launchProcessSN = psn;
      pb->launchPreferredSize = pb->launchMinimumSize = pb->launchAvailableSize = 0;
    }
    return err;
  });
}

} // extern "C"

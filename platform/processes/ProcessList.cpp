// The process list: this process and the others it knows of (those that
// listen for events and the children launched from here), in serial-number
// order, the snapshot of it that one search walks, and the application path
// of each.
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/Internal.h"
#include "platform/posix/Posix.h"
#include "platform/processes/ProcessesInternal.h"

namespace ql::platform::proc {

namespace {

std::string ExePath(pid_t pid) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/exe", int(pid));
  std::string path;
  if (posix::sys::ReadLink(link, path) <= 0)
    return {};
  // A program replaced on disk while it runs reads as "PATH (deleted)".
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0 &&
      posix::sys::Access(path.c_str(), F_OK) != 0)
    path.resize(path.size() - deleted.size());
  return path;
}

bool ParseSocketName(const char *name, ProcessSerialNumber &psn) {
  unsigned hi = 0, lo = 0;
  int used = 0;
  if (std::sscanf(name, "psn-%u-%u.sock%n", &hi, &lo, &used) != 2 || name[used] != '\0')
    return false;
  psn = ProcessSerialNumber{UInt32(hi), UInt32(lo)};
  return psn.highLongOfPSN != 0;
}

} // namespace

// This process first, then the others ordered by serial number (lock held).
std::vector<Entry> ListLocked(State &s) {
  // (A child that has ended in the last few milliseconds may still be
  // listed; its information then reads as not found, as it would had it
  // ended just after the list was read.)
  ReapNowAndThenLocked(s);
  std::vector<Entry> list;
  Entry self;
  self.psn = SelfPSN();
  self.listening = s.listenFd >= 0;
  list.push_back(self);

  // The listeners, then the running children; sorted, a child that also
  // listens becomes one entry.
  std::vector<Entry> others;
  others.reserve(size_t(std::max<SInt32>(s.running, 0)));
  OSErr err = noErr;
  std::string dir = EventDirectory(err, false);
  if (!dir.empty()) {
    posix::UniqueFd d;
    std::vector<posix::DirEntry> entries;
    if (posix::OpenDirectory(dir, d) == noErr && posix::ReadDirectory(d.get(), dir, entries) == noErr) {
      for (const posix::DirEntry &e : entries) {
        ProcessSerialNumber psn;
        if (!ParseSocketName(e.name.c_str(), psn) || SamePSN(psn, self.psn))
          continue;
        if (!IsAlive(psn)) {
          // The socket of a process that ended without removing it.
          struct stat st;
          const std::string path = posix::JoinPath(dir, e.name);
          if (posix::sys::LStat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            posix::sys::Unlink(path.c_str());
          continue;
        }
        Entry en;
        en.psn = psn;
        en.listening = true;
        others.push_back(std::move(en));
      }
    }
  }
  for (const Child &c : s.children) {
    if (c.exited)
      continue;
    Entry en;
    en.psn = c.psn;
    en.appPath = c.appPath;
    others.push_back(std::move(en));
  }
  // (Children come in launch order, mostly in order already.)
  auto less = [](const Entry &a, const Entry &b) { return PSNLess(a.psn, b.psn); };
  if (!std::is_sorted(others.begin(), others.end(), less))
    std::stable_sort(others.begin(), others.end(), less);
  for (Entry &en : others) {
    if (list.size() > 1 && SamePSN(list.back().psn, en.psn)) {
      list.back().listening = list.back().listening || en.listening;
      if (en.appPath)
        list.back().appPath = en.appPath;
      continue;
    }
    list.push_back(std::move(en));
  }
  return list;
}

namespace {

// How long a snapshot serves a search that is still going on.
constexpr UInt64 kSnapshotLifetimeMs = 1000;

} // namespace

const std::vector<Entry> &SnapshotLocked(State &s, bool fresh) {
  State::Snapshot &snap = s.snapshot;
  const UInt64 now = NowMs();
  if (fresh || snap.takenMs == 0 || snap.generation != s.generation || now - snap.takenMs > kSnapshotLifetimeMs) {
    snap.list = ListLocked(s);
    snap.generation = s.generation;
    snap.takenMs = now;
  }
  return snap.list;
}

const Entry *Find(const std::vector<Entry> &list, const ProcessSerialNumber &psn) {
  if (list.empty())
    return nullptr;
  if (SamePSN(list.front().psn, psn))
    return &list.front();
  // After this process, the list is in order.
  auto it = std::lower_bound(list.begin() + 1, list.end(), psn,
                             [](const Entry &e, const ProcessSerialNumber &p) { return PSNLess(e.psn, p); });
  return it != list.end() && SamePSN(it->psn, psn) ? &*it : nullptr;
}

bool EntryOf(const ProcessSerialNumber &psn, Entry &out) {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const Entry *e = Find(SnapshotLocked(s, false), psn);
  if (e == nullptr) // it may have come since the snapshot
    e = Find(SnapshotLocked(s, true), psn);
  // A process that has ended since the snapshot is no longer in the list
  // (a child of ours may not be reaped yet: it is not alive either).
  if (e == nullptr || (!SamePSN(e->psn, SelfPSN()) && !IsAlive(e->psn)))
    return false;
  out = *e;
  return true;
}

std::string AppPathOf(const Entry &e) { return e.appPath ? *e.appPath : ExePath(pid_t(e.psn.highLongOfPSN)); }

namespace {

OSErr CopyPath(const std::string &path, char *buffer, UInt32 size) {
  if (buffer == nullptr)
    return paramErr;
  if (path.size() + 1 > size)
    return errFSNameTooLong;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return noErr;
}

} // namespace

} // namespace ql::platform::proc

using namespace ql::platform::proc;
using ql::platform::Barrier;

extern "C" {

OSErr GetNextProcess(ProcessSerialNumber *PSN) noexcept {
  if (PSN == nullptr)
    return paramErr;
  if (PSN->highLongOfPSN == 0 && PSN->lowLongOfPSN == kSystemProcess)
    return paramErr;
  return Barrier([&]() -> OSErr {
    State &s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The first step of a search reads the table; the steps after it walk
    // that snapshot.
    const bool first = PSN->highLongOfPSN == 0 && PSN->lowLongOfPSN == kNoProcess;
    const std::vector<Entry> &list = SnapshotLocked(s, first);
    if (first) {
      *PSN = list.front().psn;
      return noErr;
    }
    ProcessSerialNumber from = Normalize(*PSN);
    if (SamePSN(from, list.front().psn)) {
      if (list.size() < 2)
        return procNotFound;
      *PSN = list[1].psn;
      return noErr;
    }
    // The others are in order: the first one after FROM.
    auto next = std::upper_bound(list.begin() + 1, list.end(), from,
                                 [](const ProcessSerialNumber &a, const Entry &e) { return PSNLess(a, e.psn); });
    if (next == list.end())
      return procNotFound;
    *PSN = next->psn;
    return noErr;
  });
}

OSErr PlatformGetProcessApplicationPath(const ProcessSerialNumber *psn, char *buffer, UInt32 size) noexcept {
  if (psn == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    Entry e;
    if (!EntryOf(Normalize(*psn), e))
      return procNotFound;
    std::string path = AppPathOf(e);
    if (path.empty())
      return fnfErr;
    return CopyPath(path, buffer, size);
  });
}

} // extern "C"

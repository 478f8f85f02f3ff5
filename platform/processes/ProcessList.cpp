// The process list: this process and the others it knows of (those that
// listen for events and the children launched from here), in serial-number
// order, and the application path of each.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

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
  ReapLocked(s);
  std::vector<Entry> list;
  Entry self;
  self.psn = SelfPSN();
  self.listening = s.listenFd >= 0;
  list.push_back(self);

  std::map<std::pair<UInt32, UInt32>, Entry> others;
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
        others[{psn.highLongOfPSN, psn.lowLongOfPSN}] = en;
      }
    }
  }
  for (const Child &c : s.children) {
    if (c.exited)
      continue;
    Entry &en = others[{c.psn.highLongOfPSN, c.psn.lowLongOfPSN}];
    en.psn = c.psn;
    en.appPath = c.appPath;
  }
  for (auto &kv : others)
    list.push_back(kv.second);
  return list;
}

const Entry *Find(const std::vector<Entry> &list, const ProcessSerialNumber &psn) {
  for (const Entry &e : list)
    if (SamePSN(e.psn, psn))
      return &e;
  return nullptr;
}

std::string AppPathOf(const Entry &e) { return e.appPath.empty() ? ExePath(pid_t(e.psn.highLongOfPSN)) : e.appPath; }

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
    std::vector<Entry> list = ListLocked(s);
    if (PSN->highLongOfPSN == 0 && PSN->lowLongOfPSN == kNoProcess) {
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
    for (size_t i = 1; i < list.size(); ++i) {
      if (PSNLess(from, list[i].psn)) {
        *PSN = list[i].psn;
        return noErr;
      }
    }
    return procNotFound;
  });
}

OSErr PlatformGetProcessApplicationPath(const ProcessSerialNumber *psn, char *buffer, UInt32 size) noexcept {
  if (psn == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    State &s = S();
    std::vector<Entry> list;
    {
      std::lock_guard<std::recursive_mutex> guard(s.lock);
      list = ListLocked(s);
    }
    const Entry *e = Find(list, Normalize(*psn));
    if (e == nullptr)
      return procNotFound;
    std::string path = AppPathOf(*e);
    if (path.empty())
      return fnfErr;
    return CopyPath(path, buffer, size);
  });
}

} // extern "C"

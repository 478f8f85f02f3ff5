// The process list, process information and the front process.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/core/Internal.h"
#include "platform/posix/Posix.h"
#include "platform/processes/ProcessesInternal.h"

namespace ql::platform::proc {

namespace {

struct Entry {
  ProcessSerialNumber psn{};
  std::string appPath; // empty: /proc/PID/exe
  bool listening = false;
};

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
  std::string dir = EventDirectory(err);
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

// The catalog's Finder information of a file is its FInfo, in host order.
FInfo FinderInfoOf(const FSCatalogInfo &cat) {
  FInfo fi;
  std::memcpy(&fi, cat.finderInfo, sizeof fi);
  return fi;
}

// Offsets of the fields in the original 32-bit layout of ProcessInfoRec.
enum : UInt32 {
  kEndName = 8,
  kEndNumber = 16,
  kEndType = 20,
  kEndSignature = 24,
  kEndMode = 28,
  kEndLocation = 32,
  kEndSize = 36,
  kEndFreeMem = 40,
  kEndLauncher = 48,
  kEndLaunchDate = 52,
  kEndActiveTime = 56,
  kEndAppSpec = 60
};

UInt32 ResidentBytes(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
  std::string text;
  UInt64 size = 0, resident = 0;
  if (posix::ReadFile(path, text, 4096) != noErr || !(std::istringstream(text) >> size >> resident))
    return 0;
  UInt64 bytes = resident * UInt64(sysconf(_SC_PAGESIZE));
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : UInt32(bytes);
}

OSErr Fill(const Entry &e, ProcessInfoRec &info) {
  UInt32 len = info.processInfoLength == sizeof(ProcessInfoRec) ? UInt32(kProcessInfoRecLength32) : info.processInfoLength;
  pid_t pid = pid_t(e.psn.highLongOfPSN);
  std::string app = AppPathOf(e);
  FSRef ref;
  FSCatalogInfo cat{};
  FSSpec spec{};
  bool haveFile = !app.empty() &&
                  FSPathMakeRef(reinterpret_cast<const UInt8 *>(app.c_str()), &ref, nullptr) == noErr &&
                  FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &cat, nullptr, &spec, nullptr) == noErr;
  ProcStat st;
  bool haveStat = ReadStat(pid, st);

  if (len >= kEndName && info.processName != nullptr) {
    if (haveFile) {
      std::memcpy(info.processName, spec.name, size_t(std::min<UInt8>(spec.name[0], 31)) + 1);
      info.processName[0] = std::min<UInt8>(spec.name[0], 31);
    } else {
      info.processName[0] = 0;
    }
  }
  if (len >= kEndNumber)
    info.processNumber = e.psn;
  if (len >= kEndType)
    info.processType = haveFile ? FinderInfoOf(cat).fdType : 0;
  if (len >= kEndSignature)
    info.processSignature = haveFile ? FinderInfoOf(cat).fdCreator : 0;
  if (len >= kEndMode)
    info.processMode = UInt32(modeCanBackground) | (e.listening ? UInt32(modeHighLevelEventAware) : 0u);
  if (len >= kEndLocation)
    info.processLocation = nullptr;
  if (len >= kEndSize)
    info.processSize = ResidentBytes(pid);
  if (len >= kEndFreeMem)
    info.processFreeMem = 0;
  if (len >= kEndLauncher) {
    ProcessSerialNumber parent{0, kNoProcess};
    if (haveStat && !PSNForPID(st.ppid, parent))
      parent = ProcessSerialNumber{0, kNoProcess};
    info.processLauncher = parent;
  }
  if (len >= kEndLaunchDate) {
    long hz = sysconf(_SC_CLK_TCK);
    info.processLaunchDate = haveStat && hz > 0 ? UInt32(st.startTicks * 60 / UInt64(hz)) : 0;
  }
  if (len >= kEndActiveTime)
    info.processActiveTime = 0;
  if (len >= kEndAppSpec && info.processAppSpec != nullptr) {
    if (!haveFile)
      return fnfErr;
    *info.processAppSpec = spec;
  }
  return noErr;
}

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

OSErr GetProcessInformation(const ProcessSerialNumber *PSN, ProcessInfoRec *info) noexcept {
  if (PSN == nullptr || info == nullptr || info->processInfoLength < 4)
    return paramErr;
  return Barrier([&]() -> OSErr {
    State &s = S();
    std::vector<Entry> list;
    {
      std::lock_guard<std::recursive_mutex> guard(s.lock);
      list = ListLocked(s);
    }
    const Entry *e = Find(list, Normalize(*PSN));
    if (e == nullptr)
      return procNotFound;
    return Fill(*e, *info);
  });
}

OSErr SetFrontProcess(const ProcessSerialNumber *PSN) noexcept {
  if (PSN == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    State &s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    ProcessSerialNumber psn = Normalize(*PSN);
    bool known = false;
    if (Child *c = FindChild(s, psn)) {
      known = true;
      // Follow the chain of instances started for events sent to it.
      for (int hops = 0; c != nullptr && c->replacedBy.highLongOfPSN != 0 && hops < 1000; ++hops) {
        psn = c->replacedBy;
        c = FindChild(s, psn);
      }
    }
    if (!known) {
      std::vector<Entry> list = ListLocked(s);
      if (Find(list, psn) == nullptr)
        return procNotFound;
    }
    s.front = psn;
    s.frontSet = true;
    ++s.counts[kPlatformProcessFrontChanges];
    return noErr;
  });
}

OSErr GetFrontProcess(ProcessSerialNumber *PSN) noexcept {
  if (PSN == nullptr)
    return paramErr;
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  *PSN = s.frontSet ? s.front : SelfPSN();
  return noErr;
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

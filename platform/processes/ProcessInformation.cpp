// Process information: GetProcessInformation and the record it fills from
// the process's application file and /proc.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/core/Internal.h"
#include "platform/posix/Posix.h"
#include "platform/processes/ProcessesInternal.h"

namespace ql::platform::proc {

namespace {

// The catalog's Finder information of a file is its FInfo, in host order.
FInfo FinderInfoOf(const FSCatalogInfo &cat) {
  FInfo fi;
  std::memcpy(&fi, cat.finderInfo, sizeof fi);
  return fi;
}

// Offsets of the fields in the original 32-bit layout of ProcessInfoRec.
enum : UInt32 {
  // Each value is the byte offset just past one field. Fill writes a field only when the caller's
  // length reaches that offset, so a length of 24 fills the name through the signature and leaves
  // the mode and later fields untouched.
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

// Reads the second number in statm, the resident page count, and multiplies it by the page size.
// Any read or parse failure gives 0, and totals above 32 bits are capped at 0xFFFFFFFF.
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
  // A length equal to this build's full record size is treated as the complete 32-bit layout, so
  // every field is filled. Any other length is measured against the 32-bit offsets.
  UInt32 len = info.processInfoLength == sizeof(ProcessInfoRec) ? UInt32(kProcessInfoRecLength32) : info.processInfoLength;
  pid_t pid = pid_t(e.psn.highLongOfPSN);
  std::string app = AppPathOf(e);
  FSRef ref;
  FSCatalogInfo cat{};
  FSSpec spec{};
  // The name, type, signature and app spec all depend on this. It needs a known path, a ref made
  // from it and readable catalog info.
  bool haveFile = !app.empty() &&
                  FSPathMakeRef(reinterpret_cast<const UInt8 *>(app.c_str()), &ref, nullptr) == noErr &&
                  FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &cat, nullptr, &spec, nullptr) == noErr;
  ProcStat st;
  bool haveStat = ReadStat(pid, st);

  if (len >= kEndName && info.processName != nullptr) {
    if (haveFile) {
      // Copies the Pascal length byte plus at most 31 characters, then clamps the length byte; a
      // 40-character name becomes 31.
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
    // PSNForPID may have written to parent before failing, so the launcher is reset to kNoProcess.
    if (haveStat && !PSNForPID(st.ppid, parent))
      parent = ProcessSerialNumber{0, kNoProcess};
    info.processLauncher = parent;
  }
  if (len >= kEndLaunchDate) {
    long hz = sysconf(_SC_CLK_TCK);
    // Start ticks are converted to sixtieths of a second: with hz 100, 250 ticks give 150.
    info.processLaunchDate = haveStat && hz > 0 ? UInt32(st.startTicks * 60 / UInt64(hz)) : 0;
  }
  if (len >= kEndActiveTime)
    info.processActiveTime = 0;
  if (len >= kEndAppSpec && info.processAppSpec != nullptr) {
    // Every earlier field has already been written when this error returns.
    if (!haveFile)
      return fnfErr;
    *info.processAppSpec = spec;
  }
  return noErr;
}

} // namespace

} // namespace ql::platform::proc

using namespace ql::platform::proc;
using ql::platform::Barrier;

extern "C" {

OSErr GetProcessInformation(const ProcessSerialNumber *PSN, ProcessInfoRec *info) noexcept {
  if (PSN == nullptr || info == nullptr || info->processInfoLength < 4)
    return paramErr;
  return Barrier([&]() -> OSErr {
    Entry e;
    if (!EntryOf(Normalize(*PSN), e))
      return procNotFound;
    return Fill(e, *info);
  });
}

} // extern "C"

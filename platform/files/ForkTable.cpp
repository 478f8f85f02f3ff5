// The table of open forks: each access path with its fork, permission,
// mark and file; what other calls ask of open files (is one open, follow a
// rename, reload a rewritten resource fork); file control block
// information (PBGetFCBInfoSync); the fault site of fork transfers; and
// the count of open forks the tests read.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/core/Faults.h"
#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::files {

Table &T() {
  static Table *t = new Table;
  return *t;
}

Path *Find(SInt16 ref) {
  auto it = T().paths.find(ref);
  return it == T().paths.end() ? nullptr : it->second.get();
}

namespace {
FaultSite sForkIO("files.fork-io");
} // namespace

OSErr Injected() { return OSErr(sForkIO.Hit()); }

bool FileIsOpen(dev_t dev, ino_t ino) {
  for (auto &[r, p] : T().paths)
    if (p->dev == dev && p->ino == ino && r != T().appRef)
      return true;
  return false;
}

void ForksFollowRename(dev_t dev, ino_t ino, const std::string &dirPath, const std::string &disk) {
  for (auto &[r, p] : T().paths)
    if (p->res && p->dev == dev && p->ino == ino) {
      p->res->dirPath = dirPath;
      p->res->disk = disk;
    }
}

void ForksReloadResource(dev_t dev, ino_t ino, const std::string &data) {
  for (auto &[r, p] : T().paths)
    if (p->res && p->dev == dev && p->ino == ino)
      p->res->data = data;
}

} // namespace ql::platform::files

namespace f = ql::platform::files;
using ql::platform::Barrier;

extern "C" {

OSErr PBGetFCBInfoSync(FCBPBPtr pb) noexcept {
  if (pb == nullptr)
    return paramErr;
  OSErr err = Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    f::Path *p = nullptr;
    if (pb->ioFCBIndx > 0) {
      SInt16 n = 0;
      for (auto &[r, q] : f::T().paths)
        if (++n == pb->ioFCBIndx) {
          p = q.get();
          break;
        }
      if (p == nullptr)
        return fnfErr;
    } else {
      p = f::Find(pb->ioRefNum);
      if (p == nullptr)
        return rnfErr;
    }
    UInt64 size;
    if (OSErr e = f::ForkSize(*p, size))
      return e;
    // The file's current name and place (it may have been renamed).
    f::Node n;
    OSErr ne = f::NodeFromRef(p->file, n);
    if (pb->ioNamePtr) {
      const std::string &name = ne == noErr ? n.mac : std::string();
      pb->ioNamePtr[0] = UInt8(std::min<size_t>(name.size(), 63));
      std::memcpy(pb->ioNamePtr + 1, name.data(), pb->ioNamePtr[0]);
    }
    if (pb->ioFCBIndx > 0)
      pb->ioRefNum = p->ref;
    pb->ioVRefNum = p->vol;
    pb->ioFCBFlNm = SInt32(f::FileNumber(p->ino));
    pb->ioFCBFlags = UInt16((p->canWrite ? kioFCBWriteMask : 0) | (p->rsrc ? kioFCBResourceMask : 0) |
                            (p->canWrite && !p->exclusive ? kioFCBSharedWriteMask : 0) |
                            (ne == noErr && f::Locked(n.st) ? kioFCBFileLockedMask : 0));
    pb->ioFCBStBlk = 0;
    pb->ioFCBEOF = SInt32(std::min<UInt64>(size, INT32_MAX));
    pb->ioFCBPLen = SInt32(std::min<UInt64>((size + 511) / 512 * 512, INT32_MAX));
    pb->ioFCBCrPs = SInt32(std::min<UInt64>(p->mark, INT32_MAX));
    pb->ioFCBVRefNum = p->vol;
    pb->ioFCBClpSiz = 0;
    pb->ioFCBParID = ne == noErr ? n.parentID : p->parentID;
    return noErr;
  });
  pb->ioResult = err;
  return err;
}

SInt32 PlatformOpenForkCount(void) noexcept {
  std::lock_guard g(f::Lock());
  SInt32 n = 0;
  for (auto &[r, p] : f::T().paths)
    n += p->counted ? 1 : 0;
  return n;
}

} // extern "C"

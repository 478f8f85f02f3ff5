// Finder information of files (FSpGetFInfo, FSpSetFInfo, written to the
// sidecar big-endian) and a file's information by volume, directory and
// name or index (PBHGetFInfoSync).
#include <algorithm>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"

namespace f = ql::platform::files;
using ql::platform::Barrier;

namespace ql::platform::files {

// The sidecar's 32 bytes of Finder information with FInfo written into
// the first 16, big-endian.
std::string WithFInfo(const std::string *old, const FInfo &fi) {
  // The old 32 bytes are kept when present, so the FXInfo half survives a change of FInfo. A
  // missing or short value starts from zeros.
  std::string d = old && old->size() >= 32 ? *old : std::string(32, '\0');
  auto *p = reinterpret_cast<UInt8 *>(d.data());
  ql::StoreBE32(p, fi.fdType);
  ql::StoreBE32(p + 4, fi.fdCreator);
  ql::StoreBE16(p + 8, fi.fdFlags);
  // Point keeps v before h. Signed fields are stored as their 16-bit pattern.
  ql::StoreBE16(p + 10, UInt16(fi.fdLocation.v));
  ql::StoreBE16(p + 12, UInt16(fi.fdLocation.h));
  ql::StoreBE16(p + 14, UInt16(fi.fdFldr));
  return d;
}

} // namespace ql::platform::files

namespace {

OSErr ByNameForSpec(const FSSpec &spec, CInfoPBRec &pb, Str255 name) {
  std::memset(&pb, 0, sizeof pb);
  // The spec's name is copied into the caller's Str255 because ioNamePtr is not const. At most 64
  // bytes are copied, the length byte included.
  std::memcpy(name, spec.name, std::min<UInt8>(spec.name[0], 63) + 1);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = spec.vRefNum;
  pb.hFileInfo.ioDirID = spec.parID;
  return PBGetCatInfoSync(&pb);
}

} // namespace

extern "C" {

OSErr FSpGetFInfo(const FSSpec *spec, FInfo *fndrInfo) noexcept {
  if (spec == nullptr || fndrInfo == nullptr)
    return paramErr;
  CInfoPBRec pb;
  Str255 name;
  if (OSErr e = ByNameForSpec(*spec, pb, name))
    return e;
  // A folder is reported as fnfErr, as FSpSetFInfo does.
  if (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask)
    return fnfErr;
  *fndrInfo = pb.hFileInfo.ioFlFndrInfo;
  return noErr;
}

OSErr FSpSetFInfo(const FSSpec *spec, const FInfo *fndrInfo) noexcept {
  if (spec == nullptr || fndrInfo == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    f::Node n;
    if (OSErr e = f::NodeOfSpec(*spec, n))
      return e;
    if (n.isDir)
      return fnfErr;
    if (f::Locked(n.st))
      return fLckdErr;
    f::Sidecar sc;
    if (OSErr e = f::LoadSidecar(*n.dirPath, n.disk, sc))
      return e;
    // Only the Finder information entry changes. The loaded sidecar is stored back whole, so its
    // other entries persist.
    sc.Set(f::kSidecarFinderInfo, f::WithFInfo(sc.Find(f::kSidecarFinderInfo), *fndrInfo));
    return f::StoreSidecar(*n.dirPath, n.disk, sc);
  });
}

OSErr PBHGetFInfoSync(HParmBlkPtr paramBlock) noexcept {
  if (paramBlock == nullptr)
    return paramErr;
  HFileParam &h = paramBlock->fileParam;
  CInfoPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  pb.hFileInfo.ioNamePtr = h.ioNamePtr;
  pb.hFileInfo.ioVRefNum = h.ioVRefNum;
  pb.hFileInfo.ioDirID = h.ioDirID;
  OSErr e;
  // Only files are counted, walking catalog indexes from 1. For example, folder, a, folder, b with
  // ioFDirIndex 2 yields b at catalog index 4. Running past the end ends the loop with fnfErr.
  if (h.ioFDirIndex > 0) {
    // The n-th file of the folder: folders are not counted.
    SInt32 files = 0;
    for (UInt32 i = 1;; ++i) {
      // A successful lookup overwrites ioDirID with the item's number, so the directory is set
      // again before each pass.
      pb.hFileInfo.ioDirID = h.ioDirID;
      e = PBGetCatInfoAtIndexSync(&pb, i);
      if (e)
        break;
      if (!(pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) && ++files == h.ioFDirIndex)
        break;
    }
  } else {
    pb.hFileInfo.ioFDirIndex = 0;
    e = PBGetCatInfoSync(&pb);
    if (e == noErr && (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask))
      e = fnfErr;
  }
  if (e == noErr) {
    const HFileInfo &c = pb.hFileInfo;
    h.ioVRefNum = c.ioVRefNum;
    // Fields with no meaning here are zeroed. ioDirID now carries the file's number.
    h.ioFRefNum = 0;
    h.ioFVersNum = 0;
    h.ioFlAttrib = c.ioFlAttrib;
    h.ioFlVersNum = 0;
    h.ioFlFndrInfo = c.ioFlFndrInfo;
    h.ioDirID = c.ioDirID;
    h.ioFlStBlk = c.ioFlStBlk;
    h.ioFlLgLen = c.ioFlLgLen;
    h.ioFlPyLen = c.ioFlPyLen;
    h.ioFlRStBlk = c.ioFlRStBlk;
    h.ioFlRLgLen = c.ioFlRLgLen;
    h.ioFlRPyLen = c.ioFlRPyLen;
    h.ioFlCrDat = c.ioFlCrDat;
    h.ioFlMdDat = c.ioFlMdDat;
  }
  // ioResult is set on every path; the other fields are written only on success.
  h.ioResult = e;
  return e;
}

} // extern "C"

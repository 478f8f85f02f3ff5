// Making resource files: an empty resource fork written into the file's
// sidecar, the file created first when needed.
#include <mutex>

#include "platform/core/ByteOrder.h"
#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"
#include "platform/resources/Resources.h"

namespace f = ql::platform::files;
using ql::platform::Barrier;

namespace {

thread_local OSErr tResError = noErr;

// The bytes of an empty resource fork. Header: data at 256, map at 256, no
// data, a 30-byte map; then the reserved area up to 256. The map repeats
// the header, leaves the handle, file number and attributes zero, puts the
// type list at 28 and the name list at 30 (both right after the map
// header), and counts -1 + 1 = 0 types.
std::string EmptyResourceFork() {
  constexpr UInt32 kDataOffset = 256, kMapOffset = 256, kDataLength = 0, kMapLength = 30;
  std::string r;
  for (UInt32 v : {kDataOffset, kMapOffset, kDataLength, kMapLength})
    ql::AppendBE(r, v);
  r.resize(256, '\0');
  for (UInt32 v : {kDataOffset, kMapOffset, kDataLength, kMapLength})
    ql::AppendBE(r, v);
  ql::AppendBE<UInt32>(r, 0);      // next map
  ql::AppendBE<UInt16>(r, 0);      // file reference
  ql::AppendBE<UInt16>(r, 0);      // attributes
  ql::AppendBE<UInt16>(r, 28);     // type list offset from the map's start
  ql::AppendBE<UInt16>(r, 30);     // name list offset
  ql::AppendBE<UInt16>(r, 0xFFFF); // number of types minus one
  return r;
}

OSErr GiveEmptyResourceFork(const FSSpec &spec) {
  std::lock_guard g(f::Lock());
  f::Node n;
  if (OSErr e = f::NodeOfSpec(spec, n))
    return e;
  if (n.isDir)
    return notAFileErr;
  if (f::Locked(n.st))
    return fLckdErr;
  f::Sidecar sc;
  if (OSErr e = f::LoadSidecar(*n.dirPath, n.disk, sc))
    return e;
  if (const std::string *old = sc.Find(f::kSidecarResourceFork); old && !old->empty())
    return dupFNErr;
  const std::string empty = EmptyResourceFork();
  sc.Set(f::kSidecarResourceFork, empty);
  if (OSErr e = f::StoreSidecar(*n.dirPath, n.disk, sc))
    return e;
  f::ForksReloadResource(n.st.st_dev, n.st.st_ino, empty);
  return noErr;
}

} // namespace

extern "C" {

void FSpCreateResFile(const FSSpec *spec, OSType creator, OSType fileType, ScriptCode scriptTag) noexcept {
  if (spec == nullptr) {
    tResError = paramErr;
    return;
  }
  OSErr e = FSpCreate(spec, creator, fileType, scriptTag);
  if (e == noErr || e == dupFNErr)
    e = Barrier([&] { return GiveEmptyResourceFork(*spec); });
  tResError = e;
}

void HCreateResFile(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName) noexcept {
  FSSpec spec;
  OSErr e = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
  if (e != noErr && e != fnfErr) {
    tResError = e;
    return;
  }
  FSpCreateResFile(&spec, 0, 0, smSystemScript);
}

OSErr ResError(void) noexcept { return tResError; }

} // extern "C"

namespace ql::platform {
void SetResError(OSErr err) noexcept { tResError = err; }
} // namespace ql::platform

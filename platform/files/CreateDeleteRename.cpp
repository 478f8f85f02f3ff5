// Creating files, and deleting and renaming files and folders: FSpCreate,
// FSpDelete, FSpRename and their forms by volume, directory and name. The
// sidecar of an item follows it through every rename and deletion made
// here.
#include <fcntl.h>

#include <algorithm>

#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"
#include "platform/testing/PlatformTesting.h"

namespace f = ql::platform::files;
namespace px = ql::platform::posix;
using ql::platform::Barrier;

namespace {

// Reads the Pascal name (length byte first) with the length capped at 63, the capacity of Str63,
// so a corrupt length byte cannot read past the array.
std::string_view SpecName(const FSSpec &spec) {
  return std::string_view(reinterpret_cast<const char *>(spec.name + 1), std::min<UInt8>(spec.name[0], 63));
}

// A name a new or renamed item may take: 1 to 31 Mac Roman bytes, no ':'.
OSErr CheckName(std::string_view mac) {
  if (mac.empty() || mac.size() > 31 || mac.find(':') != std::string_view::npos)
    return bdNamErr;
  return noErr;
}

// Checks run in order: name rules, parent, parent directory, and a free name. Then the disk file
// is created and its sidecar written. A failure at any step leaves nothing new on disk.
OSErr CreateFile(const FSSpec &spec, OSType creator, OSType fileType, ScriptCode scriptTag) {
  std::lock_guard g(f::Lock());
  const std::string_view name = SpecName(spec);
  if (OSErr e = CheckName(name))
    return e;
  const SInt16 vol = f::DefaultedVolume(spec.vRefNum);
  // Nothing but the root can be created in the root's parent, so any name there counts as taken.
  if (spec.parID == fsRtParID)
    return dupFNErr; // the only item there is the volume's root
  f::Node dir;
  // A parID of 0 means the root directory. A missing parent is reported as dirNFErr, not fnfErr,
  // so callers can tell a bad folder from a free name.
  if (OSErr e = f::NodeOfDir(vol, spec.parID == 0 ? fsRtDirID : spec.parID, dir))
    return e == fnfErr ? dirNFErr : e;
  f::Node existing;
  // Only fnfErr means the name is free; every other lookup error is passed back unchanged.
  OSErr le = f::NodeByName(vol, dir.nodeID, name, existing);
  if (le == noErr)
    return dupFNErr;
  if (le != fnfErr)
    return le;
  auto disk = f::DiskNameFromMac(name);
  if (!disk || disk->size() > 255)
    return bdNamErr;
  const std::string dirPath = dir.Path();
  const std::string path = px::JoinPath(dirPath, *disk);
  px::UniqueFd fd;
  // O_EXCL makes the open fail, rather than truncate, when a disk file of that name appeared after
  // the lookup.
  if (OSErr e = px::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, 0644, fd))
    return e;
  // The descriptor is closed at once; the file only needs to exist.
  fd.Reset();
  // A fresh sidecar: whatever an earlier item of this name left is dropped.
  f::Sidecar sc;
  FInfo fi{};
  fi.fdType = fileType;
  fi.fdCreator = creator;
  std::string info = f::WithFInfo(nullptr, fi);
  // FXInfo starts at byte 16, and fdIconID (2 bytes) plus fdReserved (6 bytes) put fdScript 8
  // bytes in. For example, scriptTag 1 is stored as 0x81. A zero or negative tag leaves the byte
  // 0.
  if (scriptTag > 0)
    info[16 + 8] = char(0x80 | UInt8(scriptTag)); // fdScript, with "script set"
  sc.Set(f::kSidecarFinderInfo, info);
  if (OSErr e = f::StoreSidecar(dirPath, *disk, sc)) {
    // The new file is removed so no item is left without its Finder information. The result of the
    // unlink is ignored and the sidecar error is returned.
    px::Unlink(path);
    return e;
  }
  return noErr;
}

// A folder goes only when empty. A file is refused while FileIsOpen reports its device and inode
// open, which covers every hard link to it.
OSErr DeleteItem(const FSSpec &spec) {
  std::lock_guard g(f::Lock());
  f::Node n;
  if (OSErr e = f::NodeOfSpec(spec, n))
    return e;
  if (n.disk.empty())
    return fBsyErr; // a volume's root
  if (f::Locked(n.st))
    return fLckdErr;
  const std::string dirPath = *n.dirPath;
  if (n.isDir) {
    OSErr e = px::Unlink(n.Path(), true);
    if (e == dupFNErr)
      return fBsyErr; // not empty
    if (e)
      return e;
  } else {
    if (f::FileIsOpen(n.st.st_dev, n.st.st_ino))
      return fBsyErr;
    if (OSErr e = px::Unlink(n.Path()))
      return e;
  }
  // The sidecar is removed last, after the item is gone, and its error becomes the call's result.
  return f::RemoveSidecar(dirPath, n.disk);
}

OSErr RenameItem(const FSSpec &spec, ConstStr255Param newName) {
  std::lock_guard g(f::Lock());
  f::Node n;
  if (OSErr e = f::NodeOfSpec(spec, n))
    return e;
  const std::string_view mac(reinterpret_cast<const char *>(newName + 1), newName[0]);
  if (OSErr e = CheckName(mac))
    return e;
  if (n.disk.empty())
    return paramErr; // volumes are not renamed here
  if (f::Locked(n.st))
    return fLckdErr;
  f::Node other;
  OSErr le = f::NodeByName(n.vol, n.parentID, mac, other);
  // A name that already finds this same item (same device and inode) is no conflict, so the rename
  // goes ahead.
  if (le == noErr && !(other.st.st_dev == n.st.st_dev && other.st.st_ino == n.st.st_ino))
    return dupFNErr;
  if (le != noErr && le != fnfErr)
    return le;
  auto disk = f::DiskNameFromMac(mac);
  if (!disk || disk->size() > 255)
    return bdNamErr;
  const std::string dirPath = *n.dirPath;
  // The same disk name makes the call a no-op that succeeds without touching the disk.
  if (*disk == n.disk)
    return noErr;
  if (OSErr e = px::Rename(px::JoinPath(dirPath, n.disk), px::JoinPath(dirPath, *disk)))
    return e;
  // The sidecar error is held back, not returned at once. The item has already moved on disk, so
  // open forks and the directory registry must still be updated.
  OSErr se = f::MoveSidecar(dirPath, n.disk, dirPath, *disk);
  f::ForksFollowRename(n.st.st_dev, n.st.st_ino, dirPath, *disk);
  if (n.isDir) {
    // RegisterDir finds the existing ID by device and inode and rewrites its path, so a renamed
    // folder keeps its directory ID.
    f::RegisterDir(n.vol, n.parentID, px::JoinPath(dirPath, *disk), n.st.st_dev, n.st.st_ino);
    PlatformResetCatalogCache(); // listings inside remember the old path
  }
  return se;
}

} // namespace

extern "C" {

OSErr FSpCreate(const FSSpec *spec, OSType creator, OSType fileType, ScriptCode scriptTag) noexcept {
  if (spec == nullptr)
    return paramErr;
  return Barrier([&] { return CreateFile(*spec, creator, fileType, scriptTag); });
}

// Creation goes ahead only on fnfErr: the parent exists and the item does not. noErr means the
// name is taken.
OSErr HCreate(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, OSType creator, OSType fileType) noexcept {
  FSSpec spec;
  OSErr e = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
  if (e == noErr)
    return dupFNErr;
  if (e != fnfErr)
    return e;
  return FSpCreate(&spec, creator, fileType, smSystemScript);
}

OSErr FSpDelete(const FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  return Barrier([&] { return DeleteItem(*spec); });
}

// Every error from FSMakeFSSpec, fnfErr included, is returned before any deletion.
OSErr HDelete(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName) noexcept {
  FSSpec spec;
  if (OSErr e = FSMakeFSSpec(vRefNum, dirID, fileName, &spec))
    return e;
  return FSpDelete(&spec);
}

OSErr FSpRename(const FSSpec *spec, ConstStr255Param newName) noexcept {
  if (spec == nullptr || newName == nullptr)
    return paramErr;
  return Barrier([&] { return RenameItem(*spec, newName); });
}

OSErr HRename(SInt16 vRefNum, SInt32 dirID, ConstStr255Param oldName, ConstStr255Param newName) noexcept {
  FSSpec spec;
  if (OSErr e = FSMakeFSSpec(vRefNum, dirID, oldName, &spec))
    return e;
  return FSpRename(&spec, newName);
}

} // extern "C"

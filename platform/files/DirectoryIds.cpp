// The directory-ID registry: a directory met on disk gets an ID of its
// volume (2 the root, 1 the root's parent, new IDs counting up from 16 and
// never reused), recorded with its parent, path, device and inode; and the
// numbers files are known by, folded from their inodes.
#include <sys/stat.h>

#include "platform/files/CatalogState.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::files {

namespace {

// The scope of a folder's children (see DirRec).
SInt32 ScopeBelow(Catalog &c, SInt16 vol, SInt32 parent) {
  auto it = c.dirs.find(DirKey{vol, parent});
  return it == c.dirs.end() ? 0 : it->second.scope;
}

} // namespace

SInt32 RegisterDir(SInt16 vol, SInt32 parent, const std::string &path, dev_t dev, ino_t ino) {
  Catalog &c = C();
  const SInt32 scope = parent == fsRtParID ? 0 : ScopeBelow(c, vol, parent);
  auto found = c.dirsByInode.find(InodeKey{vol, scope, dev, ino});
  if (found != c.dirsByInode.end()) {
    DirRec &d = c.dirs[DirKey{vol, found->second}];
    if (d.parent != fsRtParID) {
      d.parent = parent; // the directory may have moved
      d.path = path;
    }
    return found->second;
  }
  SInt32 id = c.nextDirID++;
  c.dirs.emplace(DirKey{vol, id}, DirRec{vol, id, parent, path, dev, ino, false, scope});
  c.dirsByInode.emplace(InodeKey{vol, scope, dev, ino}, id);
  return id;
}

SInt32 RegisterLinkedDir(SInt16 vol, SInt32 parent, const std::string &name, dev_t dev, ino_t ino) {
  Catalog &c = C();
  LinkKey key{vol, parent, name};
  if (auto found = c.dirsByLink.find(key); found != c.dirsByLink.end()) {
    const DirRec &d = c.dirs[DirKey{vol, found->second}];
    if (d.dev == dev && d.ino == ino)
      return found->second;
    // The link leads to another folder now: that folder is another
    // directory (IDs are never reused).
  }
  auto parentRec = c.dirs.find(DirKey{vol, parent});
  const std::string path = posix::JoinPath(parentRec == c.dirs.end() ? "/" : parentRec->second.path, name);
  SInt32 id = c.nextDirID++;
  c.dirs.emplace(DirKey{vol, id}, DirRec{vol, id, parent, path, dev, ino, true, id});
  c.dirsByLink[key] = id;
  return id;
}

OSErr ResolveDir(SInt16 vol, SInt32 id, const DirRec *&out) {
  Catalog &c = C();
  if (id == 0)
    id = fsRtDirID;
  if (id == fsRtDirID) {
    const Volume *v = VolumeByRef(vol);
    if (v == nullptr)
      return nsvErr;
    auto it = c.dirs.find(DirKey{vol, fsRtDirID});
    if (it == c.dirs.end()) {
      struct stat st;
      if (OSErr e = posix::Stat(v->root, st, true))
        return e == fnfErr ? nsvErr : e;
      it = c.dirs.emplace(DirKey{vol, fsRtDirID}, DirRec{vol, fsRtDirID, fsRtParID, v->root, st.st_dev, st.st_ino}).first;
      c.dirsByInode.emplace(InodeKey{vol, 0, st.st_dev, st.st_ino}, fsRtDirID);
    }
    out = &it->second;
    return noErr;
  }
  if (VolumeByRef(vol) == nullptr)
    return nsvErr;
  auto it = c.dirs.find(DirKey{vol, id});
  if (it == c.dirs.end())
    return dirNFErr;
  out = &it->second;
  return noErr;
}

UInt32 FileNumber(ino_t ino) {
  UInt64 v = UInt64(ino);
  UInt32 folded = UInt32(v ^ (v >> 31)) & 0x7FFFFFFF;
  return folded < UInt32(kFirstDirID) ? folded + UInt32(kFirstDirID) : folded;
}

} // namespace ql::platform::files

extern "C" {

SInt32 PlatformDirectoryIDCount(void) noexcept {
  namespace f = ql::platform::files;
  std::lock_guard g(f::Lock());
  return SInt32(f::C().dirs.size());
}

} // extern "C"

// FSRef coding: a node's reference holds a magic value, a key of this
// process, the volume, the parent and node IDs, the device and the inode,
// and for a file a hash of its name on disk; reading one back finds the
// node again (a file by that name in its folder, so that each hard link
// stays itself) and checks it is the same item.
#include <unistd.h>

#include <cstring>
#include <random>

#include "platform/files/CatalogState.h"

namespace ql::platform::files {

namespace {

struct RefData {
  UInt32 magic;
  UInt32 processKey;
  SInt16 vol;
  UInt8 isDir;
  UInt8 reserved;
  SInt32 parentID;
  SInt32 nodeID;
  UInt64 dev;
  UInt64 ino;
  UInt64 nameHash; // a file's name on disk (FNV-1a); 0 for a folder
};
static_assert(sizeof(RefData) <= sizeof(FSRef));
static_assert(sizeof(FSRef) == 80);

// FNV-1a of a name on disk: a name of up to 255 bytes does not fit the
// reference, its hash does; the device and inode check stays.
UInt64 NameHash(const std::string &name) {
  UInt64 h = 1469598103934665603ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}
constexpr UInt32 kRefMagic = 0x51524546; // "QREF"

UInt32 ProcessKey() {
  static const UInt32 key = [] {
    std::random_device rd;
    UInt32 k = rd() ^ UInt32(::getpid());
    return k ? k : 1;
  }();
  return key;
}

} // namespace

void MakeRef(const Node &n, FSRef &ref) {
  RefData d{};
  d.magic = kRefMagic;
  d.processKey = ProcessKey();
  d.vol = n.vol;
  d.isDir = n.isDir ? 1 : 0;
  d.parentID = n.parentID;
  d.nodeID = n.nodeID;
  d.dev = UInt64(n.st.st_dev);
  d.ino = UInt64(n.st.st_ino);
  d.nameHash = n.isDir ? 0 : NameHash(n.disk);
  std::memset(&ref, 0, sizeof ref);
  std::memcpy(&ref, &d, sizeof d);
}

OSErr NodeFromRef(const FSRef &ref, Node &out) {
  RefData d;
  std::memcpy(&d, &ref, sizeof d);
  if (d.magic != kRefMagic || d.processKey != ProcessKey())
    return errFSBadFSRef;
  Node n;
  if (d.isDir) {
    if (OSErr e = NodeOfDir(d.vol, d.nodeID, n))
      return e == dirNFErr ? fnfErr : e;
  } else {
    const DirRec *dir;
    if (OSErr e = ResolveDir(d.vol, d.parentID, dir))
      return e == dirNFErr ? fnfErr : e;
    Listing *l;
    if (OSErr e = GetListing(*dir, l))
      return e == dirNFErr ? fnfErr : e;
    // The entry of that name with that inode (one of several hard links
    // of the file); failing that, the file by inode (renamed since).
    EnsureIndexed(*l);
    auto it = l->byIno.find(ino_t(d.ino));
    if (it == l->byIno.end())
      return fnfErr;
    UInt32 index = it->second;
    if (NameHash(l->entries[index].disk) != d.nameHash) {
      for (UInt32 i = 0; i < l->entries.size(); ++i) {
        const Entry &e = l->entries[i];
        if (e.ino == ino_t(d.ino) && NameHash(e.disk) == d.nameHash) {
          index = i;
          break;
        }
      }
    }
    if (OSErr e = NodeFromEntry(C(), *l, index, n))
      return e;
  }
  if (UInt64(n.st.st_dev) != d.dev || UInt64(n.st.st_ino) != d.ino)
    return fnfErr;
  out = std::move(n);
  return noErr;
}

} // namespace ql::platform::files

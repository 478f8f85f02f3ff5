// The catalog's shared state and the helpers its files share. One Catalog
// object, made on first use and never destroyed, holds the volumes, the
// directory-ID registry and the cache of listings; its mutex is the File
// Manager's one lock (Lock()), which guards all of it. Internal to the
// catalog's files (volumes, directory IDs, listings, names, node lookup,
// FSRef coding); other files use FilesInternal.h.
#ifndef PLATFORM_FILES_CATALOGSTATE_H
#define PLATFORM_FILES_CATALOGSTATE_H

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/FilesInternal.h"

namespace ql::platform::files {

constexpr SInt16 kFirstTestVolume = -100;
constexpr SInt32 kFirstDirID = 16;

struct DirKey {
  SInt16 vol;
  SInt32 id;
  bool operator==(const DirKey &) const = default;
};
struct DirKeyHash {
  size_t operator()(const DirKey &k) const { return std::hash<UInt64>()((UInt64(UInt16(k.vol)) << 32) | UInt32(k.id)); }
};
struct InodeKey {
  SInt16 vol;
  SInt32 scope; // see DirRec
  dev_t dev;
  ino_t ino;
  bool operator==(const InodeKey &) const = default;
};
struct InodeKeyHash {
  size_t operator()(const InodeKey &k) const {
    return std::hash<UInt64>()(UInt64(k.ino) * 1000003u ^ UInt64(k.dev) ^ UInt64(UInt16(k.vol)) << 48 ^
                               UInt64(UInt32(k.scope)) << 20);
  }
};
// A link in a folder: the key of the folder reached through it.
struct LinkKey {
  SInt16 vol;
  SInt32 parent;
  std::string name;
  bool operator==(const LinkKey &) const = default;
};
struct LinkKeyHash {
  size_t operator()(const LinkKey &k) const {
    return std::hash<std::string>()(k.name) ^ std::hash<UInt64>()((UInt64(UInt16(k.vol)) << 32) | UInt32(k.parent));
  }
};

struct Catalog {
  std::recursive_mutex lock;
  std::vector<Volume> volumes;
  bool volumesLoaded = false;
  SInt16 nextTestVolume = kFirstTestVolume;
  std::unordered_map<DirKey, DirRec, DirKeyHash> dirs;
  std::unordered_map<InodeKey, SInt32, InodeKeyHash> dirsByInode;
  std::unordered_map<LinkKey, SInt32, LinkKeyHash> dirsByLink;
  SInt32 nextDirID = kFirstDirID;
  std::unordered_map<DirKey, std::unique_ptr<Listing>, DirKeyHash> listings;
  UInt64 useClock = 0;
};

// The catalog, made on first use.
Catalog &C();

// True when every byte of s is ASCII.
bool IsAscii(std::string_view s);
// Catalog order: ASCII letters folded, raw bytes breaking ties.
bool CatalogLess(const std::string &a, const std::string &b);
// The short name of an item whose name an FSSpec cannot hold; attempt > 0
// gives another one when an earlier attempt is taken in the folder.
std::string Mangle(const std::u16string &uni, const std::string &disk, UInt32 nodeID, UInt32 attempt);

// Builds the listing's lookup indexes unless they are built (NodeLookup).
void EnsureIndexed(Listing &l);

// The node of entry `index` of the listing. Stats the item unless only its
// identity is needed (see NeedAttributes). May evict `l` from the cache.
OSErr NodeFromEntry(Catalog &c, Listing &l, UInt32 index, Node &out);

} // namespace ql::platform::files

#endif

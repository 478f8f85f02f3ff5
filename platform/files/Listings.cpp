// Cached directory listings: each directory's items in catalog order with
// their names on disk, Mac Roman and UTF-16 names, inodes and types, kept
// with the directory open (at most 64, the least recently used out first)
// and revalidated against the directory's status on every use. A listing
// follows its folder when the folder moves, and a folder no longer at its
// recorded path is found again through its parent's listing.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "platform/files/AppleDouble.h"
#include "platform/files/CatalogState.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/text/MacRoman.h"
#include "platform/text/UnicodeCodecs.h"

namespace ql::platform::files {

namespace txt = ql::platform::text;

namespace {

constexpr size_t kMaxListings = 64;
// A listing read less than this after its directory last changed may have
// missed a change made within the same timestamp tick: it is read again.
constexpr long long kRacyWindowNs = 20'000'000;

long long Ns(const struct timespec &t) { return (long long)t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

struct timespec Now() {
  struct timespec t;
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

OSErr ReadListing(Catalog &c, Listing &l) {
  std::vector<posix::DirEntry> raw;
  struct timespec started = Now();
  if (OSErr e = posix::ReadDirectory(l.fd.get(), *l.path, raw))
    return e;
  struct stat st;
  if (OSErr e = posix::FStat(l.fd.get(), st))
    return e;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
  l.nlink = st.st_nlink;
  l.dev = st.st_dev;
  l.readAt = started;
  l.indexed = false;
  l.byMac.clear();
  l.byFolded.clear();
  l.byLongMac.clear();
  l.byUni.clear();
  l.byIno.clear();

  std::vector<std::string> sidecars;
  std::vector<posix::DirEntry> items;
  items.reserve(raw.size());
  for (auto &d : raw) {
    if (std::string_view item; IsSidecarName(d.name, item))
      sidecars.emplace_back(item);
    else
      items.push_back(std::move(d));
  }
  std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return CatalogLess(a.name, b.name); });
  std::sort(sidecars.begin(), sidecars.end());

  l.entries.clear();
  l.entries.reserve(items.size());
  // First the names that convert: every one of them is taken, so that no
  // short name made below can stand for another item.
  std::unordered_set<std::string> names;  // the converted names, exactly
  std::unordered_set<std::string> taken;  // every name in use, case folded
  std::vector<bool> needMangle(items.size(), true);
  for (size_t i = 0; i < items.size(); ++i) {
    auto &d = items[i];
    Entry e;
    e.disk = std::move(d.name);
    e.ino = d.ino;
    e.type = d.type;
    e.sidecar = !sidecars.empty() && std::binary_search(sidecars.begin(), sidecars.end(), e.disk);
    std::optional<std::string> mac;
    if (IsAscii(e.disk)) {
      // The common case: the Mac name is the name on disk with ':' read as
      // '/', and no two ASCII names can meet once converted.
      mac = e.disk;
      std::replace(mac->begin(), mac->end(), ':', '/');
    } else if (auto uni = txt::Utf8ToUtf16(e.disk)) {
      // ':' is the separator of Mac names; a ':' on disk reads as '/'.
      std::replace(uni->begin(), uni->end(), u':', u'/');
      e.uni = std::move(*uni);
      mac = txt::UnicodeToMacRoman(e.uni);
    }
    // A name that composes like an earlier one (NFC and NFD forms of one
    // name) is reached by a short name instead.
    if (mac && names.insert(*mac).second) {
      taken.insert(FoldMac(*mac));
      needMangle[i] = mac->size() > 31;
      if (needMangle[i])
        e.longMac = std::move(*mac);
      else
        e.mac = std::move(*mac);
    }
    l.entries.push_back(std::move(e));
  }
  for (size_t i = 0; i < l.entries.size(); ++i) {
    if (!needMangle[i])
      continue;
    Entry &e = l.entries[i];
    bool isDir = e.type == DT_DIR;
    struct stat st{};
    if (e.type == DT_UNKNOWN || isDir) {
      if (posix::StatAt(l.fd.get(), *l.path, e.disk, st) == noErr && S_ISDIR(st.st_mode))
        isDir = true;
    }
    UInt32 id = isDir ? UInt32(RegisterDir(l.vol, l.dirID, posix::JoinPath(*l.path, e.disk), st.st_dev, st.st_ino))
                      : FileNumber(e.ino);
    const std::u16string uni = EntryUni(e);
    const bool validUtf8 = IsAscii(e.disk) || !e.uni.empty();
    // The short name must be free in this folder: a real name or another
    // short name that happens to read the same gets a different one.
    for (UInt32 attempt = 0;; ++attempt) {
      e.mac = Mangle(uni, e.disk, id, attempt);
      if (taken.insert(FoldMac(e.mac)).second)
        break;
    }
    if (!validUtf8)
      e.uni = txt::MacRomanToUnicode(e.mac); // no Unicode form: the short name serves
  }
  return noErr;
}

} // namespace

// The last component of a registered directory's path: its name on disk
// (for a folder reached through a link, the link's name).
std::string LastName(const DirRec &dir) { return dir.path.substr(dir.path.rfind('/') + 1); }

// Opens a registered directory: by its path, or, when the path is too long
// for the system, inside its parent's open directory (and so on up).
OSErr OpenDirOf(const DirRec &dir, posix::UniqueFd &out) {
  if (dir.path.size() < PATH_MAX || dir.parent == fsRtParID)
    return posix::OpenDirectory(dir.path, out);
  auto pit = C().dirs.find(DirKey{dir.vol, dir.parent});
  if (pit == C().dirs.end())
    return dirNFErr;
  Listing *pl;
  if (OSErr e = GetListing(pit->second, pl))
    return e;
  return posix::OpenDirectoryAt(pl->fd.get(), *pl->path, LastName(dir), dir.viaLink, out);
}

// Finds a registered directory's current path through its parent's
// listing (by inode; a folder reached through a link by the link's name),
// after the directory or a folder above it moved.
bool RelocateDir(const DirRec &dir) {
  Catalog &c = C();
  if (dir.parent == fsRtParID)
    return false;
  auto pit = c.dirs.find(DirKey{dir.vol, dir.parent});
  if (pit == c.dirs.end())
    return false;
  Listing *pl;
  if (GetListing(pit->second, pl) != noErr)
    return false;
  if (dir.viaLink) {
    const std::string name = LastName(dir);
    struct stat st;
    if (posix::StatAt(pl->fd.get(), *pl->path, name, st, true) != noErr || st.st_dev != dir.dev ||
        st.st_ino != dir.ino)
      return false;
    const_cast<DirRec &>(dir).path = posix::JoinPath(*pl->path, name);
    return true;
  }
  EnsureIndexed(*pl);
  auto found = pl->byIno.find(dir.ino);
  if (found == pl->byIno.end())
    return false;
  const std::string path = posix::JoinPath(*pl->path, pl->entries[found->second].disk);
  const_cast<DirRec &>(dir).path = path;
  return true;
}

// Checks that a registered directory still stands at its recorded path,
// finding it again through its parents when a folder above it moved.
bool VerifyDirPath(const DirRec &dir) {
  // (A path too long for the system is checked through its parents.)
  struct stat st;
  if (dir.path.size() < PATH_MAX && posix::Stat(dir.path, st, dir.viaLink) == noErr && st.st_dev == dir.dev &&
      st.st_ino == dir.ino)
    return true;
  if (dir.parent == fsRtParID)
    return false;
  auto pit = C().dirs.find(DirKey{dir.vol, dir.parent});
  if (pit == C().dirs.end() || !VerifyDirPath(pit->second))
    return false;
  return RelocateDir(dir);
}

OSErr NodeCurrentPath(const Node &n, std::string &out) {
  // A cached listing serves a moved directory's items correctly, but its
  // recorded path may be old: check it before handing a path out.
  const SInt32 dirID = n.isDir ? n.nodeID : n.parentID;
  if (n.disk.empty() || dirID == fsRtParID) {
    out = n.Path();
    return noErr;
  }
  auto it = C().dirs.find(DirKey{n.vol, dirID});
  if (it == C().dirs.end())
    return fnfErr;
  if (!VerifyDirPath(it->second))
    return fnfErr;
  out = n.isDir ? it->second.path : posix::JoinPath(it->second.path, n.disk);
  return noErr;
}

OSErr GetListing(const DirRec &dir, Listing *&out) {
  Catalog &c = C();
  if (OSErr e = posix::InjectedError(dir.path, posix::Op::List))
    return e;
  DirKey key{dir.vol, dir.id};
  auto it = c.listings.find(key);
  if (it != c.listings.end()) {
    Listing &l = *it->second;
    if (*l.path != dir.path) // the directory moved: its items are now there
      l.path = std::make_shared<const std::string>(dir.path);
    struct stat st;
    if (posix::FStat(l.fd.get(), st) != noErr || st.st_nlink == 0) {
      c.listings.erase(it);
      return dirNFErr;
    }
    l.lastUse = ++c.useClock;
    bool same = Ns(st.st_mtim) == Ns(l.mtime) && Ns(st.st_ctim) == Ns(l.ctime) && st.st_nlink == l.nlink;
    bool racy = Ns(l.readAt) - std::max(Ns(l.mtime), Ns(l.ctime)) < kRacyWindowNs;
    if (!same || racy) {
      if (OSErr e = ReadListing(c, l)) {
        c.listings.erase(key);
        return e;
      }
    }
    out = &l;
    return noErr;
  }
  auto l = std::make_unique<Listing>();
  l->vol = dir.vol;
  l->dirID = dir.id;
  OSErr opened = OpenDirOf(dir, l->fd);
  struct stat st;
  if (opened == noErr)
    opened = posix::FStat(l->fd.get(), st);
  if (opened != noErr || st.st_dev != dir.dev || st.st_ino != dir.ino) {
    // The directory is gone from its path, or another stands there: it may
    // have moved with a folder above it. Find it again through its parent.
    if (!RelocateDir(dir))
      return opened == noErr || opened == fnfErr ? dirNFErr : opened;
    l->fd.Reset();
    if (OSErr e = OpenDirOf(dir, l->fd))
      return e;
    if (OSErr e = posix::FStat(l->fd.get(), st))
      return e;
    if (st.st_dev != dir.dev || st.st_ino != dir.ino)
      return dirNFErr;
  }
  l->path = std::make_shared<const std::string>(dir.path);
  if (OSErr e = ReadListing(c, *l))
    return e;
  if (c.listings.size() >= kMaxListings) {
    auto victim = std::min_element(c.listings.begin(), c.listings.end(),
                                   [](const auto &a, const auto &b) { return a.second->lastUse < b.second->lastUse; });
    c.listings.erase(victim);
  }
  l->lastUse = ++c.useClock;
  out = l.get();
  c.listings.emplace(key, std::move(l));
  return noErr;
}

} // namespace ql::platform::files

extern "C" {

void PlatformResetCatalogCache(void) noexcept {
  namespace f = ql::platform::files;
  std::lock_guard g(f::Lock());
  f::C().listings.clear();
}

SInt32 PlatformCachedListingCount(void) noexcept {
  namespace f = ql::platform::files;
  std::lock_guard g(f::Lock());
  return SInt32(f::C().listings.size());
}

} // extern "C"

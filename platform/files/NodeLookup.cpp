// Node lookup: resolving a directory ID, a Mac Roman name or partial path,
// a UTF-16 name, an index in catalog order, or an absolute POSIX path to a
// catalog node, through the revalidated listing of its folder and the
// lookup indexes built on a listing's first lookup by name.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "platform/core/Internal.h"
#include "platform/files/AppleDouble.h"
#include "platform/files/CatalogState.h"
#include "platform/posix/SystemCalls.h"
#include "platform/text/MacRoman.h"

namespace ql::platform::files {

namespace txt = ql::platform::text;

OSErr NodeFromEntry(Catalog &c, Listing &l, UInt32 index, Node &out) {
  const Entry &e = l.entries[index];
  Node n;
  if (!NeedAttributes::Needed() && (e.type == DT_REG || e.type == DT_LNK)) {
    // Identity only: the listing, just revalidated, holds the file's inode.
    std::memset(&n.st, 0, sizeof n.st);
    n.st.st_dev = l.dev;
    n.st.st_ino = e.ino;
    n.st.st_mode = e.type == DT_REG ? S_IFREG : S_IFLNK;
    n.hasAttributes = false;
  } else if (OSErr err = posix::StatAt(l.fd.get(), *l.path, e.disk, n.st)) {
    return err;
  }
  n.vol = l.vol;
  n.parentID = l.dirID;
  n.isDir = S_ISDIR(n.st.st_mode);
  n.mac = e.mac;
  n.uni = e.uni;
  n.dirPath = l.path;
  n.disk = e.disk;
  if (e.sidecar && NeedAttributes::Needed())
    n.meta = ReadSidecar(l.fd.get(), e.disk);
  if (n.isDir) {
    n.nodeID = RegisterDir(l.vol, l.dirID, n.Path(), n.st.st_dev, n.st.st_ino);
    // The valence needs the folder's own listing; `l` may be evicted by it,
    // so nothing below touches `l`.
    const DirRec *child;
    Listing *cl;
    if (NeedAttributes::Needed() && ResolveDir(n.vol, n.nodeID, child) == noErr && GetListing(*child, cl) == noErr)
      n.valence = UInt32(cl->entries.size());
  } else {
    n.nodeID = SInt32(FileNumber(n.st.st_ino));
  }
  out = std::move(n);
  return noErr;
}

namespace {

OSErr VolumeRootNode(Catalog &c, const Volume &v, Node &out) {
  const DirRec *d;
  if (OSErr e = ResolveDir(v.ref, fsRtDirID, d))
    return e;
  Node n;
  if (OSErr e = posix::Stat(d->path, n.st, true))
    return e == fnfErr ? nsvErr : e;
  if (n.st.st_dev != d->dev || n.st.st_ino != d->ino)
    return nsvErr;
  n.vol = v.ref;
  n.parentID = fsRtParID;
  n.nodeID = fsRtDirID;
  n.isDir = true;
  n.mac = v.name;
  n.uni = txt::MacRomanToUnicode(v.name);
  n.dirPath = std::make_shared<const std::string>(d->path);
  Listing *l;
  if (GetListing(*d, l) == noErr)
    n.valence = UInt32(l->entries.size());
  out = std::move(n);
  return noErr;
}

// One component, by Mac Roman name, inside a directory.
OSErr LookupComponent(SInt16 vol, SInt32 dirID, std::string_view name, Node &out) {
  Catalog &c = C();
  const DirRec *d;
  if (OSErr e = ResolveDir(vol, dirID, d))
    return e;
  Listing *l;
  if (OSErr e = GetListing(*d, l))
    return e;
  EnsureIndexed(*l);
  // The exact name first (it tells apart names that differ only in case),
  // then the whole name, then any case.
  std::string key(name);
  UInt32 index;
  if (auto it = l->byMac.find(key); it != l->byMac.end())
    index = it->second;
  else if (auto lit = l->byLongMac.find(key); lit != l->byLongMac.end())
    index = lit->second;
  else if (auto fit = l->byFolded.find(FoldMac(key)); fit != l->byFolded.end())
    index = fit->second;
  else
    return fnfErr;
  return NodeFromEntry(c, *l, index, out);
}

// The index of the entry named disk (its name on disk) in the listing.
std::optional<UInt32> EntryNamed(const Listing &l, const std::string &disk) {
  auto it = std::find_if(l.entries.begin(), l.entries.end(), [&](const Entry &e) { return e.disk == disk; });
  if (it == l.entries.end())
    return std::nullopt;
  return UInt32(it - l.entries.begin());
}

// The node of a folder reached through a link: named as the link in the
// link's folder, with the status of the folder it leads to.
OSErr LinkedDirNode(const DirRec &d, Node &out) {
  const SInt32 id = d.id, parentID = d.parent;
  const SInt16 vol = d.vol;
  const dev_t dev = d.dev;
  const ino_t ino = d.ino;
  const std::string name = d.path.substr(d.path.rfind('/') + 1);
  const DirRec *parent;
  if (OSErr e = ResolveDir(vol, parentID, parent))
    return e == nsvErr ? e : dirNFErr;
  Listing *l;
  if (OSErr e = GetListing(*parent, l))
    return e;
  auto index = EntryNamed(*l, name);
  if (!index)
    return dirNFErr;
  Node n;
  if (OSErr e = posix::StatAt(l->fd.get(), *l->path, name, n.st, true))
    return e == fnfErr ? dirNFErr : e;
  if (!S_ISDIR(n.st.st_mode) || n.st.st_dev != dev || n.st.st_ino != ino)
    return dirNFErr;
  const Entry &e = l->entries[*index];
  n.vol = vol;
  n.parentID = parentID;
  n.nodeID = id;
  n.isDir = true;
  n.mac = e.mac;
  n.uni = e.uni;
  n.dirPath = l->path;
  n.disk = name;
  const DirRec *self;
  Listing *own;
  if (NeedAttributes::Needed() && ResolveDir(vol, id, self) == noErr && GetListing(*self, own) == noErr)
    n.valence = UInt32(own->entries.size());
  out = std::move(n);
  return noErr;
}

} // namespace

void EnsureIndexed(Listing &l) {
  if (l.indexed)
    return;
  for (UInt32 i = 0; i < l.entries.size(); ++i) {
    const Entry &e = l.entries[i];
    l.byMac.emplace(e.mac, i);
    l.byFolded.emplace(FoldMac(e.mac), i);
    if (!e.longMac.empty()) {
      l.byLongMac.emplace(e.longMac, i);
      l.byFolded.emplace(FoldMac(e.longMac), i);
    }
    l.byUni.emplace(EntryUni(e), i);
    l.byIno.emplace(e.ino, i);
  }
  l.indexed = true;
}

thread_local bool NeedAttributes::sNeed = true;

OSErr NodeByIndex(SInt16 vol, SInt32 dirID, SInt32 index, Node &out) {
  const DirRec *d;
  if (OSErr e = ResolveDir(vol, dirID, d))
    return e;
  Listing *l;
  if (OSErr e = GetListing(*d, l))
    return e;
  if (index < 1 || size_t(index) > l->entries.size())
    return fnfErr;
  return NodeFromEntry(C(), *l, UInt32(index - 1), out);
}

OSErr NodeOfDir(SInt16 vol, SInt32 dirID, Node &out) {
  Catalog &c = C();
  if (dirID == fsRtParID)
    return fnfErr;
  const DirRec *d;
  if (OSErr e = ResolveDir(vol, dirID, d))
    return e;
  if (d->parent == fsRtParID)
    return VolumeRootNode(c, *VolumeByRef(vol), out);
  if (d->viaLink)
    return LinkedDirNode(*d, out);
  const ino_t ino = d->ino;
  const dev_t dev = d->dev;
  const DirRec *parent;
  if (OSErr e = ResolveDir(vol, d->parent, parent))
    return e == nsvErr ? e : dirNFErr;
  Listing *l;
  if (OSErr e = GetListing(*parent, l))
    return e == dirNFErr ? dirNFErr : e;
  EnsureIndexed(*l);
  auto it = l->byIno.find(ino);
  if (it == l->byIno.end())
    return dirNFErr;
  Node n;
  if (OSErr e = NodeFromEntry(c, *l, it->second, n))
    return e == fnfErr ? dirNFErr : e;
  if (!n.isDir || n.st.st_dev != dev || n.st.st_ino != ino)
    return dirNFErr;
  out = std::move(n);
  return noErr;
}

OSErr NodeByName(SInt16 vol, SInt32 dirID, std::string_view name, Node &out) {
  if (name.empty())
    return NodeOfDir(vol, dirID, out);
  if (dirID == fsRtParID && name.find(':') == std::string_view::npos) {
    // The parent of a volume's root holds just the root, by the volume's name.
    const Volume *v = VolumeByRef(vol);
    if (v == nullptr)
      return nsvErr;
    if (FoldMac(v->name) != FoldMac(name))
      return fnfErr;
    return VolumeRootNode(C(), *v, out);
  }
  if (name.find(':') == std::string_view::npos)
    return LookupComponent(vol, dirID, name, out);
  // A path: ":a:b" is relative to dirID, "Vol:a:b" starts at a volume's
  // root; each further empty component ("::") steps up to the parent.
  size_t pos = 0;
  SInt32 cur = dirID;
  if (name[0] != ':') {
    size_t colon = name.find(':');
    std::string volName(name.substr(0, colon));
    const Volume *found = nullptr;
    for (const Volume &v : Volumes())
      if (FoldMac(v.name) == FoldMac(volName))
        found = &v;
    if (found == nullptr)
      return nsvErr;
    vol = found->ref;
    cur = fsRtDirID;
    pos = colon + 1;
  } else {
    pos = 1;
  }
  Node n;
  bool haveNode = false;
  while (true) {
    size_t colon = name.find(':', pos);
    std::string_view comp = name.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    bool last = colon == std::string_view::npos;
    if (comp.empty()) {
      if (last)
        break;
      const DirRec *d;
      if (OSErr e = ResolveDir(vol, cur, d))
        return e;
      if (d->parent == fsRtParID)
        return dirNFErr;
      cur = d->parent;
      haveNode = false;
    } else {
      if (OSErr e = LookupComponent(vol, cur, comp, n))
        return (e == fnfErr && !last) ? dirNFErr : e;
      haveNode = true;
      if (last)
        break;
      if (!n.isDir)
        return dirNFErr;
      cur = n.nodeID;
    }
    pos = colon + 1;
  }
  if (haveNode) {
    out = std::move(n);
    return noErr;
  }
  return NodeOfDir(vol, cur, out);
}

OSErr NodeByUnicode(SInt16 vol, SInt32 dirID, std::u16string_view name, Node &out) {
  if (name.empty())
    return NodeOfDir(vol, dirID, out);
  const DirRec *d;
  if (OSErr e = ResolveDir(vol, dirID, d))
    return e;
  Listing *l;
  if (OSErr e = GetListing(*d, l))
    return e;
  EnsureIndexed(*l);
  auto it = l->byUni.find(std::u16string(name));
  // (ASCII names are indexed by their widened form.)
  if (it != l->byUni.end())
    return NodeFromEntry(C(), *l, it->second, out);
  // Another form of the same name: decomposed, other case, or mangled.
  auto mac = txt::UnicodeToMacRoman(name);
  if (!mac || mac->find(':') != std::string::npos)
    return fnfErr;
  return LookupComponent(vol, dirID, *mac, out);
}

OSErr NodeByPath(const std::string &absPath, Node &out) {
  if (absPath.empty() || absPath[0] != '/')
    return paramErr;
  // The path is walked as given, one component at a time inside each
  // folder's open directory (so its length does not matter): "." and
  // empty components are dropped, ".." steps back over the component
  // before it (as the shell's cd does), a folder reached through a
  // symbolic link is registered under the link's path, and the last
  // component stays as it is, so that a link names itself, not its target
  // (unless the path ends in "/." or "/..", which ask for a folder).
  std::vector<std::string> comps;
  bool wantFolder = false;
  for (size_t pos = 1; pos <= absPath.size();) {
    size_t slash = absPath.find('/', pos);
    if (slash == std::string::npos)
      slash = absPath.size();
    std::string comp = absPath.substr(pos, slash - pos);
    if (comp == "." || comp == "..") {
      wantFolder = true;
      if (comp == ".." && !comps.empty())
        comps.pop_back();
    } else if (!comp.empty()) {
      wantFolder = false;
      comps.push_back(std::move(comp));
    }
    pos = slash + 1;
  }
  std::string path = "/";
  for (const std::string &comp : comps)
    path = posix::JoinPath(path, comp);
  const Volume &v = VolumeForPath(path);
  std::vector<std::string> below;
  {
    // Components below the volume's root.
    std::string rest = v.root == "/" ? path : path.substr(v.root.size());
    std::stringstream rs(rest);
    std::string part;
    while (std::getline(rs, part, '/'))
      if (!part.empty())
        below.push_back(part);
  }
  if (below.empty())
    return VolumeRootNode(C(), v, out);
  SInt32 cur = fsRtDirID;
  for (size_t i = 0; i < below.size(); ++i) {
    const bool last = i + 1 == below.size();
    const DirRec *d;
    if (OSErr e = ResolveDir(v.ref, cur, d))
      return e;
    Listing *l;
    if (OSErr e = GetListing(*d, l))
      return e;
    struct stat st;
    if (OSErr e = posix::StatAt(l->fd.get(), *l->path, below[i], st))
      return (e == fnfErr && !last) ? dirNFErr : e;
    if (S_ISLNK(st.st_mode) && (!last || wantFolder)) {
      // A link on the way: the folder it leads to, reached through it.
      struct stat target;
      if (posix::StatAt(l->fd.get(), *l->path, below[i], target, true) != noErr || !S_ISDIR(target.st_mode))
        return last ? fnfErr : dirNFErr;
      cur = RegisterLinkedDir(v.ref, cur, below[i], target.st_dev, target.st_ino);
      if (last)
        return NodeOfDir(v.ref, cur, out);
      continue;
    }
    if (!last || (wantFolder && S_ISDIR(st.st_mode))) {
      if (!S_ISDIR(st.st_mode))
        return last ? fnfErr : dirNFErr;
      cur = RegisterDir(v.ref, cur, posix::JoinPath(*l->path, below[i]), st.st_dev, st.st_ino);
      if (last)
        return NodeOfDir(v.ref, cur, out);
      continue;
    }
    if (wantFolder)
      return fnfErr; // "file/" names no folder
    EnsureIndexed(*l);
    auto it = l->byIno.find(st.st_ino);
    if (it == l->byIno.end() || l->entries[it->second].disk != below[i]) {
      // A hard link, or a listing older than the item: find it by name.
      auto byName = EntryNamed(*l, below[i]);
      if (!byName)
        return fnfErr;
      return NodeFromEntry(C(), *l, *byName, out);
    }
    return NodeFromEntry(C(), *l, it->second, out);
  }
  return fnfErr;
}

std::string Node::Path() const { return disk.empty() ? *dirPath : posix::JoinPath(*dirPath, disk); }

} // namespace ql::platform::files

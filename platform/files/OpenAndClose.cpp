// Opening and closing forks: by FSSpec, by volume, directory and name, and
// by FSRef with a fork name; the access a permission gives while other
// paths write the same fork; the application's own resource fork; and the
// catalog node an FSSpec names.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"
#include "platform/posix/SystemCalls.h"

namespace ql::platform::files {

namespace {

// Cap on entries in the path table, which counts every open path, the application's own resource
// fork included. OpenNode refuses with tmfoErr at the cap, and because the cap is far below 0x7FFF
// the reference-number search further down always finds a free number.
constexpr size_t kMaxOpenForks = 4096;

// Opens a fork of the node. permission as for FSpOpenDF.
OSErr OpenNode(const Node &n, bool rsrc, SInt8 permission, bool counted, SInt16 &refOut) {
  // Any permission outside the range fsCurPerm to fsRdWrShPerm is rejected before the table is
  // read.
  if (permission < fsCurPerm || permission > fsRdWrShPerm)
    return paramErr;
  // Directories and anything that is not a regular file (symbolic links, devices, fifos) cannot be
  // opened as forks.
  if (n.isDir || !S_ISREG(n.st.st_mode))
    return notAFileErr;
  Table &t = T();
  if (t.paths.size() >= kMaxOpenForks)
    return tmfoErr;
  // Another path writing this fork decides what this one may do.
  Path *writer = nullptr;
  bool anyWriter = false;
  // Looks only at paths on the same device and inode, the same fork, with write access. anyWriter
  // records that one exists; writer prefers an exclusive path, and otherwise takes the first
  // shared writer, except for an fsRdWrShPerm request, which conflicts only with exclusive
  // writers.
  for (auto &[r, p] : t.paths)
    if (p->dev == n.st.st_dev && p->ino == n.st.st_ino && p->rsrc == rsrc && p->canWrite) {
      anyWriter = true;
      if (p->exclusive)
        writer = p.get();
      else if (writer == nullptr && permission != fsRdWrShPerm)
        writer = p.get();
    }
  const bool locked = Locked(n.st); // a regular file here
  bool canWrite;
  bool exclusive = false;
  switch (permission) {
  case fsRdPerm:
    canWrite = false;
    break;
  // fsCurPerm never fails on a conflict: it takes exclusive write access only when the file is
  // unlocked and nobody writes this fork, and otherwise opens read-only.
  case fsCurPerm:
    canWrite = !locked && !anyWriter;
    exclusive = canWrite;
    break;
  case fsRdWrShPerm:
    if (locked)
      return permErr;
    // Shared writers coexist with each other; an exclusive holder makes the request fail, and its
    // ref is handed back so the caller can find it.
    if (writer && writer->exclusive) {
      refOut = writer->ref;
      return opWrErr;
    }
    canWrite = true;
    break;
  default: // fsWrPerm, fsRdWrPerm
    if (locked)
      return permErr;
    // Exclusive write tolerates no other writer at all. refOut gets the conflicting ref when one
    // was recorded (always, unless every writer is shared and this is the only case left) and is
    // otherwise left as the caller passed it.
    if (anyWriter) {
      refOut = writer ? writer->ref : refOut;
      return opWrErr;
    }
    canWrite = true;
    exclusive = true;
    break;
  }
  auto p = std::make_unique<Path>();
  p->rsrc = rsrc;
  p->canWrite = canWrite;
  p->exclusive = exclusive;
  p->counted = counted;
  p->vol = n.vol;
  p->parentID = n.parentID;
  p->dev = n.st.st_dev;
  p->ino = n.st.st_ino;
  MakeRef(n, p->file);
  const std::string path = n.Path();
  // A resource fork has no descriptor. All paths on the same resource fork share one ResourceData,
  // so they read one buffer. The first opener fills it from the sidecar, and since LoadSidecar
  // answers noErr with no entries when no sidecar exists, such a file opens with an empty fork.
  if (rsrc) {
    for (auto &[r, q] : t.paths)
      if (q->rsrc && q->dev == p->dev && q->ino == p->ino)
        p->res = q->res;
    if (!p->res) {
      auto res = std::make_shared<ResourceData>();
      res->dev = p->dev;
      res->ino = p->ino;
      res->dirPath = *n.dirPath;
      res->disk = n.disk;
      Sidecar sc;
      if (OSErr e = LoadSidecar(res->dirPath, res->disk, sc))
        return e;
      if (const std::string *d = sc.Find(kSidecarResourceFork))
        res->data = *d;
      p->res = std::move(res);
    }
  } else {
    // O_NOFOLLOW plus the fstat comparison make sure the descriptor refers to the very file
    // NodeOfSpec or NodeByName found, not one put in its place between lookup and open.
    if (OSErr e = posix::OpenFile(path, (canWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW, 0, p->fd))
      return e;
    struct stat st;
    if (OSErr e = posix::FStat(p->fd.get(), st))
      return e;
    if (st.st_dev != p->dev || st.st_ino != p->ino)
      return fnfErr; // replaced behind our back
  }
  // Reference numbers count up and skip those in use, so a stale number is
  // unlikely to name another file soon.
  SInt16 ref = t.next;
  while (t.paths.count(ref))
    ref = ref >= 0x7FFF ? 1 : SInt16(ref + 1);
  t.next = ref >= 0x7FFF ? 1 : SInt16(ref + 1);
  p->ref = ref;
  t.paths.emplace(ref, std::move(p));
  refOut = ref;
  return noErr;
}

OSErr OpenSpec(const FSSpec *spec, bool rsrc, SInt8 permission, SInt16 *refNum) {
  if (spec == nullptr || refNum == nullptr)
    return paramErr;
  // The table lock is held across lookup, writer scan and insertion, so two opens of one fork
  // cannot both see no writer.
  return Barrier([&]() -> OSErr {
    std::lock_guard g(Lock());
    Node n;
    if (OSErr e = NodeOfSpec(*spec, n))
      return e;
    return OpenNode(n, rsrc, permission, true, *refNum);
  });
}

OSErr OpenByName(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name, bool rsrc, SInt8 permission, SInt16 *refNum) {
  if (refNum == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(Lock());
    Node n;
    // Pascal string: the length byte, then the bytes. A null name or a zero length is bdNamErr,
    // and a dirID of 0 means the volume's root directory.
    std::string_view nm = name ? std::string_view(reinterpret_cast<const char *>(name + 1), name[0]) : std::string_view();
    if (nm.empty())
      return bdNamErr;
    if (OSErr e = NodeByName(DefaultedVolume(vRefNum), dirID == 0 ? fsRtDirID : dirID, nm, n))
      return e;
    return OpenNode(n, rsrc, permission, true, *refNum);
  });
}

// Matched exactly by FSOpenFork and copied out by FSGetResourceForkName. The length counts the 13
// characters, without the terminator.
const char16_t kResourceForkName[] = u"RESOURCE_FORK";
constexpr UniCharCount kResourceForkNameLength = 13;

} // namespace

// vRefNum 0 means the root volume. A parID of fsRtParID names the root directory itself and
// ignores the name. Otherwise the name is cut to 63 bytes (a length byte of 80 reads 63), and
// parID 0 means the root directory.
OSErr NodeOfSpec(const FSSpec &spec, Node &out) {
  const SInt16 vol = DefaultedVolume(spec.vRefNum);
  if (spec.parID == fsRtParID)
    return NodeOfDir(vol, fsRtDirID, out);
  const UInt8 len = std::min<UInt8>(spec.name[0], 63);
  return NodeByName(vol, spec.parID == 0 ? fsRtDirID : spec.parID,
                    std::string_view(reinterpret_cast<const char *>(spec.name + 1), len), out);
}

SInt16 ApplicationForkRef() {
  Table &t = T();
  // The cached ref is reused only while it still names an open path. FSClose clears it, so the
  // next call reopens.
  if (t.appRef && Find(t.appRef))
    return t.appRef;
  std::string exe;
  // The executable's resource fork is opened read-only through its sidecar. Any failure along the
  // way answers 0 instead of an error.
  if (posix::sys::ReadLink("/proc/self/exe", exe) <= 0)
    return 0;
  Node n;
  if (NodeByPath(exe, n) != noErr)
    return 0;
  SInt16 ref = 0;
  if (OpenNode(n, true, fsRdPerm, false, ref) != noErr)
    return 0;
  t.appRef = ref;
  return ref;
}

} // namespace ql::platform::files

namespace f = ql::platform::files;
using ql::platform::Barrier;

extern "C" {

OSErr FSpOpenDF(const FSSpec *spec, SInt8 permission, SInt16 *refNum) noexcept {
  return f::OpenSpec(spec, false, permission, refNum);
}

OSErr FSpOpenRF(const FSSpec *spec, SInt8 permission, SInt16 *refNum) noexcept {
  return f::OpenSpec(spec, true, permission, refNum);
}

OSErr HOpenDF(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, SInt8 permission, SInt16 *refNum) noexcept {
  return f::OpenByName(vRefNum, dirID, fileName, false, permission, refNum);
}

OSErr HOpenRF(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, SInt8 permission, SInt16 *refNum) noexcept {
  return f::OpenByName(vRefNum, dirID, fileName, true, permission, refNum);
}

// An unknown ref gives rnfErr. Erasing the entry destroys the Path it owns.
OSErr FSClose(SInt16 refNum) noexcept {
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    auto &paths = f::T().paths;
    auto it = paths.find(refNum);
    if (it == paths.end())
      return rnfErr;
    if (refNum == f::T().appRef)
      f::T().appRef = 0;
    paths.erase(it);
    return noErr;
  });
}

// The data fork's name is the empty string, which FSOpenFork reads as the data fork.
OSErr FSGetDataForkName(HFSUniStr255 *dataForkName) noexcept {
  if (dataForkName == nullptr)
    return paramErr;
  dataForkName->length = 0;
  return noErr;
}

OSErr FSGetResourceForkName(HFSUniStr255 *resourceForkName) noexcept {
  if (resourceForkName == nullptr)
    return paramErr;
  resourceForkName->length = UInt16(f::kResourceForkNameLength);
  for (UniCharCount i = 0; i < f::kResourceForkNameLength; ++i)
    resourceForkName->unicode[i] = f::kResourceForkName[i];
  return noErr;
}

OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                 SInt16 *forkRefNum) noexcept {
  // forkName may be null only with a zero length. An empty name selects the data fork, exactly the
  // 13 UTF-16 units of kResourceForkName select the resource fork, and anything else gives
  // errFSForkNotFound before any lock is taken.
  if (ref == nullptr || forkRefNum == nullptr || (forkNameLength > 0 && forkName == nullptr))
    return paramErr;
  bool rsrc;
  if (forkNameLength == 0)
    rsrc = false;
  else if (forkNameLength == f::kResourceForkNameLength &&
           std::equal(forkName, forkName + forkNameLength, f::kResourceForkName))
    rsrc = true;
  else
    return errFSForkNotFound;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    f::Node n;
    if (OSErr e = f::NodeFromRef(*ref, n))
      return e;
    return f::OpenNode(n, rsrc, permissions, true, *forkRefNum);
  });
}

// Forks opened through FSOpenFork share the table and ref numbers of FSpOpenDF and the others, so
// either close works on either.
OSErr FSCloseFork(SInt16 forkRefNum) noexcept { return FSClose(forkRefNum); }

} // extern "C"

// The File Manager's catalog calls: catalog information by parameter
// block (PBGetCatInfoSync) and by reference (FSGetCatalogInfo), making
// FSSpecs and FSRefs, comparing references, and turning references into
// POSIX paths and back.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/core/Internal.h"
#include "platform/files/FilesInternal.h"
#include "platform/posix/SystemCalls.h"

namespace f = ql::platform::files;
using ql::platform::Barrier;

namespace {

// Views a length-prefixed name: byte 0 holds the length, the text follows. A null pointer reads as
// an empty name.
std::string_view PName(ConstStr255Param p) {
  return p ? std::string_view(reinterpret_cast<const char *>(p + 1), p[0]) : std::string_view();
}

// Writes a length-prefixed name, cutting s to cap bytes. dst must have room for cap + 1 bytes; a
// 300-byte s with the default cap stores 255 bytes after the length byte 255.
void SetPName(StringPtr dst, std::string_view s, size_t cap = 255) {
  size_t n = std::min(s.size(), cap);
  dst[0] = UInt8(n);
  std::memcpy(dst + 1, s.data(), n);
}

// The name is cut to 63 bytes, the size of an FSSpec's name field.
void SpecOf(const f::Node &n, FSSpec &spec) {
  spec.vRefNum = n.vol;
  spec.parID = n.parentID;
  SetPName(spec.name, n.mac, 63);
}

// Catalog information that needs the item's own status, not just its
// identity in its folder's listing.
constexpr FSCatalogInfoBitmap kAttributeBits =
    kFSCatInfoNodeFlags | kFSCatInfoCreateDate | kFSCatInfoContentMod | kFSCatInfoAttrMod | kFSCatInfoAccessDate |
    kFSCatInfoBackupDate | kFSCatInfoPermissions | kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo |
    kFSCatInfoValence | kFSCatInfoDataSizes | kFSCatInfoRsrcSizes;

} // namespace

namespace ql::platform::files {

// Takes the lock itself, so callers such as FSRefMakePath call it without holding it. out is
// replaced only when the path is found.
OSErr PathOfRef(const FSRef &ref, std::string &out) {
  std::lock_guard g(Lock());
  // false here, as in every call in this file that asks for none of kAttributeBits; only
  // FSGetCatalogInfo can pass true.
  NeedAttributes identityOnly(false);
  Node n;
  if (OSErr e = NodeFromRef(ref, n))
    return e;
  std::string path;
  if (OSErr e = NodeCurrentPath(n, path))
    return e;
  out = std::move(path);
  return noErr;
}

// The item's device, inode and kind as the reference resolves them now; the outputs are written
// only on noErr.
OSErr IdentityOfRef(const FSRef &ref, dev_t &dev, ino_t &ino, bool &isDir) {
  std::lock_guard g(Lock());
  NeedAttributes identityOnly(false);
  Node n;
  if (OSErr e = NodeFromRef(ref, n))
    return e;
  dev = n.st.st_dev;
  ino = n.st.st_ino;
  isDir = n.isDir;
  return noErr;
}

} // namespace ql::platform::files

extern "C" {

// index picks the lookup: above 0, the index-th item of folder ioDirID; 0, the item named by
// ioNamePtr; below 0, the folder ioDirID itself, with 0 read as the root.
static OSErr GetCatInfo(CInfoPBPtr pb, SInt32 index) {
  OSErr err = Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    HFileInfo &h = pb->hFileInfo;
    const SInt16 vol = f::DefaultedVolume(h.ioVRefNum);
    f::Node n;
    OSErr e;
    bool writeName;
    if (index > 0) {
      e = f::NodeByIndex(vol, h.ioDirID, index, n);
      writeName = true;
    } else if (index == 0) {
      e = f::NodeByName(vol, h.ioDirID, PName(h.ioNamePtr), n);
      // Any other result is left in ioResult by the caller's parameter block and returned.
      writeName = false; // the name looked up is left as the caller gave it
    } else {
      e = f::NodeOfDir(vol, h.ioDirID == 0 ? fsRtDirID : h.ioDirID, n);
      writeName = true;
    }
    if (e)
      return e;
    f::FillCatInfo(n, *pb);
    if (writeName && h.ioNamePtr)
      SetPName(h.ioNamePtr, n.mac);
    return noErr;
  });
  // Set after Barrier returns, so ioResult also holds errors raised inside it.
  pb->hFileInfo.ioResult = err;
  return err;
}

OSErr PBGetCatInfoSync(CInfoPBPtr pb) noexcept {
  if (pb == nullptr)
    return paramErr;
  return GetCatInfo(pb, pb->hFileInfo.ioFDirIndex);
}

OSErr PBGetCatInfoAtIndexSync(CInfoPBPtr pb, UInt32 index) noexcept {
  // index 0 would turn into a lookup by name, and anything above INT32_MAX would turn negative and
  // name the folder itself, so both are refused.
  if (pb == nullptr || index == 0 || index > UInt32(INT32_MAX))
    return paramErr;
  return GetCatInfo(pb, SInt32(index));
}

// Fills spec and returns noErr for an existing item. It also fills spec and returns fnfErr for a
// missing item whose folder exists.
OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    f::NeedAttributes identityOnly(false);
    const SInt16 vol = f::DefaultedVolume(vRefNum);
    std::string_view name = PName(fileName);
    f::Node n;
    OSErr e = f::NodeByName(vol, dirID == 0 ? fsRtDirID : dirID, name, n);
    if (e == noErr) {
      SpecOf(n, *spec);
      return noErr;
    }
    if (e != fnfErr)
      return e;
    // A missing item in an existing directory: the FSSpec names it anyway.
    std::string_view leaf = name;
    SInt32 parent = dirID == 0 ? fsRtDirID : dirID;
    // A partial path splits at its last colon: for "a:b:c", head is "a:b:" (colon kept) and leaf
    // is "c".
    if (size_t colon = name.rfind(':'); colon != std::string_view::npos) {
      f::Node dir;
      std::string_view head = name.substr(0, colon + 1);
      // A missing folder on the path is reported as dirNFErr, not fnfErr.
      if (OSErr de = f::NodeByName(vol, parent, head, dir))
        return de == fnfErr ? dirNFErr : de;
      if (!dir.isDir)
        return dirNFErr;
      parent = dir.nodeID;
      leaf = name.substr(colon + 1);
    } else {
      const f::DirRec *d;
      if (OSErr de = f::ResolveDir(vol, parent, d))
        return de;
      f::Listing *l;
      if (OSErr le = f::GetListing(*d, l))
        return le;
    }
    // A leaf longer than an FSSpec's name is refused before spec is touched.
    if (leaf.size() > 63)
      return bdNamErr;
    spec->vRefNum = vol;
    spec->parID = parent;
    SetPName(spec->name, leaf, 63);
    return fnfErr;
  });
}

OSErr FSpMakeFSRef(const FSSpec *source, FSRef *newRef) noexcept {
  if (source == nullptr || newRef == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    f::NeedAttributes identityOnly(false);
    FSSpec spec;
    std::memcpy(&spec, source, sizeof spec);
    // A stored length above 63 would read past the name field, so it is refused.
    if (spec.name[0] > 63)
      return bdNamErr; // a length beyond the record's name field
    f::Node n;
    const SInt16 vol = f::DefaultedVolume(spec.vRefNum);
    // A parent of fsRtParID means the spec names the root folder itself; its name is ignored.
    OSErr e = spec.parID == fsRtParID ? f::NodeOfDir(vol, fsRtDirID, n)
                                      : f::NodeByName(vol, spec.parID, PName(spec.name), n);
    if (e)
      return e;
    f::MakeRef(n, *newRef);
    return noErr;
  });
}

OSErr FSMakeFSRefUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                         TextEncoding textEncodingHint, FSRef *newRef) noexcept {
  // name may be null only when nameLength is 0; the length limit is checked before the lock is
  // taken.
  if (parentRef == nullptr || newRef == nullptr || (name == nullptr && nameLength > 0))
    return paramErr;
  if (nameLength > 255)
    return errFSNameTooLong;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    f::NeedAttributes identityOnly(false);
    f::Node parent;
    if (OSErr e = f::NodeFromRef(*parentRef, parent))
      return e;
    if (!parent.isDir)
      return errFSNotAFolder;
    f::Node n;
    std::u16string_view uni(reinterpret_cast<const char16_t *>(name), nameLength);
    if (OSErr e = f::NodeByUnicode(parent.vol, parent.nodeID, uni, n))
      return e;
    f::MakeRef(n, *newRef);
    return noErr;
  });
}

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef) noexcept {
  if (ref == nullptr)
    return paramErr;
  if (whichInfo != kFSCatInfoNone && catalogInfo == nullptr)
    return paramErr;
  // Any bit outside the gettable set plus kFSCatInfoUserAccess is refused before any lookup.
  if (whichInfo & ~FSCatalogInfoBitmap(kFSCatInfoGettableInfo | kFSCatInfoUserAccess))
    return errFSBadInfoBitmap;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    // The item is statted only when some requested field needs more than its identity.
    f::NeedAttributes identityOnly((whichInfo & kAttributeBits) != 0);
    f::Node n;
    if (OSErr e = f::NodeFromRef(*ref, n))
      return e;
    FSRef parent{};
    // The root's parent stays a zeroed FSRef. The parent is resolved before any output is written,
    // so a failure here leaves every output untouched.
    if (parentRef && n.parentID != fsRtParID) {
      f::Node p;
      if (OSErr e = f::NodeOfDir(n.vol, n.parentID, p))
        return e;
      f::MakeRef(p, parent);
    }
    if (catalogInfo)
      f::FillCatalogInfo(n, whichInfo, *catalogInfo);
    if (outName) {
      const std::u16string uni = n.Uni();
      // The name is cut to 255 UTF-16 units; the copy counts 2 bytes per unit.
      size_t len = std::min<size_t>(uni.size(), 255);
      outName->length = UInt16(len);
      std::memcpy(outName->unicode, uni.data(), len * 2);
    }
    if (fsSpec)
      SpecOf(n, *fsSpec);
    if (parentRef)
      *parentRef = parent;
    return noErr;
  });
}

OSErr FSCompareFSRefs(const FSRef *ref1, const FSRef *ref2) noexcept {
  if (ref1 == nullptr || ref2 == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    f::NeedAttributes identityOnly(false);
    f::Node a, b;
    if (OSErr e = f::NodeFromRef(*ref1, a))
      return e;
    if (OSErr e = f::NodeFromRef(*ref2, b))
      return e;
    // Equality is the same device and inode, so two references that resolve to one item compare
    // equal.
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino ? OSErr(noErr) : OSErr(errFSRefsDifferent);
  });
}

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize) noexcept {
  // maxPathSize counts the trailing NUL: "/a/b" needs 5.
  if (ref == nullptr || path == nullptr || maxPathSize == 0)
    return paramErr;
  return Barrier([&]() -> OSStatus {
    std::string p;
    if (OSErr e = f::PathOfRef(*ref, p))
      return e;
    if (p.size() + 1 > maxPathSize)
      return errFSNameTooLong;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return noErr;
  });
}

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) noexcept {
  if (path == nullptr || ref == nullptr)
    return paramErr;
  // A relative path is joined to the current directory before the lock is taken; an empty path is
  // fnfErr.
  return Barrier([&]() -> OSStatus {
    std::string p(reinterpret_cast<const char *>(path));
    if (p.empty())
      return fnfErr;
    if (p[0] != '/') {
      std::string cwd;
      if (ql::platform::posix::sys::GetCwd(cwd) != 0)
        return ioErr;
      p = ql::platform::posix::JoinPath(cwd, p);
    }
    std::lock_guard g(f::Lock());
    f::NeedAttributes identityOnly(false);
    f::Node n;
    if (OSErr e = f::NodeByPath(p, n))
      return e == dirNFErr ? fnfErr : e;
    f::MakeRef(n, *ref);
    if (isDirectory)
      *isDirectory = n.isDir;
    return noErr;
  });
}

// Goes through FSPathMakeRef and FSGetCatalogInfo, each taking the lock in turn. A path to a file
// gives dirNFErr; null outputs are skipped.
OSErr PlatformDirectoryIDForPath(const char *path, SInt16 *vRefNum, SInt32 *dirID) noexcept {
  if (path == nullptr)
    return paramErr;
  FSRef ref;
  Boolean isDir = false;
  OSStatus e = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path), &ref, &isDir);
  if (e)
    return OSErr(e);
  if (!isDir)
    return dirNFErr;
  FSCatalogInfo ci;
  if (OSErr ce = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &ci, nullptr, nullptr, nullptr))
    return ce;
  if (vRefNum)
    *vRefNum = ci.volume;
  if (dirID)
    *dirID = SInt32(ci.nodeID);
  return noErr;
}

} // extern "C"

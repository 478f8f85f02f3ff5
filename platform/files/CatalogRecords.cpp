// Catalog information records filled from a catalog node: the HFileInfo
// or DirInfo view of a parameter block and the FSCatalogInfo fields asked
// for, with Finder information from the sidecar or truthful defaults,
// dates in Mac local seconds or UTC, sizes, lock and valence, and the
// user's access to what the item leads to.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "platform/core/ByteOrder.h"
#include "platform/files/FilesInternal.h"
#include "platform/posix/SystemCalls.h"

namespace f = ql::platform::files;

// Both views of a catalog block must agree on the fields they share.
#define QL_SAME_OFFSET(a, b) static_assert(offsetof(HFileInfo, a) == offsetof(DirInfo, b))
QL_SAME_OFFSET(ioFlAttrib, ioFlAttrib);
QL_SAME_OFFSET(ioFlFndrInfo, ioDrUsrWds);
QL_SAME_OFFSET(ioDirID, ioDrDirID);
QL_SAME_OFFSET(ioFlCrDat, ioDrCrDat);
QL_SAME_OFFSET(ioFlMdDat, ioDrMdDat);
QL_SAME_OFFSET(ioFlBkDat, ioDrBkDat);
QL_SAME_OFFSET(ioFlXFndrInfo, ioDrFndrInfo);
QL_SAME_OFFSET(ioFlParID, ioDrParID);
#undef QL_SAME_OFFSET
static_assert(offsetof(FInfo, fdFlags) == offsetof(DInfo, frFlags));
static_assert(sizeof(FSSpec) == 70 && sizeof(FSRef) == 80 && sizeof(HFSUniStr255) == 512);
static_assert(sizeof(FInfo) == 16 && sizeof(FXInfo) == 16 && sizeof(DInfo) == 16 && sizeof(DXInfo) == 16);
// The user-access word carries the POSIX type bits and access(2) modes as
// they are.
static_assert(kFSUserAccessTypeMask == S_IFMT && kFSUserAccessFolder == S_IFDIR &&
              kFSUserAccessRegularFile == S_IFREG);
static_assert(kFSUserAccessExecute == X_OK && kFSUserAccessWrite == W_OK && kFSUserAccessRead == R_OK);

namespace {

constexpr UInt32 kSecondsFrom1904To1970 = 2082844800u;
constexpr UInt32 kSecondsFrom1904To2000 = 3029529600u;

// A creator code for an executable without metadata, derived from the
// file's identity: stable for the same file, different for other files,
// never 0 and never '????'.
OSType DerivedCreator(const struct stat &st) {
  UInt64 h = 1469598103934665603ull;
  for (UInt64 v : {UInt64(st.st_dev), UInt64(st.st_ino)}) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  UInt8 code[4];
  for (UInt8 &c : code) {
    c = UInt8(kAlphabet[h % 36]);
    h /= 36;
  }
  return ql::LoadBE32(code);
}

// Finder information of a file: the sidecar's, or defaults that describe
// the file truthfully (executables as applications, links as aliases,
// dot-files as invisible).
FInfo FileFinderInfo(const f::Node &n) {
  FInfo fi{};
  if (n.meta.present) {
    const UInt8 *p = n.meta.finderInfo.data();
    fi.fdType = ql::LoadBE32(p);
    fi.fdCreator = ql::LoadBE32(p + 4);
    fi.fdFlags = ql::LoadBE16(p + 8);
    fi.fdLocation.v = ql::LoadBE<SInt16>(p + 10);
    fi.fdLocation.h = ql::LoadBE<SInt16>(p + 12);
    fi.fdFldr = ql::LoadBE<SInt16>(p + 14);
  } else if (S_ISLNK(n.st.st_mode)) {
    fi.fdType = ql::FourCC("slnk");
    fi.fdCreator = ql::FourCC("rhap");
  } else if (S_ISREG(n.st.st_mode) && (n.st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
    fi.fdType = ql::FourCC("APPL");
    fi.fdCreator = DerivedCreator(n.st);
  }
  if (S_ISLNK(n.st.st_mode))
    fi.fdFlags |= kIsAlias;
  if (!n.meta.present && !n.mac.empty() && n.mac[0] == '.')
    fi.fdFlags |= kIsInvisible;
  return fi;
}

DInfo DirFinderInfo(const f::Node &n) {
  DInfo di{};
  if (n.meta.present) {
    const UInt8 *p = n.meta.finderInfo.data();
    di.frRect = Rect{ql::LoadBE<SInt16>(p), ql::LoadBE<SInt16>(p + 2), ql::LoadBE<SInt16>(p + 4),
                     ql::LoadBE<SInt16>(p + 6)};
    di.frFlags = ql::LoadBE16(p + 8);
    di.frLocation.v = ql::LoadBE<SInt16>(p + 10);
    di.frLocation.h = ql::LoadBE<SInt16>(p + 12);
    di.frView = ql::LoadBE<SInt16>(p + 14);
  }
  if (!n.meta.present && !n.mac.empty() && n.mac[0] == '.')
    di.frFlags |= kIsInvisible;
  return di;
}

void ExtendedInfo(const f::Node &n, UInt8 out[16]) {
  std::memset(out, 0, 16);
  if (n.meta.present) {
    // FXInfo and DXInfo share one layout of 16-bit and 32-bit fields.
    const UInt8 *p = n.meta.finderInfo.data() + 16;
    UInt16 w[8];
    for (int i = 0; i < 8; ++i)
      w[i] = ql::LoadBE16(p + 2 * i);
    // Fields: 4 x SInt16 (or Point + SInt32), SInt8 x2, SInt16, SInt32.
    FXInfo x{};
    x.fdIconID = SInt16(w[0]);
    x.fdReserved[0] = SInt16(w[1]);
    x.fdReserved[1] = SInt16(w[2]);
    x.fdReserved[2] = SInt16(w[3]);
    x.fdScript = SInt8(p[8]);
    x.fdXFlags = SInt8(p[9]);
    x.fdComment = SInt16(w[5]);
    x.fdPutAway = ql::LoadBE<SInt32>(p + 12);
    std::memcpy(out, &x, 16);
  }
}

// What the item at path leads to, links followed: its type bits and the
// modes access(2) grants this process's user; 0 when it leads nowhere.
UInt32 UserAccess(const std::string &path) {
  struct stat st;
  if (ql::platform::posix::Stat(path, st, true) != noErr)
    return 0;
  UInt32 word = UInt32(st.st_mode & S_IFMT);
  for (int mode : {R_OK, W_OK, X_OK})
    if (ql::platform::posix::sys::Access(path.c_str(), mode) == 0)
      word |= UInt32(mode);
  return word;
}

UInt32 CreateSeconds(const f::Node &n) {
  if (n.meta.hasDates)
    return UInt32(kSecondsFrom1904To2000 + UInt32(n.meta.createDate));
  return f::MacLocalSeconds(n.st.st_mtim);
}

SInt32 Clamp32(UInt64 v) { return SInt32(std::min<UInt64>(v, INT32_MAX)); }

UTCDateTime Utc(const struct timespec &t) {
  UInt64 secs = UInt64(SInt64(t.tv_sec) + kSecondsFrom1904To1970);
  UTCDateTime u;
  u.highSeconds = UInt16(secs >> 32);
  u.lowSeconds = UInt32(secs);
  u.fraction = UInt16((UInt64(t.tv_nsec) << 16) / 1'000'000'000ull);
  return u;
}

UTCDateTime UtcFrom2000(SInt32 secs) {
  UInt64 s = UInt64(SInt64(kSecondsFrom1904To2000) + secs);
  return UTCDateTime{UInt16(s >> 32), UInt32(s), 0};
}

} // namespace

namespace ql::platform::files {

UInt32 MacLocalSeconds(const struct timespec &t) {
  // Mac time counts local seconds from 1904-01-01; 2082844800 seconds lie
  // between 1904 and 1970.
  time_t secs = t.tv_sec;
  struct tm local;
  ::localtime_r(&secs, &local);
  return UInt32(SInt64(secs) + 2082844800LL + local.tm_gmtoff);
}

void FillCatInfo(const f::Node &n, CInfoPBRec &pb) {
  HFileInfo &h = pb.hFileInfo;
  h.ioResult = noErr;
  h.ioVRefNum = n.vol;
  h.ioFRefNum = 0;
  h.ioFVersNum = 0;
  h.ioFlAttrib = SInt8((n.isDir ? kioFlAttribDirMask : 0) | (f::Locked(n.st) ? kioFlAttribLockedMask : 0));
  h.ioACUser = 0;
  const UInt32 created = CreateSeconds(n);
  const UInt32 modified = f::MacLocalSeconds(n.st.st_mtim);
  const UInt32 backup = n.meta.hasDates && n.meta.backupDate != SInt32(0x80000000)
                            ? UInt32(kSecondsFrom1904To2000 + UInt32(n.meta.backupDate))
                            : 0;
  if (n.isDir) {
    DirInfo &d = pb.dirInfo;
    d.ioDrUsrWds = DirFinderInfo(n);
    d.ioDrDirID = n.nodeID;
    d.ioDrNmFls = UInt16(std::min<UInt32>(n.valence, 0xFFFF));
    std::memset(d.filler3, 0, sizeof d.filler3);
    d.ioDrCrDat = created;
    d.ioDrMdDat = modified;
    d.ioDrBkDat = backup;
    UInt8 x[16];
    ExtendedInfo(n, x);
    std::memcpy(&d.ioDrFndrInfo, x, 16);
    d.ioDrParID = n.parentID;
  } else {
    h.ioFlFndrInfo = FileFinderInfo(n);
    h.ioDirID = n.nodeID;
    h.ioFlStBlk = 0;
    h.ioFlLgLen = Clamp32(UInt64(n.st.st_size));
    h.ioFlPyLen = Clamp32(UInt64(n.st.st_blocks) * 512);
    h.ioFlRStBlk = 0;
    h.ioFlRLgLen = SInt32(std::min<UInt32>(n.meta.rsrcLength, INT32_MAX));
    h.ioFlRPyLen = SInt32(std::min<UInt64>((UInt64(n.meta.rsrcLength) + 511) / 512 * 512, INT32_MAX));
    h.ioFlCrDat = created;
    h.ioFlMdDat = modified;
    h.ioFlBkDat = backup;
    UInt8 x[16];
    ExtendedInfo(n, x);
    std::memcpy(&h.ioFlXFndrInfo, x, 16);
    h.ioFlParID = n.parentID;
    h.ioFlClpSiz = 0;
  }
}

void FillCatalogInfo(const f::Node &n, FSCatalogInfoBitmap which, FSCatalogInfo &ci) {
  if (which & kFSCatInfoTextEncoding)
    ci.textEncodingHint = 0;
  if (which & kFSCatInfoNodeFlags)
    ci.nodeFlags = UInt16((n.isDir ? kFSNodeIsDirectoryMask : 0) | (f::Locked(n.st) ? kFSNodeLockedMask : 0));
  if (which & kFSCatInfoVolume)
    ci.volume = n.vol;
  if (which & kFSCatInfoParentDirID)
    ci.parentDirID = UInt32(n.parentID);
  if (which & kFSCatInfoNodeID)
    ci.nodeID = UInt32(n.nodeID);
  if (which & kFSCatInfoSharingFlags)
    ci.sharingFlags = 0;
  if (which & kFSCatInfoUserPrivs)
    ci.userPrivileges = 0;
  if (which & kFSCatInfoCreateDate)
    ci.createDate = n.meta.hasDates ? UtcFrom2000(n.meta.createDate) : Utc(n.st.st_mtim);
  if (which & kFSCatInfoContentMod)
    ci.contentModDate = Utc(n.st.st_mtim);
  if (which & kFSCatInfoAttrMod)
    ci.attributeModDate = Utc(n.st.st_ctim);
  if (which & kFSCatInfoAccessDate)
    ci.accessDate = Utc(n.st.st_atim);
  if (which & kFSCatInfoBackupDate)
    ci.backupDate = n.meta.hasDates && n.meta.backupDate != SInt32(0x80000000) ? UtcFrom2000(n.meta.backupDate)
                                                                                : UTCDateTime{0, 0, 0};
  if (which & kFSCatInfoPermissions) {
    ci.permissions[0] = n.st.st_uid;
    ci.permissions[1] = n.st.st_gid;
    ci.permissions[2] = n.st.st_mode & 07777;
    ci.permissions[3] = 0;
  }
  if (which & kFSCatInfoUserAccess)
    ci.permissions[3] = UserAccess(n.Path());
  if (which & kFSCatInfoFinderInfo) {
    if (n.isDir) {
      DInfo di = DirFinderInfo(n);
      std::memcpy(ci.finderInfo, &di, 16);
    } else {
      FInfo fi = FileFinderInfo(n);
      std::memcpy(ci.finderInfo, &fi, 16);
    }
  }
  if (which & kFSCatInfoFinderXInfo)
    ExtendedInfo(n, ci.extFinderInfo);
  if (which & kFSCatInfoValence)
    ci.valence = n.isDir ? n.valence : 0;
  if (which & kFSCatInfoDataSizes) {
    ci.dataLogicalSize = n.isDir ? 0 : UInt64(n.st.st_size);
    ci.dataPhysicalSize = n.isDir ? 0 : UInt64(n.st.st_blocks) * 512;
  }
  if (which & kFSCatInfoRsrcSizes) {
    ci.rsrcLogicalSize = n.meta.rsrcLength;
    ci.rsrcPhysicalSize = (UInt64(n.meta.rsrcLength) + 511) / 512 * 512;
  }
}

} // namespace ql::platform::files

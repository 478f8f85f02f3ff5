// Making aliases: the record of an item's path (its identity, name and
// volume), alias handles made for FSSpecs, FSRefs and full paths, and
// aliases updated to a new target. Records hold the target's absolute path
// and identity, so that they resolve in any process that sees the same
// files.

#include "platform/aliases/AliasesInternal.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/core/Internal.h"
#include "platform/files/FilesInternal.h"
#include "platform/posix/Posix.h"

namespace ql::platform::aliases {
namespace {

using ql::platform::files::PathOfRef;

// Reads a Pascal string: the first byte is the length and that many bytes follow it, so a name of
// length 5 gives the five bytes after p[0].
std::string PString(const unsigned char *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

bool IsDir(const std::string &p) {
  struct stat st;
  return posix::sys::Stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Fills out only on success. An existing item takes its identity, folder flag and name from the
// File Manager, plus the volume's name unless minimal. A missing item is accepted only with
// allowMissing and an existing parent folder, and is flagged kFlagMissing. Any other lookup error
// is returned as it is.
OSErr RecordForPath(const std::string &target, const std::string &from, bool minimal, bool allowMissing,
                    Record &out) {
  if (target.empty() || target[0] != '/')
    return paramErr;
  Record r;
  // Normalizing and then dropping a trailing slash makes "/a/b/../c/" become "/a/c/" and then
  // "/a/c". The size check keeps "/" as the root.
  r.path = std::filesystem::path(target).lexically_normal().string();
  if (r.path.size() > 1 && r.path.back() == '/')
    r.path.pop_back();
  r.from = from;
  r.flags = minimal ? kFlagMinimal : 0;
  FSRef ref;
  OSErr e = RefOfPath(r.path, ref);
  if (e == noErr) {
    // The identity the catalog found (whatever the path's length).
    dev_t dev;
    ino_t ino;
    bool isDir;
    // A path the catalog resolved but whose identity cannot be read is reported as not found.
    if (ql::platform::files::IdentityOfRef(ref, dev, ino, isDir) != noErr)
      return fnfErr;
    r.dev = UInt64(dev);
    r.ino = UInt64(ino);
    if (isDir)
      r.flags |= kFlagFolder;
    FSCatalogInfo ci;
    FSSpec spec;
    if (OSErr ce = FSGetCatalogInfo(&ref, kFSCatInfoVolume, &ci, nullptr, &spec, nullptr))
      return ce;
    r.name = PString(spec.name);
    if (!minimal) {
      FSSpec root;
      // The volume name is filled in when the volume's root can be named; otherwise it stays empty
      // and the record is still made.
      if (FSMakeFSSpec(ci.volume, fsRtDirID, nullptr, &root) == noErr)
        r.volume = PString(root.name);
    }
  } else if (e == fnfErr && allowMissing) {
    std::filesystem::path p(r.path);
    // Even a missing target needs its folder, so a later resolve can name it by folder and leaf.
    if (!IsDir(p.parent_path().string()))
      return dirNFErr;
    r.flags |= kFlagMissing;
    // A name with no Mac Roman form is left empty; the resolver then derives it from the path's
    // last component.
    if (!MacNameOfDisk(p.filename().string(), r.name))
      r.name.clear();
  } else {
    return e;
  }
  out = std::move(r);
  return noErr;
}

} // namespace ql::platform::aliases

using namespace ql::platform::aliases;
using ql::platform::Barrier;

namespace {

// targetRef, when given, is the item the path names: its identity is
// recorded (a folder reached through a symbolic link is that folder, where
// its path alone names the link).
OSErr NewFromPath(const std::string &target, const std::string &from, bool minimal, AliasHandle *alias,
                  const FSRef *targetRef = nullptr) {
  // allowMissing is false here, so every alias made through this helper names an existing item.
  Record r;
  if (OSErr e = RecordForPath(target, from, minimal, false, r))
    return e;
  dev_t dev;
  ino_t ino;
  bool isDir;
  // If the ref's identity cannot be read, the identity RecordForPath found by path stays in the
  // record.
  if (targetRef && ql::platform::files::IdentityOfRef(*targetRef, dev, ino, isDir) == noErr) {
    r.dev = UInt64(dev);
    r.ino = UInt64(ino);
    // The folder flag is set or cleared to match the ref, not the path.
    r.flags = UInt16(isDir ? r.flags | kFlagFolder : r.flags & ~kFlagFolder);
  }
  return NewHandleFor(r, alias);
}

} // namespace

extern "C" {

// A null fromFile gives an empty "from" path, so such a record has no base for relative search.
OSErr NewAlias(const FSSpec *fromFile, const FSSpec *target, AliasHandle *alias) noexcept {
  if (target == nullptr || alias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, path;
    if (OSErr e = FromPathOfSpec(fromFile, from))
      return e;
    if (OSErr e = PathOfSpec(*target, path))
      return e;
    return NewFromPath(path, from, false, alias);
  });
}

// Minimal records carry neither a "from" path nor a volume name.
OSErr NewAliasMinimal(const FSSpec *target, AliasHandle *alias) noexcept {
  if (target == nullptr || alias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string path;
    if (OSErr e = PathOfSpec(*target, path))
      return e;
    return NewFromPath(path, std::string(), true, alias);
  });
}

// Passing target lets the record hold the identity of the item the FSRef names.
OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias) noexcept {
  if (target == nullptr || inAlias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, path;
    if (OSErr e = FromPathOfRef(fromFile, from))
      return e;
    if (OSErr e = PathOfRef(*target, path))
      return e;
    return NewFromPath(path, from, false, inAlias, target);
  });
}

OSErr FSNewAliasMinimal(const FSRef *target, AliasHandle *inAlias) noexcept {
  if (target == nullptr || inAlias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string path;
    if (OSErr e = PathOfRef(*target, path))
      return e;
    return NewFromPath(path, std::string(), true, inAlias, target);
  });
}

// fullPath is either an absolute POSIX path (leading '/') or a Mac Roman colon path. Text with an
// embedded NUL is refused. The result is always minimal, and its target may be missing.
OSErr NewAliasMinimalFromFullPath(SInt16 fullPathLength, const void *fullPath, const unsigned char *zoneName,
                                  ConstStr31Param serverName, AliasHandle *alias) noexcept {
  if (fullPath == nullptr || alias == nullptr || fullPathLength <= 0)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string text(static_cast<const char *>(fullPath), size_t(fullPathLength));
    if (text.find('\0') != std::string::npos)
      return paramErr;
    std::string path;
    if (text[0] == '/') {
      path = text;
    } else {
      // "Volume:folder:name" in Mac Roman, through the File Manager.
      if (text.size() > 255)
        return bdNamErr;
      Str255 pname;
      pname[0] = UInt8(text.size());
      std::memcpy(pname + 1, text.data(), text.size());
      FSSpec spec;
      OSErr e = FSMakeFSSpec(0, 0, pname, &spec);
      if (e == noErr) {
        if (OSErr pe = PathOfSpec(spec, path))
          return pe;
      } else if (e == fnfErr) {
        FSSpec dir;
        if (OSErr de = FSMakeFSSpec(spec.vRefNum, spec.parID, nullptr, &dir))
          return de == fnfErr ? dirNFErr : de;
        std::string dirPath, leaf;
        if (OSErr pe = PathOfSpec(dir, dirPath))
          return pe;
        // The Mac leaf becomes a disk name ('/' turns into ':'); an empty or unconvertible leaf is
        // bdNamErr.
        if (!DiskNameOfMac(PString(spec.name), leaf) || leaf.empty())
          return bdNamErr;
        path = ql::platform::posix::JoinPath(dirPath, leaf);
      } else {
        return e;
      }
    }
    Record r;
    if (OSErr e = RecordForPath(path, std::string(), true, true, r))
      return e;
    return NewHandleFor(r, alias);
  });
}

// The old handle is parsed first, so a malformed alias fails with paramErr before anything is
// written. The new record keeps the old minimal flag and user type but takes the new "from" path,
// which is empty when no fromFile was given. Rewrite touches the handle only when the bytes
// differ.
static OSErr UpdateCore(const std::string &from, const std::string &target, AliasHandle alias,
                        Boolean *wasChanged) {
  Record old;
  if (OSErr e = ParseHandle(alias, old))
    return e;
  Record r;
  if (OSErr e = RecordForPath(target, from, (old.flags & kFlagMinimal) != 0, false, r))
    return e;
  r.userType = old.userType;
  bool changed;
  if (OSErr e = Rewrite(alias, r, changed))
    return e;
  // wasChanged is optional and is written only when the update succeeds.
  if (wasChanged)
    *wasChanged = changed;
  return noErr;
}

OSErr UpdateAlias(const FSSpec *fromFile, const FSSpec *target, AliasHandle alias, Boolean *wasChanged) noexcept {
  if (target == nullptr || alias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, path;
    if (OSErr e = FromPathOfSpec(fromFile, from))
      return e;
    if (OSErr e = PathOfSpec(*target, path))
      return e;
    return UpdateCore(from, path, alias, wasChanged);
  });
}

// Unlike FSNewAlias, this does not pass the target FSRef on, so the identity comes from the path
// alone.
OSErr FSUpdateAlias(const FSRef *fromFile, const FSRef *target, AliasHandle alias, Boolean *wasChanged) noexcept {
  if (target == nullptr || alias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, path;
    if (OSErr e = FromPathOfRef(fromFile, from))
      return e;
    if (OSErr e = PathOfRef(*target, path))
      return e;
    return UpdateCore(from, path, alias, wasChanged);
  });
}

} // extern "C"

// Alias Manager over paths: records hold the target's absolute path and
// identity, so that they resolve in any process that sees the same files.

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

std::string PString(const unsigned char *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

bool IsDir(const std::string &p) {
  struct stat st;
  return posix::sys::Stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

OSErr RecordForPath(const std::string &target, const std::string &from, bool minimal, bool allowMissing,
                    Record &out) {
  if (target.empty() || target[0] != '/')
    return paramErr;
  Record r;
  r.path = std::filesystem::path(target).lexically_normal().string();
  if (r.path.size() > 1 && r.path.back() == '/')
    r.path.pop_back();
  r.from = from;
  r.flags = minimal ? kFlagMinimal : 0;
  FSRef ref;
  OSErr e = RefOfPath(r.path, ref);
  if (e == noErr) {
    struct stat st;
    if (posix::sys::LStat(r.path.c_str(), &st) != 0)
      return fnfErr;
    r.dev = UInt64(st.st_dev);
    r.ino = UInt64(st.st_ino);
    if (S_ISDIR(st.st_mode))
      r.flags |= kFlagFolder;
    FSCatalogInfo ci;
    FSSpec spec;
    if (OSErr ce = FSGetCatalogInfo(&ref, kFSCatInfoVolume, &ci, nullptr, &spec, nullptr))
      return ce;
    r.name = PString(spec.name);
    if (!minimal) {
      FSSpec root;
      if (FSMakeFSSpec(ci.volume, fsRtDirID, nullptr, &root) == noErr)
        r.volume = PString(root.name);
    }
  } else if (e == fnfErr && allowMissing) {
    std::filesystem::path p(r.path);
    if (!IsDir(p.parent_path().string()))
      return dirNFErr;
    r.flags |= kFlagMissing;
    if (!MacNameOfDisk(p.filename().string(), r.name))
      r.name.clear();
  } else {
    return e;
  }
  out = std::move(r);
  return noErr;
}

OSErr Resolve(const Record &r, const std::string *newFrom, std::string &found, bool &changed) {
  struct stat st;
  if (posix::sys::LStat(r.path.c_str(), &st) == 0) {
    found = r.path;
    changed = UInt64(st.st_dev) != r.dev || UInt64(st.st_ino) != r.ino;
    return noErr;
  }
  // Relative search: the target's place seen from the recorded "from"
  // file, taken from the caller's "from" file.
  if (newFrom && !newFrom->empty() && !r.from.empty() && *newFrom != r.from) {
    namespace fs = std::filesystem;
    fs::path rel = fs::path(r.path).lexically_relative(fs::path(r.from).parent_path());
    if (!rel.empty()) {
      std::string cand = (fs::path(*newFrom).parent_path() / rel).lexically_normal().string();
      if (posix::sys::LStat(cand.c_str(), &st) == 0) {
        found = cand;
        changed = true;
        return noErr;
      }
    }
  }
  return fnfErr;
}

} // namespace ql::platform::aliases

using namespace ql::platform::aliases;
using ql::platform::Barrier;

namespace {

OSErr NewFromPath(const std::string &target, const std::string &from, bool minimal, AliasHandle *alias) {
  Record r;
  if (OSErr e = RecordForPath(target, from, minimal, false, r))
    return e;
  return NewHandleFor(r, alias);
}

// Resolves the alias to a path; updates the record when asked and the
// target changed.
OSErr ResolveCore(const std::string *from, AliasHandle alias, bool update, std::string &found, bool &changed,
                  Record *parsed = nullptr) {
  Record r;
  if (OSErr e = ParseHandle(alias, r))
    return e;
  if (parsed)
    *parsed = r;
  if (OSErr e = Resolve(r, from, found, changed))
    return e;
  if (changed && update) {
    Record now;
    const std::string &keepFrom = (from && !from->empty()) ? *from : r.from;
    if (RecordForPath(found, keepFrom, (r.flags & kFlagMinimal) != 0, false, now) == noErr) {
      now.userType = r.userType;
      bool rewritten;
      (void)Rewrite(alias, now, rewritten); // a record that cannot grow stays as it was
    }
  }
  return noErr;
}

} // namespace

extern "C" {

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

OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias) noexcept {
  if (target == nullptr || inAlias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, path;
    if (OSErr e = FromPathOfRef(fromFile, from))
      return e;
    if (OSErr e = PathOfRef(*target, path))
      return e;
    return NewFromPath(path, from, false, inAlias);
  });
}

OSErr FSNewAliasMinimal(const FSRef *target, AliasHandle *inAlias) noexcept {
  if (target == nullptr || inAlias == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string path;
    if (OSErr e = PathOfRef(*target, path))
      return e;
    return NewFromPath(path, std::string(), true, inAlias);
  });
}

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

OSErr FSResolveAlias(const FSRef *fromFile, AliasHandle alias, FSRef *target, Boolean *wasChanged) noexcept {
  if (alias == nullptr || target == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, found;
    if (OSErr e = FromPathOfRef(fromFile, from))
      return e;
    bool changed = false;
    if (OSErr e = ResolveCore(fromFile ? &from : nullptr, alias, true, found, changed))
      return e;
    FSRef ref;
    if (OSErr e = RefOfPath(found, ref))
      return e;
    *target = ref;
    if (wasChanged)
      *wasChanged = changed;
    return noErr;
  });
}

// The FSSpec naming a missing target whose folder exists.
static OSErr SpecOfMissing(const Record &r, FSSpec &out) {
  std::filesystem::path p(r.path);
  std::string name = r.name;
  if (name.empty() && !MacNameOfDisk(p.filename().string(), name))
    return fnfErr;
  if (name.size() > 63)
    return fnfErr;
  SInt16 vol;
  SInt32 dirID;
  if (PlatformDirectoryIDForPath(p.parent_path().c_str(), &vol, &dirID) != noErr)
    return fnfErr;
  Str255 pname;
  pname[0] = UInt8(name.size());
  std::memcpy(pname + 1, name.data(), name.size());
  FSSpec spec;
  OSErr e = FSMakeFSSpec(vol, dirID, pname, &spec);
  if (e != fnfErr)
    return fnfErr; // appeared meanwhile, or not nameable: report it missing without an FSSpec
  out = spec;
  return noErr;
}

OSErr ResolveAlias(const FSSpec *fromFile, AliasHandle alias, FSSpec *target, Boolean *wasChanged) noexcept {
  if (alias == nullptr || target == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, found;
    if (OSErr e = FromPathOfSpec(fromFile, from))
      return e;
    bool changed = false;
    Record r;
    OSErr e = ResolveCore(fromFile ? &from : nullptr, alias, true, found, changed, &r);
    if (e == fnfErr) {
      FSSpec spec;
      if (SpecOfMissing(r, spec) == noErr)
        *target = spec;
      return fnfErr;
    }
    if (e)
      return e;
    FSSpec spec;
    if (OSErr se = SpecOfPath(found, spec))
      return se;
    *target = spec;
    if (wasChanged)
      *wasChanged = changed;
    return noErr;
  });
}

OSErr MatchAlias(const FSSpec *fromFile, UInt32 rulesMask, AliasHandle alias, SInt16 *aliasCount,
                 FSSpecArrayPtr aliasList, Boolean *needsUpdate, AliasFilterUPP aliasFilter,
                 void *yourDataPtr) noexcept {
  if (alias == nullptr || aliasCount == nullptr || aliasList == nullptr || *aliasCount < 1)
    return paramErr;
  return Barrier([&]() -> OSErr {
    std::string from, found;
    if (OSErr e = FromPathOfSpec(fromFile, from))
      return e;
    bool changed = false;
    if (OSErr e = ResolveCore(fromFile ? &from : nullptr, alias, false, found, changed)) {
      *aliasCount = 0;
      return e;
    }
    FSSpec spec;
    if (OSErr e = SpecOfPath(found, spec))
      return e;
    aliasList[0] = spec;
    *aliasCount = 1;
    if (needsUpdate)
      *needsUpdate = changed;
    return noErr;
  });
}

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

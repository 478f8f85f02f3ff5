// Resolving aliases: the recorded path while an item is there, else the
// target's place seen from the caller's "from" file; the record is updated
// when the item found is not the one recorded (FSResolveAlias, ResolveAlias)
// and left as it is by MatchAlias.
#include "platform/aliases/AliasesInternal.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/core/Internal.h"
#include "platform/posix/Posix.h"

namespace ql::platform::aliases {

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

} // extern "C"

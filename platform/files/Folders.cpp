// FindFolder over the XDG base directories.
#include "platform/files/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/Internal.h"
#include "platform/posix/SystemCalls.h"

namespace {

// Guards the override map. FindFolder reads it and PlatformSetFolderPath writes it only while
// holding this lock.
std::mutex gLock;
// The map is created on first use and is not destroyed at exit, so later callers still find it
// valid.
std::map<OSType, std::string> &Overrides() {
  static auto *m = new std::map<OSType, std::string>;
  return *m;
}

// Only absolute values are taken. An unset, empty or relative value gives the fallback:
// XDG_CACHE_HOME="cache" yields Home() + "/.cache".
std::string Env(const char *name, const std::string &fallback) {
  const char *v = std::getenv(name);
  return (v && v[0] == '/') ? std::string(v) : fallback;
}

// An unset or empty HOME gives "/", so the defaults become paths such as "/.config" and
// "/Desktop".
std::string Home() {
  const char *h = std::getenv("HOME");
  return h && *h ? std::string(h) : std::string("/");
}

// The default place of a folder type, or empty when the type is unknown.
std::string DefaultPath(OSType type) {
  const std::string data = Env("XDG_DATA_HOME", Home() + "/.local/share");
  switch (type) {
  case kScriptsFolderType:
    return data + "/Scripts";
  case kPreferencesFolderType:
    return Env("XDG_CONFIG_HOME", Home() + "/.config");
  case kApplicationSupportFolderType:
    return data;
  case kCachedDataFolderType:
    return Env("XDG_CACHE_HOME", Home() + "/.cache");
  case kTrashFolderType:
    return data + "/Trash/files";
  case kTemporaryFolderType:
    // The folder is per user, named with the numeric uid. For uid 1000 with TMPDIR unset, the name
    // ends in "-1000" under "/tmp".
    return Env("TMPDIR", "/tmp") + "/quillomat-" + std::to_string(::getuid());
  case kDesktopFolderType:
    return Home() + "/Desktop";
  case kDocumentsFolderType:
    return Home() + "/Documents";
  // An unknown type gives an empty path, which FindFolder turns into fnfErr.
  default:
    return {};
  }
}

// Creates each prefix that ends at a '/' and then the full path. Starting at 1 skips the root, so
// "/a/b" tries "/a" and then "/a/b". A level that already exists (EEXIST) is passed over. New
// levels get mode 0700.
OSErr MakeDirectories(const std::string &path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string prefix = path.substr(0, pos);
      if (ql::platform::posix::sys::Mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
        return ql::platform::ErrnoToOSErr(errno);
    }
  }
  return noErr;
}

} // namespace

extern "C" {

OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16 *foundVRefNum,
                 SInt32 *foundDirID) noexcept {
  if (foundVRefNum == nullptr || foundDirID == nullptr)
    return paramErr;
  // Any negative number and the three named constants pass this check. Every other non-negative
  // number gives fnfErr.
  if (vRefNum != kUserDomain && vRefNum != kOnSystemDisk && vRefNum != kOnAppropriateDisk && vRefNum >= 0)
    return fnfErr;
  return ql::platform::Barrier([&]() -> OSErr {
    std::string path;
    {
      std::lock_guard g(gLock);
      auto it = Overrides().find(folderType);
      // An override wins over the default. An override set to an empty string makes the path
      // empty, which gives fnfErr below.
      path = it != Overrides().end() ? it->second : DefaultPath(folderType);
    }
    if (path.empty())
      return fnfErr;
    struct stat st;
    if (ql::platform::posix::sys::Stat(path.c_str(), &st) != 0) {
      if (!createFolder)
        return fnfErr;
      if (OSErr e = MakeDirectories(path))
        return e;
    } else if (!S_ISDIR(st.st_mode)) {
      return fnfErr;
    }
    // The folder itself may be reached through symbolic links.
    std::string real;
    // If the path cannot be resolved, the unresolved path is kept.
    if (ql::platform::posix::sys::RealPath(path.c_str(), real) == 0)
      path = std::move(real);
    SInt16 vol;
    SInt32 dir;
    // dirNFErr is reported as fnfErr. Other errors pass through unchanged.
    if (OSErr e = PlatformDirectoryIDForPath(path.c_str(), &vol, &dir))
      return e == dirNFErr ? fnfErr : e;
    *foundVRefNum = vol;
    *foundDirID = dir;
    return noErr;
  });
}

// A null path removes the override. Exceptions such as a failed allocation are swallowed because
// the function is noexcept.
void PlatformSetFolderPath(OSType folderType, const char *path) noexcept {
  try {
    std::lock_guard g(gLock);
    if (path)
      Overrides()[folderType] = path;
    else
      Overrides().erase(folderType);
  } catch (...) {
  }
}

} // extern "C"

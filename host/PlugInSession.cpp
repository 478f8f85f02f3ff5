// Loading the plug-in bundle and its contextual-menu object, handing it the
// files as a selection, and reading back the menu and entries it offers.
#include "host/PlugInSession.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "host/Messages.h"
#include "host/StartUp.h"
#include "host/TextOutput.h"
#include "platform/aliases/Aliases.h"
#include "platform/files/Files.h"
#include "platform/files/Folders.h"

namespace host {

namespace {

// What went wrong reading a menu item: "WHAT of item N: error E".
std::string Problem(const std::string &what, SInt32 index, OSErr err) {
  return what + " of item " + std::to_string(index) + ": error " + std::to_string(err);
}

// The text of a menu item as UTF-8 into TEXT; what went wrong, if anything.
std::optional<std::string> ReadItemText(const AEDesc &record, SInt32 index, std::string &text) {
  DescType type;
  Size size = 0;
  char buf[1024];
  if (OSErr err = AEGetParamPtr(&record, keyAEName, typeWildCard, &type, buf, sizeof buf, &size))
    return Problem("the text", index, err);
  size = std::min<Size>(size, sizeof buf);
  const std::optional<std::string> utf8 =
      type == typeUnicodeText ? Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t *>(buf), size_t(size) / 2))
                              : MacRomanToUtf8(std::string(buf, size_t(size)));
  if (!utf8)
    return "the text of item " + std::to_string(index) + " cannot be converted";
  text = *utf8;
  return std::nullopt;
}

// A file's name as the catalog gives it, with ':' of the name on disk as
// '/', back as it is on disk: a name on disk has no '/'.
std::string DiskName(std::string name) {
  std::replace(name.begin(), name.end(), '/', ':');
  return name;
}

std::optional<std::string> ReadMenu(const AEDescList &list, std::vector<MenuItem> &items, bool entries);

// The submenu of a menu item, or else its command ID, into ITEM.
std::optional<std::string> ReadSubmenuOrCommand(const AEDesc &record, SInt32 index, MenuItem &item) {
  AEDesc sub;
  AEInitializeDesc(&sub);
  if (OSErr err = AEGetParamDesc(&record, keyContextualMenuSubmenu, typeAEList, &sub); err == noErr) {
    item.isSubmenu = true;
    std::optional<std::string> problem = ReadMenu(sub, item.submenu, true);
    AEDisposeDesc(&sub);
    return problem;
  } else if (err != errAEDescNotFound) {
    return Problem("the submenu", index, err);
  }
  DescType type;
  Size size = 0;
  if (OSErr err = AEGetParamPtr(&record, keyContextualMenuCommandID, typeLongInteger, &type, &item.commandID,
                                sizeof item.commandID, &size))
    return Problem("the command ID", index, err);
  if (size != sizeof item.commandID)
    return Problem("the command ID", index, errAECoercionFail);
  return std::nullopt;
}

// The items of LIST into ITEMS; ENTRIES: a submenu's entries, named after
// files. What went wrong, if anything.
std::optional<std::string> ReadMenu(const AEDescList &list, std::vector<MenuItem> &items, bool entries) {
  SInt32 count = 0;
  if (OSErr err = AECountItems(&list, &count))
    return "counting the items: error " + std::to_string(err);
  for (SInt32 i = 1; i <= count; ++i) {
    AEDesc record;
    AEInitializeDesc(&record);
    AEKeyword keyword;
    if (OSErr err = AEGetNthDesc(&list, i, typeWildCard, &keyword, &record))
      return Problem("the record", i, err);
    MenuItem item;
    std::optional<std::string> problem = ReadItemText(record, i, item.name);
    if (entries)
      item.name = DiskName(item.name);
    if (!problem)
      problem = ReadSubmenuOrCommand(record, i, item);
    AEDisposeDesc(&record);
    if (problem)
      return problem;
    items.push_back(std::move(item));
  }
  return std::nullopt;
}

// The Scripts folder set by UseScriptsFolder; empty: the default one.
std::string gScriptsFolder;

// The default Scripts folder, by the rule the platform's Folder Manager
// follows: ${XDG_DATA_HOME:-$HOME/.local/share}/Scripts, XDG_DATA_HOME
// taken only when absolute.
std::string DefaultScriptsFolder() {
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/')
    return std::string(data) + "/Scripts";
  return HomeFolder() + "/.local/share/Scripts";
}

// Says where the encoders were looked for when none can be listed; fails
// when the folder cannot be read. Returns the folder's path.
std::string TellAboutEncodersFolder() {
  const EncodersFolder folder = LookAtEncodersFolder();
  switch (folder.kind) {
  case EncodersFolder::kReadable:
    break;
  case EncodersFolder::kMissing:
    Say("no encoders: " + folder.path + " does not exist");
    break;
  case EncodersFolder::kNotFolder:
    Say("no encoders: " + folder.path + " is not a folder (" + folder.why + ")");
    break;
  case EncodersFolder::kUnreadable:
    Fail(1, "no encoders: cannot read " + folder.path + " (" + folder.why + ")");
  }
  return folder.path;
}

} // namespace

std::optional<std::string> ReadPlugInMenu(const AEDescList &commands, std::vector<MenuItem> &items) {
  items.clear();
  std::optional<std::string> problem = ReadMenu(commands, items, false);
  if (problem)
    items.clear();
  return problem;
}

std::string DefaultEncodersFolder() { return DefaultScriptsFolder() + "/Encoders"; }

EncodersFolder LookAtEncodersFolder() {
  EncodersFolder folder;
  folder.path = (gScriptsFolder.empty() ? DefaultScriptsFolder() : gScriptsFolder) + "/Encoders";
  struct stat st;
  if (lstat(folder.path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      folder.kind = EncodersFolder::kMissing;
    } else {
      folder.kind = EncodersFolder::kUnreadable;
      folder.why = std::strerror(errno);
    }
    return folder;
  }
  if (S_ISLNK(st.st_mode) && stat(folder.path.c_str(), &st) != 0) {
    folder.kind = EncodersFolder::kNotFolder;
    folder.why = "a link that leads nowhere";
    return folder;
  }
  if (!S_ISDIR(st.st_mode)) {
    folder.kind = EncodersFolder::kNotFolder;
    folder.why = S_ISREG(st.st_mode) ? "a file" : "neither a file nor a folder";
    return folder;
  }
  // Its first item, as the plug-in reads it: through the catalog.
  FSRef ref;
  OSStatus err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder.path.c_str()), &ref, nullptr);
  FSCatalogInfo info;
  if (err == noErr)
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
  if (err == noErr) {
    CInfoPBRec pb{};
    Str255 name;
    pb.hFileInfo.ioVRefNum = SInt16(info.volume);
    pb.hFileInfo.ioDirID = SInt32(info.nodeID);
    pb.hFileInfo.ioFDirIndex = 1;
    pb.hFileInfo.ioNamePtr = name;
    err = PBGetCatInfoSync(&pb);
    if (err == fnfErr) // an empty folder
      err = noErr;
  }
  if (err != noErr) {
    folder.kind = EncodersFolder::kUnreadable;
    folder.why = err == afpAccessDenied || err == permErr ? "permission denied" : "error " + std::to_string(err);
  }
  return folder;
}

std::string Absolute(const std::string &path) {
  if (!path.empty() && path[0] == '/')
    return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd))
    Fail(1, "cannot read the working directory");
  return std::string(cwd) + "/" + path;
}

std::string DefaultPlugInPath() {
  // Installed: <prefix>/bin/quillomat and <prefix>/lib/quillomat/Quillomat.plugin.
  // The build tree's bundle only for the build tree's own binary, never as
  // a stand-in for a missing installed one.
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    Fail(1, "cannot find where this program lies (use --plugin)");
  self[n] = 0;
  std::string dir(self);
  dir.resize(dir.rfind('/'));
  struct stat here, build;
  if (stat(dir.c_str(), &here) == 0 && stat(QUILLOMAT_BUILD_HOST_DIR, &build) == 0 && here.st_dev == build.st_dev &&
      here.st_ino == build.st_ino)
    return QUILLOMAT_BUILD_PLUGIN;
  return dir + "/../" QUILLOMAT_LIBDIR "/quillomat/Quillomat.plugin";
}

namespace {

// True when GID is this user's primary group and lists no members: a
// group of its own, as a user's private group is (a umask of 002 then
// makes files group-writable harmlessly).
bool GroupOfThisUserAlone(gid_t gid) {
  if (gid != getgid())
    return false;
  const group *g = getgrgid(gid);
  return g != nullptr && (g->gr_mem == nullptr || g->gr_mem[0] == nullptr);
}

// Fails when PATH (WHAT of the plug-in) could be changed by someone other
// than this user or root: code loaded from it runs as this user.
void RefuseUntrusted(const std::string &path, const char *what) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return; // loading it says what is wrong
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !GroupOfThisUserAlone(st.st_gid))) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    Fail(1, std::string("refusing the plug-in: ") + what + " " + path + " may be changed by other users (mode " +
                mode + ")");
  }
  if (st.st_uid != getuid() && st.st_uid != 0)
    Fail(1, std::string("refusing the plug-in: ") + what + " " + path + " belongs to another user (uid " +
                std::to_string(st.st_uid) + ")");
}

} // namespace

void UseScriptsFolder(const std::string &scripts) {
  if (!scripts.empty()) {
    std::string dir = Absolute(scripts);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      Fail(1, "no such folder: " + scripts);
    PlatformSetFolderPath(kScriptsFolderType, dir.c_str());
    gScriptsFolder = dir;
  }
}

PlugIn::PlugIn(const std::string &bundlePath) {
  RefuseUntrusted(bundlePath, "the bundle");
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bundlePath.c_str()),
                                                         CFIndex(bundlePath.size()), true);
  bundle_ = url ? CFBundleCreate(nullptr, url) : nullptr;
  if (url)
    CFRelease(url);
  if (bundle_ == nullptr)
    Fail(1, "cannot load the plug-in " + bundlePath + ": " + PlatformCFBundleCreateError());
  if (CFURLRef executable = CFBundleCopyExecutableURL(bundle_)) {
    UInt8 path[PATH_MAX];
    const bool known = CFURLGetFileSystemRepresentation(executable, true, path, sizeof path);
    CFRelease(executable);
    if (known)
      RefuseUntrusted(reinterpret_cast<const char *>(path), "its executable");
  }
  if (!CFBundleLoadExecutable(bundle_))
    Fail(1, "cannot load the plug-in's code: " + std::string(PlatformCFBundleGetLoadError(bundle_)));
  CFArrayRef factories = CFPlugInFindFactoriesForPlugInTypeInPlugIn(kContextualMenuTypeID, CFBundleGetPlugIn(bundle_));
  void *unknown = nullptr;
  if (factories && CFArrayGetCount(factories) > 0) {
    auto factory = static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories, 0));
    unknown = CFPlugInInstanceCreate(nullptr, factory, kContextualMenuTypeID);
  }
  if (factories)
    CFRelease(factories);
  if (unknown == nullptr)
    Fail(1, "the plug-in " + bundlePath + " makes no contextual-menu object");
  auto **iunknown = static_cast<ContextualMenuInterfaceStruct **>(unknown);
  LPVOID menu = nullptr;
  HRESULT result = (*iunknown)->QueryInterface(iunknown, CFUUIDGetUUIDBytes(kContextualMenuInterfaceID), &menu);
  (*iunknown)->Release(iunknown);
  if (result != S_OK || menu == nullptr)
    Fail(1, "the plug-in's object has no contextual-menu interface");
  menu_ = static_cast<ContextualMenuInterfaceStruct **>(menu);
  CFStringRef name = CFStringCreateWithCString(nullptr, "gAppFSRefsHandle", kCFStringEncodingUTF8);
  if (name == nullptr)
    Fail(1, "out of memory");
  heldList_ = static_cast<Handle *>(CFBundleGetFunctionPointerForName(bundle_, name));
  CFRelease(name);
  Note("loaded " + bundlePath);
  if (gVerbose) {
    // Every mapped copy of the toolbox library: the host and the bundle
    // must share one.
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    std::vector<std::string> copies;
    char line[PATH_MAX + 128];
    while (maps && std::fgets(line, sizeof line, maps)) {
      const char *path = std::strchr(line, '/');
      if (path && std::strstr(path, "libquillomat.so")) {
        std::string p(path);
        p.erase(p.find_last_not_of("\n") + 1);
        if (std::find(copies.begin(), copies.end(), p) == copies.end())
          copies.push_back(p);
      }
    }
    if (maps)
      std::fclose(maps);
    for (const std::string &p : copies)
      Note("toolbox library mapped from " + p);
  }
}

PlugIn::~PlugIn() {
  if (menu_)
    (*menu_)->Release(menu_);
  // The bundle stays loaded until the process ends.
}

Context::Context(const std::vector<std::string> &files) {
  AEInitializeDesc(&list_);
  if (AECreateList(nullptr, 0, false, &list_) != noErr)
    Fail(1, "out of memory");
  for (const std::string &file : files) {
    // An empty name would be the working directory.
    if (file.empty())
      Fail(1, "no such file: ''");
    std::string path = Absolute(file);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      Fail(1, "no such file: " + file);
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr)
      Fail(1, "cannot reach " + file);
    AliasHandle alias = nullptr;
    if (FSNewAlias(nullptr, &ref, &alias) != noErr)
      Fail(1, "cannot make an alias of " + file);
    HLock(reinterpret_cast<Handle>(alias));
    OSErr err = AEPutPtr(&list_, 0, typeAlias, *alias, GetHandleSize(reinterpret_cast<Handle>(alias)));
    DisposeHandle(reinterpret_cast<Handle>(alias));
    if (err != noErr)
      Fail(1, "cannot add " + file + " to the selection");
  }
}

std::vector<MenuItem> ExamineSelection(const PlugIn &plugIn, Context &context) {
  const std::string encoders = TellAboutEncodersFolder() + "/";
  ContextualMenuInterfaceStruct **menu = plugIn.menu();
  AEDescList commands;
  AEInitializeDesc(&commands);
  if (OSErr err = AECreateList(nullptr, 0, false, &commands))
    Fail(1, "cannot read the plug-in's menu (making its list: error " + std::to_string(err) + ")");
  OSStatus examined = (*menu)->ExamineContext(menu, context.desc(), &commands);
  if (examined != noErr)
    Note("the plug-in found nothing to offer (" + std::to_string(examined) + ")");
  std::vector<MenuItem> items;
  const std::optional<std::string> problem = ReadPlugInMenu(commands, items);
  AEDisposeDesc(&commands);
  if (problem) {
    (*menu)->PostMenuCleanup(menu);
    Fail(1, "cannot read the plug-in's menu (" + *problem + ")");
  }
  for (MenuItem &item : items)
    for (MenuItem &entry : item.submenu)
      if (std::string path = EntryPath(plugIn.HeldList(), entry.commandID); path.rfind(encoders, 0) == 0)
        entry.place = path.substr(encoders.size());
  return items;
}

std::string EntryPath(Handle held, SInt32 id) {
  if (held == nullptr || id < 0 || UInt32(id) >= UInt32(GetHandleSize(held)) / sizeof(FSRef))
    return "";
  UInt8 path[PATH_MAX];
  if (FSRefMakePath(reinterpret_cast<const FSRef *>(*held) + id, path, sizeof path) != noErr)
    return "";
  return reinterpret_cast<char *>(path);
}

} // namespace host

// Loading the plug-in bundle and its contextual-menu object, handing it the
// files as a selection, and reading back the menu and entries it offers.
#include "host/PlugInSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/Messages.h"
#include "host/TextOutput.h"
#include "platform/aliases/Aliases.h"
#include "platform/files/Files.h"
#include "platform/files/Folders.h"

namespace host {

namespace {

// The text of a menu item as UTF-8; fails when it cannot be converted.
std::string ItemText(const AEDesc &record) {
  DescType type;
  Size size = 0;
  char buf[1024];
  if (AEGetParamPtr(&record, keyAEName, typeWildCard, &type, buf, sizeof buf, &size) != noErr)
    return "";
  size = std::min<Size>(size, sizeof buf);
  const std::optional<std::string> text =
      type == typeUnicodeText ? Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t *>(buf), size_t(size) / 2))
                              : MacRomanToUtf8(std::string(buf, size_t(size)));
  if (!text)
    Fail(1, "cannot convert the text of a menu entry");
  return *text;
}

std::vector<MenuItem> ReadMenu(const AEDescList &list) {
  std::vector<MenuItem> items;
  SInt32 count = 0;
  AECountItems(&list, &count);
  for (SInt32 i = 1; i <= count; ++i) {
    AEDesc record;
    AEInitializeDesc(&record);
    AEKeyword keyword;
    if (AEGetNthDesc(&list, i, typeWildCard, &keyword, &record) != noErr)
      continue;
    MenuItem item;
    item.name = ItemText(record);
    AEDesc sub;
    AEInitializeDesc(&sub);
    if (AEGetParamDesc(&record, keyContextualMenuSubmenu, typeAEList, &sub) == noErr) {
      item.isSubmenu = true;
      item.submenu = ReadMenu(sub);
      AEDisposeDesc(&sub);
    } else {
      DescType type;
      Size size;
      AEGetParamPtr(&record, keyContextualMenuCommandID, typeLongInteger, &type, &item.commandID,
                    sizeof item.commandID, &size);
    }
    AEDisposeDesc(&record);
    items.push_back(std::move(item));
  }
  return items;
}

} // namespace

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
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    std::string dir(self);
    dir.resize(dir.rfind('/'));
    std::string installed = dir + "/../" QUILLOMAT_LIBDIR "/quillomat/Quillomat.plugin";
    struct stat st;
    if (stat(installed.c_str(), &st) == 0)
      return installed;
  }
  return QUILLOMAT_BUILD_PLUGIN;
}

void UseScriptsFolder(const std::string &scripts) {
  if (!scripts.empty()) {
    std::string dir = Absolute(scripts);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      Fail(1, "no such folder: " + scripts);
    PlatformSetFolderPath(kScriptsFolderType, dir.c_str());
  }
}

PlugIn::PlugIn(const std::string &bundlePath) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bundlePath.c_str()),
                                                         CFIndex(bundlePath.size()), true);
  bundle_ = url ? CFBundleCreate(nullptr, url) : nullptr;
  if (url)
    CFRelease(url);
  if (bundle_ == nullptr)
    Fail(1, "cannot load the plug-in " + bundlePath + ": " + PlatformCFBundleCreateError());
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
  ContextualMenuInterfaceStruct **menu = plugIn.menu();
  AEDescList commands;
  AEInitializeDesc(&commands);
  AECreateList(nullptr, 0, false, &commands);
  OSStatus examined = (*menu)->ExamineContext(menu, context.desc(), &commands);
  if (examined != noErr)
    Note("the plug-in found nothing to offer (" + std::to_string(examined) + ")");
  std::vector<MenuItem> items = ReadMenu(commands);
  AEDisposeDesc(&commands);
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

// The plug-in test fixture: the bundle loaded as a host loads it, a home
// folder of its own (HOME and the XDG variables point into a temporary
// folder), encoder programs that record their runs, the clicked items, and
// readers for the menu the plug-in adds and the launches it makes.
#ifndef TESTS_PLUGIN_PLUGINFIXTURE_H
#define TESTS_PLUGIN_PLUGINFIXTURE_H

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/FilesTestUtil.h"
#include "platform/aliases/Aliases.h"
#include "platform/files/Folders.h"
#include "platform/memory/Memory.h"
#include "platform/processes/Processes.h"
#include "platform/testing/PlatformTesting.h"
#include "plugin/QuillomatPlugIn.h"
#include "support/TestSupport.h"
#include "toolbox/appleevents/AppleEventToolbox.h"

namespace qltest {

// Loads the bundle once, as a host does, so the plug-in finds itself.
inline CFBundleRef Bundle() {
  static CFBundleRef bundle = [] {
    const char *dir = QL_PLUGIN_DIR;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(dir),
                                                           CFIndex(strlen(dir)), true);
    CFBundleRef b = CFBundleCreate(nullptr, url);
    CFRelease(url);
    if (b)
      CFBundleLoadExecutable(b);
    return b;
  }();
  return bundle;
}

using Menu = ContextualMenuInterfaceStruct **;

struct MenuEntry {
  std::string name;
  SInt32 id;
  bool operator==(const MenuEntry &) const = default;
};

inline std::string TextOf(const AEDesc &record) {
  DescType type;
  Size size = 0;
  char buf[512];
  if (AEGetParamPtr(&record, keyAEName, typeChar, &type, buf, sizeof buf, &size) != noErr)
    return "?";
  return std::string(buf, size_t(size));
}

// What the plug-in added: the submenu's entries, or a plain command.
struct Added {
  SInt32 records = 0;
  std::string title;
  bool submenu = false;
  SInt32 plainID = 0;
  std::vector<MenuEntry> entries;
};

inline Added ReadAdded(const AEDescList &commands) {
  Added a;
  AECountItems(&commands, &a.records);
  if (a.records == 0)
    return a;
  AEDesc record;
  AEInitializeDesc(&record);
  AEKeyword kw;
  EXPECT_EQ(AEGetNthDesc(&commands, 1, typeAERecord, &kw, &record), noErr);
  a.title = TextOf(record);
  AEDesc sub;
  AEInitializeDesc(&sub);
  if (AEGetParamDesc(&record, keyContextualMenuSubmenu, typeAEList, &sub) == noErr) {
    a.submenu = true;
    SInt32 n = 0;
    AECountItems(&sub, &n);
    for (SInt32 i = 1; i <= n; ++i) {
      AEDesc item;
      AEInitializeDesc(&item);
      AEGetNthDesc(&sub, i, typeAERecord, &kw, &item);
      SInt32 id = -1;
      DescType type;
      Size size;
      AEGetParamPtr(&item, keyContextualMenuCommandID, typeLongInteger, &type, &id, sizeof id, &size);
      a.entries.push_back({TextOf(item), id});
      AEDisposeDesc(&item);
    }
    AEDisposeDesc(&sub);
  } else {
    DescType type;
    Size size;
    AEGetParamPtr(&record, keyContextualMenuCommandID, typeLongInteger, &type, &a.plainID, sizeof a.plainID, &size);
  }
  AEDisposeDesc(&record);
  return a;
}

// Sets an environment variable for the life of the object, then puts back
// what was there.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::string &value) : name_(name) {
    if (const char *old = std::getenv(name))
      old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  const char *name_;
  std::optional<std::string> old_;
};

class PlugInTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(Bundle(), nullptr) << "the plug-in bundle did not load from " << QL_PLUGIN_DIR;
    // The Scripts folder is found where a user's is: in the data folder of
    // XDG_DATA_HOME, here the default place below HOME.
    scripts = home / ".local/share/Scripts";
    std::filesystem::create_directories(scripts);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    log = tmp.path() / "runs.log";
    PlatformResetLaunchLog();
    object = static_cast<Menu>(PlugInFactory(nullptr, kContextualMenuTypeID));
    ASSERT_NE(object, nullptr);
    handles = PlatformLiveHandleCount();
    descriptors = PlatformLiveDescriptorCount();
  }
  void TearDown() override {
    AEDisposeDesc(&context);
    (*object)->PostMenuCleanup(object);
    EXPECT_EQ((*object)->Release(object), 0u);
    WaitForRuns();
    PlatformSetFolderPath(kScriptsFolderType, nullptr);
    EXPECT_EQ(PlatformLiveHandleCount(), handles);
    EXPECT_EQ(PlatformLiveDescriptorCount(), descriptors);
  }
  // An encoder program that appends "NAME ARGS..." to the run log.
  std::filesystem::path Encoder(const std::string &rel) {
    std::filesystem::path p = scripts / "Encoders" / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\necho \"" << p.filename().string() << " $*\" >> '" << log.string() << "'\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  }
  std::filesystem::path Doc(const std::string &name) { return tmp.File("docs/" + name, name); }
  // The clicked items: one alias per file.
  void Select(const std::vector<std::filesystem::path> &files) {
    AEDisposeDesc(&context);
    ASSERT_EQ(AECreateList(nullptr, 0, false, &context), noErr);
    for (const std::filesystem::path &f : files) {
      FSRef ref = RefOf(f);
      AliasHandle alias = nullptr;
      ASSERT_EQ(FSNewAlias(nullptr, &ref, &alias), noErr);
      ASSERT_EQ(AEPutPtr(&context, 0, typeAlias, *alias, GetHandleSize(reinterpret_cast<Handle>(alias))), noErr);
      DisposeHandle(reinterpret_cast<Handle>(alias));
    }
  }
  Added Examine(OSStatus expected = noErr) {
    AEDescList commands;
    AEInitializeDesc(&commands);
    EXPECT_EQ(AECreateList(nullptr, 0, false, &commands), noErr);
    EXPECT_EQ((*object)->ExamineContext(object, &context, &commands), expected);
    Added a = ReadAdded(commands);
    AEDisposeDesc(&commands);
    return a;
  }
  // The path of the held list's item ID, or "" when ID is outside it.
  std::string HeldPath(SInt32 id) {
    if (gAppFSRefsHandle == nullptr || id < 0 ||
        size_t(id) >= size_t(GetHandleSize(gAppFSRefsHandle)) / sizeof(FSRef))
      return "";
    return PathOf(reinterpret_cast<const FSRef *>(*gAppFSRefsHandle)[id]);
  }
  void WaitForRuns() {
    for (SInt32 i = 0; i < PlatformLaunchLogCount(); ++i) {
      PlatformLaunchRecord r;
      if (PlatformGetLaunchRecord(i, &r) == noErr && r.pid > 0)
        PlatformWaitForProcess(&r.process, 10000, nullptr);
    }
  }
  // Program and arguments of every launch, in launch order.
  std::vector<std::string> Launches() {
    std::vector<std::string> out;
    for (SInt32 i = 0; i < PlatformLaunchLogCount(); ++i) {
      PlatformLaunchRecord r;
      PlatformGetLaunchRecord(i, &r);
      std::string line = std::filesystem::path(r.programPath).filename().string();
      for (SInt32 a = 0; a < r.argumentCount; ++a)
        line += std::string(" ") + PlatformGetLaunchArgument(i, a);
      out.push_back(line);
    }
    return out;
  }
  // The lines the encoders wrote, once every run has ended.
  std::vector<std::string> Runs() {
    WaitForRuns();
    std::ifstream in(log);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

  TempDir tmp;
  const std::filesystem::path home = tmp.Dir("home"), run = tmp.Dir("run");
  const ScopedEnv homeEnv{"HOME", home.string()};
  const ScopedEnv dataEnv{"XDG_DATA_HOME", (home / ".local/share").string()};
  const ScopedEnv configEnv{"XDG_CONFIG_HOME", (home / ".config").string()};
  const ScopedEnv cacheEnv{"XDG_CACHE_HOME", (home / ".cache").string()};
  const ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", run.string()};
  std::filesystem::path scripts, log;
  Menu object = nullptr;
  AEDescList context = {typeNull, nullptr};
  SInt32 handles = 0, descriptors = 0;
};

} // namespace qltest

#endif

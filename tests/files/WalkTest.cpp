// Folder walks and listings on real temporary directories.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/FilesTestUtil.h"
#include "platform/files/Folders.h"
#include "platform/memory/Memory.h"
#include "platform/testing/PlatformTesting.h"
#include "support/TestSupport.h"
#include "toolbox/files/FileToolbox.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

// State shared with Record: names collects each item reported. stopAt 0 means never stop;
// otherwise the walk ends at the stopAt-th item with stopWith as the callback's result.
struct Visit {
  std::vector<std::string> names;
  int stopAt = 0;
  SInt32 stopWith = 0;
};

// Folders get a trailing "/" from the directory bit in ioFlAttrib, so the expected lists can tell
// them apart from files.
SInt32 Record(void *user, CInfoPBRec *pb) {
  auto *v = static_cast<Visit *>(user);
  std::string name = PStr(pb->hFileInfo.ioNamePtr);
  if (pb->hFileInfo.ioFlAttrib & kioFlAttribDirMask)
    name += "/";
  // The name is recorded before the stop check, so the item that stops the walk is counted: stopAt
  // 3 gives three names.
  v->names.push_back(name);
  if (v->stopAt && int(v->names.size()) == v->stopAt)
    return v->stopWith;
  return 0;
}

// root holds a.txt, B.txt, z.txt and sub, which holds c.txt and sub/deeper/d.txt; empty is a
// folder with no items.
class WalkTest : public ::testing::Test {
protected:
  void SetUp() override {
    tmp.File("root/a.txt", "a");
    tmp.File("root/B.txt", "b");
    tmp.File("root/sub/c.txt", "c");
    tmp.File("root/sub/deeper/d.txt", "d");
    tmp.File("root/z.txt", "z");
    tmp.Dir("empty");
  }
  // Injected file errors outlive the call they target, so they are cleared here before they can
  // reach the next test.
  void TearDown() override { PlatformClearFileErrors(); }
  TempDir tmp;
};

// The expected order puts a.txt before B.txt, so names are compared without case; by byte value B
// would come first. Each folder's contents follow the folder at once. A depth of 0 means no limit.
TEST_F(WalkTest, DepthLimitsAndOrder) {
  struct Case {
    const char *id;
    UInt32 depth;
    std::vector<std::string> expected;
  } cases[] = {
      {"depth 1: own items only", 1, {"a.txt", "B.txt", "sub/", "z.txt"}},
      {"depth 2: and their contents", 2, {"a.txt", "B.txt", "sub/", "c.txt", "deeper/", "z.txt"}},
      {"depth 0: the whole tree", 0, {"a.txt", "B.txt", "sub/", "c.txt", "deeper/", "d.txt", "z.txt"}},
  };
  FSSpec root = SpecOf(tmp.path() / "root");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    Visit v;
    // The arguments are the start, the depth, the flags (none here), the callback and its user
    // pointer.
    EXPECT_EQ(FSpIterateFolder(&root, c.depth, 0, Record, &v), noErr);
    EXPECT_EQ(v.names, c.expected);
  }
}

// A file as the start means its parent: sub's own items, c.txt and deeper/, at depth 1.
TEST_F(WalkTest, StartAtFileWalksItsFolder) {
  FSSpec file = SpecOf(tmp.path() / "root/sub/c.txt");
  Visit v;
  EXPECT_EQ(FSpIterateFolder(&file, 1, 0, Record, &v), noErr);
  EXPECT_EQ(v.names, (std::vector<std::string>{"c.txt", "deeper/"}));
}

TEST_F(WalkTest, EmptyFolderNeverCallsBack) {
  FSRef ref = RefOf(tmp.path() / "empty");
  Visit v;
  EXPECT_EQ(FSRefIterateFolder(&ref, 0, 0, Record, &v), noErr);
  EXPECT_TRUE(v.names.empty());
}

// Access denied while listing sub skips only sub's contents. sub/ itself is still reported, the
// walk goes on to z.txt, and the walk succeeds.
TEST_F(WalkTest, UnreadableFolderEndsOnlyItsLevel) {
  PlatformInjectFileError((tmp.path() / "root/sub").c_str(), kPlatformFileOpList, afpAccessDenied);
  FSSpec root = SpecOf(tmp.path() / "root");
  Visit v;
  EXPECT_EQ(FSpIterateFolder(&root, 0, 0, Record, &v), noErr);
  EXPECT_EQ(v.names, (std::vector<std::string>{"a.txt", "B.txt", "sub/", "z.txt"}));
}

// Any other listing error ends the walk at once and is returned, so z.txt is never met.
TEST_F(WalkTest, OtherErrorsEndTheWholeWalk) {
  PlatformInjectFileError((tmp.path() / "root/sub").c_str(), kPlatformFileOpList, ioErr);
  FSSpec root = SpecOf(tmp.path() / "root");
  Visit v;
  EXPECT_EQ(FSpIterateFolder(&root, 0, 0, Record, &v), ioErr);
  EXPECT_EQ(v.names, (std::vector<std::string>{"a.txt", "B.txt", "sub/"}));
}

// A nonzero callback result stops the walk and becomes its result: 5 after the third item.
TEST_F(WalkTest, CallbackResultStopsTheWalk) {
  FSSpec root = SpecOf(tmp.path() / "root");
  Visit v;
  v.stopAt = 3;
  v.stopWith = 5;
  EXPECT_EQ(FSpIterateFolder(&root, 0, 0, Record, &v), 5);
  EXPECT_EQ(v.names.size(), 3u);
  // Results wider than 16 bits come back whole.
  Visit wide;
  wide.stopAt = 1;
  // 0x12345678 does not fit in a 16-bit OSErr, so a truncated result would show here.
  wide.stopWith = 0x12345678;
  EXPECT_EQ(FSpIterateFolder(&root, 0, 0, Record, &wide), 0x12345678);
}

// Both refusals happen before any item is visited, as the empty names show.
TEST_F(WalkTest, NullCallbackAndAliasModeAreRefused) {
  FSSpec root = SpecOf(tmp.path() / "root");
  EXPECT_EQ(FSpIterateFolder(&root, 0, 0, nullptr, nullptr), paramErr);
  Visit v;
  EXPECT_EQ(FSpIterateFolder(&root, 0, kIterateResolveAliases, Record, &v), paramErr);
  EXPECT_TRUE(v.names.empty());
}

// The four items are one, sub, three and two. The handle holds exactly four FSRefs, and sub/three
// follows sub before two, as in a walk.
TEST_F(WalkTest, SubItemListIsInWalkOrder) {
  TempDir t;
  t.File("f/one", "1");
  t.File("f/two", "2");
  t.File("f/sub/three", "3");
  FSRef folder = RefOf(t.path() / "f");
  Handle list = nullptr;
  UInt32 count = 0;
  ASSERT_EQ(FSRefBuildSubItemList(&folder, &list, &count), noErr);
  ASSERT_EQ(count, 4u);
  ASSERT_EQ(GetHandleSize(list), SInt32(4 * sizeof(FSRef)));
  std::vector<std::string> paths;
  for (UInt32 i = 0; i < count; ++i)
    paths.push_back(PathOf(reinterpret_cast<FSRef *>(*list)[i]));
  EXPECT_EQ(paths, (std::vector<std::string>{(t.path() / "f/one").string(), (t.path() / "f/sub").string(),
                                             (t.path() / "f/sub/three").string(), (t.path() / "f/two").string()}));
  DisposeHandle(list);
}

// The count of 7 is the whole root tree: a.txt, B.txt, sub, c.txt, deeper, d.txt and z.txt. More
// than one run means at least one failure was injected.
TEST_F(WalkTest, SubItemListReleasesEverythingUnderAllocationFailures) {
  FSRef folder = RefOf(tmp.path() / "root");
  int runs = ForEachAllocFailure(
      [&] {
        Handle list = nullptr;
        UInt32 count = 0;
        OSErr err = FSRefBuildSubItemList(&folder, &list, &count);
        if (err == noErr) {
          EXPECT_EQ(count, 7u);
          DisposeHandle(list);
        }
        return err;
      },
      [](OSErr result, bool injected) { EXPECT_EQ(result, injected ? memFullErr : noErr); });
  EXPECT_GT(runs, 1);
  // Count only: no handle handed out.
  UInt32 count = 0;
  SInt32 live = PlatformLiveHandleCount();
  // A null handle asks for the count alone. The unchanged live-handle count shows that no handle
  // was left behind.
  EXPECT_EQ(FSRefBuildSubItemList(&folder, nullptr, &count), noErr);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(PlatformLiveHandleCount(), live);
}

// count is the capacity going in and the number written coming out.
TEST_F(WalkTest, IndexedListsAndCounts) {
  TempDir t;
  for (const char *n : {"1", "2", "3", "4", "5"})
    t.File(std::string("five/") + n, n);
  FSSpec five = SpecOf(t.path() / "five");
  FSSpec items[5];
  FSSpec sentinel;
  // Slots filled with 0xAA reveal any write past the capacity of 3.
  memset(&sentinel, 0xAA, sizeof sentinel);
  std::fill(std::begin(items), std::end(items), sentinel);
  SInt32 count = 3;
  ASSERT_EQ(FSpBuildSubItemList(&five, false, &count, items), noErr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(PStr(items[2].name), "3");
  EXPECT_EQ(memcmp(&items[3], &sentinel, sizeof sentinel), 0) << "wrote past the capacity";

  // Recursion shares the capacity between a folder and its subfolders.
  FSSpec root = SpecOf(tmp.path() / "root");
  FSSpec all[10];
  count = 10;
  ASSERT_EQ(FSpBuildSubItemList(&root, true, &count, all), noErr);
  EXPECT_EQ(count, 7);
  count = 4;
  // With a capacity of 4 the walk order is a.txt, B.txt, sub, c.txt, so sub's contents use the
  // same four slots: all[3] is c.txt.
  ASSERT_EQ(FSpBuildSubItemList(&root, true, &count, all), noErr);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(PStr(all[3].name), "c.txt");

  FSSpec item;
  // Indexes start at 1: 5 is the last item, 6 is past the end (fnfErr), and 0 is refused
  // (paramErr).
  EXPECT_EQ(FSpGetIndexedSubItem(&five, 5, &item), noErr);
  EXPECT_EQ(PStr(item.name), "5");
  EXPECT_EQ(FSpGetIndexedSubItem(&five, 6, &item), fnfErr);
  EXPECT_EQ(FSpGetIndexedSubItem(&five, 0, &item), paramErr);
}

// HCountSubItems counts visible files only, so .hidden and folder are left out. Only the
// executable tool has the type APPL.
TEST_F(WalkTest, CountAndFindByTypeAndCreator) {
  TempDir t;
  t.File("d/tool", "#!/bin/sh\n");
  fs::permissions(t.path() / "d/tool", fs::perms::owner_exec, fs::perm_options::add);
  t.File("d/plain", "x");
  t.File("d/.hidden", "x");
  t.Dir("d/folder");
  SInt16 vol;
  SInt32 dir = DirIDOf(t.path() / "d", &vol);
  SInt32 count = -1;
  EXPECT_EQ(HCountSubItems(vol, dir, 0, 0, &count), noErr);
  EXPECT_EQ(count, 2) << "visible files only";
  EXPECT_EQ(HCountSubItems(vol, dir, ql::FourCC("APPL"), 0, &count), noErr);
  EXPECT_EQ(count, 1);

  SInt32 index = 1;
  Str255 name;
  EXPECT_EQ(HGetSubItem(vol, dir, &index, ql::FourCC("APPL"), 0, name), noErr);
  EXPECT_EQ(PStr(name), "tool");
  // index counts every entry in listing order, not only matches. Sorted without case, the items
  // are .hidden, folder, plain, tool, so tool is found at 4.
  EXPECT_EQ(index, 4);
  ++index;
  // The search resumes from 5, past the last entry, so nothing more matches.
  EXPECT_EQ(HGetSubItem(vol, dir, &index, ql::FourCC("APPL"), 0, name), fnfErr);
}

// Removes each item it is given after recording its name. It returns -1, which ends processing,
// when the item cannot be turned into a path.
SInt32 DeleteItem(const FSSpec *item, void *user) {
  auto *seen = static_cast<std::vector<std::string> *>(user);
  seen->push_back(PStr(item->name));
  FSRef ref;
  if (FSpMakeFSRef(item, &ref) != noErr)
    return -1;
  fs::remove(PathOf(ref));
  return 0;
}

// Renames each item with a "zz-" prefix in the same folder, so the new name sorts after the
// originals.
SInt32 RenameItem(const FSSpec *item, void *user) {
  auto *seen = static_cast<std::vector<std::string> *>(user);
  seen->push_back(PStr(item->name));
  FSRef ref;
  if (FSpMakeFSRef(item, &ref) != noErr)
    return -1;
  fs::path p = PathOf(ref);
  fs::rename(p, p.parent_path() / ("zz-" + p.filename().string()));
  return 0;
}

// Deleting each item as it is handed over must still reach all four, in order, and leave the
// folder empty.
TEST_F(WalkTest, ProcessFolderContentsToleratesChanges) {
  TempDir t;
  for (const char *n : {"a", "b", "c", "d"})
    t.File(std::string("p/") + n, n);
  FSSpec folder = SpecOf(t.path() / "p");
  std::vector<std::string> seen;
  EXPECT_EQ(FSpProcessFolderContents(&folder, &seen, DeleteItem), noErr);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(fs::is_empty(t.path() / "p"));

  for (const char *n : {"a", "b", "c"})
    t.File(std::string("p/") + n, n);
  seen.clear();
  EXPECT_EQ(FSpProcessFolderContents(&folder, &seen, RenameItem), noErr);
  // Renamed items move to the end and are met again under their new names
  // until the names sort last; each original is processed once.
  ASSERT_GE(seen.size(), 3u);
  // Only the first three names are fixed, because renamed items may be handed over again under
  // their new names.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3), (std::vector<std::string>{"a", "b", "c"}));

  FSSpec missing = folder;
  missing.name[0] = 0;
  // The name becomes the Pascal string "nope!" (length 5), which is not in the parent folder, so
  // processing fails with fnfErr.
  memcpy(missing.name, "\x05nope!", 6);
  seen.clear();
  EXPECT_EQ(FSpProcessFolderContents(&missing, &seen, DeleteItem), fnfErr);
}

// The second walk lists the folder afresh: m.txt appears in sorted place and a.txt is gone.
TEST_F(WalkTest, ListingSeesChangesMadeBehindItsBack) {
  FSSpec root = SpecOf(tmp.path() / "root");
  Visit before;
  ASSERT_EQ(FSpIterateFolder(&root, 1, 0, Record, &before), noErr);
  tmp.File("root/m.txt", "new");
  fs::remove(tmp.path() / "root/a.txt");
  Visit after;
  ASSERT_EQ(FSpIterateFolder(&root, 1, 0, Record, &after), noErr);
  EXPECT_EQ(after.names, (std::vector<std::string>{"B.txt", "m.txt", "sub/", "z.txt"}));
}

} // namespace

namespace {

// References made before the top folder was renamed still resolve, to the new path. This holds for
// a folder and for a file below it.
TEST(Moves, FoldersFoundAgainAfterAFolderAboveMoved) {
  TempDir t;
  t.File("top/mid/deep/f.txt", "x");
  FSRef deep = RefOf(t.path() / "top/mid/deep");
  FSRef file = RefOf(t.path() / "top/mid/deep/f.txt");
  ASSERT_EQ(PathOf(file), (t.path() / "top/mid/deep/f.txt").string());
  fs::rename(t.path() / "top", t.path() / "moved");
  EXPECT_EQ(PathOf(deep), (t.path() / "moved/mid/deep").string());
  EXPECT_EQ(PathOf(file), (t.path() / "moved/mid/deep/f.txt").string());
  FSRef again = RefOf(t.path() / "moved/mid");
  EXPECT_EQ(PathOf(again), (t.path() / "moved/mid").string());
  // A folder replaced by another of the same name is not the same folder.
  fs::remove_all(t.path() / "moved/mid/deep");
  // deep is removed and made again under the same name, and the old reference is then refused with
  // fnfErr.
  fs::create_directories(t.path() / "moved/mid/deep");
  Boolean isFolder;
  EXPECT_EQ(FSRefIsFolder(&deep, &isFolder), fnfErr);
}

} // namespace

namespace {

TEST(Paths, FoldersReachedThroughSymbolicLinks) {
  TempDir t;
  t.File("real/Scripts/Encoders/E", "x");
  t.File("real/doc.txt", "x");
  fs::create_directory_symlink(t.path() / "real", t.path() / "link");
  // A file inside a linked folder keeps the path it was reached by, and
  // ".." after a link steps back over it, as the shell's cd does.
  EXPECT_EQ(PathOf(RefOf(t.path() / "link/doc.txt")), (t.path() / "link/doc.txt").string());
  // ".." is applied to the path as written, so link/Scripts/.. is link, not the real folder's
  // parent.
  EXPECT_EQ(PathOf(RefOf(t.path() / "link/Scripts/../doc.txt")), (t.path() / "link/doc.txt").string());
  EXPECT_EQ(PathOf(RefOf(t.path() / "link/Scripts/Encoders/E")), (t.path() / "link/Scripts/Encoders/E").string());
  EXPECT_EQ(PathOf(RefOf(t.path() / "real/Scripts/Encoders/E")), (t.path() / "real/Scripts/Encoders/E").string())
      << "the same folder reached by its own path is another directory entry";
  // The same folder reached through link and through real gets two different directory IDs.
  EXPECT_NE(DirIDOf(t.path() / "link/Scripts"), DirIDOf(t.path() / "real/Scripts"));
  // A special folder that is itself a link.
  fs::create_directory_symlink(t.path() / "real/Scripts", t.path() / "ScriptsLink");
  PlatformSetFolderPath(kScriptsFolderType, (t.path() / "ScriptsLink").c_str());
  SInt16 vol;
  SInt32 dir;
  // FindFolder follows the linked Scripts folder to the real one, so dir equals the ID for
  // real/Scripts.
  EXPECT_EQ(FindFolder(kUserDomain, kScriptsFolderType, kDontCreateFolder, &vol, &dir), noErr);
  EXPECT_EQ(dir, DirIDOf(t.path() / "real/Scripts"));
  // Passing nullptr gives the Scripts folder back its default path for the tests that follow.
  PlatformSetFolderPath(kScriptsFolderType, nullptr);
  // The link itself, named last, stays a link (an alias file, not a folder).
  Boolean isDir = true;
  FSRef ref;
  // With the link named last, isDir comes back false.
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((t.path() / "link").c_str()), &ref, &isDir), noErr);
  EXPECT_FALSE(isDir);
}

} // namespace

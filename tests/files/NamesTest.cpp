// Names an FSSpec cannot hold: every item a listing reports resolves back
// to the same file, whatever its name on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/FilesTestUtil.h"
#include "platform/memory/Memory.h"
#include "platform/testing/PlatformTesting.h"
#include "support/TestSupport.h"
#include "toolbox/files/FileToolbox.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

const std::string kLong40 = "A name of exactly forty characters long!";
static_assert(sizeof("A name of exactly forty characters long!") == 41);

// Names on disk, as raw bytes.
const std::vector<std::string> kNames = {
    "plain.txt",
    kLong40,
    "caf\xC3\xA9.txt",                       // é precomposed
    "cafe\xCC\x81-decomposed.txt",           // e + combining acute
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", // CJK
    "with:colon",
    "bad\xFF\xFEutf8.bin",                   // not UTF-8
    "euro\xE2\x82\xAC",                      // in Mac Roman at 0xDB
    "UPPER", "upper",                        // differ only in case
    "\xC3\xA9t\xC3\xA9", "e\xCC\x81te\xCC\x81", // one name, NFC and NFD
    "a-very-long-name-that-goes-on-and-on-well-past-thirty-one-bytes.tar.gz",
};

class NamesTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = tmp.Dir("names");
    // Each file's content is its own name.
    for (const std::string &n : kNames)
      std::ofstream(dir / n) << n;
    // A sidecar beside an item, and one on its own: neither is listed.
    std::ofstream(dir / "._plain.txt") << "not an AppleDouble file";
    // "._orphan" has no matching item, so it tests that an unpaired sidecar is also hidden.
    std::ofstream(dir / "._orphan") << "x";
  }
  TempDir tmp;
  fs::path dir;
};

// Copies the FSRefs out of the handle before disposing of it, so the returned vector stays valid
// afterwards.
std::vector<FSRef> List(const fs::path &dir) {
  FSRef folder = RefOf(dir);
  Handle list = nullptr;
  UInt32 count = 0;
  EXPECT_EQ(FSRefBuildSubItemList(&folder, &list, &count), noErr);
  std::vector<FSRef> refs(reinterpret_cast<FSRef *>(*list), reinterpret_cast<FSRef *>(*list) + count);
  DisposeHandle(list);
  return refs;
}

TEST_F(NamesTest, EveryReportedNameResolvesToTheSameFile) {
  std::vector<FSRef> refs = List(dir);
  // All 13 names are listed and neither "._" file is, so the count must equal kNames.size().
  ASSERT_EQ(refs.size(), kNames.size()) << "sidecars must not be listed";
  std::set<std::string> paths;
  SInt16 vol;
  SInt32 dirID = DirIDOf(dir, &vol);
  for (const FSRef &ref : refs) {
    const std::string path = PathOf(ref);
    SCOPED_TRACE(path);
    paths.insert(path);
    FSSpec spec;
    ASSERT_EQ(FSRefMakeFSSpec(&ref, &spec), noErr);
    EXPECT_LE(spec.name[0], 31);
    EXPECT_EQ(SInt32(spec.parID), dirID);

    // The short name, by every road that takes a name.
    FSSpec again;
    // A round trip through the short name: spec to ref must compare equal to the listed ref, and
    // HMakeFSRef must reach the same path.
    ASSERT_EQ(FSMakeFSSpec(vol, dirID, spec.name, &again), noErr);
    FSRef back;
    ASSERT_EQ(FSpMakeFSRef(&again, &back), noErr);
    EXPECT_EQ(FSCompareFSRefs(&ref, &back), noErr);
    ASSERT_EQ(HMakeFSRef(vol, dirID, spec.name, &back), noErr);
    EXPECT_EQ(PathOf(back), path);
    CInfoPBRec pb{};
    EXPECT_EQ(FSpGetCatInfo(&spec, &pb), noErr);

    // The long name, through the Unicode calls.
    HFSUniStr255 uni;
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &uni, nullptr, nullptr), noErr);
    // The Unicode name from FSGetCatalogInfo must also lead back to the same path.
    ASSERT_EQ(FSMakeFSRef(vol, dirID, &uni, &back), noErr);
    EXPECT_EQ(PathOf(back), path);

    // The display name finds an item too; it is this one unless two names
    // compose alike (then this one's short name is the mangled one).
    Str255 display;
    ASSERT_EQ(FSpGetName(&spec, display), noErr);
    ASSERT_EQ(HMakeFSRef(vol, dirID, display, &back), noErr);
    // The path is compared only when the short name has no '#' or the display name exceeds 31
    // bytes. For example, the NFC and NFD spellings of été compose to one display name, so the
    // lookup may land on the other file.
    if (PStr(spec.name).find('#') == std::string::npos || PStr(display).size() > 31) {
      EXPECT_EQ(PathOf(back), path);
    }
  }
  // Fewer distinct paths than names would mean two listed items resolved to one file.
  EXPECT_EQ(paths.size(), kNames.size()) << "two names resolved to one file";
}

TEST_F(NamesTest, DisplayNamesAndShortNames) {
  SInt16 vol;
  SInt32 dirID = DirIDOf(dir, &vol);
  struct Case {
    const char *id;
    std::string disk;
    // The display values are byte strings expected from FSpGetName, compared with PStr.
    std::string display; // Mac Roman
  } cases[] = {
      {"forty characters", kLong40, kLong40},
      {"precomposed accent", "caf\xC3\xA9.txt", "caf\x8E.txt"},
      {"decomposed accent composes", "cafe\xCC\x81-decomposed.txt", "caf\x8E-decomposed.txt"},
      {"colon reads as slash", "with:colon", "with/colon"},
      {"euro sign", "euro\xE2\x82\xAC", "euro\xDB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    FSSpec spec = SpecOf(dir / c.disk);
    Str255 name;
    ASSERT_EQ(FSpGetName(&spec, name), noErr);
    EXPECT_EQ(PStr(name), c.display);
  }
  // A CJK name has no Mac Roman form: the display name is the short one.
  FSSpec cjk = SpecOf(dir / "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt");
  Str255 name;
  ASSERT_EQ(FSpGetName(&cjk, name), noErr);
  // The CJK name gets no display form of its own, so FSpGetName hands back the short name. That
  // name contains '#' and keeps the last four bytes, ".txt".
  EXPECT_EQ(PStr(name), PStr(cjk.name));
  EXPECT_NE(PStr(cjk.name).find('#'), std::string::npos);
  EXPECT_EQ(PStr(cjk.name).substr(PStr(cjk.name).size() - 4), ".txt");
  // Long names: a 40-character Pascal name finds the item through the
  // FSRef calls, and FSGetFolderID takes it too.
  SInt32 folderID = 0;
  Boolean isFolder = true;
  // Given a file's name, FSGetFolderID reports isFolder false and returns the parent dirID as
  // folderID.
  EXPECT_EQ(FSGetFolderID(vol, dirID, PString(kLong40), &folderID, &isFolder), noErr);
  EXPECT_EQ(folderID, dirID);
  EXPECT_FALSE(isFolder);
  EXPECT_EQ(HExists(vol, dirID, PString(kLong40)), noErr);
  // Appending "?" gives a 41-character name that matches nothing, so the long-name lookup answers
  // fnfErr rather than falling back to a prefix.
  EXPECT_EQ(HExists(vol, dirID, PString(kLong40 + "?")), fnfErr);
}

TEST_F(NamesTest, OrderIsStableAndCaseInsensitive) {
  std::vector<std::string> first, second;
  for (const FSRef &r : List(dir))
    first.push_back(PathOf(r));
  // The listing is repeated after PlatformResetCatalogCache and must match the first one entry for
  // entry.
  PlatformResetCatalogCache();
  for (const FSRef &r : List(dir))
    second.push_back(PathOf(r));
  EXPECT_EQ(first, second);
  // pos returns the index of a name's full path in the first listing. A name not found gives
  // first.size().
  auto pos = [&](const std::string &n) { return std::find(first.begin(), first.end(), (dir / n).string()) - first.begin(); };
  // Ordering ignores case, so "plain.txt" sorts before "UPPER" because p comes before u.
  EXPECT_LT(pos("plain.txt"), pos("UPPER"));
  // "UPPER" and "upper" are equal ignoring case, so raw bytes decide: 'U' (0x55) comes before 'u'
  // (0x75).
  EXPECT_LT(pos("UPPER"), pos("upper")) << "raw bytes break ties";
}

TEST_F(NamesTest, LookupsAreCaseInsensitiveButExactFirst) {
  SInt16 vol;
  SInt32 dirID = DirIDOf(dir, &vol);
  FSSpec spec;
  // An exact match wins: "upper" and "UPPER" each find their own file.
  ASSERT_EQ(FSMakeFSSpec(vol, dirID, PString("upper"), &spec), noErr);
  EXPECT_EQ(PStr(spec.name), "upper");
  ASSERT_EQ(FSMakeFSSpec(vol, dirID, PString("UPPER"), &spec), noErr);
  EXPECT_EQ(PStr(spec.name), "UPPER");
  // With no exact match, the case-insensitive match is used, and the spec carries the name as it
  // is on disk.
  ASSERT_EQ(FSMakeFSSpec(vol, dirID, PString("PLAIN.TXT"), &spec), noErr);
  EXPECT_EQ(PStr(spec.name), "plain.txt");
  // A missing item in an existing folder still gets a spec.
  EXPECT_EQ(FSMakeFSSpec(vol, dirID, PString("missing"), &spec), fnfErr);
  EXPECT_EQ(SInt32(spec.parID), dirID);
  EXPECT_EQ(PStr(spec.name), "missing");
  // A directory ID that does not exist gives dirNFErr instead of fnfErr.
  EXPECT_EQ(FSMakeFSSpec(vol, 0x7FFFFFF0, PString("missing"), &spec), dirNFErr);
}

TEST(PartialPaths, ResolveRelativeToTheDirectory) {
  TempDir tmp;
  tmp.File("a/b/c.txt", "x");
  SInt16 vol;
  SInt32 a = DirIDOf(tmp.path() / "a", &vol);
  SInt32 b = DirIDOf(tmp.path() / "a/b");
  FSSpec spec;
  // A leading colon resolves relative to a, so ":b:c.txt" lands in b.
  ASSERT_EQ(FSMakeFSSpec(vol, a, PString(":b:c.txt"), &spec), noErr);
  EXPECT_EQ(SInt32(spec.parID), b);
  EXPECT_EQ(PStr(spec.name), "c.txt");
  // "::" steps from b up to a, and "b:c.txt" then leads back into b.
  ASSERT_EQ(FSMakeFSSpec(vol, b, PString("::b:c.txt"), &spec), noErr);
  EXPECT_EQ(SInt32(spec.parID), b);
  // A missing intermediate folder is dirNFErr, not fnfErr.
  EXPECT_EQ(FSMakeFSSpec(vol, a, PString(":nope:c.txt"), &spec), dirNFErr);
}

TEST(TestVolumes, ADirectoryBecomesAVolume) {
  TempDir tmp;
  tmp.File("vol/x/y", "1");
  SInt16 vol = 0;
  ASSERT_EQ(PlatformAddTestVolume((tmp.path() / "vol").c_str(), &vol), noErr);
  FSSpec x = SpecOf(tmp.path() / "vol/x");
  EXPECT_EQ(x.vRefNum, vol);
  // Items directly under a test volume's root have parent fsRtDirID.
  EXPECT_EQ(SInt32(x.parID), fsRtDirID);
  // The root's own spec has parent fsRtParID and names a folder without a
  // lookup.
  FSSpec root = SpecOf(tmp.path() / "vol");
  EXPECT_EQ(SInt32(root.parID), fsRtParID);
  Boolean isFolder = false;
  EXPECT_EQ(FSpIsFolder(&root, &isFolder), noErr);
  EXPECT_TRUE(isFolder);
  FSSpec nowhere = {-32000, fsRtParID, "\x04none"};
  isFolder = false;
  EXPECT_EQ(FSpIsFolder(&nowhere, &isFolder), noErr) << "answered without touching the disk";
  EXPECT_TRUE(isFolder);
  SInt32 count = 0;
  FSSpec items[4];
  count = 4;
  // count goes in as the capacity of items, 4, and comes back as the number filled: 2 for this
  // tree of x and x/y.
  EXPECT_EQ(FSpBuildSubItemList(&root, true, &count, items), noErr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(PlatformRemoveTestVolume(vol), noErr);
}

TEST(ItemTests, TypeCreatorAndFolders) {
  TempDir tmp;
  tmp.File("d/app", "#!/bin/sh\n");
  fs::permissions(tmp.path() / "d/app", fs::perms::owner_exec, fs::perm_options::add);
  tmp.File("d/other", "#!/bin/sh\n");
  fs::permissions(tmp.path() / "d/other", fs::perms::owner_exec, fs::perm_options::add);
  tmp.File("d/doc", "x");
  FSSpec folder = SpecOf(tmp.path() / "d");
  OSType type = 1, creator = 1;
  // A folder has no type or creator. fnfErr is returned and type keeps its prior value of 1.
  EXPECT_EQ(FSpGetTypeAndCreator(&folder, &type, &creator), fnfErr);
  EXPECT_EQ(type, 1u);
  FSSpec doc = SpecOf(tmp.path() / "d/doc");
  EXPECT_EQ(FSpGetTypeAndCreator(&doc, &type, &creator), noErr);
  // A plain file with no sidecar and no execute bit reads as type and creator zero.
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(creator, 0u);
  FSSpec app = SpecOf(tmp.path() / "d/app");
  FSSpec other = SpecOf(tmp.path() / "d/other");
  OSType appCreator = 0, otherCreator = 0;
  EXPECT_EQ(FSpGetTypeAndCreator(&app, &type, &appCreator), noErr);
  EXPECT_EQ(type, ql::FourCC("APPL"));
  // A null type pointer is accepted when only the creator is wanted.
  EXPECT_EQ(FSpGetTypeAndCreator(&other, nullptr, &otherCreator), noErr);
  EXPECT_NE(appCreator, 0u);
  EXPECT_NE(appCreator, ql::FourCC("????"));
  EXPECT_NE(appCreator, otherCreator) << "unrelated programs must not share a creator";

  Boolean isFolder = true;
  EXPECT_EQ(FSpIsFolder(&doc, &isFolder), noErr);
  EXPECT_FALSE(isFolder);
  FSRef ref = RefOf(tmp.path() / "d");
  EXPECT_EQ(FSRefIsFolder(&ref, &isFolder), noErr);
  EXPECT_TRUE(isFolder);
  EXPECT_EQ(FSpExists(&doc), noErr);
  fs::remove(tmp.path() / "d/doc");
  EXPECT_EQ(FSpExists(&doc), fnfErr);
  FSRef docRef{};
  // A zeroed FSRef is refused with errFSBadFSRef.
  EXPECT_EQ(FSRefIsFolder(&docRef, &isFolder), errFSBadFSRef);
}

TEST(ItemTests, FinderInfoComesFromTheSidecar) {
  TempDir tmp;
  tmp.File("d/song", "x");
  // AppleDouble v2 with one Finder-info entry: type 'MP3 ', creator 'QLMT',
  // flags kIsInvisible.
  std::string ad = {0, 5, 0x16, 7, 0, 2, 0, 0};
  ad += std::string(16, '\0');
  ad += std::string{0, 1};                                  // one entry
  ad += std::string{0, 0, 0, 9, 0, 0, 0, 38, 0, 0, 0, 32}; // id 9 at 38, 32 bytes
  ad += std::string("MP3 QLMT") + std::string{0x40, 0} + std::string(22, '\0');
  // The sidecar is written in binary beside "song", under its "._" name.
  std::ofstream(tmp.path() / "d/._song", std::ios::binary) << ad;
  FSSpec song = SpecOf(tmp.path() / "d/song");
  OSType type = 0, creator = 0;
  ASSERT_EQ(FSpGetTypeAndCreator(&song, &type, &creator), noErr);
  EXPECT_EQ(type, ql::FourCC("MP3 "));
  EXPECT_EQ(creator, ql::FourCC("QLMT"));
  SInt16 vol;
  SInt32 dir = DirIDOf(tmp.path() / "d", &vol);
  SInt32 count = -1;
  // The folder's only item is hidden by its Finder flags and the sidecar is never listed, so the
  // count is 0.
  EXPECT_EQ(HCountSubItems(vol, dir, 0, 0, &count), noErr);
  EXPECT_EQ(count, 0) << "invisible by its Finder flags";
  // A damaged sidecar reads as no metadata.
  std::ofstream(tmp.path() / "d/._song", std::ios::binary) << ad.substr(0, 40);
  ASSERT_EQ(FSpGetTypeAndCreator(&song, &type, &creator), noErr);
  EXPECT_EQ(type, 0u);
}

TEST(LargeFolders, IndexesPast32767NeverWrap) {
  TempDir tmp;
  fs::path big = tmp.Dir("big");
  // 33000 is above 32767, so any 16-bit index or count would wrap before the end.
  const int kItems = 33000;
  for (int i = 0; i < kItems; ++i) {
    char name[16];
    // Names are zero-padded to five digits, so byte order matches numeric order and index i
    // (1-based) names "f" followed by i-1 in five digits.
    snprintf(name, sizeof name, "f%05d", i);
    int fd = ::open((big / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  SInt16 vol;
  SInt32 dir = DirIDOf(big, &vol);
  SInt32 count = 0;
  ASSERT_EQ(HCountSubItems(vol, dir, 0, 0, &count), noErr);
  EXPECT_EQ(count, kItems);
  FSSpec item;
  // The last index, 33000, must return "f32999".
  ASSERT_EQ(FSGetIndexedSubItem(vol, dir, kItems, &item), noErr);
  EXPECT_EQ(PStr(item.name), "f32999");
  // One past the end gives fnfErr.
  EXPECT_EQ(FSGetIndexedSubItem(vol, dir, kItems + 1, &item), fnfErr);
  // Index 32768 is one beyond SInt16 and, being 1-based, must give "f32767".
  SInt32 index = 32768;
  Str255 name;
  ASSERT_EQ(HGetSubItem(vol, dir, &index, 0, 0, name), noErr);
  EXPECT_EQ(PStr(name), "f32767");
  struct Counter {
    // Counts each item through the user pointer and returns 0 every time. visited must reach
    // kItems.
    static SInt32 Count(void *u, CInfoPBRec *) {
      ++*static_cast<int *>(u);
      return 0;
    }
  };
  int visited = 0;
  FSSpec spec = SpecOf(big);
  ASSERT_EQ(FSpIterateFolder(&spec, 0, 0, Counter::Count, &visited), noErr);
  EXPECT_EQ(visited, kItems);
}

} // namespace

namespace {

TEST(ShortNames, NeverStandForAnotherItem) {
  TempDir tmp;
  fs::path dir = tmp.Dir("d");
  // The byte 0xFF gives this name no Mac form, so its short name contains '#'.
  std::ofstream(dir / "rep\xFF") << "the real one";
  FSSpec first = SpecOf(dir / "rep\xFF");
  const std::string shortName = PStr(first.name);
  ASSERT_NE(shortName.find('#'), std::string::npos);
  // A decoy literally named like the short name: each name still finds its
  // own item, and the item without a Mac name gets another short name.
  std::ofstream(dir / shortName) << "decoy";
  SInt16 vol;
  SInt32 dirID = DirIDOf(dir, &vol);
  std::set<std::string> paths;
  for (SInt32 i = 1; i <= 2; ++i) {
    FSSpec item;
    ASSERT_EQ(FSGetIndexedSubItem(vol, dirID, i, &item), noErr);
    FSRef ref;
    ASSERT_EQ(FSpMakeFSRef(&item, &ref), noErr);
    paths.insert(PathOf(ref));
  }
  EXPECT_EQ(paths, (std::set<std::string>{(dir / "rep\xFF").string(), (dir / shortName).string()}));
  FSSpec decoy;
  // Looking up the short-name text finds the decoy, whose disk name matches exactly.
  ASSERT_EQ(FSMakeFSSpec(vol, dirID, PString(shortName), &decoy), noErr);
  FSRef ref;
  ASSERT_EQ(FSpMakeFSRef(&decoy, &ref), noErr);
  EXPECT_EQ(PathOf(ref), (dir / shortName).string());
}

TEST(ShortNames, ALengthBeyondTheNameFieldIsRefused) {
  TempDir tmp;
  FSSpec spec = SpecOf(tmp.File("f"));
  spec.name[0] = 200; // would read past the 64-byte field
  Str255 name;
  CInfoPBRec pb;
  FSRef ref;
  EXPECT_EQ(FSpGetName(&spec, name), bdNamErr);
  EXPECT_EQ(FSpGetCatInfo(&spec, &pb), bdNamErr);
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), bdNamErr);
  // Each of the four calls checks the length byte against the name field and answers bdNamErr.
  EXPECT_EQ(FSpGetFolderID(&spec, nullptr, nullptr), bdNamErr);
}

} // namespace

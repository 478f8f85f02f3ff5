// The plug-in end to end: loaded as a bundle, examined with real files,
// opening them with real encoder programs that record their arguments.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/PlugInFixture.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

// Encoders A, B and F/D give a held list in name order with each folder just before its contents:
// A 0, B 1, F 2, D 3. The folder keeps its index but gets no entry.
TEST_F(PlugInTest, SubmenuListsTheEncodersTreeByIndex) {
  Encoder("A");
  Encoder("B");
  Encoder("F/D");
  Select({Doc("one.txt"), Doc("two.txt"), Doc("three.txt")});
  Added a = Examine();
  EXPECT_EQ(a.title, "Quillomat");
  ASSERT_TRUE(a.submenu);
  // ID 2 is skipped because it belongs to folder F, so D carries 3.
  EXPECT_EQ(a.entries, (std::vector<MenuEntry>{{"A", 0}, {"B", 1}, {"D", 3}}));

  // A hidden item and an empty folder change the indexes, never the entries.
  Encoder(".x");
  fs::create_directories(scripts / "Encoders/G");
  (*object)->PostMenuCleanup(object);
  a = Examine();
  // ".x" sorts before "A" and takes index 0, shifting A, B, F and D up by one. The empty G comes
  // last at 5 and adds no entry.
  EXPECT_EQ(a.entries, (std::vector<MenuEntry>{{"A", 1}, {"B", 2}, {"D", 4}}));
}

// Choosing entry 1 (B) starts B once per selected document, in selection order, each with that one
// document as its only argument.
TEST_F(PlugInTest, ChoosingOpensEachFileWithItsOwnRequestInOrder) {
  Encoder("A");
  Encoder("B");
  const std::string longName = "A document whose name has forty chars.tx";
  ASSERT_EQ(longName.size(), 40u);
  std::vector<fs::path> docs = {Doc("first.txt"), Doc(longName), Doc("\xE6\x97\xA5\xE6\x9C\xAC.txt")};
  Select(docs);
  Added a = Examine();
  ASSERT_EQ(a.entries.size(), 2u);
  ASSERT_EQ((*object)->HandleSelection(object, &context, 1), noErr);
  std::vector<std::string> expected;
  for (const fs::path &d : docs)
    expected.push_back("B " + d.string());
  // Launches() lists the program's file name and its arguments as each launch was recorded.
  EXPECT_EQ(Launches(), expected);
  WaitForRuns();
  std::ifstream in(log);
  // The processes run concurrently and append to the log in any order, so only the multiset of
  // lines is compared.
  std::multiset<std::string> ran;
  for (std::string line; std::getline(in, line);)
    ran.insert(line);
  EXPECT_EQ(ran, std::multiset<std::string>(expected.begin(), expected.end()));
}

// A file that cannot be opened does not stop the others: every other file
// still reaches the encoder, and the failed launch stays in the launch log.
TEST_F(PlugInTest, EveryFileIsTriedWhenOneFails) {
  Encoder("A");
  struct Case {
    const char *id;
    // Indexes into the five documents made below.
    std::set<size_t> deleted; // documents gone between the click and the choice
    UInt32 failedSpawn;       // the n-th program start fails (0: none)
    size_t failedDocument;    // ... the start for this document
  } cases[] = {
      {"a file deleted by an earlier run", {2}, 0, 0},
      {"an encoder start that fails", {}, 3, 2},
      {"the first file deleted and the last start failing", {0}, 4, 4},
  };
  // Each case makes its own documents, named after the case, so no case sees another's files.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<fs::path> docs;
    for (int i = 0; i < 5; ++i)
      docs.push_back(Doc(std::string(c.id) + " " + std::to_string(i)));
    Select(docs);
    Examine();
    // The documents are removed after the examination, so they are in the context but no longer on
    // disk when the entry is chosen.
    for (size_t i : c.deleted)
      fs::remove(docs[i]);
    // Starts each case with an empty launch log and no run log, so Launches() and Runs() see only
    // this case.
    PlatformResetLaunchLog();
    fs::remove(log);
    if (c.failedSpawn) {
      // The failure hits the n-th spawn, counting only files still present. In the third case
      // document 0 is gone, so spawns 1 to 4 are documents 1 to 4 and the fourth spawn is document
      // 4.
      ASSERT_EQ(PlatformFailCall("posix.spawn", c.failedSpawn, ENOMEM), noErr); // (EAGAIN is tried again)
    }
    // One failed file still yields noErr overall.
    EXPECT_EQ((*object)->HandleSelection(object, &context, 0), noErr) << "the application's spec was made";
    // Shows whether the injected fault actually fired during the choice.
    EXPECT_EQ(PlatformCallFailed("posix.spawn"), c.failedSpawn != 0);

    // One launch per file still there, in order; only the failed one
    // has no process.
    std::vector<std::string> expectedLaunches, expectedRuns;
    for (size_t i = 0; i < docs.size(); ++i) {
      if (c.deleted.count(i))
        continue;
      expectedLaunches.push_back("A " + docs[i].string());
      if (!(c.failedSpawn && i == c.failedDocument))
        expectedRuns.push_back("A " + docs[i].string());
    }
    EXPECT_EQ(Launches(), expectedLaunches);
    for (SInt32 i = 0; i < PlatformLaunchLogCount(); ++i) {
      PlatformLaunchRecord r;
      ASSERT_EQ(PlatformGetLaunchRecord(i, &r), noErr);
      // A launch is the failed one exactly when its first argument is the failed document's path.
      const bool failed = c.failedSpawn && PlatformGetLaunchArgument(i, 0) == docs[c.failedDocument].string();
      EXPECT_EQ(r.result != noErr, failed) << PlatformGetLaunchArgument(i, 0);
      EXPECT_EQ(r.pid > 0, !failed) << PlatformGetLaunchArgument(i, 0);
    }
    std::vector<std::string> runs = Runs();
    std::sort(runs.begin(), runs.end());
    std::sort(expectedRuns.begin(), expectedRuns.end());
    EXPECT_EQ(runs, expectedRuns) << "what the encoder was run with";
    // Clears any fault left unfired and drops the held list before the next case.
    PlatformClearFaults();
    (*object)->PostMenuCleanup(object);
  }
}

// The cases run in order on one home folder, each building on the last. Case two puts back the
// default Scripts folder that case one redirected, and case three creates Encoders.
TEST_F(PlugInTest, PlainCommandOrNothing) {
  Select({Doc("x.txt")});
  struct Case {
    const char *id;
    std::function<void()> setup;
    SInt32 records;
  } cases[] = {
      {"missing Scripts folder", [&] { PlatformSetFolderPath(kScriptsFolderType, (tmp.path() / "nowhere").c_str()); }, 0},
      {"missing Encoders folder", [&] { PlatformSetFolderPath(kScriptsFolderType, nullptr); }, 0},
      {"empty Encoders folder", [&] { fs::create_directories(scripts / "Encoders"); }, 0},
      {"only folders and hidden items", [&] {
         fs::create_directories(scripts / "Encoders/Pkg.app/Contents");
         Encoder(".hidden");
       }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    c.setup();
    Added a = Examine();
    // An empty Encoders folder adds nothing. A tree holding only folders and hidden items adds one
    // record.
    EXPECT_EQ(a.records, c.records);
    if (c.records) {
      EXPECT_EQ(a.title, "Quillomat");
      EXPECT_FALSE(a.submenu);
      // That record is a plain command whose ID is the four-character code, not an index into the
      // held list.
      EXPECT_EQ(a.plainID, SInt32(ql::FourCC("Qlmt")));
    }
    (*object)->PostMenuCleanup(object);
  }
}

TEST_F(PlugInTest, AContextWithoutFilesAddsNothing) {
  Encoder("A");
  // The context starts as a null descriptor, so it can be made directly without disposing of
  // anything first.
  ASSERT_EQ(AECreateList(nullptr, 0, false, &context), noErr);
  SInt32 number = 7;
  ASSERT_EQ(AEPutPtr(&context, 0, typeLongInteger, &number, sizeof number), noErr);
  // An item that cannot be coerced to a file reference fails the whole examination and adds no
  // record.
  Added a = Examine(errAECoercionFail);
  EXPECT_EQ(a.records, 0);
  AEDescList commands;
  AEInitializeDesc(&commands);
  EXPECT_EQ((*object)->ExamineContext(object, nullptr, &commands), paramErr);
}

TEST_F(PlugInTest, SelectionsOutsideTheListOpenNothing) {
  Encoder("A");
  Select({Doc("x.txt")});
  // Before any examination there is no held list, so every ID is refused.
  EXPECT_EQ((*object)->HandleSelection(object, &context, 0), paramErr) << "no list held yet";
  Examine();
  // With one encoder, only ID 0 is in the list. The plain command's ID is refused here as well.
  for (SInt32 id : {-1, 1, 1000, SInt32(ql::FourCC("Qlmt"))}) {
    SCOPED_TRACE(id);
    EXPECT_EQ((*object)->HandleSelection(object, &context, id), paramErr);
  }
  EXPECT_EQ(PlatformLaunchLogCount(), 0);
  (*object)->PostMenuCleanup(object);
  (*object)->PostMenuCleanup(object);
  EXPECT_EQ(gAppFSRefsHandle, nullptr);
  EXPECT_EQ((*object)->HandleSelection(object, &context, 0), paramErr) << "after cleanup";
}

TEST_F(PlugInTest, ExaminingAgainReplacesTheList) {
  Encoder("A");
  Select({Doc("x.txt")});
  Examine();
  // If each examination leaked its predecessor's handle, this count would grow by one.
  const SInt32 afterFirst = PlatformLiveHandleCount();
  Examine();
  EXPECT_EQ(PlatformLiveHandleCount(), afterFirst) << "the earlier list must be disposed of";
  // A failed build leaves no stale list behind.
  fs::remove_all(scripts / "Encoders");
  // With no Encoders folder the build fails, and the list from the previous examination must not
  // survive it.
  Examine();
  EXPECT_EQ(gAppFSRefsHandle, nullptr);
}

// Under any failed allocation the examination releases what it made, and
// the submenu is whole or not there: never a menu missing some encoders.
TEST_F(PlugInTest, ExamineReleasesEverythingUnderAllocationFailures) {
  Encoder("A");
  Encoder("F/B");
  Encoder("\xD0\xA1\xD0\xB6\xD0\xB0\xD1\x82\xD1\x8C"); // a name made as Unicode text
  Select({Doc("x.txt")});
  const Added whole = Examine();
  // A, F/B and the Unicode-named item: F is held but has no entry.
  ASSERT_EQ(whole.entries.size(), 3u);
  (*object)->PostMenuCleanup(object);
  ForEachAllocFailure(
      [&] {
        AEDescList commands;
        AEInitializeDesc(&commands);
        AECreateList(nullptr, 0, false, &commands);
        // Taken after the commands list exists, so that list is already included in the count.
        SInt32 live = PlatformLiveDescriptorCount();
        OSStatus err = (*object)->ExamineContext(object, &context, &commands);
        // Read back only when the failure came during the examination
        // (it fires once), so that reading cannot be the one failing.
        if (PlatformCallFailed("memory.allocate")) {
          // Either no record or the complete submenu, equal entry for entry to the one built
          // without failures.
          const Added added = ReadAdded(commands);
          EXPECT_TRUE(added.records == 0 || (added.submenu && added.entries == whole.entries))
              << added.records << " record(s), " << added.entries.size() << " entries";
        }
        (*object)->PostMenuCleanup(object);
        AEDisposeDesc(&commands);
        // Disposing of commands removes the one descriptor counted in live. Anything else left
        // live means the examination or cleanup leaked.
        EXPECT_EQ(PlatformLiveDescriptorCount(), live - 1);
        return OSErr(err);
      },
      [](OSErr result, bool injected) { EXPECT_TRUE(result == noErr || (injected && result == memFullErr)) << result; });
}

TEST_F(PlugInTest, LaunchBlockAndOpenDocumentsEvent) {
  Encoder("A");
  fs::path doc = Doc("x.txt");
  Select({doc});
  Examine();
  ASSERT_EQ((*object)->HandleSelection(object, &context, 0), noErr);
  ASSERT_EQ(PlatformLaunchLogCount(), 1);
  PlatformLaunchRecord r;
  ASSERT_EQ(PlatformGetLaunchRecord(0, &r), noErr);
  EXPECT_EQ(r.launchBlockID, 0x4C43);
  EXPECT_EQ(r.launchEPBLength, 32u);
  EXPECT_EQ(r.launchFileFlags, 0x0800);
  EXPECT_EQ(r.launchControlFlags, 0x4000) << "launchContinue, brought to the front";
  ASSERT_NE(r.parameters, nullptr);
  AppleEvent event;
  AEInitializeDesc(&event);
  // The launch parameters must coerce to an Apple event: an open-documents event from the core
  // class, whose direct object is a list whose first item is the chosen document.
  ASSERT_EQ(AECoercePtr(typeAppParameters, r.parameters, r.parametersSize, typeAppleEvent, &event), noErr);
  OSType value;
  DescType type;
  Size size;
  ASSERT_EQ(AEGetAttributePtr(&event, keyEventClassAttr, typeType, &type, &value, sizeof value, &size), noErr);
  EXPECT_EQ(value, kCoreEventClass);
  ASSERT_EQ(AEGetAttributePtr(&event, keyEventIDAttr, typeType, &type, &value, sizeof value, &size), noErr);
  EXPECT_EQ(value, kAEOpenDocuments);
  AEDescList direct;
  AEInitializeDesc(&direct);
  ASSERT_EQ(AEGetParamDesc(&event, keyDirectObject, typeWildCard, &direct), noErr);
  EXPECT_EQ(direct.descriptorType, typeAEList);
  FSRef got;
  ASSERT_EQ(AEGetNthFSRef(&direct, 1, &got), noErr);
  EXPECT_EQ(PathOf(got), doc.string());
  AEDisposeDesc(&direct);
  AEDisposeDesc(&event);
}

TEST(PlugInObject, FactoryInterfacesAndCounts) {
  ASSERT_NE(Bundle(), nullptr);
  // Asking with the interface ID instead of the plug-in type ID yields no object.
  EXPECT_EQ(PlugInFactory(nullptr, kContextualMenuInterfaceID), nullptr) << "not the plug-in type";
  auto object = static_cast<Menu>(PlugInFactory(nullptr, kContextualMenuTypeID));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(*object, &gTestInterfaceFunctionTable);
  EXPECT_EQ(gTestInterfaceFunctionTable._reserved, nullptr);
  CFStringRef text = CFStringCreateWithCString(nullptr, QUILLOMAT_FACTORY_UUID, kCFStringEncodingUTF8);
  CFUUIDRef factory = CFUUIDGetConstantUUIDWithString(nullptr, text);
  CFRelease(text);
  const SInt32 instances = PlatformCFPlugInInstanceCount(factory);
  EXPECT_GE(instances, 1);

  // Set to a non-null value so that the refused query below is seen to null it.
  LPVOID out = reinterpret_cast<LPVOID>(1);
  EXPECT_EQ((*object)->QueryInterface(object, CFUUIDGetUUIDBytes(IUnknownUUID), &out), S_OK);
  EXPECT_EQ(out, object);
  // The factory's reference plus the one QueryInterface added make 2, so this AddRef returns 3.
  EXPECT_EQ((*object)->AddRef(object), 3u) << "QueryInterface added a reference";
  EXPECT_EQ((*object)->Release(object), 2u);
  EXPECT_EQ((*object)->Release(object), 1u);
  EXPECT_EQ((*object)->QueryInterface(object, CFUUIDGetUUIDBytes(kContextualMenuTypeID), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Still 1 before this AddRef, because the refused query added nothing.
  EXPECT_EQ((*object)->AddRef(object), 2u) << "count unchanged by a refused interface";
  EXPECT_EQ((*object)->Release(object), 1u);
  EXPECT_EQ((*object)->Release(object), 0u);
  // The last Release destroys the object, and the factory's instance count drops by one.
  EXPECT_EQ(PlatformCFPlugInInstanceCount(factory), instances - 1);
}

} // namespace

// What the Process Manager tests share: reading the helper programs' logs,
// waiting, specs and events for files, and a fixture with its own event
// directory, a private copy of the argument-recording script, and checks
// that every launched process ended, was reaped and left no descriptor.
#ifndef TESTS_PROCESSES_PROCESSTESTSUPPORT_H
#define TESTS_PROCESSES_PROCESSTESTSUPPORT_H

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/aliases/Aliases.h"
#include "platform/appleevents/AppleEvents.h"
#include "platform/files/Files.h"
#include "platform/processes/Processes.h"
#include "platform/testing/PlatformTesting.h"
#include "support/TestSupport.h"

namespace proctest {

namespace fs = std::filesystem;

using Lines = std::vector<std::vector<std::string>>;

// Splits each line of the file at tabs into a list of fields. A file that is missing or can't be
// opened gives an empty result, because the stream fails and the loop never runs. A trailing empty
// field is dropped, so "READY\t42\t" gives {"READY", "42"}.
inline Lines ReadLines(const fs::path &path) {
  Lines out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');)
      fields.push_back(f);
    out.push_back(fields);
  }
  return out;
}

// Polls every 10 ms until done returns true or ms milliseconds pass. It checks once more after the
// deadline, so a condition that became true during the last sleep still counts. With ms of 0, done
// is called exactly once.
inline bool WaitUntil(const std::function<bool()> &done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

inline FSSpec SpecOf(const fs::path &p) {
  FSRef ref;
  FSSpec spec{};
  // Failures are only recorded by EXPECT, so the function still returns the zeroed spec and the
  // test goes on.
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(p.c_str()), &ref, nullptr), noErr) << p;
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr) << p;
  return spec;
}

// Type and creator of a file, as the File Manager reports them.
inline std::pair<OSType, OSType> TypeCreator(const fs::path &p) {
  FSRef ref;
  FSCatalogInfo info{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(p.c_str()), &ref, nullptr), noErr);
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
  FInfo fi;
  // finderInfo is a raw byte array, so the leading FInfo is copied out of it rather than read
  // through a cast.
  std::memcpy(&fi, info.finderInfo, sizeof fi);
  return {fi.fdType, fi.fdCreator};
}

// An event addressed to psn; for 'odoc' its direct object is a list of
// aliases to the documents, in order.
inline AppleEvent MakeEvent(const ProcessSerialNumber &psn, AEEventID id, const std::vector<fs::path> &docs = {}) {
  AEAddressDesc addr;
  AppleEvent event;
  // The event is set to a null descriptor first, so it is defined even if creation below fails.
  AEInitializeDesc(&event);
  EXPECT_EQ(AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &addr), noErr);
  EXPECT_EQ(AECreateAppleEvent(kCoreEventClass, id, &addr, kAutoGenerateReturnID, kAnyTransactionID, &event), noErr);
  // The target address is copied into the event, so this descriptor can be disposed here.
  AEDisposeDesc(&addr);
  if (id == kAEOpenDocuments) {
    AEDescList list;
    EXPECT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    for (const fs::path &d : docs) {
      FSSpec spec = SpecOf(d);
      AliasHandle alias = nullptr;
      EXPECT_EQ(NewAlias(nullptr, &spec, &alias), noErr);
      // The handle is locked so that *alias stays put while AEPutPtr reads it. Index 0 appends to
      // the list, which keeps the documents in the order given.
      HLock(reinterpret_cast<Handle>(alias));
      EXPECT_EQ(AEPutPtr(&list, 0, typeAlias, *alias, GetHandleSize(reinterpret_cast<Handle>(alias))), noErr);
      DisposeHandle(reinterpret_cast<Handle>(alias));
    }
    EXPECT_EQ(AEPutParamDesc(&event, keyDirectObject, &list), noErr);
    AEDisposeDesc(&list);
  }
  return event;
}

// The event's bytes as launch parameters ('appa').
inline std::vector<UInt8> LaunchParameters(const AppleEvent &event) {
  AEDesc appa;
  // Coercing to typeAppParameters flattens the whole event into a single block of bytes.
  EXPECT_EQ(AECoerceDesc(&event, typeAppParameters, &appa), noErr);
  std::vector<UInt8> bytes(size_t(AEGetDescDataSize(&appa)));
  EXPECT_EQ(AEGetDescData(&appa, bytes.data(), Size(bytes.size())), noErr);
  AEDisposeDesc(&appa);
  return bytes;
}

// Scans /proc for a process whose parent is this one and whose state is Z. If /proc can't be
// opened, the result is false.
inline bool HasZombieChild() {
  DIR *d = opendir("/proc");
  bool found = false;
  while (dirent *e = d ? readdir(d) : nullptr) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!in || !std::getline(in, line))
      continue;
    // The command name in parentheses can hold spaces or ')', so parsing starts after the last
    // ')'. After it, the state and the parent ID are the first two fields.
    size_t close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream f(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    f >> state >> ppid;
    found = found || (ppid == getpid() && state == "Z");
  }
  if (d)
    closedir(d);
  return found;
}

class ProcessTest : public ::testing::Test {
protected:
  // Points XDG_RUNTIME_DIR at an owner-only directory made for this test, so the event directory
  // and its sockets belong to this test alone. The previous value is saved so TearDown can restore
  // it.
  void SetUp() override {
    PlatformInstallProcessHooks();
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    savedXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    run_ = tmp_.Dir("run");
    fs::permissions(run_, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    recordLog_ = tmp_.path() / "record.log";
    recorderLog_ = tmp_.path() / "recorder.log";
    setenv("QL_RECORD_LOG", recordLog_.c_str(), 1);
    setenv("QL_RECORDER_LOG", recorderLog_.c_str(), 1);
    // Clears any sleep value left by an earlier test, so recorded runs end at once unless a test
    // asks otherwise.
    unsetenv("QL_RECORD_SLEEP");
    // The script is copied so that each test has its own application file.
    script_ = tmp_.path() / "apps" / "record-args";
    fs::create_directories(script_.parent_path());
    fs::copy_file(QL_RECORD_ARGS_SCRIPT, script_);
    fs::permissions(script_, fs::perms::owner_all, fs::perm_options::replace);
    recorder_ = QL_EVENT_RECORDER;
    // The log reset and the descriptor baseline come last, so the fixture's own setup is not
    // counted against the test.
    PlatformResetLaunchLog();
    liveDescs_ = PlatformLiveDescriptorCount();
  }
  void TearDown() override {
    // A test may have lowered the history limit, for example to 3. Records already pushed out of
    // the log fail here and are skipped.
    PlatformSetLaunchHistoryLimit(1024);
    for (SInt32 i = 0; i < PlatformLaunchLogCount(); ++i) {
      PlatformLaunchRecord r;
      if (PlatformGetLaunchRecord(i, &r) != noErr || r.result != noErr)
        continue; // pushed out of the log (waited for by its test), or never started
      // A run still alive after 15 s is a failure. It is killed and then waited for with -1, so it
      // is reaped before the zombie check.
      if (PlatformWaitForProcess(&r.process, 15000, nullptr) == errAETimeout) {
        ADD_FAILURE() << "process " << r.pid << " still runs";
        kill(r.pid, SIGKILL);
        PlatformWaitForProcess(&r.process, -1, nullptr);
      }
    }
    // Remaining children are reaped first, so only a zombie the library failed to reap makes the
    // check fail.
    PlatformReapChildren();
    EXPECT_FALSE(HasZombieChild());
    EXPECT_EQ(PlatformLiveDescriptorCount(), liveDescs_) << "descriptors leaked";
    // If the variable was unset before the test, it is unset again rather than set to an empty
    // value.
    if (savedXdg_)
      setenv("XDG_RUNTIME_DIR", savedXdg_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    unsetenv("QL_RECORD_SLEEP");
  }

  // Launches program (with the documents in an 'odoc' event, when given).
  OSErr Launch(const fs::path &program, const std::vector<fs::path> &docs, UInt16 flags, ProcessSerialNumber *psn,
               std::vector<UInt8> *params = nullptr) {
    FSSpec app = SpecOf(program);
    std::vector<UInt8> bytes;
    if (!docs.empty()) {
      ProcessSerialNumber self;
      GetCurrentProcess(&self);
      AppleEvent event = MakeEvent(self, kAEOpenDocuments, docs);
      bytes = LaunchParameters(event);
      AEDisposeDesc(&event);
    }
    LaunchParamBlockRec pb{};
    pb.launchBlockID = extendedBlock;
    pb.launchEPBLength = extendedBlockLen;
    // 0x0800 is set only when documents are passed, matching the launchFileFlags value the tests
    // read back from the log.
    pb.launchFileFlags = docs.empty() ? 0 : 0x0800;
    pb.launchControlFlags = flags;
    pb.launchAppSpec = &app;
    // bytes must outlive the LaunchApplication call. An empty parameter list is passed as nullptr.
    pb.launchAppParameters = bytes.empty() ? nullptr : reinterpret_cast<AppParametersPtr>(bytes.data());
    OSErr err = LaunchApplication(&pb);
    // This copy is made even on failure. Since LaunchApplication writes no serial number on
    // failure, the caller then gets the zero from pb{}.
    if (psn)
      *psn = pb.launchProcessSN;
    if (params)
      *params = bytes;
    return err;
  }

  // Starts the recording application and waits until it listens.
  ProcessSerialNumber StartRecorder() {
    ProcessSerialNumber psn{};
    EXPECT_EQ(Launch(recorder_, {}, launchContinue | launchDontSwitch, &psn), noErr);
    // Only a READY line carrying this recorder's process ID counts, so a READY left in the log by
    // an earlier recorder does not end the wait.
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto &l : ReadLines(recorderLog_))
        if (l.size() >= 2 && l[0] == "READY" && l[1] == std::to_string(psn.highLongOfPSN))
          return true;
      return false;
    })) << "the recorder never listened";
    return psn;
  }

  // Sends the recorder a quit event and waits until it has ended.
  void StopRecorder(ProcessSerialNumber recorder) {
    AppleEvent quit = MakeEvent(recorder, kAEQuitApplication);
    // No reply is asked for; the wait below is what confirms the recorder has ended.
    EXPECT_EQ(AESend(&quit, nullptr, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr), noErr);
    AEDisposeDesc(&quit);
    EXPECT_EQ(PlatformWaitForProcess(&recorder, 10000, nullptr), noErr);
  }

  qltest::TempDir tmp_;
  fs::path run_, recordLog_, recorderLog_, script_, recorder_;
  // nullopt means XDG_RUNTIME_DIR was unset when the test began.
  std::optional<std::string> savedXdg_;
  // The descriptor count taken at the end of SetUp; TearDown expects the same count back.
  SInt32 liveDescs_ = 0;
};

} // namespace proctest

#endif

// System calls failed through the posix seam's fault sites, one call at a
// time: launching a program, listening for and sending events over
// sockets, and making a folder and its parents. Each failure is reported as
// a failure, and leaves no descriptor, handle, socket file, folder half
// registered or process behind; the run that fails nothing works.
#include <errno.h>
#include <sys/wait.h>

#include "platform/files/Folders.h"
#include "processes/ProcessTestSupport.h"

namespace {

using namespace proctest;

class SeamFaults : public ProcessTest {
protected:
  void TearDown() override {
    PlatformClearFaults();
    ProcessTest::TearDown();
  }
  // The socket files in this test's event directory.
  size_t SocketFiles() const {
    size_t n = 0;
    for (const auto &e : fs::directory_iterator(run_ / "quillomat-events"))
      n += e.is_socket() ? 1 : 0;
    return n;
  }
};

TEST_F(SeamFaults, LaunchFailsCleanlyAtSpawn) {
  const fs::path doc = tmp_.File("doc.txt", "x");
  int started = 0;
  qltest::ForEachFault(
      "posix.spawn", ENOMEM,
      [&] {
        ProcessSerialNumber psn{};
        OSErr err = Launch(script_, {doc}, launchContinue | launchDontSwitch, &psn);
        if (err == noErr) {
          ++started;
          SInt32 status = -1;
          EXPECT_EQ(PlatformWaitForProcess(&psn, 10000, &status), noErr);
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return err;
      },
      [](OSErr result, bool injected) { EXPECT_EQ(result != noErr, injected) << result; });
  EXPECT_EQ(started, 1);
  // The log holds the failed launch (with its error) and the good one.
  ASSERT_EQ(PlatformLaunchLogCount(), 2);
  PlatformLaunchRecord failed, good;
  ASSERT_EQ(PlatformGetLaunchRecord(0, &failed), noErr);
  ASSERT_EQ(PlatformGetLaunchRecord(1, &good), noErr);
  EXPECT_NE(failed.result, noErr);
  EXPECT_EQ(failed.pid, 0);
  EXPECT_EQ(good.result, noErr);
  EXPECT_EQ(PlatformProcessCount(kPlatformProcessLaunches), 1);
}

TEST_F(SeamFaults, ListeningFailsCleanlyAtEverySocketCall) {
  // (A failed mkdir of the event directory is no failure: the platform
  // falls back to a private directory under /tmp.)
  for (const char *site : {"posix.socket", "posix.bind", "posix.chmod", "posix.listen"}) {
    SCOPED_TRACE(site);
    const int runs = qltest::ForEachFault(
        site, EACCES,
        [&] {
          const OSErr err = PlatformListenForEvents();
          if (err == noErr) {
            EXPECT_GE(PlatformEventListenerFD(), 0);
            PlatformStopListeningForEvents();
          } else {
            EXPECT_LT(PlatformEventListenerFD(), 0);
          }
          return err;
        },
        [&](OSErr result, bool injected) {
          EXPECT_EQ(result != noErr, injected) << result;
          if (fs::exists(run_ / "quillomat-events")) {
            EXPECT_EQ(SocketFiles(), 0u) << "a socket file left behind";
          }
        });
    EXPECT_EQ(runs, 2) << "the call was not made, or made more than once";
  }
}

TEST_F(SeamFaults, SendingFailsCleanlyAtEverySocketCall) {
  const ProcessSerialNumber recorder = StartRecorder();
  const fs::path doc = tmp_.File("doc.txt", "x");
  for (const char *site : {"posix.socket", "posix.connect", "posix.send"}) {
    SCOPED_TRACE(site);
    const int runs = qltest::ForEachFault(
        site, ECONNREFUSED,
        [&] {
          AppleEvent event = MakeEvent(recorder, kAEOpenDocuments, {doc});
          AppleEvent reply;
          AEInitializeDesc(&reply);
          const OSErr err = AESend(&event, &reply, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr);
          AEDisposeDesc(&reply);
          AEDisposeDesc(&event);
          return err;
        },
        [](OSErr result, bool injected) { EXPECT_EQ(result != noErr, injected) << result; });
    EXPECT_GE(runs, 2) << "the call was not made";
  }
  // Only the sends that went through reached the recorder: one per site.
  EXPECT_TRUE(WaitUntil([&] {
    size_t opened = 0;
    for (const auto &l : ReadLines(recorderLog_))
      opened += l.size() > 3 && l[0] == "EVENT" && l[3] == "odoc";
    return opened == 3;
  })) << "the recorder did not get exactly the three events that were sent";
  StopRecorder(recorder);
}

TEST_F(SeamFaults, FolderCreationFailsCleanlyAtEveryLevel) {
  const fs::path scripts = tmp_.path() / "deep" / "er" / "Scripts";
  PlatformSetFolderPath(kScriptsFolderType, scripts.c_str());
  const int runs = qltest::ForEachFault(
      "posix.mkdir", EACCES,
      [&] {
        SInt16 vRef = 0;
        SInt32 dirID = 0;
        return FindFolder(kUserDomain, kScriptsFolderType, kCreateFolder, &vRef, &dirID);
      },
      [&](OSErr result, bool injected) {
        EXPECT_EQ(result != noErr, injected) << result;
        EXPECT_EQ(fs::is_directory(scripts), !injected);
      });
  EXPECT_GE(runs, 2);
  // Made once, the folder is found without making anything.
  PlatformFailCall("posix.mkdir", 1, EACCES);
  SInt16 vRef = 0;
  SInt32 dirID = 0;
  EXPECT_EQ(FindFolder(kUserDomain, kScriptsFolderType, kDontCreateFolder, &vRef, &dirID), noErr);
  EXPECT_FALSE(PlatformCallFailed("posix.mkdir"));
  PlatformSetFolderPath(kScriptsFolderType, nullptr);
}

} // namespace

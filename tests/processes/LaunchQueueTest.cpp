// How launches start their processes: the search for a running instance
// reads the process table once however many children run, a start the
// system refuses for the process limit (EAGAIN) is tried again, and a
// program without a #! line runs under /bin/sh.
#include <errno.h>
#include <sys/wait.h>

#include "processes/ProcessTestSupport.h"

namespace {

using namespace proctest;

class LaunchQueue : public ProcessTest {
protected:
  void TearDown() override {
    PlatformClearFaults();
    for (const ProcessSerialNumber &psn : sleepers)
      kill(pid_t(psn.highLongOfPSN), SIGKILL);
    ProcessTest::TearDown();
  }
  // Starts COUNT runs of the recording script that keep running.
  void StartSleepers(int count) {
    setenv("QL_RECORD_SLEEP", "30", 1);
    for (int i = 0; i < count; ++i) {
      ProcessSerialNumber psn{};
      ASSERT_EQ(Launch(script_, {}, launchContinue | launchDontSwitch, &psn), noErr);
      sleepers.push_back(psn);
    }
    unsetenv("QL_RECORD_SLEEP");
  }
  // The system calls that read the process table (reaping, the event
  // directory, /proc) made by one whole search of the list, as a running
  // instance is looked for: every process's information, step by step.
  UInt32 TableReadsOfOneSearch(size_t &seen) {
    const char *sites[] = {"posix.waitpid", "posix.waitid", "posix.getdents", "posix.open"};
    for (const char *site : sites)
      PlatformFailCall(site, 0, 0); // restarts the count
    seen = 0;
    ProcessSerialNumber psn = {0, kNoProcess};
    while (GetNextProcess(&psn) == noErr) {
      ProcessInfoRec info{};
      info.processInfoLength = kProcessInfoRecLength32;
      EXPECT_EQ(GetProcessInformation(&psn, &info), noErr);
      ++seen;
    }
    UInt32 reads = 0;
    for (const char *site : sites)
      reads += PlatformCallCount(site);
    // (Each process's own information reads its /proc entries: per step,
    // not per step and process.)
    return reads;
  }
  std::vector<ProcessSerialNumber> sleepers;
};

TEST_F(LaunchQueue, ASearchReadsTheTableOnceHoweverManyRun) {
  // A listener keeps the event directory there to be read.
  const ProcessSerialNumber recorder = StartRecorder();
  StartSleepers(5);
  size_t fewSeen = 0;
  const UInt32 few = TableReadsOfOneSearch(fewSeen);
  StartSleepers(35);
  size_t manySeen = 0;
  const UInt32 many = TableReadsOfOneSearch(manySeen);
  EXPECT_EQ(manySeen, fewSeen + 35);
  // Each step reads the stepped-to process's own /proc entries (a few
  // calls); the table itself is read once, not once per step.
  EXPECT_LE(double(many) / double(manySeen), double(few) / double(fewSeen) + 1.0)
      << few << " calls for " << fewSeen << " processes, " << many << " for " << manySeen;
  EXPECT_LT(many, 8 * manySeen);
  StopRecorder(recorder);
}

TEST_F(LaunchQueue, AStartRefusedForTheProcessLimitIsTriedAgain) {
  const fs::path doc = tmp_.File("doc.txt", "x");
  PlatformFailCall("posix.spawn", 1, EAGAIN);
  ProcessSerialNumber psn{};
  ASSERT_EQ(Launch(script_, {doc}, launchContinue | launchDontSwitch, &psn), noErr);
  EXPECT_TRUE(PlatformCallFailed("posix.spawn"));
  SInt32 status = -1;
  EXPECT_EQ(PlatformWaitForProcess(&psn, 10000, &status), noErr);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(PlatformLaunchLogCount(), 1);
  PlatformLaunchRecord r;
  ASSERT_EQ(PlatformGetLaunchRecord(0, &r), noErr);
  EXPECT_EQ(r.result, noErr);
  EXPECT_EQ(r.retries, 1);
  EXPECT_EQ(r.startError, 0);
  // Another refusal is a failure, told with its errno.
  PlatformFailCall("posix.spawn", 1, ENOMEM);
  EXPECT_NE(Launch(script_, {doc}, launchContinue | launchDontSwitch, &psn), noErr);
  ASSERT_EQ(PlatformGetLaunchRecord(1, &r), noErr);
  EXPECT_EQ(r.startError, ENOMEM);
  EXPECT_EQ(r.retries, 0);
  EXPECT_EQ(r.pid, 0);
}

TEST_F(LaunchQueue, AJobLimitMakesLaunchesWaitForAPlace) {
  setenv("QL_RECORD_SLEEP", "0.2", 1);
  PlatformSetLaunchJobLimit(2);
  std::vector<ProcessSerialNumber> started;
  for (int i = 0; i < 5; ++i) {
    ProcessSerialNumber psn{};
    ASSERT_EQ(Launch(script_, {}, launchContinue | launchDontSwitch, &psn), noErr);
    started.push_back(psn);
    // Right after a launch, at most two of ours are alive.
    int alive = 0;
    for (const ProcessSerialNumber &p : started) {
      SInt32 pid = 0;
      alive += GetProcessPID(&p, &pid) == noErr;
    }
    EXPECT_LE(alive, 2) << "after launch " << i;
  }
  EXPECT_EQ(PlatformSetLaunchJobLimit(0), 2);
  // The runs reaped while launches waited keep their statuses.
  for (const ProcessSerialNumber &p : started) {
    SInt32 status = -1;
    EXPECT_EQ(PlatformWaitForProcess(&p, 10000, &status), noErr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  unsetenv("QL_RECORD_SLEEP");
}

TEST_F(LaunchQueue, AProgramWithoutAHashBangLineRunsUnderTheShell) {
  const fs::path plain = tmp_.File("apps/plain", "echo \"$0 $1\" > \"$1.ran\"\n");
  fs::permissions(plain, fs::perms::owner_all);
  const fs::path doc = tmp_.File("doc.txt", "x");
  ProcessSerialNumber psn{};
  ASSERT_EQ(Launch(plain, {doc}, launchContinue | launchDontSwitch, &psn), noErr);
  SInt32 status = -1;
  EXPECT_EQ(PlatformWaitForProcess(&psn, 10000, &status), noErr);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(doc.string() + ".ran");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, plain.string() + " " + doc.string());
  PlatformLaunchRecord r;
  ASSERT_EQ(PlatformGetLaunchRecord(0, &r), noErr);
  EXPECT_TRUE(r.byShell);
  EXPECT_STREQ(r.programPath, plain.c_str());
}

} // namespace

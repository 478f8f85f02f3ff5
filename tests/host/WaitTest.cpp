// quillomat open --wait: how each encoder run ended, as the command reports
// it, whatever signal dispositions the launcher handed it.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace {

std::string SignalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// Waits until the process whose ID is in PIDFILE has exited (a zombie
// counts: its parent has yet to reap it).
bool Exited(const std::filesystem::path &pidFile) {
  std::ifstream in(pidFile);
  pid_t pid = 0;
  if (!(in >> pid) || pid <= 0)
    return false;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 2000; ++i) {
    std::ifstream s(stat);
    std::string line;
    if (!std::getline(s, line))
      return true;
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

using WaitTest = qltest::HostTestBase;

TEST_F(WaitTest, EachRunsEndIsReportedAsItWas) {
  // Launchers and daemons often start programs with SIGCHLD ignored; then
  // the system reaps the children itself and their statuses are lost
  // unless the command takes SIGCHLD back.
  struct Case {
    const char *id;
    const char *body;
    bool sigchldIgnored;
    int exitStatus;
    const char *report;
  } cases[] = {
      {"exit 3", "exit 3", false, 1, "exit status 3"},
      {"exit 3, SIGCHLD ignored", "exit 3", true, 1, "exit status 3"},
      {"exit 0, SIGCHLD ignored", "exit 0", true, 0, "exit status 0"},
      {"killed", "kill -KILL $$", false, 1, "killed by signal 9 (SIGKILL)"},
      {"terminated, SIGCHLD ignored", "kill -TERM $$", true, 1, "killed by signal 15 (SIGTERM)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    Encoder("Run", c.body);
    qltest::HostLaunch launch = Launch({"open", "--wait", "Run", doc.string()});
    if (c.sigchldIgnored)
      launch.ignoredSignals.push_back(SIGCHLD);
    qltest::HostOutcome r = Run(launch);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    const std::string &reports = r.err; // the reports are on standard error
    EXPECT_NE(reports.find(doc.string() + ": " + c.report + "\n"), std::string::npos) << reports;
  }
}

} // namespace

// Runs of a test that may outlive the command: killed when the test ends.
class RunsLeftBehind {
public:
  ~RunsLeftBehind() {
    for (const std::filesystem::path &p : pidFiles) {
      std::ifstream in(p);
      pid_t pid = 0;
      if (in >> pid && pid > 0)
        kill(pid, SIGKILL);
    }
  }
  std::vector<std::filesystem::path> pidFiles;
};

TEST_F(WaitTest, TheTimeoutEndsTheWaitAndLeavesTheRunsRunning) {
  // A run that exits at once, one that sleeps, and one that is stopped
  // (which no wait without a timeout would ever see end).
  Encoder("Slow", "echo $$ > \"$1.pid\"\n"
                  "case \"$1\" in *sleep*) exec sleep 30;; *stop*) kill -STOP $$;; esac\n"
                  "exit 0");
  const std::string quick = tmp.File("docs/quick", "").string();
  const std::string sleeping = tmp.File("docs/sleep", "").string();
  const std::string stopped = tmp.File("docs/stop", "").string();
  RunsLeftBehind left{{sleeping + ".pid", stopped + ".pid"}};
  const auto start = std::chrono::steady_clock::now();
  qltest::HostOutcome r = Run(Launch({"open", "--wait", "--timeout", "1.5", "Slow", quick, sleeping, stopped}), 20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string &reports = r.err; // the reports are on standard error
  EXPECT_NE(reports.find(quick + ": exit status 0\n"), std::string::npos) << reports;
  for (const std::string &file : {sleeping, stopped}) {
    EXPECT_NE(reports.find(file + ": unfinished (still running after 1.5 s, left running)\n"), std::string::npos)
        << reports;
    std::ifstream in(file + ".pid");
    pid_t pid = 0;
    in >> pid;
    EXPECT_TRUE(pid > 0 && kill(pid, 0) == 0) << file << " is still running";
  }
}

TEST_F(WaitTest, AStopSignalIsPassedOnToTheRunsStillGoing) {
  Encoder("Long", "trap 'echo \"$1\" > \"$1.got\"; exit 5' INT TERM\n"
                  "echo $$ > \"$1.pid\"\n"
                  "case \"$1\" in *long*) while :; do sleep 0.05; done;; esac\n"
                  "exit 0");
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string quick = tmp.File("docs/quick" + std::to_string(signal), "").string();
    const std::string long1 = tmp.File("docs/long1." + std::to_string(signal), "").string();
    const std::string long2 = tmp.File("docs/long2." + std::to_string(signal), "").string();
    RunsLeftBehind left{{long1 + ".pid", long2 + ".pid"}};
    qltest::HostProcess host(Launch({"open", "--wait", "Long", quick, long1, long2}), tmp.path() / "work");
    ASSERT_TRUE(qltest::WaitForFile(long1 + ".pid") && qltest::WaitForFile(long2 + ".pid"));
    ASSERT_TRUE(qltest::WaitForFile(quick + ".pid"));
    ASSERT_TRUE(Exited(quick + ".pid")) << "the quick run is over before the signal";
    kill(host.pid(), signal);
    qltest::HostOutcome r = host.Finish(20);
    EXPECT_EQ(r.signal, signal) << "the command ends by the signal it got";
    EXPECT_TRUE(qltest::WaitForFile(long1 + ".got") && qltest::WaitForFile(long2 + ".got"))
        << "each run still going got the signal";
    const std::string &reports = r.err; // the reports are on standard error
    const std::string passed = ": unfinished (passed " + SignalName(signal) + " on)\n";
    EXPECT_NE(reports.find(long1 + passed), std::string::npos) << reports;
    EXPECT_NE(reports.find(long2 + passed), std::string::npos) << reports;
    EXPECT_EQ(reports.find(quick + ": unfinished"), std::string::npos) << reports;
  }
}

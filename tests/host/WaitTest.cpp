// quillomat open --wait: how each encoder run ended, as the command reports
// it, whatever signal dispositions the launcher handed it.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace {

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
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.out << r.err;
    const std::string reports = r.out + r.err;
    EXPECT_NE(reports.find(doc.string() + ": " + c.report + "\n"), std::string::npos) << reports;
  }
}

} // namespace

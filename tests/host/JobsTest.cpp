// quillomat open -j N: how many encoder runs go at once, as the encoders
// themselves see it (each appends "start NAME" and "end NAME" lines to a
// log), and the option's command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace fs = std::filesystem;

namespace {

// What the log tells: the most runs going at once, how often each file
// started and ended, and the order of the lines.
struct RunLog {
  int mostAtOnce = 0;
  std::map<std::string, int> starts, ends;
  std::vector<std::string> lines;
};

RunLog ReadRunLog(const fs::path &log) {
  RunLog r;
  int going = 0;
  for (const std::string &line : qltest::Lines(qltest::ReadFile(log))) {
    r.lines.push_back(line);
    if (line.rfind("start ", 0) == 0) {
      ++r.starts[line.substr(6)];
      r.mostAtOnce = std::max(r.mostAtOnce, ++going);
    } else if (line.rfind("end ", 0) == 0) {
      ++r.ends[line.substr(4)];
      --going;
    }
  }
  return r;
}

class JobsTest : public qltest::HostTestBase {
protected:
  JobsTest() {
    // Quick, but long enough between its two lines (a loop of the shell's
    // own) that runs started together overlap.
    Encoder("Record", "n=${1##*/}\n"
                      "echo \"start $n\" >> \"$QL_LOG\"\n"
                      "i=0; while [ $i -lt 200 ]; do i=$((i+1)); done\n"
                      "echo \"end $n\" >> \"$QL_LOG\"");
  }
  // COUNT files named f0001, f0002, ... in selection order.
  std::vector<std::string> Files(int count) const {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%04d", i);
      names.push_back(name);
    }
    return names;
  }
  qltest::HostOutcome Open(const std::vector<std::string> &options, const std::vector<std::string> &names,
                           double seconds = 120) {
    std::vector<std::string> args = {"open"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("Record");
    for (const std::string &name : names)
      args.push_back(tmp.File("many/" + name, "").string());
    qltest::HostLaunch launch = Launch(args);
    launch.env["QL_LOG"] = log.string();
    return Run(launch, seconds);
  }
  fs::path log = tmp.path() / "runs.log";
};

TEST_F(JobsTest, NeverMoreRunsAtOnceThanTheLimit) {
  const std::vector<std::string> names = Files(2000);
  qltest::HostOutcome r = Open({"-j", "2", "--wait"}, names);
  EXPECT_EQ(r.exitStatus, 0) << r.err.substr(0, 2000);
  const RunLog runs = ReadRunLog(log);
  EXPECT_LE(runs.mostAtOnce, 2);
  EXPECT_EQ(runs.starts.size(), names.size());
  for (const std::string &name : names) {
    ASSERT_EQ(runs.starts.count(name) ? runs.starts.at(name) : 0, 1) << name << " runs exactly once";
    ASSERT_EQ(runs.ends.count(name) ? runs.ends.at(name) : 0, 1) << name;
  }
}

TEST_F(JobsTest, OneJobRunsTheFilesOneAfterAnotherInOrder) {
  const std::vector<std::string> names = Files(200);
  for (const std::vector<std::string> &option : {std::vector<std::string>{"-j", "1"}, {"--jobs=1"}}) {
    SCOPED_TRACE(option.front());
    fs::remove(log);
    // Without --wait the command still returns only once the last run has
    // started: with one job, after all the others have ended.
    qltest::HostOutcome r = Open(option, names);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_TRUE(qltest::WaitForFile(log));
    std::vector<std::string> want;
    for (const std::string &name : names) {
      want.push_back("start " + name);
      want.push_back("end " + name);
    }
    std::vector<std::string> got = ReadRunLog(log).lines;
    for (int i = 0; i < 500 && got.size() < want.size(); ++i) { // the last run may still be going
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      got = ReadRunLog(log).lines;
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(JobsTest, TheLimitIsAWholeNumberOfAtLeastOne) {
  const std::string d = doc.string();
  struct Case {
    const char *id;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"zero", {"open", "-j", "0", "Record", d}, 2, "option -j needs a whole number of at least 1, not \"0\""},
      {"negative", {"open", "--jobs=-3", "Record", d}, 2, "option --jobs needs a whole number"},
      {"not a number", {"open", "--jobs", "two", "Record", d}, 2, "not \"two\""},
      {"no value", {"open", "Record", d, "-j"}, 2, "option -j needs a value"},
      {"given to menu", {"menu", "-j", "2", d}, 2, "-j does not apply to menu"},
      {"a good one", {"open", "--jobs", "3", "Record", d}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    qltest::HostLaunch launch = Launch(c.args);
    launch.env["QL_LOG"] = log.string();
    qltest::HostOutcome r = Run(launch);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_NE(Run({"--help"}).out.find("-j, --jobs N"), std::string::npos);
}

} // namespace

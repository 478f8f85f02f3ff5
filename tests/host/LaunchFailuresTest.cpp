// Encoder runs that cannot start, or not at once: the process limit (the
// command run as another user under a low RLIMIT_NPROC, and the same
// refusal made through the posix seam in this process), and programs the
// system will not run, each named with why, in words.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Commands.h"
#include "host/HostProcess.h"
#include "host/Messages.h"
#include "platform/testing/PlatformTesting.h"

namespace fs = std::filesystem;

namespace {

// How often TEXT holds WHAT.
size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class LaunchFailuresTest : public qltest::HostTestBase {
protected:
  LaunchFailuresTest() {
    // Only the shell's own commands (under the process limit it could not
    // start another program), and a loop that keeps it going a few
    // milliseconds, so that runs overlap.
    Encoder("Record", "i=0; while [ $i -lt 500 ]; do i=$((i+1)); done\n"
                      "echo \"ran $1\" >> \"$QL_LOG\"");
    for (int i = 0; i < 24; ++i)
      files.push_back(tmp.File("docs/file" + std::to_string(i), "").string());
  }
  // Each file's runs, as the encoder logged them.
  size_t Runs(const std::string &file) const {
    size_t n = 0;
    for (const std::string &line : qltest::Lines(qltest::ReadFile(log)))
      n += line == "ran " + file;
    return n;
  }
  fs::path log = tmp.path() / "runs.log";
  std::vector<std::string> files;
};

TEST_F(LaunchFailuresTest, UnderTheProcessLimitEveryFileRunsOrIsNamed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "running the command as another user under a process limit needs root";
  // The user 65534 takes everything over: the home, the Scripts folder,
  // the files, the log.
  for (const auto &e : fs::recursive_directory_iterator(tmp.path()))
    ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
  ASSERT_EQ(chown(tmp.path().c_str(), 65534, 65534), 0);
  struct Case {
    const char *id;
    unsigned long processLimit; // the command itself is one
    bool someRun;
  } cases[] = {
      {"room for two runs at a time", 3, true},
      {"no room for any run", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove(log);
    std::vector<std::string> args = {"open", "-j", "64", "--wait", "Record"};
    const size_t count = c.someRun ? files.size() : 3;
    args.insert(args.end(), files.begin(), files.begin() + long(count));
    qltest::HostLaunch launch = Launch(args);
    launch.env["QL_LOG"] = log.string();
    qltest::HostOutcome r = qltest::RunConfined(launch, tmp.path() / "work", {65534, 65534, c.processLimit}, 60);
    if (r.exitStatus == 125)
      GTEST_SKIP() << "cannot run as user 65534 under a process limit: " << r.err;
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(Occurrences(r.err, "too many processes: retrying\n"), 1u) << "the limit was hit, and said so once: "
                                                                       << r.err;
    size_t ran = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t runs = Runs(files[i]);
      const bool named = r.err.find(" for " + files[i] + " (too many processes)\n") != std::string::npos;
      EXPECT_TRUE((runs == 1 && !named) || (runs == 0 && named)) << files[i] << " ran " << runs << " times; " << r.err;
      ran += runs;
    }
    if (c.someRun) {
      EXPECT_EQ(ran, count) << "every run gets a place as earlier ones end: " << r.err;
      EXPECT_EQ(r.exitStatus, 0) << r.err;
    } else {
      EXPECT_EQ(ran, 0u);
      EXPECT_EQ(r.exitStatus, 1) << r.err;
    }
  }
}

TEST_F(LaunchFailuresTest, ARefusedStartIsTriedAgainThroughTheSeam) {
  // The command's open in this process, with the system refusing the n-th
  // start once as the process limit does.
  for (UInt32 n : {1u, 2u, 3u}) {
    SCOPED_TRACE("start " + std::to_string(n) + " refused");
    fs::remove(log);
    const qltest::HostOutcome r = qltest::RunInChild(tmp.path() / "work" / ("seam." + std::to_string(n)), [&] {
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_DATA_HOME", data.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("QL_LOG", log.c_str(), 1);
      host::Options options;
      options.plugin = QL_PLUGIN_DIR;
      options.scripts = scripts.string();
      options.wait = true;
      PlatformFailCall("posix.spawn", n, EAGAIN);
      const int status = host::OpenCommand(options, {"Record", files[0], files[1], files[2]});
      return PlatformCallFailed("posix.spawn") ? status : 99;
    });
    const std::string &said = r.err;
    EXPECT_EQ(r.exitStatus, 0) << said;
    EXPECT_EQ(Occurrences(said, "quillomat: too many processes: retrying\n"), 1u) << said;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Runs(files[i]), 1u) << files[i];
  }
}

TEST_F(LaunchFailuresTest, ProgramsTheSystemWillNotRunAsTheyAre) {
  // Without a #! line the shell runs it, as execvp would.
  const fs::path plain = scripts / "Encoders" / "Plain";
  std::ofstream(plain) << "echo \"ran $1\" >> \"$QL_LOG\"\n";
  fs::permissions(plain, fs::perms::owner_all);
  // Its #! line names a program that is not there, or one that may not run.
  const fs::path notRunnable = tmp.File("bin/not-runnable", "#!/bin/sh\n");
  fs::permissions(notRunnable, fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(scripts / "Encoders" / "Broken") << "#!/nonexistent/sh\n";
  std::ofstream(scripts / "Encoders" / "Stuck") << "#!" << notRunnable.string() << "\n";
  for (const char *name : {"Broken", "Stuck"})
    fs::permissions(scripts / "Encoders" / name, fs::perms::owner_all);
  struct Case {
    const char *encoder;
    int status;
    std::string said;
  } cases[] = {
      {"Plain", 0, ": exit status 0\n"},
      {"Broken", 1, " (interpreter /nonexistent/sh not found)\n"},
      {"Stuck", 1, " (interpreter " + notRunnable.string() + " not executable)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoder);
    fs::remove(log);
    qltest::HostLaunch launch = Launch({"open", "--wait", c.encoder, files[0]});
    launch.env["QL_LOG"] = log.string();
    qltest::HostOutcome r = Run(launch);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_NE(r.err.find(files[0] + c.said), std::string::npos) << r.err;
    EXPECT_EQ(Runs(files[0]), c.status == 0 ? 1u : 0u);
  }
}

TEST_F(LaunchFailuresTest, ResultCodesAreSaidInWords) {
  const fs::path notExecutable = tmp.File("bin/plain", "#!/bin/sh\n");
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path missingInterpreter = tmp.File("bin/broken", "#!/nonexistent/interpreter -x\n");
  fs::permissions(missingInterpreter, fs::perms::owner_all);
  const std::string missing = (tmp.path() / "bin" / "gone").string();
  struct Case {
    const char *id;
    std::string program;
    int err, startErrno;
    const char *words;
  } cases[] = {
      {"not executable", notExecutable.string(), permErr, EACCES, "not executable (chmod +x)"},
      {"not executable, errno unknown", notExecutable.string(), permErr, 0, "not executable (chmod +x)"},
      {"missing interpreter", missingInterpreter.string(), fnfErr, ENOENT, "interpreter /nonexistent/interpreter not found"},
      {"missing program", missing, fnfErr, ENOENT, "no such file"},
      {"missing program, errno unknown", missing, fnfErr, 0, "no such file"},
      {"process limit", missingInterpreter.string(), ioErr, EAGAIN, "too many processes"},
      {"input/output", missing, ioErr, 0, "input/output error"},
      {"a code without words", missing, -12345, 0, "error -12345"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(host::LaunchErrorText(c.program, c.err, c.startErrno), c.words);
  }
  EXPECT_EQ(host::ErrorText(procNotFound), "no such process");
}

} // namespace

// What the quillomat command puts right before it starts: standard
// descriptors a launcher left closed, HOME, the events folder it leaves
// behind, and output that cannot be written.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostProcess.h"
#include "platform/processes/Processes.h"

namespace fs = std::filesystem;

namespace {

using StartUpTest = qltest::HostTestBase;

// For each set of descriptors the launch leaves closed, the encoder records which of its own
// descriptors 0 to 2 exist under /proc; every case expects all three open, so the command must
// have filled the closed ones before it starts a run.
TEST_F(StartUpTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  // The encoder looks at its own descriptors 0 to 2 (as the shell that runs
  // it has them: $$ is that shell inside $(...) as well).
  Encoder("Fds", "s=''\n"
                 "for n in 0 1 2; do if [ -e /proc/$$/fd/$n ]; then s=\"$s $n:open\"; else s=\"$s $n:closed\"; fi; done\n"
                 "printf '%s' \"$s\" > \"$1.fds\"");
  const std::vector<std::vector<int>> closed = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int> &fds : closed) {
    SCOPED_TRACE(testing::PrintToString(fds));
    // Removed first so that a file left by the previous case cannot pass a case in which the
    // encoder never ran.
    fs::remove(doc.string() + ".fds");
    qltest::HostLaunch launch = Launch({"open", "--wait", "Fds", doc.string()});
    launch.closedDescriptors = fds;
    qltest::HostOutcome r = Run(launch);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The leading space comes from the script: s starts empty and each descriptor appends "
    // n:state", giving " 0:open 1:open 2:open".
    EXPECT_EQ(qltest::ReadFile(doc.string() + ".fds"), " 0:open 1:open 2:open") << "what the encoder was handed";
  }
}

TEST_F(StartUpTest, HomeComesFromThePasswordDatabaseWhenUnset) {
  Encoder("Home", "printf '%s' \"$HOME\" > \"$1.home\"");
  // The expected HOME of the unset and empty cases is this user's home directory from the password
  // database.
  const passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  struct Case {
    const char *id;
    std::optional<std::string> home;
    int exitStatus;
    std::string seen; // the encoder's HOME
    std::string message;
  } cases[] = {
      {"unset", std::nullopt, 0, pw->pw_dir, ""},
      {"empty", "", 0, pw->pw_dir, ""},
      {"absolute", home.string(), 0, home.string(), ""},
      {"relative", "some/where", 1, "", "quillomat: HOME is not an absolute path: some/where\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Cleared each case, so the relative case below can check that no encoder wrote the file.
    fs::remove(doc.string() + ".home");
    qltest::HostLaunch launch = Launch({"open", "--wait", "Home", doc.string()});
    // The case with no value is the one labelled unset; an empty string is a set but empty HOME,
    // and both must fall back to the password database.
    launch.env["HOME"] = c.home;
    qltest::HostOutcome r = Run(launch);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    if (c.exitStatus == 0) {
      EXPECT_EQ(qltest::ReadFile(doc.string() + ".home"), c.seen);
    } else {
      EXPECT_EQ(r.err, c.message);
      // A relative HOME is refused before anything is launched, so the message is the only output
      // and the file stays absent.
      EXPECT_FALSE(fs::exists(doc.string() + ".home")) << "nothing is run";
    }
  }
}

TEST_F(StartUpTest, AnEmptyEventsFolderIsRemovedWhenNothingListens) {
  Encoder("Copy", "cp \"$1\" \"$1.copy\"");
  const fs::path events = runtime / "quillomat-events";
  // Made by the command's own launches, or there before it: removed.
  struct Case {
    const char *id;
    bool there;
    std::vector<std::string> args;
  } cases[] = {
      {"made by open", false, {"open", "--wait", "Copy", doc.string()}},
      {"there before open", true, {"open", "--wait", "Copy", doc.string()}},
      {"there before menu", true, {"menu", doc.string()}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Made beforehand with owner-only permissions, so the command must remove a folder it did not
    // create.
    if (c.there) {
      fs::create_directory(events);
      fs::permissions(events, fs::perms::owner_all, fs::perm_options::replace);
    }
    qltest::HostOutcome r = Run(c.args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(fs::exists(events));
    // Removed after the check as well, so a failed case does not leave the folder for the cases
    // after it or for the listener below.
    fs::remove(events);
  }
  // A program that listens (this test, through the platform) keeps it.
  const char *saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> savedRuntime = saved ? std::optional<std::string>(saved) : std::nullopt;
  // Points this process's platform at the same runtime folder the command uses, so its listener
  // sits in the events folder checked below.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(PlatformListenForEvents(), noErr);
  qltest::HostOutcome r = Run({"open", "--wait", "Copy", doc.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(events));
  // The folder's first entry must be the listener's socket; that entry is why the command keeps
  // the folder.
  EXPECT_EQ(fs::status(events / std::filesystem::directory_iterator(events)->path().filename()).type(),
            fs::file_type::socket);
  PlatformStopListeningForEvents();
  if (savedRuntime)
    setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

// Every write to /dev/full fails with ENOSPC, so each command that writes to standard output must
// exit with 1 and say so, using the system's text for that error.
TEST_F(StartUpTest, OutputThatCannotBeWrittenFails) {
  Encoder("Copy", "cp \"$1\" \"$1.copy\"");
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"--version"}, {"help"}, {"menu", doc.string()}, {"open", "--wait", "--json", "Copy", doc.string()},
  };
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    qltest::HostLaunch launch = Launch(args);
    launch.stdoutPath = "/dev/full";
    qltest::HostOutcome r = Run(launch);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("quillomat: cannot write to standard output: No space left on device\n"), std::string::npos)
        << r.err;
  }
}

} // namespace

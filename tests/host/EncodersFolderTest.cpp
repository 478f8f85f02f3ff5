// What the quillomat command says when it can list no encoders: the folder
// it looked in and why (no such folder, not a folder, cannot be read), with
// status 0 when there is simply nothing to list and 1 when the folder
// cannot be read; the unreadable folder both for real (a user without
// rights) and through the platform's fault seam in this process.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host/HostProcess.h"
#include "host/PlugInSession.h"
#include "platform/files/Folders.h"
#include "platform/testing/PlatformTesting.h"

namespace fs = std::filesystem;

namespace {

class EncodersFolderTest : public qltest::HostTestBase {
protected:
  const fs::path encoders = scripts / "Encoders";
};

TEST_F(EncodersFolderTest, NothingToListSaysWhereItLooked) {
  struct Case {
    const char *id;
    std::function<void()> make;
    std::string message;
  } cases[] = {
      {"no Encoders folder", [] {}, "no encoders: " + encoders.string() + " does not exist"},
      {"no Scripts folder", [this] { fs::remove_all(scripts); },
       "no encoders: " + encoders.string() + " does not exist"},
      {"a file", [this] { std::ofstream(encoders) << "x"; },
       "no encoders: " + encoders.string() + " is not a folder (a file)"},
      {"a link that leads nowhere", [this] { fs::create_symlink(tmp.path() / "gone", encoders); },
       "no encoders: " + encoders.string() + " is not a folder (a link that leads nowhere)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove_all(scripts);
    fs::create_directories(scripts);
    c.make();
    qltest::HostOutcome r = Run({"menu", doc.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.find("Quillomat/"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    r = Run({"open", "Copy", doc.string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A folder with nothing in it is no fault: nothing is said.
  fs::remove_all(scripts);
  fs::create_directories(encoders);
  qltest::HostOutcome r = Run({"menu", doc.string()});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(EncodersFolderTest, HelpNamesTheDefaultFolder) {
  qltest::HostOutcome r = Run({"--help"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find(encoders.string()), std::string::npos) << r.out;
  qltest::HostLaunch launch = Launch({"--help"});
  launch.env["XDG_DATA_HOME"] = std::nullopt;
  r = Run(launch);
  EXPECT_NE(r.out.find((home / ".local/share/Scripts/Encoders").string()), std::string::npos) << r.out;
  // Without HOME, the home folder of the password database, as the
  // command itself takes it.
  launch.env["HOME"] = std::nullopt;
  r = Run(launch);
  const passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_NE(r.out.find("\n  " + std::string(pw->pw_dir) + "/.local/share/Scripts/Encoders\n"), std::string::npos)
      << r.out;
}

// A folder the user may not read: root ignores modes, so the command runs
// as a user without rights when this test runs as root.
TEST_F(EncodersFolderTest, AFolderThatCannotBeReadFails) {
  Encoder("Copy", "true");
  fs::permissions(encoders, fs::perms::none, fs::perm_options::replace);
  const qltest::HostLaunch launch = Launch({"menu", doc.string()});
  std::optional<qltest::HostOutcome> r;
  if (geteuid() == 0)
    r = qltest::RunAsUnprivilegedUser(launch, tmp.path());
  else
    r = Run(launch);
  fs::permissions(encoders, fs::perms::owner_all, fs::perm_options::replace);
  if (!r)
    GTEST_SKIP() << "cannot run the command as user 65534 here";
  EXPECT_EQ(r->exitStatus, 1) << r->err;
  EXPECT_EQ(r->out, "");
  EXPECT_NE(r->err.find("no encoders: cannot read " + encoders.string() + " (permission denied)"), std::string::npos)
      << r->err;
}

// The same through the fault seam: each read of a folder's items fails in
// turn with EACCES; the Encoders folder is told unreadable, or read when
// the platform could do without that read (another folder on the way),
// and the refused read of the Encoders folder itself is met.
TEST_F(EncodersFolderTest, AReadRefusedThroughTheSeamIsTold) {
  Encoder("Copy", "true");
  host::UseScriptsFolder(scripts.string());
  int refused = 0;
  for (UInt32 n = 1; n < 100; ++n) {
    SCOPED_TRACE("folder read " + std::to_string(n) + " refused");
    PlatformResetCatalogCache();
    PlatformFailCall("posix.getdents", n, EACCES);
    const host::EncodersFolder folder = host::LookAtEncodersFolder();
    const bool fired = PlatformCallFailed("posix.getdents");
    PlatformClearFaults();
    EXPECT_EQ(folder.path, encoders.string());
    if (!fired) {
      EXPECT_EQ(folder.kind, host::EncodersFolder::kReadable);
      break;
    }
    if (folder.kind == host::EncodersFolder::kReadable)
      continue;
    ++refused;
    EXPECT_EQ(folder.kind, host::EncodersFolder::kUnreadable);
    EXPECT_EQ(folder.why, "permission denied");
  }
  EXPECT_GT(refused, 0) << "no refused read made the folder unreadable";
  PlatformSetFolderPath(kScriptsFolderType, nullptr);
}

} // namespace

// Which plug-in bundles the quillomat command loads: never one that users
// other than the running one and root own or may change, given with
// --plugin or not.
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace fs = std::filesystem;

namespace {

class PlugInTrustTest : public qltest::HostTestBase {
protected:
  PlugInTrustTest() { Encoder("Copy", "true"); }
  // A bundle at DIR whose executable is EXECUTABLE.
  void Bundle(const fs::path &dir, const fs::path &executable) {
    fs::create_directories(dir);
    std::ofstream(dir / "Info.manifest") << "identifier net.quillomat.Quillomat\n"
                                         << "executable " << executable.string() << "\n"
                                         << "factory C8E1A5B2-6F3D-4E27-9A41-7D5B2C9E0F13 PlugInFactory\n"
                                         << "type 2F6522E9-3E66-11D5-80A7-003065B300BC "
                                            "C8E1A5B2-6F3D-4E27-9A41-7D5B2C9E0F13\n";
  }
  qltest::HostOutcome MenuWith(const fs::path &bundle) {
    qltest::HostLaunch launch = Launch({"menu", doc.string()});
    launch.args = {"--plugin", bundle.string(), "menu", doc.string()};
    return Run(launch);
  }
};

TEST_F(PlugInTrustTest, BundlesOthersMayChangeAreRefused) {
  const fs::path library = fs::canonical(fs::path(QL_PLUGIN_DIR) / "../../toolbox/libquillomat.so");
  const fs::path bundle = tmp.path() / "b/Quillomat.plugin";
  Bundle(bundle, library);
  fs::permissions(bundle, fs::perms(0755), fs::perm_options::replace);
  qltest::HostOutcome r = MenuWith(bundle);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Quillomat/Copy\n");

  auto refusedAsChangeable = [&](const char *why) {
    SCOPED_TRACE(why);
    r = MenuWith(bundle);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("refusing the plug-in: the bundle " + bundle.string() + " may be changed by other users"),
              std::string::npos)
        << r.err;
  };
  fs::permissions(bundle, fs::perms(0757), fs::perm_options::replace);
  refusedAsChangeable("writable by all");

  // Writable by a group of this user alone (its private group, with a
  // umask of 002): nobody else can change it.
  fs::permissions(bundle, fs::perms(0775), fs::perm_options::replace);
  const group *own = getgrgid(getgid());
  if (own != nullptr && (own->gr_mem == nullptr || own->gr_mem[0] == nullptr)) {
    r = MenuWith(bundle);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Quillomat/Copy\n");
  }
  // Writable by a group other users are in (only root can give it away).
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(bundle.c_str(), uid_t(-1), 65534), 0);
    refusedAsChangeable("writable by another group");
    ASSERT_EQ(lchown(bundle.c_str(), uid_t(-1), getgid()), 0);
  }
  fs::permissions(bundle, fs::perms(0755), fs::perm_options::replace);

  // Its executable, writable by all.
  const fs::path copy = tmp.path() / "lib/libquillomat.so";
  fs::create_directories(copy.parent_path());
  fs::copy_file(library, copy);
  fs::permissions(copy, fs::perms(0777), fs::perm_options::replace);
  const fs::path open = tmp.path() / "c/Quillomat.plugin";
  Bundle(open, copy);
  fs::permissions(open, fs::perms(0755), fs::perm_options::replace);
  r = MenuWith(open);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("refusing the plug-in: its executable " + copy.string() + " may be changed by other users"),
            std::string::npos)
      << r.err;

  // Owned by another user (only root can give it away).
  if (geteuid() != 0)
    GTEST_SKIP() << "a bundle of another user cannot be made by this user";
  ASSERT_EQ(lchown(bundle.c_str(), 65534, 65534), 0);
  r = MenuWith(bundle);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("refusing the plug-in: the bundle " + bundle.string() + " belongs to another user (uid 65534)"),
            std::string::npos)
      << r.err;
}

} // namespace

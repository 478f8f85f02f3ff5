/*
 * Implements the test helpers. TempDir makes a unique folder with mkdtemp, builds files and
 * folders inside it, and on destruction restores owner access to its subfolders before deleting
 * the whole tree. LiveCounts::Now takes a snapshot of the platform's leak counters and the
 * process's open file descriptors. ForEachFault makes the n-th call of a fault site fail, runs the
 * body, turns the fault off, runs the check and compares snapshots, raising n each time.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace qltest {

TempDir::TempDir() {
  // mkdtemp rewrites the X's in place, so it needs the string's writable buffer.
  std::string templ = (fs::temp_directory_path() / "qltest.XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(templ);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Items may have been made read-only by a test; give write access back.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinked folders are skipped, because permissions follows links and would change targets
    // outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The error_code overloads keep the destructor from throwing on any failure.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::File(const std::string &rel, const std::string &contents) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << contents;
  return p;
}

fs::path TempDir::Dir(const std::string &rel) const {
  fs::path p = path_ / rel;
  fs::create_directories(p);
  return p;
}

LiveCounts LiveCounts::Now() {
  // Each cached folder listing keeps its folder open on purpose.
  SInt32 fds = -PlatformCachedListingCount();
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++fds;
  }
  return {PlatformLiveHandleCount(), PlatformLivePtrCount(), PlatformLiveDescriptorCount(),
          PlatformOpenForkCount(), fds};
}

std::ostream &operator<<(std::ostream &out, const LiveCounts &c) {
  return out << "{handles " << c.handles << ", pointers " << c.ptrs << ", descriptors " << c.descriptors
             << ", forks " << c.forks << ", file descriptors " << c.fds << "}";
}

int ForEachFault(const char *site, SInt32 error, const std::function<OSErr()> &body,
                 const std::function<void(OSErr, bool)> &check) {
  int runs = 0;
  for (UInt32 n = 1;; ++n) {
    const LiveCounts before = LiveCounts::Now();
    EXPECT_EQ(PlatformFailCall(site, n, error), noErr) << "no fault site " << site;
    const OSErr result = body();
    const bool injected = PlatformCallFailed(site);
    // Turning the fault off before check means that check and the after snapshot run with no
    // injected failures.
    PlatformFailCall(site, 0, 0);
    ++runs;
    SCOPED_TRACE(std::string(site) + " call " + std::to_string(n) + " failing");
    check(result, injected);
    EXPECT_EQ(LiveCounts::Now(), before) << "left behind";
    // The sweep stops once the body no longer reaches call n. For example, three calls to the site
    // give runs n = 1 to 4, and the function returns 4.
    if (!injected || n > 100000)
      break;
  }
  return runs;
}

int ForEachAllocFailure(const std::function<OSErr()> &body, const std::function<void(OSErr, bool)> &check) {
  return ForEachFault("memory.allocate", memFullErr, body, check);
}

} // namespace qltest

// Test helpers: a temporary folder that removes itself, the counts of what
// a call may leak, and the fault sweep that fails the calls of any fault
// site one by one.
#ifndef TESTS_SUPPORT_TESTSUPPORT_H
#define TESTS_SUPPORT_TESTSUPPORT_H

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/memory/Memory.h"
#include "platform/testing/PlatformTesting.h"

namespace qltest {

// A fresh directory under $TMPDIR, removed (with everything in it) on
// destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  // Creates a file with the given contents (and its parent folders).
  std::filesystem::path File(const std::string &rel, const std::string &contents = "") const;
  std::filesystem::path Dir(const std::string &rel) const;

private:
  std::filesystem::path path_;
};

// What a call could leave behind: handles, pointers, Apple-event
// descriptors, open forks, and this process's open file descriptors other
// than those of cached folder listings. (Text converters and CoreFoundation
// constants are made once and kept on purpose, so they are not counted.)
struct LiveCounts {
  SInt32 handles, ptrs, descriptors, forks, fds;
  static LiveCounts Now();
  bool operator==(const LiveCounts &) const = default;
};
std::ostream &operator<<(std::ostream &out, const LiveCounts &c);

// Runs body with the n-th call of the fault site failing with error, for
// n = 1, 2, ... until a run completes without the failure firing (see
// platform/testing/PlatformTesting.h for the sites). After each run,
// check(result, injected) is called, and every live count must be back
// where it was before the run. Returns the number of runs.
int ForEachFault(const char *site, SInt32 error, const std::function<OSErr()> &body,
                 const std::function<void(OSErr result, bool injected)> &check);

// The sweep over Memory Manager allocations ("memory.allocate", memFullErr).
int ForEachAllocFailure(const std::function<OSErr()> &body,
                        const std::function<void(OSErr result, bool injected)> &check);

} // namespace qltest

#endif

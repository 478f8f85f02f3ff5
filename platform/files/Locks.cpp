// Locking and unlocking items (FSpSetFLock, FSpRstFLock). Locked means the
// owner-write bit is clear; this platform itself refuses writes, renames
// and deletions of locked items, because tests run as root.
#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"

namespace f = ql::platform::files;
namespace px = ql::platform::posix;
using ql::platform::Barrier;

namespace ql::platform::files {

bool Locked(const struct stat &st) { return (st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode); }

} // namespace ql::platform::files

namespace {

OSErr SetLock(const FSSpec &spec, bool lock) {
  std::lock_guard g(f::Lock());
  f::Node n;
  if (OSErr e = f::NodeOfSpec(spec, n))
    return e;
  if (S_ISLNK(n.st.st_mode))
    return paramErr;
  mode_t mode = n.st.st_mode & 07777;
  mode = lock ? (mode & ~mode_t(S_IWUSR)) : (mode | S_IWUSR);
  return px::Chmod(n.Path(), mode);
}

} // namespace

extern "C" {

OSErr FSpSetFLock(const FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  return Barrier([&] { return SetLock(*spec, true); });
}

OSErr FSpRstFLock(const FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  return Barrier([&] { return SetLock(*spec, false); });
}

} // extern "C"

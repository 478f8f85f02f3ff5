// Shared pieces of the descriptor calls (DescriptorRegistry.cpp,
// DescriptorRecords.cpp): the registry of storage handed to callers, and
// running a call under the manager's lock.
#ifndef PLATFORM_APPLEEVENTS_DESCRIPTORSINTERNAL_H
#define PLATFORM_APPLEEVENTS_DESCRIPTORSINTERNAL_H

#include <mutex>
#include <unordered_set>

#include "platform/appleevents/AEInternal.h"
#include "platform/core/Internal.h"

namespace ql::platform::ae {

// The registry: the manager's lock, the storage handed to callers, and the
// next automatic return ID.
struct State {
  std::recursive_mutex lock;
  std::unordered_set<const Storage *> live; // storage handed to callers
  SInt16 nextReturnID = 1;
};

// The registry, made on first use.
State &S();

using Guard = std::lock_guard<std::recursive_mutex>;

// Runs body under the lock with the exception barrier.
template <class Body> OSErr Locked(Body &&body) noexcept {
  return Barrier([&]() -> OSErr {
    Guard g(Lock());
    return body();
  });
}

} // namespace ql::platform::ae

#endif

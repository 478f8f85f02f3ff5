// Shared pieces of the descriptor calls (DescriptorRegistry.cpp,
// DescriptorData.cpp, DescriptorRecords.cpp): the registry of storage
// handed to callers, running a call under the manager's lock, copying a
// caller's descriptor and copying data out to a caller's buffer.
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

// Copies b to the caller's buffer (at most maximumSize bytes), with its
// type and full size when asked: noErr, or paramErr for a negative
// maximumSize or a missing buffer.
OSErr CopyOut(std::span<const UInt8> b, DescType type, DescType *typeCode, void *dataPtr, Size maximumSize,
              Size *actualSize);

// A copy of d coerced to desiredType (typeWildCard: as it is).
OSErr Coerced(const Desc &d, DescType desiredType, Desc &out);

// Copies the coerced data of d to the caller's buffer.
OSErr ReadPtr(const Desc &d, DescType desiredType, DescType *typeCode, void *dataPtr, Size maximumSize,
              Size *actualSize);

// A copy of a caller's descriptor.
OSErr CopyCaller(const AEDesc *d, Desc &out);

} // namespace ql::platform::ae

#endif

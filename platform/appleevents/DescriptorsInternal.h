// Shared pieces of the descriptor calls (DescriptorRegistry.cpp,
// DescriptorData.cpp, DescriptorLists.cpp, DescriptorRecords.cpp,
// AppleEventsAndAttributes.cpp): the registry of storage handed to callers,
// running a call under the manager's lock, copying a caller's descriptor and
// copying data out to a caller's buffer, and the keyed core of records and
// Apple events.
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

// ---- Keyed items (DescriptorRecords.cpp) ------------------------------------
// The calls behind the record, parameter and attribute calls. c is a record
// or an Apple event (with attribute: an Apple event, whose attributes are
// meant rather than its parameters); each runs under the lock. The getters
// mark a parameter they find as read (see MissedKeyword).

// Puts a descriptor under key (replacing in place).
void PutKey(std::vector<Item> &items, AEKeyword key, Desc &&d);

OSErr GetKeyedPtr(const AEDesc *c, AEKeyword key, bool attribute, DescType desiredType, DescType *typeCode,
                  void *dataPtr, Size maximumSize, Size *actualSize);
OSErr GetKeyedDesc(const AEDesc *c, AEKeyword key, bool attribute, DescType desiredType, AEDesc *result);
OSErr SizeOfKeyed(const AEDesc *c, AEKeyword key, bool attribute, DescType *typeCode, Size *dataSize);
OSErr PutKeyedPtr(AEDesc *c, AEKeyword key, bool attribute, DescType typeCode, const void *dataPtr,
                  Size dataSize);
OSErr PutKeyedDesc(AEDesc *c, AEKeyword key, bool attribute, const AEDesc *theAEDesc);
// Deletes a parameter or a record's item.
OSErr DeleteKeyed(AEDesc *c, AEKeyword key);

// ---- Apple events (AppleEventsAndAttributes.cpp) ----------------------------

// The first unread parameter not named in keyOptionalKeywordAttr.
bool MissedKeyword(const Storage &ev, AEKeyword &missed);

} // namespace ql::platform::ae

#endif

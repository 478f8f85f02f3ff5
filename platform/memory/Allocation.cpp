// The Memory Manager's state and allocation core: the state itself, MemError,
// the fault site every allocation passes, reserving and releasing a zone's
// bytes (purging purgeable handles when a zone is short), and making and
// growing the blocks of handles.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/memory/MemoryInternal.h"

namespace ql::platform::memory {

State &S() {
  static State *s = new State; // never destroyed: handles may outlive statics
  return *s;
}

constinit thread_local OSErr tMemError = noErr;

// Every allocation passes here: a test may make any one of them fail.
ql::platform::FaultSite sAllocate("memory.allocate");

// Empties every unlocked purgeable handle of a zone except `keep`. Caller
// holds the lock.
void PurgeZone(State &s, int zone, const HandleRec *keep) {
  for (auto it = s.byBlock.begin(); it != s.byBlock.end();) {
    HandleRec *rec = it->second;
    if (rec != keep && rec->zone == zone && (rec->state & kHandlePurgeableMask) &&
        !(rec->state & kHandleLockedMask)) {
      std::free(rec->master);
      Release(s, rec->zone, rec->capacity);
      rec->master = nullptr;
      rec->size = rec->capacity = 0;
      it = s.byBlock.erase(it);
    } else {
      ++it;
    }
  }
}

// Reserves bytes in a zone, honouring its limit and the fault site: noErr,
// memFullErr, or the injected error. A zone that is short purges its
// purgeable handles (never `keep`) and tries again.
OSErr Reserve(State &s, int zone, SInt64 bytes, const HandleRec *keep) {
  if (OSErr e = OSErr(sAllocate.Hit()))
    return e;
  Zone &z = s.zones[zone];
  if (bytes > z.limit - z.inUse) {
    PurgeZone(s, zone, keep);
    if (bytes > z.limit - z.inUse)
      return memFullErr;
  }
  z.inUse += bytes;
  return noErr;
}

void Release(State &s, int zone, SInt64 bytes) { s.zones[zone].inUse -= bytes; }

// Allocates a handle of byteCount bytes in the given zone. Caller holds the lock.
Handle NewHandleLocked(State &s, Size byteCount, int zone, bool clear) {
  if (byteCount < 0) {
    SetErr(memFullErr);
    return nullptr;
  }
  Size cap = std::max<Size>(byteCount, 1);
  if (OSErr e = Reserve(s, zone, cap)) {
    SetErr(e);
    return nullptr;
  }
  char *block = static_cast<char *>(clear ? std::calloc(1, size_t(cap)) : std::malloc(size_t(cap)));
  auto *rec = block ? new (std::nothrow) HandleRec : nullptr;
  if (rec == nullptr) {
    std::free(block);
    Release(s, zone, cap);
    SetErr(memFullErr);
    return nullptr;
  }
  rec->master = block;
  rec->size = byteCount;
  rec->capacity = cap;
  rec->zone = UInt8(zone);
  try {
    s.byBlock.emplace(block, rec);
  } catch (...) {
    std::free(block);
    delete rec;
    Release(s, zone, cap);
    SetErr(memFullErr);
    return nullptr;
  }
  ++s.liveHandles;
  SetErr(noErr);
  return &rec->master;
}

// Changes a handle's capacity to at least newSize. Moves the block unless
// it is locked. Caller holds the lock.
OSErr GrowLocked(State &s, HandleRec *r, Size newSize) {
  if (newSize <= r->capacity && r->master != nullptr)
    return noErr;
  if (r->state & kHandleLockedMask)
    return memFullErr;
  // Amortised growth: half again as much, but never beyond what the zone
  // can still give when the exact size would fit.
  SInt64 wanted = std::max<SInt64>(newSize, 1);
  SInt64 generous = std::min<SInt64>(INT32_MAX, std::max<SInt64>(wanted, SInt64(r->capacity) + r->capacity / 2));
  Zone &z = s.zones[r->zone];
  SInt64 extra = generous - r->capacity;
  if (extra > z.limit - z.inUse)
    generous = wanted;
  if (OSErr e = Reserve(s, r->zone, generous - r->capacity, r))
    return e;
  char *old = r->master;
  char *block;
  if (s.alwaysMove || old == nullptr) {
    block = static_cast<char *>(std::malloc(size_t(generous)));
    if (block && old)
      std::memcpy(block, old, size_t(r->size));
    if (block)
      std::free(old);
  } else {
    block = static_cast<char *>(std::realloc(old, size_t(generous)));
  }
  if (block == nullptr) {
    Release(s, r->zone, generous - r->capacity);
    return memFullErr;
  }
  if (old)
    s.byBlock.erase(old);
  s.byBlock[block] = r;
  r->master = block;
  r->capacity = Size(generous);
  return noErr;
}

} // namespace ql::platform::memory

using namespace ql::platform::memory;

extern "C" {

OSErr MemError(void) noexcept { return tMemError; }

} // extern "C"

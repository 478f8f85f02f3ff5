// The Memory Manager's shared state, for its source files only: handle
// records with stable master pointers, the header in front of every pointer
// block, the two zones with their byte accounting and limits, MemError's
// value, the fault site of every allocation, and the allocation core
// (Allocation.cpp) that reserves, releases and purges zone bytes and makes
// and grows handle blocks. Functions taking a State expect its lock held.
#ifndef PLATFORM_MEMORY_MEMORYINTERNAL_H
#define PLATFORM_MEMORY_MEMORYINTERNAL_H

#include <climits>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "platform/core/Faults.h"
#include "platform/memory/Memory.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::memory {

constexpr UInt32 kHandleMagic = 0x48444C45; // "HDLE"
constexpr UInt32 kPtrMagic = 0x50545242;    // "PTRB"
constexpr int kZoneCount = 2;

struct Zone {
  SInt64 limit = INT32_MAX;
  SInt64 inUse = 0;
};

// One per handle. `master` must stay the first member: a Handle is the
// address of this field, which never moves while the handle lives.
struct HandleRec {
  char *master = nullptr;
  Size size = 0;
  Size capacity = 0;
  UInt8 state = 0;
  UInt8 zone = 0;
  UInt32 magic = kHandleMagic;
};
static_assert(offsetof(HandleRec, master) == 0);

// Header in front of every pointer block; 16 bytes keep the data aligned
// as malloc aligns.
struct alignas(16) PtrHeader {
  UInt32 magic;
  Size size;
  Size capacity;
  UInt8 zone;
};
static_assert(sizeof(PtrHeader) == 16);

struct State {
  std::mutex lock;
  Zone zones[kZoneCount];
  std::unordered_map<const char *, HandleRec *> byBlock; // RecoverHandle
  SInt32 liveHandles = 0;
  SInt32 livePtrs = 0;
  bool alwaysMove = false;
  int currentZone = kPlatformApplicationZone; // SetZone/GetZone
};

// The manager's state, made on first use.
State &S();

// What MemError answers on this thread.
extern constinit thread_local OSErr tMemError;

inline void SetErr(OSErr e) { tMemError = e; }

// Every allocation passes here: a test may make any one of them fail.
extern ql::platform::FaultSite sAllocate;

// Empties every unlocked purgeable handle of a zone except `keep`. Caller
// holds the lock.
void PurgeZone(State &s, int zone, const HandleRec *keep);

// Reserves bytes in a zone, honouring its limit and the fault site: noErr,
// memFullErr, or the injected error. A zone that is short purges its
// purgeable handles (never `keep`) and tries again.
OSErr Reserve(State &s, int zone, SInt64 bytes, const HandleRec *keep = nullptr);

// Gives bytes reserved in a zone back.
void Release(State &s, int zone, SInt64 bytes);

// The record of a handle, or null when h is null or not a handle.
inline HandleRec *Rec(Handle h) {
  if (h == nullptr)
    return nullptr;
  auto *r = reinterpret_cast<HandleRec *>(h);
  return r->magic == kHandleMagic ? r : nullptr;
}

// The header of a pointer block, or null when p is null or not one.
inline PtrHeader *Hdr(Ptr p) {
  if (p == nullptr)
    return nullptr;
  auto *hdr = reinterpret_cast<PtrHeader *>(p) - 1;
  return hdr->magic == kPtrMagic ? hdr : nullptr;
}

// Allocates a handle of byteCount bytes in the given zone. Caller holds the lock.
Handle NewHandleLocked(State &s, Size byteCount, int zone, bool clear);

// Changes a handle's capacity to at least newSize. Moves the block unless
// it is locked. Caller holds the lock.
OSErr GrowLocked(State &s, HandleRec *r, Size newSize);

} // namespace ql::platform::memory

#endif

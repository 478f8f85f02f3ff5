// Memory Manager calls over the allocation core of Allocation.cpp: handles
// (making, disposing, sizing, state, emptying and recovering them), the
// zones, and the counts the tests read.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/memory/MemoryInternal.h"

using namespace ql::platform::memory;

extern "C" {

Handle NewHandle(Size byteCount) noexcept {
  std::lock_guard g(S().lock);
  return NewHandleLocked(S(), byteCount, S().currentZone, false);
}

Handle NewHandleClear(Size byteCount) noexcept {
  std::lock_guard g(S().lock);
  return NewHandleLocked(S(), byteCount, S().currentZone, true);
}

Handle TempNewHandle(Size byteCount, OSErr *resultCode) noexcept {
  Handle h;
  {
    std::lock_guard g(S().lock);
    h = NewHandleLocked(S(), byteCount, kPlatformTemporaryZone, false);
  }
  if (resultCode)
    *resultCode = MemError();
  return h;
}

Handle NewEmptyHandle(void) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  if (OSErr e = OSErr(sAllocate.Hit())) {
    SetErr(e);
    return nullptr;
  }
  auto *rec = new (std::nothrow) HandleRec;
  if (rec == nullptr) {
    SetErr(memFullErr);
    return nullptr;
  }
  ++s.liveHandles;
  SetErr(noErr);
  return &rec->master;
}

void DisposeHandle(Handle h) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  if (h == nullptr) {
    SetErr(nilHandleErr);
    return;
  }
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(memWZErr);
    return;
  }
  if (r->master) {
    s.byBlock.erase(r->master);
    std::free(r->master);
    Release(s, r->zone, r->capacity);
  }
  r->magic = 0;
  delete r;
  --s.liveHandles;
  SetErr(noErr);
}

Size GetHandleSize(Handle h) noexcept {
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return 0;
  }
  SetErr(noErr);
  return r->master ? r->size : 0;
}

void SetHandleSize(Handle h, Size newSize) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return;
  }
  if (newSize < 0) {
    SetErr(memFullErr);
    return;
  }
  if (r->master == nullptr) {
    SetErr(nilHandleErr);
    return;
  }
  OSErr err = GrowLocked(s, r, newSize);
  if (err == noErr)
    r->size = newSize;
  SetErr(err);
}

static void ChangeState(Handle h, UInt8 set, UInt8 clear) {
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return;
  }
  r->state = UInt8((r->state | set) & ~clear);
  SetErr(noErr);
}

void HLock(Handle h) noexcept { ChangeState(h, kHandleLockedMask, 0); }
void HUnlock(Handle h) noexcept { ChangeState(h, 0, kHandleLockedMask); }
void HPurge(Handle h) noexcept { ChangeState(h, kHandlePurgeableMask, 0); }
void HNoPurge(Handle h) noexcept { ChangeState(h, 0, kHandlePurgeableMask); }
void HSetRBit(Handle h) noexcept { ChangeState(h, kHandleIsResourceMask, 0); }
void HClrRBit(Handle h) noexcept { ChangeState(h, 0, kHandleIsResourceMask); }

SignedByte HGetState(Handle h) noexcept {
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return 0;
  }
  SetErr(noErr);
  return SignedByte(r->state);
}

void HSetState(Handle h, SignedByte flags) noexcept {
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return;
  }
  r->state = UInt8(flags) & (kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask);
  SetErr(noErr);
}

void EmptyHandle(Handle h) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return;
  }
  if (r->state & kHandleLockedMask) {
    SetErr(memPurErr);
    return;
  }
  if (r->master) {
    s.byBlock.erase(r->master);
    std::free(r->master);
    Release(s, r->zone, r->capacity);
  }
  r->master = nullptr;
  r->size = r->capacity = 0;
  SetErr(noErr);
}

void ReallocateHandle(Handle h, Size logicalSize) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return;
  }
  if (r->state & kHandleLockedMask) {
    SetErr(memLockedErr);
    return;
  }
  if (logicalSize < 0) {
    SetErr(memFullErr);
    return;
  }
  if (r->master) {
    s.byBlock.erase(r->master);
    std::free(r->master);
    Release(s, r->zone, r->capacity);
    r->master = nullptr;
    r->size = r->capacity = 0;
  }
  OSErr err = GrowLocked(s, r, logicalSize);
  if (err == noErr)
    r->size = logicalSize;
  SetErr(err);
}

Handle RecoverHandle(Ptr p) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  auto it = s.byBlock.find(p);
  if (it == s.byBlock.end()) {
    SetErr(memWZErr);
    return nullptr;
  }
  SetErr(noErr);
  return &it->second->master;
}

// Zones are identified by small tokens; callers only compare them.
THz HandleZone(Handle h) noexcept {
  HandleRec *r = Rec(h);
  if (r == nullptr) {
    SetErr(h ? memWZErr : nilHandleErr);
    return nullptr;
  }
  SetErr(noErr);
  return reinterpret_cast<THz>(&S().zones[r->zone]);
}

THz ApplicationZone(void) noexcept { return reinterpret_cast<THz>(&S().zones[kPlatformApplicationZone]); }
THz TempZone(void) noexcept { return reinterpret_cast<THz>(&S().zones[kPlatformTemporaryZone]); }

static SInt32 AvailableLocked(State &s, int zone) {
  SInt64 left = s.zones[zone].limit - s.zones[zone].inUse;
  return SInt32(std::clamp<SInt64>(left, 0, INT32_MAX));
}

static SInt32 Available(int zone) {
  State &s = S();
  std::lock_guard g(s.lock);
  return AvailableLocked(s, zone);
}

static int CurrentZone() {
  std::lock_guard g(S().lock);
  return S().currentZone;
}

SInt32 FreeMem(void) noexcept { return Available(CurrentZone()); }
Size MaxBlock(void) noexcept { return Available(CurrentZone()); }

// Purges the current zone (every unlocked purgeable handle is emptied, as
// EmptyHandle does), then reports what the zone can give.
Size MaxMem(Size *grow) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  const int zone = s.currentZone;
  PurgeZone(s, zone, nullptr);
  if (grow)
    *grow = 0;
  SetErr(noErr);
  return AvailableLocked(s, zone);
}
SInt32 TempFreeMem(void) noexcept { return Available(kPlatformTemporaryZone); }
Size TempMaxMem(Size *grow) noexcept {
  if (grow)
    *grow = 0;
  return Available(kPlatformTemporaryZone);
}

void PurgeSpace(SInt32 *total, SInt32 *contig) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  const int zone = s.currentZone;
  SInt64 purgeable = 0;
  for (auto &[block, rec] : s.byBlock) {
    if (rec->zone == zone && (rec->state & kHandlePurgeableMask) && !(rec->state & kHandleLockedMask))
      purgeable += rec->capacity;
  }
  // The zone has no fragmentation: free space and purged space add up to
  // one contiguous figure.
  SInt64 after = std::min<SInt64>(SInt64(AvailableLocked(s, zone)) + purgeable, INT32_MAX);
  if (total)
    *total = SInt32(after);
  if (contig)
    *contig = SInt32(after);
  SetErr(noErr);
}

THz GetZone(void) noexcept {
  std::lock_guard g(S().lock);
  SetErr(noErr);
  return reinterpret_cast<THz>(&S().zones[S().currentZone]);
}

void SetZone(THz zone) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  for (int i = 0; i < kZoneCount; ++i) {
    if (reinterpret_cast<THz>(&s.zones[i]) == zone) {
      s.currentZone = i;
      SetErr(noErr);
      return;
    }
  }
  SetErr(memAZErr);
}

THz SystemZone(void) noexcept { return ApplicationZone(); }

void PlatformSetZoneLimit(int zone, SInt64 limitBytes) noexcept {
  if (zone < 0 || zone >= kZoneCount)
    return;
  std::lock_guard g(S().lock);
  S().zones[zone].limit = limitBytes;
}

SInt64 PlatformZoneBytesInUse(int zone) noexcept {
  if (zone < 0 || zone >= kZoneCount)
    return 0;
  std::lock_guard g(S().lock);
  return S().zones[zone].inUse;
}

SInt32 PlatformLiveHandleCount(void) noexcept { return S().liveHandles; }
SInt32 PlatformLivePtrCount(void) noexcept { return S().livePtrs; }

void PlatformSetAlwaysMoveOnGrowth(Boolean on) noexcept {
  std::lock_guard g(S().lock);
  S().alwaysMove = on != 0;
}

} // extern "C"

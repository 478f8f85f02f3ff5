// Handles: making and disposing them, their size and state (locked,
// purgeable, resource), emptying and reallocating them, recovering a handle
// from its block, and a handle's zone. The allocation core beneath them is
// in Allocation.cpp.

#include <cstdlib>
#include <mutex>

#include "platform/memory/MemoryInternal.h"

using namespace ql::platform::memory;

extern "C" {

// Each handle is a HandleRec whose first field is the master pointer, so a Handle is that field's
// address and Rec gets the record back by casting and checking its magic. The public calls
// validate the handle, then leave making and growing blocks to NewHandleLocked and GrowLocked;
// calls that allocate or free do this under the state lock. Freeing a block removes it from
// byBlock, the block-to-record map that RecoverHandle searches, and gives its capacity back to the
// zone through Release. A null handle reports nilHandleErr and a non-handle memWZErr through the
// per-thread MemError.
Handle NewHandle(Size byteCount) noexcept {
  std::lock_guard g(S().lock);
  return NewHandleLocked(S(), byteCount, S().currentZone, false);
}

Handle NewHandleClear(Size byteCount) noexcept {
  std::lock_guard g(S().lock);
  return NewHandleLocked(S(), byteCount, S().currentZone, true);
}

// Allocates from the temporary zone whatever SetZone chose. MemError is read after the lock is
// released, but it is per thread, so it still holds this call's result.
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
  // The fault site lets a test fail even a handle that has no block; the injected code becomes
  // MemError.
  if (OSErr e = OSErr(sAllocate.Hit())) {
    SetErr(e);
    return nullptr;
  }
  // An empty handle has a record but no block: master is null, size and capacity are 0, no zone
  // bytes are reserved and byBlock has no entry.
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
  // Only a handle with a block has zone bytes and a byBlock entry; Release is given the capacity,
  // not the logical size.
  if (r->master) {
    s.byBlock.erase(r->master);
    std::free(r->master);
    Release(s, r->zone, r->capacity);
  }
  // Clearing magic makes Rec stop accepting this record.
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
  // An emptied handle reports size 0 with noErr, not an error.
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
  // An emptied handle cannot be resized; ReallocateHandle gives it a block again.
  if (r->master == nullptr) {
    SetErr(nilHandleErr);
    return;
  }
  // The size changes only on success, so a failure leaves the handle as it was. A successful
  // growth may move the block, so *h can change.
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
  // Sets bits first, then clears them; e.g. state 0xC0 with clear 0x80 becomes 0x40.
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
  // Bits outside the three masks are dropped; e.g. flags 0xFF stores 0xE0.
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
  // A locked handle is not emptied and reports memPurErr. ReallocateHandle reports memLockedErr in
  // the same case.
  if (r->state & kHandleLockedMask) {
    SetErr(memPurErr);
    return;
  }
  if (r->master) {
    s.byBlock.erase(r->master);
    std::free(r->master);
    Release(s, r->zone, r->capacity);
  }
  // The record and master pointer stay valid, so the handle can later be reallocated.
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
  // The old block is freed and the record reset first, so GrowLocked starts from capacity 0 and
  // the old contents are not kept.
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

// byBlock holds only block start addresses, so a pointer into the middle of a block, or to a freed
// block, gives memWZErr.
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
  // The token is the address of the zone's entry, so it compares equal to ApplicationZone or
  // TempZone.
  return reinterpret_cast<THz>(&S().zones[r->zone]);
}

} // extern "C"

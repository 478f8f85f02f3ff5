// Pointer blocks (NewPtr, DisposePtr, GetPtrSize, SetPtrSize): blocks that
// never move, each behind a header that records its size, capacity and
// zone; and the block moves (BlockMove, BlockMoveData, BlockZero).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/memory/MemoryInternal.h"

using namespace ql::platform::memory;

extern "C" {

// Each pointer block is one malloc'd allocation: a 16-byte PtrHeader followed by the data. The
// returned Ptr is the address just past the header, so Hdr steps back one header and checks its
// magic. Creation reserves the capacity in the current zone before allocating, and gives it back
// if malloc fails. DisposePtr releases the same capacity. Blocks never move, so SetPtrSize only
// changes the recorded size within the capacity fixed at creation.
static Ptr NewPtrImpl(Size byteCount, bool clear) {
  State &s = S();
  std::lock_guard g(s.lock);
  if (byteCount < 0) {
    SetErr(memFullErr);
    return nullptr;
  }
  const int zone = s.currentZone;
  // A zero-byte request still reserves and allocates one byte; e.g. NewPtr(0) records size 0 and
  // capacity 1.
  Size cap = std::max<Size>(byteCount, 1);
  if (OSErr e = Reserve(s, zone, cap)) {
    SetErr(e);
    return nullptr;
  }
  // calloc also zeroes the header, but each header field is written just below anyway.
  void *raw = clear ? std::calloc(1, sizeof(PtrHeader) + size_t(cap)) : std::malloc(sizeof(PtrHeader) + size_t(cap));
  if (raw == nullptr) {
    Release(s, zone, cap);
    SetErr(memFullErr);
    return nullptr;
  }
  auto *hdr = static_cast<PtrHeader *>(raw);
  hdr->magic = kPtrMagic;
  hdr->size = byteCount;
  hdr->capacity = cap;
  hdr->zone = UInt8(zone);
  ++s.livePtrs;
  SetErr(noErr);
  return reinterpret_cast<Ptr>(hdr + 1);
}

Ptr NewPtr(Size byteCount) noexcept { return NewPtrImpl(byteCount, false); }
Ptr NewPtrClear(Size byteCount) noexcept { return NewPtrImpl(byteCount, true); }

void DisposePtr(Ptr p) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  if (p == nullptr) {
    // DisposePtr(nullptr) reports noErr, unlike DisposeHandle, which reports nilHandleErr.
    SetErr(noErr);
    return;
  }
  PtrHeader *hdr = Hdr(p);
  if (hdr == nullptr) {
    SetErr(memWZErr);
    return;
  }
  Release(s, hdr->zone, hdr->capacity);
  hdr->magic = 0;
  std::free(hdr);
  --s.livePtrs;
  SetErr(noErr);
}

Size GetPtrSize(Ptr p) noexcept {
  PtrHeader *hdr = Hdr(p);
  if (hdr == nullptr) {
    SetErr(p ? memWZErr : nilHandleErr);
    return 0;
  }
  SetErr(noErr);
  return hdr->size;
}

void SetPtrSize(Ptr p, Size newSize) noexcept {
  PtrHeader *hdr = Hdr(p);
  if (hdr == nullptr) {
    SetErr(p ? memWZErr : nilHandleErr);
    return;
  }
  // Capacity is the original request, or 1 for a zero-byte request, so a block can shrink and grow
  // back only up to that. E.g. after NewPtr(100) and SetPtrSize(p, 40), SetPtrSize(p, 100)
  // succeeds and SetPtrSize(p, 101) fails.
  if (newSize < 0 || newSize > hdr->capacity) {
    SetErr(memFullErr); // a pointer block never moves
    return;
  }
  hdr->size = newSize;
  SetErr(noErr);
}

// A zero or negative count does nothing; memmove allows the ranges to overlap.
void BlockMove(const void *srcPtr, void *destPtr, Size byteCount) noexcept {
  if (byteCount > 0)
    std::memmove(destPtr, srcPtr, size_t(byteCount));
}
void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount) noexcept {
  if (byteCount > 0)
    std::memmove(destPtr, srcPtr, size_t(byteCount));
}
void BlockZero(void *destPtr, Size byteCount) noexcept {
  if (byteCount > 0)
    std::memset(destPtr, 0, size_t(byteCount));
}

} // extern "C"

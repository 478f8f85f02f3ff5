// Handle utilities over the handle calls: copying a handle or a pointer's
// bytes into a handle (HandToHand, PtrToHand, PtrToXHand), appending to one
// (PtrAndHand, HandAndHand), and searching and replacing in one (Munger).

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/memory/MemoryInternal.h"

using namespace ql::platform::memory;

extern "C" {

OSErr HandToHand(Handle *theHndl) noexcept {
  if (theHndl == nullptr || *theHndl == nullptr) {
    SetErr(nilHandleErr);
    return nilHandleErr;
  }
  Handle src = *theHndl;
  HandleRec *r = Rec(src);
  if (r == nullptr || r->master == nullptr) {
    SetErr(r ? nilHandleErr : memWZErr);
    return MemError();
  }
  Handle copy = NewHandle(r->size);
  if (copy == nullptr)
    return MemError();
  std::memcpy(*copy, *src, size_t(r->size));
  *theHndl = copy;
  return noErr;
}

OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, SInt32 size) noexcept {
  if (dstHndl == nullptr || size < 0 || (srcPtr == nullptr && size > 0)) {
    SetErr(paramErr);
    return paramErr;
  }
  Handle h = NewHandle(size);
  if (h == nullptr)
    return MemError();
  if (size)
    std::memcpy(*h, srcPtr, size_t(size));
  *dstHndl = h;
  return noErr;
}

OSErr PtrToXHand(const void *srcPtr, Handle dstHndl, SInt32 size) noexcept {
  if (size < 0 || (srcPtr == nullptr && size > 0)) {
    SetErr(paramErr);
    return paramErr;
  }
  SetHandleSize(dstHndl, size);
  if (OSErr e = MemError())
    return e;
  if (size)
    std::memmove(*dstHndl, srcPtr, size_t(size));
  return noErr;
}

OSErr PtrAndHand(const void *ptr1, Handle hand2, SInt32 size) noexcept {
  if (size < 0 || (ptr1 == nullptr && size > 0)) {
    SetErr(paramErr);
    return paramErr;
  }
  Size old = GetHandleSize(hand2);
  if (OSErr e = MemError())
    return e;
  if (SInt64(old) + size > INT32_MAX) {
    SetErr(memFullErr);
    return memFullErr;
  }
  // ptr1 may lie inside hand2's own block, which growth may move.
  HandleRec *r = Rec(hand2);
  ptrdiff_t inside = -1;
  if (r->master && ptr1 >= r->master && static_cast<const char *>(ptr1) < r->master + r->size)
    inside = static_cast<const char *>(ptr1) - r->master;
  SetHandleSize(hand2, old + size);
  if (OSErr e = MemError())
    return e;
  const void *src = inside >= 0 ? *hand2 + inside : ptr1;
  if (size)
    std::memmove(*hand2 + old, src, size_t(size));
  return noErr;
}

OSErr HandAndHand(Handle hand1, Handle hand2) noexcept {
  HandleRec *r = Rec(hand1);
  if (r == nullptr || r->master == nullptr) {
    SetErr(hand1 && r ? nilHandleErr : (hand1 ? memWZErr : nilHandleErr));
    return MemError();
  }
  // Appending a handle to itself: PtrAndHand copes with a source inside
  // the destination block.
  return PtrAndHand(*hand1, hand2, r->size);
}

SInt32 Munger(Handle h, SInt32 offset, const void *ptr1, SInt32 len1, const void *ptr2,
              SInt32 len2) noexcept {
  HandleRec *r = Rec(h);
  if (r == nullptr || r->master == nullptr) {
    SetErr(h ? (r ? nilHandleErr : memWZErr) : nilHandleErr);
    return -1;
  }
  Size size = r->size;
  if (offset < 0 || (ptr1 != nullptr && offset > size)) {
    SetErr(paramErr);
    return -1;
  }
  // The range forms work on the part of the range inside the handle: an
  // offset past the end inserts at the end and deletes nothing.
  if (offset > size)
    offset = size;
  SInt32 start = offset;
  SInt32 targetLen;
  if (ptr1 == nullptr) {
    // Replace len1 bytes at offset (a negative len1: through the end),
    // clipped to the handle.
    targetLen = (len1 < 0 || len1 > size - offset) ? size - offset : len1;
  } else {
    if (len1 <= 0) {
      SetErr(paramErr);
      return -1;
    }
    const void *found = len1 <= size - offset ? memmem(*h + offset, size_t(size - offset), ptr1, size_t(len1)) : nullptr;
    if (found == nullptr) {
      SetErr(noErr);
      return -1;
    }
    start = SInt32(static_cast<const char *>(found) - *h);
    targetLen = len1;
    if (ptr2 == nullptr) {
      SetErr(noErr);
      return start;
    }
  }
  if (len2 < 0)
    len2 = 0;
  if (ptr2 == nullptr && ptr1 == nullptr)
    len2 = 0;
  SInt64 newSize = SInt64(size) - targetLen + len2;
  if (newSize > INT32_MAX) {
    SetErr(memFullErr);
    return -1;
  }
  // ptr2 may point into h itself: copy it out before the block moves.
  char *replacement = nullptr;
  if (len2 > 0) {
    replacement = static_cast<char *>(std::malloc(size_t(len2)));
    if (replacement == nullptr) {
      SetErr(memFullErr);
      return -1;
    }
    std::memcpy(replacement, ptr2, size_t(len2));
  }
  SInt32 tail = size - start - targetLen;
  if (newSize > size) {
    SetHandleSize(h, Size(newSize));
    if (OSErr e = MemError()) {
      std::free(replacement);
      SetErr(e);
      return -1;
    }
  }
  std::memmove(*h + start + len2, *h + start + targetLen, size_t(tail));
  if (len2 > 0)
    std::memcpy(*h + start, replacement, size_t(len2));
  std::free(replacement);
  if (newSize < size)
    SetHandleSize(h, Size(newSize));
  SetErr(noErr);
  return start + len2;
}

} // extern "C"

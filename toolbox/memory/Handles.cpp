// Handle makers with temporary-memory fall-back, maximum-size handles,
// copies and conversions, and item arrays kept in a handle.

#include <algorithm>
#include <cstdarg>
#include <cstdint>

#include "toolbox/memory/HandlesAndBlocks.h"

namespace {

// Ceiling on every size this file computes: sums and products are formed in 64 bits and checked
// against it before they are narrowed to Size.
constexpr SInt64 kLargestBlock = INT32_MAX;

// Temporary memory first, then the application heap. *err is the
// temporary-memory result when that succeeded, else MemError() after
// NewHandle.
Handle NewHandleTempFirst(Size size, OSErr *err) {
  // On failure TempNewHandle's error is overwritten by the one NewHandle leaves in MemError, so
  // the caller sees the last attempt's result.
  Handle h = TempNewHandle(size, err);
  if (h == nullptr) {
    h = NewHandle(size);
    *err = MemError();
  }
  return h;
}

// An error for a NULL handle that came back without one.
inline OSErr FailureOf(OSErr err) { return err != noErr ? err : OSErr(memFullErr); }

} // namespace

extern "C" {

// Takes the best of three measures of the application heap, each tried only when the one before
// falls short: MaxBlock, then the contiguous space after purging, then MaxMem when tryHard.
// Example: wanted 1000, reserve 200, MaxBlock 900, contiguous 1100, MaxMem 1500 gives min(1500,
// 1200) - 200 = 1000.
Size GetMaximumHandleSize(Size wantedSize, Size reserve, Boolean tryHard, Boolean useTemp) noexcept {
  const SInt64 wanted = std::max<SInt64>(wantedSize, 0);
  const SInt64 kept = std::max<SInt64>(reserve, 0);
  const SInt64 total = wanted + kept; // 64-bit: cannot overflow
  SInt64 available;
  if (useTemp) {
    available = TempMaxMem(nullptr);
  } else {
    available = MaxBlock();
    if (available < total) {
      SInt32 purgeTotal = 0, contiguous = 0;
      PurgeSpace(&purgeTotal, &contiguous);
      available = contiguous;
      if (available < total && tryHard) {
        Size grow = 0;
        available = MaxMem(&grow);
      }
    }
  }
  available = std::min(available, total);
  // Clamping to zero means a heap smaller than the reserve yields 0; for example, 150 available
  // against a reserve of 200 gives 0.
  return Size(std::max<SInt64>(available - kept, 0));
}

OSErr NewMaximumHandle(Handle *outHandle, Size *ioSize, Size reserve, Boolean tryHard, Boolean useTemp) noexcept {
  if (outHandle == nullptr || ioSize == nullptr)
    return paramErr;
  const Size size = GetMaximumHandleSize(*ioSize, reserve, tryHard, useTemp);
  // A request of 0 goes on to make an empty handle; only a positive request that measures to 0 is
  // refused.
  if (size == 0 && *ioSize > 0)
    return memFullErr;
  OSErr err = noErr;
  Handle h = nullptr;
  if (useTemp)
    h = TempNewHandle(size, &err);
  if (h == nullptr) {
    h = NewHandle(size);
    err = MemError();
  }
  if (h == nullptr)
    return FailureOf(err);
  *outHandle = h;
  *ioSize = size;
  return noErr;
}

OSErr NewMaximumQuantizedHandle(Handle *outHandle, UInt32 quantum, UInt32 *ioCount, Size reserve,
                                Boolean tryHard, Boolean useTemp) noexcept {
  if (outHandle == nullptr || ioCount == nullptr || quantum == 0)
    return paramErr;
  // Example: quantum 12 and count 100 ask for 1200; if 1000 is available, 1000 % 12 = 4 is trimmed
  // to 996, and *ioCount becomes 83.
  const SInt64 wanted = std::min<SInt64>(SInt64(quantum) * *ioCount, kLargestBlock);
  Size size = GetMaximumHandleSize(Size(wanted), reserve, tryHard, useTemp);
  size -= Size(UInt32(size) % quantum);
  if (size == 0 && *ioCount > 0)
    return memFullErr;
  OSErr err = noErr;
  Handle h;
  if (useTemp) {
    h = NewHandleTempFirst(size, &err);
  } else {
    // Only the application-heap path clears the block; a temporary handle comes back with
    // unspecified contents.
    h = NewHandleClear(size);
    err = MemError();
  }
  if (h == nullptr)
    return FailureOf(err);
  *outHandle = h;
  *ioCount = UInt32(size) / quantum;
  return noErr;
}

Boolean IsMemoryAvailable(Size size) noexcept { return MaxBlock() >= size; }

// Tries temporary memory before the heap only when tempFirst is set and noTemp is clear; otherwise
// it tries the heap first. tempOnly is consulted only on the temp-first path.
Boolean IsMemoryAvailableAfterTryingHard(Size size, Boolean noTemp, Boolean tempOnly, Boolean tempFirst) noexcept {
  Size grow = 0;
  if (tempFirst && !noTemp) {
    if (TempMaxMem(&grow) >= size)
      return true;
    return !tempOnly && MaxMem(&grow) >= size;
  }
  if (MaxMem(&grow) >= size)
    return true;
  return !noTemp && TempMaxMem(&grow) >= size;
}

Size CompactAndPurgeHeap(void) noexcept {
  Size grow = 0;
  // MaxMem compacts and purges the zone; the largest free block it reports is returned, and the
  // growth figure is discarded.
  return MaxMem(&grow);
}

// *outHandle is written even on failure, possibly with NULL, and the returned code is that of the
// last allocation tried.
OSErr NewTempOrRegularHandle(Size size, Boolean preferTemp, Handle *outHandle) noexcept {
  if (outHandle == nullptr)
    return paramErr;
  OSErr err = noErr;
  Handle h;
  if (preferTemp) {
    h = NewHandleTempFirst(size, &err);
  } else {
    h = NewHandle(size);
    err = MemError();
    if (err != noErr)
      h = TempNewHandle(size, &err);
  }
  *outHandle = h;
  return err;
}

OSErr NewHandleTemp(Size size, Handle *outHandle) noexcept {
  if (outHandle == nullptr)
    return paramErr;
  OSErr err = noErr;
  Handle h = TempNewHandle(size, &err);
  // Any temporary-memory failure is reported as memFullErr; TempNewHandle's own code is dropped.
  if (h == nullptr)
    return memFullErr;
  *outHandle = h;
  return noErr;
}

OSErr NewHandleTempOrLess(Handle *outHandle, Size *outSize, UInt32 count, ...) noexcept {
  if (outHandle == nullptr || count == 0)
    return paramErr;
  va_list sizes;
  va_start(sizes, count);
  OSErr err = memFullErr;
  // Sizes are tried in order until one succeeds; each must be passed as a 32-bit value. A zero
  // stops the search with paramErr, an oversize entry is skipped, and when every entry fails the
  // last entry's error is returned.
  for (UInt32 i = 0; i < count; ++i) {
    const uint32_t size = va_arg(sizes, uint32_t);
    if (size == 0) {
      err = paramErr;
      break;
    }
    if (size > uint32_t(INT32_MAX)) {
      err = memFullErr;
      continue;
    }
    Handle h = nullptr;
    err = NewHandleTemp(Size(size), &h);
    if (err == noErr) {
      *outHandle = h;
      if (outSize != nullptr)
        *outSize = Size(size);
      break;
    }
  }
  va_end(sizes);
  return err;
}

Handle NewAnyHandle(Size size) noexcept {
  OSErr err = noErr;
  return NewHandleTempFirst(size, &err);
}

OSErr MemAllocHandle(Size size, Handle *outHandle) noexcept {
  if (outHandle == nullptr)
    return paramErr;
  OSErr err = noErr;
  Handle h = NewHandleTempFirst(size, &err);
  if (h == nullptr)
    return FailureOf(err);
  *outHandle = h;
  return noErr;
}

// A NULL source is accepted only for length 0; tempOnly forbids falling back to the application
// heap.
static OSErr CopyIntoNewHandle(const void *source, Handle *outHandle, Size length, bool tempOnly) {
  if (outHandle == nullptr || length < 0 || (source == nullptr && length > 0))
    return paramErr;
  OSErr err = noErr;
  Handle h = tempOnly ? TempNewHandle(length, &err) : NewHandleTempFirst(length, &err);
  if (h == nullptr)
    return memFullErr;
  BlockMoveData(source, *h, length);
  *outHandle = h;
  return noErr;
}

OSErr PtrToAnyHand(const void *source, Handle *outHandle, Size length) noexcept {
  return CopyIntoNewHandle(source, outHandle, length, false);
}

OSErr PtrToTempHand(const void *source, Handle *outHandle, Size length) noexcept {
  return CopyIntoNewHandle(source, outHandle, length, true);
}

// On success *ioHandle names the temporary copy, and the source handle is left as it was.
OSErr HandToTempHand(Handle *ioHandle) noexcept {
  if (ioHandle == nullptr || *ioHandle == nullptr)
    return paramErr;
  Handle source = *ioHandle;
  const Size size = GetHandleSize(source);
  if (OSErr err = MemError())
    return err;
  OSErr err = noErr;
  Handle copy = TempNewHandle(size, &err);
  if (copy == nullptr)
    return FailureOf(err);
  if (size > 0)
    BlockMoveData(*source, *copy, size);
  *ioHandle = copy;
  return noErr;
}

// If both kinds of copy fail, the second attempt's error is returned.
OSErr HandToHandAndAllowTempMem(Handle *ioHandle, Boolean preferTemp) noexcept {
  if (ioHandle == nullptr || *ioHandle == nullptr)
    return paramErr;
  OSErr err;
  if (preferTemp) {
    err = HandToTempHand(ioHandle);
    if (err != noErr)
      err = HandToHand(ioHandle);
  } else {
    err = HandToHand(ioHandle);
    if (err != noErr)
      err = HandToTempHand(ioHandle);
  }
  return err;
}

OSErr HandToXHand(Handle source, Handle destination) noexcept {
  if (source == nullptr || destination == nullptr)
    return paramErr;
  const Size size = GetHandleSize(source);
  if (OSErr err = MemError())
    return err;
  const Size current = GetHandleSize(destination);
  if (OSErr err = MemError())
    return err;
  if (current != size || *destination == nullptr) {
    // An emptied destination has no block to resize: give it a new one.
    if (*destination == nullptr)
      ReallocateHandle(destination, size);
    else
      SetHandleSize(destination, size);
    if (OSErr err = MemError())
      return err;
  }
  if (size > 0)
    BlockMoveData(*source, *destination, size);
  return noErr;
}

// delta may be negative. Example: an old size of 100 with delta -30 gives 70; delta 20 with
// clearNew zeroes bytes 100 to 119. *outOldSize is written only on success.
OSErr AdjustHandleSize(Handle h, Size delta, Boolean clearNew, Size *outOldSize) noexcept {
  const Size oldSize = GetHandleSize(h);
  if (OSErr err = MemError())
    return err;
  const SInt64 newSize = SInt64(oldSize) + delta;
  if (newSize < 0 || newSize > kLargestBlock)
    return memFullErr;
  SetHandleSize(h, Size(newSize));
  if (OSErr err = MemError())
    return err;
  if (clearNew && delta > 0)
    BlockZero(*h + oldSize, delta);
  if (outOldSize != nullptr)
    *outOldSize = oldSize;
  return noErr;
}

SignedByte HGetStateAndLock(Handle h) noexcept {
  // The prior state is returned so that the caller can restore it with HSetState after unlocking.
  const SignedByte state = HGetState(h);
  HLock(h);
  return state;
}

// The byte count is checked against the space left before items is checked for NULL, so an
// oversize request reports memFullErr first.
OSErr AddItemsToHandle(Handle h, Size itemSize, UInt32 index, UInt32 count, const void *items) noexcept {
  if (itemSize < 0)
    return paramErr;
  const Size size = GetHandleSize(h);
  if (OSErr err = MemError())
    return err;
  const SInt64 bytes = SInt64(itemSize) * count;
  if (bytes > kLargestBlock - size)
    return memFullErr;
  if (bytes > 0 && items == nullptr)
    return paramErr;
  // An index past the end appends: itemSize 8, index 10 and a 40-byte handle give offset 80, which
  // is clamped to 40.
  const SInt64 offset = std::min<SInt64>(SInt64(itemSize) * index, size);
  Munger(h, SInt32(offset), nullptr, 0, items, SInt32(bytes));
  return MemError();
}

OSErr RemoveItemsFromHandle(Handle h, Size itemSize, UInt32 index, UInt32 count) noexcept {
  if (itemSize < 0)
    return paramErr;
  const Size size = GetHandleSize(h);
  if (OSErr err = MemError())
    return err;
  const SInt64 offset = SInt64(itemSize) * index;
  if (offset >= size)
    return noErr; // nothing there to remove
  // The count is clamped to what lies after offset. Example: itemSize 8, index 2, count 10 and 40
  // bytes remove min(80, 24) = 24 bytes.
  const SInt64 bytes = std::min<SInt64>(SInt64(itemSize) * count, size - offset);
  if (bytes == 0)
    return noErr;
  static const char kNothing = 0; // deletion form: a non-null, empty insertion
  Munger(h, SInt32(offset), nullptr, SInt32(bytes), &kNothing, 0);
  return MemError();
}

// Prefers temporary memory when it covers size plus reserve, else the heap; when neither does, it
// takes all of the larger source, ties going to the heap, and ignores the reserve. *outSize is
// written even when NULL is returned.
Handle NewHandleMax(Size size, Size reserve, Size *outSize) noexcept {
  if (size < 0 || reserve < 0)
    return nullptr;
  const SInt64 need = SInt64(size) + reserve;
  Size grow = 0;
  OSErr err = noErr;
  Handle h = nullptr;
  const SInt64 temp = TempMaxMem(&grow);
  if (temp >= need) {
    h = TempNewHandle(size, &err);
  } else {
    const SInt64 app = MaxMem(&grow);
    if (app >= need) {
      h = NewHandle(size);
    } else if (temp > app) {
      size = Size(temp);
      h = TempNewHandle(size, &err);
    } else {
      size = Size(app);
      // Both exhausted: a handle of 0 bytes would pass for success.
      h = size > 0 ? NewHandle(size) : nullptr;
    }
  }
  if (outSize != nullptr)
    *outSize = size;
  return h;
}

} // extern "C"

// File buffers: a locked temporary handle as large as memory allows, or
// the caller's fallback buffer, and its release.
#include "platform/memory/Memory.h"
#include "toolbox/files/FileData.h"

extern "C" {

OSErr FSCreateFileBuffer(UInt32 wantedSize, UInt32 unused, void *fallbackBuffer, UInt32 fallbackSize,
                         Handle *bufferHandle, Ptr *bufferPtr, UInt32 *bufferSize) noexcept {
  constexpr UInt32 kMost = 0x1000000, kLeast = 4096, kSmallest = 512;
  UInt32 size;
  if (wantedSize > kMost)
    size = kMost;
  else if (wantedSize < kLeast)
    size = kLeast;
  else
    size = (wantedSize + kLeast - 1) / kLeast * kLeast;
  // A fallback size without a fallback buffer is no fallback.
  const UInt32 fallback = fallbackBuffer ? fallbackSize : 0;
  Handle h = nullptr;
  while (size >= kSmallest && size > fallback) {
    OSErr e;
    h = TempNewHandle(Size(size), &e);
    if (h)
      break;
    size /= 2;
  }
  if (h) {
    HLock(h);
    if (bufferSize)
      *bufferSize = size;
    if (bufferHandle == nullptr) {
      // Nobody could release the buffer: only its size is reported.
      DisposeHandle(h);
      return noErr;
    }
    *bufferHandle = h;
    if (bufferPtr)
      *bufferPtr = *h;
    return noErr;
  }
  if (fallback) {
    if (bufferHandle)
      *bufferHandle = kFSFileBufferFallbackHandle;
    if (bufferPtr)
      *bufferPtr = static_cast<Ptr>(fallbackBuffer);
    if (bufferSize)
      *bufferSize = fallback;
    return noErr;
  }
  return memFullErr;
}

OSErr FSDeleteFileBuffer(Handle bufferHandle) noexcept {
  if (bufferHandle && bufferHandle != kFSFileBufferFallbackHandle)
    DisposeHandle(bufferHandle);
  return noErr;
}

} // extern "C"

/*
 * Scope guards for C++ callers of the platform: an Apple event descriptor
 * and a Memory Manager handle, each disposed of when its guard goes out of
 * scope, on every path out. Header-only and built on the public calls
 * (AEInitializeDesc, AEDisposeDesc, DisposeHandle), so the platform's own
 * managers and the toolbox share one guard per kind of resource.
 *
 *     ql::ScopedDesc reply;
 *     if (OSErr err = AESend(&event, &reply.d, kAEWaitReply, ...))
 *       return err;                       // reply.d disposed of here
 *     *out = reply.Release();             // or handed to the caller
 *
 * C++ only: included from C it declares nothing.
 */
#ifndef PLATFORM_CORE_GUARDS_H
#define PLATFORM_CORE_GUARDS_H

#ifdef __cplusplus

#include "platform/appleevents/AppleEvents.h"
#include "platform/memory/Memory.h"

namespace ql {

// A descriptor, the null descriptor at first, disposed of when the guard
// goes out of scope.
struct ScopedDesc {
  AEDesc d;
  ScopedDesc() noexcept { AEInitializeDesc(&d); }
  ~ScopedDesc() { AEDisposeDesc(&d); }
  ScopedDesc(const ScopedDesc &) = delete;
  ScopedDesc &operator=(const ScopedDesc &) = delete;
  // Hands the descriptor to the caller, who disposes of it; the guard is
  // left holding the null descriptor.
  AEDesc Release() noexcept {
    AEDesc out = d;
    AEInitializeDesc(&d);
    return out;
  }
};

// A handle disposed of when the guard goes out of scope (null: nothing to
// dispose of).
struct ScopedHandle {
  Handle h = nullptr;
  ScopedHandle() = default;
  ~ScopedHandle() {
    if (h)
      DisposeHandle(h);
  }
  ScopedHandle(const ScopedHandle &) = delete;
  ScopedHandle &operator=(const ScopedHandle &) = delete;
};

} // namespace ql

#endif /* __cplusplus */

#endif

// Guards private to the Apple-event helpers: a descriptor and a handle
// released when they go out of scope.
#ifndef TOOLBOX_APPLEEVENTS_SCOPEDGUARDS_H
#define TOOLBOX_APPLEEVENTS_SCOPEDGUARDS_H

#include "platform/appleevents/AppleEvents.h"
#include "platform/memory/Memory.h"

namespace ql::detail {

// A descriptor disposed of when it goes out of scope.
struct ScopedDesc {
  AEDesc d;
  ScopedDesc() { AEInitializeDesc(&d); }
  ~ScopedDesc() { AEDisposeDesc(&d); }
  ScopedDesc(const ScopedDesc &) = delete;
  ScopedDesc &operator=(const ScopedDesc &) = delete;
};

// A handle disposed of when it goes out of scope (null: nothing to do).
struct ScopedHandle {
  Handle h = nullptr;
  ~ScopedHandle() {
    if (h)
      DisposeHandle(h);
  }
};

} // namespace ql::detail

#endif

// The front process: the one made front here (following a child to the
// instance started for events sent to it), or this process until then.
#include "platform/core/Internal.h"
#include "platform/processes/ProcessesInternal.h"

using namespace ql::platform::proc;
using ql::platform::Barrier;

extern "C" {

OSErr SetFrontProcess(const ProcessSerialNumber *PSN) noexcept {
  if (PSN == nullptr)
    return paramErr;
  return Barrier([&]() -> OSErr {
    State &s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    ProcessSerialNumber psn = Normalize(*PSN);
    bool known = false;
    if (Child *c = FindChild(s, psn)) {
      known = true;
      // Follow the chain of instances started for events sent to it.
      for (int hops = 0; c != nullptr && c->replacedBy.highLongOfPSN != 0 && hops < 1000; ++hops) {
        psn = c->replacedBy;
        c = FindChild(s, psn);
      }
    }
    if (!known) {
      std::vector<Entry> list = ListLocked(s);
      if (Find(list, psn) == nullptr)
        return procNotFound;
    }
    s.front = psn;
    s.frontSet = true;
    ++s.counts[kPlatformProcessFrontChanges];
    return noErr;
  });
}

OSErr GetFrontProcess(ProcessSerialNumber *PSN) noexcept {
  if (PSN == nullptr)
    return paramErr;
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  *PSN = s.frontSet ? s.front : SelfPSN();
  return noErr;
}

} // extern "C"

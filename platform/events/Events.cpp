// The tick count, the in-process event queue, yielding, and the
// application's file reference.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/core/Internal.h"
#include "platform/events/Events.h"
#include "platform/files/ForksInternal.h"
#include "platform/posix/SystemCalls.h"
#include "platform/testing/PlatformTesting.h"

namespace {

// The single queue for the process. The lock guards events, and posted is signalled by PostEvent
// so that waiting calls rescan.
struct Queue {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<EventRecord> events;
};

// Allocated on first use and never destroyed, so calls made during process exit still find it.
Queue &Q() {
  static Queue *q = new Queue;
  return *q;
}

// Call counters exposed by the Platform count functions. Relaxed ordering is enough because they
// only count.
std::atomic<UInt32> sWaitCount{0}, sYieldCount{0};

// Bit n of a mask selects kind n. Kinds 16 and up, such as kHighLevelEvent (23), match no mask, so
// they are never taken or flushed.
bool InMask(EventKind what, EventMask mask) { return what < 16 && (mask & (1u << what)) != 0; }

EventRecord NullEvent() {
  EventRecord ev{};
  ev.what = nullEvent;
  ev.when = TickCount();
  return ev;
}

// Takes (or with remove false, copies) the first matching event.
bool Take(Queue &q, EventMask mask, EventRecord *out, bool remove) {
  // Scans from the front, so the oldest matching event wins. Erasing invalidates it, but the
  // function returns at once.
  for (auto it = q.events.begin(); it != q.events.end(); ++it)
    if (InMask(it->what, mask)) {
      if (out)
        *out = *it;
      if (remove)
        q.events.erase(it);
      return true;
    }
  return false;
}

} // namespace

extern "C" {

// For example, a clock reading of 2.5 s gives 2*60 + 500000000*60/1000000000 = 150 ticks.
UInt32 TickCount(void) noexcept {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // 60 ticks per second: whole seconds times 60 plus the ticks of the
  // fraction, in 64 bits, wrapping to 32.
  return UInt32(UInt64(t.tv_sec) * 60u + UInt64(t.tv_nsec) * 60u / 1'000'000'000u);
}

// Tries the queue first. With sleep 0 it drops the lock before yielding, so posters are not held
// up.
Boolean WaitNextEvent(EventMask eventMask, EventRecord *theEvent, UInt32 sleep, RgnHandle mouseRgn) noexcept {
  sWaitCount.fetch_add(1, std::memory_order_relaxed);
  Queue &q = Q();
  std::unique_lock g(q.lock);
  if (Take(q, eventMask, theEvent, true))
    return true;
  if (sleep == 0) {
    g.unlock();
    ql::platform::posix::sys::SchedYield();
  } else {
    // Ticks become microseconds; for example, 10 ticks is 166666 µs. The deadline is fixed, so
    // wake-ups for events outside the mask do not extend the total wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(UInt64(sleep) * 1'000'000u / 60u);
    // Each wake-up before the deadline rescans. After the timeout one last scan catches an event
    // posted just as the wait ended.
    while (q.posted.wait_until(g, until) != std::cv_status::timeout)
      if (Take(q, eventMask, theEvent, true))
        return true;
    if (Take(q, eventMask, theEvent, true))
      return true;
  }
  if (theEvent)
    *theEvent = NullEvent();
  return false;
}

Boolean EventAvail(EventMask eventMask, EventRecord *theEvent) noexcept {
  Queue &q = Q();
  std::lock_guard g(q.lock);
  if (Take(q, eventMask, theEvent, false))
    return true;
  if (theEvent)
    *theEvent = NullEvent();
  return false;
}

// Stamps the event with the current tick and wakes every waiter, since each one may be waiting on
// a different mask.
OSErr PostEvent(EventKind eventNum, UInt32 eventMsg) noexcept {
  return ql::platform::Barrier([&]() -> OSErr {
    Queue &q = Q();
    std::lock_guard g(q.lock);
    EventRecord ev{};
    ev.what = eventNum;
    ev.message = eventMsg;
    ev.when = TickCount();
    q.events.push_back(ev);
    q.posted.notify_all();
    return noErr;
  });
}

// Stops at the first event in stopMask even if it is also in whichMask. That event and everything
// after it stay queued.
void FlushEvents(EventMask whichMask, EventMask stopMask) noexcept {
  Queue &q = Q();
  std::lock_guard g(q.lock);
  for (auto it = q.events.begin(); it != q.events.end();) {
    if (InMask(it->what, stopMask))
      break;
    it = InMask(it->what, whichMask) ? q.events.erase(it) : std::next(it);
  }
}

OSErr YieldToAnyThread(void) noexcept {
  sYieldCount.fetch_add(1, std::memory_order_relaxed);
  ql::platform::posix::sys::SchedYield();
  return noErr;
}

SInt16 LMGetCurApRefNum(void) noexcept {
  return ql::platform::Barrier([]() -> SInt16 {
    // The application fork reference is read while holding the files lock.
    std::lock_guard g(ql::platform::files::Lock());
    return ql::platform::files::ApplicationForkRef();
  }, 0);
}

UInt32 PlatformWaitNextEventCount(void) noexcept { return sWaitCount.load(); }
UInt32 PlatformYieldCount(void) noexcept { return sYieldCount.load(); }

} // extern "C"

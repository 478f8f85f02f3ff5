// Parameter-block reads and writes (PBReadSync, PBWriteSync and their
// asynchronous forms). An asynchronous request completes inside the call
// unless a test has set a completion delay; a worker thread then finishes
// it once the delay has passed, so that yield loops really wait.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::files {

namespace {

// Takes the table lock itself. ioActCount is zeroed before the lookup, so every failure reports 0
// bytes.
OSErr RunIO(IOParam &pb, bool write) {
  std::lock_guard g(Lock());
  Path *p = Find(pb.ioRefNum);
  pb.ioActCount = 0;
  if (p == nullptr)
    return rnfErr;
  if (pb.ioReqCount < 0)
    return paramErr;
  UInt64 done = 0;
  OSErr e = write ? DoWrite(*p, UInt16(pb.ioPosMode), pb.ioPosOffset, UInt64(pb.ioReqCount), pb.ioBuffer, done)
                  : DoRead(*p, UInt16(pb.ioPosMode), pb.ioPosOffset, UInt64(pb.ioReqCount), pb.ioBuffer, done);
  pb.ioActCount = SInt32(done);
  // ioPosOffset is overwritten with the new mark, clamped to INT32_MAX, on success and on read or
  // write errors alike.
  pb.ioPosOffset = SInt32(std::min<UInt64>(p->mark, INT32_MAX));
  return e;
}

// ioResult is stored with release ordering before the completion routine runs. A thread that polls
// ioResult therefore sees the transferred data. The routine runs on whichever thread finishes the
// request.
void Finish(ParmBlkPtr pb, OSErr result) {
  __atomic_store_n(const_cast<OSErr *>(&pb->ioParam.ioResult), result, __ATOMIC_RELEASE);
  if (pb->ioParam.ioCompletion)
    reinterpret_cast<IOCompletionProcPtr>(pb->ioParam.ioCompletion)(pb);
}

struct Pending {
  ParmBlkPtr pb;
  bool write;
  std::chrono::steady_clock::time_point due;
};

// One worker thread is started, detached, on the first Add.
struct AsyncQueue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Pending> queue;
  bool started = false;
  std::atomic<UInt32> delayMs{0};

  void Add(Pending p) {
    std::lock_guard g(lock);
    if (!started) {
      std::thread([this] { Run(); }).detach();
      started = true;
    }
    queue.push_back(p);
    wake.notify_one();
  }

  void Run() {
    std::unique_lock g(lock);
    for (;;) {
      wake.wait(g, [&] { return !queue.empty(); });
      Pending p = queue.front();
      // Only the front entry's due time is checked, so entries finish in queue order. wait_until
      // also returns when new entries are added, and the loop then checks again.
      if (std::chrono::steady_clock::now() < p.due) {
        wake.wait_until(g, p.due);
        continue;
      }
      queue.pop_front();
      // The queue lock is released during the transfer, so Add is not blocked while RunIO holds
      // the table lock.
      g.unlock();
      OSErr result = Barrier([&] { return RunIO(p.pb->ioParam, p.write); });
      Finish(p.pb, result);
      g.lock();
    }
  }
};

// The queue is never destroyed, so the detached worker's this pointer stays valid.
AsyncQueue &Q() {
  static AsyncQueue *q = new AsyncQueue;
  return *q;
}

OSErr StartAsync(ParmBlkPtr pb, bool write) {
  if (pb == nullptr)
    return paramErr;
  // The delay is read once per request. Changing it later does not affect requests already queued.
  const UInt32 delay = Q().delayMs.load();
  if (delay == 0) {
    OSErr result = Barrier([&] { return RunIO(pb->ioParam, write); });
    Finish(pb, result);
    return result;
  }
  // ioResult is set before the request is queued, so the worker's final store cannot be
  // overwritten by this one.
  pb->ioParam.ioResult = 1; // in progress
  OSErr queued = Barrier([&]() -> OSErr {
    Q().Add(Pending{pb, write, std::chrono::steady_clock::now() + std::chrono::milliseconds(delay)});
    return noErr;
  });
  if (queued)
    pb->ioParam.ioResult = queued; // never started: nobody would finish it
  return queued;
}

// ioCompletion is not called on this path. The result is only stored in ioResult and returned.
OSErr SyncIO(ParmBlkPtr pb, bool write) {
  if (pb == nullptr)
    return paramErr;
  OSErr result = Barrier([&] { return RunIO(pb->ioParam, write); });
  pb->ioParam.ioResult = result;
  return result;
}

} // namespace

} // namespace ql::platform::files

namespace f = ql::platform::files;

extern "C" {

OSErr PBReadSync(ParmBlkPtr paramBlock) noexcept { return f::SyncIO(paramBlock, false); }
OSErr PBWriteSync(ParmBlkPtr paramBlock) noexcept { return f::SyncIO(paramBlock, true); }
OSErr PBReadAsync(ParmBlkPtr paramBlock) noexcept { return f::StartAsync(paramBlock, false); }
OSErr PBWriteAsync(ParmBlkPtr paramBlock) noexcept { return f::StartAsync(paramBlock, true); }

// A delay of 0 makes asynchronous requests complete inside the call again.
void PlatformSetAsyncCompletionDelay(UInt32 milliseconds) noexcept { f::Q().delayMs = milliseconds; }

} // extern "C"

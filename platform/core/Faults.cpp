// The fault sites' registry and counters, and the tests' C calls on them.
#include "platform/core/Faults.h"

#include <cstring>
#include <mutex>

#include "platform/testing/PlatformTesting.h"

namespace ql::platform {

namespace {

// Sites link themselves into one list as they are constructed (at load
// time, one thread); the list is only read afterwards. Constant
// initialisation, so a site constructed before this file's initialisers
// have run still finds the list.
constinit FaultSite *sFirst = nullptr;
constinit FaultSite *sLast = nullptr;
std::mutex &ArmLock() {
  static std::mutex *m = new std::mutex; // never destroyed: sites outlive statics
  return *m;
}

} // namespace

FaultSite::FaultSite(const char *name) noexcept : name_(name) {
  (sLast ? sLast->next_ : sFirst) = this;
  sLast = this;
}

int32_t FaultSite::Hit() noexcept {
  const uint32_t n = calls_.fetch_add(1, std::memory_order_relaxed) + 1;
  uint32_t at = failAt_.load(std::memory_order_acquire);
  if (at == 0 || n != at)
    return 0;
  if (!failAt_.compare_exchange_strong(at, 0, std::memory_order_acq_rel))
    return 0;
  fired_.store(true, std::memory_order_relaxed);
  return error_.load(std::memory_order_relaxed);
}

void FaultSite::Arm(uint32_t n, int32_t error) noexcept {
  std::lock_guard g(ArmLock());
  failAt_.store(0, std::memory_order_release);
  calls_.store(0, std::memory_order_relaxed);
  fired_.store(false, std::memory_order_relaxed);
  error_.store(error, std::memory_order_relaxed);
  failAt_.store(n, std::memory_order_release);
}

FaultSite *FaultSite::Find(const char *name) noexcept {
  if (name == nullptr)
    return nullptr;
  for (FaultSite *s = sFirst; s != nullptr; s = s->next_)
    if (std::strcmp(s->name_, name) == 0)
      return s;
  return nullptr;
}

FaultSite *FaultSite::At(uint32_t index) noexcept {
  FaultSite *s = sFirst;
  for (; s != nullptr && index > 0; --index)
    s = s->next_;
  return s;
}

void FaultSite::ClearAll() noexcept {
  for (FaultSite *s = sFirst; s != nullptr; s = s->next_)
    s->Arm(0, 0);
}

} // namespace ql::platform

using ql::platform::FaultSite;

extern "C" {

OSErr PlatformFailCall(const char *site, UInt32 n, SInt32 error) noexcept {
  FaultSite *s = FaultSite::Find(site);
  if (s == nullptr || (n != 0 && error == 0))
    return paramErr;
  s->Arm(n, error);
  return noErr;
}

Boolean PlatformCallFailed(const char *site) noexcept {
  FaultSite *s = FaultSite::Find(site);
  return s != nullptr && s->fired();
}

UInt32 PlatformCallCount(const char *site) noexcept {
  FaultSite *s = FaultSite::Find(site);
  return s != nullptr ? s->calls() : 0;
}

const char *PlatformFaultSiteName(UInt32 index) noexcept {
  FaultSite *s = FaultSite::At(index);
  return s != nullptr ? s->name() : nullptr;
}

void PlatformClearFaults(void) noexcept { FaultSite::ClearAll(); }

} // extern "C"

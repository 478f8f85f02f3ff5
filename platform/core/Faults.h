// The platform's one fault seam. Every place a test may make fail is a
// FaultSite with a name ("posix.open", "memory.allocate", ...); the site
// counts its calls, and a test arms it to fail its n-th call from now with
// a given error, once (the site disarms as it fires). Tests name sites
// through platform/testing/PlatformTesting.h.
//
//     namespace { ql::platform::FaultSite sOpen("posix.open"); }
//     ...
//     if (int e = sOpen.Hit()) { errno = e; return -1; }
//
// What the error means is the site's to say: an errno value for the system
// calls of the posix seam, a result code for the managers' own sites.
// Sites are objects of static storage duration, registered when constructed;
// an unarmed site costs one relaxed atomic increment and load per call.
#ifndef PLATFORM_CORE_FAULTS_H
#define PLATFORM_CORE_FAULTS_H

#include <atomic>
#include <cstdint>

namespace ql::platform {

class FaultSite {
public:
  // name must outlive the process (a string literal); names are unique.
  explicit FaultSite(const char *name) noexcept;
  FaultSite(const FaultSite &) = delete;
  FaultSite &operator=(const FaultSite &) = delete;

  // Counts one call; returns the armed error when this call is the one to
  // fail (the site is then disarmed), else 0.
  int32_t Hit() noexcept;

  const char *name() const noexcept { return name_; }
  uint32_t calls() const noexcept { return calls_.load(std::memory_order_relaxed); }
  bool fired() const noexcept { return fired_.load(std::memory_order_relaxed); }

  // Fails the n-th call from now with error (n = 0 disarms); restarts the
  // call count and clears fired().
  void Arm(uint32_t n, int32_t error) noexcept;

  // The registered site of that name, or null.
  static FaultSite *Find(const char *name) noexcept;
  // The index-th registered site (0-based, in registration order), or null.
  static FaultSite *At(uint32_t index) noexcept;
  // Disarms every site and zeroes every count.
  static void ClearAll() noexcept;

private:
  const char *name_;
  std::atomic<uint32_t> calls_{0};
  std::atomic<uint32_t> failAt_{0};
  std::atomic<int32_t> error_{0};
  std::atomic<bool> fired_{false};
  FaultSite *next_ = nullptr;
};

} // namespace ql::platform

#endif

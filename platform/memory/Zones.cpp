// The two zones (the application heap and temporary memory): the zone
// tokens (ApplicationZone, TempZone, GetZone, SetZone, SystemZone), what a
// zone can still give under its limit (FreeMem, MaxMem, PurgeSpace...), and
// the test calls that set a zone's limit and read the zones' bytes in use,
// the live handle and pointer counts and the always-move switch.

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/memory/MemoryInternal.h"

using namespace ql::platform::memory;

extern "C" {

THz ApplicationZone(void) noexcept { return reinterpret_cast<THz>(&S().zones[kPlatformApplicationZone]); }
THz TempZone(void) noexcept { return reinterpret_cast<THz>(&S().zones[kPlatformTemporaryZone]); }

static SInt32 AvailableLocked(State &s, int zone) {
  SInt64 left = s.zones[zone].limit - s.zones[zone].inUse;
  return SInt32(std::clamp<SInt64>(left, 0, INT32_MAX));
}

static SInt32 Available(int zone) {
  State &s = S();
  std::lock_guard g(s.lock);
  return AvailableLocked(s, zone);
}

static int CurrentZone() {
  std::lock_guard g(S().lock);
  return S().currentZone;
}

SInt32 FreeMem(void) noexcept { return Available(CurrentZone()); }
Size MaxBlock(void) noexcept { return Available(CurrentZone()); }

// Purges the current zone (every unlocked purgeable handle is emptied, as
// EmptyHandle does), then reports what the zone can give.
Size MaxMem(Size *grow) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  const int zone = s.currentZone;
  PurgeZone(s, zone, nullptr);
  if (grow)
    *grow = 0;
  SetErr(noErr);
  return AvailableLocked(s, zone);
}
SInt32 TempFreeMem(void) noexcept { return Available(kPlatformTemporaryZone); }
Size TempMaxMem(Size *grow) noexcept {
  if (grow)
    *grow = 0;
  return Available(kPlatformTemporaryZone);
}

void PurgeSpace(SInt32 *total, SInt32 *contig) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  const int zone = s.currentZone;
  SInt64 purgeable = 0;
  for (auto &[block, rec] : s.byBlock) {
    if (rec->zone == zone && (rec->state & kHandlePurgeableMask) && !(rec->state & kHandleLockedMask))
      purgeable += rec->capacity;
  }
  // The zone has no fragmentation: free space and purged space add up to
  // one contiguous figure.
  SInt64 after = std::min<SInt64>(SInt64(AvailableLocked(s, zone)) + purgeable, INT32_MAX);
  if (total)
    *total = SInt32(after);
  if (contig)
    *contig = SInt32(after);
  SetErr(noErr);
}

THz GetZone(void) noexcept {
  std::lock_guard g(S().lock);
  SetErr(noErr);
  return reinterpret_cast<THz>(&S().zones[S().currentZone]);
}

void SetZone(THz zone) noexcept {
  State &s = S();
  std::lock_guard g(s.lock);
  for (int i = 0; i < kZoneCount; ++i) {
    if (reinterpret_cast<THz>(&s.zones[i]) == zone) {
      s.currentZone = i;
      SetErr(noErr);
      return;
    }
  }
  SetErr(memAZErr);
}

THz SystemZone(void) noexcept { return ApplicationZone(); }

void PlatformSetZoneLimit(int zone, SInt64 limitBytes) noexcept {
  if (zone < 0 || zone >= kZoneCount)
    return;
  std::lock_guard g(S().lock);
  S().zones[zone].limit = limitBytes;
}

SInt64 PlatformZoneBytesInUse(int zone) noexcept {
  if (zone < 0 || zone >= kZoneCount)
    return 0;
  std::lock_guard g(S().lock);
  return S().zones[zone].inUse;
}

SInt32 PlatformLiveHandleCount(void) noexcept { return S().liveHandles; }
SInt32 PlatformLivePtrCount(void) noexcept { return S().livePtrs; }

void PlatformSetAlwaysMoveOnGrowth(Boolean on) noexcept {
  std::lock_guard g(S().lock);
  S().alwaysMove = on != 0;
}

} // extern "C"

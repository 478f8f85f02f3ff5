// PlatformResetForTest: every manager's test switches back to their
// defaults, in one call a test fixture makes between cases.
#include "platform/testing/PlatformTesting.h"

#include <cstdint>

#include "platform/appleevents/AppleEvents.h"
#include "platform/processes/Processes.h"

extern "C" void PlatformResetForTest(void) noexcept {
  PlatformClearFaults();
  PlatformClearFileErrors();
  PlatformSetZoneLimit(kPlatformApplicationZone, INT32_MAX);
  PlatformSetZoneLimit(kPlatformTemporaryZone, INT32_MAX);
  PlatformSetAlwaysMoveOnGrowth(false);
  PlatformSetAsyncCompletionDelay(0);
  PlatformGestaltReset();
  PlatformSetIntlResourcesMissing(false);
  PlatformSetIntlResourceError(noErr);
  // Handlers and hooks go; the process manager's own hooks (sending to
  // other processes) come back as a fresh process has them.
  PlatformResetAppleEvents();
  PlatformInstallProcessHooks();
  PlatformResetLaunchLog();
  PlatformResetCatalogCache();
}

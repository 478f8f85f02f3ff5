// The Gestalt table: the platform's own answers, which tests may change.
#include "platform/gestalt/Gestalt.h"

#include <map>
#include <mutex>

#include "platform/testing/PlatformTesting.h"

namespace {

std::map<OSType, SInt32> Defaults() {
  // PlatformGestaltReset restores exactly these answers; gestaltFSAttr sets two bits, FSSpec calls
  // and the HFS Plus interfaces.
  return {
      // File Manager: FSSpec calls and the FSRef interfaces.
      {gestaltFSAttr, SInt32((1 << gestaltHasFSSpecCalls) | (1 << gestaltHasHFSPlusAPIs))},
      {gestaltSystemVersion, 0x1040},
  };
}

struct Table {
  std::mutex lock;
  std::map<OSType, SInt32> answers = Defaults();
};

Table &T() {
  // Allocated once and never freed, so the table stays reachable even from calls made while static
  // objects are being destroyed.
  static Table *t = new Table;
  return *t;
}

} // namespace

extern "C" {

OSErr Gestalt(OSType selector, SInt32 *response) noexcept {
  if (response == nullptr)
    return paramErr;
  // Every read and change takes the table's mutex, so test hooks may run on other threads.
  std::lock_guard g(T().lock);
  auto it = T().answers.find(selector);
  if (it == T().answers.end())
    return gestaltUndefSelectorErr;
  *response = it->second;
  return noErr;
}

void PlatformGestaltSet(OSType selector, SInt32 response) noexcept {
  std::lock_guard g(T().lock);
  // Inserts a new selector or overwrites an existing answer.
  T().answers[selector] = response;
}

void PlatformGestaltRemove(OSType selector) noexcept {
  std::lock_guard g(T().lock);
  // Removing a selector that is not there changes nothing.
  T().answers.erase(selector);
}

void PlatformGestaltReset(void) noexcept {
  std::lock_guard g(T().lock);
  T().answers = Defaults();
}

} // extern "C"

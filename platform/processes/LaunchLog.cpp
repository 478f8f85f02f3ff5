// The launch log, kept for tests and diagnostics: each launch's record and
// arguments, the history limit it shares with the children table, and the
// Process Manager's counters.
#include <algorithm>
#include <iterator>

#include "platform/processes/ProcessesInternal.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::proc {

LogEntry &AppendLog(State &s, LogEntry &&entry) {
  while (!s.log.empty() && SInt32(s.log.size()) >= s.historyLimit) {
    s.log.pop_front();
    ++s.logDropped;
  }
  s.log.push_back(std::move(entry));
  return s.log.back();
}

} // namespace ql::platform::proc

using namespace ql::platform::proc;

extern "C" {

SInt32 PlatformLaunchLogCount(void) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.logDropped + SInt32(s.log.size());
}

// The log entry of an index since the last reset; null when outside the
// log or already dropped.
static const LogEntry *LogAt(State &s, SInt32 index) {
  if (index < s.logDropped || size_t(index - s.logDropped) >= s.log.size())
    return nullptr;
  return &s.log[size_t(index - s.logDropped)];
}

OSErr PlatformGetLaunchRecord(SInt32 index, PlatformLaunchRecord *record) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const LogEntry *e = LogAt(s, index);
  if (record == nullptr || e == nullptr)
    return paramErr;
  *record = e->record;
  return noErr;
}

const char *PlatformGetLaunchArgument(SInt32 index, SInt32 argIndex) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const LogEntry *e = LogAt(s, index);
  if (e == nullptr || argIndex < 0 || size_t(argIndex) >= e->args.size())
    return nullptr;
  return e->args[size_t(argIndex)].c_str();
}

void PlatformResetLaunchLog(void) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.log.clear();
  s.logDropped = 0;
  s.jobLimit = 0;
  std::fill(std::begin(s.counts), std::end(s.counts), 0);
}

SInt32 PlatformSetLaunchHistoryLimit(SInt32 entries) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const SInt32 previous = s.historyLimit;
  if (entries >= 1)
    s.historyLimit = entries;
  return previous;
}

SInt32 PlatformProcessCount(SInt32 which) noexcept {
  State &s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (which < 1 || which >= SInt32(std::size(s.counts)))
    return 0;
  return s.counts[which];
}

} // extern "C"

// Waiting for the encoder runs of `quillomat open` and telling how each one
// ended.
#include "host/RunReports.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include "host/StartUp.h"

namespace host {

std::vector<EncoderRun> StartedRuns(SInt32 firstLaunch) {
  std::vector<EncoderRun> runs;
  for (SInt32 i = firstLaunch; i < PlatformLaunchLogCount(); ++i) {
    PlatformLaunchRecord record;
    if (PlatformGetLaunchRecord(i, &record) != noErr || record.result != noErr || record.pid <= 0)
      continue;
    EncoderRun run;
    run.process = record.process;
    run.program = record.programPath ? record.programPath : "";
    const char *document = record.argumentCount > 0 ? PlatformGetLaunchArgument(i, 0) : nullptr;
    run.document = document ? document : "";
    runs.push_back(std::move(run));
  }
  return runs;
}

RunEnd EndOfStatus(int waitStatus) {
  RunEnd end;
  if (WIFEXITED(waitStatus)) {
    end.kind = RunEnd::kExited;
    end.number = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    end.kind = RunEnd::kKilled;
    end.number = WTERMSIG(waitStatus);
    end.coreDumped = WCOREDUMP(waitStatus);
  } else {
    end.why = "wait status " + std::to_string(waitStatus);
  }
  return end;
}

std::string SignalName(int signal) {
  if (const char *abbrev = signal > 0 ? sigabbrev_np(signal) : nullptr)
    return std::string("SIG") + abbrev;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX)
    return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  return "signal " + std::to_string(signal);
}

std::string Describe(const RunEnd &end) {
  switch (end.kind) {
  case RunEnd::kExited:
    return "exit status " + std::to_string(end.number);
  case RunEnd::kKilled:
    return "killed by signal " + std::to_string(end.number) + " (" + SignalName(end.number) + ")" +
           (end.coreDumped ? ", core dumped" : "");
  case RunEnd::kUnknown:
    break;
  }
  return "exit status unknown (" + end.why + ")";
}

RunEnd WaitForRun(const EncoderRun &run) {
  SInt32 waitStatus = 0;
  if (OSErr err = PlatformWaitForProcess(&run.process, -1, &waitStatus)) {
    RunEnd unknown;
    unknown.why = "cannot be waited for, " + std::to_string(err);
    return unknown;
  }
  // With SIGCHLD ignored the system reaps the run itself, and the platform
  // sees it gone with no status.
  if (!ChildStatusesKnowable()) {
    RunEnd unknown;
    unknown.why = "SIGCHLD is ignored";
    return unknown;
  }
  return EndOfStatus(waitStatus);
}

} // namespace host

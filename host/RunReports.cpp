// Waiting for the encoder runs of `quillomat open`, with a time limit and
// the stop signals passed on, and telling how each one ended.
#include "host/RunReports.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/Messages.h"
#include "host/StartUp.h"
#include "host/TextOutput.h"

namespace host {

namespace {

volatile sig_atomic_t gStopSignal = 0;

void NoteStopSignal(int signal) { gStopSignal = signal; }

// How long one wait lasts before the deadline and the signals are looked at.
constexpr SInt32 kSliceMs = 20;

// "0.5", "10": seconds as the user gave them (at most three decimals).
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.')
    s.pop_back();
  return s;
}

// The end of a run that has ended, from the platform's wait.
RunEnd Ended(OSErr err, SInt32 waitStatus) {
  RunEnd end;
  if (err != noErr) {
    end.why = "cannot be waited for: " + ErrorText(err);
    return end;
  }
  // With SIGCHLD ignored the system reaps the run itself, and the platform
  // sees it gone with no status.
  if (!ChildStatusesKnowable()) {
    end.why = "SIGCHLD is ignored";
    return end;
  }
  return EndOfStatus(waitStatus);
}

} // namespace

std::vector<EncoderRun> StartedRuns(SInt32 firstLaunch) {
  std::vector<EncoderRun> runs;
  for (SInt32 i = firstLaunch; i < PlatformLaunchLogCount(); ++i) {
    PlatformLaunchRecord record;
    if (PlatformGetLaunchRecord(i, &record) != noErr || record.result != noErr || record.pid <= 0)
      continue;
    EncoderRun run;
    run.process = record.process;
    run.pid = record.pid;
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
  case RunEnd::kUnfinished:
    return "unfinished (" + end.why + ")";
  case RunEnd::kUnknown:
    break;
  }
  return "exit status unknown (" + end.why + ")";
}

std::string JsonReport(const EncoderRun &run, const RunEnd &end) {
  std::string line = "{\"encoder\": " + JsonString(run.program) + ", \"file\": " + JsonString(run.document);
  switch (end.kind) {
  case RunEnd::kExited:
    line += ", \"result\": \"exited\", \"exitStatus\": " + std::to_string(end.number);
    break;
  case RunEnd::kKilled:
    line += ", \"result\": \"killed\", \"signal\": " + std::to_string(end.number) +
            ", \"signalName\": " + JsonString(SignalName(end.number));
    if (end.coreDumped)
      line += ", \"coreDumped\": true";
    break;
  case RunEnd::kUnknown:
    line += ", \"result\": \"unknown\", \"reason\": " + JsonString(end.why);
    break;
  case RunEnd::kUnfinished:
    line += ", \"result\": \"unfinished\", \"reason\": " + JsonString(end.why);
    break;
  }
  return line + "}";
}

void CatchStopSignals() {
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction now = {};
    // Ignored when the command started (a background job's SIGINT): stays so.
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
      continue;
    struct sigaction catcher = {};
    catcher.sa_handler = NoteStopSignal;
    sigemptyset(&catcher.sa_mask);
    catcher.sa_flags = SA_RESTART;
    sigaction(signal, &catcher, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
  }
}

int WaitForRuns(const std::vector<EncoderRun> &runs, double timeoutSeconds,
                const std::function<void(const EncoderRun &, const RunEnd &)> &report) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      timeoutSeconds < 0 ? Clock::time_point::max()
                         : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(timeoutSeconds));
  size_t next = 0;
  int stopSignal = 0;
  for (; next < runs.size(); ++next) {
    SInt32 waitStatus = 0;
    OSErr err;
    while ((err = PlatformWaitForProcess(&runs[next].process, kSliceMs, &waitStatus)) == errAETimeout) {
      stopSignal = gStopSignal;
      if (stopSignal != 0 || Clock::now() >= deadline)
        break;
    }
    if (err == errAETimeout)
      break;
    report(runs[next], Ended(err, waitStatus));
  }
  // Stopped early: what has ended since is reported as usual, the others
  // as unfinished.
  for (; next < runs.size(); ++next) {
    SInt32 waitStatus = 0;
    const OSErr err = PlatformWaitForProcess(&runs[next].process, 0, &waitStatus);
    if (err != errAETimeout) {
      report(runs[next], Ended(err, waitStatus));
      continue;
    }
    RunEnd unfinished;
    unfinished.kind = RunEnd::kUnfinished;
    if (stopSignal != 0) {
      // It has not been reaped, so its process ID is still its own.
      kill(runs[next].pid, stopSignal);
      unfinished.why = "passed " + SignalName(stopSignal) + " on";
    } else {
      unfinished.why = "still running after " + Seconds(timeoutSeconds) + " s, left running";
    }
    report(runs[next], unfinished);
  }
  // A signal that came when no run was left to wait for still stops.
  return stopSignal != 0 ? stopSignal : int(gStopSignal);
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  RemoveEmptyEventDirectory();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

} // namespace host

// The encoder runs that `quillomat open` started, waiting for them, and how
// each one ended, in the words the command reports it with:
//
//   exit status 3
//   killed by signal 9 (SIGKILL)
//   exit status unknown (SIGCHLD is ignored)
//   unfinished (still running after 10 s, left running)
//   unfinished (passed SIGINT on)
//
// A status that cannot be known is reported as unknown, never as 0.
#ifndef HOST_RUNREPORTS_H
#define HOST_RUNREPORTS_H

#include <functional>
#include <string>
#include <vector>

#include "platform/processes/Processes.h"

namespace host {

// One encoder run: the process, its program and the file it was given.
struct EncoderRun {
  ProcessSerialNumber process{};
  SInt32 pid = 0;
  std::string program;
  std::string document;
};

// The runs started by the launches from index FIRSTLAUNCH of the launch log
// on, in launch order (launches that started no process are left out).
std::vector<EncoderRun> StartedRuns(SInt32 firstLaunch);

// How a run ended.
struct RunEnd {
  enum Kind { kExited, kKilled, kUnknown, kUnfinished };
  Kind kind = kUnknown;
  int number = 0;          // kExited: the exit status; kKilled: the signal
  bool coreDumped = false; // kKilled: it left a core dump
  std::string why;         // kUnknown: why it is not known; kUnfinished: why it was not waited for
  bool Succeeded() const { return kind == kExited && number == 0; }
};

// The end a wait status (as waitpid gives it) tells.
RunEnd EndOfStatus(int waitStatus);

// "SIGKILL", "SIGRTMIN+2"; "signal N" for a number that names no signal.
std::string SignalName(int signal);

// The end in the report's words (see the top of this file).
std::string Describe(const RunEnd &end);

// From now on SIGINT and SIGTERM (each unless it was ignored when the
// command started) are noted instead of ending the process, for
// WaitForRuns to pass on.
void CatchStopSignals();

// Waits for RUNS in turn and calls REPORT for each, in launch order, as
// it ends. The wait stops after TIMEOUTSECONDS (negative: no limit) or when
// SIGINT or SIGTERM arrives (see CatchStopSignals); each run still going
// then is reported unfinished, and a signal is first passed on to it.
// Returns the signal that stopped the wait, or 0.
int WaitForRuns(const std::vector<EncoderRun> &runs, double timeoutSeconds,
                const std::function<void(const EncoderRun &, const RunEnd &)> &report);

// The report as a JSON object on one line:
//   {"encoder": PATH, "file": PATH, "result": "exited", "exitStatus": 3}
//   ..., "result": "killed", "signal": 9, "signalName": "SIGKILL"} (+ "coreDumped": true)
//   ..., "result": "unknown", "reason": "SIGCHLD is ignored"}
//   ..., "result": "unfinished", "reason": "passed SIGINT on"}
std::string JsonReport(const EncoderRun &run, const RunEnd &end);

// Ends the process by SIGNAL, as if it had not been caught.
[[noreturn]] void EndBySignal(int signal);

} // namespace host

#endif

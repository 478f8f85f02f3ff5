// quillomat open [-j N] [--wait [--timeout SECONDS] [--json]] ENCODER FILE...:
// opens every file with the plug-in's entry named ENCODER, at most N
// encoder runs at once, reports what could not be started, and with --wait reports how each encoder run ended,
// on standard error (the encoders' output stays where they write it) or
// with --json as JSON lines on standard output (the encoders' standard
// output then goes to standard error).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/EntryNames.h"
#include "host/Messages.h"
#include "host/PlugInSession.h"
#include "host/RunReports.h"
#include "platform/processes/Processes.h"

namespace host {

namespace {

// While it lives, what the encoders write on their standard output goes to
// standard error: --json keeps standard output for the reports alone.
class EncoderOutputToStandardError {
public:
  explicit EncoderOutputToStandardError(bool active) {
    if (!active)
      return;
    std::fflush(stdout);
    saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0)
      dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~EncoderOutputToStandardError() {
    if (saved_ < 0)
      return;
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  EncoderOutputToStandardError(const EncoderOutputToStandardError &) = delete;
  EncoderOutputToStandardError &operator=(const EncoderOutputToStandardError &) = delete;

private:
  int saved_ = -1;
};

// Names each launch from FIRSTLAUNCH on that started nothing, with why,
// says once when the process limit made launches wait and try again, and
// says so when fewer than FILES files were opened (the plug-in tries every
// file but says nothing of those it could not open). Returns whether all
// were opened.
bool ReportWhatWasNotOpened(SInt32 firstLaunch, SInt32 eventsBefore, size_t files, const std::string &encoder) {
  bool all = true;
  bool retried = false;
  SInt32 opened = PlatformProcessCount(kPlatformProcessEventsSent) - eventsBefore;
  std::vector<std::string> failures;
  for (SInt32 i = firstLaunch; i < PlatformLaunchLogCount(); ++i) {
    PlatformLaunchRecord run;
    if (PlatformGetLaunchRecord(i, &run) != noErr)
      continue;
    retried = retried || run.retries > 0;
    if (run.result == noErr && run.pid > 0) {
      ++opened;
      continue;
    }
    const std::string program = run.programPath ? run.programPath : "?";
    const char *document = run.argumentCount > 0 ? PlatformGetLaunchArgument(i, 0) : nullptr;
    failures.push_back("cannot start " + program + " for " + (document ? document : "") + " (" +
                       LaunchErrorText(program, run.result, run.startError) + ")");
  }
  if (retried)
    Say("too many processes: retrying");
  for (const std::string &failure : failures) {
    Say(failure);
    all = false;
  }
  if (opened < SInt32(files)) {
    Say("opened " + std::to_string(opened) + " of " + std::to_string(files) + " files with " + encoder);
    all = false;
  }
  return all;
}

// Waits for the runs the launches from FIRSTLAUNCH on started and reports
// each: on standard error, or with --json as a JSON line on standard
// output. Returns whether every run exited with status 0; a stop signal
// ends the process after the reports.
bool WaitAndReport(const Options &options, SInt32 firstLaunch, ContextualMenuInterfaceStruct **menu) {
  bool succeeded = true;
  size_t unfinished = 0;
  const int stopSignal =
      WaitForRuns(StartedRuns(firstLaunch), options.timeout, [&](const EncoderRun &run, const RunEnd &end) {
        if (options.json) {
          std::printf("%s\n", JsonReport(run, end).c_str());
          FlushOutput();
        } else {
          Say(run.program + " " + run.document + ": " + Describe(end));
        }
        unfinished += end.kind == RunEnd::kUnfinished;
        succeeded = succeeded && end.Succeeded();
      });
  if (stopSignal != 0) {
    (*menu)->PostMenuCleanup(menu);
    Say("stopped by " + SignalName(stopSignal) + " with " + std::to_string(unfinished) + " run(s) unfinished");
    EndBySignal(stopSignal);
  }
  if (unfinished > 0)
    Say("stopped waiting with " + std::to_string(unfinished) + " run(s) unfinished");
  return succeeded;
}

} // namespace

int OpenCommand(const Options &options, std::vector<std::string> operands) {
  if (options.timeout >= 0 && !options.wait)
    WrongCommandLine("--timeout needs --wait");
  if (options.json && !options.wait)
    WrongCommandLine("--json needs --wait");
  if (operands.empty())
    Fail(2, "open: no encoder named");
  std::string encoder = operands.front();
  operands.erase(operands.begin());
  if (operands.empty())
    Fail(2, "open: no files given");
  UseScriptsFolder(options.scripts);

  Context context(operands);
  PlugIn plugIn(options.plugin.empty() ? DefaultPlugInPath() : Absolute(options.plugin));
  ContextualMenuInterfaceStruct **menu = plugIn.menu();
  std::vector<MenuItem> items = ExamineSelection(plugIn, context);

  int status = 0;
  std::optional<SInt32> id = FindEntry(items, encoder);
  if (!id) {
    (*menu)->PostMenuCleanup(menu);
    Fail(1, "no encoder named \"" + encoder + "\" (see: quillomat menu FILE...)");
  }
  Note("opening " + std::to_string(operands.size()) + " file(s) with " + EntryPath(plugIn.HeldList(), *id));
  // At most one launch per file: keep them all in the log for the report.
  PlatformSetLaunchHistoryLimit(SInt32(std::min<size_t>(operands.size() + 1024, INT32_MAX)));
  const SInt32 launchesBefore = PlatformLaunchLogCount();
  const SInt32 eventsBefore = PlatformProcessCount(kPlatformProcessEventsSent);
  if (options.wait)
    CatchStopSignals(); // from the first launch on, so that every run gets the signal
  // At most this many runs at once: each launch waits for a place.
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  const SInt32 jobs = options.jobs > 0 ? SInt32(options.jobs) : SInt32(std::clamp(cores, 1L, long(INT32_MAX)));
  const SInt32 jobsBefore = PlatformSetLaunchJobLimit(jobs);
  OSStatus handled;
  {
    EncoderOutputToStandardError apart(options.json);
    handled = (*menu)->HandleSelection(menu, context.desc(), *id);
  }
  PlatformSetLaunchJobLimit(jobsBefore);
  if (handled != noErr) {
    (*menu)->PostMenuCleanup(menu);
    Fail(1, "the plug-in could not open the files (" + ErrorText(handled) + ")");
  }
  if (!ReportWhatWasNotOpened(launchesBefore, eventsBefore, operands.size(), encoder))
    status = 1;
  if (options.wait && !WaitAndReport(options, launchesBefore, menu))
    status = 1;
  (*menu)->PostMenuCleanup(menu);
  return status;
}

} // namespace host

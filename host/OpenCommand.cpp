// quillomat open [--wait [--timeout SECONDS]] ENCODER FILE...: opens every
// file with the plug-in's entry named ENCODER, reports what could not be
// started, and with --wait reports how each encoder run ended.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/Messages.h"
#include "host/PlugInSession.h"
#include "host/RunReports.h"
#include "platform/processes/Processes.h"

namespace host {

namespace {

// The command ID of the entry named by the user.
std::optional<SInt32> FindEntry(const std::vector<MenuItem> &menu, std::string wanted) {
  for (const MenuItem &item : menu) {
    if (!item.isSubmenu)
      continue;
    std::string name = wanted;
    if (name.rfind(item.name + "/", 0) == 0)
      name = name.substr(item.name.size() + 1);
    int nth = 1;
    if (size_t hash = name.rfind('#'); hash != std::string::npos && hash + 1 < name.size() &&
                                        name.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
      bool exact = false;
      for (const MenuItem &e : item.submenu)
        exact = exact || e.name == name;
      if (!exact) {
        // A number past INT_MAX names no entry (0 names none either).
        const char *digits = name.c_str() + hash + 1;
        if (std::from_chars(digits, name.c_str() + name.size(), nth).ec != std::errc())
          nth = 0;
        name.resize(hash);
      }
    }
    int seen = 0;
    for (const MenuItem &e : item.submenu)
      if (e.name == name && ++seen == nth)
        return e.commandID;
  }
  return std::nullopt;
}

} // namespace

int OpenCommand(const Options &options, std::vector<std::string> operands) {
  if (options.timeout >= 0 && !options.wait)
    WrongCommandLine("--timeout needs --wait");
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
  OSStatus handled = (*menu)->HandleSelection(menu, context.desc(), *id);
  if (handled != noErr) {
    (*menu)->PostMenuCleanup(menu);
    Fail(1, "the plug-in could not open the files (" + std::to_string(handled) + ")");
  }
  // The plug-in stops at the first file it cannot open and says nothing:
  // count what was started or sent, and name what failed.
  SInt32 opened = PlatformProcessCount(kPlatformProcessEventsSent) - eventsBefore;
  for (SInt32 i = launchesBefore; i < PlatformLaunchLogCount(); ++i) {
    PlatformLaunchRecord run;
    if (PlatformGetLaunchRecord(i, &run) != noErr)
      continue;
    if (run.result == noErr && run.pid > 0) {
      ++opened;
      continue;
    }
    std::string document = run.argumentCount > 0 ? PlatformGetLaunchArgument(i, 0) : "";
    std::fprintf(stderr, "%s: cannot start %s for %s (%d)\n", gProgram, run.programPath ? run.programPath : "?",
                 document.c_str(), run.result);
    status = 1;
  }
  if (opened < SInt32(operands.size())) {
    std::fprintf(stderr, "%s: opened %d of %zu files with %s\n", gProgram, opened, operands.size(),
                 encoder.c_str());
    status = 1;
  }
  if (options.wait) {
    // Report each encoder run the selection started, in launch order.
    size_t unfinished = 0;
    const int stopSignal =
        WaitForRuns(StartedRuns(launchesBefore), options.timeout, [&](const EncoderRun &run, const RunEnd &end) {
          std::printf("%s %s: %s\n", run.program.c_str(), run.document.c_str(), Describe(end).c_str());
          std::fflush(stdout);
          unfinished += end.kind == RunEnd::kUnfinished;
          if (!end.Succeeded())
            status = 1;
        });
    if (stopSignal != 0) {
      (*menu)->PostMenuCleanup(menu);
      std::fprintf(stderr, "%s: stopped by %s with %zu run(s) unfinished\n", gProgram, SignalName(stopSignal).c_str(),
                   unfinished);
      EndBySignal(stopSignal);
    }
    if (unfinished > 0)
      std::fprintf(stderr, "%s: stopped waiting with %zu run(s) unfinished\n", gProgram, unfinished);
  }
  (*menu)->PostMenuCleanup(menu);
  return status;
}

} // namespace host

// quillomat: the contextual-menu host for Linux. It loads the Quillomat
// plug-in bundle, hands it the files given as the clicked items, shows the
// menu the plug-in contributes, and runs the chosen entry.
//
//   quillomat menu [--json] FILE...
//   quillomat open [--wait] ENCODER FILE...
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/Messages.h"
#include "host/PlugInSession.h"
#include "host/TextOutput.h"
#include "platform/processes/Processes.h"

#ifndef QUILLOMAT_VERSION
#define QUILLOMAT_VERSION "0.0"
#endif

using namespace host;

namespace {

void Usage(FILE *out) {
  std::fprintf(out,
               "usage: %s [options] menu [--json] FILE...\n"
               "       %s [options] open [--wait] ENCODER FILE...\n"
               "\n"
               "Shows the Quillomat submenu for the files given, or opens every file with\n"
               "the encoder named ENCODER (its menu text; Quillomat/ENCODER also works;\n"
               "ENCODER#N picks the N-th of several entries with one name).\n"
               "\n"
               "options:\n"
               "  --plugin DIR   the plug-in bundle (default: the installed one)\n"
               "  --scripts DIR  use DIR as the Scripts folder (its Encoders folder is listed)\n"
               "  --json         menu: print the menu as a JSON document\n"
               "  --wait         open: wait for the encoder runs and report their exit status\n"
               "  -v, --verbose  say what happens\n"
               "  --help         this text\n"
               "  --version      the version\n",
               gProgram, gProgram);
}

void PrintMenu(const std::vector<MenuItem> &menu, bool json, Handle held) {
  if (!json) {
    for (const MenuItem &item : menu) {
      if (!item.isSubmenu) {
        std::printf("%s\n", OneLine(item.name).c_str());
        continue;
      }
      for (const MenuItem &entry : item.submenu)
        std::printf("%s/%s\n", OneLine(item.name).c_str(), OneLine(entry.name).c_str());
    }
    return;
  }
  // One object: the title and entries of what the plug-in added (a plain
  // command has a command ID and no entries; nothing added: a null title).
  const MenuItem *added = menu.empty() ? nullptr : &menu.front();
  if (added == nullptr) {
    std::printf("{\"title\": null, \"entries\": []}\n");
    return;
  }
  std::printf("{\"title\": %s", JsonString(added->name).c_str());
  if (!added->isSubmenu)
    std::printf(", \"commandID\": %d", added->commandID);
  std::printf(", \"entries\": [");
  for (size_t j = 0; j < added->submenu.size(); ++j) {
    const MenuItem &e = added->submenu[j];
    std::printf("%s\n  {\"name\": %s, \"commandID\": %d, \"path\": %s}", j ? "," : "", JsonString(e.name).c_str(),
                e.commandID, JsonString(EntryPath(held, e.commandID)).c_str());
  }
  std::printf("%s]}\n", added->submenu.empty() ? "" : "\n");
}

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
        nth = std::atoi(name.c_str() + hash + 1);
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

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string plugin, scripts, command;
  bool json = false, wait = false;
  std::vector<std::string> operands;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("quillomat %s\n", QUILLOMAT_VERSION);
      return 0;
    } else if (a == "-v" || a == "--verbose") {
      gVerbose = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--wait") {
      wait = true;
    } else if ((a == "--plugin" || a == "--scripts") && i + 1 < args.size()) {
      (a == "--plugin" ? plugin : scripts) = args[++i];
    } else if (a == "--") {
      operands.insert(operands.end(), args.begin() + long(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      Usage(stderr);
      Fail(2, "unknown option " + a);
    } else {
      operands.push_back(a);
    }
  }
  if (operands.empty()) {
    Usage(stderr);
    return 2;
  }
  command = operands.front();
  operands.erase(operands.begin());
  if (command != "menu" && command != "open") {
    Usage(stderr);
    Fail(2, "unknown command " + command);
  }
  std::string encoder;
  if (command == "open") {
    if (operands.empty())
      Fail(2, "open: no encoder named");
    encoder = operands.front();
    operands.erase(operands.begin());
  }
  if (operands.empty())
    Fail(2, command + ": no files given");
  UseScriptsFolder(scripts);

  Context context(operands);
  PlugIn plugIn(plugin.empty() ? DefaultPlugInPath() : Absolute(plugin));
  ContextualMenuInterfaceStruct **menu = plugIn.menu();
  std::vector<MenuItem> items = ExamineSelection(plugIn, context);

  int status = 0;
  if (command == "menu") {
    PrintMenu(items, json, plugIn.HeldList());
  } else {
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
    if (wait) {
      // Report each encoder run the selection started, in launch order.
      for (SInt32 i = launchesBefore; i < PlatformLaunchLogCount(); ++i) {
        PlatformLaunchRecord run;
        if (PlatformGetLaunchRecord(i, &run) != noErr || run.pid <= 0)
          continue;
        std::string document = run.argumentCount > 0 ? PlatformGetLaunchArgument(i, 0) : "";
        SInt32 waitStatus = 0;
        if (OSErr err = PlatformWaitForProcess(&run.process, -1, &waitStatus)) {
          std::printf("%s %s: could not be waited for (%d)\n", run.programPath, document.c_str(), err);
          status = 1;
          continue;
        }
        const int exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        std::printf("%s %s: exit status %d\n", run.programPath, document.c_str(), exitStatus);
        if (exitStatus != 0)
          status = 1;
      }
    }
  }
  (*menu)->PostMenuCleanup(menu);
  return status;
}

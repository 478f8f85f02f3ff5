// quillomat: the contextual-menu host for Linux. It loads the Quillomat
// plug-in bundle, hands it the files given as the clicked items, shows the
// menu the plug-in contributes, and runs the chosen entry.
//
//   quillomat menu [--json] FILE...
//   quillomat open [--wait] ENCODER FILE...
//
// This file reads the options and hands the operands that follow the
// subcommand's name to its entry in kCommands; each subcommand lives in a
// file of its own.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/Commands.h"
#include "host/Messages.h"
#include "host/StartUp.h"

#ifndef QUILLOMAT_VERSION
#define QUILLOMAT_VERSION "0.0"
#endif

namespace host {

namespace {

// The subcommands, in the order the usage text lists them.
const Command kCommands[] = {
    {"menu", "[--json] FILE...", MenuCommand},
    {"open", "[--wait] ENCODER FILE...", OpenCommand},
};

void Usage(FILE *out) {
  for (const Command &command : kCommands)
    std::fprintf(out, "%s %s [options] %s %s\n", &command == kCommands ? "usage:" : "      ", gProgram, command.name,
                 command.synopsis);
  std::fprintf(out,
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
               "  --version      the version\n");
}

const Command *FindCommand(const std::string &name) {
  for (const Command &command : kCommands)
    if (name == command.name)
      return &command;
  return nullptr;
}

} // namespace

} // namespace host

int main(int argc, char **argv) {
  using namespace host;
  ResetChildSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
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
      options.json = true;
    } else if (a == "--wait") {
      options.wait = true;
    } else if ((a == "--plugin" || a == "--scripts") && i + 1 < args.size()) {
      (a == "--plugin" ? options.plugin : options.scripts) = args[++i];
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
  const std::string command = operands.front();
  operands.erase(operands.begin());
  const Command *entry = FindCommand(command);
  if (entry == nullptr) {
    Usage(stderr);
    Fail(2, "unknown command " + command);
  }
  return entry->run(options, std::move(operands));
}

// The subcommands of the quillomat command: the options they are given, the
// row of the subcommand table in Main.cpp, and each subcommand's entry
// function (one file each: MenuCommand.cpp, OpenCommand.cpp).
//
// Adding a subcommand: a file with its entry function, its declaration
// here and a row in kCommands. Options are read in Main.cpp wherever they
// stand on the line, before or after the subcommand's name; a subcommand's
// own option is a field of Options, a case in Main.cpp's loop, a word in
// its row's options and a line of its usage text.
#ifndef HOST_COMMANDS_H
#define HOST_COMMANDS_H

#include <string>
#include <vector>

namespace host {

// The options of the command line (-v sets gVerbose).
struct Options {
  std::string plugin;  // --plugin DIR: the plug-in bundle; empty: the installed one
  std::string scripts; // --scripts DIR: the Scripts folder; empty: the default one
  bool json = false;   // --json: menu prints a JSON document, open --wait JSON lines
  bool wait = false;   // --wait: open waits for the encoder runs
  double timeout = -1; // --timeout SECONDS: open --wait stops waiting then; negative: never
  int jobs = 0;        // -j N, --jobs N: open runs at most N encoders at once; 0: one per online core
  // The options above that belong to one subcommand, as given ("--json").
  std::vector<std::string> commandOptions;
};

// Runs a subcommand on the operands that follow its name and returns the
// exit status; a wrong command line ends the process through Fail(2, ...).
using CommandEntry = int (*)(const Options &options, std::vector<std::string> operands);

// A row of the subcommand table.
struct Command {
  const char *name;     // as typed after the options: "menu"
  const char *synopsis; // its usage line after the name: "[--json] FILE..."
  CommandEntry run;
  const char *options;  // the options of its own: "--json"; any other is refused
};

// quillomat menu [--json] FILE...
int MenuCommand(const Options &options, std::vector<std::string> operands);
// quillomat open [-j N] [--wait [--timeout SECONDS] [--json]] ENCODER FILE...
int OpenCommand(const Options &options, std::vector<std::string> operands);

} // namespace host

#endif

// quillomat: the contextual-menu host for Linux. It loads the Quillomat
// plug-in bundle, hands it the files given as the clicked items, shows the
// menu the plug-in contributes, and runs the chosen entry.
//
//   quillomat menu [--json] FILE...
//   quillomat open [-j N] [--wait [--timeout SECONDS] [--json]] ENCODER FILE...
//   quillomat help
//
// This file reads the options and hands the operands that follow the
// subcommand's name to its entry in kCommands; each subcommand lives in a
// file of its own.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/Commands.h"
#include "host/Messages.h"
#include "host/PlugInSession.h"
#include "host/StartUp.h"
#include "host/TextOutput.h"

#ifndef QUILLOMAT_VERSION
#define QUILLOMAT_VERSION "0.0"
#endif

namespace host {

namespace {

// The subcommands, in the order the usage text lists them.
const Command kCommands[] = {
    {"menu", "[--json] FILE...", MenuCommand, "--json"},
    {"open", "[-j N] [--wait [--timeout SECONDS] [--json]] ENCODER FILE...", OpenCommand,
     "-j --jobs --wait --timeout --json"},
};

// Each subcommand gets one synopsis line, and "help" gets the last one; the text goes to OUT so
// that main can send it to standard error after a wrong call and to standard output when it is
// asked for.
void Usage(FILE *out) {
  // Only the first entry, found by comparing its address with the array's start, gets "usage:";
  // the rest get spaces of the same width, so the lines align, e.g. "usage: quillomat [options]
  // menu [--json] FILE...".
  for (const Command &command : kCommands)
    std::fprintf(out, "%s %s [options] %s %s\n", &command == kCommands ? "usage:" : "      ", gProgram, command.name,
                 command.synopsis);
  std::fprintf(out, "       %s help\n", gProgram);
  // The path shown is always the default Encoders folder, never one chosen with --scripts; OneLine
  // escapes any control characters in it.
  std::fprintf(out,
               "\n"
               "Shows the Quillomat submenu for the files given, or opens every file with\n"
               "the encoder named ENCODER (its menu text; Quillomat/ENCODER also works;\n"
               "ENCODER#N picks the N-th of several entries with one name, and its place\n"
               "in the Encoders folder, as in Tools/ENCODER, picks that one). Names are\n"
               "shown as they are on disk and may be typed composed or decomposed.\n"
               "\n"
               "The encoders are the programs of the Encoders folder of the Scripts folder\n"
               "and the folders in it; here by default:\n"
               "  %s\n"
               "\n"
               "options (before or after the command; a value also as --scripts=DIR):\n"
               "  --plugin DIR       the plug-in bundle (default: the one installed beside\n"
               "                     this command); a bundle that users other than you\n"
               "                     and root own or may write to is refused\n"
               "  --scripts DIR      use DIR as the Scripts folder (its Encoders folder is listed)\n"
               "  --json             menu: print the menu as a JSON document;\n"
               "                     open --wait: report as JSON lines on standard output\n"
               "  --wait             open: wait for the encoder runs and report how each ended\n"
               "                     (on standard error)\n"
               "  --timeout SECONDS  open --wait: stop waiting after SECONDS; the runs still\n"
               "                     going are reported unfinished and left running\n"
               "  -j, --jobs N       open: run at most N encoders at once (N >= 1; default: the\n"
               "                     number of online cores); -j 1 runs them one after\n"
               "                     another, in the order of the files\n"
               "  -v, --verbose      say what happens\n"
               "  -h, --help         this text (also: quillomat help)\n"
               "  --version          the version\n"
               "  --                 the end of the options: what follows are files, even\n"
               "                     when their names start with -\n"
               "\n"
               "open starts the runs in the order of the files, each as soon as fewer than\n"
               "N run; without --wait it returns once the last one has started. When the\n"
               "system refuses a new process (too many processes), it waits for a run to\n"
               "end and tries again, and names every file it could not open, with why.\n"
               "With --wait, SIGINT or SIGTERM is passed on to the runs still going, which\n"
               "are reported unfinished, and then ends the command by that signal.\n"
               "\n"
               "exit status:\n"
               "  0  done: the menu shown; open: every file opened (with --wait: every\n"
               "     run exited with status 0)\n"
               "  1  the work failed: a file, the encoder or the plug-in not found, the\n"
               "     Encoders folder not readable, a file not opened, or (with --wait) a\n"
               "     run that failed, whose end is unknown or that was still going at the\n"
               "     timeout\n"
               "  2  the command line is wrong (an unknown option, -j 0, ...)\n"
               "(and 1 whenever standard output cannot be written)\n",
               OneLine(DefaultEncodersFolder()).c_str());
}

// A linear search of kCommands; it returns null for an unknown name, and main turns that into a
// wrong command line (status 2).
const Command *FindCommand(const std::string &name) {
  for (const Command &command : kCommands)
    if (name == command.name)
      return &command;
  return nullptr;
}

// Whether OPTION is one of COMMAND's own.
bool OwnOption(const Command &command, const std::string &option) {
  // Spaces pad both ends so only whole words match: for menu, " --json " holds " --json " but not
  // " --wait ", so --wait is refused there.
  const std::string own = std::string(" ") + command.options + " ";
  return own.find(" " + option + " ") != std::string::npos;
}

// The value of --timeout: a number of seconds, fractions allowed.
double Seconds(const std::string &option, const std::string &text) {
  double seconds = -1;
  const char *end = text.data() + text.size();
  // chars_format::fixed allows no exponent: "1e3" stops at 'e', so stop != end rejects it, while
  // "2.5" gives 2.5.
  auto [stop, ec] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
  // The negated range test also rejects inf and nan, which the parse can produce; a negative value
  // like "-1" parses but fails here too.
  if (text.empty() || ec != std::errc() || stop != end || !(seconds >= 0 && seconds <= 1e9))
    WrongCommandLine("option " + option + " needs a number of seconds, not \"" + text + "\"");
  return seconds;
}

// The value of -j/--jobs: a whole number, at least 1.
int Jobs(const std::string &option, const std::string &text) {
  int jobs = 0;
  const char *end = text.data() + text.size();
  // A value too large for int gives result_out_of_range, and "-3" parses but fails the jobs < 1
  // test; either way the exit status is 2.
  auto [stop, ec] = std::from_chars(text.data(), end, jobs);
  if (text.empty() || ec != std::errc() || stop != end || jobs < 1)
    WrongCommandLine("option " + option + " needs a whole number of at least 1, not \"" + text + "\"");
  return jobs;
}

// Reads the options wherever they stand and returns the other arguments.
std::vector<std::string> ReadOptions(const std::vector<std::string> &args, Options &options) {
  std::vector<std::string> operands;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--") {
      // Everything after "--" is an operand as it stands, even "-x" or a second "--".
      operands.insert(operands.end(), args.begin() + long(i) + 1, args.end());
      break;
    }
    // A lone "-" or any word not starting with '-' is an operand: the subcommand name, the encoder
    // and the files all arrive here in order, so options may stand before or after them.
    if (arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    // --name=value, or --name and its value in the next argument.
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // Only long options split at '=': "--scripts=DIR" gives the name "--scripts", while "-j=3"
    // keeps its whole text as the name and fails as an unknown option.
    const std::string name = arg.substr(0, equals);
    const bool inlineValue = equals != std::string::npos;
    // An inline value may be empty ("--plugin=" gives ""); otherwise it takes the next argument
    // even if that starts with '-', and advances i so the loop skips it.
    auto value = [&]() -> std::string {
      if (inlineValue)
        return arg.substr(equals + 1);
      if (i + 1 >= args.size())
        WrongCommandLine("option " + name + " needs a value");
      return args[++i];
    };
    auto noValue = [&] {
      if (inlineValue)
        WrongCommandLine("option " + name + " takes no value");
    };
    // Flags refuse an inline value, so "--wait=1" exits with status 2.
    auto flag = [&](bool &field) {
      noValue();
      field = true;
    };
    // --help and --version act as soon as they are met: "--help --bogus" prints help, but "--bogus
    // --help" fails first.
    if (name == "--help" || name == "-h") {
      noValue();
      Usage(stdout);
      ExitAfterOutput(0);
    } else if (name == "--version") {
      noValue();
      std::printf("quillomat %s\n", QUILLOMAT_VERSION);
      ExitAfterOutput(0);
    } else if (name == "-v" || name == "--verbose") {
      // Verbose is not added to commandOptions, so every subcommand accepts it; --plugin and
      // --scripts are not added either.
      flag(gVerbose);
    } else if (name == "--json") {
      flag(options.json);
      // Recorded so main can refuse options the chosen subcommand does not own; a repeated option
      // is recorded twice, and the later value wins.
      options.commandOptions.push_back(name);
    } else if (name == "--wait") {
      flag(options.wait);
      options.commandOptions.push_back(name);
    } else if (name == "--timeout") {
      options.timeout = Seconds(name, value());
      options.commandOptions.push_back(name);
    } else if (name == "-j" || name == "--jobs") {
      options.jobs = Jobs(name, value());
      options.commandOptions.push_back(name);
    } else if (name == "--plugin") {
      options.plugin = value();
    } else if (name == "--scripts") {
      options.scripts = value();
    } else {
      // This also catches bundled short flags such as "-vj", which are not split.
      WrongCommandLine("unknown option " + name);
    }
  }
  return operands;
}

} // namespace

} // namespace host

int main(int argc, char **argv) {
  using namespace host;
  OpenStandardDescriptors();
  ResetChildSignal();
  Options options;
  std::vector<std::string> operands = ReadOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  // With no subcommand, the usage goes to standard error with status 2, unlike "help", which
  // writes to standard output and exits with 0.
  if (operands.empty()) {
    Usage(stderr);
    return 2;
  }
  const std::string command = operands.front();
  operands.erase(operands.begin());
  // "help" is checked before the table and before options are matched to a command, so "help
  // --json" still prints the usage.
  if (command == "help") {
    Usage(stdout);
    ExitAfterOutput(0);
  }
  const Command *entry = FindCommand(command);
  if (entry == nullptr)
    WrongCommandLine("unknown command " + command);
  for (const std::string &option : options.commandOptions)
    if (!OwnOption(*entry, option))
      WrongCommandLine(option + " does not apply to " + command);
  // Reached only once the whole command line is accepted, so a wrong command line ends with status
  // 2 before any later step runs.
  SettleHome();
  RemoveEmptyEventDirectoryAtExit();
  // The subcommand's result becomes the exit status; ExitAfterOutput changes 0 into 1 if standard
  // output could not be written.
  ExitAfterOutput(entry->run(options, std::move(operands)));
}

// The quillomat command's failure and verbose messages on standard error,
// each one line with its control characters escaped.
#include "host/Messages.h"

#include <cstdio>
#include <cstdlib>

#include "host/TextOutput.h"

namespace host {

const char *gProgram = "quillomat";
bool gVerbose = false;

void Say(const std::string &message) {
  // One write, so that the line stays whole among the encoders' output.
  const std::string line = std::string(gProgram) + ": " + OneLine(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

[[noreturn]] void Fail(int status, const std::string &message) {
  Say(message);
  std::exit(status);
}

[[noreturn]] void WrongCommandLine(const std::string &message) {
  Fail(2, message + " (see: " + std::string(gProgram) + " --help)");
}

void Note(const std::string &message) {
  if (gVerbose)
    Say(message);
}

} // namespace host

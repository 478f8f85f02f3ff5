// The quillomat command's failure and verbose messages on standard error.
#include "host/Messages.h"

#include <cstdio>
#include <cstdlib>

namespace host {

const char *gProgram = "quillomat";
bool gVerbose = false;

[[noreturn]] void Fail(int status, const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", gProgram, message.c_str());
  std::exit(status);
}

[[noreturn]] void WrongCommandLine(const std::string &message) {
  Fail(2, message + " (see: " + std::string(gProgram) + " --help)");
}

void Note(const std::string &message) {
  if (gVerbose)
    std::fprintf(stderr, "%s: %s\n", gProgram, message.c_str());
}

} // namespace host

// The quillomat command's failure and verbose messages on standard error,
// each one line with its control characters escaped, and its exit once
// standard output is written out.
#include "host/Messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

// The first error writing standard output met, or 0.
int gOutputError = 0;

void NoteOutputError(bool failed) {
  if (failed && gOutputError == 0)
    gOutputError = errno != 0 ? errno : EIO;
}

} // namespace

void FlushOutput() {
  errno = 0;
  NoteOutputError(std::fflush(stdout) != 0);
}

[[noreturn]] void ExitAfterOutput(int status) {
  FlushOutput();
  NoteOutputError(std::ferror(stdout) != 0);
  errno = 0;
  NoteOutputError(std::fclose(stdout) != 0);
  if (gOutputError != 0) {
    Say(std::string("cannot write to standard output: ") + std::strerror(gOutputError));
    std::exit(status == 0 ? 1 : status);
  }
  std::exit(status);
}

} // namespace host

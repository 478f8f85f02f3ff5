// The quillomat command's failure and verbose messages on standard error,
// each one line with its control characters escaped, the words for result
// codes and failed launches, and its exit once standard output is written
// out.
#include "host/Messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/TextOutput.h"
#include "platform/core/MacErrors.h"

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

// The interpreter a script's "#!" line names, or "" (no such line).
std::string Interpreter(const std::string &program) {
  std::ifstream in(program, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.rfind("#!", 0) != 0)
    return {};
  const size_t start = line.find_first_not_of(" \t", 2);
  if (start == std::string::npos)
    return {};
  return line.substr(start, line.find_first_of(" \t\r", start) - start);
}

} // namespace

std::string ErrorText(int err) {
  static const struct {
    OSErr err;
    const char *text;
  } kWords[] = {
      {ioErr, "input/output error"},    {fnfErr, "no such file"},          {fBsyErr, "file busy"},
      {paramErr, "invalid argument"},   {permErr, "permission denied"},    {memFullErr, "out of memory"},
      {dirNFErr, "no such folder"},     {procNotFound, "no such process"}, {errAETimeout, "timed out"},
      {connectionInvalid, "the program does not take events"},
      {errAEDescNotFound, "missing data"}, {errAECorruptData, "corrupt data"},
  };
  for (const auto &w : kWords)
    if (w.err == err)
      return w.text;
  return "error " + std::to_string(err);
}

std::string LaunchErrorText(const std::string &program, int err, int startErrno) {
  switch (startErrno) {
  case EAGAIN:
    return "too many processes";
  case ENOENT: {
    // The program was there when it was started: what is missing is the
    // interpreter its #! line names.
    const std::string interpreter = Interpreter(program);
    return interpreter.empty() ? "no such file" : "interpreter " + interpreter + " not found";
  }
  case EACCES:
  case EPERM: {
    if (access(program.c_str(), X_OK) != 0)
      return "not executable (chmod +x)";
    const std::string interpreter = Interpreter(program);
    if (!interpreter.empty() && access(interpreter.c_str(), X_OK) != 0)
      return "interpreter " + interpreter + " not executable";
    return "permission denied";
  }
  case 0:
    break;
  default:
    return std::strerror(startErrno);
  }
  if (err == permErr)
    return "not executable (chmod +x)";
  return ErrorText(err);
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

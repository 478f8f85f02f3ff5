// What the quillomat command says on standard error: a failure that ends
// the process with an exit status, the reports of open --wait, and the
// notes that -v turns on. Every message is one line that starts with the
// program's name; its control characters (a file name's escape sequences
// and newlines) are shown as \xNN (see OneLine in TextOutput.h).
#ifndef HOST_MESSAGES_H
#define HOST_MESSAGES_H

#include <string>

namespace host {

// The name every message starts with: "quillomat".
extern const char *gProgram;

// Set by -v/--verbose; Note prints only when it is set.
extern bool gVerbose;

// Prints "quillomat: MESSAGE" on standard error, in one write.
void Say(const std::string &message);

// Prints "quillomat: MESSAGE" on standard error and ends the process with
// STATUS (1: the work failed; 2: the command line is wrong).
[[noreturn]] void Fail(int status, const std::string &message);

// Fails with status 2 for a wrong command line: "quillomat: MESSAGE (see:
// quillomat --help)".
[[noreturn]] void WrongCommandLine(const std::string &message);

// Prints "quillomat: MESSAGE" on standard error when gVerbose is set.
void Note(const std::string &message);

// Writes out what is buffered for standard output now (a line a reader
// waits for); a failure is told at exit, by ExitAfterOutput.
void FlushOutput();

// Ends the process with STATUS once standard output is written out and
// closed; when it cannot be (a full disk: > /dev/full), says so and ends
// with 1 instead (a status that already tells a failure stays).
[[noreturn]] void ExitAfterOutput(int status);

} // namespace host

#endif

// What the quillomat command says on standard error: a failure that ends
// the process with an exit status, the reports of open --wait, the notes
// that -v turns on, and the words for result codes. Every message is one line that starts with the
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

// A result code in words, for the messages: "no such file" (-43),
// "permission denied" (-54), "input/output error" (-36), "no such
// process" (-600), ...; "error N" for a code without words.
std::string ErrorText(int err);

// Why PROGRAM could not be started, in words, from the launch log's result
// code ERR and the errno of the start (0: not known): "no such file",
// "not executable (chmod +x)", "interpreter /x not found" (the program's
// #! line names a program that is not there), "interpreter /x not
// executable", "too many processes"; else as ErrorText.
std::string LaunchErrorText(const std::string &program, int err, int startErrno);

// Writes out what is buffered for standard output now (a line a reader
// waits for); a failure is told at exit, by ExitAfterOutput.
void FlushOutput();

// Ends the process with STATUS once standard output is written out and
// closed; when it cannot be (a full disk: > /dev/full), says so and ends
// with 1 instead (a status that already tells a failure stays).
[[noreturn]] void ExitAfterOutput(int status);

} // namespace host

#endif

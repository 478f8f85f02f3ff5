// What the quillomat command puts right about the process it was started
// in before it does anything else, whatever state its launcher left it in.
#ifndef HOST_STARTUP_H
#define HOST_STARTUP_H

#include <string>

namespace host {

// Opens each of the descriptors 0 to 2 that is closed on /dev/null, so that
// no file the command opens becomes its standard input, output or error,
// and every encoder run gets all three.
void OpenStandardDescriptors();

// HOME when it is set and not empty, else the home folder of the password
// database, else "".
std::string HomeFolder();

// Makes HOME the home folder of the password database when it is unset or
// empty (the default Scripts folder is under it, and the encoder runs
// inherit it); fails when it is not an absolute path.
void SettleHome();

// From now on, the event directory (see PlatformEventDirectory) is removed
// at exit when it is empty. The platform makes it only for a listener and
// removes it with the last one; this also clears an empty one left behind
// by a program that ended without stopping.
void RemoveEmptyEventDirectoryAtExit();
// Removes it now when it is empty (before ending by a signal).
void RemoveEmptyEventDirectory();

// Takes SIGCHLD back to its default disposition: a launcher that ignores
// it (launchers and daemons often do) would make the system reap the
// encoder runs itself, and their exit statuses would be lost.
void ResetChildSignal();

// Whether exit statuses of this process's children can be known now: false
// while SIGCHLD is ignored or set not to leave zombies.
bool ChildStatusesKnowable();

} // namespace host

#endif

// Shared state of the Process Manager: the children launched from here, the
// launch log, the front process, and the helpers that read /proc, list the
// processes and spawn.
#ifndef PLATFORM_PROCESSES_PROCESSESINTERNAL_H
#define PLATFORM_PROCESSES_PROCESSESINTERNAL_H

#include <sys/types.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/appleevents/AppleEvents.h"
#include "platform/processes/Processes.h"

namespace ql::platform::proc {

// The application file a child was launched from, shared by every entry
// that names it, so that listing many children copies no path.
using SharedPath = std::shared_ptr<const std::string>;

struct Child {
  pid_t pid = 0;
  ProcessSerialNumber psn{};
  SharedPath appPath;
  bool exited = false;
  int status = 0;
  // The newest instance started for an event sent to this child ({0,0}: none).
  ProcessSerialNumber replacedBy{};
};

struct LogEntry {
  PlatformLaunchRecord record{};
  std::string program;
  std::vector<std::string> args;
  std::vector<UInt8> params;
};

// A process of the list: its number, its application when launched from
// here, and whether it listens for events.
struct Entry {
  ProcessSerialNumber psn{};
  SharedPath appPath; // null: /proc/PID/exe
  bool listening = false;
};

struct State {
  std::recursive_mutex lock;
  std::vector<Child> children;
  std::deque<LogEntry> log; // a deque: records keep their addresses
  // A long-running process launches without end: the log keeps the newest
  // `historyLimit` launches (indexes stay those since the last reset) and
  // the table the newest `historyLimit` exited children.
  SInt32 historyLimit = 1024;
  SInt32 logDropped = 0;
  bool frontSet = false;
  ProcessSerialNumber front{};
  SInt32 counts[8] = {};
  int listenFd = -1;
  std::string socketPath;
  // Children not yet seen to have ended, and the job limit (0: none).
  SInt32 running = 0;
  SInt32 jobLimit = 0;
  UInt64 lastReapMs = 0; // monotonic time of the last reaping
  // Counts every change of the table (a child added or ended), so that a
  // snapshot of the process list knows when it is out of date.
  UInt64 generation = 0;
  struct Snapshot {
    std::vector<Entry> list;
    UInt64 generation = 0;
    UInt64 takenMs = 0; // monotonic time it was taken (0: never)
  };
  Snapshot snapshot;
};
State &S();

inline bool SamePSN(const ProcessSerialNumber &a, const ProcessSerialNumber &b) {
  return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}
inline bool PSNLess(const ProcessSerialNumber &a, const ProcessSerialNumber &b) {
  return a.highLongOfPSN != b.highLongOfPSN ? a.highLongOfPSN < b.highLongOfPSN : a.lowLongOfPSN < b.lowLongOfPSN;
}

struct ProcStat {
  char state = 0;
  pid_t ppid = 0;
  UInt64 startTicks = 0;
};
// Reads /proc/PID/stat; false when the process does not exist.
bool ReadStat(pid_t pid, ProcStat &out);
// The serial number of a running (not zombie) process.
bool PSNForPID(pid_t pid, ProcessSerialNumber &out);
// Whether psn names a running (not zombie) process.
bool IsAlive(const ProcessSerialNumber &psn);
ProcessSerialNumber SelfPSN();
// Installs the transport and the current-process lookup once.
void EnsureHooks();
// {0, kCurrentProcess} becomes this process's own number.
ProcessSerialNumber Normalize(const ProcessSerialNumber &psn);

// The event directory, checked (and made when missing if make is set);
// empty with err set when it cannot be had. Looking for listeners never
// makes it: where it is missing, nobody listens.
std::string EventDirectory(OSErr &err, bool make);
// Removes a listener's socket, and the event directory when it is left
// empty.
void RemoveSocket(const std::string &path);
std::string SocketName(const ProcessSerialNumber &psn);

// This process first, then the others ordered by serial number (lock held).
std::vector<Entry> ListLocked(State &s);
// The same list, as a snapshot shared by the steps of one search: taken
// again when FRESH is set, when the table has changed since, or when it is
// older than a second (lock held; valid until the lock is released).
const std::vector<Entry> &SnapshotLocked(State &s, bool fresh);
const Entry *Find(const std::vector<Entry> &list, const ProcessSerialNumber &psn);
// A copy of psn's entry in the list (takes the lock); false when psn is not
// in it.
bool EntryOf(const ProcessSerialNumber &psn, Entry &out);
// The path of the entry's application; empty when it cannot be read.
std::string AppPathOf(const Entry &e);

// Adds a launch to the log and a started child to the table, dropping the
// oldest entries past the history limit (lock held).
LogEntry &AppendLog(State &s, LogEntry &&entry);
void AddChild(State &s, Child &&child);

// Reaps exited children (lock held); returns how many.
SInt32 ReapLocked(State &s);
// The same, unless it was done less than a few milliseconds ago (lock
// held): asking which child has ended walks every child in the kernel, and
// a search of the list is made for every launch.
void ReapNowAndThenLocked(State &s);
// Milliseconds of the monotonic clock.
UInt64 NowMs();
// Waits, with the lock released while it sleeps, until a child launched
// from here has ended and is reaped; false at once when none runs.
bool WaitForAChildToEnd(State &s, std::unique_lock<std::recursive_mutex> &guard);
Child *FindChild(State &s, const ProcessSerialNumber &psn);

// Absolute POSIX paths of the documents of an open-documents event; other
// events give no documents (isOpenDocuments false).
OSErr DocumentsOfEvent(const AppleEvent &event, bool &isOpenDocuments, std::vector<std::string> &paths);

// Starts program with the arguments, records the child and the log entry
// (whose record fields describing the request are already filled).
OSErr Spawn(const std::string &program, const std::vector<std::string> &args, UInt16 controlFlags,
            LogEntry entry, ProcessSerialNumber &out);

// The transport installed in the Apple Event Manager.
OSErr Transport(const ProcessSerialNumber *target, const AppleEvent *event, AppleEvent *reply, SInt32 sendMode);
// Whether psn listens (its socket exists and it runs); the socket path.
bool ListenerSocket(const ProcessSerialNumber &psn, std::string &path);

} // namespace ql::platform::proc

#endif

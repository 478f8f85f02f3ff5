// The quillomat command run as a user's shell or a launcher runs it: a
// separate process with an environment of its own (HOME and the XDG
// folders inside a temporary folder), its standard output and standard
// error kept apart, and the signal dispositions and closed descriptors a
// launcher may hand it. Plus the fixture every host test starts from: a
// temporary home whose Scripts/Encoders folder holds the encoders a test
// writes.
#ifndef TESTS_HOST_HOSTPROCESS_H
#define TESTS_HOST_HOSTPROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace qltest {

// How a confined run starts: the command becomes this user and group
// (setgid, then setuid, with no supplementary groups) under this limit on
// the processes that user may have (RLIMIT_NPROC; none by default).
struct Confinement {
  uid_t uid = 65534;
  gid_t gid = 65534;
  rlim_t processLimit = RLIM_INFINITY;
};

// How to start the command.
struct HostLaunch {
  std::vector<std::string> args;                        // after the program's name
  std::map<std::string, std::optional<std::string>> env; // the whole environment; nullopt: unset
  std::vector<int> ignoredSignals;                      // set to SIG_IGN before the command starts
  std::vector<int> closedDescriptors;                   // of 0, 1, 2: closed before it starts
  std::string stdoutPath;                               // standard output to this file (empty: captured)
  std::string directory;                                // the working directory (empty: the test's)
  std::optional<Confinement> confinement;               // the user and process limit it runs under
};

// What came of it.
struct HostOutcome {
  int exitStatus = -1; // -1 when it did not exit
  int signal = 0;      // the signal that ended it, or 0
  bool hung = false;   // still running at the deadline (then killed)
  std::string out, err;
};

// A started command. Its output goes to files in WORK, so that encoders
// left running cannot hold a pipe open.
class HostProcess {
public:
  HostProcess(const HostLaunch &launch, const std::filesystem::path &work);
  ~HostProcess();
  pid_t pid() const { return pid_; }
  // Waits up to SECONDS for the command to end (then kills it) and reads
  // what it wrote.
  HostOutcome Finish(double seconds = 30);

private:
  pid_t pid_ = -1;
  std::filesystem::path out_, err_;
};

// Runs BODY in a child process of this one, its standard error written to
// ERRPATH, and ends the child with BODY's result as its exit status: for
// code of the command that ends the process on failure, or whose fault
// sites must not stay armed in the test's own process. The outcome's err is
// what the child wrote there.
HostOutcome RunInChild(const std::filesystem::path &errPath, const std::function<int()> &body);

// Waits up to SECONDS for PATH to exist.
bool WaitForFile(const std::filesystem::path &path, double seconds = 10);

// The fixture: a temporary folder holding home/, data/ (XDG_DATA_HOME, with
// Scripts/Encoders), config/, cache/, run/ (XDG_RUNTIME_DIR) and docs/.
class HostTestBase : public ::testing::Test {
protected:
  HostTestBase();
  // Writes an executable shell script at Encoders/REL.
  std::filesystem::path Encoder(const std::string &rel, const std::string &body) const;
  // A launch of the command on the build tree's plug-in, in the fixture's
  // environment (PATH kept, everything else as above).
  HostLaunch Launch(std::vector<std::string> args) const;
  // Runs it to its end.
  HostOutcome Run(const HostLaunch &launch, double seconds = 30) const;
  HostOutcome Run(std::vector<std::string> args) const { return Run(Launch(std::move(args))); }

  TempDir tmp;
  std::filesystem::path home, data, scripts, runtime, doc;
};

// Lines of TEXT, without their newlines.
std::vector<std::string> Lines(const std::string &text);

// The whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path &path);


// Runs LAUNCH as CONFINEMENT's user under its process limit, to its end
// (up to SECONDS), its output in files in WORK. Taking on another user
// needs root: when the child cannot, or that user cannot run the command,
// it ends with exit status 125 and says so on standard error.
HostOutcome RunConfined(HostLaunch launch, const std::filesystem::path &work, const Confinement &confinement,
                        double seconds = 60);

// Runs LAUNCH to its end as user and group 65534, a user with no rights of
// its own (file modes then apply, which root's processes ignore), after
// giving it FOLDER (the fixture's temporary folder, holding the home and
// the output files). Nothing when this process is not root or that user
// cannot run the command.
std::optional<HostOutcome> RunAsUnprivilegedUser(const HostLaunch &launch, const std::filesystem::path &folder,
                                                 double seconds = 30);

} // namespace qltest

#endif

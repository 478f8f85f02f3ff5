// Starting the quillomat command as a separate process with its own
// environment, signal dispositions and descriptors, and the fixture's
// temporary home.
#include "host/HostProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace qltest {

namespace {

// Numbers each launch, so every process gets its own out.N and err.N in the work folder.
int gRuns = 0;

} // namespace

// Forks the command. The parent returns with pid_ set, and the child sets up its descriptors,
// signals and user and then execs.
HostProcess::HostProcess(const HostLaunch &launch, const fs::path &work) {
  const std::string n = std::to_string(++gRuns);
  // When the launch gives its own stdout path, out_ stays empty and Finish reads no stdout.
  out_ = launch.stdoutPath.empty() ? work / ("out." + n) : fs::path();
  err_ = work / ("err." + n);
  // Everything the child needs is made before the fork.
  std::vector<std::string> args{QL_HOST_PATH};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // An entry without a value is left out, which is how tests unset HOME or XDG_DATA_HOME. Nothing
  // else is inherited.
  for (const auto &[name, value] : launch.env)
    if (value)
      env.push_back(name + "=" + *value);
  std::vector<char *> envp;
  for (std::string &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string outPath = out_.empty() ? launch.stdoutPath : out_.string();
  const std::string errPath = err_.string();
  const std::string directory = launch.directory;

  // Flushing first keeps the child from writing this process's buffered output a second time.
  std::fflush(nullptr);
  pid_ = fork();
  // The parent returns here. If fork fails, pid_ is negative and the destructor does nothing.
  if (pid_ != 0)
    return;
  // The child: only async-signal-safe calls from here on.
  setpgid(0, 0); // its own group, so that a test's signals reach it alone
  // Blocked signals and ignored dispositions survive execve, so all are reset before only the
  // launch's own signals are ignored.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s)
    signal(s, SIG_DFL);
  for (int s : launch.ignoredSignals)
    signal(s, SIG_IGN);
  int in = open("/dev/null", O_RDONLY);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // 126 means the child's descriptors or working directory could not be set up.
  if (in < 0 || out < 0 || err < 0 || (!directory.empty() && chdir(directory.c_str()) != 0))
    _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Descriptors 3 to 1023 are closed, so the command inherits only stdin, stdout and stderr.
  // closedDescriptors can then close some of those too.
  for (int fd = 3; fd < 1024; ++fd)
    close(fd);
  for (int fd : launch.closedDescriptors)
    close(fd);
  if (launch.confinement) {
    const Confinement &c = *launch.confinement;
    const struct rlimit limit = {c.processLimit, c.processLimit};
    // No limit leaves the inherited one (raising a hard limit may not be
    // allowed even to root in a container).
    if ((c.processLimit != RLIM_INFINITY && setrlimit(RLIMIT_NPROC, &limit) != 0) || setgroups(0, nullptr) != 0 ||
        setgid(c.gid) != 0 || setuid(c.uid) != 0 || getuid() != c.uid) {
      static const char message[] = "cannot take on the user or the limit\n";
      (void)!write(2, message, sizeof message - 1);
      // 125 marks a confinement failure, which RunAsUnprivilegedUser reports as nullopt.
      _exit(125);
    }
  }
  execve(argv[0], argv.data(), envp.data());
  // execve returns only on failure: 125 when a confined user may not run the file, otherwise 127.
  if (launch.confinement && errno == EACCES) {
    static const char message[] = "that user cannot run the command\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(125);
  }
  _exit(127);
}

// Finish sets pid_ to -1, so only a process that was never finished is killed and reaped here.
HostProcess::~HostProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Polls every 5 ms until the deadline. On timeout, hung is set and the whole process group is
// killed: the child's setpgid made its pid the group ID.
HostOutcome HostProcess::Finish(double seconds) {
  HostOutcome r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_)
      break;
    if (done < 0) {
      ADD_FAILURE() << "waitpid failed";
      pid_ = -1;
      return r;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      r.hung = true;
      kill(-pid_, SIGKILL); // with the encoders it started (its own group)
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // A hung run keeps its default exitStatus and signal, since its status comes from the kill.
  if (!r.hung && WIFEXITED(status))
    r.exitStatus = WEXITSTATUS(status);
  if (!r.hung && WIFSIGNALED(status))
    r.signal = WTERMSIG(status);
  if (!out_.empty())
    r.out = ReadFile(out_);
  r.err = ReadFile(err_);
  return r;
}

// Runs body in a forked child with stderr sent to errPath. body's return value becomes the exit
// status.
HostOutcome RunInChild(const fs::path &errPath, const std::function<int()> &body) {
  HostOutcome r;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return r;
  }
  if (child == 0) {
    if (!std::freopen(errPath.c_str(), "w", stderr))
      _exit(126);
    const int result = body();
    std::fflush(nullptr);
    _exit(result);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "waitpid failed";
    return r;
  }
  if (WIFEXITED(status))
    r.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    r.signal = WTERMSIG(status);
  r.err = ReadFile(errPath);
  return r;
}

bool WaitForFile(const fs::path &path, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The runtime folder gets owner-only access. Its path is given to the command as XDG_RUNTIME_DIR.
HostTestBase::HostTestBase() {
  home = tmp.Dir("home");
  data = tmp.Dir("data");
  scripts = tmp.Dir("data/Scripts");
  runtime = tmp.Dir("run");
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  tmp.Dir("config");
  tmp.Dir("cache");
  tmp.Dir("work");
  doc = tmp.File("docs/a b.txt", "hello");
}

// Writes a /bin/sh script under Scripts/Encoders, making any parent folders such as More, and sets
// its permissions to owner_all so it can be run.
fs::path HostTestBase::Encoder(const std::string &rel, const std::string &body) const {
  fs::path p = scripts / "Encoders" / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

HostLaunch HostTestBase::Launch(std::vector<std::string> args) const {
  HostLaunch launch;
  launch.args = {"--plugin", QL_PLUGIN_DIR};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  // PATH falls back to /usr/bin:/bin when the test's environment has none; every other variable
  // points inside the temporary folder.
  const char *path = std::getenv("PATH");
  launch.env = {
      {"PATH", path ? path : "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", data.string()},
      {"XDG_CONFIG_HOME", (tmp.path() / "config").string()},
      {"XDG_CACHE_HOME", (tmp.path() / "cache").string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"TMPDIR", tmp.path().string()},
  };
  return launch;
}

HostOutcome HostTestBase::Run(const HostLaunch &launch, double seconds) const {
  return HostProcess(launch, tmp.path() / "work").Finish(seconds);
}

// A final line without a newline is still returned, and a trailing newline adds no empty line.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

HostOutcome RunConfined(HostLaunch launch, const fs::path &work, const Confinement &confinement, double seconds) {
  launch.confinement = confinement;
  return HostProcess(launch, work).Finish(seconds);
}

// Returns nullopt unless running as root. The folder and everything below it are given to the user
// with lchown, so links themselves are changed rather than what they lead to.
std::optional<HostOutcome> RunAsUnprivilegedUser(const HostLaunch &launch, const fs::path &folder,
                                                 double seconds) {
  const Confinement user;
  if (geteuid() != 0)
    return std::nullopt;
  std::error_code ec;
  if (lchown(folder.c_str(), user.uid, user.gid) != 0)
    return std::nullopt;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (lchown(it->path().c_str(), user.uid, user.gid) != 0)
      return std::nullopt;
  HostOutcome r = RunConfined(launch, folder, user, seconds);
  // Status 125 comes from the child's own confinement failure, so the run says nothing about the
  // command.
  if (!r.hung && r.exitStatus == 125)
    return std::nullopt;
  return r;
}

} // namespace qltest

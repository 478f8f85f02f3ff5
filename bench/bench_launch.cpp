// Starting many encoder runs must not slow down while earlier runs are
// still going: `quillomat open -j 2000` over 2,000 files, timed until the
// command returns (it returns once the last run has started), with an
// encoder that sleeps 30 s beside its anchor, an encoder that exits at once.
// The sleeping runs are ended after each timing (the command's process
// group is killed).
//
//   build/bench/bench_launch --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 2000;

std::string gRoot;
std::vector<std::string> gFiles;

void MakeHome() {
  char templ[] = "/tmp/qlbench-launch.XXXXXX";
  gRoot = mkdtemp(templ);
  for (const char *dir : {"home", "data/Scripts/Encoders", "run", "docs"})
    fs::create_directories(gRoot + "/" + dir);
  fs::permissions(gRoot + "/run", fs::perms::owner_all, fs::perm_options::replace);
  // Both encoders start one program after the shell, so that the runs cost
  // the machine the same to start.
  std::ofstream(gRoot + "/data/Scripts/Encoders/Quick") << "#!/bin/sh\nexec true\n";
  std::ofstream(gRoot + "/data/Scripts/Encoders/Sleep") << "#!/bin/sh\nexec sleep 30\n";
  for (const char *name : {"Quick", "Sleep"})
    fs::permissions(gRoot + "/data/Scripts/Encoders/" + name, fs::perms::owner_all);
  for (int i = 0; i < kRuns; ++i) {
    gFiles.push_back(gRoot + "/docs/f" + std::to_string(i));
    std::ofstream(gFiles.back()) << "x";
  }
}

// Runs the command in a process group of its own and returns its process
// ID (the group's), once it has ended; the seconds it took go to SECONDS.
pid_t OpenAll(const char *encoder, double &seconds) {
  std::vector<std::string> args = {QL_HOST_PATH, "--plugin", QL_PLUGIN_DIR, "open", "-j", std::to_string(kRuns),
                                   encoder};
  args.insert(args.end(), gFiles.begin(), gFiles.end());
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + gRoot + "/home",
                                  "XDG_DATA_HOME=" + gRoot + "/data", "XDG_RUNTIME_DIR=" + gRoot + "/run",
                                  "XDG_CONFIG_HOME=" + gRoot + "/home", "XDG_CACHE_HOME=" + gRoot + "/home"};
  std::vector<char *> envp;
  for (std::string &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);
  int status = 0;
  waitpid(pid, &status, 0);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return pid;
}

void BM_StartRuns(benchmark::State &state, const char *encoder) {
  if (gRoot.empty())
    MakeHome();
  for (auto _ : state) {
    double seconds = 0;
    const pid_t group = OpenAll(encoder, seconds);
    state.SetIterationTime(seconds);
    // End the runs still going, and give the system a moment to take them.
    state.PauseTiming();
    kill(-group, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    state.ResumeTiming();
  }
  state.counters["runs"] = kRuns;
}

BENCHMARK_CAPTURE(BM_StartRuns, exit_at_once, "Quick")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartRuns, sleep_30s, "Sleep")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gRoot.empty())
    fs::remove_all(gRoot);
  return 0;
}

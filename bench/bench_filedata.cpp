// Inserting 1 MiB at the start of a 50 MiB file with FSShiftData, beside a
// plain read/write copy of the same 50 MiB file to another file, in the
// same run. Both move the same bytes through the page cache; the shift
// must stay within 1.5 times the copy's time and use at most 8 MiB of
// memory beyond what the process had (the growth of the peak resident
// size over the shift's runs is reported as extra_rss_MiB; the page cache
// is not part of it).
//
// Before anything is timed, one shift and one copy are checked in a child
// process (so that the check's buffers stay out of the resident-size
// figure): the shifted file must hold the original 50 MiB 1 MiB further
// on, and the copy the original 50 MiB. The two results differ on purpose
// (the shift moves bytes within its file, the copy writes another file);
// what is checked is that each moved the same 50 MiB intact. Otherwise the
// program says what differs and exits with status 1.
//
//   build/bench/bench_filedata [--benchmark_repetitions=3]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/files/Forks.h"
#include "platform/memory/Memory.h"
#include "toolbox/files/FileToolbox.h"

namespace fs = std::filesystem;

namespace {

constexpr SInt32 kFileSize = 50 << 20;
constexpr SInt32 kInsert = 1 << 20;
constexpr size_t kCopyPiece = 1 << 20;
std::string gDir, gFile, gCopy;

// The files' bytes: one 1 MiB piece over and over.
char PatternByte(size_t offset) { return char((offset % kCopyPiece) * 131 + 7); }

void MakeFiles() {
  char templ[] = "/tmp/qlbench-filedata.XXXXXX";
  gDir = mkdtemp(templ);
  gFile = gDir + "/data";
  gCopy = gDir + "/copy";
  std::vector<char> piece(kCopyPiece);
  for (size_t i = 0; i < piece.size(); ++i)
    piece[i] = PatternByte(i);
  for (const std::string &path : {gFile, gCopy}) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    for (SInt32 done = 0; done < kFileSize; done += SInt32(piece.size()))
      if (::write(fd, piece.data(), piece.size()) != ssize_t(piece.size()))
        std::abort();
    ::close(fd);
  }
}

long MaxRssKiB() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_FSShiftData_Insert1MiB(benchmark::State &state) {
  FSRef ref;
  SInt16 fork;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(gFile.c_str()), &ref, nullptr) != noErr ||
      FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork) != noErr) {
    state.SkipWithError("no file");
    return;
  }
  const long rssBefore = MaxRssKiB();
  for (auto _ : state) {
    if (FSShiftData(0, fork, 0, kInsert) != noErr) {
      state.SkipWithError("FSShiftData failed");
      break;
    }
    state.PauseTiming();
    SetEOF(fork, kFileSize); // back to 50 MiB for the next round
    state.ResumeTiming();
  }
  FSClose(fork);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
  state.counters["extra_rss_MiB"] = double(MaxRssKiB() - rssBefore) / 1024.0;
}

// The anchor: read the 50 MiB file and write it over another file, in 1 MiB
// pieces, with plain read and write calls.
void PlainReadWriteCopy(std::vector<char> &piece) {
  int in = ::open(gFile.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(gCopy.c_str(), O_WRONLY | O_CLOEXEC);
  for (;;) {
    ssize_t n = ::read(in, piece.data(), piece.size());
    if (n <= 0)
      break;
    if (::write(out, piece.data(), size_t(n)) != n)
      std::abort();
  }
  ::close(in);
  ::close(out);
}

void BM_PlainReadWriteCopy(benchmark::State &state) {
  std::vector<char> piece(kCopyPiece);
  for (auto _ : state)
    PlainReadWriteCopy(piece);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

// "" when the file at path holds the pattern's first kFileSize bytes from
// offset `from` to its end, otherwise what differs.
std::string CheckHoldsPattern(const std::string &path, off_t from) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return path + ": " + std::strerror(errno);
  std::vector<char> piece(64 << 10);
  std::string difference;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size != from + kFileSize)
    difference = path + " holds " + std::to_string(size) + " bytes, not " + std::to_string(from + kFileSize);
  for (off_t done = 0; difference.empty() && done < kFileSize; done += off_t(piece.size())) {
    if (::pread(fd, piece.data(), piece.size(), from + done) != ssize_t(piece.size()))
      difference = path + ": short read at " + std::to_string(from + done);
    for (size_t i = 0; difference.empty() && i < piece.size(); ++i)
      if (piece[i] != PatternByte(size_t(done) + i))
        difference = path + ": byte " + std::to_string(from + done + off_t(i)) + " differs";
  }
  ::close(fd);
  return difference;
}

// One shift and one copy, each checked; "" when both hold the original bytes.
std::string CheckShiftAndCopy() {
  FSRef ref;
  SInt16 fork;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(gFile.c_str()), &ref, nullptr) != noErr ||
      FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork) != noErr)
    return "no file";
  OSErr err = FSShiftData(0, fork, 0, kInsert);
  std::string difference = err == noErr ? CheckHoldsPattern(gFile, kInsert) : "FSShiftData: " + std::to_string(err);
  SetEOF(fork, kFileSize);
  FSClose(fork);
  if (!difference.empty())
    return "the shift: " + difference;
  // The shift leaves the first 1 MiB as it was, so the file holds the
  // pattern again (it repeats every 1 MiB), as every timed round finds it.
  if (difference = CheckHoldsPattern(gFile, 0); !difference.empty())
    return "after the shift: " + difference;
  std::vector<char> piece(kCopyPiece);
  PlainReadWriteCopy(piece);
  if (difference = CheckHoldsPattern(gCopy, 0); !difference.empty())
    return "the copy: " + difference;
  return "";
}

// Runs the check in a child process; true when it found nothing amiss.
bool ShiftAndCopyAgree() {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string difference = CheckShiftAndCopy();
    if (!difference.empty())
      std::fprintf(stderr, "bench_filedata: %s\n", difference.c_str());
    std::fflush(nullptr);
    ::_exit(difference.empty() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The shift runs first, so the anchor's buffer cannot hide in its
// resident-size figure.
BENCHMARK(BM_FSShiftData_Insert1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadWriteCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  MakeFiles();
  benchmark::Initialize(&argc, argv);
  const bool agree = ShiftAndCopyAgree();
  if (agree)
    benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(gDir);
  return agree ? 0 : 1;
}

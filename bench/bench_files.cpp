// Folder walk: FSIterateFolder over a generated tree of 100,000 files in
// 1,000 folders, beside nftw over the same tree in the same run. Before
// anything is timed, the walk must report the same folders and files as
// nftw (nftw also reports the root, which is left out); otherwise the
// program says what differs and exits with status 1.
//
//   build/bench/bench_files [--benchmark_repetitions=5]
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchChecks.h"
#include "platform/files/Files.h"
#include "platform/testing/PlatformTesting.h"
#include "toolbox/files/FileToolbox.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGroups = 10;
constexpr int kFoldersPerGroup = 100;
constexpr int kFilesPerFolder = 100;
std::string gRoot;

void MakeTree() {
  char templ[] = "/tmp/qlbench.XXXXXX";
  gRoot = mkdtemp(templ);
  for (int g = 0; g < kGroups; ++g) {
    for (int f = 0; f < kFoldersPerGroup; ++f) {
      std::string dir = gRoot + "/group" + std::to_string(g) + "/folder" + std::to_string(f);
      fs::create_directories(dir);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        std::string file = dir + "/file" + std::to_string(i) + ".dat";
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ::close(fd);
      }
    }
  }
  ::sync();
}

long MaxRssKiB() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

SInt32 CountItem(void *user, CInfoPBRec *) {
  ++*static_cast<long *>(user);
  return 0;
}

void BM_FSIterateFolder(benchmark::State &state) {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(gRoot.c_str()), &ref, nullptr) != noErr) {
    state.SkipWithError("no tree");
    return;
  }
  long items = 0;
  long rssBefore = MaxRssKiB();
  for (auto _ : state) {
    items = 0;
    OSStatus err = FSRefIterateFolder(&ref, 0, 0, CountItem, &items);
    if (err != noErr)
      state.SkipWithError("walk failed");
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = double(items);
  state.counters["cached_listings"] = PlatformCachedListingCount();
  state.counters["directory_ids"] = PlatformDirectoryIDCount();
  state.counters["max_rss_growth_KiB"] = double(MaxRssKiB() - rssBefore);
}

long gNftwItems;
int CountEntry(const char *, const struct stat *, int, struct FTW *) {
  ++gNftwItems;
  return 0;
}

void BM_nftw(benchmark::State &state) {
  for (auto _ : state) {
    gNftwItems = 0;
    nftw(gRoot.c_str(), CountEntry, 64, FTW_PHYS);
    benchmark::DoNotOptimize(gNftwItems);
  }
  state.counters["items"] = double(gNftwItems - 1); // nftw also reports the root
}

BENCHMARK(BM_nftw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FSIterateFolder)->Unit(benchmark::kMillisecond);

// Items as "folder NAME" or "file NAME" (the tree's names are ASCII, the
// same bytes in the catalog's Mac Roman names and on disk).
using Listing = std::vector<std::string>;

SInt32 ListItem(void *user, CInfoPBRec *pb) {
  const unsigned char *name = pb->hFileInfo.ioNamePtr;
  const bool folder = (pb->hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
  static_cast<Listing *>(user)->push_back((folder ? "folder " : "file ") +
                                          std::string(reinterpret_cast<const char *>(name + 1), name[0]));
  return 0;
}

Listing gNftwListing;
int ListEntry(const char *path, const struct stat *, int type, struct FTW *ftw) {
  if (ftw->level > 0)
    gNftwListing.push_back((type == FTW_D ? "folder " : "file ") + std::string(path + ftw->base));
  return 0;
}

// "" when one walk and nftw report the same items, otherwise what differs.
std::string CompareWalks() {
  FSRef ref;
  Listing walk;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(gRoot.c_str()), &ref, nullptr) != noErr)
    return "no tree";
  if (OSStatus err = FSRefIterateFolder(&ref, 0, 0, ListItem, &walk); err != noErr)
    return "the walk failed with " + std::to_string(err);
  gNftwListing.clear();
  nftw(gRoot.c_str(), ListEntry, 64, FTW_PHYS);
  return qlbench::ListingDifference(walk, gNftwListing, "FSIterateFolder reported", "nftw");
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  MakeTree();
  const std::string difference = CompareWalks();
  if (difference.empty())
    benchmark::RunSpecifiedBenchmarks();
  else
    std::fprintf(stderr, "bench_files: the walk and nftw differ: %s\n", difference.c_str());
  benchmark::Shutdown();
  fs::remove_all(gRoot);
  return difference.empty() ? 0 : 1;
}

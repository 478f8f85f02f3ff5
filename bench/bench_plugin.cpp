// The menu must appear without a visible pause: ExamineContext plus
// PostMenuCleanup over an "Encoders" tree of 2,000 entries (warm cache),
// beside a plain nftw listing of the same tree in the same run. Before
// anything is timed, the examination's listing of the tree must name the
// same items as nftw (nftw also reports the root, which is left out);
// otherwise the program says what differs and exits with status 1.
//
//   build/bench/bench_plugin --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchChecks.h"
#include "platform/aliases/Aliases.h"
#include "platform/files/Files.h"
#include "platform/files/Folders.h"
#include "platform/memory/Memory.h"
#include "plugin/QuillomatPlugIn.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;
std::string gEncoders;

void MakeTree() {
  char templ[] = "/tmp/qlbench-plugin.XXXXXX";
  gRoot = mkdtemp(templ);
  gEncoders = gRoot + "/Scripts/Encoders";
  // 2,000 entries: 40 folders of 49 encoders, plus the folders themselves.
  for (int f = 0; f < 40; ++f) {
    std::string dir = gEncoders + "/Group " + std::to_string(f);
    fs::create_directories(dir);
    for (int i = 0; i < 49; ++i) {
      std::string file = dir + "/Encoder " + std::to_string(i);
      int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0755);
      ::close(fd);
    }
  }
  std::ofstream(gRoot + "/selected.txt") << "x";
}

ContextualMenuInterfaceStruct **LoadPlugIn() {
  const char *dir = QL_PLUGIN_DIR;
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(dir),
                                                         CFIndex(std::strlen(dir)), true);
  CFBundleRef bundle = CFBundleCreate(nullptr, url);
  CFRelease(url);
  if (bundle == nullptr || !CFBundleLoadExecutable(bundle))
    return nullptr;
  return static_cast<ContextualMenuInterfaceStruct **>(PlugInFactory(nullptr, kContextualMenuTypeID));
}

// The context a host hands the plug-in: one selected file, as an alias.
void MakeContext(AEDescList *context) {
  AECreateList(nullptr, 0, false, context);
  FSRef ref;
  std::string selected = gRoot + "/selected.txt";
  FSPathMakeRef(reinterpret_cast<const UInt8 *>(selected.c_str()), &ref, nullptr);
  AliasHandle alias;
  FSNewAlias(nullptr, &ref, &alias);
  AEPutPtr(context, 0, typeAlias, *alias, GetHandleSize(reinterpret_cast<Handle>(alias)));
  DisposeHandle(reinterpret_cast<Handle>(alias));
}

void BM_ExamineAndCleanup(benchmark::State &state) {
  PlatformSetFolderPath(kScriptsFolderType, (gRoot + "/Scripts").c_str());
  auto menu = LoadPlugIn();
  if (menu == nullptr) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  AEDescList context;
  MakeContext(&context);
  SInt32 entries = 0;
  for (auto _ : state) {
    AEDescList commands;
    AECreateList(nullptr, 0, false, &commands);
    (*menu)->ExamineContext(menu, &context, &commands);
    entries = gAppFSRefsHandle ? GetHandleSize(gAppFSRefsHandle) / SInt32(sizeof(FSRef)) : 0;
    (*menu)->PostMenuCleanup(menu);
    AEDisposeDesc(&commands);
  }
  state.counters["listed"] = entries;
  AEDisposeDesc(&context);
  (*menu)->Release(menu);
}

long gCount;
int Count(const char *, const struct stat *, int, struct FTW *) {
  ++gCount;
  return 0;
}

void BM_nftw(benchmark::State &state) {
  for (auto _ : state) {
    gCount = 0;
    nftw(gEncoders.c_str(), Count, 32, FTW_PHYS);
  }
  state.counters["listed"] = double(gCount - 1);
}

BENCHMARK(BM_nftw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExamineAndCleanup)->Unit(benchmark::kMillisecond);

std::vector<std::string> gNftwPaths;
int ListPath(const char *path, const struct stat *, int, struct FTW *ftw) {
  if (ftw->level > 0)
    gNftwPaths.emplace_back(path);
  return 0;
}

// The paths of the items one examination lists, beside those nftw finds:
// "" when they are the same, otherwise what differs.
std::string CompareListings() {
  PlatformSetFolderPath(kScriptsFolderType, (gRoot + "/Scripts").c_str());
  auto menu = LoadPlugIn();
  if (menu == nullptr)
    return "the plug-in did not load";
  AEDescList context, commands;
  MakeContext(&context);
  AECreateList(nullptr, 0, false, &commands);
  (*menu)->ExamineContext(menu, &context, &commands);
  std::vector<std::string> listed;
  const SInt32 count = gAppFSRefsHandle ? GetHandleSize(gAppFSRefsHandle) / SInt32(sizeof(FSRef)) : 0;
  for (SInt32 i = 0; i < count; ++i) {
    UInt8 path[4096];
    const FSRef *ref = reinterpret_cast<const FSRef *>(*gAppFSRefsHandle) + i;
    listed.emplace_back(FSRefMakePath(ref, path, sizeof path) == noErr ? reinterpret_cast<char *>(path)
                                                                        : "(no path)");
  }
  (*menu)->PostMenuCleanup(menu);
  AEDisposeDesc(&commands);
  AEDisposeDesc(&context);
  (*menu)->Release(menu);

  gNftwPaths.clear();
  nftw(gEncoders.c_str(), ListPath, 32, FTW_PHYS);
  return qlbench::ListingDifference(listed, gNftwPaths, "the examination listed", "nftw");
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  MakeTree();
  const std::string difference = CompareListings();
  if (difference.empty())
    benchmark::RunSpecifiedBenchmarks();
  else
    std::fprintf(stderr, "bench_plugin: the plug-in and nftw differ: %s\n", difference.c_str());
  benchmark::Shutdown();
  fs::remove_all(gRoot);
  return difference.empty() ? 0 : 1;
}

// Memory helpers beside their anchors, on the same work in the same binary.
// Each pair is named <Group>/<what runs>, the library first:
//   Pool/MemAllocate+MemFree  vs Pool/malloc+free
//              1M blocks of 48 bytes allocated, then released, 10 rounds per
//              iteration. Both allocators keep their memory between
//              iterations (the pool lives for the whole benchmark, as
//              malloc's heap does), and both are warmed by the check run.
//   Fill/BlockFill             vs Fill/memset, 1 MiB, one-byte pattern
//   Compare/BlockCompare       vs Compare/memcmp, 1 MiB of equal bytes
//   Reverse/BlockReverse       vs Reverse/SwapWordsLoop (eight bytes from
//              each end, byte-swapped, per step) and Reverse/std::reverse,
//              1 MiB
// Before timing, every benchmark runs the library and its anchor once on the
// same input and compares what they produce; a difference skips the
// benchmark with an error and makes the program exit with status 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "toolbox/memory/MemoryToolbox.h"

namespace {

constexpr size_t kBlocks = 1 << 20;
constexpr ByteCount kBlockSize = 48;
constexpr int kRounds = 10;
constexpr size_t kMiB = 1 << 20;

bool gMismatch = false;

// False (and the benchmark skipped, the run failed) when the library and its
// anchor disagree.
bool Agree(benchmark::State &state, bool same, const char *what) {
  if (same)
    return true;
  gMismatch = true;
  std::fprintf(stderr, "the library and its anchor disagree: %s\n", what);
  state.SkipWithError(what);
  return false;
}

// One set of buffers for every benchmark, so that a library function and its
// anchor work on the very same memory (separately allocated buffers land at
// different alignments and in different kinds of memory from one run to the
// next, which moves the results more than the code does).
struct Buffers {
  unsigned char *a;
  unsigned char *b;
  std::vector<void *> blocks;
  Buffers() : blocks(kBlocks) {
    a = static_cast<unsigned char *>(std::aligned_alloc(4096, 2 * kMiB + 4096));
    b = a + kMiB + 64; // a and b not a multiple of 4 KiB apart
    std::memset(a, 0x33, 2 * kMiB + 4096);
  }
};

Buffers &Shared() {
  static Buffers *buffers = new Buffers;
  return *buffers;
}

// Distinct bytes, so that a reversal or a fill that goes wrong shows.
void Scribble(unsigned char *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<unsigned char>(i * 7 + i / 251);
}

// The blocks do not overlap: each has all its bytes to itself.
bool Disjoint(std::vector<void *> blocks) {
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 0; i + 1 < blocks.size(); ++i)
    if (static_cast<char *>(blocks[i + 1]) - static_cast<char *>(blocks[i]) < ptrdiff_t(kBlockSize))
      return false;
  return blocks.empty() || blocks.front() != nullptr;
}

// Takes every block through allocate, writes all its bytes, checks that no
// two overlap and releases them: the same result from both allocators, and
// the same warm start for the timed rounds.
template <typename Allocate, typename Release>
bool AllocatesDisjointBlocks(std::vector<void *> &blocks, Allocate allocate, Release release) {
  for (void *&b : blocks)
    if ((b = allocate()) == nullptr)
      return false;
  for (void *b : blocks)
    std::memset(b, 0x5C, kBlockSize);
  const bool disjoint = Disjoint(blocks);
  for (void *b : blocks)
    release(b);
  return disjoint;
}

void Pool_MemAllocate(benchmark::State &state) {
  std::vector<void *> &blocks = Shared().blocks;
  FixedSizeBlockMemAllocator *pool = nullptr;
  if (FixedSizeBlockMemAllocatorNew(kBlockSize, 0, 0, &pool) != noErr) {
    Agree(state, false, "no pool");
    return;
  }
  auto ref = reinterpret_cast<MemAllocatorRef>(pool);
  const bool same = AllocatesDisjointBlocks(
      blocks,
      [ref] {
        Ptr b = nullptr;
        return MemAllocate(ref, 0, kBlockSize, &b) == noErr ? b : nullptr;
      },
      [ref](void *b) { MemFree(ref, 0, static_cast<Ptr>(b)); });
  if (Agree(state, same, "pool blocks missing or overlapping")) {
    for (auto _ : state) {
      for (int round = 0; round < kRounds; ++round) {
        for (void *&b : blocks)
          if (MemAllocate(ref, 0, kBlockSize, reinterpret_cast<Ptr *>(&b)) != noErr)
            std::abort();
        benchmark::DoNotOptimize(blocks.data());
        for (void *b : blocks)
          MemFree(ref, 0, static_cast<Ptr>(b));
      }
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRounds * kBlocks);
  }
  FixedSizeBlockMemAllocatorDispose(pool);
}

void Pool_Malloc(benchmark::State &state) {
  std::vector<void *> &blocks = Shared().blocks;
  const bool same = AllocatesDisjointBlocks(
      blocks, [] { return std::malloc(kBlockSize); }, [](void *b) { std::free(b); });
  if (!Agree(state, same, "malloc blocks missing or overlapping"))
    return;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (void *&b : blocks)
        if ((b = std::malloc(kBlockSize)) == nullptr)
          std::abort();
      benchmark::DoNotOptimize(blocks.data());
      for (void *b : blocks)
        std::free(b);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRounds * kBlocks);
}

void Fill_BlockFill(benchmark::State &state) {
  Buffers &s = Shared();
  const unsigned char pattern = 0x5A;
  Scribble(s.a, kMiB);
  Scribble(s.b, kMiB);
  BlockFill(&pattern, 1, s.a, UInt32(kMiB));
  std::memset(s.b, 0x5A, kMiB);
  if (!Agree(state, std::memcmp(s.a, s.b, kMiB) == 0, "filled bytes differ"))
    return;
  for (auto _ : state) {
    BlockFill(&pattern, 1, s.a, UInt32(kMiB));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMiB);
}

void Fill_Memset(benchmark::State &state) {
  Buffers &s = Shared();
  const unsigned char pattern = 0x5A;
  Scribble(s.a, kMiB);
  Scribble(s.b, kMiB);
  std::memset(s.a, 0x5A, kMiB);
  BlockFill(&pattern, 1, s.b, UInt32(kMiB));
  if (!Agree(state, std::memcmp(s.a, s.b, kMiB) == 0, "filled bytes differ"))
    return;
  for (auto _ : state) {
    std::memset(s.a, 0x5A, kMiB);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMiB);
}

// Both answer alike for equal blocks and for blocks that differ in their
// last byte; the timed blocks are equal, so both compare every byte.
bool CompareAgrees(Buffers &s) {
  std::memset(s.a, 0x33, kMiB);
  std::memset(s.b, 0x33, kMiB);
  const bool equalAgrees = bool(BlockCompare(UInt32(kMiB), s.a, s.b)) == (std::memcmp(s.a, s.b, kMiB) == 0);
  s.b[kMiB - 1] = 0x34;
  const bool differentAgrees = bool(BlockCompare(UInt32(kMiB), s.a, s.b)) == (std::memcmp(s.a, s.b, kMiB) == 0);
  s.b[kMiB - 1] = 0x33;
  return equalAgrees && differentAgrees;
}

void Compare_BlockCompare(benchmark::State &state) {
  Buffers &s = Shared();
  if (!Agree(state, CompareAgrees(s), "equality answers differ"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BlockCompare(UInt32(kMiB), s.a, s.b));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMiB);
}

void Compare_Memcmp(benchmark::State &state) {
  Buffers &s = Shared();
  if (!Agree(state, CompareAgrees(s), "equality answers differ"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcmp(s.a, s.b, kMiB));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMiB);
}

// The plain word loop: eight bytes from each end per step, byte-swapped,
// stored at the other end; the middle byte by byte.
[[gnu::noinline]] void SwapWordsLoop(unsigned char *block, size_t length) {
  unsigned char *lo = block;
  unsigned char *hi = block + length;
  while (hi - lo >= 16) {
    uint64_t a, b;
    std::memcpy(&a, lo, 8);
    std::memcpy(&b, hi - 8, 8);
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
    std::memcpy(lo, &b, 8);
    std::memcpy(hi - 8, &a, 8);
    lo += 8;
    hi -= 8;
  }
  while (lo + 1 < hi)
    std::swap(*lo++, *--hi);
}

[[gnu::noinline]] void StdReverse(unsigned char *block, size_t length) { std::reverse(block, block + length); }

// BlockReverse and the anchor give the same bytes on an odd-length block
// and on the timed one.
bool ReverseAgrees(Buffers &s, void (*anchor)(unsigned char *, size_t)) {
  for (size_t n : {kMiB - 37, kMiB}) {
    Scribble(s.a, n);
    Scribble(s.b, n);
    BlockReverse(s.a, UInt32(n));
    anchor(s.b, n);
    if (std::memcmp(s.a, s.b, n) != 0)
      return false;
  }
  return true;
}

void Reverse_BlockReverse(benchmark::State &state) {
  Buffers &s = Shared();
  if (!Agree(state, ReverseAgrees(s, SwapWordsLoop) && ReverseAgrees(s, StdReverse), "reversed bytes differ"))
    return;
  for (auto _ : state) {
    BlockReverse(s.a, UInt32(kMiB));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMiB);
}

void Reverse_Anchor(benchmark::State &state, void (*anchor)(unsigned char *, size_t)) {
  Buffers &s = Shared();
  if (!Agree(state, ReverseAgrees(s, anchor), "reversed bytes differ"))
    return;
  for (auto _ : state) {
    anchor(s.a, kMiB);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMiB);
}

} // namespace

BENCHMARK(Pool_MemAllocate)->Name("Pool/MemAllocate+MemFree")->Unit(benchmark::kMillisecond);
BENCHMARK(Pool_Malloc)->Name("Pool/malloc+free")->Unit(benchmark::kMillisecond);
BENCHMARK(Fill_BlockFill)->Name("Fill/BlockFill");
BENCHMARK(Fill_Memset)->Name("Fill/memset");
BENCHMARK(Compare_BlockCompare)->Name("Compare/BlockCompare");
BENCHMARK(Compare_Memcmp)->Name("Compare/memcmp");
BENCHMARK(Reverse_BlockReverse)->Name("Reverse/BlockReverse");
BENCHMARK_CAPTURE(Reverse_Anchor, SwapWordsLoop, SwapWordsLoop)->Name("Reverse/SwapWordsLoop");
BENCHMARK_CAPTURE(Reverse_Anchor, StdReverse, StdReverse)->Name("Reverse/std::reverse");

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gMismatch ? 1 : 0;
}

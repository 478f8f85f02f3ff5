// Packing and byte-order swapping beside their hand-written anchors. Each
// pair is named <Group>/<what runs>, the library first:
//
//   Swap32/EndianSwapMemory32Bit  vs  Swap32/bswap32Loop (a plain
//                                     __builtin_bswap32 loop) and
//                                     Swap32/bswap32LoopAvx2 (the same loop
//                                     compiled for AVX2 and vectorised; run
//                                     only where the CPU has AVX2), 1 MiB
//   Pack10/PackData               vs  Pack10/ByHand: a 10-field record, the
//                                     same bytes written with shifts and a
//                                     memcpy by a hand-written function
//
// Before timing, every benchmark runs the library and its anchor once on the
// same input and compares what they produce; a difference skips the
// benchmark with an error and makes the program exit with status 1.
//
// Run (one line):
//   build/bench/bench_packing --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "toolbox/memory/PackingAndByteOrder.h"

namespace {

bool gMismatch = false;

// False (and the benchmark skipped, the run failed) when the library and its
// anchor disagree.
bool Agree(benchmark::State &state, bool same, const char *what) {
  if (same) return true;
  gMismatch = true;
  std::fprintf(stderr, "the library and its anchor disagree: %s\n", what);
  state.SkipWithError(what);
  return false;
}

constexpr std::size_t kSwapBytes = 1 << 20;

std::vector<std::uint32_t> SwapBuffer() {
  std::vector<std::uint32_t> v(kSwapBytes / 4);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint32_t(i * 2654435761u);
  return v;
}

__attribute__((noinline)) void Bswap32Loop(std::uint32_t *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = __builtin_bswap32(p[i]);
}

// The same loop for AVX2. GCC vectorises loops at -O2 only when that needs
// no remainder loop, so the attribute asks for the vectoriser that -O3 runs.
#if defined(__x86_64__) && defined(__GNUC__)
#define QL_HAVE_AVX2_ANCHOR 1
#if defined(__clang__)
#define QL_VECTORISE
#else
#define QL_VECTORISE optimize("tree-loop-vectorize", "vect-cost-model=dynamic")
#endif
__attribute__((noinline, target("avx2"), QL_VECTORISE)) void Bswap32LoopAvx2(std::uint32_t *p,
                                                                              std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = __builtin_bswap32(p[i]);
}
#endif

// The library and the anchor give the same words, on the timed buffer and
// on one with a tail of 1 to 3 bytes left alone.
bool SwapAgrees(void (*anchor)(std::uint32_t *, std::size_t)) {
  for (std::size_t tail : {0, 3}) {
    auto a = SwapBuffer(), b = SwapBuffer();
    const std::size_t words = tail == 0 ? b.size() : b.size() - 1;
    EndianSwapMemory32Bit(UInt32(words * 4 + tail), a.data());
    anchor(b.data(), words);
    if (a != b) return false;
  }
  return true;
}

void Swap32_Library(benchmark::State &state) {
  bool same = SwapAgrees(Bswap32Loop);
#if QL_HAVE_AVX2_ANCHOR
  if (__builtin_cpu_supports("avx2")) same = same && SwapAgrees(Bswap32LoopAvx2);
#endif
  if (!Agree(state, same, "swapped words differ")) return;
  auto buffer = SwapBuffer();
  for (auto _ : state) {
    EndianSwapMemory32Bit(UInt32(kSwapBytes), buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSwapBytes));
}
BENCHMARK(Swap32_Library)->Name("Swap32/EndianSwapMemory32Bit");

void Swap32_Anchor(benchmark::State &state, void (*anchor)(std::uint32_t *, std::size_t)) {
  if (!Agree(state, SwapAgrees(anchor), "swapped words differ")) return;
  auto buffer = SwapBuffer();
  for (auto _ : state) {
    anchor(buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSwapBytes));
}
BENCHMARK_CAPTURE(Swap32_Anchor, Loop, Bswap32Loop)->Name("Swap32/bswap32Loop");

#if QL_HAVE_AVX2_ANCHOR
void Swap32_AnchorAvx2(benchmark::State &state) {
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("this CPU has no AVX2");
    return;
  }
  Swap32_Anchor(state, Bswap32LoopAvx2);
}
BENCHMARK(Swap32_AnchorAvx2)->Name("Swap32/bswap32LoopAvx2");
#endif

// A 10-field record: a frame-like header of integers in both byte orders,
// 24-bit sizes and a 16-byte identifier. 40 bytes packed.
struct Record {
  std::uint32_t id;        // w
  std::uint32_t size;      // w
  std::uint16_t flags;     // h
  std::uint16_t count;     // H
  std::uint8_t version;    // b
  std::uint8_t revision;   // b
  std::uint32_t offset;    // t
  std::uint32_t length;    // T
  std::uint32_t checksum;  // W
  std::uint8_t name[16];   // n
};
constexpr const char *kRecordFormat = "wwhHbbtTWn";
constexpr std::size_t kRecordBytes = 4 + 4 + 2 + 2 + 1 + 1 + 3 + 3 + 4 + 16;

Record MakeRecord() {
  Record r{0x49443320, 0x00012345, 0xA0B0, 0x0102, 3, 0, 0x123456, 0x654321, 0xDEADBEEF, {}};
  std::memcpy(r.name, "identifier-16byt", 16);
  return r;
}

__attribute__((noinline)) std::size_t PackByHand(std::uint8_t *p, const Record &r) {
  p[0] = std::uint8_t(r.id >> 24);
  p[1] = std::uint8_t(r.id >> 16);
  p[2] = std::uint8_t(r.id >> 8);
  p[3] = std::uint8_t(r.id);
  p[4] = std::uint8_t(r.size >> 24);
  p[5] = std::uint8_t(r.size >> 16);
  p[6] = std::uint8_t(r.size >> 8);
  p[7] = std::uint8_t(r.size);
  p[8] = std::uint8_t(r.flags >> 8);
  p[9] = std::uint8_t(r.flags);
  p[10] = std::uint8_t(r.count);
  p[11] = std::uint8_t(r.count >> 8);
  p[12] = r.version;
  p[13] = r.revision;
  p[14] = std::uint8_t(r.offset >> 16);
  p[15] = std::uint8_t(r.offset >> 8);
  p[16] = std::uint8_t(r.offset);
  p[17] = std::uint8_t(r.length);
  p[18] = std::uint8_t(r.length >> 8);
  p[19] = std::uint8_t(r.length >> 16);
  p[20] = std::uint8_t(r.checksum);
  p[21] = std::uint8_t(r.checksum >> 8);
  p[22] = std::uint8_t(r.checksum >> 16);
  p[23] = std::uint8_t(r.checksum >> 24);
  std::memcpy(p + 24, r.name, sizeof r.name);
  return 24 + sizeof r.name;
}

SInt32 PackRecord(std::uint8_t *out, const Record &r) {
  return PackData(out, kRecordFormat, r.id, r.size, r.flags, r.count, r.version, r.revision, r.offset,
                  r.length, r.checksum, UInt32(sizeof r.name), r.name);
}

// Both forms write the same bytes and nothing else.
bool PackAgrees() {
  const Record r = MakeRecord();
  std::uint8_t a[64], b[64];
  std::memset(a, 0xAA, sizeof a);
  std::memset(b, 0xAA, sizeof b);
  const SInt32 n = PackRecord(a, r);
  const std::size_t m = PackByHand(b, r);
  return n == SInt32(kRecordBytes) && m == kRecordBytes && std::memcmp(a, b, sizeof a) == 0;
}

void Pack10_PackData(benchmark::State &state) {
  if (!Agree(state, PackAgrees(), "packed bytes differ")) return;
  Record r = MakeRecord();
  std::uint8_t out[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(&r);
    SInt32 n = PackData(out, kRecordFormat, r.id, r.size, r.flags, r.count, r.version,
                        r.revision, r.offset, r.length, r.checksum, UInt32(sizeof r.name),
                        r.name);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Pack10_PackData)->Name("Pack10/PackData");

void Pack10_ByHand(benchmark::State &state) {
  if (!Agree(state, PackAgrees(), "packed bytes differ")) return;
  Record r = MakeRecord();
  std::uint8_t out[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(&r);
    std::size_t n = PackByHand(out, r);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Pack10_ByHand)->Name("Pack10/ByHand");

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gMismatch ? 1 : 0;
}

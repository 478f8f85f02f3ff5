// Compression coders beside straightforward coders that produce the same
// bytes: LZSS on 4 MiB of text, PackBits on 16 MiB of mixed runs and
// literals. Each pair runs on the same input in this binary; the setup
// checks that both produce identical output before anything is timed.
//
// Both sides get the same treatment of their output: the library writes
// into one handle (LZSS) or one sized buffer (PackBits) reused by every
// iteration, and the reference coders into one vector reused the same way
// (emptied, its capacity kept). A fresh growing vector per iteration would
// time the allocator and the kernel instead of the coder: when the block
// of a 16 MiB result is mapped anew each iteration (past the C library's
// mapping threshold, which depends on what ran before in the process), its
// pages fault in again, 6,170 minor faults per iteration for PackBits
// here, and what a fault costs differs several times between machines (a
// virtual machine's second level of paging; transparent huge pages off, as
// here, or on). The *_ReferenceFreshVector rows keep that variant for
// scale. Every row reports page_faults_per_iter (minor faults during the timed
// loop, per iteration) so that such a difference shows.
//
// Pairs (binary | library | anchor | target):
//   bench_compression | BM_LzssCompress_Library | BM_LzssCompress_Reference | time ratio <= 1.0
//   bench_compression | BM_LzssExpand_Library   | BM_LzssExpand_Reference   | time ratio <= 1.0
//   bench_compression | BM_PackBits_Library     | BM_PackBits_Reference     | time ratio <= 0.5
//   bench_compression | BM_UnpackBits_Library   | BM_UnpackBits_Reference   | time ratio <= 0.5

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/resource.h>

#include "bench/BenchChecks.h"
#include "platform/memory/Memory.h"
#include "tests/encoding/ReferenceCoders.h"
#include "tests/encoding/TestData.h"
#include "toolbox/encoding/EncodingToolbox.h"

namespace {

using enctest::Bytes;

constexpr size_t kLzssSize = 4u << 20;
constexpr size_t kPackSize = 16u << 20;

using qlbench::Check;

// Minor page faults of this process so far.
int64_t MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t(u.ru_minflt);
}

// Counts the minor faults of the timed loop (the state's scope).
class FaultCounter {
public:
  explicit FaultCounter(benchmark::State &state) : state_(state), start_(MinorFaults()) {}
  ~FaultCounter() {
    const double n = state_.iterations() > 0 ? double(state_.iterations()) : 1.0;
    state_.counters["page_faults_per_iter"] = double(MinorFaults() - start_) / n;
  }

private:
  benchmark::State &state_;
  int64_t start_;
};

struct LzssData {
  Bytes text = enctest::Text(kLzssSize, 2024);
  Bytes packed;
  LzssData() {
    Handle h = NewHandle(0);
    Check(LZSSCompress(text.data(), SInt32(text.size()), h) == noErr, "LZSSCompress failed");
    packed = enctest::HandleBytes(h);
    DisposeHandle(h);
    auto ref = std::make_unique<reference::Lzss>();
    Check(ref->Compress(text.data(), text.size()) == packed, "LZSS coders differ");
    Check(reference::Lzss::Expand(packed.data(), packed.size()) == text, "LZSS reference expander differs");
    Handle back = NewHandle(0);
    Check(LZSSExpand(packed.data(), SInt32(packed.size()), back) == noErr, "LZSSExpand failed");
    Check(enctest::HandleBytes(back) == text, "LZSSExpand differs");
    DisposeHandle(back);
  }
};

const LzssData &Lzss() {
  static const LzssData d;
  return d;
}

struct PackData {
  Bytes raw = enctest::Runs(kPackSize, 2024);
  Bytes packed;
  PackData() {
    packed.resize(GetMaxPackBitsExpandedSize(UInt32(raw.size())));
    SInt32 length = SInt32(raw.size());
    BigPackBits(raw.data(), packed.data(), &length);
    packed.resize(size_t(length));
    Check(reference::PackBits(raw.data(), raw.size()) == packed, "PackBits coders differ");
    Bytes back(raw.size());
    reference::UnpackBits(packed.data(), back.data(), back.size());
    Check(back == raw, "PackBits reference unpacker differs");
    Bytes lib(raw.size());
    BigUnpackBits(packed.data(), lib.data(), SInt32(lib.size()));
    Check(lib == raw, "BigUnpackBits differs");
  }
};

const PackData &Pack() {
  static const PackData d;
  return d;
}

void BM_LzssCompress_Library(benchmark::State &state) {
  const Bytes &in = Lzss().text;
  Handle h = NewHandle(0);
  Check(LZSSCompress(in.data(), SInt32(in.size()), h) == noErr, "LZSSCompress failed"); // grown once
  FaultCounter faults(state);
  for (auto _ : state) {
    Check(LZSSCompress(in.data(), SInt32(in.size()), h) == noErr, "LZSSCompress failed");
    benchmark::DoNotOptimize(*h);
  }
  DisposeHandle(h);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_LzssCompress_Reference(benchmark::State &state) {
  const Bytes &in = Lzss().text;
  auto coder = std::make_unique<reference::Lzss>();
  Bytes out;
  coder->Compress(in.data(), in.size(), out); // grown once, as the library's handle is
  FaultCounter faults(state);
  for (auto _ : state) {
    coder->Compress(in.data(), in.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_LzssExpand_Library(benchmark::State &state) {
  const Bytes &in = Lzss().packed;
  Handle h = NewHandle(0);
  Check(LZSSExpand(in.data(), SInt32(in.size()), h) == noErr, "LZSSExpand failed"); // grown once
  FaultCounter faults(state);
  for (auto _ : state) {
    Check(LZSSExpand(in.data(), SInt32(in.size()), h) == noErr, "LZSSExpand failed");
    benchmark::DoNotOptimize(*h);
  }
  DisposeHandle(h);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Lzss().text.size()));
}

void BM_LzssExpand_Reference(benchmark::State &state) {
  const Bytes &in = Lzss().packed;
  Bytes out;
  reference::Lzss::Expand(in.data(), in.size(), out); // grown once
  FaultCounter faults(state);
  for (auto _ : state) {
    reference::Lzss::Expand(in.data(), in.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Lzss().text.size()));
}

void BM_PackBits_Library(benchmark::State &state) {
  const Bytes &in = Pack().raw;
  Bytes out(GetMaxPackBitsExpandedSize(UInt32(in.size())));
  FaultCounter faults(state);
  for (auto _ : state) {
    SInt32 length = SInt32(in.size());
    BigPackBits(in.data(), out.data(), &length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_PackBits_Reference(benchmark::State &state) {
  const Bytes &in = Pack().raw;
  Bytes out;
  reference::PackBits(in.data(), in.size(), out); // grown once
  FaultCounter faults(state);
  for (auto _ : state) {
    reference::PackBits(in.data(), in.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// For scale, not a pair: the reference coders as they were first timed,
// building a new vector that grows by doubling in every iteration. The gap
// to the rows above is the allocator and the page faults alone.
void BM_PackBits_ReferenceFreshVector(benchmark::State &state) {
  const Bytes &in = Pack().raw;
  FaultCounter faults(state);
  for (auto _ : state) {
    Bytes out = reference::PackBits(in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_LzssExpand_ReferenceFreshVector(benchmark::State &state) {
  const Bytes &in = Lzss().packed;
  FaultCounter faults(state);
  for (auto _ : state) {
    Bytes out = reference::Lzss::Expand(in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Lzss().text.size()));
}

void BM_UnpackBits_Library(benchmark::State &state) {
  const Bytes &in = Pack().packed;
  Bytes out(Pack().raw.size());
  FaultCounter faults(state);
  for (auto _ : state) {
    BigUnpackBits(in.data(), out.data(), SInt32(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_UnpackBits_Reference(benchmark::State &state) {
  const Bytes &in = Pack().packed;
  Bytes out(Pack().raw.size());
  FaultCounter faults(state);
  for (auto _ : state) {
    reference::UnpackBits(in.data(), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

BENCHMARK(BM_LzssCompress_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssCompress_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssExpand_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssExpand_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBits_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBits_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBits_ReferenceFreshVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssExpand_ReferenceFreshVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackBits_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackBits_Reference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The kernels behind BlockReverse/MemReverse and EndianSwapMemory16/32/64Bit:
// plain ones that move eight bytes (or one value) at a time, AVX2 ones that
// move 32 bytes per step with a byte shuffle, and the choice between them,
// made once from the CPU's features (the AVX2 code is compiled for AVX2 in
// this file only, and runs only where the CPU and the OS support it).
#include "toolbox/memory/ByteKernelsCore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QL_HAVE_AVX2_KERNELS 1
#endif

namespace ql::detail {
namespace {

using Byte = unsigned char;

// Eight bytes as they lie in memory: the kernels move and reverse bytes,
// they never give them a value, so the host's order is the right one.
inline std::uint64_t LoadWord(const Byte *p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void StoreWord(Byte *p, std::uint64_t v) { std::memcpy(p, &v, 8); }

void ReversePlain(Byte *block, std::size_t length) {
  Byte *lo = block;
  Byte *hi = block + length;
  while (hi - lo >= 32) {
    const std::uint64_t a0 = LoadWord(lo), a1 = LoadWord(lo + 8);
    const std::uint64_t b0 = LoadWord(hi - 8), b1 = LoadWord(hi - 16);
    StoreWord(lo, __builtin_bswap64(b0));
    StoreWord(lo + 8, __builtin_bswap64(b1));
    StoreWord(hi - 8, __builtin_bswap64(a0));
    StoreWord(hi - 16, __builtin_bswap64(a1));
    lo += 16;
    hi -= 16;
  }
  while (hi - lo >= 16) {
    const std::uint64_t a = LoadWord(lo), b = LoadWord(hi - 8);
    StoreWord(lo, __builtin_bswap64(b));
    StoreWord(hi - 8, __builtin_bswap64(a));
    lo += 8;
    hi -= 8;
  }
  while (lo + 1 < hi) {
    --hi;
    std::swap(*lo, *hi);
    ++lo;
  }
}

inline std::uint16_t Swap(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t Swap(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t Swap(std::uint64_t v) { return __builtin_bswap64(v); }

template <typename T> void SwapPlain(Byte *block, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, block + i * sizeof(T), sizeof(T));
    v = Swap(v);
    std::memcpy(block + i * sizeof(T), &v, sizeof(T));
  }
}

#if QL_HAVE_AVX2_KERNELS

// Reverses 32 bytes: the bytes of each 16-byte lane, then the two lanes.
[[gnu::target("avx2")]] inline __m256i Reverse32(__m256i v) {
  const __m256i inLane = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, //
                                          15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, inLane), 0x4E);
}

// 32 bytes from each end change places per step; the fewer than 64 bytes
// left in the middle go to the plain kernel.
[[gnu::target("avx2")]] void ReverseAvx2(Byte *block, std::size_t length) {
  Byte *lo = block;
  Byte *hi = block + length;
  while (hi - lo >= 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lo));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hi - 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo), Reverse32(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi - 32), Reverse32(a));
    lo += 32;
    hi -= 32;
  }
  ReversePlain(lo, std::size_t(hi - lo));
}

// The shuffle that reverses each Width-byte value of a 16-byte lane.
template <int Width> constexpr std::array<char, 32> SwapShuffle() {
  std::array<char, 32> m{};
  for (int i = 0; i < 32; ++i)
    m[i] = char((i % 16) / Width * Width + (Width - 1 - i % Width));
  return m;
}

// 64 bytes per step, then 32, then the plain kernel for the last values.
// A block of aligned values starts with the plain kernel up to the first
// 32-byte boundary, so that no vector load or store straddles two cache
// lines (a buffer from malloc usually lies 16 bytes past one).
template <typename T> [[gnu::target("avx2")]] void SwapAvx2(Byte *block, std::size_t count) {
  static constexpr std::array<char, 32> kShuffle = SwapShuffle<int(sizeof(T))>();
  const __m256i shuffle = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kShuffle.data()));
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  if (address % sizeof(T) == 0) {
    const std::size_t head = std::min(count, (32 - address % 32) % 32 / sizeof(T));
    SwapPlain<T>(block, head);
    block += head * sizeof(T);
    count -= head;
  }
  const std::size_t bytes = count * sizeof(T);
  std::size_t i = 0;
  for (; bytes - i >= 64; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + i), _mm256_shuffle_epi8(a, shuffle));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + i + 32), _mm256_shuffle_epi8(b, shuffle));
  }
  if (bytes - i >= 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + i), _mm256_shuffle_epi8(a, shuffle));
    i += 32;
  }
  SwapPlain<T>(block + i, (bytes - i) / sizeof(T));
}

const ByteKernels kAvx2ByteKernels = {"avx2", ReverseAvx2, SwapAvx2<std::uint16_t>, SwapAvx2<std::uint32_t>,
                                      SwapAvx2<std::uint64_t>};

// The CPU has AVX2 and the OS saves the YMM registers (the compiler's
// feature test checks both).
bool CpuRunsAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#endif

struct Runnable {
  std::array<const ByteKernels *, 2> sets{};
  std::size_t count = 0;
  Runnable() {
    sets[count++] = &kPlainByteKernels;
#if QL_HAVE_AVX2_KERNELS
    if (CpuRunsAvx2())
      sets[count++] = &kAvx2ByteKernels;
#endif
  }
};

const Runnable &RunnableSets() {
  static const Runnable runnable;
  return runnable;
}

} // namespace

const ByteKernels kPlainByteKernels = {"plain", ReversePlain, SwapPlain<std::uint16_t>, SwapPlain<std::uint32_t>,
                                       SwapPlain<std::uint64_t>};

const ByteKernels &ChosenByteKernels() {
  static const ByteKernels &chosen = *RunnableSets().sets[RunnableSets().count - 1];
  return chosen;
}

std::span<const ByteKernels *const> RunnableByteKernels() {
  const Runnable &r = RunnableSets();
  return {r.sets.data(), r.count};
}

} // namespace ql::detail

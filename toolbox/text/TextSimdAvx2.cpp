// 256-bit vector kernels for the text cores. This file alone is compiled
// for AVX2; the cores call it only when the CPU reports AVX2 (see
// Kernels() in TextCore.cpp). It includes nothing that defines inline
// functions shared with other files, so no AVX2 code can leak into them.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "toolbox/text/TextCore.h"

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi")
#endif
#include <immintrin.h>

namespace {

struct V16 {
  static constexpr size_t kWidth = 16;
  using T = __m128i;
  static T Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static T Splat(uint8_t c) { return _mm_set1_epi8(char(c)); }
  static T Eq(T a, T b) { return _mm_cmpeq_epi8(a, b); }
  static T And(T a, T b) { return _mm_and_si128(a, b); }
  static uint32_t Mask(T a) { return uint32_t(_mm_movemask_epi8(a)); }
  static T FoldLower(T x) {
    // x - 'A' + 0x80 lands in [0x80, 0x99] (signed -128..-103) exactly for A-Z.
    T t = _mm_add_epi8(x, _mm_set1_epi8(char(0x80 - 'A')));
    T up = _mm_cmpgt_epi8(_mm_set1_epi8(char(0x80 + 26)), t);
    return _mm_or_si128(x, _mm_and_si128(up, _mm_set1_epi8(0x20)));
  }
};

struct V32 {
  static constexpr size_t kWidth = 32;
  using T = __m256i;
  static T Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  static T Splat(uint8_t c) { return _mm256_set1_epi8(char(c)); }
  static T Eq(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  static uint32_t Mask(T a) { return uint32_t(_mm256_movemask_epi8(a)); }
  static T FoldLower(T x) {
    T t = _mm256_add_epi8(x, _mm256_set1_epi8(char(0x80 - 'A')));
    T up = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0x80 + 26)), t);
    return _mm256_or_si256(x, _mm256_and_si256(up, _mm256_set1_epi8(0x20)));
  }
};

#include "toolbox/text/TextSimdKernels.inc"

size_t Avx2Mismatch(const uint8_t *a, const uint8_t *b, size_t n, bool fold) {
  return MismatchV<V32, V16>(a, b, n, fold);
}
// First occurrence of p[0..m) (m >= 2): candidates are the positions where
// the first and the last pattern byte match, 64 positions per step (two
// 32-byte blocks tested together); each candidate's middle is confirmed
// out of line.
template <bool fold>
[[gnu::noinline]] bool MiddleMatches(const uint8_t *h, const uint8_t *p, size_t m) {
  return MismatchV<V32, V16>(h + 1, p + 1, m - 2, fold) == m - 2;
}

// The scan of FindT: from i, the first 64-byte step (below end) with a
// position where the first and last pattern bytes match; its candidate
// mask, or 0 with i at end. No call inside, so every vector stays in a
// register.
template <bool fold>
[[gnu::noinline]] uint64_t ScanPairs(const uint8_t *h, size_t &at, size_t end, size_t m, __m256i vf, __m256i vl) {
  constexpr size_t W = 32;
  for (size_t i = at; i < end; i += 2 * W) {
    __m256i x0 = V32::Load(h + i), y0 = V32::Load(h + i + m - 1);
    __m256i x1 = V32::Load(h + i + W), y1 = V32::Load(h + i + W + m - 1);
    if constexpr (fold) {
      x0 = V32::FoldLower(x0);
      y0 = V32::FoldLower(y0);
      x1 = V32::FoldLower(x1);
      y1 = V32::FoldLower(y1);
    }
    const __m256i a = V32::And(V32::Eq(x0, vf), V32::Eq(y0, vl));
    const __m256i b = V32::And(V32::Eq(x1, vf), V32::Eq(y1, vl));
    const __m256i any = _mm256_or_si256(a, b);
    if (!_mm256_testz_si256(any, any)) {
      at = i;
      return uint64_t(V32::Mask(a)) | (uint64_t(V32::Mask(b)) << 32);
    }
  }
  at = end;
  return 0;
}

template <bool fold>
size_t FindT(const uint8_t *h, size_t n, const uint8_t *p, size_t m) {
  constexpr size_t W = 32;
  if (m > n) return ql::detail::kNotFound;
  const uint8_t first = fold ? ql::detail::ToLower(p[0]) : p[0];
  const uint8_t last = fold ? ql::detail::ToLower(p[m - 1]) : p[m - 1];
  const __m256i vf = V32::Splat(first), vl = V32::Splat(last);
  auto hits = [&](size_t at) __attribute__((always_inline)) {
    __m256i x = V32::Load(h + at), y = V32::Load(h + at + m - 1);
    if constexpr (fold) {
      x = V32::FoldLower(x);
      y = V32::FoldLower(y);
    }
    return V32::And(V32::Eq(x, vf), V32::Eq(y, vl));
  };
  auto confirm = [&](size_t at, uint64_t mask) __attribute__((always_inline)) {
    for (; mask != 0; mask &= mask - 1) {
      const size_t k = at + size_t(__builtin_ctzll(mask));
      if (m == 2 || MiddleMatches<fold>(h + k, p, m)) return k;
    }
    return ql::detail::kNotFound;
  };
  size_t i = 0;
  if (n >= m - 1 + 2 * W) {
    // Steps start below `end`: each reads up to i + m - 1 + 2W <= n.
    const size_t end = n - (m - 1) - 2 * W + 1;
    while (i < end) {
      const uint64_t mask = ScanPairs<fold>(h, i, end, m, vf, vl);
      if (mask == 0) break;
      const size_t k = confirm(i, mask);
      if (k != ql::detail::kNotFound) return k;
      i += 2 * W;
    }
  }
  for (; i + m - 1 + W <= n; i += W) {
    const size_t k = confirm(i, V32::Mask(hits(i)));
    if (k != ql::detail::kNotFound) return k;
  }
  // The last positions: one block ending at the text's end, without the
  // positions below i (already tested); a text shorter than a block goes
  // to the 16-byte kernel.
  if (i + m > n) return ql::detail::kNotFound;
  if (n >= m - 1 + W) {
    const size_t at = n - (m - 1) - W;
    return confirm(at, uint64_t(V32::Mask(hits(at))) & (~uint64_t(0) << (i - at)));
  }
  const size_t k = FindV<V16, void>(h + i, n - i, p, m, fold);
  return k == ql::detail::kNotFound ? k : i + k;
}

size_t Avx2Find(const uint8_t *h, size_t n, const uint8_t *p, size_t m, bool fold) {
  return fold ? FindT<true>(h, n, p, m) : FindT<false>(h, n, p, m);
}

// Left-packing of 8 bytes: for each keep mask k (bit b set: byte b stays),
// the shuffle that gathers the kept bytes at the bottom, in order, and
// how many there are.
struct PackTable {
  uint64_t shuffle[256];
  uint8_t count[256];
};
constexpr PackTable MakePackTable() {
  PackTable t{};
  for (unsigned k = 0; k < 256; ++k) {
    uint64_t v = 0;
    unsigned c = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (k & (1u << b)) v |= uint64_t(b) << (8 * c++);
    for (unsigned f = c; f < 8; ++f) v |= uint64_t(0x80) << (8 * f); // zero fill
    t.shuffle[k] = v;
    t.count[k] = uint8_t(c);
  }
  return t;
}
constexpr PackTable kPack = MakePackTable();

// Set bits of x (the kernels are chosen only where the CPU has POPCNT).
inline size_t CountBits(uint64_t x) { return size_t(__builtin_popcountll(x)); }

// Whether s[0..m) matches p[0..m), folded or not (a plain loop: the tail
// of a removal only).
inline bool MatchesAt(const uint8_t *s, const uint8_t *p, size_t m, bool fold) {
  for (size_t j = 0; j < m; ++j)
    if ((fold ? ql::detail::ToLower(s[j]) : s[j]) != (fold ? ql::detail::ToLower(p[j]) : p[j])) return false;
  return true;
}

// True when two occurrences of p[0..m) (folded or not) can overlap, that is
// when some proper suffix of the pattern is also its prefix.
bool SelfOverlaps(const uint8_t *p, size_t m, bool fold) {
  for (size_t d = 1; d < m; ++d) {
    size_t j = 0;
    while (j + d < m && ql::detail::Fold(p[j], !fold) == ql::detail::Fold(p[j + d], !fold)) ++j;
    if (j + d == m) return true;
  }
  return false;
}

// Removal of every occurrence of a short pattern (2..16 bytes) that cannot
// overlap itself, without a branch per occurrence. Each 32-byte block
// yields the exact mask of the occurrences that start in it (one compare
// per pattern byte); spreading each start over the pattern's m bytes gives
// the bytes to drop, and the kept bytes of each 8-byte group are packed
// down with one shuffle and stored at the write position. Occurrences
// cannot overlap, so the bytes dropped past the block are one run at its
// start, which the next block skips (r). Same contract as RemoveT: bytes
// below st.i are settled (written below st.w or removed), [st.i, st.r) are
// removed, and s[st.r..n) is still to be moved down by the caller.
// Every store lands in [w, w + 8) with w <= the group's own start, so it
// only covers bytes of the block already loaded.
// M is the pattern length when it is known at compile time (2, 3 or 4:
// the compares unroll), 0 otherwise. Stretches of 64 bytes in which no
// occurrence starts and none carries over move down as two whole blocks.
template <bool fold, size_t M>
void RemovePacked(uint8_t *s, size_t n, const uint8_t *p, size_t mm, bool final, ql::detail::RemoveState &st) {
  constexpr size_t W = 32;
  const size_t m = M != 0 ? M : mm;
  size_t w = st.w, r = st.r, found = st.found, i = st.i;
  __m256i want[16];
  for (size_t j = 0; j < m; ++j) want[j] = _mm256_set1_epi8(char(fold ? ql::detail::ToLower(p[j]) : p[j]));
  auto startMask = [&](size_t at, __m256i raw) __attribute__((always_inline)) {
    __m256i hit = V32::Eq(fold ? V32::FoldLower(raw) : raw, want[0]);
    for (size_t j = 1; j < m; ++j) {
      __m256i x = V32::Load(s + at + j);
      if constexpr (fold) x = V32::FoldLower(x);
      hit = V32::And(hit, V32::Eq(x, want[j]));
    }
    return hit;
  };
  const __m256i vFirst = want[0], vLast = want[m - 1];
  for (; i + m - 1 + W <= n; i += W) {
    // Stretches of 64 bytes in which the first and last pattern bytes never
    // match together hold no occurrence: they move down whole, in a tight
    // loop.
    if (r <= i) {
      for (; i + m - 1 + 2 * W <= n; i += 2 * W) {
        const __m256i x1 = V32::Load(s + i), x2 = V32::Load(s + i + W);
        __m256i e1 = V32::Load(s + i + m - 1), e2 = V32::Load(s + i + W + m - 1);
        if constexpr (fold) {
          e1 = V32::FoldLower(e1);
          e2 = V32::FoldLower(e2);
        }
        const __m256i any =
            _mm256_or_si256(V32::And(V32::Eq(fold ? V32::FoldLower(x1) : x1, vFirst), V32::Eq(e1, vLast)),
                            V32::And(V32::Eq(fold ? V32::FoldLower(x2) : x2, vFirst), V32::Eq(e2, vLast)));
        if (!_mm256_testz_si256(any, any)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(s + w), x1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(s + w + W), x2);
        w += 2 * W;
      }
      r = i;
      if (i + m - 1 + W > n) break;
    }
    const __m256i raw = V32::Load(s + i);
    uint64_t starts = V32::Mask(startMask(i, raw));
    // Bytes at the block's start still inside the previous block's last
    // occurrence (r - i < m): no occurrence starts there.
    const uint64_t carried = (uint64_t(1) << (r - i)) - 1;
    starts &= ~carried;
    if ((starts | carried) == 0) { // nothing to drop: the block moves down whole
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(s + w), raw);
      w += W;
      r = i + W;
      continue;
    }
    uint64_t drop = carried;
    for (size_t j = 0; j < m; ++j) drop |= starts << j;
    found += CountBits(starts);
    const uint32_t keep = ~uint32_t(drop);
    const __m128i lo = _mm256_castsi256_si128(raw), hi = _mm256_extracti128_si256(raw, 1);
    const __m128i group[4] = {lo, _mm_srli_si128(lo, 8), hi, _mm_srli_si128(hi, 8)};
    for (unsigned g = 0; g < 4; ++g) {
      const unsigned k = (keep >> (8 * g)) & 0xFF;
      const __m128i packed = _mm_shuffle_epi8(group[g], _mm_cvtsi64_si128(int64_t(kPack.shuffle[k])));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(s + w), packed);
      w += kPack.count[k];
    }
    r = i + W + CountBits(drop >> W);
  }
  if (final) {
    // The last bytes, one position at a time; kept stretches move down.
    r = std::max(i, r);
    for (size_t k = r; k + m <= n;) {
      if (MatchesAt(s + k, p, m, fold)) {
        std::memmove(s + w, s + r, k - r);
        w += k - r;
        r = k = k + m;
        ++found;
      } else {
        ++k;
      }
    }
  }
  st.w = w;
  st.r = r;
  st.found = found;
  st.i = i;
}

void Avx2Remove(uint8_t *s, size_t n, const uint8_t *p, size_t m, bool fold, bool all, bool final,
                ql::detail::RemoveState &st) {
  // The packing kernel needs every occurrence removed and occurrences that
  // cannot overlap (so each byte belongs to at most one).
  if (all && m <= 16 && !SelfOverlaps(p, m, fold)) {
    if (fold) {
      switch (m) {
      case 2: RemovePacked<true, 2>(s, n, p, m, final, st); break;
      case 3: RemovePacked<true, 3>(s, n, p, m, final, st); break;
      case 4: RemovePacked<true, 4>(s, n, p, m, final, st); break;
      default: RemovePacked<true, 0>(s, n, p, m, final, st); break;
      }
    } else {
      switch (m) {
      case 2: RemovePacked<false, 2>(s, n, p, m, final, st); break;
      case 3: RemovePacked<false, 3>(s, n, p, m, final, st); break;
      case 4: RemovePacked<false, 4>(s, n, p, m, final, st); break;
      default: RemovePacked<false, 0>(s, n, p, m, final, st); break;
      }
    }
    return;
  }
  RemoveV<V32, V16>(s, n, p, m, fold, all, final, st);
}

} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

ql::detail::SimdKernels ql::detail::Avx2Kernels() noexcept { return {&Avx2Mismatch, &Avx2Find, &Avx2Remove}; }

#else

ql::detail::SimdKernels ql::detail::Avx2Kernels() noexcept { return {nullptr, nullptr, nullptr}; }

#endif

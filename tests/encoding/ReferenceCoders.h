// Straightforward coders that produce the same bytes as the library's LZSS
// and PackBits coders: byte loops, no word tricks, output in a vector. The
// tests compare the library with them; the benchmarks time both.
#ifndef TESTS_ENCODING_REFERENCECODERS_H
#define TESTS_ENCODING_REFERENCECODERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

// ---- LZSS: 4096-byte ring, matches 3..18, binary trees ----------------------
class Lzss {
public:
  // N is the ring size and F the longest match; a match of THRESHOLD bytes or fewer is sent as a
  // literal, so coded lengths run 3..18. NIL equals N, one past the last ring slot, and marks an
  // empty tree link.
  static constexpr int N = 4096, F = 18, THRESHOLD = 2, NIL = N;

  std::vector<uint8_t> Compress(const uint8_t *src, size_t n) {
    std::vector<uint8_t> out;
    Compress(src, n, out);
    return out;
  }

  // The same into out, emptied first; its capacity is kept, so a caller
  // that reuses one vector pays for no allocation once it has grown.
  void Compress(const uint8_t *src, size_t n, std::vector<uint8_t> &out) {
    // Every call rebuilds the trees and the ring from scratch, so one Lzss object can compress any
    // number of buffers in turn and each output depends only on its input.
    out.clear();
    if (n == 0)
      return;
    // rson[N+1..N+256] are the tree roots, one for each possible first byte of a string;
    // InsertNode starts at N+1+key[0].
    for (int i = N + 1; i <= N + 256; i++)
      rson[i] = NIL;
    for (int i = 0; i <= N; i++)
      dad[i] = lson[i] = rson[i] = NIL;
    // The ring starts as spaces with zeros in the last F slots, exactly as Expand fills its ring,
    // so a match that reaches back before the first real byte copies the same bytes on both sides.
    for (int i = 0; i < N - F; i++)
      text[i] = ' ';
    for (int i = N - F; i < N; i++)
      text[i] = 0;
    for (int i = 0; i < F - 1; i++)
      text[N + i] = text[i];
    size_t next = 0;
    // s is the oldest string, dropped as each new byte comes in. r is the start of the lookahead
    // and len its fill, which is below F only for inputs shorter than F bytes and while the input
    // drains.
    int s = 0, r = N - F, len = 0;
    while (len < F && next < n)
      text[r + len++] = src[next++];
    // The F strings just before r are entered first, so the prefilled spaces can be matched.
    // Inserting r last leaves matchLength and matchPosition set for the first item.
    for (int i = 1; i <= F; i++)
      InsertNode(r - i);
    InsertNode(r);
    // Each group is one flag byte plus up to 8 items of at most 2 bytes, hence 17. mask is the
    // flag bit for the next item, and a set bit means a literal.
    uint8_t code[17];
    code[0] = 0;
    int codePtr = 1;
    uint8_t mask = 1;
    do {
      // Near the end of the input a match found in the tree can run past the bytes that remain, so
      // it is cut to len.
      if (matchLength > len)
        matchLength = len;
      if (matchLength <= THRESHOLD) {
        matchLength = 1;
        code[0] |= mask;
        code[codePtr++] = text[r];
      } else {
        // Worked example: position 0x123 with length 5 codes as 0x23, then 0x12. The low nibble
        // holds 5-3, and the top nibble holds bits 8..11 of the position.
        code[codePtr++] = uint8_t(matchPosition);
        code[codePtr++] = uint8_t(((matchPosition >> 4) & 0xF0) | (matchLength - (THRESHOLD + 1)));
      }
      // The uint8_t mask shifts out to 0 after the eighth item, which flushes the group and starts
      // the next one.
      if ((mask <<= 1) == 0) {
        for (int i = 0; i < codePtr; i++)
          out.push_back(code[i]);
        code[0] = 0;
        codePtr = mask = 1;
      }
      // InsertNode overwrites matchLength, so its value is saved in last first. The window then
      // slides by that many bytes, reading one new source byte per step.
      int last = matchLength, i;
      for (i = 0; i < last && next < n; i++) {
        uint8_t c = src[next++];
        DeleteNode(s);
        text[s] = c;
        if (s < F - 1)
          text[s + N] = c;
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        InsertNode(r);
      }
      // Once the input is used up, the window still slides and len shrinks. Nothing is inserted
      // when len reaches 0, and that ends the do loop.
      while (i++ < last) {
        DeleteNode(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len)
          InsertNode(r);
      }
    } while (len > 0);
    // The last group may hold fewer than 8 items; its flag byte has bits only for the items
    // present.
    if (codePtr > 1)
      for (int i = 0; i < codePtr; i++)
        out.push_back(code[i]);
  }

  static std::vector<uint8_t> Expand(const uint8_t *src, size_t n) {
    std::vector<uint8_t> out;
    Expand(src, n, out);
    return out;
  }

  // Decoding stops quietly when the stream ends in the middle of a flag byte or an item, so a cut
  // stream gives a prefix of the data.
  static void Expand(const uint8_t *src, size_t n, std::vector<uint8_t> &out) {
    out.clear();
    uint8_t ring[N];
    for (int i = 0; i < N - F; i++)
      ring[i] = ' ';
    for (int i = N - F; i < N; i++)
      ring[i] = 0;
    int r = N - F;
    unsigned flags = 0;
    size_t si = 0;
    for (;;) {
      // The 0xFF00 kept above the flag byte is a counter. After 8 shifts bit 8 is clear, which
      // means a new flag byte is needed. At the start, flags is 0, so the first byte is read at
      // once.
      if (((flags >>= 1) & 256) == 0) {
        if (si >= n)
          break;
        flags = src[si++] | 0xFF00;
      }
      if (flags & 1) {
        if (si >= n)
          break;
        uint8_t c = src[si++];
        out.push_back(c);
        ring[r++] = c;
        r &= N - 1;
      } else {
        if (si + 1 >= n)
          break;
        int i = src[si++];
        int j = src[si++];
        i |= (j & 0xF0) << 4;
        j = (j & 0x0F) + THRESHOLD;
        // This copies j+1 bytes, which is 3 to 18. It reads the ring one byte at a time, so a
        // source that overlaps r repeats bytes it has just written.
        for (int k = 0; k <= j; k++) {
          uint8_t c = ring[(i + k) & (N - 1)];
          out.push_back(c);
          ring[r++] = c;
          r &= N - 1;
        }
      }
    }
  }

private:
  void InsertNode(int r) {
    int cmp = 1;
    const uint8_t *key = &text[r];
    int p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    matchLength = 0;
    for (;;) {
      if (cmp >= 0) {
        if (rson[p] != NIL)
          p = rson[p];
        else {
          rson[p] = r;
          dad[r] = p;
          return;
        }
      } else {
        if (lson[p] != NIL)
          p = lson[p];
        else {
          lson[p] = r;
          dad[r] = p;
          return;
        }
      }
      int i;
      for (i = 1; i < F; i++)
        if ((cmp = key[i] - text[p + i]) != 0)
          break;
      if (i > matchLength) {
        matchPosition = p;
        if ((matchLength = i) >= F)
          break;
      }
    }
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p)
      rson[dad[p]] = r;
    else
      lson[dad[p]] = r;
    dad[p] = NIL;
  }

  // A node with two children is replaced by the rightmost node of its left subtree. Positions not
  // in any tree (dad NIL) are skipped.
  void DeleteNode(int p) {
    int q;
    if (dad[p] == NIL)
      return;
    if (rson[p] == NIL)
      q = lson[p];
    else if (lson[p] == NIL)
      q = rson[p];
    else {
      q = lson[p];
      if (rson[q] != NIL) {
        do {
          q = rson[q];
        } while (rson[q] != NIL);
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
      rson[dad[p]] = q;
    else
      lson[dad[p]] = q;
    dad[p] = NIL;
  }

  uint8_t text[N + F - 1];
  // Index N is NIL, so dad and lson have a slot there; writes made through an empty link land in
  // that slot.
  int lson[N + 1], rson[N + 257], dad[N + 1];
  int matchPosition = 0, matchLength = 0;
};

// ---- PackBits, byte at a time ------------------------------------------------
// Chunks of 32,000 source bytes; repeat items for runs of 3 to 128 equal
// bytes, literal items of up to 128 bytes otherwise.
inline void PackBits(const uint8_t *src, size_t n, std::vector<uint8_t> &out) {
  out.clear();
  // Each 32,000-byte chunk is coded on its own; end is the end of the current chunk.
  for (size_t base = 0; base < n; base += 32000) {
    const size_t end = n - base < 32000 ? n : base + 32000;
    size_t i = base;
    while (i < end) {
      size_t run = 1;
      while (i + run < end && run < 128 && src[i + run] == src[i])
        run++;
      // The header is 257-run, stored in a byte: a run of 3 gives 0xFE (-2), and a run of 128
      // gives 0x81 (-127). The decoder repeats the byte 1-h times.
      if (run >= 3) {
        out.push_back(uint8_t(257 - run));
        out.push_back(src[i]);
        i += run;
        continue;
      }
      const size_t start = i;
      // A literal grows until a run of three equal bytes starts, 128 bytes are taken, or the chunk
      // ends. Pairs stay inside the literal, and its header is the count minus 1.
      while (i < end && i - start < 128) {
        if (i + 2 < end && src[i] == src[i + 1] && src[i + 1] == src[i + 2])
          break;
        i++;
      }
      out.push_back(uint8_t(i - start - 1));
      for (size_t k = start; k < i; k++)
        out.push_back(src[k]);
    }
  }
}

inline std::vector<uint8_t> PackBits(const uint8_t *src, size_t n) {
  std::vector<uint8_t> out;
  PackBits(src, n, out);
  return out;
}

// Unpacks n bytes, chunk by chunk, from a trusted stream.
inline void UnpackBits(const uint8_t *src, uint8_t *dst, size_t n) {
  size_t di = 0;
  for (size_t base = 0; base < n; base += 32000) {
    const size_t end = n - base < 32000 ? n : base + 32000;
    // When an item runs past the end of the chunk, its surplus bytes are still read from src but
    // not stored, so the next chunk starts with the next item. A header of -128 is a no-op.
    while (di < end) {
      const int h = int8_t(*src++);
      if (h >= 0) {
        for (int k = 0; k <= h; k++) {
          const uint8_t c = *src++;
          if (di < end)
            dst[di++] = c;
        }
      } else if (h != -128) {
        const uint8_t c = *src++;
        for (int k = 0; k < 1 - h; k++)
          if (di < end)
            dst[di++] = c;
      }
    }
  }
}

} // namespace reference

#endif

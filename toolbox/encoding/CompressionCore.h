// Internal pieces shared by the compression families: output into a handle
// that grows geometrically, and the bounded PackBits decoder for data that
// comes with a length (files, network, fuzzing).
#ifndef TOOLBOX_ENCODING_COMPRESSIONCORE_H
#define TOOLBOX_ENCODING_COMPRESSIONCORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/MacTypes.h"
#include "platform/quickdraw/PackBitsCodec.h"

namespace ql::detail {

// Sets a handle's size, giving an empty (purged or NewEmptyHandle) handle a
// new block. Returns the MemError of the call.
OSErr ResizeHandle(Handle h, Size newSize) noexcept;

// Appends bytes to a handle from a start offset. Room is reserved ahead
// (doubling, falling back to the exact size when doubling fails), and
// Finish() sets the handle's size to what was written. The cached block
// address is refreshed after every resize, the only time the block moves.
class HandleOutput {
public:
  HandleOutput(Handle h, Size start) noexcept;
  // Makes room for `extra` more bytes: noErr, memFullErr past 2 GiB - 1, or
  // the MemError of the resize.
  OSErr Reserve(size_t extra) noexcept {
    return int64_t(extra) <= capacity_ - size_ ? OSErr(noErr) : Grow(extra);
  }
  uint8_t *Cursor() noexcept { return base_ + size_; }
  // Bytes reserved past the cursor.
  size_t Room() const noexcept { return size_t(capacity_ - size_); }
  void Advance(size_t n) noexcept { size_ += int64_t(n); }
  void Put(uint8_t c) noexcept { base_[size_++] = c; }
  int64_t Written() const noexcept { return size_; }
  // Cuts the handle to the bytes written; returns the MemError.
  OSErr Finish() noexcept;

private:
  OSErr Grow(size_t extra) noexcept;
  Handle h_;
  uint8_t *base_;
  int64_t size_;
  int64_t capacity_;
};

// PackBits chunk of the chunked coder: 32,000 source bytes.
inline constexpr size_t kPackBitsChunk = 32000;

struct UnpackedSpan {
  size_t read;    // source bytes consumed
  size_t written; // destination bytes produced
};

// Moves one PackBits item's bytes (n of 1..128): a literal's copy or a
// run's fill. Never touches a byte outside [d, d + n) nor reads outside
// [s, s + n): items of 16 bytes or more go as eight 16-byte moves whose
// offsets are clamped to n - 16 (overlapping, no loop to mispredict);
// shorter ones as two overlapping words. Inline, so that no item pays for
// a library call and its size dispatch.
namespace packbits_fast {
typedef uint8_t Block __attribute__((vector_size(16)));

// Copies n bytes (n of sizeof(Word)..2 * sizeof(Word)) as two words, one
// from each end, overlapping in the middle.
template <typename Word> inline void CopyEnds(uint8_t *d, const uint8_t *s, size_t n) noexcept {
  Word head, tail;
  std::memcpy(&head, s, sizeof head);
  std::memcpy(&tail, s + n - sizeof tail, sizeof tail);
  std::memcpy(d, &head, sizeof head);
  std::memcpy(d + n - sizeof tail, &tail, sizeof tail);
}

inline void CopyItem(uint8_t *d, const uint8_t *s, size_t n) noexcept {
  if (n >= 16) {
    const size_t last = n - 16;
    for (size_t k = 0; k < 128; k += 16) { // unrolled by the compiler
      const size_t at = k < last ? k : last;
      Block b;
      std::memcpy(&b, s + at, 16);
      std::memcpy(d + at, &b, 16);
    }
  } else if (n >= 8) {
    CopyEnds<uint64_t>(d, s, n);
  } else if (n >= 4) {
    CopyEnds<uint32_t>(d, s, n);
  } else {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

inline void FillItem(uint8_t *d, uint8_t c, size_t n) noexcept {
  if (n >= 16) {
    const size_t last = n - 16;
    Block b;
    std::memset(&b, c, 16);
    for (size_t k = 0; k < 128; k += 16) {
      const size_t at = k < last ? k : last;
      std::memcpy(d + at, &b, 16);
    }
  } else if (n >= 8) {
    const uint64_t x = 0x0101010101010101ull * c;
    std::memcpy(d, &x, 8);
    std::memcpy(d + n - 8, &x, 8);
  } else {
    // Runs are at least 2 bytes.
    const uint32_t x = 0x01010101u * c;
    if (n >= 4) {
      std::memcpy(d, &x, 4);
      std::memcpy(d + n - 4, &x, 4);
    } else {
      d[0] = c;
      d[1] = c;
      d[n - 1] = c;
    }
  }
}

// Unpacks the items of src[0..srcLen) that fit whole, both their source
// bytes and their output, into dst[0..dstLen); stops before the first that
// does not (ql::packbits::Unpack then cuts it by the same rules).
inline UnpackedSpan WholeItems(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstLen) noexcept {
  size_t si = 0, di = 0;
  while (si < srcLen && di < dstLen) {
    const int header = int(int8_t(src[si]));
    if (header >= 0) {
      const size_t n = size_t(header) + 1;
      if (n > dstLen - di || n >= srcLen - si) break;
      CopyItem(dst + di, src + si + 1, n);
      si += 1 + n;
      di += n;
    } else if (header != -128) {
      const size_t n = size_t(1 - header);
      if (n > dstLen - di || 2 > srcLen - si) break;
      FillItem(dst + di, src[si + 1], n);
      si += 2;
      di += n;
    } else {
      si += 1;
    }
  }
  return {si, di};
}
} // namespace packbits_fast

// Unpacks a chunked PackBits stream of srcLen bytes into at most dstLen
// bytes, chunk by chunk as BigUnpackBits does: an item crossing the end of a
// 32,000-byte chunk is cut there. Stops when dstLen bytes are produced or
// the source ends; never reads or writes out of bounds. srcLen may be
// SIZE_MAX when the caller vouches for the source. Header-only so that
// tests and fuzzers reach it without an exported name. The items that fit
// whole go through the inline movers above; the one item a chunk may cut
// goes through the shared codec.
inline UnpackedSpan BigUnpackBitsBounded(const uint8_t *src, size_t srcLen, uint8_t *dst,
                                         size_t dstLen) noexcept {
  UnpackedSpan total{0, 0};
  while (total.written < dstLen) {
    const size_t left = dstLen - total.written;
    const size_t chunk = left < kPackBitsChunk ? left : kPackBitsChunk;
    const auto whole =
        packbits_fast::WholeItems(src + total.read, srcLen - total.read, dst + total.written, chunk);
    const auto r = ql::packbits::Unpack(src + total.read + whole.read, srcLen - total.read - whole.read,
                                        dst + total.written + whole.written, chunk - whole.written);
    total.read += whole.read + r.read;
    total.written += whole.written + r.written;
    if (whole.written + r.written < chunk) // the source ended
      break;
  }
  return total;
}

} // namespace ql::detail

#endif

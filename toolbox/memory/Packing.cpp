// The packing and unpacking engines behind PackData and UnpackData, and the
// byte moves they share (the argument cursor is in PackingCore.h, the swap
// engine in EndianSwapFormatted.cpp).
//
// Each engine walks the format once, taking every argument with its real
// type (32-bit values and counts, native pointers). Integers with a stated
// byte order are written and read through ByteOrder.h, so those letters
// mean the same bytes on any host; the copy letters move memory as it lies.
#include "toolbox/memory/PackingAndByteOrder.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "toolbox/memory/PackingCore.h"
#include "toolbox/text/CharacterSets.h"

namespace {

using ql::detail::ArgCursor;
using ql::detail::ShiftedDigitWidth;

// Copies n bytes from src to dst, last byte first. The two ranges may
// overlap (unpacking in place).
void CopyReversed(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
  if (n == 0) return;
  const auto d = reinterpret_cast<std::uintptr_t>(dst), s = reinterpret_cast<std::uintptr_t>(src);
  if (d < s + n && s < d + n) {
    std::memmove(dst, src, n);
    for (std::size_t i = 0, j = n - 1; i < j; ++i, --j) {
      std::uint8_t t = dst[i];
      dst[i] = dst[j];
      dst[j] = t;
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

// Copies n bytes as memmove does. Short ranges, the usual case in records,
// are moved with a few fixed-size loads (all done before the stores, so the
// ranges may overlap) instead of a library call.
inline void MoveBytes(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
  if (n > 16) {
    std::memmove(dst, src, n);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else if (n != 0) {
    const std::uint8_t a = src[0], b = src[n / 2], c = src[n - 1];
    dst[0] = a;
    dst[n / 2] = b;
    dst[n - 1] = c;
  }
}

// Stores v through an integer pointer that may be unaligned.
template <typename T> inline void StoreNative(void *out, T v) { std::memcpy(out, &v, sizeof v); }

// Operation of each format character in PackData, by character code.
enum PackOp : std::uint8_t {
  kPackBad, kPackEnd, kPackByte, kPack16BE, kPack16LE, kPack24BE, kPack24LE, kPack32BE,
  kPack32LE, kPackCopy, kPackReversed, kPackCount, kPackCountReversed, kPackLatin1,
  kPackPascal, kPackCString, kPackOpCount
};

constexpr std::array<std::uint8_t, 256> MakePackOps() {
  std::array<std::uint8_t, 256> ops{}; // kPackBad everywhere else
  ops['\0'] = kPackEnd;
  ops['b'] = kPackByte;
  ops['h'] = kPack16BE;
  ops['H'] = kPack16LE;
  ops['t'] = kPack24BE;
  ops['T'] = kPack24LE;
  ops['w'] = kPack32BE;
  ops['W'] = kPack32LE;
  for (char c = '1'; c <= '9'; ++c) ops[std::uint8_t(c)] = kPackCopy;
  for (char c : {'@', '#', '$', '%', '^', '&', '*', '('}) ops[std::uint8_t(c)] = kPackReversed;
  ops['n'] = kPackCount;
  ops['N'] = kPackCountReversed;
  ops['l'] = kPackLatin1;
  ops['p'] = kPackPascal;
  ops['s'] = kPackCString;
  return ops;
}
constexpr std::array<std::uint8_t, 256> kPackOps = MakePackOps();

// The packing loop (PackingLoop.inc) runs in PackData and PackDataList
// themselves. Label addresses are a GNU extension (GCC and Clang); tail
// merging is turned off for those two functions so that the handlers keep
// their own jumps. The argument cursor is made in each so that it lives in
// registers. This is the hot path of every record the tag engine writes.
#if defined(__clang__)
#define QL_KEEP_SEPARATE_JUMPS
#else
#define QL_KEEP_SEPARATE_JUMPS gnu::optimize("no-crossjumping", "no-gcse")
#endif

[[gnu::always_inline]] inline SInt32 UnpackCore(UInt32 available, const void *source, const char *format, va_list *ap) {
  ArgCursor args(ap);
  if (format == nullptr) return -1;
  if (source == nullptr) available = 0;
  const auto *const start = static_cast<const std::uint8_t *>(source);
  const std::uint8_t *p = start;
  std::uint32_t left = available;
  for (;; ++format) {
    const char c = *format;
    switch (c) {
    case '\0':
      return SInt32(p - start);
    case 'b': {
      auto *out = args.Ptr<std::uint8_t>();
      if (left < 1 || out == nullptr) return -1;
      *out = p[0];
      p += 1;
      left -= 1;
      break;
    }
    case 'h':
    case 'H': {
      void *out = args.Ptr<void>();
      if (left < 2 || out == nullptr) return -1;
      const std::uint16_t v = c == 'h' ? ql::LoadBE16(p) : ql::LoadLE16(p);
      StoreNative(out, v);
      p += 2;
      left -= 2;
      break;
    }
    case 't':
    case 'T': {
      void *out = args.Ptr<void>();
      if (left < 3 || out == nullptr) return -1;
      const std::uint32_t v = c == 't' ? ql::LoadBE24(p) : ql::LoadLE24(p);
      StoreNative(out, v);
      p += 3;
      left -= 3;
      break;
    }
    case 'w':
    case 'W': {
      void *out = args.Ptr<void>();
      if (left < 4 || out == nullptr) return -1;
      const std::uint32_t v = c == 'w' ? ql::LoadBE32(p) : ql::LoadLE32(p);
      StoreNative(out, v);
      p += 4;
      left -= 4;
      break;
    }
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      void *out = args.Ptr<void>();
      const std::uint32_t n = std::uint32_t(c - '0');
      if (left < n || out == nullptr) return -1;
      MoveBytes(static_cast<std::uint8_t *>(out), p, n);
      p += n;
      left -= n;
      break;
    }
    case '@': case '#': case '$': case '%': case '^': case '&': case '*': case '(': {
      auto *out = args.Ptr<std::uint8_t>();
      const std::uint32_t n = std::uint32_t(ShiftedDigitWidth(c));
      if (left < n || out == nullptr) return -1;
      CopyReversed(out, p, n);
      p += n;
      left -= n;
      break;
    }
    case 'n': case 'N': case 'l': {
      const std::uint32_t count = args.U32();
      auto *out = args.Ptr<std::uint8_t>();
      if (left < count) return -1;
      if (count == 0) break;
      if (out == nullptr) return -1;
      if (c == 'n') {
        MoveBytes(out, p, count);
      } else if (c == 'N') {
        CopyReversed(out, p, count);
      } else {
        for (std::uint32_t i = 0; i < count; ++i) out[i] = kLatin1ToMacTable[p[i]];
      }
      p += count;
      left -= count;
      break;
    }
    case 'p': {
      const std::int32_t capacity = args.S32();
      auto *out = args.Ptr<std::uint8_t>();
      if (left < 1) return -1;
      const std::uint32_t length = p[0];
      if (left - 1 < length) return -1;
      if (capacity > 0) {
        if (out == nullptr) return -1;
        // The longest prefix that fits: the length byte and capacity - 1
        // text bytes at most.
        const std::uint32_t kept =
            length < std::uint32_t(capacity) ? length : std::uint32_t(capacity) - 1;
        std::memmove(out + 1, p + 1, kept);
        out[0] = std::uint8_t(kept);
      }
      p += 1 + length;
      left -= 1 + length;
      break;
    }
    case 's': {
      const std::int32_t capacity = args.S32();
      auto *out = args.Ptr<std::uint8_t>();
      if (left < 1) return -1;
      const void *nul = std::memchr(p, 0, left);
      if (nul == nullptr) return -1;
      const std::uint32_t length = std::uint32_t(static_cast<const std::uint8_t *>(nul) - p) + 1;
      if (capacity > 0) {
        if (out == nullptr) return -1;
        const std::uint32_t kept =
            length < std::uint32_t(capacity) ? length : std::uint32_t(capacity);
        std::memmove(out, p, kept);
      }
      p += length;
      left -= length;
      break;
    }
    default:
      return -1;
    }
  }
}

} // namespace

extern "C" [[QL_KEEP_SEPARATE_JUMPS]] SInt32 PackData(void *destination, const char *format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  SInt32 result;
  ArgCursor args(&ap);
#include "toolbox/memory/PackingLoop.inc"
packed:
  va_end(ap);
  return result;
}

extern "C" [[QL_KEEP_SEPARATE_JUMPS]] SInt32 PackDataList(void *destination, const char *format,
                                                         va_list list) noexcept {
  va_list ap;
  va_copy(ap, list);
  SInt32 result;
  ArgCursor args(&ap);
#include "toolbox/memory/PackingLoop.inc"
packed:
  va_end(ap);
  return result;
}
#undef QL_KEEP_SEPARATE_JUMPS

extern "C" SInt32 UnpackData(UInt32 available, const void *source, const char *format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  const SInt32 result = UnpackCore(available, source, format, &ap);
  va_end(ap);
  return result;
}

extern "C" SInt32 UnpackDataList(UInt32 available, const void *source, const char *format,
                                 va_list args) noexcept {
  va_list ap;
  va_copy(ap, args);
  const SInt32 result = UnpackCore(available, source, format, &ap);
  va_end(ap);
  return result;
}

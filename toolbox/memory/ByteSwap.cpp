// In-place byte-order swappers for arrays of 16-, 32- and 64-bit values and
// the host byte-order queries.
//
// The in-place swappers run the kernels of ByteKernelsCore.h (32 bytes per
// step where the CPU has AVX2). Blocks may be unaligned: values are loaded
// and stored with memcpy, which compiles to plain moves.
#include "toolbox/memory/PackingAndByteOrder.h"

#include <cstdint>
#include <cstring>

#include "toolbox/memory/ByteKernelsCore.h"

namespace {

using ql::detail::ByteKernels;

// Long arrays go to the kernel chosen for this CPU, short ones straight to
// the plain kernel.
inline void SwapArray(void (*ByteKernels::*kernel)(unsigned char *, std::size_t), std::uint32_t byteCount,
                      std::size_t width, void *block) {
  const ByteKernels &kernels = byteCount >= ql::detail::kVectorKernelMinimumBytes ? ql::detail::ChosenByteKernels()
                                                                                 : ql::detail::kPlainByteKernels;
  (kernels.*kernel)(static_cast<unsigned char *>(block), byteCount / width);
}

} // namespace

extern "C" void EndianSwapMemory16Bit(UInt32 byteCount, void *block) noexcept {
  if (block == nullptr) return;
  SwapArray(&ByteKernels::swap16, byteCount, 2, block);
}

extern "C" void EndianSwapMemory32Bit(UInt32 byteCount, void *block) noexcept {
  if (block == nullptr) return;
  SwapArray(&ByteKernels::swap32, byteCount, 4, block);
}

extern "C" void EndianSwapMemory64Bit(UInt32 byteCount, void *block) noexcept {
  if (block == nullptr) return;
  SwapArray(&ByteKernels::swap64, byteCount, 8, block);
}

extern "C" void EndianSwapMemory16BitCopy(UInt32 byteCount, const void *source,
                                          void *destination) noexcept {
  if (source == nullptr || destination == nullptr) return;
  const auto *src = static_cast<const std::uint8_t *>(source);
  auto *dst = static_cast<std::uint8_t *>(destination);
  const std::uint32_t n = byteCount / 2;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t v;
    std::memcpy(&v, src + std::size_t(i) * 2, 2);
    v = __builtin_bswap16(v);
    std::memcpy(dst + std::size_t(i) * 2, &v, 2);
  }
}

extern "C" Boolean IsBigEndian(void) noexcept {
  return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
}

extern "C" Boolean IsLittleEndian(void) noexcept {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

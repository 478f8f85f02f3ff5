// The swap engine behind EndianSwapFormatted: it walks the format over a
// record in place, reversing the bytes of the digit and n fields (the other
// byte order, whichever the host is) and stepping over the shifted-digit and
// N fields.
#include "toolbox/memory/PackingAndByteOrder.h"

#include <cstddef>
#include <cstdint>

#include "toolbox/memory/PackingCore.h"

namespace {

using ql::detail::ArgCursor;
using ql::detail::ShiftedDigitWidth;

void ReverseInPlace(std::uint8_t *p, std::size_t n) {
  if (n < 2) return;
  for (std::size_t i = 0, j = n - 1; i < j; ++i, --j) {
    std::uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

SInt32 SwapCore(UInt32 available, void *record, const char *format, va_list *ap) {
  ArgCursor args(ap);
  if (format == nullptr) return -1;
  if (record == nullptr) available = 0;
  auto *const start = static_cast<std::uint8_t *>(record);
  std::uint8_t *p = start;
  std::uint32_t left = available;
  for (;; ++format) {
    const char c = *format;
    std::uint32_t n;
    bool reverse;
    if (c == '\0') {
      return SInt32(p - start);
    } else if (c >= '1' && c <= '9') {
      n = std::uint32_t(c - '0');
      reverse = true;
    } else if (c == 'n' || c == 'N') {
      n = args.U32();
      reverse = c == 'n';
    } else if (int w = ShiftedDigitWidth(c); w != 0) {
      n = std::uint32_t(w);
      reverse = false;
    } else {
      return -1;
    }
    if (left < n) return -1;
    if (reverse) ReverseInPlace(p, n);
    p += n;
    left -= n;
  }
}

} // namespace

extern "C" SInt32 EndianSwapFormatted(UInt32 available, void *record, const char *format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  const SInt32 result = SwapCore(available, record, format, &ap);
  va_end(ap);
  return result;
}

extern "C" SInt32 EndianSwapFormattedList(UInt32 available, void *record, const char *format,
                                          va_list args) noexcept {
  va_list ap;
  va_copy(ap, args);
  const SInt32 result = SwapCore(available, record, format, &ap);
  va_end(ap);
  return result;
}

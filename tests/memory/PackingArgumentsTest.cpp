// The argument lists of the packing engines when the caller's own named
// arguments have already taken some or all of the argument registers: the
// list forms must start at the first unnamed argument, wherever it lies, and
// step from the last register to the stack without losing or repeating one.
#include <cstdarg>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "toolbox/memory/PackingAndByteOrder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each wrapper names `named` integer arguments before the format (the
// destination among them), so its va_list starts after them.
SInt32 PackAfter3(void *destination, int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const SInt32 n = PackDataList(destination, format, ap);
  va_end(ap);
  return n;
}
SInt32 PackAfter5(void *destination, int, int, int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const SInt32 n = PackDataList(destination, format, ap);
  va_end(ap);
  return n;
}
SInt32 PackAfter6(void *destination, int, int, int, int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const SInt32 n = PackDataList(destination, format, ap);
  va_end(ap);
  return n;
}
SInt32 PackAfter7(void *destination, int, int, int, int, int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const SInt32 n = PackDataList(destination, format, ap);
  va_end(ap);
  return n;
}

TEST(PackingArguments, ListFormsStartAfterTheCallersNamedArguments) {
  const char *const format = "bbbbbbbbbn";
  const std::uint8_t tail[3] = {0xA1, 0xA2, 0xA3};
  const Bytes want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA1, 0xA2, 0xA3};
  struct Case {
    const char *id;
    SInt32 (*pack)(std::uint8_t *out, const char *format, const std::uint8_t *tail);
  } cases[] = {
      {"three named", [](std::uint8_t *o, const char *f, const std::uint8_t *t) {
         return PackAfter3(o, 0, f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3u, t);
       }},
      {"five named", [](std::uint8_t *o, const char *f, const std::uint8_t *t) {
         return PackAfter5(o, 0, 0, 0, f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3u, t);
       }},
      {"six named: no register left", [](std::uint8_t *o, const char *f, const std::uint8_t *t) {
         return PackAfter6(o, 0, 0, 0, 0, f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3u, t);
       }},
      {"seven named: the format itself on the stack", [](std::uint8_t *o, const char *f, const std::uint8_t *t) {
         return PackAfter7(o, 0, 0, 0, 0, 0, f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3u, t);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    std::uint8_t out[16] = {};
    ASSERT_EQ(c.pack(out, format, tail), SInt32(want.size()));
    EXPECT_EQ(Bytes(out, out + want.size()), want);
  }
}

} // namespace

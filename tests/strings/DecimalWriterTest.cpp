// The decimal writer that counts digits first (writing in place) against
// the plain digit-pair writer filling a scratch buffer from its end and the C++ library, at every digit-count edge and
// on a spread of values, through the exported forms too. Every output goes
// into a heap buffer of exactly the bytes the result needs, so a store past
// the digits (or the terminator) is an over-write the sanitizer reports.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolbox/strings/NumberText.h"
#include "toolbox/strings/NumberTextCore.h"

namespace nt = ql::detail::numtext;

namespace {

std::string Plain(uint32_t v) {
  char buf[16];
  char *end = buf + sizeof buf;
  char *p = nt::WriteDecimal32(v, end);
  return std::string(p, size_t(end - p));
}

// Values at and around every power of ten, the extremes and a random spread.
std::vector<uint32_t> Values() {
  std::vector<uint32_t> v = {0, 1, 9, 42, UINT32_MAX, UINT32_MAX - 1, 0x80000000u, 0x7FFFFFFFu};
  for (uint64_t p = 10; p <= UINT32_MAX; p *= 10)
    for (int64_t d = -3; d <= 3; ++d) v.push_back(uint32_t(int64_t(p) + d));
  for (uint32_t top = 1; top <= 42; ++top) v.push_back(top * 100000000u + 12345678u);
  std::mt19937 rng(3);
  for (int i = 0; i < 200000; ++i) v.push_back(uint32_t(rng()) >> (rng() % 32));
  return v;
}

TEST(DecimalWriter, WritesExactlyTheDigitsThePlainWriterWrites) {
  for (uint32_t v : Values()) {
    const std::string want = Plain(v);
    ASSERT_EQ(nt::DecimalDigits32(v), want.size()) << v;
    auto out = std::make_unique<char[]>(want.size()); // exactly the digits
    char *end = nt::WriteDecimal32At(v, out.get());
    ASSERT_EQ(std::string(out.get(), size_t(end - out.get())), want) << v;
  }
}

TEST(DecimalWriter, ExportedFormsAgreeWithTheLibrary) {
  for (uint32_t u : Values()) {
    const auto v = int32_t(u);
    char ref[16];
    const std::string want(ref, size_t(std::to_chars(ref, ref + sizeof ref, v).ptr - ref));

    auto c = std::make_unique<char[]>(want.size() + 1); // digits and the NUL
    char *end = NumberToString(u, -10, 0, 0, 0, false, c.get());
    ASSERT_EQ(std::string(c.get()), want) << v;
    ASSERT_EQ(end, c.get() + want.size()) << v;

    Str255 s;
    std::memset(s, 0xAA, sizeof s);
    ConvertNumberToString(v, s);
    ASSERT_EQ(std::string(reinterpret_cast<char *>(s + 1), s[0]), want) << v;
    ASSERT_EQ(s[1 + s[0]], 0xAA) << v; // nothing written past the digits

    // Appended near the end of a Pascal string: the writer must stop at 255.
    s[0] = 250;
    AppendNumberToString(v, s);
    const std::string tail = want.substr(0, 5);
    ASSERT_EQ(s[0], 250 + tail.size()) << v;
    ASSERT_EQ(std::string(reinterpret_cast<char *>(s + 251), tail.size()), tail) << v;
  }
}

} // namespace

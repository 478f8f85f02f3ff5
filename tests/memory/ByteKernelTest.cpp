// The block-reversing and byte-swapping kernels: the plain ones against a
// byte-by-byte reference, and every wider kernel this CPU runs against the
// plain ones, at every length up to 200 bytes and at odd alignments. Each
// block ends where its allocation ends (and the whole 8-byte granules before
// it are poisoned under AddressSanitizer), so a kernel that reads or writes
// past either end fails the sanitizer run.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolbox/memory/ByteKernelsCore.h"

#if defined(__SANITIZE_ADDRESS__)
#define QL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_TEST_ASAN 1
#endif
#endif
#if QL_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using ql::detail::ByteKernels;
using Bytes = std::vector<unsigned char>;

constexpr size_t kMaxLength = 200;
// Odd offsets, and even ones that align the values but not the vectors.
constexpr size_t kOffsets[] = {0, 1, 2, 3, 4, 7, 8, 13, 16, 24, 31};

// length bytes at the given offset from a 64-byte boundary, ending where
// the allocation ends; the offset bytes before the block are out of bounds
// for AddressSanitizer.
class ExactBlock {
public:
  ExactBlock(const Bytes &content, size_t offset)
      : storage_(static_cast<unsigned char *>(::operator new(offset + content.size(), std::align_val_t(64)))),
        offset_(offset), length_(content.size()) {
    std::copy(content.begin(), content.end(), data());
#if QL_TEST_ASAN
    ASAN_POISON_MEMORY_REGION(storage_, offset_);
#endif
  }
  ~ExactBlock() {
#if QL_TEST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(storage_, offset_);
#endif
    ::operator delete(storage_, std::align_val_t(64));
  }
  ExactBlock(const ExactBlock &) = delete;
  ExactBlock &operator=(const ExactBlock &) = delete;
  unsigned char *data() { return storage_ + offset_; }
  Bytes Content() { return Bytes(data(), data() + length_); }

private:
  unsigned char *storage_;
  size_t offset_;
  size_t length_;
};

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<unsigned char>(i * 37 + 11);
  return b;
}

// The result of kernel on a block of content at offset.
template <typename Run> Bytes After(const Bytes &content, size_t offset, Run run) {
  ExactBlock block(content, offset);
  run(block.data());
  return block.Content();
}

struct SwapKernel {
  const char *id;
  void (*ByteKernels::*kernel)(unsigned char *, std::size_t);
  size_t width;
};
constexpr SwapKernel kSwaps[] = {
    {"swap16", &ByteKernels::swap16, 2}, {"swap32", &ByteKernels::swap32, 4}, {"swap64", &ByteKernels::swap64, 8}};

TEST(ByteKernels, PlainKernelsMatchAByteByByteReference) {
  const ByteKernels &plain = ql::detail::kPlainByteKernels;
  for (size_t offset : kOffsets) {
    for (size_t n = 0; n <= kMaxLength; ++n) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " length " + std::to_string(n));
      const Bytes content = Pattern(n);
      Bytes want = content;
      std::reverse(want.begin(), want.end());
      ASSERT_EQ(After(content, offset, [&](unsigned char *p) { plain.reverse(p, n); }), want) << "reverse";
      for (const SwapKernel &s : kSwaps) {
        want = content;
        for (size_t v = 0; v + s.width <= n; v += s.width)
          std::reverse(want.begin() + v, want.begin() + v + s.width);
        ASSERT_EQ(After(content, offset, [&](unsigned char *p) { (plain.*s.kernel)(p, n / s.width); }), want)
            << s.id << ": the bytes after the last whole value stay";
      }
    }
  }
}

TEST(ByteKernels, EveryKernelThisCpuRunsMatchesThePlainOne) {
  const auto sets = ql::detail::RunnableByteKernels();
  ASSERT_FALSE(sets.empty());
  ASSERT_EQ(sets[0], &ql::detail::kPlainByteKernels) << "the plain kernels come first";
  EXPECT_EQ(&ql::detail::ChosenByteKernels(), sets.back()) << "the widest set runnable is chosen";
  if (sets.size() == 1)
    GTEST_SKIP() << "this CPU runs only the plain kernels";
  const ByteKernels &plain = *sets[0];
  for (const ByteKernels *wide : sets.subspan(1)) {
    for (size_t offset : kOffsets) {
      for (size_t n = 0; n <= kMaxLength; ++n) {
        SCOPED_TRACE(std::string(wide->name) + " offset " + std::to_string(offset) + " length " + std::to_string(n));
        const Bytes content = Pattern(n);
        ASSERT_EQ(After(content, offset, [&](unsigned char *p) { wide->reverse(p, n); }),
                  After(content, offset, [&](unsigned char *p) { plain.reverse(p, n); }))
            << "reverse";
        for (const SwapKernel &s : kSwaps)
          ASSERT_EQ(After(content, offset, [&](unsigned char *p) { (wide->*s.kernel)(p, n / s.width); }),
                    After(content, offset, [&](unsigned char *p) { (plain.*s.kernel)(p, n / s.width); }))
              << s.id;
      }
    }
  }
}

} // namespace

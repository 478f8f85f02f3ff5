// The kernels the library picks for this CPU (256-bit ones where it has
// AVX2) against the baseline kernels, on texts long enough for the wide
// paths: the 64-byte search and removal steps, the block that ends at the
// text's end, windows fed in growing prefixes. Every text and pattern sits
// in a heap buffer of exactly its size, so a kernel that reads past either
// is a sanitizer report.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "toolbox/text/TextCore.h"

namespace {

// A copy of s in a buffer of exactly s.size() bytes.
std::unique_ptr<uint8_t[]> Exact(const std::string &s) {
  auto b = std::make_unique<uint8_t[]>(s.size() == 0 ? 1 : s.size());
  std::memcpy(b.get(), s.data(), s.size());
  return b;
}

TEST(WideKernels, AgreeWithTheBaseline) {
  const ql::detail::SimdKernels wide = ql::detail::Kernels(), base = ql::detail::BaselineKernels();
  if (wide.find == base.find) GTEST_SKIP() << "this CPU runs the baseline kernels";
  std::mt19937 rng(7);
  // Sparse alphabets make long stretches without a candidate; "aA" dense ones.
  const char *alphabets[] = {"abcdefghijklmnopqrstuvwxyz ", "aAbB", "xyz"};
  for (int it = 0; it < 4000; ++it) {
    const char *abc = alphabets[it % 3];
    const size_t k = std::strlen(abc);
    auto make = [&](size_t n) {
      std::string s;
      for (size_t i = 0; i < n; ++i) s.push_back(abc[rng() % k]);
      return s;
    };
    std::string h = make(rng() % 400);
    const std::string p = make(2 + rng() % (it % 5 == 0 ? 40 : 4));
    // Plant the pattern, often near the end where the last block works.
    if (h.size() >= p.size() && rng() % 2) {
      const size_t room = h.size() - p.size();
      const size_t at = rng() % 2 ? room - std::min(room, size_t(rng() % 70)) : rng() % (room + 1);
      h.replace(at, p.size(), p);
    }
    const auto hb = Exact(h), pb = Exact(p);
    for (bool fold : {false, true}) {
      SCOPED_TRACE(h + " / " + p + (fold ? " folded" : ""));
      ASSERT_EQ(wide.find(hb.get(), h.size(), pb.get(), p.size(), fold),
                base.find(hb.get(), h.size(), pb.get(), p.size(), fold));
      // Removal of every occurrence, fed in two prefixes then finished.
      const std::string q = p.substr(0, 2 + rng() % 3);
      const auto qb = Exact(q);
      auto remove = [&](const ql::detail::SimdKernels &kern, size_t cut) {
        auto sb = Exact(h);
        ql::detail::RemoveState st;
        kern.removeAll(sb.get(), cut, qb.get(), q.size(), fold, true, false, st);
        kern.removeAll(sb.get(), h.size(), qb.get(), q.size(), fold, true, true, st);
        std::memmove(sb.get() + st.w, sb.get() + st.r, h.size() - st.r);
        return std::to_string(st.found) + ":" +
               std::string(reinterpret_cast<char *>(sb.get()), st.w + h.size() - st.r);
      };
      const size_t cut = h.empty() ? 0 : rng() % (h.size() + 1);
      ASSERT_EQ(remove(wide, cut), remove(base, cut));
    }
  }
}

} // namespace

// The checks a benchmark makes once before timing: the library and its
// anchor must give the same result, or the run stops and says what
// differs, so that no figure is ever taken of two different jobs.
#ifndef BENCH_BENCHCHECKS_H
#define BENCH_BENCHCHECKS_H

#include <errno.h> // program_invocation_short_name

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qlbench {

// Stops the run (abort: a non-zero exit) with WHAT when OK is false.
inline void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::abort();
  }
}

// "" when the two listings hold the same items in any order; otherwise
// their sizes and the first item that differs, NAMEA's against NAMEB's.
inline std::string ListingDifference(std::vector<std::string> a, std::vector<std::string> b, const std::string &nameA,
                                     const std::string &nameB) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a == b)
    return "";
  auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return nameA + " " + std::to_string(a.size()) + " items, " + nameB + " " + std::to_string(b.size()) +
         "; first difference: " + (x != a.end() ? *x : "(end)") + " against " + (y != b.end() ? *y : "(end)");
}

} // namespace qlbench

#endif

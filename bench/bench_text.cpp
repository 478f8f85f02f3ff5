// Text search, compare and removal beside their C library anchors, on the
// same inputs in the same binary. Run:
//   build/bench/bench_text --benchmark_min_time=0.2
// Every benchmark checks once, before it is timed, that the library and its
// anchor give the same result (or, for the natural sort, that each orders
// the names by its own rule) and aborts the run otherwise.
//
// Pairs (binary | library | anchor | target), N = string size, G = gap:
//   bench_text | Search/Exact/TextSearch | Search/Exact/strstr | throughput >= 1.0x (the faster C search)
//   bench_text | Search/Exact/TextSearch | Search/Exact/memmem | throughput >= 1.0x
//   bench_text | Search/Fold/TextSearch | Search/Fold/strcasestr | throughput >= 4.0x
//   bench_text | Compare/Fold/TextCompare/32 | Compare/Fold/strncasecmp/32 | time ratio <= 2.0
//   bench_text | Compare/Fold/TextCompare/4096 | Compare/Fold/strncasecmp/4096 | time ratio <= 4.0
//   bench_text | Sort/Natural/TextCompareNatural/0 | Sort/Natural/strverscmp/0 | time ratio <= 1.0
//   bench_text | Sort/Natural/TextCompareNatural/1 | Sort/Natural/strverscmp/1 | time ratio <= 1.0
//   bench_text | Remove/CStringRemoveString/N/G | Remove/strstr/N/G | throughput >= 1.0x (every N/G row)
//   bench_text | Remove/CStringRemoveString/1048576/16 | Remove/CopyLoop/1048576/16 | throughput >= 0.5x (the limit)
// Remove/memcpy/N/G is for scale only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "bench/BenchChecks.h"
#include "toolbox/strings/PascalAndCStrings.h"
#include "toolbox/text/CompareAndSearch.h"

namespace {

constexpr size_t kMiB = 1 << 20;

using qlbench::Check;

// Offset of a hit in h, or -1.
long Offset(const void *hit, const std::string &h) {
  return hit == nullptr ? -1 : long(static_cast<const char *>(hit) - h.data());
}

// Word-like text: lower-case letters and spaces, deterministic.
std::string MakeText(size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter(0, 25), wordLen(1, 9);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    int w = wordLen(rng);
    for (int i = 0; i < w && s.size() < n; ++i) s.push_back(char('a' + letter(rng)));
    if (s.size() < n) s.push_back(' ');
  }
  return s;
}

const char kNeedle[] = "quillomat needle";

const std::string &ExactHaystack() {
  static const std::string s = [] {
    std::string t = MakeText(kMiB);
    t.replace(t.size() - 20, 16, kNeedle);
    return t;
  }();
  return s;
}

// The library, memmem and strstr find the needle at the same place (the
// text holds no NUL, so strstr sees all of it).
void CheckExact() {
  const std::string &h = ExactHaystack();
  const long lib = Offset(TextSearch(h.data(), UInt32(h.size()), kNeedle, 16, true), h);
  Check(std::strlen(h.c_str()) == h.size(), "exact haystack holds a NUL");
  Check(lib == Offset(memmem(h.data(), h.size(), kNeedle, 16), h), "TextSearch and memmem differ");
  Check(lib == Offset(std::strstr(h.c_str(), kNeedle), h), "TextSearch and strstr differ");
  Check(lib == long(h.size() - 20), "the needle is not where it was planted");
}

void Search_Exact_TextSearch(benchmark::State &st) {
  CheckExact();
  const std::string &h = ExactHaystack();
  for (auto _ : st) benchmark::DoNotOptimize(TextSearch(h.data(), UInt32(h.size()), kNeedle, 16, true));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(h.size()));
}
void Search_Exact_memmem(benchmark::State &st) {
  CheckExact();
  const std::string &h = ExactHaystack();
  for (auto _ : st) benchmark::DoNotOptimize(memmem(h.data(), h.size(), kNeedle, 16));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(h.size()));
}
// The C library's fastest search for this text: strstr needs no length and
// stops at the NUL, which here is the haystack's end.
void Search_Exact_strstr(benchmark::State &st) {
  CheckExact();
  const std::string &h = ExactHaystack();
  for (auto _ : st) benchmark::DoNotOptimize(std::strstr(h.c_str(), kNeedle));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(h.size()));
}
BENCHMARK(Search_Exact_TextSearch)->Name("Search/Exact/TextSearch");
BENCHMARK(Search_Exact_memmem)->Name("Search/Exact/memmem");
BENCHMARK(Search_Exact_strstr)->Name("Search/Exact/strstr");

const std::string &FoldHaystack() {
  static const std::string s = [] {
    std::string t = MakeText(kMiB, 11);
    t.replace(t.size() - 20, 16, "QUILLOMAT Needle");
    return t;
  }();
  return s;
}

void CheckFold() {
  const std::string &h = FoldHaystack();
  const long lib = Offset(TextSearch(h.data(), UInt32(h.size()), kNeedle, 16, false), h);
  Check(lib == Offset(strcasestr(h.c_str(), kNeedle), h), "TextSearch and strcasestr differ");
  Check(lib == Offset(stristr(h.c_str(), kNeedle), h), "TextSearch and stristr differ");
  Check(lib == long(h.size() - 20), "the folded needle is not where it was planted");
}

void Search_Fold_TextSearch(benchmark::State &st) {
  CheckFold();
  const std::string &h = FoldHaystack();
  for (auto _ : st) benchmark::DoNotOptimize(TextSearch(h.data(), UInt32(h.size()), kNeedle, 16, false));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(h.size()));
}
void Search_Fold_stristr(benchmark::State &st) {
  CheckFold();
  const std::string &h = FoldHaystack();
  for (auto _ : st) benchmark::DoNotOptimize(stristr(h.c_str(), kNeedle));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(h.size()));
}
void Search_Fold_strcasestr(benchmark::State &st) {
  CheckFold();
  const std::string &h = FoldHaystack();
  for (auto _ : st) benchmark::DoNotOptimize(strcasestr(h.c_str(), kNeedle));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(h.size()));
}
BENCHMARK(Search_Fold_TextSearch)->Name("Search/Fold/TextSearch");
BENCHMARK(Search_Fold_stristr)->Name("Search/Fold/stristr");
BENCHMARK(Search_Fold_strcasestr)->Name("Search/Fold/strcasestr");

// Two strings equal but for the case of every letter, so both sides scan
// them whole.
struct ComparePair {
  std::string a, b;
  explicit ComparePair(size_t n) : a(MakeText(n, 3)), b(a) {
    for (char &c : b)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
};

// Both sides call the pair equal, and order a changed copy the same way.
void CheckCompare(const ComparePair &p) {
  const UInt32 n = UInt32(p.a.size());
  Check(TextCompare(p.a.data(), n, p.b.data(), n, false) == 0, "TextCompare: case-folded pair differs");
  Check(strncasecmp(p.a.c_str(), p.b.c_str(), n) == 0, "strncasecmp: case-folded pair differs");
  std::string c = p.b;
  c.back() = c.back() == 'Z' ? 'A' : 'Z';
  const bool libLess = TextCompare(p.a.data(), n, c.data(), n, false) < 0;
  const bool cLess = strncasecmp(p.a.c_str(), c.c_str(), n) < 0;
  Check(libLess == cLess, "TextCompare and strncasecmp order a pair differently");
}

void Compare_Fold_TextCompare(benchmark::State &st) {
  ComparePair p(size_t(st.range(0)));
  CheckCompare(p);
  const UInt32 n = UInt32(p.a.size());
  for (auto _ : st) {
    benchmark::DoNotOptimize(p.a.data());
    benchmark::DoNotOptimize(TextCompare(p.a.data(), n, p.b.data(), n, false));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
void Compare_Fold_strncasecmp(benchmark::State &st) {
  ComparePair p(size_t(st.range(0)));
  CheckCompare(p);
  const size_t n = p.a.size();
  for (auto _ : st) {
    benchmark::DoNotOptimize(p.a.data());
    benchmark::DoNotOptimize(strncasecmp(p.a.c_str(), p.b.c_str(), n));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
BENCHMARK(Compare_Fold_TextCompare)->Name("Compare/Fold/TextCompare")->Arg(32)->Arg(4096);
BENCHMARK(Compare_Fold_strncasecmp)->Name("Compare/Fold/strncasecmp")->Arg(32)->Arg(4096);

std::vector<std::string> MakeFileNames(const std::string &prefix) {
  std::mt19937 rng(5);
  const char *stems[] = {"IMG_", "track", "Report v", "photo-", "scan", "a", "file", "DSC0"};
  const char *exts[] = {".jpg", ".mp3", ".txt", "", ".tar.gz"};
  std::vector<std::string> v;
  v.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    std::string s = prefix + stems[rng() % 8];
    s += std::to_string(rng() % 20000);
    if (rng() % 3 == 0) s += "." + std::to_string(rng() % 30);
    s += exts[rng() % 5];
    v.push_back(s);
  }
  return v;
}

// 100,000 file names of the kinds people sort: numbered photos, tracks,
// versions, with and without leading zeros; with a long shared prefix
// ("Holiday Photos 2023 - ") when the argument is 1.
const std::vector<std::string> &FileNames(bool longPrefix) {
  static const std::vector<std::string> sets[2] = {MakeFileNames(""), MakeFileNames("Holiday Photos 2023 - ")};
  return sets[longPrefix];
}

bool LibraryLess(const std::string *a, const std::string *b) {
  return TextCompareNatural(a->data(), UInt32(a->size()), b->data(), UInt32(b->size()), true) < 0;
}
bool VersionLess(const std::string *a, const std::string *b) { return strverscmp(a->c_str(), b->c_str()) < 0; }

// True when s has a run of digits that begins with '0' and has more digits
// after it (a leading zero).
bool HasLeadingZero(const std::string &s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '0' && (i == 0 || !std::isdigit((unsigned char)s[i - 1])) && std::isdigit((unsigned char)s[i + 1]))
      return true;
  return false;
}

// The two sides do not sort to the same order, by design: strverscmp reads
// a number with a leading zero as a fraction ("007" before "01" before
// "1"), the library compares every digit run by its value and breaks ties
// by the run's length. So each side's order is checked by its own rule: the
// library's sort is ordered by TextCompareNatural, strverscmp's by
// strverscmp; and every neighbouring pair of the library's order that
// strverscmp puts the other way round holds a name with a leading zero
// (about 12% of the names end at another place, all for that reason).
void CheckNaturalOrders(bool longPrefix) {
  static bool checked[2] = {false, false};
  if (checked[longPrefix]) return;
  checked[longPrefix] = true;
  const auto &names = FileNames(longPrefix);
  std::vector<const std::string *> lib, ver;
  for (auto &s : names) lib.push_back(&s);
  ver = lib;
  std::sort(lib.begin(), lib.end(), LibraryLess);
  std::sort(ver.begin(), ver.end(), VersionLess);
  Check(std::is_sorted(lib.begin(), lib.end(), LibraryLess), "library sort is not in TextCompareNatural order");
  Check(std::is_sorted(ver.begin(), ver.end(), VersionLess), "strverscmp sort is not in strverscmp order");
  size_t moved = 0;
  for (size_t i = 0; i < lib.size(); ++i) moved += *lib[i] != *ver[i];
  for (size_t i = 0; i + 1 < lib.size(); ++i)
    if (VersionLess(lib[i + 1], lib[i]))
      Check(HasLeadingZero(*lib[i]) || HasLeadingZero(*lib[i + 1]),
            "the orders differ on a pair without a leading zero");
  Check(moved * 100 < lib.size() * 25, "the orders differ on more names than the leading zeros explain");
}

void Sort_Natural_Library(benchmark::State &st) {
  CheckNaturalOrders(st.range(0) != 0);
  const auto &names = FileNames(st.range(0) != 0);
  std::vector<const std::string *> v;
  for (auto _ : st) {
    st.PauseTiming();
    v.clear();
    for (auto &s : names) v.push_back(&s);
    st.ResumeTiming();
    std::sort(v.begin(), v.end(), LibraryLess);
    benchmark::DoNotOptimize(v.data());
  }
}
void Sort_Natural_strverscmp(benchmark::State &st) {
  CheckNaturalOrders(st.range(0) != 0);
  const auto &names = FileNames(st.range(0) != 0);
  std::vector<const std::string *> v;
  for (auto _ : st) {
    st.PauseTiming();
    v.clear();
    for (auto &s : names) v.push_back(&s);
    st.ResumeTiming();
    std::sort(v.begin(), v.end(), VersionLess);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(Sort_Natural_Library)->Name("Sort/Natural/TextCompareNatural")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Natural_strverscmp)->Name("Sort/Natural/strverscmp")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A C string with an "abc" planted every 3 + rand(gap) bytes (gap 16: one
// every ~10 bytes, 30% of the text removed; 128: one every ~67 bytes;
// 1024: one every ~0.5 KiB; 8192: one every ~4 KiB) in text that has no
// other "abc".
std::string RemovalText(size_t n, size_t gap) {
  std::string s = MakeText(n, 9);
  for (size_t i = 0; i + 2 < n; ++i)
    if (s.compare(i, 3, "abc") == 0) s[i] = 'x';
  std::mt19937 rng(17);
  for (size_t at = rng() % gap; at + 3 < n; at += 3 + rng() % gap) s.replace(at, 3, "abc");
  return s;
}

// The usual C way to remove every occurrence: strstr finds the next one
// and each kept stretch moves down once (with the NUL at the end). Returns
// the number removed.
UInt32 StrstrRemoveAll(char *s, const char *pattern) {
  const size_t m = std::strlen(pattern);
  char *w = s, *r = s;
  UInt32 count = 0;
  for (char *hit; (hit = std::strstr(r, pattern)) != nullptr; r = hit + m, ++count) {
    const size_t keep = size_t(hit - r);
    if (w != r) std::memmove(w, r, keep);
    w += keep;
  }
  std::memmove(w, r, std::strlen(r) + 1);
  return count;
}

// The library and the strstr removal leave the same bytes and count the
// same occurrences.
void CheckRemoval(const std::string &src) {
  std::string a(src.c_str(), src.size() + 1), b = a;
  const UInt32 lib = CStringRemoveString(a.data(), "abc", true, true);
  const UInt32 ref = StrstrRemoveAll(b.data(), "abc");
  Check(lib == ref, "CStringRemoveString and the strstr removal count differently");
  Check(std::strcmp(a.c_str(), b.c_str()) == 0, "CStringRemoveString and the strstr removal leave different text");
  Check(lib > 0, "nothing to remove");
}

// One removal pass over the removal text, restored outside the timed
// region before each pass: the library, or the strstr removal as anchor.
UInt32 LibraryRemoveAll(char *s) { return CStringRemoveString(s, "abc", true, true); }
UInt32 StrstrRemoveAllAbc(char *s) { return StrstrRemoveAll(s, "abc"); }

void Remove_With(benchmark::State &st, UInt32 (*removeAll)(char *)) {
  const std::string src = RemovalText(size_t(st.range(0)), size_t(st.range(1)));
  CheckRemoval(src);
  std::string work(src.size() + 1, '\0');
  for (auto _ : st) {
    st.PauseTiming();
    std::memcpy(work.data(), src.c_str(), src.size() + 1);
    st.ResumeTiming();
    benchmark::DoNotOptimize(removeAll(work.data()));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
// The limit, not a removal: one pass over the same string copying it byte
// by byte up to its NUL (what any single-pass filter must at least do).
void Remove_CopyLoop(benchmark::State &st) {
  const std::string src = RemovalText(size_t(st.range(0)), size_t(st.range(1)));
  CheckRemoval(src);
  std::string work(src.size() + 1, '\0');
  for (auto _ : st) {
    const char *s = src.c_str();
    char *d = work.data();
    benchmark::DoNotOptimize(s);
    while ((*d++ = *s++) != '\0') {
    }
    benchmark::DoNotOptimize(work.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
// For scale: the C library's vectorised copy of the same bytes.
void Remove_memcpy(benchmark::State &st) {
  const std::string src = RemovalText(size_t(st.range(0)), size_t(st.range(1)));
  CheckRemoval(src);
  std::string work(src.size() + 1, '\0');
  for (auto _ : st) {
    std::memcpy(work.data(), src.c_str(), src.size() + 1);
    benchmark::DoNotOptimize(work.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
#define REMOVAL_ARGS \
  ->Args({1 << 18, 16})->Args({1 << 20, 16})->Args({1 << 22, 16})->Args({1 << 20, 128})->Args({1 << 20, 1024}) \
      ->Args({1 << 20, 8192})
BENCHMARK_CAPTURE(Remove_With, Library, LibraryRemoveAll)->Name("Remove/CStringRemoveString") REMOVAL_ARGS;
BENCHMARK_CAPTURE(Remove_With, strstr, StrstrRemoveAllAbc)->Name("Remove/strstr") REMOVAL_ARGS;
BENCHMARK(Remove_CopyLoop)->Name("Remove/CopyLoop") REMOVAL_ARGS;
BENCHMARK(Remove_memcpy)->Name("Remove/memcpy") REMOVAL_ARGS;

} // namespace

BENCHMARK_MAIN();

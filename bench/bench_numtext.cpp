// Numbers to text and back, and UTF-8 to UTF-16, beside their anchors on
// the same inputs in the same binary. Run:
//   build/bench/bench_numtext --benchmark_min_time=0.2
// Every benchmark checks once, before it is timed, that the library and its
// anchor produce the same text, numbers or UTF-16 units, and aborts the run
// otherwise.
//
// Inputs: Decimal/* 4096 random int32 of every digit count, signed decimal
// (FromText: the same numbers as text); Utf8ToUtf16/* 1 MiB each (Mixed:
// the script changes every word; Sentences: one language per sentence;
// Ascii: ASCII only).
// Pairs (binary | library | anchor | target):
//   bench_numtext | Decimal/ToText/NumberToString | Decimal/ToText/to_chars | throughput >= 0.7x
//   bench_numtext | Decimal/ToText/ConvertNumberToString | Decimal/ToText/to_chars | throughput >= 0.7x
//   bench_numtext | Decimal/FromText/StringToNumber | Decimal/FromText/from_chars | throughput >= 0.7x
//   bench_numtext | Decimal/FromText/DecimalTextToNumber | Decimal/FromText/from_chars | throughput >= 0.7x
//   bench_numtext | Decimal/RoundTrip/Library | Decimal/RoundTrip/charconv | throughput >= 0.7x
//   bench_numtext | Utf8ToUtf16/Mixed/UTF8ToUnicode | Utf8ToUtf16/Mixed/iconv | throughput >= 2.0x
//   bench_numtext | Utf8ToUtf16/Sentences/UTF8ToUnicode | Utf8ToUtf16/Sentences/iconv | throughput >= 2.0x
//   bench_numtext | Utf8ToUtf16/Ascii/UTF8ToUnicode | Utf8ToUtf16/Ascii/iconv | throughput >= 2.0x
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchChecks.h"
#include "toolbox/strings/NumberText.h"
#include "toolbox/text/CharacterSets.h"

namespace {

constexpr size_t kCount = 4096;

using qlbench::Check;

// Magnitudes spread over every digit count.
const std::vector<SInt32> &Numbers() {
  static const std::vector<SInt32> v = [] {
    std::mt19937 rng(1);
    std::vector<SInt32> out;
    for (size_t i = 0; i < kCount; ++i) {
      const int bits = std::uniform_int_distribution<int>(1, 32)(rng);
      out.push_back(SInt32(UInt32(rng()) >> (32 - bits)));
    }
    return out;
  }();
  return v;
}

// The numbers as NUL-terminated text, 16 bytes apart.
const std::vector<char> &Texts() {
  static const std::vector<char> t = [] {
    std::vector<char> out(kCount * 16, 0);
    for (size_t i = 0; i < kCount; ++i) std::to_chars(&out[i * 16], &out[i * 16 + 15], Numbers()[i]);
    return out;
  }();
  return t;
}

// Both writers give the same text for every number, and both readers the
// same numbers for every text (the round trip gives the numbers back).
void CheckDecimal() {
  static const bool checked = [] {
    const char *t = Texts().data();
    for (size_t i = 0; i < kCount; ++i) {
      const SInt32 v = Numbers()[i];
      char ref[16] = {};
      const size_t n = size_t(std::to_chars(ref, ref + 15, v).ptr - ref);
      char lib[32];
      char *end = NumberToString(UInt32(v), -10, 0, 0, 0, false, lib);
      Check(size_t(end - lib) == n && std::memcmp(lib, ref, n + 1) == 0, "NumberToString and to_chars differ");
      Str255 s;
      ConvertNumberToString(v, s);
      Check(s[0] == n && std::memcmp(s + 1, ref, n) == 0, "ConvertNumberToString and to_chars differ");
      SInt32 back = 0;
      std::from_chars(t + i * 16, t + i * 16 + n, back);
      Check(back == v, "from_chars does not give the number back");
      char *stop = nullptr;
      Check(StringToNumber(t + i * 16, &stop, 10) == v && stop == t + i * 16 + n, "StringToNumber differs");
      Check(DecimalTextToNumber(t + i * 16, UInt32(n)) == v, "DecimalTextToNumber differs");
    }
    return true;
  }();
  Check(checked, "decimal check");
}

void Decimal_ToText_NumberToString(benchmark::State &state) {
  CheckDecimal();
  char buf[32];
  for (auto _ : state) {
    for (SInt32 v : Numbers()) {
      NumberToString(UInt32(v), -10, 0, 0, 0, false, buf);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void Decimal_ToText_ConvertNumberToString(benchmark::State &state) {
  CheckDecimal();
  Str255 s;
  for (auto _ : state) {
    for (SInt32 v : Numbers()) {
      ConvertNumberToString(v, s);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void Decimal_ToText_to_chars(benchmark::State &state) {
  CheckDecimal();
  char buf[32];
  for (auto _ : state) {
    for (SInt32 v : Numbers()) {
      *std::to_chars(buf, buf + sizeof buf - 1, v).ptr = 0; // same output: text and a NUL
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void Decimal_FromText_StringToNumber(benchmark::State &state) {
  CheckDecimal();
  const char *t = Texts().data();
  for (auto _ : state) {
    UInt32 sum = 0;
    for (size_t i = 0; i < kCount; ++i) {
      char *end;
      sum += UInt32(StringToNumber(t + i * 16, &end, 10));
      benchmark::DoNotOptimize(end);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void Decimal_FromText_DecimalTextToNumber(benchmark::State &state) {
  CheckDecimal();
  const char *t = Texts().data();
  std::vector<UInt32> lengths(kCount);
  for (size_t i = 0; i < kCount; ++i) lengths[i] = UInt32(std::strlen(t + i * 16));
  for (auto _ : state) {
    UInt32 sum = 0;
    for (size_t i = 0; i < kCount; ++i) sum += UInt32(DecimalTextToNumber(t + i * 16, lengths[i]));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void Decimal_FromText_from_chars(benchmark::State &state) {
  CheckDecimal();
  const char *t = Texts().data();
  // The anchor is given every length up front (the library's C-string
  // reader finds the end itself).
  std::vector<UInt32> lengths(kCount);
  for (size_t i = 0; i < kCount; ++i) lengths[i] = UInt32(std::strlen(t + i * 16));
  for (auto _ : state) {
    UInt32 sum = 0;
    for (size_t i = 0; i < kCount; ++i) {
      SInt32 v = 0;
      const char *p = t + i * 16;
      auto r = std::from_chars(p, p + lengths[i], v);
      benchmark::DoNotOptimize(r.ptr);
      sum += UInt32(v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void Decimal_RoundTrip_Library(benchmark::State &state) {
  CheckDecimal();
  char buf[32];
  for (auto _ : state) {
    UInt32 sum = 0;
    for (SInt32 v : Numbers()) {
      NumberToString(UInt32(v), -10, 0, 0, 0, false, buf);
      sum += UInt32(StringToNumber(buf, nullptr, 10));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void Decimal_RoundTrip_charconv(benchmark::State &state) {
  CheckDecimal();
  char buf[32];
  for (auto _ : state) {
    UInt32 sum = 0;
    for (SInt32 v : Numbers()) {
      char *end = std::to_chars(buf, buf + sizeof buf - 1, v).ptr;
      *end = 0;
      SInt32 back = 0;
      std::from_chars(buf, end, back);
      sum += UInt32(back);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

// ---- UTF-8 to UTF-16 ----------------------------------------------------------

void AppendUtf8(std::string &s, char32_t c) {
  if (c < 0x80) {
    s.push_back(char(c));
  } else if (c < 0x800) {
    s.push_back(char(0xC0 | (c >> 6)));
    s.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(char(0xE0 | (c >> 12)));
    s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(char(0x80 | (c & 0x3F)));
  } else {
    s.push_back(char(0xF0 | (c >> 18)));
    s.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(char(0x80 | (c & 0x3F)));
  }
}

// 1 MiB of words: mostly ASCII, with accented Latin, Greek and Cyrillic,
// CJK and emoji words mixed in (by words: 70% ASCII, 15% two-byte, 10%
// three-byte, 5% four-byte characters).
std::string MakeText(bool mixed) {
  std::mt19937 rng(9);
  std::string s;
  const size_t size = size_t(1) << 20;
  while (s.size() < size - 64) {
    const int kind = mixed ? std::uniform_int_distribution<int>(0, 99)(rng) : 0;
    const int len = std::uniform_int_distribution<int>(2, 9)(rng);
    for (int i = 0; i < len; ++i) {
      char32_t c;
      if (kind < 70) c = char32_t('a' + rng() % 26);
      else if (kind < 85) c = std::uniform_int_distribution<char32_t>(0xC0, 0x4FF)(rng);
      else if (kind < 95) c = std::uniform_int_distribution<char32_t>(0x4E00, 0x9FFF)(rng);
      else c = std::uniform_int_distribution<char32_t>(0x1F300, 0x1F64F)(rng);
      AppendUtf8(s, c);
    }
    s.push_back(' ');
  }
  return s;
}

// 1 MiB of sentences, each in one language: English (ASCII), French
// (ASCII with accented letters), Russian (Cyrillic words, ASCII spaces and
// punctuation), Chinese (CJK characters, no spaces), with an emoji now and
// then; in equal shares.
std::string MakeSentences() {
  std::mt19937 rng(12);
  std::string s;
  const size_t size = size_t(1) << 20;
  const char32_t french[] = {0xE9, 0xE8, 0xEA, 0xE0, 0xE7, 0xF4, 0xEF, 0xFB};
  while (s.size() < size - 256) {
    const int lang = std::uniform_int_distribution<int>(0, 3)(rng);
    const int words = std::uniform_int_distribution<int>(5, 15)(rng);
    for (int w = 0; w < words; ++w) {
      const int len = std::uniform_int_distribution<int>(2, 9)(rng);
      for (int i = 0; i < len; ++i) {
        char32_t c;
        switch (lang) {
        case 0: c = char32_t('a' + rng() % 26); break;
        case 1: c = rng() % 12 == 0 ? french[rng() % 8] : char32_t('a' + rng() % 26); break;
        case 2: c = std::uniform_int_distribution<char32_t>(0x430, 0x44F)(rng); break;
        default: c = std::uniform_int_distribution<char32_t>(0x4E00, 0x9FFF)(rng); break;
        }
        AppendUtf8(s, c);
      }
      if (rng() % 40 == 0) AppendUtf8(s, std::uniform_int_distribution<char32_t>(0x1F600, 0x1F64F)(rng));
      if (lang != 3) s.push_back(' ');
    }
    AppendUtf8(s, lang == 3 ? char32_t(0x3002) : char32_t('.'));
    s.push_back(' ');
  }
  return s;
}

const std::string &Text(int kind) {
  static const std::string m = MakeText(true), a = MakeText(false), t = MakeSentences();
  return kind == 0 ? m : kind == 1 ? a : t;
}

// UTF8ToUnicode and iconv give the same UTF-16 units (the library's are in
// the host's order).
void CheckUtf16(int kind) {
  static bool checked[3] = {false, false, false};
  if (checked[kind]) return;
  checked[kind] = true;
  const std::string &in = Text(kind);
  std::vector<char> lib(in.size() * 2 + 16), ref(in.size() * 2 + 16);
  ByteCount n = 0;
  Check(UTF8ToUnicode(in.data(), ByteCount(in.size()), ByteCount(lib.size()), lib.data(), &n) == noErr,
        "UTF8ToUnicode failed");
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
#else
  iconv_t cd = iconv_open("UTF-16BE", "UTF-8");
#endif
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = ref.data();
  size_t ol = ref.size();
  Check(iconv(cd, &ip, &il, &op, &ol) != size_t(-1), "iconv failed");
  iconv_close(cd);
  const size_t m = size_t(op - ref.data());
  Check(n == m && std::memcmp(lib.data(), ref.data(), m) == 0, "UTF8ToUnicode and iconv differ");
}

void RunLibrary(benchmark::State &state, int kind) {
  CheckUtf16(kind);
  const std::string &in = Text(kind);
  std::vector<char> out(in.size() * 2 + 16);
  for (auto _ : state) {
    ByteCount n = 0;
    OSStatus err = UTF8ToUnicode(in.data(), ByteCount(in.size()), ByteCount(out.size()), out.data(), &n);
    if (err != noErr) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void RunIconv(benchmark::State &state, int kind) {
  CheckUtf16(kind);
  const std::string &in = Text(kind);
  std::vector<char> out(in.size() * 2 + 16);
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(op);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void Utf8ToUtf16_Mixed_UTF8ToUnicode(benchmark::State &state) { RunLibrary(state, 0); }
void Utf8ToUtf16_Mixed_iconv(benchmark::State &state) { RunIconv(state, 0); }
void Utf8ToUtf16_Ascii_UTF8ToUnicode(benchmark::State &state) { RunLibrary(state, 1); }
void Utf8ToUtf16_Ascii_iconv(benchmark::State &state) { RunIconv(state, 1); }
void Utf8ToUtf16_Sentences_UTF8ToUnicode(benchmark::State &state) { RunLibrary(state, 2); }
void Utf8ToUtf16_Sentences_iconv(benchmark::State &state) { RunIconv(state, 2); }

} // namespace

BENCHMARK(Decimal_ToText_NumberToString)->Name("Decimal/ToText/NumberToString");
BENCHMARK(Decimal_ToText_ConvertNumberToString)->Name("Decimal/ToText/ConvertNumberToString");
BENCHMARK(Decimal_ToText_to_chars)->Name("Decimal/ToText/to_chars");
BENCHMARK(Decimal_FromText_StringToNumber)->Name("Decimal/FromText/StringToNumber");
BENCHMARK(Decimal_FromText_DecimalTextToNumber)->Name("Decimal/FromText/DecimalTextToNumber");
BENCHMARK(Decimal_FromText_from_chars)->Name("Decimal/FromText/from_chars");
BENCHMARK(Decimal_RoundTrip_Library)->Name("Decimal/RoundTrip/Library");
BENCHMARK(Decimal_RoundTrip_charconv)->Name("Decimal/RoundTrip/charconv");
BENCHMARK(Utf8ToUtf16_Mixed_UTF8ToUnicode)->Name("Utf8ToUtf16/Mixed/UTF8ToUnicode");
BENCHMARK(Utf8ToUtf16_Mixed_iconv)->Name("Utf8ToUtf16/Mixed/iconv");
BENCHMARK(Utf8ToUtf16_Ascii_UTF8ToUnicode)->Name("Utf8ToUtf16/Ascii/UTF8ToUnicode");
BENCHMARK(Utf8ToUtf16_Ascii_iconv)->Name("Utf8ToUtf16/Ascii/iconv");
BENCHMARK(Utf8ToUtf16_Sentences_UTF8ToUnicode)->Name("Utf8ToUtf16/Sentences/UTF8ToUnicode");
BENCHMARK(Utf8ToUtf16_Sentences_iconv)->Name("Utf8ToUtf16/Sentences/iconv");
BENCHMARK_MAIN();

// PackData and UnpackData against Python's struct module: every letter in
// both directions, with random values and byte ranges. Packing is compared
// byte for byte with struct.pack of the same values; unpacking reads random
// bytes and is compared with struct.unpack of those bytes.
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packing/PythonOracle.h"
#include "toolbox/memory/PackingAndByteOrder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes lower-case hex, high nibble first, two digits per byte: {0x0A, 0xFF} gives "0aff".
std::string Hex(const void *data, std::size_t n) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  const auto *p = static_cast<const std::uint8_t *>(data);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
std::string Hex(const Bytes &b) { return Hex(b.data(), b.size()); }
// Byte ranges are written as "x:" plus hex in both the requests and our own rendered values, so
// the two sides spell them alike.
std::string X(const Bytes &b) { return "x:" + Hex(b); }
Bytes Reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

// The fixed seed makes every run build the same cases, so a failing case can be reproduced by its
// id.
struct Rng {
  std::mt19937_64 gen{0x5eed};
  std::uint32_t U32() { return std::uint32_t(gen()); }
  std::uint64_t U64() { return gen(); }
  // Gives 0 to n - 1; n must not be zero.
  std::uint32_t Below(std::uint32_t n) { return std::uint32_t(gen() % n); }
  // With noNul every byte is between 1 and 255, so text meant as a C string has no early
  // terminator.
  Bytes Data(std::size_t n, bool noNul = false) {
    Bytes b(n);
    for (auto &c : b) c = std::uint8_t(noNul ? 1 + gen() % 255 : gen());
    return b;
  }
};

// One call of PackData or UnpackData with its reference request.
struct Case {
  // Names the call and its round, for example "pack bhHwW#3".
  std::string id;
  // A line for the Python oracle: "pack" with "|"-separated struct segments, or "unpack" with hex
  // data followed by struct formats.
  std::string request;
  std::string ours; // hex of our bytes (pack) or our rendered values (unpack)
};

// The struct byte-order character of this host and of the other order: the
// copy letters move native bytes, so their reference depends on the host.
const char *Native() { return IsLittleEndian() ? "<" : ">"; }
const char *Foreign() { return IsLittleEndian() ? ">" : "<"; }

// Joins a struct format and its arguments, so Seg(">H", "258") gives ">H 258".
std::string Seg(const std::string &fmt, const std::string &args) { return fmt + " " + args; }

// Adds four pack cases for one round. Each writes into out and describes the same bytes as struct
// segments.
void AddPackCases(Rng &rng, std::vector<Case> &cases, int round) {
  std::uint8_t out[1024];
  const std::string r = "#" + std::to_string(round);
  {
    // Integers with a stated order; the high bits beyond each field's width
    // are set and must be dropped.
    std::uint32_t v[5] = {rng.U32(), rng.U32(), rng.U32(), rng.U32(), rng.U32()};
    // The fields take 1 + 2 + 2 + 4 + 4 = 13 bytes. The request masks the first three values to
    // their widths, and it uses big-endian for b, h and w and little-endian for H and W.
    SInt32 n = PackData(out, "bhHwW", v[0], v[1], v[2], v[3], v[4]);
    // When the returned count is wrong, ours records that count in place of the buffer, so the
    // mismatch names the count and not stale bytes.
    cases.push_back({"pack bhHwW" + r,
                     "pack " + Seg(">B", std::to_string(v[0] & 0xFF)) + "|" +
                         Seg(">H", std::to_string(v[1] & 0xFFFF)) + "|" +
                         Seg("<H", std::to_string(v[2] & 0xFFFF)) + "|" +
                         Seg(">I", std::to_string(v[3])) + "|" + Seg("<I", std::to_string(v[4])),
                     n == 13 ? Hex(out, 13) : "returned " + std::to_string(n)});
  }
  {
    // Copy letters over native integers: digits keep memory order, shifted
    // digits reverse it.
    std::uint16_t a = std::uint16_t(rng.U32()), b = std::uint16_t(rng.U32());
    std::uint32_t c = rng.U32(), d = rng.U32();
    std::uint64_t e = rng.U64(), f = rng.U64();
    // The fields take 2 + 2 + 4 + 4 + 8 + 8 = 28 bytes. Unshifted letters are described in host
    // order and shifted ones in the other order.
    SInt32 n = PackData(out, "2@4$8*", &a, &b, &c, &d, &e, &f);
    cases.push_back({"pack 2@4$8*" + r,
                     "pack " + Seg(std::string(Native()) + "H", std::to_string(a)) + "|" +
                         Seg(std::string(Foreign()) + "H", std::to_string(b)) + "|" +
                         Seg(std::string(Native()) + "I", std::to_string(c)) + "|" +
                         Seg(std::string(Foreign()) + "I", std::to_string(d)) + "|" +
                         Seg(std::string(Native()) + "Q", std::to_string(e)) + "|" +
                         Seg(std::string(Foreign()) + "Q", std::to_string(f)),
                     n == 28 ? Hex(out, 28) : "returned " + std::to_string(n)});
  }
  {
    // Every digit and shifted digit over plain byte ranges.
    Bytes d[10], s[10];
    for (int k = 1; k <= 9; ++k) d[k] = rng.Data(k), s[k] = rng.Data(k);
    // The digits 1 to 9 take 45 bytes and the shifted digits '@' to '(' (standing for 2 to 9) take
    // 44, for 89 in all.
    SInt32 n = PackData(out, "123456789@#$%^&*(", d[1].data(), d[2].data(), d[3].data(),
                        d[4].data(), d[5].data(), d[6].data(), d[7].data(), d[8].data(),
                        d[9].data(), s[2].data(), s[3].data(), s[4].data(), s[5].data(),
                        s[6].data(), s[7].data(), s[8].data(), s[9].data());
    std::string req = "pack ";
    for (int k = 1; k <= 9; ++k) req += Seg(std::to_string(k) + "s", X(d[k])) + "|";
    for (int k = 2; k <= 9; ++k)
      req += Seg(std::to_string(k) + "s", X(Reversed(s[k]))) + (k < 9 ? "|" : "");
    cases.push_back({"pack digits" + r, req, n == 89 ? Hex(out, 89) : "returned " + std::to_string(n)});
  }
  {
    // Counted ranges (lengths 0 .. 40), a Pascal string and a C string.
    Bytes fwd = rng.Data(rng.Below(41)), rev = rng.Data(rng.Below(41));
    // The Pascal text is 0 to 255 bytes, so its length fits the length byte. The C text is 0 to 60
    // non-NUL bytes.
    Bytes text = rng.Data(rng.Below(256)), ctext = rng.Data(rng.Below(61), true);
    std::uint8_t pstr[256];
    pstr[0] = std::uint8_t(text.size());
    std::memcpy(pstr + 1, text.data(), text.size());
    std::string cstr(ctext.begin(), ctext.end());
    // n and N each take a UInt32 count and then a pointer; p takes the Pascal string and s the C
    // string.
    SInt32 n = PackData(out, "nNps", UInt32(fwd.size()), fwd.data(), UInt32(rev.size()),
                        rev.data(), pstr, cstr.c_str());
    // p writes the length byte plus the text, and s writes the text plus its NUL, which explains
    // the two + 1 terms.
    const std::size_t expected = fwd.size() + rev.size() + text.size() + 1 + ctext.size() + 1;
    cases.push_back({"pack nNps" + r,
                     "pack " + Seg(std::to_string(fwd.size()) + "s", X(fwd)) + "|" +
                         Seg(std::to_string(rev.size()) + "s", X(Reversed(rev))) + "|" +
                         Seg(std::to_string(text.size() + 1) + "p", X(text)) + "|" +
                         Seg(std::to_string(ctext.size() + 1) + "s", X(ctext)),
                     n == SInt32(expected) ? Hex(out, expected) : "returned " + std::to_string(n)});
  }
}

// Adds five unpack cases for one round: random bytes are unpacked and the results are rendered as
// space-separated text.
void AddUnpackCases(Rng &rng, std::vector<Case> &cases, int round) {
  const std::string r = "#" + std::to_string(round);
  // Keeps the values only when the whole input was consumed; otherwise it reports the count, so
  // partial results are never compared.
  auto result = [](SInt32 n, std::size_t size, const std::string &values) {
    return n == SInt32(size) ? values : "returned " + std::to_string(n);
  };
  {
    Bytes data = rng.Data(13);
    UInt8 a = 0;
    UInt16 b = 0, c = 0;
    UInt32 d = 0, e = 0;
    SInt32 n = UnpackData(UInt32(data.size()), data.data(), "bhHwW", &a, &b, &c, &d, &e);
    cases.push_back({"unpack bhHwW" + r, "unpack " + Hex(data) + " | >B | >H | <H | >I | <I",
                     result(n, data.size(),
                            std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
                                " " + std::to_string(d) + " " + std::to_string(e))});
  }
  {
    Bytes data = rng.Data(28);
    std::uint16_t a = 0, b = 0;
    std::uint32_t c = 0, d = 0;
    std::uint64_t e = 0, f = 0;
    SInt32 n = UnpackData(UInt32(data.size()), data.data(), "2@4$8*", &a, &b, &c, &d, &e, &f);
    const std::string nat = Native(), frn = Foreign();
    cases.push_back({"unpack 2@4$8*" + r,
                     "unpack " + Hex(data) + " | " + nat + "H | " + frn + "H | " + nat + "I | " +
                         frn + "I | " + nat + "Q | " + frn + "Q",
                     result(n, data.size(),
                            std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
                                " " + std::to_string(d) + " " + std::to_string(e) + " " +
                                std::to_string(f))});
  }
  {
    Bytes data = rng.Data(89);
    Bytes d[10], s[10];
    // Each buffer starts as k bytes of 0xAA, so any byte left unwritten shows in the rendered hex.
    for (int k = 1; k <= 9; ++k) d[k].assign(k, 0xAA), s[k].assign(k, 0xAA);
    SInt32 n = UnpackData(UInt32(data.size()), data.data(), "123456789@#$%^&*(", d[1].data(),
                          d[2].data(), d[3].data(), d[4].data(), d[5].data(), d[6].data(),
                          d[7].data(), d[8].data(), d[9].data(), s[2].data(), s[3].data(),
                          s[4].data(), s[5].data(), s[6].data(), s[7].data(), s[8].data(),
                          s[9].data());
    std::string req = "unpack " + Hex(data), values;
    for (int k = 1; k <= 9; ++k) req += " | " + std::to_string(k) + "s", values += X(d[k]) + " ";
    // struct reads the bytes as they lie; ours stored them reversed.
    for (int k = 2; k <= 9; ++k)
      req += " | " + std::to_string(k) + "s", values += X(Reversed(s[k])) + (k < 9 ? " " : "");
    cases.push_back({"unpack digits" + r, req, result(n, data.size(), values)});
  }
  {
    // Counted ranges, a Pascal string and a C string, read with room to
    // spare.
    Bytes fwd = rng.Data(rng.Below(41)), rev = rng.Data(rng.Below(41));
    Bytes text = rng.Data(rng.Below(256)), ctext = rng.Data(rng.Below(61), true);
    // The layout is fwd, rev, a length byte and its text, then the C text and its NUL, matching
    // the order of the format letters.
    Bytes data = fwd;
    data.insert(data.end(), rev.begin(), rev.end());
    data.push_back(std::uint8_t(text.size()));
    data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), ctext.begin(), ctext.end());
    data.push_back(0);
    // f and v are one byte larger and are trimmed after the call. p can hold any Pascal string,
    // and s at 100 bytes exceeds the longest C string (61 bytes with its NUL).
    Bytes f(fwd.size() + 1), v(rev.size() + 1), p(256), s(100);
    // The count letters take a UInt32 count, while p and s take an SInt32 capacity ahead of each
    // pointer.
    SInt32 n = UnpackData(UInt32(data.size()), data.data(), "nNps", UInt32(fwd.size()), f.data(),
                          UInt32(rev.size()), v.data(), SInt32(p.size()), p.data(),
                          SInt32(s.size()), s.data());
    f.resize(fwd.size());
    v.resize(rev.size());
    // The stored length byte decides how much Pascal text is compared.
    Bytes ptext(p.begin() + 1, p.begin() + 1 + p[0]);
    // The NUL is included, so the stored terminator is checked as well.
    Bytes ctextz(s.begin(), s.begin() + ctext.size() + 1);
    cases.push_back({"unpack nNps" + r,
                     "unpack " + Hex(data) + " | " + std::to_string(fwd.size()) + "s | " +
                         std::to_string(rev.size()) + "s | " + std::to_string(text.size() + 1) +
                         "p | " + std::to_string(ctext.size() + 1) + "s",
                     result(n, data.size(),
                            X(f) + " " + X(Reversed(v)) + " " + X(ptext) + " " + X(ctextz))});
  }
  {
    // A Pascal string longer than the buffer keeps the prefix that fits;
    // struct's "Np" field reads exactly that prefix.
    Bytes text = rng.Data(1 + rng.Below(255));
    // The capacity runs from 1 to text.size() + 1. For 10 bytes of text, capacity 11 holds all of
    // it and capacity 4 holds the length byte plus 3 bytes.
    const SInt32 capacity = SInt32(1 + rng.Below(UInt32(text.size()) + 1));
    Bytes data = {std::uint8_t(text.size())};
    data.insert(data.end(), text.begin(), text.end());
    // The extra last byte is a 0xAA sentinel that catches a write past the capacity.
    Bytes p(capacity + 1, 0xAA);
    // The call must still report every input byte as consumed, even when the text is cut short.
    SInt32 n = UnpackData(UInt32(data.size()), data.data(), "p", capacity, p.data());
    // The text is rendered only when the stored length fits the buffer; otherwise the bad length
    // byte is reported so nothing is read past the capacity.
    std::string stored = p[0] <= capacity - 1 ? X(Bytes(p.begin() + 1, p.begin() + 1 + p[0]))
                                              : "length byte " + std::to_string(p[0]);
    if (p[capacity] != 0xAA) stored += " (wrote past the capacity)";
    cases.push_back({"unpack p capacity " + std::to_string(capacity) + r,
                     "unpack " + Hex(data) + " | " + std::to_string(capacity) + "p",
                     result(n, data.size(), stored)});
  }
}

// Forty rounds of four pack and five unpack cases give 360 requests. They go to one Python run,
// and the answers come back in request order.
TEST(PackStruct, EveryLetterBothDirectionsMatchesPython) {
  QLTEST_REQUIRE_PYTHON();
  Rng rng;
  std::vector<Case> cases;
  for (int round = 0; round < 40; ++round) {
    AddPackCases(rng, cases, round);
    AddUnpackCases(rng, cases, round);
  }
  std::vector<std::string> requests;
  for (const auto &c : cases) requests.push_back(c.request);
  const auto answers =
      qltest::RunPython(qltest::ScriptDir(__FILE__) / "struct_oracle.py", requests);
  // The sizes must match first, so that answers[i] is valid in the loop.
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].id + ": " + cases[i].request);
    EXPECT_EQ(cases[i].ours, answers[i]);
  }
}

} // namespace

// Natural order, wildcard and fixed-length comparisons, the memory and
// C-string helpers, and the platform's text comparison stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/textutils/TextUtils.h"
#include "text/TextTestSupport.h"
#include "toolbox/text/CompareAndSearch.h"

using namespace std::string_literals;

namespace {

// Compares the whole of both strings. With exact left at its default of true, case differences
// count, as the "case counted" row shows.
int Natural(const std::string &a, const std::string &b, bool exact = true) {
  return TextCompareNatural(a.data(), UInt32(a.size()), b.data(), UInt32(b.size()), exact);
}

// Each row is checked in both argument orders. Example "a2" against "a10": byte by byte '2' > '1',
// but the digit runs compare as the numbers 2 and 10, so the result is -1.
TEST(TextCompareNatural, Order) {
  struct Case {
    const char *id;
    std::string left, right;
    bool exact;
    int expect;
  };
  // Rows where the numbers are equal ("x007" against "x7", "a00" against "a0") are ordered by
  // their leading zeros. The row with 31 digits checks that runs longer than any machine integer
  // still compare by value.
  const Case cases[] = {
      {"shorter number first", "a2", "a10", true, -1},
      {"greater number", "a10", "a9", true, 1},
      {"plain bytes", "abc", "abd", true, -1},
      {"prefix", "ab", "abc", true, -1},
      {"both empty", "", "", true, 0},
      {"leading zeros sort after", "x007", "x7", true, 1},
      {"zeros inside", "x01y", "x1y", true, 1},
      {"versions", "ver1.10", "ver1.9", true, 1},
      {"case folded", "File10", "file10", false, 0},
      {"case counted", "File10", "file10", true, -1},
      {"all zeros keep one", "a00", "a0", true, 1},
      {"zero against nothing", "a0", "a", true, 1},
      {"digit against letter", "a1", "aa", true, -1},
      {"long runs do not overflow", "n123456789012345678901234567890", "n123456789012345678901234567891", true, -1},
      {"equal numbers, text after", "a10b", "a10c", true, -1},
      {"high bytes unsigned", "a\xE9", "az", true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Natural(c.left, c.right, c.exact), c.expect);
    // EXPECT_EQ demands the exact negation, so TextCompareNatural must return exactly -1, 0 or 1,
    // not just any value of the right sign.
    EXPECT_EQ(Natural(c.right, c.left, c.exact), -c.expect) << "not antisymmetric";
  }
}

// The order is a strict weak order on file names: sorting agrees with a
// pairwise check, so it can serve as a sort comparator.
TEST(TextCompareNatural, SortsFileNames) {
  std::vector<std::string> names;
  // 01 is the integer 1, so the 1 names are added twice. Seven numbers times three stems makes 21
  // names, and EXPECT_LE below accepts equal neighbours.
  for (int i : {10, 2, 1, 20, 3, 100, 01})
    for (const char *stem : {"img", "IMG", "img0"}) names.push_back(std::string(stem) + std::to_string(i) + ".jpg");
  // std::sort needs a strict weak order. The comparator uses the default exact mode, so "IMG" and
  // "img" names are not folded together.
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) { return Natural(a, b) < 0; });
  // Checks all 210 pairs with i < j, not just neighbours, so a non-transitive order would show up
  // even where adjacent pairs look sorted.
  for (size_t i = 0; i + 1 < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_LE(Natural(names[i], names[j]), 0) << names[i] << " " << names[j];
  // Returns the index in the sorted list, or names.size() when the name is absent.
  auto pos = [&](const char *s) { return std::find(names.begin(), names.end(), s) - names.begin(); };
  // Numeric order: "img2" comes first even though '1' < '2' byte by byte.
  EXPECT_LT(pos("img2.jpg"), pos("img10.jpg"));
  EXPECT_LT(pos("img10.jpg"), pos("img100.jpg"));
}

// The flags are the expected results of the exact, case-folding, one-byte-wildcard and
// folding-wildcard comparers. In that order, they are the Boolean fields of each row.
TEST(FixedLengthCompare, Comparers) {
  struct Case {
    const char *id;
    std::string text, pattern;
    Boolean exact, fold, wild, wildFold;
  };
  const Case cases[] = {
      {"equal", "abc", "abc", 1, 1, 1, 1},
      {"case differs", "aBc", "AbC", 0, 1, 0, 1},
      {"wildcard byte", "abc", "a*c", 0, 0, 1, 1},
      {"wildcard with case", "aBc", "A*C", 0, 0, 0, 1},
      {"wildcard then differ", "abc", "a*d", 0, 0, 0, 0},
      {"wildcard never stretches", "abcc", "a*c*", 0, 0, 1, 1},
      {"star in text is a byte", "*bc", "abc", 0, 0, 0, 0},
      {"high bytes have no case", "\xC9", "\xE9", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Only the text's length is passed, so every pattern in the table has exactly the text's
    // length. "a*c*" against "abcc" matches because each '*' takes exactly one byte.
    const UInt32 n = UInt32(c.text.size());
    EXPECT_EQ(CompareTextBlock(c.text.data(), c.pattern.data(), n), c.exact);
    EXPECT_EQ(CompareIgnoreCaseTextBlock(c.text.data(), c.pattern.data(), n), c.fold);
    EXPECT_EQ(CompareWildcardTextBlock(c.text.data(), c.pattern.data(), n), c.wild);
    EXPECT_EQ(CompareWildcardIgnoreCaseTextBlock(c.text.data(), c.pattern.data(), n), c.wildFold);
    // Passing true must give the same answer as the case-counting wildcard comparer, and false the
    // same as the folding one.
    EXPECT_EQ(CompareWildcardText(c.text.data(), c.pattern.data(), n, true), c.wild);
    EXPECT_EQ(CompareWildcardText(c.text.data(), c.pattern.data(), n, false), c.wildFold);
  }
}

// Unlike the fixed-length comparers, here '*' spans any run of bytes, including an empty one, and
// each side has its own length. In "aaab" against "*ab", the star must give back bytes until "ab"
// lines up with the end.
TEST(CompareWildcardBlock, RunWildcard) {
  struct Case {
    const char *id;
    std::string text, pattern;
    bool expect;
  };
  const Case cases[] = {
      {"exact literal", "abc", "abc", true},
      {"literal differs", "abc", "abd", false},
      {"literal prefix of text", "abcd", "abc", false},
      {"prefix then star", "abcd", "ab*", true},
      {"star matches nothing", "ab", "ab*", true},
      {"suffix", "report.txt", "*.txt", true},
      {"suffix differs", "report.txd", "*.txt", false},
      {"middle", "a-long-b", "a*b", true},
      {"two stars", "xaybz", "*a*b*", true},
      {"needs back-tracking", "aaab", "*ab", true},
      {"star alone", "", "*", true},
      {"empty both", "", "", true},
      {"empty pattern", "a", "", false},
      {"empty text", "", "a*", false},
      {"case counts", "ABC", "abc", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CompareWildcardBlock(c.text.data(), UInt32(c.text.size()), c.pattern.data(),
                                   UInt32(c.pattern.size())),
              c.expect);
  }
}

// Results are -1, 0 or 1, compared after folding case. 0xE9 sorts before 'a', so bytes compare as
// signed chars. In "stops after both NUL", both strings hold NUL at index 1, so the comparison
// ends there and 'x' against 'y' is never seen.
TEST(MemoryHelpers, Memicmp) {
  struct Case {
    const char *id;
    std::string a, b;
    size_t n;
    int expect;
  };
  const Case cases[] = {
      {"folded then differ", "ABC", "abd", 3, -1},
      {"equal folded", "HeLLo", "hello", 5, 0},
      {"length bounds", "abX", "abY", 2, 0},
      {"signed bytes: high before ASCII", "\xE9", "a", 1, -1},
      {"stops after both NUL", "a\0x"s, "a\0y"s, 3, 0},
      {"NUL against byte", "a\0"s, "ab", 2, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(memicmp(c.a.data(), c.b.data(), c.n), c.expect);
    // Swapping the arguments must negate each result.
    EXPECT_EQ(memicmp(c.b.data(), c.a.data(), c.n), -c.expect);
  }
}

TEST(MemoryHelpers, StrrstrAndStristr) {
  const char *s = "abcabcab";
  // In "abcabcab", "abc" last begins at offset 3 and "ab" at offset 6.
  EXPECT_EQ(strrstr(s, "abc"), s + 3);
  EXPECT_EQ(strrstr(s, "ab"), s + 6);
  const char *a = "aaa";
  // The result is offset 0 rather than 1: after a match at 0, the scan does not look again at
  // offset 1.
  EXPECT_EQ(strrstr(a, "aa"), a) << "overlapping occurrences are not seen";
  EXPECT_EQ(strrstr(s, "x"), nullptr);
  // An empty needle gives null here, while stristr below returns the haystack itself for an empty
  // or null needle.
  EXPECT_EQ(strrstr(s, ""), nullptr);

  const char *h = "Hello World";
  EXPECT_EQ(stristr(h, "WORLD"), h + 6);
  EXPECT_EQ(stristr(h, ""), h);
  EXPECT_EQ(stristr(h, nullptr), h);
  EXPECT_EQ(stristr(h, "worlds"), nullptr);
  EXPECT_EQ(stristr("caf\xC9", "CAF\xE9"), nullptr) << "0xC9 and 0xE9 have no case";
}

// IdenticalText returns 0 for the same bytes and length, and 1 otherwise, including when the
// lengths differ. CompareText orders first ignoring case, then breaks ties with uppercase first; a
// shorter prefix sorts first.
TEST(PlatformTextUtils, CompareAndIdentical) {
  EXPECT_EQ(IdenticalText("abc", "abc", 3, 3, nullptr), 0);
  EXPECT_EQ(IdenticalText("abc", "abC", 3, 3, nullptr), 1);
  EXPECT_EQ(IdenticalText("abc", "ab", 3, 2, nullptr), 1);
  EXPECT_EQ(CompareText("abc", "abc", 3, 3, nullptr), 0);
  EXPECT_EQ(CompareText("abc", "abd", 3, 3, nullptr), -1);
  EXPECT_EQ(CompareText("B", "a", 1, 1, nullptr), 1) << "primary order ignores case";
  EXPECT_EQ(CompareText("Abc", "abc", 3, 3, nullptr), -1) << "case breaks ties, upper first";
  EXPECT_EQ(CompareText("ab", "abc", 2, 3, nullptr), -1);
  EXPECT_EQ(CompareText(nullptr, "a", 0, 1, nullptr), -1);
  // Two negative lengths compare equal even though the bytes differ.
  EXPECT_EQ(CompareText("a", "b", -4, -4, nullptr), 0);
}

} // namespace

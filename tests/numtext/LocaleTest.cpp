// Results never depend on the process locale: the same conversions give
// the same text under "C" and under a German locale (decimal comma, '.'
// grouping), which the test builds with localedef into a temporary folder.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TestSupport.h"
#include "toolbox/strings/NumberText.h"
#include "toolbox/text/CharacterSets.h"

namespace {

// Turns a length-prefixed string into std::string: s[0] holds the length and the text starts at s
// + 1, so {3, 'a', 'b', 'c'} gives "abc".
std::string P(const unsigned char *s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

struct PStr {
  Str255 s;
  // Puts the length in the first byte and copies the text after it without a terminator. The texts
  // passed here are all short.
  explicit PStr(const std::string &t) {
    s[0] = UInt8(t.size());
    std::memcpy(s + 1, t.data(), t.size());
  }
};

// Every locale-sensitive-looking conversion, as one text.
std::string Fingerprint() {
  std::string out;
  Str255 s;
  // Each value is rendered three ways: by the plain converter, through a format with grouping and
  // a parenthesised negative form, and with no format.
  for (double v : {1234.5, -0.125, 1e-7, 6.02e23, 3.0}) {
    out += P(ConvertDoubleToString(v, 0, s)) + "|";
    FloatingPointValueToString(v, s, PStr("#,##0.000;(#,##0.000)").s);
    out += P(s) + "|";
    FloatingPointValueToString(v, s, nullptr);
    out += P(s) + "|";
  }
  // Each parse is recorded as its error code and the exact bit pattern of the result, so a change
  // in rounding or in how ',' is read shows up. The second parser is only checked for agreement
  // with the first.
  for (const char *t : {"1.5", "1,234.5", "-2.5E+03", " 7 "}) {
    double v = 0;
    const OSErr err = StringToFloatingPointValue(PStr(t).s, &v, nullptr);
    UInt64 bits;
    std::memcpy(&bits, &v, 8);
    out += std::to_string(err) + ":" + std::to_string(bits) + "|";
    out += std::to_string(ConvertStringToDouble(PStr(t).s, 0) == v) + "|";
  }
  ConvertNumberToFormattedString(-1234567, s);
  out += P(s) + "|";
  ConvertNumberToHexString(0xBEEF, s);
  out += P(s) + "|";
  out += std::to_string(FormattedTextToNumber("\t 0XfF \n", 8, 0)) + "|";
  out += std::to_string(StringToNumber(" -1f", nullptr, 16)) + "|";
  out += std::to_string(ConvertHexStringToNumber(PStr("aBcDeF").s)) + "|";
  char c[32];
  NumberToString(0xABCDEF, 16, ' ', 10, 0, true, c);
  out += std::string(c) + "|";
  UniChar u[] = {'I', 'i', 0x130, 0x131, 'z'};
  for (UniChar x : u) out += std::to_string(UnicodeIsAlpha(x)) + std::to_string(UnicodeIsPrint(x));
  return out;
}

TEST(Locale, SameResultsUnderAGermanLocale) {
  const std::string inC = Fingerprint();
  // Proves that the fingerprint holds real text before the German run is compared with it.
  // "1234.5|1,234.500|1234.5|" is the first value's three renderings.
  EXPECT_NE(inC.find("1234.5|1,234.500|1234.5|"), std::string::npos) << inC;

  qltest::TempDir dir;
  const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // The test only skips when localedef fails and also left no locale behind, so a nonzero status
  // that still built the folder goes ahead.
  if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir.path() / "de_DE.UTF-8"))
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  const char *oldPath = std::getenv("LOCPATH");
  const std::string saved = oldPath ? oldPath : "";
  // LOCPATH points setlocale at the temporary folder. The old value was saved first so that it can
  // be restored on every path.
  setenv("LOCPATH", dir.path().c_str(), 1);
  // This is copied into a std::string because the next setlocale call may overwrite the text that
  // the returned pointer refers to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    if (oldPath) setenv("LOCPATH", saved.c_str(), 1); else unsetenv("LOCPATH");
    GTEST_SKIP() << "cannot switch to the generated locale";
  }
  char probe[16];
  // Under the German locale printf writes a decimal comma. This probe shows that the switch took
  // effect while the fingerprint was being taken.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string german = Fingerprint();
  // The locale and LOCPATH are restored before any expectation runs, so the rest of the process
  // sees its original locale.
  std::setlocale(LC_ALL, previous.c_str());
  if (oldPath) setenv("LOCPATH", saved.c_str(), 1); else unsetenv("LOCPATH");

  EXPECT_STREQ(probe, "1,5") << "the locale really was active";
  EXPECT_EQ(german, inC);
}

} // namespace

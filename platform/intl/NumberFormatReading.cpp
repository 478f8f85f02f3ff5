// Numbers read back through compiled number formats (StringToExtended):
// the part's literal affixes stripped, a sign, digits with grouping and
// decimal symbols, an exponent and a percent sign recognised. The decimal
// text is converted with std::from_chars, exact and locale-free.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/intl/IntlInternal.h"

using namespace ql::platform::intl;

namespace {

// Literal text before the first and after the last non-literal token.
void Affixes(std::string_view part, std::string &prefix, std::string &suffix) {
  // Decode has already checked that each literal's length byte and text lie inside the part, so
  // these reads stay in bounds.
  prefix.clear();
  suffix.clear();
  // Once any token other than a literal or thousands marker has been seen, literals go to the
  // suffix rather than the prefix.
  bool seen = false;
  for (size_t j = 0; j < part.size(); ++j) {
    const UInt8 t = UInt8(part[j]);
    if (t == kLiteral) {
      // A literal token is followed by a length byte n and then n bytes of text.
      const size_t n = UInt8(part[j + 1]);
      (seen ? suffix : prefix).append(part.substr(j + 2, n));
      j += 1 + n;
    } else if (t != kThousands) {
      seen = true;
      // A literal between two non-literal tokens is inner text, not an affix, so the suffix starts
      // over; for literal "$", digit, literal "x", digit, literal " CR", the prefix is "$" and the
      // suffix " CR".
      suffix.clear();
    }
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// With both set, every non-empty affix must be present and at least one must exist; otherwise s is
// left unchanged and false is returned. Without it, whichever affixes are present are removed and
// true is returned.
bool StripAffixes(std::string_view &s, const std::string &prefix, const std::string &suffix, bool both) {
  const bool p = !prefix.empty() && s.substr(0, prefix.size()) == prefix;
  const bool q = !suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
  if (both) {
    if ((prefix.empty() && suffix.empty()) || (!prefix.empty() && !p) || (!suffix.empty() && !q)) return false;
    // Stops a prefix and suffix from sharing bytes: prefix "-" and suffix "-" on the text "-" need
    // 2 bytes but only 1 is there.
    if (prefix.size() + suffix.size() > s.size()) return false;
  }
  if (p) s.remove_prefix(prefix.size());
  // The suffix was matched before the prefix was removed, so the size is checked again before
  // removing it.
  if (q && s.size() >= suffix.size()) s.remove_suffix(suffix.size());
  return true;
}

// Gives fSpuriousChars for text with no digits or with leftover characters. Gives fFormatOverflow
// with HUGE_VAL for a magnitude that is too large. value is written only on fFormatOK or
// fFormatOverflow.
FormatStatus Parse(std::string_view text, const std::vector<std::string_view> &parts, const Symbols &sy,
                   double &value) {
  std::string_view s = Trim(text);
  bool negative = false, signed_ = false;
  // A minus sign put in front of a part's own literals.
  if (StartsWith(s, 0, sy[tokMinusSign])) {
    s = Trim(s.substr(sy[tokMinusSign].size()));
    negative = signed_ = true;
  }
  std::string prefix, suffix;
  bool matched = false;
  // The negative part is tried first, on a copy, and all of its affixes must match. A match alone
  // makes the value negative: "(12)" against the part "(#)" gives -12.
  if (parts.size() >= 2) {
    Affixes(parts[1], prefix, suffix);
    std::string_view t = s;
    if (StripAffixes(t, prefix, suffix, true)) {
      s = Trim(t);
      negative = true;
      matched = true;
    }
  }
  // Otherwise the positive part's affixes are removed wherever they appear, and they imply no
  // sign.
  if (!matched && !parts.empty()) {
    Affixes(parts[0], prefix, suffix);
    StripAffixes(s, prefix, suffix, false);
    s = Trim(s);
  }
  std::string ascii;
  size_t i = 0;
  auto at = [&](int t) { return StartsWith(s, i, sy[t]); };
  // signed_ stops a second leading minus. A minus found here flips negative, so a minus inside a
  // matched negative part gives a positive value.
  if (signed_) {
    // One sign only.
  } else if (at(tokMinusSign)) {
    i += sy[tokMinusSign].size();
    negative = !negative;
  } else if (at(tokPlusSign)) {
    i += sy[tokPlusSign].size();
  }
  while (i < s.size() && s[i] == ' ') ++i; // leaders between sign and digits
  size_t digits = 0;
  bool point = false;
  while (i < s.size()) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      ascii.push_back(c);
      ++digits;
      ++i;
    } else if (!point && at(tokDecPoint)) {
      ascii.push_back('.');
      point = true;
      i += sy[tokDecPoint].size();
    } else if (!point && digits > 0 && at(tokThousands)) {
      i += sy[tokThousands].size();
    } else {
      break;
    }
  }
  if (digits == 0) return fSpuriousChars;
  // Exponent: E+, E-, or the bare E with an optional sign.
  const char E = sy.First(tokEPlus, 'E');
  // Accepts the table's exponent character, or E or e.
  if (i < s.size() && (s[i] == E || s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool eneg = false;
    if (StartsWith(s, j, sy[tokMinusSign])) {
      eneg = true;
      j += sy[tokMinusSign].size();
    } else if (StartsWith(s, j, sy[tokPlusSign])) {
      j += sy[tokPlusSign].size();
    }
    long e = 0;
    size_t k = j;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      // Accumulation stops once e reaches 100000, so it cannot overflow a long. Such exponents are
      // outside the range of a double in any case.
      if (e < 100000) e = e * 10 + (s[k] - '0');
      ++k;
    }
    // An E with no digits after it is left in place, so the leftover check below rejects it.
    if (k > j) {
      ascii += eneg ? "e-" : "e";
      ascii += std::to_string(e);
      i = k;
    }
  }
  bool percent = false;
  s = s.substr(i);
  s = Trim(s);
  if (!sy[tokPercent].empty() && s.substr(0, sy[tokPercent].size()) == sy[tokPercent]) {
    percent = true;
    s.remove_prefix(sy[tokPercent].size());
    s = Trim(s);
  }
  if (!s.empty()) return fSpuriousChars;
  double v = 0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  FormatStatus status = fFormatOK;
  // On a range error, a positive exponent or no exponent means too large: "1e400" gives HUGE_VAL
  // and overflow, while "1e-400" gives 0 with fFormatOK.
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range (a positive exponent) or below it.
    const size_t e = ascii.find('e');
    const bool huge = e != std::string::npos ? ascii[e + 1] != '-' : true;
    if (huge) {
      v = HUGE_VAL;
      status = fFormatOverflow;
    } else {
      v = 0;
    }
  } else if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) {
    return fSpuriousChars;
  }
  // Percent divides after conversion: "50%" gives 0.5.
  if (percent) v /= 100;
  value = negative ? -v : v;
  return status;
}

} // namespace

extern "C" {

FormatStatus StringToExtended(ConstStr255Param source, const NumFormatString *myCanonical,
                              const NumberParts *partsTable, extended80 *x) noexcept {
  // The parts table is checked before the pointers. A null pointer, or a record that Decode
  // rejects, gives fOutOfSynch.
  if (!PartsOK(partsTable)) return fBadPartsTable;
  if (source == nullptr || myCanonical == nullptr || x == nullptr) return fOutOfSynch;
  try {
    std::vector<std::string_view> parts;
    if (!Decode(*myCanonical, parts)) return fOutOfSynch;
    const Symbols sy(*partsTable);
    double v = 0;
    FormatStatus st =
        Parse(std::string_view(reinterpret_cast<const char *>(source + 1), source[0]), parts, sy, v);
    if (st != fFormatOK && st != fFormatOverflow) return st;
    // x is written only on fFormatOK or fFormatOverflow.
    dtox80(&v, x);
    return st;
  } catch (...) {
    // Any exception, such as a failed allocation, is reported as overflow.
    return fFormatOverflow;
  }
}

} // extern "C"

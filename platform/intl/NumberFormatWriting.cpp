// Numbers written through compiled number formats (ExtendedToString) and
// read back (StringToExtended). Decimal conversion uses the C++ library's
// exact, locale-free conversions (std::to_chars and std::from_chars); the
// symbols come from the number-parts table.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/intl/IntlInternal.h"

using namespace ql::platform::intl;

namespace {

bool IsDigitTok(UInt8 t) { return t == kZero || t == kNon || t == kLeader; }

// Replaces '.', '-', 'e' of the C++ library's text with the table's symbols.
std::string Localise(std::string_view s, const Symbols &sy) {
  std::string out;
  for (char c : s) {
    if (c == '.') out += sy[tokDecPoint].empty() ? "." : sy[tokDecPoint];
    else if (c == '-') out += sy[tokMinusSign].empty() ? "-" : sy[tokMinusSign];
    else if (c == '+') out += sy[tokPlusSign].empty() ? "+" : sy[tokPlusSign];
    else if (c == 'e') out.push_back(sy.First(tokEPlus, 'E'));
    else out.push_back(c);
  }
  return out;
}

std::string FreeFormat(double v, const Symbols &sy) {
  char buf[64];
  const double a = std::fabs(v);
  std::to_chars_result r;
  if (a == 0 || (a >= 1e-6 && a < 1e21)) r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  else r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return Localise(std::string_view(buf, size_t(r.ptr - buf)), sy);
}

struct Layout {
  std::vector<UInt8> intPos, fracPos, expPos; // digit tokens of each section
  bool grouping = false, percent = false, sign = false, exponent = false;
};

Layout Analyse(std::string_view part) {
  Layout L;
  int section = 0; // 0 integer, 1 fraction, 2 exponent
  for (size_t j = 0; j < part.size(); ++j) {
    const UInt8 t = UInt8(part[j]);
    if (t == kLiteral) {
      j += 1 + UInt8(part[j + 1]);
      continue;
    }
    if (IsDigitTok(t)) {
      (section == 0 ? L.intPos : section == 1 ? L.fracPos : L.expPos).push_back(t);
    } else if (t == kPoint) {
      section = 1;
    } else if (t == kEPlus || t == kEMinus) {
      section = 2;
      L.exponent = true;
    } else if (t == kThousands) {
      if (section == 0) L.grouping = true;
    } else if (t == kPercent) {
      L.percent = true;
    } else if (t == kPlus || t == kMinus) {
      L.sign = true;
    }
  }
  return L;
}

// Text of each digit position: positions[k] for the k-th digit token of a
// section, left to right. digits are the significant digits (no leading
// zeros for the integer side), right-aligned to the positions.
std::vector<std::string> PlaceInteger(const std::vector<UInt8> &pos, const std::string &digits, bool grouping,
                                      const Symbols &sy) {
  std::vector<std::string> out(pos.size());
  const size_t P = pos.size(), L = digits.size();
  // Which digit indices (from the right) are shown, for grouping.
  auto shownDigit = [&](size_t d) -> char {
    if (d < L) return digits[L - 1 - d];
    const UInt8 t = pos[P - 1 - d];
    return t == kZero ? '0' : 0;
  };
  // A separator follows digit d when grouping asks for it and digit d - 1 shows.
  auto sep = [&](size_t d, std::string &s) {
    if (grouping && d > 0 && d % 3 == 0 && (d - 1 >= P || shownDigit(d - 1) != 0)) s += sy[tokThousands];
  };
  for (size_t k = 0; k < P; ++k) {
    const size_t d = P - 1 - k; // digit index from the right
    std::string s;
    if (k == 0 && L > P) {
      for (size_t e = L - 1; e >= P; --e) {
        s.push_back(digits[L - 1 - e]);
        sep(e, s);
      }
    }
    const char c = shownDigit(d);
    if (c != 0) {
      s.push_back(c);
      sep(d, s);
    } else if (pos[k] == kLeader) {
      s += sy[tokLeader].empty() ? " " : sy[tokLeader];
    }
    out[k] = s;
  }
  return out;
}

FormatStatus Render(double v, const std::vector<std::string_view> &parts, const Symbols &sy, std::string &out) {
  const bool negative = std::signbit(v) && v != 0;
  if (std::isnan(v)) {
    out = "NAN";
    return fFormatOK;
  }
  if (parts.empty()) {
    out = std::isinf(v) ? (negative ? sy[tokMinusSign] + "INF" : "INF") : FreeFormat(v, sy);
    return fFormatOK;
  }
  std::string_view part = parts[0];
  bool autoMinus = negative;
  if (negative && parts.size() >= 2) {
    part = parts[1];
    autoMinus = false;
  } else if (v == 0 && parts.size() == 3) {
    part = parts[2];
  }
  const Layout L = Analyse(part);
  if (L.sign) autoMinus = false;
  double m = std::fabs(v);
  if (L.percent) m *= 100;
  if (std::isinf(m)) {
    out = (negative ? sy[tokMinusSign] : std::string()) + "INF";
    return fFormatOK;
  }
  const size_t F = L.fracPos.size();
  std::string intDigits, fracDigits;
  long exp10 = 0;
  char buf[400];
  if (L.exponent) {
    const size_t k = L.intPos.empty() ? 1 : L.intPos.size();
    auto r = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific, int(k - 1 + F));
    std::string_view s(buf, size_t(r.ptr - buf));
    const size_t epos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, epos))
      if (c != '.') digits.push_back(c);
    long e = std::strtol(std::string(s.substr(epos + 1)).c_str(), nullptr, 10);
    if (m == 0) e = 0;
    exp10 = e - long(k - 1);
    intDigits = digits.substr(0, k);
    fracDigits = digits.substr(k);
    if (L.intPos.empty()) intDigits.clear();
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::fixed, int(F));
    std::string_view s(buf, size_t(r.ptr - buf));
    const size_t dot = s.find('.');
    intDigits = std::string(s.substr(0, dot));
    if (dot != std::string_view::npos) fracDigits = std::string(s.substr(dot + 1));
  }
  // The integer side without leading zeros ("0" becomes "").
  size_t lead = 0;
  while (lead < intDigits.size() && intDigits[lead] == '0') ++lead;
  intDigits.erase(0, lead);
  if (L.intPos.empty() && !intDigits.empty() && !L.exponent) {
    // No integer positions: the integer digits still show.
  }
  // Fraction: trailing zeros on '#' and '^' positions are dropped.
  size_t shownF = F;
  while (shownF > 0 && fracDigits[shownF - 1] == '0' && L.fracPos[shownF - 1] != kZero) --shownF;

  // A value that shows only zeros is shown without a sign.
  if (!L.exponent && intDigits.empty() && fracDigits.find_first_not_of('0', 0) >= shownF) autoMinus = false;

  std::vector<std::string> intText;
  if (!L.intPos.empty()) intText = PlaceInteger(L.intPos, intDigits, L.grouping, sy);

  std::string expText;
  if (L.exponent) {
    const unsigned long mag = (unsigned long)(exp10 < 0 ? -exp10 : exp10);
    std::string d = std::to_string(mag);
    size_t minWidth = 0;
    for (UInt8 t : L.expPos)
      if (t == kZero) ++minWidth;
    while (d.size() < minWidth) d.insert(d.begin(), '0');
    expText = d;
  }

  std::string s;
  if (autoMinus) s += sy[tokMinusSign];
  size_t ik = 0, fk = 0, ek = 0;
  int section = 0;
  bool intSpilled = false;
  for (size_t j = 0; j < part.size(); ++j) {
    const UInt8 t = UInt8(part[j]);
    switch (t) {
    case kLiteral: {
      const size_t n = UInt8(part[j + 1]);
      s.append(part.substr(j + 2, n));
      j += 1 + n;
      break;
    }
    case kZero:
    case kNon:
    case kLeader:
      if (section == 0) {
        s += intText[ik++];
      } else if (section == 1) {
        if (fk < shownF) s.push_back(fracDigits[fk]);
        else if (t == kLeader) s += sy[tokLeader];
        ++fk;
      } else {
        if (ek++ == 0) s += expText;
      }
      break;
    case kPoint:
      if (L.intPos.empty() && !intSpilled && !intDigits.empty()) {
        s += intDigits; // integer digits with no positions of their own
        intSpilled = true;
      }
      section = 1;
      if (shownF > 0) s += sy[tokDecPoint];
      break;
    case kThousands: break;
    case kPercent: s += sy[tokPercent]; break;
    case kPlus: s += negative ? sy[tokMinusSign] : sy[tokPlusSign]; break;
    case kMinus:
      if (negative) s += sy[tokMinusSign];
      break;
    case kEPlus:
    case kEMinus:
      section = 2;
      s.push_back(sy.First(t == kEPlus ? tokEPlus : tokEMinus, 'E'));
      if (exp10 < 0) s += sy[tokMinusSign].empty() ? "-" : sy[tokMinusSign];
      else if (t == kEPlus) s += sy[tokPlusSign].empty() ? "+" : sy[tokPlusSign];
      if (L.expPos.empty()) s += expText;
      break;
    default: return fOutOfSynch;
    }
  }
  out = s;
  return out.size() > 255 ? FormatStatus(fFormatOverflow) : FormatStatus(fFormatOK);
}

// ---- Reading ------------------------------------------------------------------

// Literal text before the first and after the last non-literal token.
void Affixes(std::string_view part, std::string &prefix, std::string &suffix) {
  prefix.clear();
  suffix.clear();
  bool seen = false;
  for (size_t j = 0; j < part.size(); ++j) {
    const UInt8 t = UInt8(part[j]);
    if (t == kLiteral) {
      const size_t n = UInt8(part[j + 1]);
      (seen ? suffix : prefix).append(part.substr(j + 2, n));
      j += 1 + n;
    } else if (t != kThousands) {
      seen = true;
      suffix.clear();
    }
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool StripAffixes(std::string_view &s, const std::string &prefix, const std::string &suffix, bool both) {
  const bool p = !prefix.empty() && s.substr(0, prefix.size()) == prefix;
  const bool q = !suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
  if (both) {
    if ((prefix.empty() && suffix.empty()) || (!prefix.empty() && !p) || (!suffix.empty() && !q)) return false;
    if (prefix.size() + suffix.size() > s.size()) return false;
  }
  if (p) s.remove_prefix(prefix.size());
  if (q && s.size() >= suffix.size()) s.remove_suffix(suffix.size());
  return true;
}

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
  if (parts.size() >= 2) {
    Affixes(parts[1], prefix, suffix);
    std::string_view t = s;
    if (StripAffixes(t, prefix, suffix, true)) {
      s = Trim(t);
      negative = true;
      matched = true;
    }
  }
  if (!matched && !parts.empty()) {
    Affixes(parts[0], prefix, suffix);
    StripAffixes(s, prefix, suffix, false);
    s = Trim(s);
  }
  std::string ascii;
  size_t i = 0;
  auto at = [&](int t) { return StartsWith(s, i, sy[t]); };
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
      if (e < 100000) e = e * 10 + (s[k] - '0');
      ++k;
    }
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
  if (percent) v /= 100;
  value = negative ? -v : v;
  return status;
}

} // namespace

extern "C" {

FormatStatus ExtendedToString(const extended80 *x, const NumFormatString *myCanonical,
                              const NumberParts *partsTable, Str255 outString) noexcept {
  if (outString != nullptr) outString[0] = 0;
  if (!PartsOK(partsTable)) return fBadPartsTable;
  if (x == nullptr || myCanonical == nullptr || outString == nullptr) return fOutOfSynch;
  try {
    std::vector<std::string_view> parts;
    if (!Decode(*myCanonical, parts)) return fOutOfSynch;
    const Symbols sy(*partsTable);
    std::string text;
    FormatStatus st = Render(x80tod(x), parts, sy, text);
    if (st != fFormatOK) return st;
    outString[0] = UInt8(text.size());
    std::memcpy(outString + 1, text.data(), text.size());
    return fFormatOK;
  } catch (...) {
    return fFormatOverflow;
  }
}

FormatStatus StringToExtended(ConstStr255Param source, const NumFormatString *myCanonical,
                              const NumberParts *partsTable, extended80 *x) noexcept {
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
    dtox80(&v, x);
    return st;
  } catch (...) {
    return fFormatOverflow;
  }
}

} // extern "C"

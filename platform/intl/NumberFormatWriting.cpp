// Numbers written through compiled number formats (ExtendedToString): the
// part for the value's sign chosen, its digit positions filled, grouping,
// percent, sign and exponent placed. Decimal conversion uses the C++
// library's exact, locale-free std::to_chars; the symbols come from the
// number-parts table.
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

} // extern "C"

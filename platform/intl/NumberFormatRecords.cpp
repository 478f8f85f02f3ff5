// Number-format strings compiled into NumFormatString records with the
// symbols of a number-parts table (StringToFormatRec), and the records
// decoded into their parts again.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/intl/IntlInternal.h"

using namespace ql::platform::intl;

namespace {

// Bytes that stand for themselves without quotes: space and the ASCII
// punctuation that is no symbol of the table (letters and digits must be
// quoted).
bool IsPlainLiteral(UInt8 c) {
  return c == ' ' || (c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
                      !(c >= 'a' && c <= 'z'));
}

// Compiles src into a count byte followed by up to three parts. Each part is a length byte and its
// token bytes, and a literal token carries a length byte and its text. out is touched only after
// the whole source has been scanned without error.
FormatStatus Compile(std::string_view src, const Symbols &sy, std::string &out) {
  // Starts with one empty part. The flags describe the current part and are reset at each
  // separator.
  std::vector<std::string> parts(1);
  bool point = false, exponent = false, percent = false, digit = false;
  std::string literal;
  auto flushLiteral = [&] {
    while (!literal.empty()) {
      // The length is a single byte, so long literal runs are split: 300 bytes become chunks of
      // 255 and 45.
      const size_t n = literal.size() > 255 ? 255 : literal.size();
      parts.back().push_back(char(kLiteral));
      parts.back().push_back(char(n));
      parts.back().append(literal, 0, n);
      literal.erase(0, n);
    }
  };
  // Pending literal text is flushed first so literals and tokens keep their source order.
  auto tok = [&](Tok t) {
    flushLiteral();
    parts.back().push_back(char(t));
  };
  // Symbols are tested in a fixed order: escape, quotes, separator, exponent, digits, point,
  // thousands, percent, signs. When two table symbols share a prefix, the earlier test wins.
  for (size_t i = 0; i < src.size();) {
    // An escape makes the single next byte literal; an escape at the very end is a missing
    // delimiter.
    if (StartsWith(src, i, sy[tokEscape])) {
      i += sy[tokEscape].size();
      if (i >= src.size()) return fMissingDelimiter;
      literal.push_back(src[i++]);
    } else if (StartsWith(src, i, sy[tokLeftQuote])) {
      i += sy[tokLeftQuote].size();
      // An empty right-quote symbol makes every quoted run fail with fMissingDelimiter.
      size_t close = sy[tokRightQuote].empty() ? std::string_view::npos : src.find(sy[tokRightQuote], i);
      if (close == std::string_view::npos) return fMissingDelimiter;
      literal.append(src.substr(i, close - i));
      i = close + sy[tokRightQuote].size();
    } else if (StartsWith(src, i, sy[tokSeparator])) {
      i += sy[tokSeparator].size();
      flushLiteral();
      // The positive part needs a digit; the others may be literals only.
      if ((parts.size() == 1 && !digit) || parts.back().empty()) return fSpuriousChars;
      // A fourth part is rejected.
      if (parts.size() == 3) return fExtraSeparator;
      parts.emplace_back();
      point = exponent = percent = digit = false;
    } else if (StartsWith(src, i, sy[tokEPlus]) || StartsWith(src, i, sy[tokEMinus])) {
      const bool plus = StartsWith(src, i, sy[tokEPlus]);
      i += (plus ? sy[tokEPlus] : sy[tokEMinus]).size();
      if (exponent) return fExtraExp;
      // An exponent may appear once in a part, and only after a digit; no decimal point may follow
      // it.
      if (!digit) return fSpuriousChars;
      exponent = true;
      tok(plus ? kEPlus : kEMinus);
    } else if (StartsWith(src, i, sy[tokLeadPlacer])) {
      i += sy[tokLeadPlacer].size();
      digit = true;
      tok(kLeader);
    } else if (StartsWith(src, i, sy[tokNonLeader])) {
      i += sy[tokNonLeader].size();
      digit = true;
      tok(kNon);
    } else if (StartsWith(src, i, sy[tokZeroLead])) {
      i += sy[tokZeroLead].size();
      digit = true;
      tok(kZero);
    } else if (StartsWith(src, i, sy[tokDecPoint])) {
      i += sy[tokDecPoint].size();
      if (point || exponent) return fExtraDecimal;
      point = true;
      tok(kPoint);
    } else if (StartsWith(src, i, sy[tokThousands])) {
      i += sy[tokThousands].size();
      tok(kThousands);
    } else if (StartsWith(src, i, sy[tokPercent])) {
      i += sy[tokPercent].size();
      if (percent) return fExtraPercent;
      percent = true;
      tok(kPercent);
    } else if (StartsWith(src, i, sy[tokPlusSign])) {
      i += sy[tokPlusSign].size();
      tok(kPlus);
    } else if (StartsWith(src, i, sy[tokMinusSign])) {
      i += sy[tokMinusSign].size();
      tok(kMinus);
    } else if (IsPlainLiteral(UInt8(src[i]))) {
      literal.push_back(src[i++]);
    } else {
      return fSpuriousChars;
    }
  }
  flushLiteral();
  // The end repeats the separator checks: a positive part with no digit, or a trailing separator
  // that leaves an empty last part, is rejected.
  if (parts.size() == 1 && !digit) return fSpuriousChars;
  if (parts.back().empty()) return fSpuriousChars;
  out.clear();
  out.push_back(char(parts.size()));
  for (const auto &p : parts) {
    if (p.size() > 255) return fFormatOverflow;
    out.push_back(char(p.size()));
    out += p;
  }
  // The whole encoding must fit the record's data field.
  if (out.size() > sizeof(NumFormatString::data)) return fFormatOverflow;
  return fFormatOK;
}

} // namespace

namespace ql::platform::intl {

// The parts of a compiled record; false when the record is not one of ours.
bool Decode(const NumFormatString &f, std::vector<std::string_view> &parts) {
  parts.clear();
  // Rejects a wrong version or a length larger than the data field. A zero length is valid and
  // yields no parts.
  if (f.fVersion != kFormatVersion || f.fLength > sizeof f.data) return false;
  if (f.fLength == 0) return true;
  std::string_view d(f.data, f.fLength);
  const size_t count = UInt8(d[0]);
  // A record holds one to three parts.
  if (count < 1 || count > 3) return false;
  size_t i = 1;
  for (size_t k = 0; k < count; ++k) {
    if (i >= d.size()) return false;
    const size_t n = UInt8(d[i++]);
    if (i + n > d.size()) return false;
    parts.push_back(d.substr(i, n));
    i += n;
  }
  // Bytes left over after the last part make the record invalid.
  if (i != d.size()) return false;
  // Literals must not run past their part.
  for (auto p : parts) {
    for (size_t j = 0; j < p.size(); ++j) {
      const UInt8 t = UInt8(p[j]);
      if (t == kLiteral) {
        // Each literal's length byte must exist and its text must end inside the part. Any other
        // byte must lie between kZero and kLiteral.
        if (j + 1 >= p.size() || j + 2 + UInt8(p[j + 1]) > p.size()) return false;
        j += 1 + UInt8(p[j + 1]);
      } else if (t < kZero || t > kLiteral) {
        return false;
      }
    }
  }
  return true;
}

} // namespace ql::platform::intl

extern "C" {

FormatStatus StringToFormatRec(ConstStr255Param inString, const NumberParts *partsTable,
                               NumFormatString *outString) noexcept {
  // With no result record there is nowhere to write, so the call returns early. Otherwise the
  // record is first reset to an empty current-version record, which is what remains after any
  // later failure.
  if (outString == nullptr) return fBadPartsTable;
  outString->fLength = 0;
  outString->fVersion = kFormatVersion;
  if (!PartsOK(partsTable)) return fBadPartsTable;
  // A null or empty source is valid and leaves the empty record.
  if (inString == nullptr || inString[0] == 0) return fFormatOK;
  try {
    const Symbols sy(*partsTable);
    std::string compiled;
    FormatStatus st = Compile(std::string_view(reinterpret_cast<const char *>(inString + 1), inString[0]), sy,
                              compiled);
    if (st != fFormatOK) return st;
    // Compile has already checked that compiled fits the data field.
    outString->fLength = UInt8(compiled.size());
    std::memcpy(outString->data, compiled.data(), compiled.size());
    return fFormatOK;
  } catch (...) {
    // Any exception, such as a failed allocation, is reported as overflow and leaves the empty
    // record.
    return fFormatOverflow;
  }
}

} // extern "C"

// Internal pieces of the international resources and the number formats
// shared by the platform's sources. Not installed, not exported.
#ifndef PLATFORM_INTL_INTLINTERNAL_H
#define PLATFORM_INTL_INTLINTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "platform/intl/International.h"

namespace ql::platform::intl {

// The Roman script's number-parts table.
const NumberParts &DefaultNumberParts() noexcept;

// Number formats compiled into NumFormatString records (data[]): the part
// count (1 to 3), then per part its byte length and its tokens. A token is
// one code byte; a literal is kLiteral, a length byte and the bytes.
// fVersion is kFormatVersion so that records made elsewhere are recognised;
// an empty record (fLength 0) is the free format.
constexpr UInt8 kFormatVersion = 0x51;

enum Tok : UInt8 {
  kZero = 1,  // '0'
  kNon,       // '#'
  kLeader,    // '^'
  kPoint,
  kThousands,
  kPercent,
  kPlus,
  kMinus,
  kEPlus,
  kEMinus,
  kLiteral // + length + bytes
};

// The symbols of a number-parts table, by token number.
struct Symbols {
  std::string sym[tokMaxSymbols + 1]; // by token number; empty when none

  explicit Symbols(const NumberParts &p) {
    for (int t = 1; t <= tokMaxSymbols; ++t) {
      const WideChar &w = p.data[t - 1];
      if (w.a[0] != 0) {
        sym[t].push_back(w.a[0]);
        if (w.a[1] != 0) sym[t].push_back(w.a[1]);
      }
    }
  }
  const std::string &operator[](int t) const { return sym[t]; }
  char First(int t, char fallback) const { return sym[t].empty() ? fallback : sym[t][0]; }
};

inline bool PartsOK(const NumberParts *p) { return p != nullptr && p->version == curNumberPartsVersion; }

inline bool StartsWith(std::string_view s, size_t i, const std::string &sym) {
  return !sym.empty() && s.compare(i, sym.size(), sym) == 0;
}

// The parts of a compiled record; false when the record is not one of ours.
bool Decode(const NumFormatString &f, std::vector<std::string_view> &parts);

} // namespace ql::platform::intl

#endif

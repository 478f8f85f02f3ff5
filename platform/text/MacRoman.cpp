// Mac Roman tables and conversions used by the converters and by file-name
// handling.
#include "platform/text/MacRoman.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace ql::platform::text {

namespace {
#include "platform/text/MacRomanTables.inc"

// Reverse map for the 128 high characters.
const std::unordered_map<char16_t, UInt8> &UnicodeToHigh() {
  // Built on the first call and kept for the program's life; a function-local static is
  // initialised only once, even when callers race.
  static const auto *map = [] {
    auto *m = new std::unordered_map<char16_t, UInt8>;
    for (int b = 0x80; b < 0x100; ++b)
      m->emplace(char16_t(kMacRomanToUnicode[b]), UInt8(b));
    return m;
  }();
  return *map;
}

std::optional<UInt8> Compose(char16_t base, char16_t mark) {
  // This is a binary search, so the composition table must stay sorted by base and then by mark;
  // the comparator orders entries by that pair.
  auto it = std::lower_bound(std::begin(kMacRomanCompositions), std::end(kMacRomanCompositions),
                             std::pair{base, mark}, [](const MacRomanComposition &c, const auto &key) {
                               return std::pair{char16_t(c.base), char16_t(c.mark)} < key;
                             });
  if (it != std::end(kMacRomanCompositions) && it->base == base && it->mark == mark)
    return it->mac;
  return std::nullopt;
}

std::optional<UInt8> ToMac(char16_t c) {
  // Code points below 0x80 are the same byte value and skip the map.
  if (c < 0x80)
    return UInt8(c);
  auto &m = UnicodeToHigh();
  auto it = m.find(c);
  if (it == m.end())
    return std::nullopt;
  return it->second;
}
} // namespace

std::optional<UInt8> UnicodeToMacRomanChar(char32_t c) noexcept {
  // The char16_t cast would truncate larger code points (0x10041 would become 0x41), so they are
  // rejected first.
  if (c > 0xFFFF) return std::nullopt;
  return ToMac(char16_t(c));
}

std::optional<UInt8> ComposeMacRoman(char32_t base, char32_t mark) noexcept {
  if (base > 0xFFFF || mark > 0xFFFF) return std::nullopt;
  return Compose(char16_t(base), char16_t(mark));
}

char16_t MacRomanToUnicode(UInt8 b) noexcept { return char16_t(kMacRomanToUnicode[b]); }
UInt8 MacRomanUpper(UInt8 b) noexcept { return kMacRomanUpper[b]; }
UInt8 MacRomanStripDiacritic(UInt8 b) noexcept { return kMacRomanStripDiacritic[b]; }

std::optional<std::string> UnicodeToMacRoman(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // The pair is tried before the single unit, so a base followed by a mark it composes with
    // gives one byte for two units.
    if (i + 1 < text.size()) {
      // A base letter followed by a combining mark: use the accented letter.
      if (auto composed = Compose(c, text[i + 1])) {
        out.push_back(char(*composed));
        ++i;
        continue;
      }
    }
    auto b = ToMac(c);
    if (!b)
      return std::nullopt;
    out.push_back(char(*b));
  }
  return out;
}

std::u16string MacRomanToUnicode(std::string_view macRoman) {
  std::u16string out(macRoman.size(), u'\0');
  for (size_t i = 0; i < macRoman.size(); ++i)
    out[i] = char16_t(kMacRomanToUnicode[UInt8(macRoman[i])]);
  return out;
}

} // namespace ql::platform::text

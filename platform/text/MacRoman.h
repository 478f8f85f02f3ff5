// Internal Mac Roman helpers shared by the platform's converters and the
// File Manager's name handling (UTF-8 and UTF-16 are UnicodeCodecs.h's).
#ifndef PLATFORM_TEXT_MACROMAN_H
#define PLATFORM_TEXT_MACROMAN_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/MacTypes.h"

namespace ql::platform::text {

// The code point of a Mac Roman byte.
char16_t MacRomanToUnicode(UInt8 b) noexcept;
// Upper-case form of a Mac Roman byte (letters with case only).
UInt8 MacRomanUpper(UInt8 b) noexcept;
UInt8 MacRomanStripDiacritic(UInt8 b) noexcept;

// UTF-16 to Mac Roman, composing base + combining mark. nullopt when a
// character has no Mac Roman form.
std::optional<std::string> UnicodeToMacRoman(std::u16string_view text);
std::u16string MacRomanToUnicode(std::string_view macRoman);
// One character: the Mac Roman byte of a code point, and of a base letter
// followed by a combining mark; nullopt when the set has none.
std::optional<UInt8> UnicodeToMacRomanChar(char32_t c) noexcept;
std::optional<UInt8> ComposeMacRoman(char32_t base, char32_t mark) noexcept;

} // namespace ql::platform::text

#endif

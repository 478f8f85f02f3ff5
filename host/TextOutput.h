// Text as the quillomat command prints it: menu text (UTF-16 or Mac Roman)
// as UTF-8, any bytes made valid UTF-8, JSON string literals, and any text
// (menu text, file names in messages) kept on one line with no control
// characters.
#ifndef HOST_TEXTOUTPUT_H
#define HOST_TEXTOUTPUT_H

#include <optional>
#include <string>

namespace host {

// S as UTF-8; a surrogate pair becomes one character, a lone surrogate is
// written as its three bytes. Nothing when the conversion fails (no
// converter can be made).
std::optional<std::string> Utf16ToUtf8(const std::u16string &s);

// MAC (Mac Roman, at most its first 255 bytes are read) as UTF-8; nothing
// when the conversion fails.
std::optional<std::string> MacRomanToUtf8(const std::string &mac);

// S with every byte that does not belong to a well-formed UTF-8 character
// (overlong forms, surrogates and values past U+10FFFF included) replaced
// by U+FFFD.
std::string ValidUtf8(const std::string &s);

// RAW as a quoted JSON string: made valid UTF-8 first, then quotes,
// backslashes and control characters (C0, DEL and C1) escaped.
std::string JsonString(const std::string &raw);

// S as text safe to print on a terminal, on one line: each byte of a
// control character (C0, DEL, and C1 as UTF-8) and each byte that is not
// part of a well-formed UTF-8 character shown as \xNN.
std::string OneLine(const std::string &s);

} // namespace host

#endif

// Conversions of menu text to what the quillomat command prints: UTF-8,
// JSON strings and one-line text with no control characters.
#include "host/TextOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/text/TextEncoding.h"

namespace host {

// Mac Roman or UTF-16 menu text as UTF-8, through the platform's Text
// Encoding Converter. It stops at a lone surrogate, which has no UTF-8
// form; that unit is written as its three bytes and converting goes on
// after it.
std::optional<std::string> Utf16ToUtf8(const std::u16string &s) {
  TECObjectRef tec = nullptr;
  if (TECCreateConverter(&tec, CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicode16BitFormat),
                         CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicodeUTF8Format)) != noErr)
    return std::nullopt;
  std::string out(3 * s.size(), '\0'); // a unit makes at most three bytes, a pair four
  size_t i = 0, o = 0;
  bool failed = false;
  while (i < s.size()) {
    ByteCount used = 0, written = 0;
    const OSStatus err = TECConvertText(tec, reinterpret_cast<ConstTextPtr>(s.data() + i), 2 * (s.size() - i),
                                        &used, reinterpret_cast<TextPtr>(out.data() + o), out.size() - o,
                                        &written);
    i += used / 2;
    o += written;
    if (err == noErr)
      continue;
    if (err != kTextMalformedInputErr && err != kTECPartialCharErr) {
      failed = true; // no other stop is expected with room for everything
      break;
    }
    const char16_t lone = s[i++];
    out[o++] = char(0xE0 | (lone >> 12));
    out[o++] = char(0x80 | ((lone >> 6) & 0x3F));
    out[o++] = char(0x80 | (lone & 0x3F));
  }
  TECDisposeConverter(tec);
  if (failed)
    return std::nullopt;
  out.resize(o);
  return out;
}

std::optional<std::string> MacRomanToUtf8(const std::string &mac) {
  TextToUnicodeInfo info;
  if (CreateTextToUnicodeInfoByEncoding(kTextEncodingMacRoman, &info) != noErr)
    return std::nullopt;
  Str255 p;
  size_t n = std::min<size_t>(mac.size(), 255);
  p[0] = UInt8(n);
  std::memcpy(p + 1, mac.data(), n);
  UniChar units[255];
  ByteCount bytes = 0;
  const OSStatus err = ConvertFromPStringToUnicode(info, p, sizeof units, &bytes, units);
  DisposeTextToUnicodeInfo(&info);
  if (err != noErr)
    return std::nullopt;
  return Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t *>(units), bytes / 2));
}

namespace {

// The length of the well-formed UTF-8 character at S[I], or 0.
size_t Utf8Length(const std::string &s, size_t i) {
  const unsigned char c = s[i];
  const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size())
    return 0;
  if (len == 1)
    return 1;
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = s[i + k];
    if ((t & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  // No overlong forms, surrogates or values past U+10FFFF.
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) ? len : 0;
}

// Whether the character at S[I] of length LEN is a control character: C0,
// DEL or C1 (U+0080 to U+009F, which terminals obey as well).
bool IsControl(const std::string &s, size_t i, size_t len) {
  const unsigned char c = s[i];
  return (len == 1 && (c < 0x20 || c == 0x7F)) ||
         (len == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F);
}

} // namespace

// Bytes that are not UTF-8 become U+FFFD, so the document always parses.
std::string ValidUtf8(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (const size_t len = Utf8Length(s, i)) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string JsonString(const std::string &raw) {
  const std::string s = ValidUtf8(raw);
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const size_t len = Utf8Length(s, i);
    const unsigned char c = s[i];
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (IsControl(s, i, len)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", len == 1 ? unsigned(c) : unsigned(s[i + 1] & 0x3F) | 0x80u);
      out += buf;
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out + "\"";
}

std::string OneLine(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const size_t len = Utf8Length(s, i);
    if (len == 0 || IsControl(s, i, len)) {
      // Each byte of it as \xNN: a byte that is no character, or a control.
      for (size_t k = 0; k < std::max<size_t>(len, 1); ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(s[i + k]));
        out += buf;
      }
      i += std::max<size_t>(len, 1);
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out;
}

} // namespace host

// Conversions of menu text to what the quillomat command prints: UTF-8,
// JSON strings and one-line text.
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
std::string Utf16ToUtf8(const std::u16string &s) {
  TECObjectRef tec = nullptr;
  if (TECCreateConverter(&tec, CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicode16BitFormat),
                         CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicodeUTF8Format)) != noErr)
    return std::string();
  std::string out(3 * s.size(), '\0'); // a unit makes at most three bytes, a pair four
  size_t i = 0, o = 0;
  while (i < s.size()) {
    ByteCount used = 0, written = 0;
    const OSStatus err = TECConvertText(tec, reinterpret_cast<ConstTextPtr>(s.data() + i), 2 * (s.size() - i),
                                        &used, reinterpret_cast<TextPtr>(out.data() + o), out.size() - o,
                                        &written);
    i += used / 2;
    o += written;
    if (err != kTextMalformedInputErr && err != kTECPartialCharErr)
      break; // done (no other stop is possible with room for everything)
    const char16_t lone = s[i++];
    out[o++] = char(0xE0 | (lone >> 12));
    out[o++] = char(0x80 | ((lone >> 6) & 0x3F));
    out[o++] = char(0x80 | (lone & 0x3F));
  }
  TECDisposeConverter(tec);
  out.resize(o);
  return out;
}

std::string MacRomanToUtf8(const std::string &mac) {
  TextToUnicodeInfo info;
  if (CreateTextToUnicodeInfoByEncoding(kTextEncodingMacRoman, &info) != noErr)
    return mac;
  Str255 p;
  size_t n = std::min<size_t>(mac.size(), 255);
  p[0] = UInt8(n);
  std::memcpy(p + 1, mac.data(), n);
  UniChar units[255];
  ByteCount bytes = 0;
  ConvertFromPStringToUnicode(info, p, sizeof units, &bytes, units);
  DisposeTextToUnicodeInfo(&info);
  return Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t *>(units), bytes / 2));
}

// Bytes that are not UTF-8 become U+FFFD, so the document always parses.
std::string ValidUtf8(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // No overlong forms, surrogates or values past U+10FFFF.
      char32_t cp = c & (0x7F >> len);
      for (size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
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
  for (unsigned char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += char(c);
      }
    }
  }
  return out + "\"";
}

// A menu text on one line: control characters shown as \xNN.
std::string OneLine(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

} // namespace host

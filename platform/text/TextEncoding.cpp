// Text Encoding Converter stand-in (Mac Roman, Latin-1, UTF-16, UTF-8) and
// EqualString.
#include "platform/text/TextEncoding.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/core/Faults.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/text/MacRoman.h"
#include "platform/text/UnicodeCodecs.h"

namespace txt = ql::platform::text;

// A converter record holds only its encoding. Conversions keep no other state, so each call stands
// alone.
struct OpaqueTextToUnicodeInfo {
  TextEncoding from;
};
struct OpaqueUnicodeToTextInfo {
  TextEncoding to;
};

namespace {
// Counts live converters of all three kinds. It goes up on each successful create, down on each
// dispose, and PlatformLiveConverterCount reads it.
std::atomic<SInt32> gLiveConverters{0};
// The test fault site shared by every converter creation. Its Hit result is non-zero only when a
// test has armed it and the armed call arrives.
ql::platform::FaultSite sCreate("text.converter-create");

// Mac HFS counts as Mac Roman, so both encodings go down the same conversion path.
bool IsMacRoman(TextEncoding e) {
  // The base encoding is the low 16 bits; variants and formats don't matter here.
  TextEncoding base = e & 0xFFFF;
  return base == kTextEncodingMacRoman || base == kTextEncodingMacHFS;
}

bool IsLatin1(TextEncoding e) { return (e & 0xFFFF) == kTextEncodingISOLatin1; }

// Bases 0x100 through 0x104 are all treated as Unicode; the format bits decide UTF-16 or UTF-8.
bool IsUnicodeBase(TextEncoding e) { return (e & 0xFFFF) >= 0x100 && (e & 0xFFFF) <= 0x104; }

// This needs base 0x100 and format bits 0. Example: CreateTextEncoding(0x100, 0,
// kUnicodeUTF8Format) has format 2 and is rejected.
bool IsUtf16(TextEncoding e) { return (e & 0xFFFF) == kTextEncodingUnicodeDefault && (e >> 26) == 0; }

// The 8-bit sets the Pascal-string converters handle.
bool IsByteSet(TextEncoding e) { return IsMacRoman(e) || IsLatin1(e); }

OSStatus InjectedFailure() { return sCreate.Hit(); }
// Both converter kinds are a record of one encoding: made and disposed of
// the same way, counted for the tests.
template <class Info> OSStatus CreateConverter(TextEncoding encoding, Info **info) {
  // The argument and encoding checks come before the fault site. A call with a null pointer or an
  // unsupported encoding therefore never reaches the site.
  if (info == nullptr)
    return paramErr;
  if (!IsByteSet(encoding))
    return kTECNoConversionPathErr;
  if (OSStatus e = InjectedFailure())
    return e;
  // The nothrow new turns allocation failure into memFullErr. An exception leaving the noexcept
  // callers would call std::terminate.
  auto *p = new (std::nothrow) Info{encoding};
  if (p == nullptr)
    return memFullErr;
  ++gLiveConverters;
  *info = p;
  return noErr;
}

// The caller's pointer is nulled after delete, so a second dispose through it gets paramErr. The
// count drops only when something was deleted.
template <class Info> OSStatus DisposeConverter(Info **info) {
  if (info == nullptr || *info == nullptr)
    return paramErr;
  delete *info;
  *info = nullptr;
  --gLiveConverters;
  return noErr;
}
} // namespace

extern "C" {

OSStatus CreateTextToUnicodeInfoByEncoding(TextEncoding encoding, TextToUnicodeInfo *info) noexcept {
  return CreateConverter(encoding, info);
}

OSStatus CreateUnicodeToTextInfoByEncoding(TextEncoding encoding, UnicodeToTextInfo *info) noexcept {
  return CreateConverter(encoding, info);
}

// mappingVersion is not read. Only the UTF-16 check on the Unicode side and the byte-set check on
// the other side decide success.
OSStatus CreateUnicodeToTextInfo(ConstUnicodeMappingPtr mapping, UnicodeToTextInfo *info) noexcept {
  if (mapping == nullptr || info == nullptr)
    return paramErr;
  if (!IsUtf16(mapping->unicodeEncoding))
    return kTECNoConversionPathErr;
  return CreateUnicodeToTextInfoByEncoding(mapping->otherEncoding, info);
}

OSStatus DisposeTextToUnicodeInfo(TextToUnicodeInfo *info) noexcept { return DisposeConverter(info); }

OSStatus DisposeUnicodeToTextInfo(UnicodeToTextInfo *info) noexcept { return DisposeConverter(info); }

OSStatus ConvertFromPStringToUnicode(TextToUnicodeInfo info, ConstStr255Param pString, ByteCount outputBufLen,
                                     ByteCount *unicodeLen, UniChar *unicodeStr) noexcept {
  // A null unicodeStr is allowed only with a zero buffer length. Then n is 0, and any non-empty
  // string returns kTECOutputBufferFullStatus.
  if (info == nullptr || pString == nullptr || unicodeLen == nullptr || (unicodeStr == nullptr && outputBufLen))
    return paramErr;
  const size_t len = pString[0];
  // Only whole UTF-16 units count. Example: outputBufLen 7 with a 5-byte string gives room 3,
  // writes 3 units, sets *unicodeLen to 6 and returns kTECOutputBufferFullStatus.
  const size_t room = outputBufLen / 2;
  const size_t n = len < room ? len : room;
  // Creation admits only Mac Roman and Latin-1, so any non-Latin-1 converter reads Mac Roman.
  const bool latin1 = IsLatin1(info->from);
  for (size_t i = 0; i < n; ++i)
    unicodeStr[i] = latin1 ? UniChar(pString[1 + i]) : UniChar(txt::MacRomanToUnicode(pString[1 + i]));
  *unicodeLen = ByteCount(n * 2);
  return n < len ? OSStatus(kTECOutputBufferFullStatus) : OSStatus(noErr);
}

OSStatus ConvertFromUnicodeToPString(UnicodeToTextInfo info, ByteCount unicodeLen, const UniChar *unicodeStr,
                                     Str255 pString) noexcept {
  if (info == nullptr || pString == nullptr || (unicodeStr == nullptr && unicodeLen) || (unicodeLen & 1))
    return paramErr;
  // Every unit is checked before any byte is written. On failure pString holds only a zero length,
  // and Latin-1 has no composition step.
  if (IsLatin1(info->to)) {
    const size_t units = unicodeLen / 2;
    for (size_t i = 0; i < units; ++i) {
      if (unicodeStr[i] > 0xFF) {
        pString[0] = 0;
        return kTECUnmappableElementErr;
      }
    }
    const size_t n = units > 255 ? 255 : units;
    for (size_t i = 0; i < n; ++i)
      pString[1 + i] = UInt8(unicodeStr[i]);
    pString[0] = UInt8(n);
    return units > 255 ? OSStatus(kTECOutputBufferFullStatus) : OSStatus(noErr);
  }
  // UnicodeToMacRoman builds a std::string, and bad_alloc must not leave this noexcept function.
  try {
    auto mac = txt::UnicodeToMacRoman(
        std::u16string_view(reinterpret_cast<const char16_t *>(unicodeStr), unicodeLen / 2));
    if (!mac) {
      pString[0] = 0;
      return kTECUnmappableElementErr;
    }
    // The limit applies after composition. Example: 256 units holding one base-plus-mark pair
    // become 255 bytes and return noErr.
    size_t n = mac->size() > 255 ? 255 : mac->size();
    pString[0] = UInt8(n);
    std::memcpy(pString + 1, mac->data(), n);
    return mac->size() > 255 ? OSStatus(kTECOutputBufferFullStatus) : OSStatus(noErr);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
}

} // extern "C"

// ---- General converters --------------------------------------------------------

namespace {

enum class Set { kMacRoman, kLatin1, kUtf16, kUtf8 };

// Mac Roman and Latin-1 match on their base alone, whatever the format bits. Unicode needs format
// 0 or 2, so UTF-7 and 32-bit fail here.
bool Classify(TextEncoding e, Set &set) {
  if (IsMacRoman(e)) {
    set = Set::kMacRoman;
  } else if (IsLatin1(e)) {
    set = Set::kLatin1;
  } else if (IsUnicodeBase(e) && (e >> 26) == kUnicode16BitFormat) {
    set = Set::kUtf16;
  } else if (IsUnicodeBase(e) && (e >> 26) == kUnicodeUTF8Format) {
    set = Set::kUtf8;
  } else {
    return false;
  }
  return true;
}

OSStatus StopStatus(txt::CodecStop s) {
  switch (s) {
  case txt::CodecStop::kDone: return noErr;
  case txt::CodecStop::kFull: return kTECOutputBufferFullStatus;
  case txt::CodecStop::kMalformed: return kTextMalformedInputErr;
  case txt::CodecStop::kPartial: return kTECPartialCharErr;
  }
  // This is reached only for a value outside the enum's four cases.
  return kTextMalformedInputErr;
}

// One character of the input set at in[0..n): its code point and length.
txt::CodecStop ReadChar(Set set, const UInt8 *in, size_t n, char32_t &cp, size_t &len) {
  switch (set) {
  case Set::kMacRoman:
    cp = txt::MacRomanToUnicode(in[0]);
    len = 1;
    return txt::CodecStop::kDone;
  case Set::kLatin1:
    cp = in[0];
    len = 1;
    return txt::CodecStop::kDone;
  case Set::kUtf8: return txt::DecodeUtf8Char(in, n, cp, len);
  case Set::kUtf16: {
    if (n < 2) return txt::CodecStop::kPartial;
    UInt16 u;
    // memcpy avoids an unaligned 16-bit read; the unit is taken in the host's native order.
    std::memcpy(&u, in, 2);
    if (u >= 0xDC00 && u <= 0xDFFF) return txt::CodecStop::kMalformed;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (n < 4) return txt::CodecStop::kPartial;
      UInt16 lo;
      std::memcpy(&lo, in + 2, 2);
      if (lo < 0xDC00 || lo > 0xDFFF) return txt::CodecStop::kMalformed;
      // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, with
      // len 4.
      cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00);
      len = 4;
    } else {
      cp = u;
      len = 2;
    }
    return txt::CodecStop::kDone;
  }
  }
  return txt::CodecStop::kMalformed;
}

// The bytes of one code point in the output set; 0 when it is unmappable.
size_t WriteChar(Set set, char32_t cp, UInt8 *out) {
  switch (set) {
  case Set::kMacRoman: {
    auto b = txt::UnicodeToMacRomanChar(cp);
    if (!b) return 0;
    out[0] = *b;
    return 1;
  }
  case Set::kLatin1:
    if (cp > 0xFF) return 0;
    out[0] = UInt8(cp);
    return 1;
  case Set::kUtf8:
    if (cp < 0x80) {
      out[0] = UInt8(cp);
      return 1;
    } else if (cp < 0x800) {
      // Example: cp 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out[0] = UInt8(0xC0 | (cp >> 6));
      out[1] = UInt8(0x80 | (cp & 0x3F));
      return 2;
    } else if (cp < 0x10000) {
      out[0] = UInt8(0xE0 | (cp >> 12));
      out[1] = UInt8(0x80 | ((cp >> 6) & 0x3F));
      out[2] = UInt8(0x80 | (cp & 0x3F));
      return 3;
    }
    out[0] = UInt8(0xF0 | (cp >> 18));
    out[1] = UInt8(0x80 | ((cp >> 12) & 0x3F));
    out[2] = UInt8(0x80 | ((cp >> 6) & 0x3F));
    out[3] = UInt8(0x80 | (cp & 0x3F));
    return 4;
  case Set::kUtf16:
    if (cp >= 0x10000) {
      // This is the reverse of ReadChar: 0x1F600 gives 0xD83D and 0xDE00, each written in native
      // order.
      const UInt16 hi = UInt16(0xD800 + ((cp - 0x10000) >> 10)), lo = UInt16(0xDC00 + ((cp - 0x10000) & 0x3FF));
      std::memcpy(out, &hi, 2);
      std::memcpy(out + 2, &lo, 2);
      return 4;
    } else {
      const UInt16 u = UInt16(cp);
      std::memcpy(out, &u, 2);
      return 2;
    }
  }
  return 0;
}

} // namespace

// Stores the classified sets, not the encodings, so conversion never looks at variant or format
// bits again.
struct OpaqueTECObjectRef {
  Set from;
  Set to;
};

extern "C" {

TextEncoding CreateTextEncoding(TextEncodingBase encodingBase, TextEncodingVariant encodingVariant,
                                TextEncodingFormat encodingFormat) noexcept {
  // Bits outside each field are dropped. Example: base 0x100 with format 2 gives 0x100 | (2 << 26)
  // = 0x08000100.
  return (encodingBase & 0xFFFF) | ((encodingVariant & 0x3FF) << 16) | ((encodingFormat & 0x3F) << 26);
}

OSStatus TECCreateConverter(TECObjectRef *newEncodingConverter, TextEncoding inputEncoding,
                            TextEncoding outputEncoding) noexcept {
  if (newEncodingConverter == nullptr)
    return paramErr;
  Set from, to;
  if (!Classify(inputEncoding, from) || !Classify(outputEncoding, to))
    return kTECNoConversionPathErr;
  if (OSStatus e = InjectedFailure())
    return e;
  auto *p = new (std::nothrow) OpaqueTECObjectRef{from, to};
  if (p == nullptr)
    return memFullErr;
  ++gLiveConverters;
  *newEncodingConverter = p;
  return noErr;
}

OSStatus TECDisposeConverter(TECObjectRef encodingConverter) noexcept {
  if (encodingConverter == nullptr)
    return paramErr;
  delete encodingConverter;
  --gLiveConverters;
  return noErr;
}

OSStatus TECConvertText(TECObjectRef tec, ConstTextPtr in, ByteCount inLen, ByteCount *actualIn, TextPtr out,
                        ByteCount outLen, ByteCount *actualOut) noexcept {
  // Both counts are zeroed before validation, so callers read 0 even when paramErr is returned.
  if (actualIn != nullptr)
    *actualIn = 0;
  if (actualOut != nullptr)
    *actualOut = 0;
  if (tec == nullptr || (in == nullptr && inLen != 0) || (out == nullptr && outLen != 0))
    return paramErr;
  size_t i = 0, o = 0;
  OSStatus status = noErr;
  // The direct UTF-8/UTF-16 paths count in units on the UTF-16 side. The outLen / 2 capacity and
  // r.out * 2 convert between units and bytes.
  if (tec->from == Set::kUtf8 && tec->to == Set::kUtf16) {
    auto r = txt::DecodeUtf8ToUtf16(in, inLen, out, outLen / 2);
    i = r.in;
    o = r.out * 2;
    status = StopStatus(r.stop);
  } else if (tec->from == Set::kUtf16 && tec->to == Set::kUtf8) {
    auto r = txt::EncodeUtf16ToUtf8(in, inLen / 2, out, outLen);
    i = r.in * 2;
    o = r.out;
    status = StopStatus(r.stop);
    // Every whole unit has been converted when this check runs; a trailing odd byte is then
    // reported rather than ignored.
    if (status == noErr && (inLen & 1))
      status = kTECPartialCharErr; // a lone last byte
  } else {
    // Each character is decoded and encoded in one step. i and o advance only when it is fully
    // written, so the reported counts stop before the failing character.
    while (i < inLen) {
      char32_t cp;
      size_t len;
      const auto s = ReadChar(tec->from, in + i, inLen - i, cp, len);
      if (s != txt::CodecStop::kDone) {
        status = StopStatus(s);
        break;
      }
      // The lookahead happens only for Mac Roman output with input left. If the next character
      // cannot be read or does not compose, the single-character path below runs unchanged.
      if (tec->to == Set::kMacRoman && i + len < inLen) {
        // A base letter and a combining mark that make one Mac Roman letter.
        char32_t mark;
        size_t markLen;
        if (ReadChar(tec->from, in + i + len, inLen - i - len, mark, markLen) == txt::CodecStop::kDone) {
          if (auto b = txt::ComposeMacRoman(cp, mark)) {
            if (o >= outLen) {
              status = kTECOutputBufferFullStatus;
              break;
            }
            out[o++] = *b;
            i += len + markLen;
            continue;
          }
        }
      }
      UInt8 bytes[4];
      const size_t n = WriteChar(tec->to, cp, bytes);
      if (n == 0) {
        status = kTECUnmappableElementErr;
        break;
      }
      // o never exceeds outLen, so this subtraction cannot wrap.
      if (outLen - o < n) {
        status = kTECOutputBufferFullStatus;
        break;
      }
      std::memcpy(out + o, bytes, n);
      o += n;
      i += len;
    }
  }
  if (actualIn != nullptr)
    *actualIn = ByteCount(i);
  if (actualOut != nullptr)
    *actualOut = ByteCount(o);
  return status;
}

OSStatus TECFlushText(TECObjectRef encodingConverter, TextPtr outputBuffer, ByteCount outputBufferLength,
                      ByteCount *actualOutputLength) noexcept {
  if (actualOutputLength != nullptr)
    *actualOutputLength = 0;
  // Nothing is buffered between calls, so there is never anything to flush.
  return encodingConverter == nullptr ? OSStatus(paramErr) : OSStatus(noErr);
}

} // extern "C"

extern "C" {

Boolean EqualString(ConstStr255Param a, ConstStr255Param b, Boolean caseSensitive, Boolean diacSensitive) noexcept {
  // Two null strings are equal; one null string is unequal to anything.
  if (a == nullptr || b == nullptr)
    return a == b;
  // Lengths must match exactly, even when accents or case are ignored.
  if (a[0] != b[0])
    return false;
  for (size_t i = 1; i <= a[0]; ++i) {
    UInt8 x = a[i], y = b[i];
    // Diacritics are stripped before upper-casing, so an accented lower-case letter is folded
    // through its plain form.
    if (!diacSensitive) {
      x = txt::MacRomanStripDiacritic(x);
      y = txt::MacRomanStripDiacritic(y);
    }
    if (!caseSensitive) {
      x = txt::MacRomanUpper(x);
      y = txt::MacRomanUpper(y);
    }
    if (x != y)
      return false;
  }
  return true;
}

SInt32 PlatformLiveConverterCount(void) noexcept { return gLiveConverters.load(); }

} // extern "C"

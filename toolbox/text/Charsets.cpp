// Character sets: the Mac Roman <-> Latin-1 tables, byte/unit widening,
// the byte-order test, UTF-16 helpers, and the UTF-16 <-> UTF-8 converters.
#include <cstring>

#include "platform/text/TextEncoding.h"
#include "toolbox/text/CharacterSets.h"
#include "toolbox/text/CharsetTables.h"

namespace cs = ql::detail::charsets;

namespace {

// The converter cached for UnicodeToUTF8; Converter fills it on the first call, and every later
// call reuses it. sUTF8ToUnicode below does the same for UTF8ToUnicode.
TECObjectRef sUnicodeToUTF8 = nullptr;
TECObjectRef sUTF8ToUnicode = nullptr;

// Makes the converter on first use; a failure leaves it unset.
OSStatus Converter(TECObjectRef &slot, TextEncoding from, TextEncoding to) noexcept {
  // A slot that is already set is reused as it is, so from and to only matter on the first
  // successful call for that slot.
  if (slot != nullptr) return noErr;
  TECObjectRef tec = nullptr;
  // On failure the slot stays null, so the next call tries to create the converter again.
  if (OSStatus err = TECCreateConverter(&tec, from, to)) return err;
  slot = tec;
  return noErr;
}

OSStatus Convert(TECObjectRef &slot, TextEncoding from, TextEncoding to, const void *in, ByteCount inLen,
                 ByteCount capacity, void *out, ByteCount *outLength) noexcept {
  // Both pointers are checked before any converter is made, so a bad call never creates one.
  if (in == nullptr) return paramErr;
  if (out == nullptr) return kCharsetNullOutputErr;
  if (OSStatus err = Converter(slot, from, to)) return err;
  ByteCount used = 0, written = 0;
  // One TECConvertText pass over the whole input. The count of input bytes consumed (used) is not
  // passed back to the caller.
  const OSStatus err = TECConvertText(slot, static_cast<ConstTextPtr>(in), inLen, &used,
                                      static_cast<TextPtr>(out), capacity, &written);
  // written is reported even when err is non-zero, so the caller also sees the length of partial
  // output, such as a buffer-full result.
  if (outLength != nullptr) *outLength = written;
  return err;
}

// Exchanges the two bytes of a unit: 0x0041 becomes 0x4100.
inline UniChar Swap(UniChar u) { return UniChar((u >> 8) | (u << 8)); }

} // namespace

extern "C" {

// Copies cs::kLatin1ToMac into an exported C array. Each QL_ROW expands to eight entries, and 32
// rows give one entry for each of the 256 byte values.
const UInt8 kLatin1ToMacTable[256] = {
#define QL_ROW(i)                                                                                           \
  cs::kLatin1ToMac[i + 0], cs::kLatin1ToMac[i + 1], cs::kLatin1ToMac[i + 2], cs::kLatin1ToMac[i + 3],       \
      cs::kLatin1ToMac[i + 4], cs::kLatin1ToMac[i + 5], cs::kLatin1ToMac[i + 6], cs::kLatin1ToMac[i + 7]
    QL_ROW(0),   QL_ROW(8),   QL_ROW(16),  QL_ROW(24),  QL_ROW(32),  QL_ROW(40),  QL_ROW(48),  QL_ROW(56),
    QL_ROW(64),  QL_ROW(72),  QL_ROW(80),  QL_ROW(88),  QL_ROW(96),  QL_ROW(104), QL_ROW(112), QL_ROW(120),
    QL_ROW(128), QL_ROW(136), QL_ROW(144), QL_ROW(152), QL_ROW(160), QL_ROW(168), QL_ROW(176), QL_ROW(184),
    QL_ROW(192), QL_ROW(200), QL_ROW(208), QL_ROW(216), QL_ROW(224), QL_ROW(232), QL_ROW(240), QL_ROW(248),
#undef QL_ROW
};

const UInt8 kMacToLatin1Table[256] = {
#define QL_ROW(i)                                                                                           \
  cs::kMacToLatin1[i + 0], cs::kMacToLatin1[i + 1], cs::kMacToLatin1[i + 2], cs::kMacToLatin1[i + 3],       \
      cs::kMacToLatin1[i + 4], cs::kMacToLatin1[i + 5], cs::kMacToLatin1[i + 6], cs::kMacToLatin1[i + 7]
    QL_ROW(0),   QL_ROW(8),   QL_ROW(16),  QL_ROW(24),  QL_ROW(32),  QL_ROW(40),  QL_ROW(48),  QL_ROW(56),
    QL_ROW(64),  QL_ROW(72),  QL_ROW(80),  QL_ROW(88),  QL_ROW(96),  QL_ROW(104), QL_ROW(112), QL_ROW(120),
    QL_ROW(128), QL_ROW(136), QL_ROW(144), QL_ROW(152), QL_ROW(160), QL_ROW(168), QL_ROW(176), QL_ROW(184),
    QL_ROW(192), QL_ROW(200), QL_ROW(208), QL_ROW(216), QL_ROW(224), QL_ROW(232), QL_ROW(240), QL_ROW(248),
#undef QL_ROW
};

// ---- Mac Roman and Latin-1 ------------------------------------------------------

Ptr Latin1ToMacText(void *text, UInt32 length) noexcept {
  // Converts in place with one table lookup per byte. Every byte value is a valid index, and the
  // result is the same pointer that was passed in.
  auto *p = static_cast<UInt8 *>(text);
  for (UInt32 i = 0; i < length; ++i) p[i] = cs::kLatin1ToMac[p[i]];
  return static_cast<Ptr>(text);
}

Ptr MacToLatin1Text(void *text, UInt32 length) noexcept {
  auto *p = static_cast<UInt8 *>(text);
  for (UInt32 i = 0; i < length; ++i) p[i] = cs::kMacToLatin1[p[i]];
  return static_cast<Ptr>(text);
}

// ---- Bytes and units ---------------------------------------------------------------

void ASCIIToUnicode(const void *bytes, UInt32 count, UniChar *units, Boolean bigEndian) noexcept {
  const auto *b = static_cast<const UInt8 *>(bytes);
  // With bigEndian the byte becomes the unit's value ('A' gives 0x0041). Otherwise it goes into
  // the high byte (0x4100).
  for (UInt32 i = 0; i < count; ++i) units[i] = bigEndian ? UniChar(b[i]) : UniChar(b[i] << 8);
}

void UnicodeToASCII(const UniChar *units, UInt32 count, void *bytes, Boolean bigEndian) noexcept {
  auto *b = static_cast<UInt8 *>(bytes);
  // Keeps the low byte when bigEndian and the high byte otherwise; the other half is dropped.
  for (UInt32 i = 0; i < count; ++i) b[i] = bigEndian ? UInt8(units[i]) : UInt8(units[i] >> 8);
}

void PStringToUnicodeSimple(ConstStr255Param string, UInt32 maxUnits, UniChar *units, UInt32 *outCount) noexcept {
  // Copies the smaller of the length byte and maxUnits. A length of 10 with maxUnits 4 gives 4
  // units, and each byte widens unchanged, with no charset mapping.
  const UInt32 n = string[0] < maxUnits ? string[0] : maxUnits;
  for (UInt32 i = 0; i < n; ++i) units[i] = string[1 + i];
  if (outCount != nullptr) *outCount = n;
}

Boolean IsUnicodeBigEndian(UInt32 count, const UniChar *units) noexcept {
  UInt32 hits = 0;
  for (UInt32 i = 0; i < count; ++i) {
    const UniChar u = units[i];
    // A hit is a unit with a zero high byte and printable ASCII (0x20-0x7E) in the low byte;
    // byte-swapped text has those bytes in the high half instead.
    if ((u >> 8) == 0 && (u & 0xFF) >= 0x20 && (u & 0xFF) <= 0x7E) ++hits;
  }
  // More than half the units must hit: a count of 5 needs 3. A count of 0 gives false.
  return hits > count / 2 ? 1 : 0;
}

Ptr SmartUnicodeToASCII(const UniChar *units, UInt32 count, UInt32 flags, void *output) noexcept {
  // When either of the two low flag bits is set and the units do not test as big-endian, the
  // big-endian bit is cleared so the units are swapped below.
  if ((flags & 3) != 0 && !IsUnicodeBigEndian(count, units)) flags &= ~UInt32(kSmartUnicodeBigEndian);
  // The scratch copy holds 256 units; longer text is cut there.
  UniChar scratch[256];
  const UInt32 n = count < 256 ? count : 256;
  const UniChar *src = units;
  // Without the big-endian flag each unit is byte-swapped into scratch; with it, the caller's
  // units are converted directly, still capped at n.
  if ((flags & kSmartUnicodeBigEndian) == 0) {
    for (UInt32 i = 0; i < n; ++i) scratch[i] = Swap(units[i]);
    src = scratch;
  }
  Str255 text;
  const OSStatus err = ConvertUnicodeToPString(src, n, text);
  auto *out = static_cast<UInt8 *>(output);
  // A buffer-full status still counts as success: the truncated string is copied without its
  // length byte, and nothing marks where the output ends.
  if (err == noErr || err == kTECOutputBufferFullStatus) {
    std::memcpy(out, text + 1, text[0]);
    return static_cast<Ptr>(output);
  }
  // Some character has no Mac Roman form: convert unit by unit, '?' for
  // those, so that the caller still gets one byte per unit.
  const UInt32 m = n < 255 ? n : 255;
  for (UInt32 i = 0; i < m; ++i) {
    Str255 one;
    // A unit counts as converted only when it yields exactly one byte.
    out[i] = ConvertUnicodeToPString(src + i, 1, one) == noErr && one[0] == 1 ? one[1] : UInt8('?');
  }
  return static_cast<Ptr>(output);
}

// ---- UTF-16 helpers ------------------------------------------------------------------

Boolean UnicodeIsAlpha(UniChar c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Accepts 0x21-0x7F, so space is excluded and 0x7F is included.
Boolean UnicodeIsPrint(UniChar c) noexcept { return c >= 0x21 && c <= 0x7F; }

UniChar *UnicodeReverseCharSearch(const UniChar *units, UInt32 count, UniChar c) noexcept {
  // i runs one past the unit being checked, so the unsigned loop stops at 0 without wrapping; a
  // count of 0 gives null.
  for (UInt32 i = count; i > 0; --i)
    if (units[i - 1] == c) return const_cast<UniChar *>(units + i - 1);
  return nullptr;
}

void UnicodeAppend(const UniChar *source, UInt32 sourceCount, UInt32 destCapacity, UniChar *dest, UInt32 destCount,
                   UInt32 *newCount) noexcept {
  // room is 0 once destCount reaches destCapacity. With capacity 10, destCount 7 and sourceCount
  // 5, n is 3 and *newCount becomes 10.
  const UInt32 room = destCount < destCapacity ? destCapacity - destCount : 0;
  const UInt32 n = sourceCount < room ? sourceCount : room;
  // memmove allows source and dest to overlap.
  if (n != 0) std::memmove(dest + destCount, source, size_t(n) * sizeof(UniChar));
  if (newCount != nullptr) *newCount = destCount + n;
}

UniChar *UnicodeFindFilenameExtension(const UniChar *units, UInt32 count, UInt32 *extLength) noexcept {
  // Zeroed first so that every early return reports a length of 0.
  if (extLength != nullptr) *extLength = 0;
  const UniChar *dot = count == 0 ? nullptr : UnicodeReverseCharSearch(units, count, '.');
  if (dot == nullptr) return nullptr;
  const UniChar *after = dot + 1;
  // The extension follows the last dot: "a.b.c" gives "c" with length 1.
  const UInt32 rest = UInt32(units + count - after);
  // A trailing dot returns units + count with length 0.
  if (rest == 0) return const_cast<UniChar *>(after);
  // The extension must start with an ASCII letter: "v1.2" gives null, while "file.txt" gives "txt"
  // with length 3.
  if (!UnicodeIsAlpha(*after)) return nullptr;
  if (extLength != nullptr) *extLength = rest;
  return const_cast<UniChar *>(after);
}

// ---- UTF-16 <-> UTF-8 ---------------------------------------------------------------------

OSStatus UnicodeToUTF8(const void *utf16, ByteCount byteCount, ByteCount capacity, void *output,
                       ByteCount *outLength) noexcept {
  // 16-bit Unicode in, UTF-8 out, through this direction's own cached converter. byteCount and
  // capacity are both byte counts, not unit counts.
  return Convert(sUnicodeToUTF8, CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicode16BitFormat),
                 CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicodeUTF8Format), utf16, byteCount,
                 capacity, output, outLength);
}

OSStatus UTF8ToUnicode(const void *utf8, ByteCount byteCount, ByteCount capacity, void *output,
                       ByteCount *outLength) noexcept {
  // The reverse of UnicodeToUTF8, with its own cached converter. capacity is in bytes, so it is
  // twice the number of output units.
  return Convert(sUTF8ToUnicode, CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicodeUTF8Format),
                 CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicode16BitFormat), utf8, byteCount,
                 capacity, output, outLength);
}

} // extern "C"

// Copying, converting, inserting, appending, case conversion, lengths,
// truncation, padding, four-character codes, printable filtering and
// white-space trimming of Pascal and C strings.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "toolbox/strings/PascalAndCStrings.h"
#include "toolbox/text/TextCore.h"

using namespace ql::detail;

namespace {

// Largest Pascal string length, since the length byte holds 0..255.
constexpr size_t kPascalMax = 255;

// Inserts k bytes from src at `offset` (clamped to L) into text[0..L), moving
// the bytes after it right; the caller has checked the room for L + k.
// src may lie inside text[0..L): the part of it that moved is read from its
// new place. Returns L + k.
size_t InsertBytes(uint8_t *text, size_t L, size_t offset, const uint8_t *src, size_t k) {
  offset = std::min(offset, L);
  if (k == 0) return L;
  // Address range of the bytes the memmove below shifts right by k, kept as integers so a source
  // anywhere, in or out of text, can be placed against it.
  const uintptr_t movedLo = uintptr_t(text + offset), movedHi = uintptr_t(text + L);
  const uintptr_t s = uintptr_t(src);
  // Opens the k-byte gap at offset. Source bytes that lay in [movedLo, movedHi) now sit k bytes
  // higher.
  std::memmove(text + offset + k, text + offset, L - offset);
  uint8_t *dst = text + offset;
  size_t j = 0;
  // Example: text "abcd", L 4, offset 1, src = text, k 3. After the move, text is "abcdbcd". 'a'
  // comes from below the range (a = 1). "bc" comes from src + 1 + 3 (b = 2). Result: "aabcbcd".
  if (s < movedLo) { // the part below the moved bytes stayed where it was
    size_t a = std::min<uintptr_t>(k, movedLo - s);
    std::memcpy(dst, src, a);
    j = a;
  }
  if (j < k && s + j < movedHi) { // the part inside the moved bytes is now k further on
    size_t b = std::min<uintptr_t>(k - j, movedHi - (s + j));
    std::memcpy(dst + j, src + j + k, b);
    j += b;
  }
  // What is left of the source lies past the moved range or outside text and is read in place.
  if (j < k) std::memcpy(dst + j, src + j, k - j);
  return L + k;
}

// Bytes of a k-byte insertion that fit when the result may hold `cap` bytes.
inline size_t Fit(size_t k, size_t length, size_t cap) { return length >= cap ? 0 : std::min(k, cap - length); }

void InsertIntoPascal(StringPtr dest, const uint8_t *src, size_t k, size_t offset, size_t cap) {
  // A maximum above 255 still stops at 255 bytes.
  cap = std::min(cap, kPascalMax);
  size_t L = dest[0];
  k = Fit(k, L, cap);
  dest[0] = uint8_t(InsertBytes(dest + 1, L, offset, src, k));
}

// C strings: the NUL moves with the tail.
void InsertIntoC(char *dest, const char *src, size_t k, size_t offset, size_t cap) {
  size_t L = std::strlen(dest);
  k = Fit(k, L, cap);
  offset = std::min(offset, L);
  // L + 1 bytes are passed so the NUL moves with the tail. The offset was clamped to L, not L + 1,
  // so insertion lands before the NUL. A cap of SIZE_MAX leaves k unchanged, and the caller
  // guarantees room.
  InsertBytes(reinterpret_cast<uint8_t *>(dest), L + 1, offset, reinterpret_cast<const uint8_t *>(src), k);
}

size_t Truncate(uint8_t *s, size_t L, size_t N, SInt16 where) {
  // The caller stores the result as the new length or the NUL position. When nothing is cut, L
  // comes back unchanged.
  if (N >= L) return L;
  if (where == smTruncEnd) {
    if (N > 1) s[N - 1] = kTruncationEllipsis;
  } else if (where == smTruncMiddle && N > 1) {
    // Example: "abcdefgh", N 5. head 2, tail 2. "gh" moves to s + 3 and s[2] becomes the ellipsis:
    // "ab\xC9gh". Since L > N, the tail only moves down.
    size_t head = N / 2, tail = N - head - 1;
    std::memmove(s + head + 1, s + L - tail, tail);
    s[head] = kTruncationEllipsis;
  }
  return N;
}

inline Ptr AtText(const void *text, size_t offset) {
  // The exported trimming functions return a non-const Ptr into the caller's text.
  return const_cast<Ptr>(static_cast<const char *>(text) + offset);
}

size_t LeadingWhite(const uint8_t *t, size_t n) {
  size_t i = 0;
  while (i < n && IsSpace(t[i])) ++i;
  return i;
}

size_t WithoutTrailingWhite(const uint8_t *t, size_t n) {
  while (n > 0 && IsSpace(t[n - 1])) --n;
  return n;
}

} // namespace

extern "C" {

// ---- Copy and convert ----------------------------------------------------------

void CopyCString(const char *source, char *dest) noexcept {
  // The NUL is copied too. memmove allows the two buffers to overlap.
  std::memmove(dest, source, std::strlen(source) + 1);
}

void CopyPascalString(ConstStr255Param source, StringPtr dest) noexcept {
  // The length byte and that many bytes, front to back (1 to 256 bytes).
  std::memmove(dest, source, size_t(source[0]) + 1);
}

void CopyPascalStringCount(ConstStr255Param source, StringPtr dest, UInt32 maxCount) noexcept {
  // The text is copied before dest[0] is written, and the length was already read into n.
  size_t n = std::min<size_t>(source[0], maxCount);
  std::memmove(dest + 1, source + 1, n);
  dest[0] = uint8_t(n);
}

void CopyCStringCount(const char *source, char *dest, UInt32 maxCount) noexcept {
  // strnlen never reads past maxCount bytes. dest[n] always receives the NUL.
  size_t n = strnlen(source, maxCount);
  std::memmove(dest, source, n);
  dest[n] = '\0';
}

char *ConvertPascalToCString(StringPtr string) noexcept {
  if (string == nullptr) return nullptr;
  size_t n = string[0];
  // The n text bytes shift down over the length byte. The NUL goes where the last text byte was,
  // so the result fits in the same n + 1 bytes.
  std::memmove(string, string + 1, n);
  string[n] = '\0';
  return reinterpret_cast<char *>(string);
}

StringPtr ConvertCToPascalString(char *string) noexcept {
  if (string == nullptr) return nullptr;
  // Only the first 255 bytes are counted, so the length fits in byte 0.
  size_t n = strnlen(string, kPascalMax);
  std::memmove(string + 1, string, n);
  string[0] = char(n);
  return reinterpret_cast<StringPtr>(string);
}

StringPtr CopyCToPascalString(const char *source, StringPtr dest) noexcept {
  size_t n = strnlen(source, kPascalMax);
  std::memmove(dest + 1, source, n);
  dest[0] = uint8_t(n);
  return dest;
}

StringPtr CStringToPString(const char *source, StringPtr dest) noexcept {
  return CopyCToPascalString(source, dest);
}

char *CopyPascalToCString(ConstStr255Param source, char *dest) noexcept {
  size_t n = source[0];
  std::memmove(dest, source + 1, n);
  dest[n] = '\0';
  return dest;
}

void PStringToCString(ConstStr255Param source, char *dest) noexcept { CopyPascalToCString(source, dest); }

void TextToPascalString(const void *text, UInt32 textLength, UInt32 maxCount, StringPtr dest) noexcept {
  // A maxCount above 255 still stops at 255 bytes.
  size_t n = std::min<size_t>({textLength, maxCount, kPascalMax});
  // With zero bytes taken, text is not passed to memmove.
  if (n > 0) std::memmove(dest + 1, text, n);
  dest[0] = uint8_t(n);
}

// ---- Insert ----------------------------------------------------------------------

void InsertPascalString(StringPtr dest, ConstStr255Param source, UInt32 offset) noexcept {
  InsertIntoPascal(dest, source + 1, source[0], offset, kPascalMax);
}

void InsertPascalStringCount(StringPtr dest, ConstStr255Param source, UInt32 offset,
                             UInt32 count) noexcept {
  InsertIntoPascal(dest, source + 1, std::min<size_t>(source[0], count), offset, kPascalMax);
}

void InsertMaximumPascalString(StringPtr dest, ConstStr255Param source, UInt32 offset,
                               UInt32 maximum) noexcept {
  // Example: dest 250 bytes, maximum 252, 5-byte source: only its first 2 bytes go in.
  InsertIntoPascal(dest, source + 1, source[0], offset, maximum);
}

void InsertMaximumPascalStringCount(StringPtr dest, ConstStr255Param source, UInt32 offset,
                                    UInt32 count, UInt32 maximum) noexcept {
  InsertIntoPascal(dest, source + 1, std::min<size_t>(source[0], count), offset, maximum);
}

void InsertCString(char *dest, const char *source, UInt32 offset) noexcept {
  InsertIntoC(dest, source, std::strlen(source), offset, SIZE_MAX);
}

void InsertCStringCount(char *dest, const char *source, UInt32 offset, UInt32 count) noexcept {
  // strnlen bounds the read of source to count bytes.
  InsertIntoC(dest, source, strnlen(source, count), offset, SIZE_MAX);
}

void InsertMaximumCString(char *dest, const char *source, UInt32 offset, UInt32 maximum) noexcept {
  // The maximum covers the whole result. With dest 10 bytes, maximum 12 and "abcd", only "ab" is
  // inserted.
  InsertIntoC(dest, source, std::strlen(source), offset, maximum);
}

void InsertMaximumCStringCount(char *dest, const char *source, UInt32 offset, UInt32 count,
                               UInt32 maximum) noexcept {
  InsertIntoC(dest, source, strnlen(source, count), offset, maximum);
}

void InsertCharIntoPascalString(StringPtr dest, UInt8 c, UInt32 offset) noexcept {
  InsertIntoPascal(dest, &c, 1, offset, kPascalMax);
}

void InsertCharIntoCString(char *dest, UInt8 c, UInt32 offset) noexcept {
  const char byte = char(c);
  InsertIntoC(dest, &byte, 1, offset, SIZE_MAX);
}

// ---- Append ------------------------------------------------------------------------

void AppendPascalString(StringPtr dest, ConstStr255Param source) noexcept {
  // An offset equal to dest's length appends. dest may be its own source, because InsertBytes
  // reads the unmoved copy.
  InsertIntoPascal(dest, source + 1, source[0], dest[0], kPascalMax);
}

void AppendPascalStringCount(StringPtr dest, ConstStr255Param source, UInt32 count) noexcept {
  InsertIntoPascal(dest, source + 1, std::min<size_t>(source[0], count), dest[0], kPascalMax);
}

void AppendPascalStringToPascalString(ConstStr255Param source, StringPtr dest) noexcept {
  // Same as AppendPascalString with the arguments swapped.
  AppendPascalString(dest, source);
}

void AppendCStringToPascalString(const char *source, StringPtr dest) noexcept {
  // Only the bytes that can fit are looked at.
  size_t k = strnlen(source, kPascalMax - dest[0]);
  InsertIntoPascal(dest, reinterpret_cast<const uint8_t *>(source), k, dest[0], kPascalMax);
}

void PStringAppendText(const void *text, UInt32 textLength, StringPtr dest) noexcept {
  if (textLength == 0) return;
  InsertIntoPascal(dest, static_cast<const uint8_t *>(text), textLength, dest[0], kPascalMax);
}

void AppendCharToPascalString(UInt8 c, StringPtr dest) noexcept {
  // At length 255, Fit gives 0 and the string is unchanged.
  InsertIntoPascal(dest, &c, 1, dest[0], kPascalMax);
}

void AppendCString(char *dest, const char *source) noexcept {
  size_t L = std::strlen(dest);
  // Copies the source's NUL too. dest must have room for both strings.
  std::memmove(dest + L, source, std::strlen(source) + 1);
}

void AppendCStringCount(char *dest, const char *source, UInt32 count) noexcept {
  size_t L = std::strlen(dest), k = strnlen(source, count);
  std::memmove(dest + L, source, k);
  dest[L + k] = '\0';
}

void AppendCharToCString(char *dest, UInt8 c) noexcept {
  size_t L = std::strlen(dest);
  // Overwrites the old NUL with c, then terminates one byte further on.
  dest[L] = char(c);
  dest[L + 1] = '\0';
}

// ---- Case conversion --------------------------------------------------------------

void ConvertPascalStringToLowercase(StringPtr string) noexcept { MapBytes(string + 1, string[0], kChars.lower); }

void ConvertPascalStringToUppercase(StringPtr string) noexcept { MapBytes(string + 1, string[0], kChars.upper); }

char *ConvertCStringToLowercase(char *string) noexcept {
  // Only the bytes before the NUL are mapped.
  MapBytes(reinterpret_cast<uint8_t *>(string), std::strlen(string), kChars.lower);
  return string;
}

char *ConvertCStringToUppercase(char *string) noexcept {
  MapBytes(reinterpret_cast<uint8_t *>(string), std::strlen(string), kChars.upper);
  return string;
}

// ---- Lengths ------------------------------------------------------------------------

UInt8 PascalStringLength(ConstStr255Param string) noexcept { return string[0]; }

UInt32 CStringLength(const char *string) noexcept { return UInt32(std::strlen(string)); }

UInt32 CStringLengthMax(const char *string, UInt32 max) noexcept { return UInt32(strnlen(string, max)); }

UInt32 CStringNSize(const char *string, UInt32 max) noexcept { return CStringLengthMax(string, max); }

UInt32 UnicodeStringLength(const UniChar *string) noexcept {
  UInt32 n = 0;
  while (string[n] != 0) ++n;
  return n;
}

UInt32 UnicodeStringLengthMax(const UniChar *string, UInt32 max) noexcept {
  UInt32 n = 0;
  while (n < max && string[n] != 0) ++n;
  return n;
}

// ---- Truncate and pad ------------------------------------------------------------------

void TruncatePascalString(StringPtr string, UInt32 newLength, SInt16 where) noexcept {
  // The result never exceeds the old length, so it fits the length byte.
  string[0] = uint8_t(Truncate(string + 1, string[0], newLength, where));
}

void TruncateCString(char *string, UInt32 newLength, SInt16 where) noexcept {
  auto *s = reinterpret_cast<uint8_t *>(string);
  size_t L = std::strlen(string);
  // When nothing is cut, this rewrites the existing NUL.
  s[Truncate(s, L, newLength, where)] = '\0';
}

void PadPascalString(StringPtr string, UInt32 width, UInt8 pad) noexcept {
  size_t L = string[0], w = std::min<size_t>(width, kPascalMax);
  if (L >= w) return;
  // The text moves right first, then pad fills the front. Example: "42", width 5, '0' gives
  // "00042".
  std::memmove(string + 1 + (w - L), string + 1, L);
  std::memset(string + 1, pad, w - L);
  string[0] = uint8_t(w);
}

void PadPascalStringToEnd(StringPtr string, UInt32 width, UInt8 pad) noexcept {
  size_t L = string[0], w = std::min<size_t>(width, kPascalMax);
  if (L >= w) return;
  std::memset(string + 1 + L, pad, w - L);
  string[0] = uint8_t(w);
}

// ---- Four-character codes -----------------------------------------------------------------

void OSTypeToPascalString(OSType code, StringPtr output) noexcept {
  // Only the Pascal form treats code 0 as empty. OSTypeToCString writes four zero bytes.
  if (code == 0) {
    output[0] = 0;
    return;
  }
  output[0] = 4;
  // Most significant byte first, so 0x61620000 gives "ab\0\0".
  ql::StoreBE32(output + 1, code);
}

void OSTypeToCString(OSType code, char *output) noexcept {
  ql::StoreBE32(output, code);
  output[4] = '\0';
}

// The first four bytes, first in the most significant byte; missing ones
// count as zero.
static OSType CodeFromBytes(const uint8_t *p, size_t n) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // A string shorter than four bytes leaves the low bytes zero.
  std::memcpy(bytes, p, std::min<size_t>(n, 4));
  return ql::LoadBE32(bytes);
}

OSType PascalStringToOSType(ConstStr255Param string) noexcept { return CodeFromBytes(string + 1, string[0]); }

OSType CStringToOSType(const char *string) noexcept {
  // strnlen stops at the NUL or at 4, so at most four bytes are read.
  return CodeFromBytes(reinterpret_cast<const uint8_t *>(string), strnlen(string, 4));
}

// ---- Printable filtering -----------------------------------------------------------------------

void ReplaceNonPrintableCharsInString(StringPtr string, UInt8 replacement) noexcept {
  // Pascal text bytes are 1-based, indices 1..length.
  for (size_t i = 1; i <= string[0]; ++i)
    if (!IsPrint(string[i])) string[i] = replacement;
}

void StripNonPrintableCharsFromString(StringPtr string) noexcept {
  string[0] = uint8_t(RemoveNonPrintable(string + 1, string[0]));
}

// ---- White space ---------------------------------------------------------------------------------

Ptr SkipLeadingWhiteSpace(const void *text, UInt32 length, UInt32 *remaining) noexcept {
  // Null text gives 0 remaining and a null return.
  size_t i = text ? LeadingWhite(static_cast<const uint8_t *>(text), length) : 0;
  if (remaining) *remaining = text ? UInt32(length - i) : 0;
  return AtText(text, i);
}

void SkipTrailingWhiteSpace(const void *text, UInt32 length, UInt32 *newLength) noexcept {
  size_t n = text ? WithoutTrailingWhite(static_cast<const uint8_t *>(text), length) : 0;
  if (newLength) *newLength = UInt32(n);
}

Ptr StripLeadingAndTrailingWhiteSpace(const void *text, UInt32 length, UInt32 *newLength) noexcept {
  if (text == nullptr) {
    if (newLength) *newLength = 0;
    return nullptr;
  }
  const auto *t = static_cast<const uint8_t *>(text);
  size_t i = LeadingWhite(t, length);
  // When every byte is white, the trailing scan is skipped and the length is 0. Example: "   "
  // gives text + 3 and 0.
  size_t end = i == length ? length : WithoutTrailingWhite(t, length);
  if (newLength) *newLength = UInt32(end - i);
  return AtText(text, i);
}

void PStringStripLeadingAndTrailingWhiteSpace(StringPtr string) noexcept {
  size_t L = string[0];
  size_t i = LeadingWhite(string + 1, L);
  size_t end = i == L ? L : WithoutTrailingWhite(string + 1, L);
  // The kept bytes shift left over the leading white space, and memmove handles the overlap.
  std::memmove(string + 1, string + 1 + i, end - i);
  string[0] = uint8_t(end - i);
}

} // extern "C"

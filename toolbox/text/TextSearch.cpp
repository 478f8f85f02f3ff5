// Substring, positional, byte and set searches over text blocks, and the
// C-string search helpers.
#include <cstring>

#include "platform/textutils/TextUtils.h"
#include "toolbox/text/CompareAndSearch.h"
#include "toolbox/text/TextCore.h"

using namespace ql::detail;

namespace {

// Casts away const because every public search returns a mutable Ptr into the caller's text;
// offset is always a position the search found inside that text.
inline Ptr At(const void *text, size_t offset) {
  return const_cast<Ptr>(static_cast<const char *>(text) + offset);
}

// Common argument rule of the pointer-returning substring searches.
inline bool Usable(const void *text, UInt32 length, const void *pattern, UInt32 patternLength) {
  // Shared by the pointer-returning searches: an empty text or an empty pattern, or a pattern
  // longer than the text, gives nullptr before any core is called, so the cores never see a
  // zero-length pattern from them.
  return text != nullptr && pattern != nullptr && length != 0 && patternLength != 0 &&
         length >= patternLength;
}

// Adapters with the TextBlockCompareProcPtr shape, so SearchWildcardText can hand the wildcard
// compare to SearchTextBlock as its per-position test.
Boolean WildcardExact(const void *t, const void *p, UInt32 n) { return CompareWildcardTextBlock(t, p, n); }
Boolean WildcardFold(const void *t, const void *p, UInt32 n) {
  return CompareWildcardIgnoreCaseTextBlock(t, p, n);
}

} // namespace

extern "C" {

UInt32 SearchTextBlock(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                       UInt32 start, TextBlockCompareProcPtr compare) noexcept {
  // A null pattern is accepted only with patternLength 0; start at or past the end gives
  // kTextNotFound, so the loop always starts inside the text.
  if (text == nullptr || (pattern == nullptr && patternLength != 0) || compare == nullptr ||
      length == 0 || length < patternLength || start >= length)
    return kTextNotFound;
  const auto *t = static_cast<const uint8_t *>(text);
  // Tries the compare at each position from start on, while at least patternLength bytes remain.
  for (UInt32 i = start; length - i >= patternLength; ++i) {
    if (compare(t + i, pattern, patternLength)) return i;
    // With patternLength 0, length - i never drops below it, so this stop at the last byte ends
    // the loop; otherwise i would reach length + 1 and the unsigned difference would wrap.
    // Example: length 3, empty pattern: tries i = 0, 1, 2, then stops.
    if (i == length - 1) break;
  }
  return kTextNotFound;
}

UInt32 SearchWildcardText(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                          UInt32 start, Boolean caseSensitive) noexcept {
  return SearchTextBlock(text, length, pattern, patternLength, start,
                         caseSensitive ? &WildcardExact : &WildcardFold);
}

SInt32 SearchText(const void *text, SInt32 length, const void *pattern, SInt32 patternLength,
                  SInt32 start, Boolean caseSensitive) noexcept {
  // Offsets and lengths are 32-bit here, so a text beyond 32 KiB gives true
  // offsets; only the compared span goes to the platform as a 16-bit length.
  if (text == nullptr || pattern == nullptr || length <= 0 || patternLength <= 0 ||
      patternLength > 0x7FFF || patternLength > length)
    return -1;
  const auto *t = static_cast<const uint8_t *>(text);
  // The 0x7FFF check above keeps this narrowing exact.
  const SInt16 n = SInt16(patternLength);
  // A negative start is clamped to 0; a start past length - patternLength skips the loop and gives
  // -1.
  for (SInt32 i = start < 0 ? 0 : start; i <= length - patternLength; ++i) {
    SInt16 r = caseSensitive ? CompareText(t + i, pattern, n, n, nullptr)
                             : IdenticalText(t + i, pattern, n, n, nullptr);
    // A result of 0 from the platform compare is taken as a match at i.
    if (r == 0) return i;
  }
  return -1;
}

Ptr TextSearch(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
               Boolean caseSensitive) noexcept {
  if (!Usable(text, length, pattern, patternLength)) return nullptr;
  // Usable has ruled out empty spans, so both spans point at the caller's bytes.
  size_t i = Find(MakeBytes(text, length), MakeBytes(pattern, patternLength), caseSensitive);
  return i == kNotFound ? nullptr : At(text, i);
}

Ptr SearchTextContains(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                       Boolean caseSensitive) noexcept {
  return TextSearch(text, length, pattern, patternLength, caseSensitive);
}

Ptr TextBeginsWith(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                   Boolean caseSensitive) noexcept {
  if (!Usable(text, length, pattern, patternLength)) return nullptr;
  // Usable guarantees length >= patternLength, so only the first patternLength bytes of text are
  // read.
  return EqualBytes(static_cast<const uint8_t *>(text), static_cast<const uint8_t *>(pattern),
                    patternLength, caseSensitive)
             ? At(text, 0)
             : nullptr;
}

Ptr SearchTextBeginsWith(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                         Boolean caseSensitive) noexcept {
  return TextBeginsWith(text, length, pattern, patternLength, caseSensitive);
}

Ptr TextEndsWith(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                 Boolean caseSensitive) noexcept {
  if (!Usable(text, length, pattern, patternLength)) return nullptr;
  // Cannot underflow after Usable. Example: length 10, patternLength 3 gives at = 7, comparing
  // bytes 7..9.
  const size_t at = length - patternLength;
  return EqualBytes(static_cast<const uint8_t *>(text) + at, static_cast<const uint8_t *>(pattern),
                    patternLength, caseSensitive)
             ? At(text, at)
             : nullptr;
}

Ptr SearchTextEndsWith(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                       Boolean caseSensitive) noexcept {
  return TextEndsWith(text, length, pattern, patternLength, caseSensitive);
}

Ptr TextIsExactly(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                  Boolean caseSensitive) noexcept {
  // Once the lengths are equal, the prefix test covers the whole text.
  if (length != patternLength) return nullptr;
  return TextBeginsWith(text, length, pattern, patternLength, caseSensitive);
}

Ptr SearchTextIsExactly(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                        Boolean caseSensitive) noexcept {
  return TextIsExactly(text, length, pattern, patternLength, caseSensitive);
}

Ptr TextPartialSearch(const void *text, UInt32 length, const void *pattern, UInt32 patternLength,
                      Boolean caseSensitive, UInt32 *matched) noexcept {
  // matched is carried between calls for a stream fed in buffers; without it there is nowhere to
  // keep the state, so the call does nothing.
  if (matched == nullptr) return nullptr;
  // A carried count larger than the pattern cannot come from an earlier step; it and any unusable
  // argument reset the stream to nothing matched.
  if (text == nullptr || length == 0 || pattern == nullptr || patternLength == 0 ||
      *matched > patternLength) {
    *matched = 0;
    return nullptr;
  }
  uint32_t m = *matched;
  const uint8_t *hit =
      StreamSearch(MakeBytes(text, length), MakeBytes(pattern, patternLength), caseSensitive, m);
  *matched = m;
  // StreamSearch returns a pointer into text, so its distance from text is the offset of the hit,
  // clipped to 0 when the occurrence began in an earlier buffer.
  return hit ? At(text, size_t(hit - static_cast<const uint8_t *>(text))) : nullptr;
}

Ptr TextByteSearch(const void *text, UInt32 length, UInt8 byte, Boolean caseSensitive) noexcept {
  if (text == nullptr || length == 0) return nullptr;
  size_t i = FindByte(MakeBytes(text, length), byte, caseSensitive);
  return i == kNotFound ? nullptr : At(text, i);
}

Ptr TextReverseByteSearch(const void *text, UInt32 length, UInt8 byte, Boolean caseSensitive) noexcept {
  if (text == nullptr || length == 0) return nullptr;
  size_t i = FindLastByte(MakeBytes(text, length), byte, caseSensitive);
  return i == kNotFound ? nullptr : At(text, i);
}

Ptr TextSetSearch(const void *text, UInt32 length, const void *set, UInt32 setLength,
                  Boolean caseSensitive) noexcept {
  if (text == nullptr || length == 0 || set == nullptr || setLength == 0) return nullptr;
  // The ByteSet is a temporary built per call and folded when the search ignores case, so each set
  // byte of either case counts.
  size_t i = FindInSet(MakeBytes(text, length), ByteSet(MakeBytes(set, setLength), caseSensitive));
  return i == kNotFound ? nullptr : At(text, i);
}

UInt32 TextSetCountSearch(const void *text, UInt32 length, const void *set, UInt32 setLength,
                          Boolean caseSensitive) noexcept {
  if (text == nullptr || length == 0 || set == nullptr || setLength == 0) return 0;
  // Counts the leading bytes that are in the set; the result is at most length, so the cast to
  // UInt32 cannot lose bits.
  return UInt32(SpanInSet(MakeBytes(text, length), ByteSet(MakeBytes(set, setLength), caseSensitive)));
}

UInt32 TextNotSetCountSearch(const void *text, UInt32 length, const void *set, UInt32 setLength,
                             Boolean caseSensitive) noexcept {
  if (text == nullptr || length == 0 || set == nullptr || setLength == 0) return 0;
  return UInt32(
      SpanNotInSet(MakeBytes(text, length), ByteSet(MakeBytes(set, setLength), caseSensitive)));
}

UInt32 TextCountMatchingBytes(const void *text, UInt32 length, UInt8 byte, Boolean caseSensitive) noexcept {
  if (text == nullptr || length == 0) return 0;
  return UInt32(CountByte(MakeBytes(text, length), byte, caseSensitive));
}

UInt32 TextCountConsecutiveMatchingBytes(const void *text, UInt32 length, UInt8 byte,
                                         Boolean caseSensitive) noexcept {
  if (text == nullptr || length == 0) return 0;
  // Length of the run of byte at the very start of the text, 0 when the first byte differs.
  return UInt32(LeadingRun(MakeBytes(text, length), byte, caseSensitive));
}

char *strrstr(const char *string, const char *pattern) noexcept {
  if (string == nullptr || pattern == nullptr || pattern[0] == '\0') return nullptr;
  Bytes text = MakeBytes(string, std::strlen(string));
  Bytes pat = MakeBytes(pattern, std::strlen(pattern));
  // Keeps the latest match while scanning left to right; the search resumes after each match.
  // Example: "aaa" with pattern "aa" matches at 0, resumes at 2, finds nothing more and returns
  // position 0, not 1.
  size_t last = kNotFound, from = 0;
  for (;;) {
    size_t i = FindFrom(text, from, pat, true);
    if (i == kNotFound) break;
    last = i;
    from = i + pat.size(); // just past the match: overlapping ones are not seen
  }
  return last == kNotFound ? nullptr : At(string, last);
}

char *stristr(const char *string, const char *pattern) noexcept {
  if (string == nullptr) return nullptr;
  // A null or empty pattern returns the whole string, unlike strrstr, which gives nullptr for it.
  if (pattern == nullptr || pattern[0] == '\0') return const_cast<char *>(string);
  // exact false folds only A-Z to a-z; every other byte, 0x80-0xFF included, must match itself.
  size_t i = Find(MakeBytes(string, std::strlen(string)), MakeBytes(pattern, std::strlen(pattern)), false);
  return i == kNotFound ? nullptr : At(string, i);
}

} // extern "C"

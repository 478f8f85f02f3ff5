// Comparison, searching, counting and removal for Pascal and C strings: each
// twin makes a byte span of its string and calls the shared core.
#include <algorithm>
#include <cstring>

#include "toolbox/strings/PascalAndCStrings.h"
#include "toolbox/text/TextCore.h"

using namespace ql::detail;

namespace {

// Takes the length from strlen, so the span never includes the terminator; the C search and count
// functions below rely on that.
inline Bytes CBytes(const char *s) { return MakeBytes(s, std::strlen(s)); }
inline uint8_t *Mut(char *s) { return reinterpret_cast<uint8_t *>(s); }
// Drops const so that a search can hand back a char * into the caller's own string, as the
// C-string search functions below return.
inline char *AtC(const char *s, size_t i) { return const_cast<char *>(s) + i; }

// The tail of a Pascal string from 0-based index i to its end, into output
// (which may be the string itself); kNotFound empties the output.
StringPtr EmitTail(ConstStr255Param string, size_t i, StringPtr output) {
  // With no match, the output becomes an empty Pascal string and the caller also gets null, so
  // both the result and the buffer show the miss.
  if (i == kNotFound) {
    output[0] = 0;
    return nullptr;
  }
  // The tail runs from i to the end. For example, "hello" with i = 2 gives n = 3 and the output
  // "llo". memmove is used because output may be the string itself, so the source and destination
  // can overlap.
  size_t n = string[0] - i;
  std::memmove(output + 1, string + 1 + i, n);
  output[0] = uint8_t(n);
  return output;
}

// Pascal removals work on a copy of the pattern or set: either may be the
// string itself or lie inside it.
struct PascalCopy {
  Str255 bytes;
  // Copies the length byte plus s[0] bytes, which is at most the 256 bytes of a Str255.
  explicit PascalCopy(ConstStr255Param s) { std::memcpy(bytes, s, size_t(s[0]) + 1); }
  Bytes View() const { return PascalBytes(bytes); }
};

// For each set byte in order, the first (or every) byte equal to it goes.
size_t RemoveSetBytes(uint8_t *s, size_t n, Bytes set, bool exact, bool all, size_t *removed) {
  // With all set, one FilterSet pass removes members wherever they stand. The remove-not-set
  // functions make the same call with true in place of false.
  if (all) return FilterSet(s, n, ByteSet(set, exact), false, removed);
  size_t total = 0;
  // Each set byte in turn gets its own RemoveByte call on the shrinking string, so a byte that
  // appears twice in the set costs two removals. For example, "banana" with the set "an" becomes
  // "bnana" and then "bana", with 2 removed.
  for (uint8_t c : set) {
    size_t r = 0;
    n = RemoveByte(s, n, c, exact, false, &r);
    total += r;
  }
  *removed = total;
  return n;
}

} // namespace

extern "C" {

// ---- Comparison ----------------------------------------------------------------------

SInt32 CStringCompare(const char *left, const char *right, Boolean caseSensitive) noexcept {
  // The bytes are read as unsigned so that a byte above 0x7F compares higher than ASCII and the
  // difference has the right sign.
  const auto *a = reinterpret_cast<const uint8_t *>(left);
  const auto *b = reinterpret_cast<const uint8_t *>(right);
  // The loop stops at the first pair of folded bytes that differ and returns their difference, or
  // returns 0 once both strings reach a terminator together. "abc" against "abd" gives 'c' - 'd' =
  // -1.
  for (size_t i = 0;; ++i) {
    uint8_t x = Fold(a[i], caseSensitive), y = Fold(b[i], caseSensitive);
    if (x != y) return SInt32(x) - SInt32(y);
    if (x == 0) return 0;
  }
}

SInt32 PascalStringCompare(ConstStr255Param left, ConstStr255Param right, Boolean caseSensitive) noexcept {
  return CompareWithPrefixRule(PascalBytes(left), PascalBytes(right), caseSensitive, PrefixRule{true, true});
}

// This adapter fits the qsort comparator signature. Each element must be a Pascal string, and
// sorting always ignores case.
int QSortPStringCompare(const void *left, const void *right) noexcept {
  return PascalStringCompare(static_cast<ConstStr255Param>(left), static_cast<ConstStr255Param>(right), false);
}

// ---- Search ----------------------------------------------------------------------------

char *CStringCharSearch(const char *string, UInt8 c, Boolean caseSensitive) noexcept {
  Bytes s = CBytes(string);
  // Searching for 0 returns a pointer to the terminator. FindByte could never find it, because the
  // span stops before the NUL.
  if (c == 0) return AtC(string, s.size());
  size_t i = FindByte(s, c, caseSensitive);
  return i == kNotFound ? nullptr : AtC(string, i);
}

StringPtr PascalStringCharSearch(ConstStr255Param string, UInt8 c, Boolean caseSensitive,
                                 StringPtr output) noexcept {
  return EmitTail(string, FindByte(PascalBytes(string), c, caseSensitive), output);
}

char *CStringCharReverseSearch(const char *string, UInt8 c, Boolean caseSensitive) noexcept {
  Bytes s = CBytes(string);
  // As in the forward search, 0 finds the terminator, since it lies outside the span searched.
  if (c == 0) return AtC(string, s.size());
  size_t i = FindLastByte(s, c, caseSensitive);
  return i == kNotFound ? nullptr : AtC(string, i);
}

StringPtr PascalStringCharReverseSearch(ConstStr255Param string, UInt8 c, Boolean caseSensitive,
                                        StringPtr output) noexcept {
  return EmitTail(string, FindLastByte(PascalBytes(string), c, caseSensitive), output);
}

char *CStringStringSearch(const char *text, const char *pattern, Boolean caseSensitive) noexcept {
  // An empty pattern matches at the very start, so the text itself is returned.
  if (pattern[0] == '\0') return const_cast<char *>(text);
  size_t i = Find(CBytes(text), CBytes(pattern), caseSensitive);
  return i == kNotFound ? nullptr : AtC(text, i);
}

StringPtr PascalStringStringSearch(ConstStr255Param text, ConstStr255Param pattern,
                                   Boolean caseSensitive, StringPtr output) noexcept {
  // An empty pattern matches at index 0, so the whole text is copied and output is returned rather
  // than null.
  if (pattern[0] == 0) {
    CopyPascalString(text, output);
    return output;
  }
  return EmitTail(text, Find(PascalBytes(text), PascalBytes(pattern), caseSensitive), output);
}

char *CStringSetSearch(const char *string, const char *set, Boolean caseSensitive) noexcept {
  // An empty C set can match nothing, so null is returned before any scan.
  if (set[0] == '\0') return nullptr;
  size_t i = FindInSet(CBytes(string), ByteSet(CBytes(set), caseSensitive));
  return i == kNotFound ? nullptr : AtC(string, i);
}

StringPtr PascalStringSetSearch(ConstStr255Param string, ConstStr255Param set, Boolean caseSensitive,
                                StringPtr output) noexcept {
  size_t i = FindInSet(PascalBytes(string), ByteSet(PascalBytes(set), caseSensitive));
  return EmitTail(string, i, output);
}

UInt32 CStringSetCountSearch(const char *string, const char *set, Boolean caseSensitive) noexcept {
  return UInt32(SpanInSet(CBytes(string), ByteSet(CBytes(set), caseSensitive)));
}

SInt16 PascalStringSetCountSearch(ConstStr255Param string, ConstStr255Param set,
                                  Boolean caseSensitive) noexcept {
  return SInt16(SpanInSet(PascalBytes(string), ByteSet(PascalBytes(set), caseSensitive)));
}

UInt32 CStringNotSetCountSearch(const char *string, const char *set, Boolean caseSensitive) noexcept {
  ByteSet members(CBytes(set), caseSensitive);
  // An empty set gives 0 here instead of a span over the string.
  return members.Empty() ? 0 : UInt32(SpanNotInSet(CBytes(string), members));
}

SInt16 PascalStringNotSetCountSearch(ConstStr255Param string, ConstStr255Param set,
                                     Boolean caseSensitive) noexcept {
  ByteSet members(PascalBytes(set), caseSensitive);
  return members.Empty() ? 0 : SInt16(SpanNotInSet(PascalBytes(string), members));
}

UInt32 CStringSetCharSearch(const char *string, UInt8 c, Boolean caseSensitive) noexcept {
  return UInt32(CountByte(CBytes(string), c, caseSensitive));
}

SInt16 PascalStringSetCharSearch(ConstStr255Param string, UInt8 c, Boolean caseSensitive) noexcept {
  return SInt16(CountByte(PascalBytes(string), c, caseSensitive));
}

Boolean CStringSetContainsChar(const char *set, UInt8 c, Boolean caseSensitive) noexcept {
  // A C set can never hold byte 0, because 0 ends it. The Pascal twin has no such test, since a
  // Pascal string may contain 0 bytes.
  return c != 0 && FindByte(CBytes(set), c, caseSensitive) != kNotFound;
}

Boolean PascalStringSetContainsChar(ConstStr255Param set, UInt8 c, Boolean caseSensitive) noexcept {
  return FindByte(PascalBytes(set), c, caseSensitive) != kNotFound;
}

// ---- Count ----------------------------------------------------------------------------------

UInt32 CStringCountChars(const char *string, UInt8 c, Boolean caseSensitive) noexcept {
  return UInt32(CountByte(CBytes(string), c, caseSensitive));
}

SInt16 PascalStringCountChars(ConstStr255Param string, UInt8 c, Boolean caseSensitive) noexcept {
  return SInt16(CountByte(PascalBytes(string), c, caseSensitive));
}

UInt32 CStringCountStrings(const char *text, const char *pattern, Boolean caseSensitive) noexcept {
  // An empty pattern counts as zero occurrences.
  if (pattern[0] == '\0') return 0;
  return UInt32(CountOccurrences(CBytes(text), CBytes(pattern), caseSensitive));
}

SInt16 PascalStringCountStrings(ConstStr255Param text, ConstStr255Param pattern,
                                Boolean caseSensitive) noexcept {
  if (pattern[0] == 0) return 0;
  return SInt16(CountOccurrences(PascalBytes(text), PascalBytes(pattern), caseSensitive));
}

UInt32 CStringCountConsecutiveChars(const char *string, UInt8 c, Boolean caseSensitive) noexcept {
  if (c == 0) return 0; // the terminator is not part of the string
  return UInt32(LeadingRun(CBytes(string), c, caseSensitive));
}

SInt16 PascalStringCountConsecutiveChars(ConstStr255Param string, UInt8 c, Boolean caseSensitive) noexcept {
  return SInt16(LeadingRun(PascalBytes(string), c, caseSensitive));
}

// ---- Remove and delete ----------------------------------------------------------------------

UInt32 CStringRemoveChar(char *string, UInt8 c, Boolean caseSensitive, Boolean all) noexcept {
  size_t n = std::strlen(string), removed = 0;
  // When c is 0 or the string is empty, nothing is written and 0 is returned.
  if (c == 0 || n == 0) return 0;
  // RemoveByte returns the new length, and the terminator is written at that index to cut the
  // string there.
  string[RemoveByte(Mut(string), n, c, caseSensitive, all, &removed)] = '\0';
  return UInt32(removed);
}

SInt16 PascalStringRemoveChar(StringPtr string, UInt8 c, Boolean caseSensitive, Boolean all) noexcept {
  size_t removed = 0;
  // The new length goes straight into the length byte. The bytes start at string + 1, past the
  // length byte.
  string[0] = uint8_t(RemoveByte(string + 1, string[0], c, caseSensitive, all, &removed));
  return SInt16(removed);
}

UInt32 CStringRemoveSet(char *string, const char *set, Boolean caseSensitive, Boolean all) noexcept {
  size_t n = std::strlen(string), removed = 0;
  // An empty string returns 0 before the set is even read.
  if (n == 0) return 0;
  string[RemoveSetBytes(Mut(string), n, CBytes(set), caseSensitive, all, &removed)] = '\0';
  return UInt32(removed);
}

SInt16 PascalStringRemoveSet(StringPtr string, ConstStr255Param set, Boolean caseSensitive,
                             Boolean all) noexcept {
  // The set is copied first because it may be this very string, or lie inside it, while the string
  // is being rewritten.
  PascalCopy members(set);
  size_t removed = 0;
  string[0] = uint8_t(RemoveSetBytes(string + 1, string[0], members.View(), caseSensitive, all, &removed));
  return SInt16(removed);
}

UInt32 CStringRemoveNotSet(char *string, const char *set, Boolean caseSensitive) noexcept {
  size_t n = std::strlen(string), removed = 0;
  // There is no early return for an empty string; FilterSet is called with n = 0.
  string[FilterSet(Mut(string), n, ByteSet(CBytes(set), caseSensitive), true, &removed)] = '\0';
  return UInt32(removed);
}

SInt16 PascalStringRemoveNotSet(StringPtr string, ConstStr255Param set, Boolean caseSensitive) noexcept {
  size_t removed = 0;
  ByteSet members(PascalBytes(set), caseSensitive);
  string[0] = uint8_t(FilterSet(string + 1, string[0], members, true, &removed));
  return SInt16(removed);
}

UInt32 CStringRemoveString(char *string, const char *pattern, Boolean caseSensitive, Boolean all) noexcept {
  // Either string being empty leaves the text untouched and returns 0.
  if (string[0] == '\0' || pattern[0] == '\0') return 0;
  size_t removed = 0;
  // RemovePatternC is given no length and its result is not used here. It works on the
  // NUL-terminated buffer directly.
  RemovePatternC(Mut(string), CBytes(pattern), caseSensitive, all, &removed);
  return UInt32(removed);
}

SInt16 PascalStringRemoveString(StringPtr string, ConstStr255Param pattern, Boolean caseSensitive,
                                Boolean all) noexcept {
  if (string[0] == 0 || pattern[0] == 0) return 0;
  // The pattern is copied for the same aliasing reason as the set in the remove-set functions.
  PascalCopy pat(pattern);
  size_t removed = 0;
  string[0] = uint8_t(RemovePattern(string + 1, string[0], pat.View(), caseSensitive, all, &removed));
  return SInt16(removed);
}

UInt32 CStringDeleteCharCount(char *string, UInt32 count, Boolean fromStart, UInt32 offset) noexcept {
  size_t L = std::strlen(string), start = 0;
  // DeleteSpan derives start and n from the length L and the arguments. A result of 0 means there
  // is nothing to delete, and the string is left as it was.
  size_t n = DeleteSpan(L, count, fromStart, offset, &start);
  if (n == 0) return 0;
  // This moves the bytes from start + n through index L, the NUL included. For example, "abcdef"
  // (L = 6) with start 1 and n 2 moves the 4 bytes "def\0" to index 1, giving "adef".
  std::memmove(string + start, string + start + n, L - start - n + 1); // with the NUL
  return UInt32(n);
}

SInt16 PascalStringDeleteCharCount(StringPtr string, UInt32 count, Boolean fromStart, UInt32 offset) noexcept {
  size_t L = string[0], start = 0;
  size_t n = DeleteSpan(L, count, fromStart, offset, &start);
  if (n == 0) return 0;
  // Indices are shifted by the length byte, and no terminator is moved. With L = 6, start 1 and n
  // 2, 3 bytes move and the length becomes 4.
  std::memmove(string + 1 + start, string + 1 + start + n, L - start - n);
  string[0] = uint8_t(L - n);
  return SInt16(n);
}

} // extern "C"

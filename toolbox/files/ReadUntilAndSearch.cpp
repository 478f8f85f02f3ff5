// Reads that stop at a delimiter or a text, and the search of a data
// fork's contents through the caller's buffer or as large a one as memory
// allows.
#include <algorithm>
#include <cstring>

#include "platform/memory/Memory.h"
#include "toolbox/files/FileData.h"
#include "toolbox/files/FileDataCore.h"

using namespace ql::detail::filedata;

namespace {

UInt8 Fold(UInt8 c) { return (c >= 'A' && c <= 'Z') ? UInt8(c + ('a' - 'A')) : c; }

// Compares a candidate's bytes with the text, folding case when asked.
bool SameBytes(const UInt8 *a, const UInt8 *b, size_t n, bool caseSensitive) {
  if (caseSensitive)
    return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (Fold(a[i]) != Fold(b[i]))
      return false;
  return true;
}

// Finds the text in bytes [0, length) of an open fork, reading it through
// buf in pieces of bufSize. A candidate that runs past the end of a piece
// is checked against the following bytes of the file directly, so no
// occurrence is missed at any piece size and nothing more is allocated.
OSErr SearchFork(SInt16 ref, UInt64 length, UInt8 *buf, UInt32 bufSize, const UInt8 *text, UInt32 textLength,
                 bool caseSensitive, UInt64 &found) {
  if (length < textLength)
    return fnfErr;
  const UInt8 first = caseSensitive ? text[0] : Fold(text[0]);
  for (UInt64 start = 0; start + textLength <= length;) {
    const UInt32 n = UInt32(std::min<UInt64>(bufSize, length - start));
    if (OSErr e = ReadAt(ref, start, buf, n))
      return e;
    for (UInt32 i = 0; i < n; ++i) {
      if ((caseSensitive ? buf[i] : Fold(buf[i])) != first)
        continue;
      if (start + i + textLength > length)
        return fnfErr; // no room left for the text from here on
      const UInt32 inPiece = std::min<UInt32>(textLength, n - i);
      if (!SameBytes(buf + i, text, inPiece, caseSensitive))
        continue;
      // The rest of the candidate lies after this piece.
      bool match = true;
      UInt8 tail[256];
      for (UInt32 k = inPiece; match && k < textLength;) {
        const UInt32 m = std::min<UInt32>(sizeof tail, textLength - k);
        if (OSErr e = ReadAt(ref, start + i + k, tail, m))
          return e;
        match = SameBytes(tail, text + k, m, caseSensitive);
        k += m;
      }
      if (match) {
        found = start + i;
        return noErr;
      }
    }
    start += n;
  }
  return fnfErr;
}

} // namespace

extern "C" {

OSErr FSReadUntilDelimiter(SInt16 refNum, void *buffer, SInt32 *size, char delimiter, Boolean *found) noexcept {
  if (buffer == nullptr || size == nullptr || found == nullptr || *size < 0)
    return paramErr;
  *found = false;
  SInt64 mark;
  if (OSErr e = FSGetForkPosition(refNum, &mark))
    return e;
  ByteCount got = 0;
  OSErr e = FSReadFork(refNum, fsAtMark, 0, ByteCount(*size), buffer, &got);
  if (e && e != eofErr)
    return e;
  const auto *bytes = static_cast<const SInt8 *>(buffer);
  for (ByteCount i = 0; i < got; ++i)
    if (bytes[i] == SInt8(delimiter)) {
      *size = SInt32(i);
      *found = true;
      return FSSetForkPosition(refNum, fsFromStart, mark + SInt64(i) + 1);
    }
  *size = 0;
  return e;
}

OSErr FSReadUntilText(SInt16 refNum, void *buffer, SInt32 *size, const void *text, SInt32 textLength,
                      Boolean *found) noexcept {
  if (buffer == nullptr || size == nullptr || text == nullptr || found == nullptr || textLength <= 0)
    return paramErr;
  // Each read repeats the last textLength - 1 bytes of the one before, so
  // a buffer must hold the text and leave room to move on.
  if (*size < textLength)
    return paramErr;
  *found = false;
  SInt64 mark;
  if (OSErr e = FSGetForkPosition(refNum, &mark))
    return e;
  auto *buf = static_cast<UInt8 *>(buffer);
  const auto *pattern = static_cast<const UInt8 *>(text);
  const ByteCount want = ByteCount(*size);
  OSErr e;
  for (SInt64 pos = mark;;) {
    ByteCount got = 0;
    e = FSReadFork(refNum, fsFromStart, pos, want, buf, &got);
    if (e && e != eofErr)
      break;
    if (got >= ByteCount(textLength)) {
      const UInt8 *hit = nullptr;
      for (const UInt8 *p = buf, *last = buf + got - textLength; p <= last; ++p) {
        p = static_cast<const UInt8 *>(std::memchr(p, pattern[0], size_t(last - p) + 1));
        if (p == nullptr)
          break;
        if (std::memcmp(p, pattern, size_t(textLength)) == 0) {
          hit = p;
          break;
        }
      }
      if (hit) {
        *found = true;
        return FSSetForkPosition(refNum, fsFromStart, pos + (hit - buf) + textLength);
      }
    }
    if (e == eofErr || got < want) {
      e = eofErr;
      break;
    }
    pos += SInt64(got) - (textLength - 1);
  }
  FSSetForkPosition(refNum, fsFromStart, mark);
  *size = 0;
  return e;
}

OSErr FSpSearchFileContents(const FSSpec *spec, const void *text, UInt32 textLength, void *buffer,
                            UInt32 bufferSize, Boolean caseSensitive, UInt32 *offset) noexcept {
  if (spec == nullptr || text == nullptr || offset == nullptr || textLength == 0)
    return paramErr;
  *offset = 0;
  OpenFork f;
  if (OSErr e = FSpOpenDF(spec, fsRdPerm, f.out()))
    return e;
  UInt64 length;
  if (OSErr e = ForkSize(f.get(), length))
    return e;
  if (length < textLength)
    return fnfErr;
  UInt8 own[4096]; // the last resort when memory is short
  UInt8 *buf = own;
  UInt32 bufSize = sizeof own;
  Handle h = nullptr;
  if (buffer && bufferSize) {
    buf = static_cast<UInt8 *>(buffer);
    bufSize = bufferSize;
  } else {
    // The whole fork in one block if memory allows; else the largest block
    // that still leaves 32 KiB free.
    constexpr Size kReserve = 32768;
    if (length <= UInt64(INT32_MAX)) {
      OSErr e;
      h = TempNewHandle(Size(length), &e);
      if (h == nullptr)
        h = NewHandle(Size(length));
    }
    if (h == nullptr) {
      const Size avail = std::max(TempMaxMem(nullptr), MaxBlock());
      const UInt64 room = avail > kReserve ? UInt64(avail - kReserve) : 0;
      const UInt64 size = std::min<UInt64>(room, length);
      if (size > sizeof own) {
        OSErr e;
        h = TempNewHandle(Size(size), &e);
        if (h == nullptr)
          h = NewHandle(Size(size));
      }
    }
    if (h) {
      HLock(h);
      buf = reinterpret_cast<UInt8 *>(*h);
      bufSize = UInt32(GetHandleSize(h));
    }
  }
  UInt64 at = 0;
  OSErr e = SearchFork(f.get(), length, buf, bufSize, static_cast<const UInt8 *>(text), textLength,
                       caseSensitive != 0, at);
  if (h)
    DisposeHandle(h);
  if (e == noErr) {
    if (at > 0xFFFFFFFFull)
      return fnfErr; // beyond what the offset can tell
    *offset = UInt32(at);
  }
  return e;
}

} // extern "C"

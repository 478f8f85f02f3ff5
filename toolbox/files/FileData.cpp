// File data: whole-fork and range transfers, copies, shifts, yielding
// reads and writes, delimiter and text reads, the contents search, file
// buffers and the standard I/O bridges.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/events/Events.h"
#include "platform/memory/Memory.h"
#include "platform/resources/Resources.h"
#include "toolbox/files/CatalogAndListing.h"
#include "toolbox/files/FileData.h"

extern "C" {
// When set, FSWriteWithOptions calls this hook repeatedly while an asynchronous write is pending
// and passes it the context below. When null, every write is synchronous.
QL_EXPORT FSGiveTimeProcPtr gFSGiveTimeProc = nullptr;
QL_EXPORT void *gFSGiveTimeContextPtr = nullptr;
}

namespace {

// Creator and type for the file WriteSpecFork creates when the target file does not exist.
constexpr OSType kNewFileCreator = ql::FourCC("MPS ");
constexpr OSType kNewFileType = ql::FourCC("TEXT");
// Pieces of data moved by shifts and copies: large enough that the system
// calls cost little next to the copying, small enough to stay out of the
// way of the caller's memory.
constexpr UInt32 kMovePiece = 1u << 20;
// Floor for WorkBuffer's halving: once a request of this size or smaller fails, Get gives up with
// memFullErr.
constexpr UInt32 kSmallestPiece = 4096;
// 4 GiB, one more than a UInt32 count can hold. Lengths at or above it are refused because ReadAt
// and WriteAt take 32-bit counts.
constexpr UInt64 k4GiB = 0x100000000ull;
// Absolute position, bypassing the cache. Every ReadAt and WriteAt uses this mode, so those
// transfers never depend on or move the fork's mark.
constexpr UInt16 kUncached = fsFromStart | noCacheMask;

// Closes a fork this file opened, on every path out.
class OpenFork {
public:
  OpenFork() = default;
  OpenFork(const OpenFork &) = delete;
  OpenFork &operator=(const OpenFork &) = delete;
  // A reference number of zero means the open never succeeded, so there is nothing to close.
  ~OpenFork() {
    if (ref_)
      FSClose(ref_);
  }
  // Gives open calls the field to fill in, so the fork is owned from the moment the open succeeds.
  SInt16 *out() { return &ref_; }
  SInt16 get() const { return ref_; }

private:
  SInt16 ref_ = 0;
};

// A locked work buffer in temporary memory (the application heap when that
// is out), as large as wanted up to kMovePiece, halving on failure.
class WorkBuffer {
public:
  ~WorkBuffer() {
    if (h_)
      DisposeHandle(h_);
  }
  // Starts at wanted clamped to [1, kMovePiece] and tries temporary memory first, then the
  // application heap, halving after each failed pair. For example, a 3 MiB request tries 1 MiB,
  // 512 KiB and so on down to 4096 bytes before giving up; a 100-byte request gets exactly one
  // attempt.
  OSErr Get(UInt64 wanted) {
    UInt32 size = UInt32(std::clamp<UInt64>(wanted, 1, kMovePiece));
    for (;;) {
      OSErr e;
      h_ = TempNewHandle(Size(size), &e);
      if (h_ == nullptr)
        h_ = NewHandle(Size(size));
      if (h_) {
        HLock(h_);
        size_ = size;
        return noErr;
      }
      if (size <= kSmallestPiece)
        return memFullErr;
      size /= 2;
    }
  }
  // Valid only after Get has succeeded. The handle stays locked, so the pointer does not move
  // while pieces are copied.
  char *data() const { return *h_; }
  UInt32 size() const { return size_; }

private:
  Handle h_ = nullptr;
  UInt32 size_ = 0;
};

// Folds ASCII A to Z only; every other byte value compares unchanged.
UInt8 Fold(UInt8 c) { return (c >= 'A' && c <= 'Z') ? UInt8(c + ('a' - 'A')) : c; }

OSErr ForkSize(SInt16 ref, UInt64 &size) {
  SInt64 s;
  if (OSErr e = FSGetForkSize(ref, &s))
    return e;
  // The system reports the size as signed, and callers here work in unsigned positions.
  size = UInt64(s);
  return noErr;
}

// Reads exactly n bytes at pos; a fork that ends first is eofErr.
OSErr ReadAt(SInt16 ref, UInt64 pos, void *buf, UInt32 n) {
  ByteCount got = 0;
  OSErr e = FSReadFork(ref, kUncached, SInt64(pos), n, buf, &got);
  // A read that succeeds but returns fewer bytes than asked is reported as eofErr, so callers can
  // count on a full buffer whenever the result is noErr.
  if (e == noErr && got != n)
    e = eofErr;
  return e;
}

OSErr WriteAt(SInt16 ref, UInt64 pos, const void *buf, UInt32 n) {
  return FSWriteFork(ref, kUncached, SInt64(pos), n, buf, nullptr);
}

// Copies count bytes from src at srcPos to dst at dstPos in pieces, front
// to back.
OSErr CopyRange(SInt16 src, UInt64 srcPos, SInt16 dst, UInt64 dstPos, UInt64 count) {
  if (count == 0)
    return noErr;
  WorkBuffer buf;
  if (OSErr e = buf.Get(count))
    return e;
  for (UInt64 done = 0; done < count;) {
    // For example, 2.5 MiB through a 1 MiB buffer moves as 1 MiB, 1 MiB and then 0.5 MiB, each at
    // the same offset from srcPos and dstPos.
    const UInt32 n = UInt32(std::min<UInt64>(buf.size(), count - done));
    if (OSErr e = ReadAt(src, srcPos + done, buf.data(), n))
      return e;
    if (OSErr e = WriteAt(dst, dstPos + done, buf.data(), n))
      return e;
    done += n;
  }
  return noErr;
}

// Bytes [start, min(limit, end)) of an open fork into a new temporary
// handle. A limit at or below start gives an empty handle.
OSErr ReadRange(SInt16 ref, UInt64 start, UInt64 limit, Handle *out) {
  UInt64 length;
  if (OSErr e = ForkSize(ref, length))
    return e;
  // A limit of zero means no limit; any other limit below the fork size moves the end of the range
  // down to the limit.
  if (limit != 0 && limit < length)
    length = limit;
  if (start != 0) {
    if (OSErr e = FSSetForkPosition(ref, fsFromStart, SInt64(start)))
      return e;
    // The length becomes the number of bytes between start and the end of the range, or zero when
    // start lies past it. For example, a 1000-byte fork with start 200 and limit 600 reads 400
    // bytes.
    length = length > start ? length - start : 0;
  }
  // Lengths of 4 GiB or more cannot be counted and are paramErr. Lengths between INT32_MAX and 4
  // GiB do not fit a handle's Size and are memFullErr.
  if (length >= k4GiB)
    return paramErr;
  if (length > UInt64(INT32_MAX))
    return memFullErr;
  OSErr e;
  Handle h = TempNewHandle(Size(length), &e);
  if (h == nullptr)
    return memFullErr;
  HLock(h);
  // An empty range reads nothing and yields an empty handle.
  e = length ? ReadAt(ref, start, *h, UInt32(length)) : OSErr(noErr);
  // The handle is unlocked again before it is handed out, so the caller receives it unlocked.
  HUnlock(h);
  if (e) {
    DisposeHandle(h);
    return e;
  }
  *out = h;
  return noErr;
}

OSErr ReadSpecFork(const FSSpec *spec, bool rsrc, UInt32 start, UInt32 limit, Handle *out) {
  if (spec == nullptr || out == nullptr)
    return paramErr;
  OpenFork f;
  if (OSErr e = rsrc ? FSpOpenRF(spec, fsRdPerm, f.out()) : FSpOpenDF(spec, fsRdPerm, f.out()))
    return e;
  // The fork stays open until f leaves scope, which is after ReadRange has filled the handle.
  return ReadRange(f.get(), start, limit, out);
}

OSErr WriteSpecFork(const FSSpec *spec, bool rsrc, UInt32 offset, const void *data, SInt32 count) {
  if (spec == nullptr || data == nullptr || count <= 0)
    return paramErr;
  OpenFork f;
  // Wrapped in a lambda so the same open can be retried once the file has been created.
  auto open = [&] { return rsrc ? FSpOpenRF(spec, fsRdWrPerm, f.out()) : FSpOpenDF(spec, fsRdWrPerm, f.out()); };
  OSErr e = open();
  if (e == fnfErr) {
    if (rsrc) {
      // Resource-file creation reports its outcome through ResError rather than a return value.
      FSpCreateResFile(spec, kNewFileCreator, kNewFileType, smCurrentScript);
      e = ResError();
    } else {
      e = FSpCreate(spec, kNewFileCreator, kNewFileType, smCurrentScript);
    }
    if (e == noErr)
      e = open();
  }
  if (e)
    return e;
  UInt64 size;
  if (OSErr se = ForkSize(f.get(), size))
    return se;
  // An offset past the end is moved to the end, so the data is appended rather than leaving a gap.
  // For example, offset 5000 on a 3000-byte fork writes at 3000. Bytes after the written range are
  // kept, because the fork is not cut.
  return WriteAt(f.get(), std::min<UInt64>(offset, size), data, UInt32(count));
}

// Copies a whole fork over another's: the destination ends with the copy.
OSErr CopyFork(const FSSpec *source, const FSSpec *destination, bool rsrc) {
  if (source == nullptr || destination == nullptr)
    return paramErr;
  OSErr e = FSpExists(destination);
  if (e == fnfErr) {
    OSType type, creator;
    if (OSErr te = FSpGetTypeAndCreator(source, &type, &creator))
      return te;
    e = FSpCreate(destination, creator, type, smCurrentScript);
  }
  if (e)
    return e;
  OpenFork src, dst;
  if (OSErr oe = rsrc ? FSpOpenRF(source, fsRdPerm, src.out()) : FSpOpenDF(source, fsRdPerm, src.out()))
    return oe;
  if (OSErr oe = rsrc ? FSpOpenRF(destination, fsRdWrPerm, dst.out()) : FSpOpenDF(destination, fsRdWrPerm, dst.out()))
    return oe;
  UInt64 size;
  if (OSErr se = ForkSize(src.get(), size))
    return se;
  if (OSErr ce = CopyRange(src.get(), 0, dst.get(), 0, size))
    return ce;
  return FSSetForkSize(dst.get(), fsFromStart, SInt64(size));
}

// ioResult stays positive while the request is in flight. The acquire load makes the completed
// fields, such as ioActCount, visible once it turns zero or negative.
bool Pending(const ParamBlockRec &pb) { return __atomic_load_n(&pb.ioParam.ioResult, __ATOMIC_ACQUIRE) > 0; }

OSErr YieldingTransfer(bool write, SInt16 refNum, SInt16 positionMode, SInt32 positionOffset, SInt32 count,
                       SInt32 *actualCount, UInt32 options, void *buffer, FSYieldIdleProcPtr idleProc,
                       void *idleData) {
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(buffer);
  pb.ioParam.ioReqCount = count;
  pb.ioParam.ioPosMode =
      SInt16(positionMode | ((options & kFSYieldOptionAllowCache) ? pleaseCacheMask : noCacheMask));
  pb.ioParam.ioPosOffset = positionOffset;
  OSErr started = write ? PBWriteAsync(&pb) : PBReadAsync(&pb);
  // If the request failed to start and left no result pending, its start error becomes the result,
  // so the wait loop below ends at once.
  if (started < 0 && !Pending(pb))
    pb.ioParam.ioResult = started;
  bool first = true;
  UInt32 next = 0;
  while (Pending(pb)) {
    const UInt32 now = TickCount();
    // The first pass runs the yield steps at once. Later passes compare a signed difference, so
    // the schedule keeps working when TickCount wraps around.
    if (first || SInt32(now - next) >= 0) {
      first = false;
      if (idleProc)
        idleProc(idleData);
      if (options & kFSYieldOptionThreads)
        YieldToAnyThread();
      if (options & kFSYieldOptionProcesses) {
        EventRecord ev;
        WaitNextEvent(0, &ev, 0, nullptr);
      }
      next = now + 10; // a sixth of a second at 60 ticks per second
    }
  }
  if (actualCount)
    *actualCount = pb.ioParam.ioActCount;
  return pb.ioParam.ioResult;
}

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
  // The text's first byte is folded once here; every other comparison folds byte by byte.
  const UInt8 first = caseSensitive ? text[0] : Fold(text[0]);
  // Stops as soon as the text can no longer fit between start and the end of the range.
  for (UInt64 start = 0; start + textLength <= length;) {
    const UInt32 n = UInt32(std::min<UInt64>(bufSize, length - start));
    if (OSErr e = ReadAt(ref, start, buf, n))
      return e;
    for (UInt32 i = 0; i < n; ++i) {
      if ((caseSensitive ? buf[i] : Fold(buf[i])) != first)
        continue;
      // Later candidates in this piece start even later, so none of them can fit either.
      if (start + i + textLength > length)
        return fnfErr; // no room left for the text from here on
      // The part of the candidate that lies in this piece. For example, with bufSize 4096, i 4090
      // and textLength 10, six bytes are compared here and four are read from the file at start +
      // 4096.
      const UInt32 inPiece = std::min<UInt32>(textLength, n - i);
      if (!SameBytes(buf + i, text, inPiece, caseSensitive))
        continue;
      // The rest of the candidate lies after this piece.
      bool match = true;
      // The remainder is read in blocks of at most 256 bytes, so a long text needs no allocation.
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
    // The next piece starts right after this one. Candidates that cross the boundary were already
    // finished from the file directly, so the pieces need no overlap.
    start += n;
  }
  return fnfErr;
}

} // namespace

extern "C" {

OSErr FSpReadDataFork(const FSSpec *spec, UInt32 start, UInt32 limit, Handle *data) noexcept {
  return ReadSpecFork(spec, false, start, limit, data);
}

OSErr FSpReadResourceFork(const FSSpec *spec, UInt32 start, UInt32 limit, Handle *data) noexcept {
  return ReadSpecFork(spec, true, start, limit, data);
}

OSErr FSReadDataFork(const FSRef *ref, SInt64 start, SInt64 limit, Handle *data) noexcept {
  // Negative start or limit is refused. Once past these checks, they are handled like the spec
  // variant, with zero meaning no limit.
  if (ref == nullptr || data == nullptr || start < 0 || limit < 0)
    return paramErr;
  OpenFork f;
  if (OSErr e = FSOpenFork(ref, 0, nullptr, fsRdPerm, f.out()))
    return e;
  return ReadRange(f.get(), UInt64(start), UInt64(limit), data);
}

OSErr FSpWriteDataFork(const FSSpec *spec, UInt32 offset, const void *data, SInt32 count) noexcept {
  return WriteSpecFork(spec, false, offset, data, count);
}

OSErr FSpWriteResourceFork(const FSSpec *spec, UInt32 offset, const void *data, SInt32 count) noexcept {
  return WriteSpecFork(spec, true, offset, data, count);
}

OSErr FSWriteDataFork(const FSRef *ref, SInt64 offset, const void *data, SInt64 count) noexcept {
  // Counts at or above 4 GiB are refused because WriteAt takes a 32-bit count. Null data is
  // allowed only when count is zero.
  if (ref == nullptr || offset < 0 || count < 0 || UInt64(count) >= k4GiB || (data == nullptr && count > 0))
    return paramErr;
  OpenFork f;
  if (OSErr e = FSOpenFork(ref, 0, nullptr, fsRdWrPerm, f.out()))
    return e;
  UInt64 size;
  if (OSErr e = ForkSize(f.get(), size))
    return e;
  const UInt64 at = std::min<UInt64>(UInt64(offset), size);
  // The fork is resized to end exactly after the new bytes, so anything beyond them is cut off. A
  // zero count simply truncates the fork at the clamped offset.
  if (OSErr e = FSSetForkSize(f.get(), fsFromStart, SInt64(at + UInt64(count))))
    return e;
  return count ? WriteAt(f.get(), at, data, UInt32(count)) : OSErr(noErr);
}

OSErr FSpGetFileForkSize(const FSSpec *spec, SInt32 *dataSize, SInt32 *resourceSize) noexcept {
  if (spec == nullptr)
    return paramErr;
  Str255 name;
  // The length byte is capped at 63 before copying, so at most 64 bytes of the name reach the
  // parameter block.
  std::memcpy(name, spec->name, size_t(std::min<UInt8>(spec->name[0], 63)) + 1);
  HParamBlockRec pb{};
  pb.fileParam.ioNamePtr = name;
  pb.fileParam.ioVRefNum = spec->vRefNum;
  pb.fileParam.ioDirID = spec->parID;
  if (OSErr e = PBHGetFInfoSync(&pb))
    return e;
  // Reports the logical lengths of the data and resource forks; either output may be null.
  if (dataSize)
    *dataSize = pb.fileParam.ioFlLgLen;
  if (resourceSize)
    *resourceSize = pb.fileParam.ioFlRLgLen;
  return noErr;
}

OSErr FSpCopyFileDataFork(const FSSpec *source, const FSSpec *destination) noexcept {
  return CopyFork(source, destination, false);
}

OSErr FSpCopyFileResourceFork(const FSSpec *source, const FSSpec *destination) noexcept {
  return CopyFork(source, destination, true);
}

OSErr FSpCopyFileResourceAndDataFork(const FSSpec *source, const FSSpec *destination) noexcept {
  if (source == nullptr || destination == nullptr)
    return paramErr;
  OSType type, creator;
  if (OSErr e = FSpGetTypeAndCreator(source, &type, &creator))
    return e;
  if (OSErr e = FSpCreate(destination, creator, type, smCurrentScript))
    return e;
  if (OSErr e = CopyFork(source, destination, true))
    return e;
  return CopyFork(source, destination, false);
}

OSErr FSpAppendFileDataFork(const FSSpec *destination, const FSSpec *source) noexcept {
  if (source == nullptr || destination == nullptr)
    return paramErr;
  OpenFork src, dst;
  if (OSErr e = FSpOpenDF(source, fsRdPerm, src.out()))
    return e;
  if (OSErr e = FSpOpenDF(destination, fsRdWrPerm, dst.out()))
    return e;
  UInt64 srcSize, dstSize;
  if (OSErr e = ForkSize(src.get(), srcSize))
    return e;
  if (OSErr e = ForkSize(dst.get(), dstSize))
    return e;
  if (OSErr e = CopyRange(src.get(), 0, dst.get(), dstSize, srcSize))
    return e;
  return FSSetForkPosition(dst.get(), fsFromLEOF, 0);
}

OSErr FSpPadFileDataFork(const FSSpec *spec, UInt32 alignment) noexcept {
  if (spec == nullptr)
    return paramErr;
  OpenFork f;
  if (OSErr e = FSpOpenDF(spec, fsRdWrPerm, f.out()))
    return e;
  if (alignment == 0)
    return noErr;
  UInt64 eof;
  if (OSErr e = ForkSize(f.get(), eof))
    return e;
  // For example, eof 1000 with alignment 512 gives 24 bytes of padding, and an eof that is already
  // a multiple of the alignment gives none.
  UInt64 padding = (eof + alignment - 1) / alignment * alignment - eof;
  if (padding == 0)
    return noErr;
  static const UInt8 kZeros[512] = {};
  for (UInt64 at = eof; padding > 0;) {
    const UInt32 n = UInt32(std::min<UInt64>(padding, sizeof kZeros));
    if (OSErr e = WriteAt(f.get(), at, kZeros, n))
      return e;
    at += n;
    padding -= n;
  }
  return FlushVol(nullptr, spec->vRefNum);
}

OSErr FSCopyForkData(SInt16 sourceRefNum, SInt16 destinationRefNum, UInt32 count, void *buffer,
                     UInt32 bufferSize) noexcept {
  if (count == 0)
    return noErr;
  if (buffer == nullptr || bufferSize == 0)
    return paramErr;
  for (UInt32 left = count; left > 0;) {
    const UInt32 n = std::min(bufferSize, left);
    ByteCount got = 0;
    // Reads and writes at the marks, so both forks' marks advance with each piece and the caller's
    // positions decide where copying starts.
    OSErr e = FSReadFork(sourceRefNum, fsAtMark | noCacheMask, 0, n, buffer, &got);
    if (e && e != eofErr)
      return e;
    if (OSErr we = FSWriteFork(destinationRefNum, fsAtMark | noCacheMask, 0, got, buffer, nullptr))
      return we;
    if (got < n)
      return eofErr;
    left -= n;
  }
  return noErr;
}

OSErr FSShiftData(UInt32 options, SInt16 refNum, SInt32 offset, SInt32 shift) noexcept {
  UInt64 eof;
  if (OSErr e = ForkSize(refNum, eof))
    return e;
  if (offset < 0)
    return paramErr;
  const UInt64 from = UInt64(offset);
  // An offset at or beyond the end leaves the fork and its mark untouched.
  if (eof <= from)
    return noErr;
  // A shift that would move bytes to before position 0 is refused.
  if (shift < 0 && SInt64(offset) + shift < 0)
    return paramErr;
  const UInt64 tail = eof - from;
  const UInt64 to = UInt64(SInt64(from) + shift);
  // For example, eof 1000, offset 400 and shift 100 give tail 600, to 500 and newEnd 1100. A shift
  // of -100 gives to 300 and newEnd 900.
  const UInt64 newEnd = to + tail;
  if (shift != 0) {
    WorkBuffer buf;
    if (OSErr e = buf.Get(tail))
      return e;
    if (shift > 0) {
      // Grow first, then move pieces from the end backwards, so no byte
      // is overwritten before it has been moved.
      if (OSErr e = FSSetForkSize(refNum, fsFromStart, SInt64(newEnd)))
        return e;
      for (UInt64 end = eof; end > from;) {
        const UInt32 n = UInt32(std::min<UInt64>(buf.size(), end - from));
        const UInt64 at = end - n;
        if (OSErr e = ReadAt(refNum, at, buf.data(), n))
          return e;
        if (OSErr e = WriteAt(refNum, at + UInt64(shift), buf.data(), n))
          return e;
        end = at;
      }
    } else {
      // Shrinking moves pieces front to back, so each destination lies at or before bytes not yet
      // read. The fork is cut only afterwards, once every byte has moved.
      for (UInt64 at = from; at < eof;) {
        const UInt32 n = UInt32(std::min<UInt64>(buf.size(), eof - at));
        if (OSErr e = ReadAt(refNum, at, buf.data(), n))
          return e;
        if (OSErr e = WriteAt(refNum, at - from + to, buf.data(), n))
          return e;
        at += n;
      }
      if (OSErr e = FSSetForkSize(refNum, fsFromStart, SInt64(newEnd)))
        return e;
    }
  }
  // The mark ends at the new end of the shifted data, even when the shift is zero.
  return FSSetForkPosition(refNum, fsFromStart, SInt64(newEnd));
}

OSErr FSWriteWithOptions(UInt32 options, SInt16 refNum, SInt32 count, const void *data, SInt32 *actualCount) noexcept {
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(const_cast<void *>(data));
  pb.ioParam.ioReqCount = count;
  pb.ioParam.ioPosMode =
      SInt16(fsAtMark | ((options & kFSWriteOptionAllowCache) ? pleaseCacheMask : noCacheMask));
  pb.ioParam.ioPosOffset = 0;
  // The hook and its context are read once, so a change to the globals during the write does not
  // affect this call.
  const FSGiveTimeProcPtr hook = gFSGiveTimeProc;
  if (hook == nullptr || (options & kFSWriteOptionSynchronous)) {
    PBWriteSync(&pb);
  } else {
    void *context = gFSGiveTimeContextPtr;
    OSErr started = PBWriteAsync(&pb);
    if (started < 0 && !Pending(pb))
      pb.ioParam.ioResult = started;
    // The hook is called on every pass until the write completes; unlike YieldingTransfer, nothing
    // limits how often.
    while (Pending(pb))
      hook(&pb, context);
  }
  if (actualCount)
    *actualCount = pb.ioParam.ioActCount;
  return pb.ioParam.ioResult;
}

OSErr FSReadDontCache(SInt16 refNum, SInt32 *count, void *buffer) noexcept {
  if (count == nullptr)
    return paramErr;
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(buffer);
  pb.ioParam.ioReqCount = *count;
  pb.ioParam.ioPosMode = fsAtMark | noCacheMask;
  // On return, *count holds the bytes actually transferred, even when the read fails.
  OSErr e = PBReadSync(&pb);
  *count = pb.ioParam.ioActCount;
  return e;
}

OSErr FSWriteDontCache(SInt16 refNum, SInt32 *count, const void *data) noexcept {
  if (count == nullptr)
    return paramErr;
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(const_cast<void *>(data));
  pb.ioParam.ioReqCount = *count;
  pb.ioParam.ioPosMode = fsAtMark | noCacheMask;
  OSErr e = PBWriteSync(&pb);
  *count = pb.ioParam.ioActCount;
  return e;
}

OSErr FSFlushFile(SInt16 refNum) noexcept {
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  return PBFlushFileSync(&pb);
}

OSErr FSReadYield(SInt16 refNum, SInt16 positionMode, SInt32 positionOffset, SInt32 count, SInt32 *actualCount,
                  UInt32 options, void *buffer, FSYieldIdleProcPtr idleProc, void *idleData) noexcept {
  return YieldingTransfer(false, refNum, positionMode, positionOffset, count, actualCount, options, buffer, idleProc,
                          idleData);
}

OSErr FSWriteYield(SInt16 refNum, SInt16 positionMode, SInt32 positionOffset, SInt32 count, UInt32 options,
                   const void *buffer, FSYieldIdleProcPtr idleProc, void *idleData) noexcept {
  return YieldingTransfer(true, refNum, positionMode, positionOffset, count, nullptr, options,
                          const_cast<void *>(buffer), idleProc, idleData);
}

// Reads up to *size bytes at the mark. If the delimiter is found, *size becomes the number of
// bytes before it and the mark moves to just after it; for example, "ab\ncd" with delimiter '\n'
// gives *size 2 and the mark 3 bytes on. Otherwise *size becomes 0 and the mark stays where the
// read left it.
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
  // When no delimiter was found, this is eofErr if the read reached the end, and noErr otherwise.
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
      // last is the final start at which the whole text still fits in the bytes read. memchr jumps
      // straight to the next byte that matches the text's first byte.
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
        // The mark moves to just past the matched text.
        return FSSetForkPosition(refNum, fsFromStart, pos + (hit - buf) + textLength);
      }
    }
    // A short read means the end of the fork, so the search cannot continue.
    if (e == eofErr || got < want) {
      e = eofErr;
      break;
    }
    // The next read repeats the last textLength - 1 bytes, so a match split across two reads is
    // still found. For example, a 100-byte buffer and a 4-byte text step forward 97 bytes.
    pos += SInt64(got) - (textLength - 1);
  }
  // When nothing is found, the mark goes back to where the call began.
  FSSetForkPosition(refNum, fsFromStart, mark);
  *size = 0;
  return e;
}

OSErr FSReadForkSkip(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset, UInt32 recordLength,
                     UInt32 bufferSize, void *buffer, ByteCount *actualCount) noexcept {
  // Reads at most bufferSize bytes of the record and then skips the rest. For example, a 300-byte
  // record with a 100-byte buffer reads 100 bytes and moves the mark 200 bytes further.
  const UInt32 n = std::min(recordLength, bufferSize);
  ByteCount got = 0;
  OSErr e = FSReadFork(forkRefNum, UInt16(positionMode | noCacheMask), positionOffset, n, buffer, &got);
  if (actualCount)
    *actualCount = got;
  if (e == noErr && n < recordLength)
    e = FSSetForkPosition(forkRefNum, fsFromMark, SInt64(recordLength - n));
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
  // Stack buffer used when the caller gives none and no larger block can be allocated.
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
    // The whole fork is attempted in one block only when its length fits a Size.
    if (length <= UInt64(INT32_MAX)) {
      OSErr e;
      h = TempNewHandle(Size(length), &e);
      if (h == nullptr)
        h = NewHandle(Size(length));
    }
    if (h == nullptr) {
      const Size avail = std::max(TempMaxMem(nullptr), MaxBlock());
      // Keeps a 32 KiB reserve below the larger of temporary and heap memory; for example, 100 KiB
      // available allows a 68 KiB buffer.
      const UInt64 room = avail > kReserve ? UInt64(avail - kReserve) : 0;
      const UInt64 size = std::min<UInt64>(room, length);
      // A block no larger than the stack buffer gains nothing, so the stack buffer is kept.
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
      // The handle's actual size becomes the piece size for the search.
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

OSErr FSCreateFileBuffer(UInt32 wantedSize, UInt32 unused, void *fallbackBuffer, UInt32 fallbackSize,
                         Handle *bufferHandle, Ptr *bufferPtr, UInt32 *bufferSize) noexcept {
  constexpr UInt32 kMost = 0x1000000, kLeast = 4096, kSmallest = 512;
  UInt32 size;
  // Sizes are capped at 16 MiB, raised to at least 4096, and otherwise rounded up to a multiple of
  // 4096. For example, 5000 becomes 8192.
  if (wantedSize > kMost)
    size = kMost;
  else if (wantedSize < kLeast)
    size = kLeast;
  else
    size = (wantedSize + kLeast - 1) / kLeast * kLeast;
  // A fallback size without a fallback buffer is no fallback.
  const UInt32 fallback = fallbackBuffer ? fallbackSize : 0;
  Handle h = nullptr;
  // Halves until the size drops below 512 or no longer exceeds the fallback. For example, 8192
  // with a 4096-byte fallback tries 8192 once; if that fails, 4096 does not exceed the fallback,
  // so the fallback is used.
  while (size >= kSmallest && size > fallback) {
    OSErr e;
    h = TempNewHandle(Size(size), &e);
    if (h)
      break;
    size /= 2;
  }
  if (h) {
    HLock(h);
    if (bufferSize)
      *bufferSize = size;
    if (bufferHandle == nullptr) {
      // Nobody could release the buffer: only its size is reported.
      DisposeHandle(h);
      return noErr;
    }
    *bufferHandle = h;
    if (bufferPtr)
      *bufferPtr = *h;
    return noErr;
  }
  if (fallback) {
    if (bufferHandle)
      *bufferHandle = kFSFileBufferFallbackHandle;
    if (bufferPtr)
      *bufferPtr = static_cast<Ptr>(fallbackBuffer);
    if (bufferSize)
      *bufferSize = fallback;
    return noErr;
  }
  return memFullErr;
}

OSErr FSDeleteFileBuffer(Handle bufferHandle) noexcept {
  if (bufferHandle && bufferHandle != kFSFileBufferFallbackHandle)
    DisposeHandle(bufferHandle);
  return noErr;
}

OSErr FileReferenceToFSSpec(SInt16 refNum, FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  FCBPBRec pb{};
  // The system writes the open file's name straight into spec->name. An index of zero makes the
  // lookup go by refNum.
  pb.ioNamePtr = spec->name;
  pb.ioRefNum = refNum;
  pb.ioFCBIndx = 0;
  if (OSErr e = PBGetFCBInfoSync(&pb))
    return e;
  spec->vRefNum = pb.ioFCBVRefNum;
  spec->parID = pb.ioFCBParID;
  return noErr;
}

SInt16 GetApplicationFileReference(void) noexcept { return LMGetCurApRefNum(); }

FILE *FSp_fopen_compat(const FSSpec *spec, const char *mode) noexcept {
  if (spec == nullptr || mode == nullptr)
    return nullptr;
  FSRef ref;
  // The spec is turned into an FSRef and then a path in a 4096-byte block that is freed before
  // returning. Any failure along the way yields null.
  if (FSpMakeFSRef(spec, &ref) != noErr)
    return nullptr;
  constexpr UInt32 kPathSize = 4096;
  Ptr path = NewPtr(kPathSize);
  if (path == nullptr)
    return nullptr;
  FILE *stream = nullptr;
  if (FSRefMakePath(&ref, reinterpret_cast<UInt8 *>(path), kPathSize) == noErr)
    stream = std::fopen(path, mode);
  DisposePtr(path);
  return stream;
}

int FRead(FILE *stream, SInt32 count, void *buffer) noexcept {
  if (stream == nullptr || count < 0 || (buffer == nullptr && count > 0))
    return -1;
  // Returns 0 only when every requested byte was read; a short read counts as failure.
  return std::fread(buffer, 1, size_t(count), stream) == size_t(count) ? 0 : -1;
}

int FWrite(FILE *stream, SInt32 count, const void *data) noexcept {
  if (stream == nullptr || count < 0 || (data == nullptr && count > 0))
    return -1;
  return std::fwrite(data, 1, size_t(count), stream) == size_t(count) ? 0 : -1;
}

int fgetsize(FILE *stream, SInt64 *size) noexcept {
  if (stream == nullptr || size == nullptr)
    return -1;
  // The current position is saved, the stream seeks to the end to read the size, and then the
  // saved position is restored. A failure in either seek returns that seek's result.
  const off_t here = ::ftello(stream);
  if (here < 0)
    return -1;
  if (int r = ::fseeko(stream, 0, SEEK_END))
    return r;
  const off_t end = ::ftello(stream);
  if (int r = ::fseeko(stream, here, SEEK_SET))
    return r;
  if (end < 0)
    return -1;
  *size = SInt64(end);
  return 0;
}

int fsetsize(FILE *stream, SInt64 size) noexcept {
  if (stream == nullptr)
    return -1;
  // A negative size, cast to UInt64, also has high bits set, so it is refused as well.
  if (UInt64(size) >> 32)
    return errFSBadPosMode; // -1412: 4 GiB or more
  // Buffered output would otherwise land after the truncation.
  if (std::fflush(stream) != 0)
    return -1;
  const int r = ::ftruncate(::fileno(stream), off_t(UInt32(size)));
  // After a successful truncation the stream is positioned at its start.
  if (r == 0)
    std::fseek(stream, 0, SEEK_SET);
  return r;
}

int fshift(FILE *stream, SInt64 offset, SInt64 shift) noexcept {
  SInt64 size;
  return fgetsize(stream, &size);
}

} // extern "C"

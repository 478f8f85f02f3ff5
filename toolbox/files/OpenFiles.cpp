// Open files: shifting the tail of a file, writes that give time to the
// host's hook, uncached reads and writes, flushing, transfers that yield
// while the request runs, and reads that skip the rest of a record.
#include <algorithm>

#include "platform/events/Events.h"
#include "toolbox/files/FileData.h"
#include "toolbox/files/FileDataCore.h"

using namespace ql::detail::filedata;

extern "C" {
// The hook that FSWriteWithOptions calls over and over while an asynchronous write is still
// running; while it is null, those writes are made synchronously.
QL_EXPORT FSGiveTimeProcPtr gFSGiveTimeProc = nullptr;
// Handed unchanged to the hook as its second argument on every call.
QL_EXPORT void *gFSGiveTimeContextPtr = nullptr;
}

namespace {

// A request counts as running while its result is positive; the acquire load lets the completing
// side's stores to the block be seen once the result settles.
bool Pending(const ParamBlockRec &pb) { return __atomic_load_n(&pb.ioParam.ioResult, __ATOMIC_ACQUIRE) > 0; }

// Starts the read or write asynchronously and spins until it completes, doing the idle work at
// most once every 10 ticks.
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
  // If the start fails and the request never became pending, the failure is stored as the result
  // so the loop is skipped and it is returned.
  if (started < 0 && !Pending(pb))
    pb.ioParam.ioResult = started;
  bool first = true;
  UInt32 next = 0;
  while (Pending(pb)) {
    const UInt32 now = TickCount();
    // The first pass always does the idle work; after that the signed difference still works when
    // the tick count wraps around.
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

} // namespace

extern "C" {

// Moves the bytes from offset to end of fork by shift bytes and leaves the mark at the new end.
// For example, with eof 100, offset 40 and shift 10: tail 60, to 50, newEnd 110. With shift -10
// instead: to 30, newEnd 90.
OSErr FSShiftData(UInt32 options, SInt16 refNum, SInt32 offset, SInt32 shift) noexcept {
  UInt64 eof;
  // The fork size is read before the offset is checked, so a bad refNum is reported ahead of a
  // negative offset.
  if (OSErr e = ForkSize(refNum, eof))
    return e;
  if (offset < 0)
    return paramErr;
  const UInt64 from = UInt64(offset);
  // Nothing lies at or past the end, so this returns without moving the mark.
  if (eof <= from)
    return noErr;
  // A shift must not move the tail before the start of the fork.
  if (shift < 0 && SInt64(offset) + shift < 0)
    return paramErr;
  const UInt64 tail = eof - from;
  const UInt64 to = UInt64(SInt64(from) + shift);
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
        // Pieces are at most the work buffer's size, and the last one taken is the one nearest
        // from.
        const UInt32 n = UInt32(std::min<UInt64>(buf.size(), end - from));
        const UInt64 at = end - n;
        if (OSErr e = ReadAt(refNum, at, buf.data(), n))
          return e;
        if (OSErr e = WriteAt(refNum, at + UInt64(shift), buf.data(), n))
          return e;
        end = at;
      }
    } else {
      // Shrinking copies front to back, so each destination lies at or before bytes already read,
      // and the fork is cut only after the move.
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
  return FSSetForkPosition(refNum, fsFromStart, SInt64(newEnd));
}

// Writes count bytes at the mark, cached only when kFSWriteOptionAllowCache is set.
OSErr FSWriteWithOptions(UInt32 options, SInt16 refNum, SInt32 count, const void *data, SInt32 *actualCount) noexcept {
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(const_cast<void *>(data));
  pb.ioParam.ioReqCount = count;
  pb.ioParam.ioPosMode =
      SInt16(fsAtMark | ((options & kFSWriteOptionAllowCache) ? pleaseCacheMask : noCacheMask));
  pb.ioParam.ioPosOffset = 0;
  // The hook is read once so the whole wait uses the same function, even if the global changes
  // meanwhile.
  const FSGiveTimeProcPtr hook = gFSGiveTimeProc;
  if (hook == nullptr || (options & kFSWriteOptionSynchronous)) {
    PBWriteSync(&pb);
  } else {
    void *context = gFSGiveTimeContextPtr;
    OSErr started = PBWriteAsync(&pb);
    if (started < 0 && !Pending(pb))
      pb.ioParam.ioResult = started;
    while (Pending(pb))
      hook(&pb, context);
  }
  if (actualCount)
    *actualCount = pb.ioParam.ioActCount;
  return pb.ioParam.ioResult;
}

// *count gives the bytes wanted and comes back as the bytes actually read, even when the read
// fails, for example at end of file.
OSErr FSReadDontCache(SInt16 refNum, SInt32 *count, void *buffer) noexcept {
  if (count == nullptr)
    return paramErr;
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(buffer);
  pb.ioParam.ioReqCount = *count;
  pb.ioParam.ioPosMode = fsAtMark | noCacheMask;
  OSErr e = PBReadSync(&pb);
  *count = pb.ioParam.ioActCount;
  return e;
}

// Like FSReadDontCache, but writing; *count returns the bytes written.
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
  // The write path passes no actual-count pointer, so the caller gets only the result code.
  return YieldingTransfer(true, refNum, positionMode, positionOffset, count, nullptr, options,
                          const_cast<void *>(buffer), idleProc, idleData);
}

// Reads one record uncached into a buffer that may be smaller. With recordLength 100 and
// bufferSize 64, it reads 64 bytes and then moves the mark on by 36, to the next record.
OSErr FSReadForkSkip(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset, UInt32 recordLength,
                     UInt32 bufferSize, void *buffer, ByteCount *actualCount) noexcept {
  const UInt32 n = std::min(recordLength, bufferSize);
  ByteCount got = 0;
  OSErr e = FSReadFork(forkRefNum, UInt16(positionMode | noCacheMask), positionOffset, n, buffer, &got);
  if (actualCount)
    *actualCount = got;
  // The skip happens only after a clean read, so an error leaves the mark wherever the read left
  // it.
  if (e == noErr && n < recordLength)
    e = FSSetForkPosition(forkRefNum, fsFromMark, SInt64(recordLength - n));
  return e;
}

} // extern "C"

// Reading and writing open forks: positions from a mode and an offset,
// reads and writes at the mark or at a position, ends of file, the 64-bit
// fork calls, and flushing a fork or a volume to the disk.
//
// A data fork path holds a descriptor of the file. A resource fork is kept
// in memory, shared by every path open on it, and written through to the
// sidecar on each change, so the catalog always reports its true length.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/core/Internal.h"
#include "platform/files/ForksInternal.h"

namespace ql::platform::files {

// A resource fork's length is the size of its in-memory buffer. A data fork's length comes from
// fstat on its descriptor.
OSErr ForkSize(Path &p, UInt64 &size) {
  if (p.rsrc) {
    size = p.res->data.size();
    return noErr;
  }
  struct stat st;
  if (OSErr e = posix::FStat(p.fd.get(), st))
    return e;
  size = UInt64(st.st_size);
  return noErr;
}

namespace {

// Reads the whole sidecar, replaces only the resource fork entry, and writes it back, so the other
// entries are kept.
OSErr StoreResource(ResourceData &r) {
  Sidecar sc;
  if (OSErr e = LoadSidecar(r.dirPath, r.disk, sc))
    return e;
  sc.Set(kSidecarResourceFork, r.data);
  return StoreSidecar(r.dirPath, r.disk, sc);
}

// On a resource fork, a read at or past the end gives done 0 with noErr. Otherwise the copy is
// clamped: with a size of 10, pos 8 and n 5, done is 2. The injected fault is checked before
// either fork kind is read.
OSErr ForkRead(Path &p, UInt64 pos, void *buf, size_t n, size_t &done) {
  done = 0;
  if (OSErr e = Injected())
    return e;
  if (p.rsrc) {
    const std::string &d = p.res->data;
    if (pos < d.size()) {
      done = std::min<size_t>(n, d.size() - size_t(pos));
      std::memcpy(buf, d.data() + pos, done);
    }
    return noErr;
  }
  return posix::PRead(p.fd.get(), buf, n, pos, done);
}

// A zero-length write returns noErr once the permission check passes. It never reaches the fault
// site or the size limit.
OSErr ForkWrite(Path &p, UInt64 pos, const void *buf, size_t n) {
  if (!p.canWrite)
    return wrPermErr;
  if (n == 0)
    return noErr;
  if (OSErr e = Injected())
    return e;
  if (p.rsrc) {
    std::string &d = p.res->data;
    // The resource fork is capped at 0xFFFFFFFF bytes. A write past the end fills the gap with
    // zero bytes.
    if (pos + n > 0xFFFFFFFFull)
      return dskFulErr;
    // The old contents are restored if the sidecar cannot be stored, so the memory copy never
    // differs from what is on disk.
    const std::string old = d;
    if (d.size() < pos + n)
      d.resize(size_t(pos + n), '\0');
    std::memcpy(d.data() + pos, buf, n);
    if (OSErr e = StoreResource(*p.res)) {
      d = old;
      return e;
    }
    return noErr;
  }
  return posix::PWrite(p.fd.get(), buf, n, pos);
}

// Applies the same cap and the same rollback on failure as ForkWrite. Growing the fork pads it
// with zero bytes.
OSErr ForkTruncate(Path &p, UInt64 size) {
  if (!p.canWrite)
    return wrPermErr;
  if (OSErr e = Injected())
    return e;
  if (p.rsrc) {
    if (size > 0xFFFFFFFFull)
      return dskFulErr;
    std::string &d = p.res->data;
    const std::string old = d;
    d.resize(size_t(size), '\0');
    if (OSErr e = StoreResource(*p.res)) {
      d = old;
      return e;
    }
    return noErr;
  }
  return posix::FTruncate(p.fd.get(), size);
}

// The absolute position a mode and offset name, before any end-of-file
// check; posErr when it lies before the start.
OSErr Position(Path &p, UInt16 mode, SInt64 offset, UInt64 &pos) {
  SInt64 base;
  // Only the low two bits select the mode, so the cache hint bits are ignored. fsAtMark ignores
  // the offset. fsFromMark (the default case) adds the offset to the mark.
  switch (mode & 3) {
  case fsAtMark:
    pos = p.mark;
    return noErr;
  case fsFromStart:
    base = 0;
    break;
  case fsFromLEOF: {
    UInt64 size;
    if (OSErr e = ForkSize(p, size))
      return e;
    base = SInt64(size);
    break;
  }
  default:
    base = SInt64(p.mark);
    break;
  }
  // With the mark at 4 and an offset of -10, the result is posErr. Positions past the end are
  // allowed here, and callers check them against the size.
  if (offset < 0 && base + offset < 0)
    return posErr;
  pos = UInt64(base + offset);
  return noErr;
}

} // namespace

// A position past the end moves the mark to the end and gives eofErr. Otherwise the read is
// clamped to the bytes left. With a size of 100, pos 90 and count 20: got is 10, the mark is 100,
// and the result is eofErr. The mark advances by the bytes read even when ForkRead fails.
OSErr DoRead(Path &p, UInt16 mode, SInt64 offset, UInt64 count, void *buf, UInt64 &done) {
  done = 0;
  if (count > 0 && buf == nullptr)
    return paramErr;
  UInt64 pos, size;
  if (OSErr e = Position(p, mode, offset, pos))
    return e;
  if (OSErr e = ForkSize(p, size))
    return e;
  if (pos > size) {
    p.mark = size;
    return eofErr;
  }
  size_t got = 0;
  const UInt64 want = std::min<UInt64>(count, size - pos);
  OSErr e = ForkRead(p, pos, buf, size_t(want), got);
  done = got;
  p.mark = pos + got;
  if (e)
    return e;
  return got < count ? eofErr : noErr;
}

// Permission is checked before the position is computed. A position past the end is accepted, and
// ForkWrite extends the fork. done and the mark change only after a successful write.
OSErr DoWrite(Path &p, UInt16 mode, SInt64 offset, UInt64 count, const void *buf, UInt64 &done) {
  done = 0;
  if (!p.canWrite)
    return wrPermErr;
  if (count > 0 && buf == nullptr)
    return paramErr;
  UInt64 pos;
  if (OSErr e = Position(p, mode, offset, pos))
    return e;
  if (OSErr e = ForkWrite(p, pos, buf, size_t(count)))
    return e;
  done = count;
  p.mark = pos + count;
  return noErr;
}

namespace {

// Looks up ref under the table lock inside Barrier. An unknown ref gives rnfErr and body is not
// called.
template <class Body> OSErr WithPath(SInt16 ref, Body body) {
  return Barrier([&]() -> OSErr {
    std::lock_guard g(Lock());
    Path *p = Find(ref);
    if (p == nullptr)
      return rnfErr;
    return body(*p);
  });
}

} // namespace

} // namespace ql::platform::files

namespace f = ql::platform::files;
namespace px = ql::platform::posix;
using ql::platform::Barrier;

extern "C" {

// Reads through PBReadSync at the mark. *count is overwritten with ioActCount even when an error
// is returned.
OSErr FSRead(SInt16 refNum, SInt32 *count, void *buffPtr) noexcept {
  if (count == nullptr)
    return paramErr;
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(buffPtr);
  pb.ioParam.ioReqCount = *count;
  pb.ioParam.ioPosMode = fsAtMark;
  OSErr e = PBReadSync(&pb);
  *count = pb.ioParam.ioActCount;
  return e;
}

OSErr FSWrite(SInt16 refNum, SInt32 *count, const void *buffPtr) noexcept {
  if (count == nullptr)
    return paramErr;
  ParamBlockRec pb{};
  pb.ioParam.ioRefNum = refNum;
  pb.ioParam.ioBuffer = static_cast<Ptr>(const_cast<void *>(buffPtr));
  pb.ioParam.ioReqCount = *count;
  pb.ioParam.ioPosMode = fsAtMark;
  OSErr e = PBWriteSync(&pb);
  *count = pb.ioParam.ioActCount;
  return e;
}

// The mark is clamped to INT32_MAX, because larger positions do not fit the 32-bit result.
OSErr GetFPos(SInt16 refNum, SInt32 *filePos) noexcept {
  if (filePos == nullptr)
    return paramErr;
  return f::WithPath(refNum, [&](f::Path &p) -> OSErr {
    *filePos = SInt32(std::min<UInt64>(p.mark, INT32_MAX));
    return noErr;
  });
}

OSErr SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOff) noexcept {
  return FSSetForkPosition(refNum, UInt16(posMode), posOff);
}

// A size above INT32_MAX is reported as INT32_MAX. *logEOF is left untouched on error.
OSErr GetEOF(SInt16 refNum, SInt32 *logEOF) noexcept {
  if (logEOF == nullptr)
    return paramErr;
  SInt64 size;
  OSErr e = FSGetForkSize(refNum, &size);
  if (e == noErr)
    *logEOF = SInt32(std::min<SInt64>(size, INT32_MAX));
  return e;
}

// A negative length is rejected before the reference number is looked up.
OSErr SetEOF(SInt16 refNum, SInt32 logEOF) noexcept {
  if (logEOF < 0)
    return paramErr;
  return FSSetForkSize(refNum, fsFromStart, logEOF);
}

OSErr PBFlushFileSync(ParmBlkPtr paramBlock) noexcept {
  if (paramBlock == nullptr)
    return paramErr;
  // A resource fork needs no sync, because every change was already written to the sidecar by
  // StoreResource.
  OSErr e = f::WithPath(paramBlock->ioParam.ioRefNum, [&](f::Path &p) -> OSErr {
    return p.rsrc ? OSErr(noErr) : ql::platform::posix::FSync(p.fd.get());
  });
  paramBlock->ioParam.ioResult = e;
  return e;
}

OSErr FlushVol(ConstStr63Param volName, SInt16 vRefNum) noexcept {
  return Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    // vRefNum 0 resolves to the default volume. The volume's root directory is opened and its file
    // system synced. volName is never read.
    const f::Volume *v = f::VolumeByRef(f::DefaultedVolume(vRefNum));
    if (v == nullptr)
      return nsvErr;
    px::UniqueFd fd;
    if (OSErr e = px::OpenDirectory(v->root, fd))
      return e;
    return px::SyncFileSystem(fd.get());
  });
}

// actualCount may be null. When it is given, it receives the bytes read even on error.
OSErr FSReadFork(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void *buffer, ByteCount *actualCount) noexcept {
  UInt64 done = 0;
  OSErr e = f::WithPath(forkRefNum, [&](f::Path &p) {
    return f::DoRead(p, positionMode, positionOffset, requestCount, buffer, done);
  });
  if (actualCount)
    *actualCount = ByteCount(done);
  return e;
}

OSErr FSWriteFork(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                  const void *buffer, ByteCount *actualCount) noexcept {
  UInt64 done = 0;
  OSErr e = f::WithPath(forkRefNum, [&](f::Path &p) {
    return f::DoWrite(p, positionMode, positionOffset, requestCount, buffer, done);
  });
  if (actualCount)
    *actualCount = ByteCount(done);
  return e;
}

OSErr FSGetForkPosition(SInt16 forkRefNum, SInt64 *position) noexcept {
  if (position == nullptr)
    return paramErr;
  return f::WithPath(forkRefNum, [&](f::Path &p) -> OSErr {
    *position = SInt64(p.mark);
    return noErr;
  });
}

// Follows the same end rule as DoRead: a position past the end puts the mark at the end and gives
// eofErr.
OSErr FSSetForkPosition(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset) noexcept {
  return f::WithPath(forkRefNum, [&](f::Path &p) -> OSErr {
    UInt64 pos, size;
    if (OSErr e = f::Position(p, positionMode, positionOffset, pos))
      return e;
    if (OSErr e = f::ForkSize(p, size))
      return e;
    if (pos > size) {
      p.mark = size;
      return eofErr;
    }
    p.mark = pos;
    return noErr;
  });
}

OSErr FSGetForkSize(SInt16 forkRefNum, SInt64 *forkSize) noexcept {
  if (forkSize == nullptr)
    return paramErr;
  return f::WithPath(forkRefNum, [&](f::Path &p) -> OSErr {
    UInt64 size;
    if (OSErr e = f::ForkSize(p, size))
      return e;
    *forkSize = SInt64(size);
    return noErr;
  });
}

// The new size is the position named by the mode and offset. fsFromLEOF with offset 10 grows the
// fork by 10 bytes. A mark beyond the new end is pulled back to it.
OSErr FSSetForkSize(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset) noexcept {
  return f::WithPath(forkRefNum, [&](f::Path &p) -> OSErr {
    if (!p.canWrite)
      return wrPermErr;
    UInt64 pos;
    if (OSErr e = f::Position(p, positionMode, positionOffset, pos))
      return e;
    if (OSErr e = f::ForkTruncate(p, pos))
      return e;
    if (p.mark > pos)
      p.mark = pos;
    return noErr;
  });
}

} // extern "C"

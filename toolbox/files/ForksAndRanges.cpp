// Whole forks and byte ranges: reading a range into a new handle, writing
// at an offset (creating a missing file), and the sizes of both forks.
#include <algorithm>
#include <cstring>

#include "platform/memory/Memory.h"
#include "platform/resources/Resources.h"
#include "toolbox/files/FileData.h"
#include "toolbox/files/FileDataCore.h"

using namespace ql::detail::filedata;

namespace {

// Type and creator given to a file that WriteSpecFork creates after opening it reported fnfErr.
constexpr OSType kNewFileCreator = ql::FourCC("MPS ");
constexpr OSType kNewFileType = ql::FourCC("TEXT");
// Bound for 32-bit transfers: a range length in ReadRange, or a count in FSWriteDataFork, at or
// above it is paramErr.
constexpr UInt64 k4GiB = 0x100000000ull;

// Bytes [start, min(limit, end)) of an open fork into a new temporary
// handle. A limit at or below start gives an empty handle.
OSErr ReadRange(SInt16 ref, UInt64 start, UInt64 limit, Handle *out) {
  UInt64 length;
  if (OSErr e = ForkSize(ref, length))
    return e;
  // A limit of 0 means the end of the fork, and a limit past the end is clamped to it; for a
  // 100-byte fork with start 10 and limit 20, length becomes 20 here and 10 below.
  if (limit != 0 && limit < length)
    length = limit;
  if (start != 0) {
    // The position call's error ends the read before any memory is taken.
    if (OSErr e = FSSetForkPosition(ref, fsFromStart, SInt64(start)))
      return e;
    // Converts the clamped end into a byte count after start; a start at or past that end yields 0
    // and so an empty handle.
    length = length > start ? length - start : 0;
  }
  if (length >= k4GiB)
    return paramErr;
  // Lengths that fit 32 bits but exceed INT32_MAX are refused as memFullErr instead of being
  // allocated.
  if (length > UInt64(INT32_MAX))
    return memFullErr;
  OSErr e;
  // Only temporary memory is tried here, with no fallback to the application heap.
  Handle h = TempNewHandle(Size(length), &e);
  if (h == nullptr)
    return memFullErr;
  HLock(h);
  // The handle stays locked while ReadAt fills it; a zero length skips the read, and a short read
  // becomes eofErr.
  e = length ? ReadAt(ref, start, *h, UInt32(length)) : OSErr(noErr);
  HUnlock(h);
  // On failure the handle is disposed and *out is left untouched, so the caller owns a handle only
  // after noErr.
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
  return ReadRange(f.get(), start, limit, out);
}

OSErr WriteSpecFork(const FSSpec *spec, bool rsrc, UInt32 offset, const void *data, SInt32 count) {
  if (spec == nullptr || data == nullptr || count <= 0)
    return paramErr;
  OpenFork f;
  // Kept as a lambda so the same open can be retried once the missing file has been created.
  auto openFork = [&] { return rsrc ? FSpOpenRF(spec, fsRdWrPerm, f.out()) : FSpOpenDF(spec, fsRdWrPerm, f.out()); };
  OSErr e = openFork();
  // Only fnfErr leads to creating the file; any other open error is returned as it is.
  if (e == fnfErr) {
    if (rsrc) {
      // FSpCreateResFile reports its result only through ResError.
      FSpCreateResFile(spec, kNewFileCreator, kNewFileType, smCurrentScript);
      e = ResError();
    } else {
      e = FSpCreate(spec, kNewFileCreator, kNewFileType, smCurrentScript);
    }
    if (e == noErr)
      e = openFork();
  }
  if (e)
    return e;
  UInt64 size;
  if (OSErr se = ForkSize(f.get(), size))
    return se;
  // The offset is clamped to the current size so the write never leaves a gap: with a 50-byte fork
  // and offset 80, the data lands at 50.
  return WriteAt(f.get(), std::min<UInt64>(offset, size), data, UInt32(count));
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
  if (ref == nullptr || offset < 0 || count < 0 || UInt64(count) >= k4GiB || (data == nullptr && count > 0))
    return paramErr;
  OpenFork f;
  if (OSErr e = FSOpenFork(ref, 0, nullptr, fsRdWrPerm, f.out()))
    return e;
  UInt64 size;
  if (OSErr e = ForkSize(f.get(), size))
    return e;
  const UInt64 at = std::min<UInt64>(UInt64(offset), size);
  // The size is set before the write, so an old tail is cut off: a 100-byte fork with offset 30
  // and count 10 ends at 40, and count 0 just truncates to 30.
  if (OSErr e = FSSetForkSize(f.get(), fsFromStart, SInt64(at + UInt64(count))))
    return e;
  return count ? WriteAt(f.get(), at, data, UInt32(count)) : OSErr(noErr);
}

OSErr FSpGetFileForkSize(const FSSpec *spec, SInt32 *dataSize, SInt32 *resourceSize) noexcept {
  if (spec == nullptr)
    return paramErr;
  Str255 name;
  // The length byte is clamped to 63 so the copy never reads past the FSSpec's name field.
  std::memcpy(name, spec->name, size_t(std::min<UInt8>(spec->name[0], 63)) + 1);
  HParamBlockRec pb{};
  pb.fileParam.ioNamePtr = name;
  pb.fileParam.ioVRefNum = spec->vRefNum;
  pb.fileParam.ioDirID = spec->parID;
  if (OSErr e = PBHGetFInfoSync(&pb))
    return e;
  if (dataSize)
    *dataSize = pb.fileParam.ioFlLgLen;
  if (resourceSize)
    *resourceSize = pb.fileParam.ioFlRLgLen;
  return noErr;
}

} // extern "C"

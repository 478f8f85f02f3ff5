// Copying a fork over another's, appending one data fork to another,
// padding a data fork to an alignment, and copying between two open forks
// through the caller's buffer.
#include <algorithm>

#include "toolbox/files/CatalogAndListing.h"
#include "toolbox/files/FileData.h"
#include "toolbox/files/FileDataCore.h"

using namespace ql::detail::filedata;

namespace {

// Copies count bytes from src at srcPos to dst at dstPos in pieces, front
// to back.
OSErr CopyRange(SInt16 src, UInt64 srcPos, SInt16 dst, UInt64 dstPos, UInt64 count) {
  // An empty range returns before any buffer is requested, so copying an empty fork needs no
  // memory.
  if (count == 0)
    return noErr;
  WorkBuffer buf;
  if (OSErr e = buf.Get(count))
    return e;
  for (UInt64 done = 0; done < count;) {
    // Each piece is the buffer's size or whatever is left, whichever is less. For example, 2.5 MiB
    // through a 1 MiB buffer moves as 1 MiB, 1 MiB and then 0.5 MiB.
    const UInt32 n = UInt32(std::min<UInt64>(buf.size(), count - done));
    if (OSErr e = ReadAt(src, srcPos + done, buf.data(), n))
      return e;
    if (OSErr e = WriteAt(dst, dstPos + done, buf.data(), n))
      return e;
    done += n;
  }
  return noErr;
}

// Copies a whole fork over another's: the destination ends with the copy.
OSErr CopyFork(const FSSpec *source, const FSSpec *destination, bool rsrc) {
  if (source == nullptr || destination == nullptr)
    return paramErr;
  // Only a missing destination is created, and it takes the source's type and creator. Any other
  // error from the existence check ends the copy before either fork is opened.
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
  // Setting the size after the copy trims a destination that was longer than the source, so the
  // fork ends exactly where the copied bytes end.
  return FSSetForkSize(dst.get(), fsFromStart, SInt64(size));
}

} // namespace

extern "C" {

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
  // The destination is created unconditionally here, unlike in CopyFork. Whatever error FSpCreate
  // returns, such as for a file that already exists, ends the call before any data moves.
  if (OSErr e = FSpCreate(destination, creator, type, smCurrentScript))
    return e;
  // The resource fork is copied before the data fork, so a failure here leaves the data fork
  // untouched.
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
  // Writing starts at the destination's old end, so its own bytes stay in place and the source's
  // bytes follow them.
  if (OSErr e = CopyRange(src.get(), 0, dst.get(), dstSize, srcSize))
    return e;
  // Leaves the destination's mark at its new end of file.
  return FSSetForkPosition(dst.get(), fsFromLEOF, 0);
}

OSErr FSpPadFileDataFork(const FSSpec *spec, UInt32 alignment) noexcept {
  if (spec == nullptr)
    return paramErr;
  OpenFork f;
  if (OSErr e = FSpOpenDF(spec, fsRdWrPerm, f.out()))
    return e;
  // A zero alignment returns after the fork is opened, without changing it. This check also keeps
  // the division below from dividing by zero.
  if (alignment == 0)
    return noErr;
  UInt64 eof;
  if (OSErr e = ForkSize(f.get(), eof))
    return e;
  // Rounds the size up to the next multiple of alignment and takes the difference. For example,
  // eof 1000 with alignment 512 gives 1024 - 1000 = 24 bytes of padding, and eof 1024 gives 0.
  UInt64 padding = (eof + alignment - 1) / alignment * alignment - eof;
  if (padding == 0)
    return noErr;
  static const UInt8 kZeros[512] = {};
  // The static zero block is written as many times as needed, so padding of any length needs no
  // allocation.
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
    // Reads and writes at each fork's mark, so both marks advance and successive calls carry on
    // from where the caller's forks stood.
    OSErr e = FSReadFork(sourceRefNum, fsAtMark | noCacheMask, 0, n, buffer, &got);
    // End of file is not treated as an error yet: the bytes that were read are still written
    // before eofErr is reported below.
    if (e && e != eofErr)
      return e;
    if (OSErr we = FSWriteFork(destinationRefNum, fsAtMark | noCacheMask, 0, got, buffer, nullptr))
      return we;
    // A short read means the source has ended, so eofErr follows the partial write. For example,
    // count 1000 with 300 bytes left writes 300 bytes and stops.
    if (got < n)
      return eofErr;
    left -= n;
  }
  return noErr;
}

} // extern "C"

// File references and standard I/O: the FSSpec of an open file, the
// application's own file, and streams opened on an FSSpec, read and
// written whole, measured and resized.

#include <cstdio>

#include "platform/events/Events.h"
#include "platform/memory/Memory.h"
#include "platform/posix/PosixCalls.h"
#include "toolbox/files/FileData.h"

extern "C" {

// Passing index 0 looks the file up by refNum, and the name is written straight into spec->name.
// The volume and parent are filled in only on success.
OSErr FileReferenceToFSSpec(SInt16 refNum, FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  FCBPBRec pb{};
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

// Goes from FSSpec to FSRef to a POSIX path in a 4096-byte block, which is freed before returning.
// Any failure yields nullptr.
FILE *FSp_fopen_compat(const FSSpec *spec, const char *mode) noexcept {
  if (spec == nullptr || mode == nullptr)
    return nullptr;
  FSRef ref;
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

// Succeeds with 0 only when the whole count was read. A zero count may pass a null buffer.
int FRead(FILE *stream, SInt32 count, void *buffer) noexcept {
  if (stream == nullptr || count < 0 || (buffer == nullptr && count > 0))
    return -1;
  return std::fread(buffer, 1, size_t(count), stream) == size_t(count) ? 0 : -1;
}

int FWrite(FILE *stream, SInt32 count, const void *data) noexcept {
  if (stream == nullptr || count < 0 || (data == nullptr && count > 0))
    return -1;
  return std::fwrite(data, 1, size_t(count), stream) == size_t(count) ? 0 : -1;
}

// Measures by seeking to the end and back. The original position is restored before the end offset
// is checked.
int fgetsize(FILE *stream, SInt64 *size) noexcept {
  if (stream == nullptr || size == nullptr)
    return -1;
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
  // Negative sizes are refused too, because their cast sets the upper bits; for example, -1
  // becomes all ones.
  if (UInt64(size) >> 32)
    return errFSBadPosMode; // -1412: 4 GiB or more
  // Buffered output would otherwise land after the truncation.
  if (std::fflush(stream) != 0)
    return -1;
  const int r = PlatformFTruncate(::fileno(stream), SInt64(UInt32(size)));
  // After a successful truncation the stream is rewound to its start.
  if (r == 0)
    std::fseek(stream, 0, SEEK_SET);
  return r;
}

int fshift(FILE *stream, SInt64 offset, SInt64 shift) noexcept {
  SInt64 size;
  return fgetsize(stream, &size);
}

} // extern "C"

// Internal pieces shared by the file-data files: forks this code opens and
// must close, the work buffer that shifts and copies move data through, and
// positioned uncached reads and writes of an open fork.
#ifndef TOOLBOX_FILES_FILEDATACORE_H
#define TOOLBOX_FILES_FILEDATACORE_H

#include <algorithm>

#include "platform/memory/Memory.h"
#include "toolbox/files/FileData.h"

namespace ql::detail::filedata {

// Pieces of data moved by shifts and copies: large enough that the system
// calls cost little next to the copying, small enough to stay out of the
// way of the caller's memory.
inline constexpr UInt32 kMovePiece = 1u << 20;
inline constexpr UInt32 kSmallestPiece = 4096;
inline constexpr UInt16 kUncached = fsFromStart | noCacheMask;

// Closes a fork the call opened, on every path out.
class OpenFork {
public:
  OpenFork() = default;
  OpenFork(const OpenFork &) = delete;
  OpenFork &operator=(const OpenFork &) = delete;
  ~OpenFork() {
    if (ref_)
      FSClose(ref_);
  }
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
  char *data() const { return *h_; }
  UInt32 size() const { return size_; }

private:
  Handle h_ = nullptr;
  UInt32 size_ = 0;
};

inline OSErr ForkSize(SInt16 ref, UInt64 &size) {
  SInt64 s;
  if (OSErr e = FSGetForkSize(ref, &s))
    return e;
  size = UInt64(s);
  return noErr;
}

// Reads exactly n bytes at pos; a fork that ends first is eofErr.
inline OSErr ReadAt(SInt16 ref, UInt64 pos, void *buf, UInt32 n) {
  ByteCount got = 0;
  OSErr e = FSReadFork(ref, kUncached, SInt64(pos), n, buf, &got);
  if (e == noErr && got != n)
    e = eofErr;
  return e;
}

inline OSErr WriteAt(SInt16 ref, UInt64 pos, const void *buf, UInt32 n) {
  return FSWriteFork(ref, kUncached, SInt64(pos), n, buf, nullptr);
}

} // namespace ql::detail::filedata

#endif

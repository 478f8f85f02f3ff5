// AppleDouble (version 2) sidecars: the format and the files that hold it.
// A sidecar "._name" beside an item keeps what a Linux file has no place
// for: Finder information (entry 9), dates (entry 8) and the resource fork
// (entry 2). All of it is big-endian: a 26-byte header (magic, version, 16
// filler bytes, entry count), a table of 12-byte entry descriptors (id,
// offset, length), then the entries' data. Entries this platform does not
// know are carried over unchanged. Internal to the File Manager and the
// managers built on it; everything here runs under the File Manager's lock.
#ifndef PLATFORM_FILES_APPLEDOUBLE_H
#define PLATFORM_FILES_APPLEDOUBLE_H

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/files/FilesInternal.h"

namespace ql::platform::files {

// ---- The format (AppleDouble.cpp) -------------------------------------------

constexpr UInt32 kAppleDoubleMagic = 0x00051607;
constexpr UInt32 kAppleDoubleVersion = 0x00020000;

// Entry IDs this platform reads and writes.
constexpr UInt32 kSidecarResourceFork = 2;
constexpr UInt32 kSidecarDates = 8;
constexpr UInt32 kSidecarFinderInfo = 9;

struct AppleDoubleHeader {
  BigEndian<UInt32> magic, version;
  UInt8 filler[16];
  BigEndian<UInt16> entryCount;
};
static_assert(sizeof(AppleDoubleHeader) == 26);

struct AppleDoubleEntry {
  BigEndian<UInt32> id, offset, length;
};
static_assert(sizeof(AppleDoubleEntry) == 12);

// The dates entry: creation, modification, backup and access, in seconds
// since 2000-01-01 UTC.
struct AppleDoubleDates {
  BigEndian<SInt32> create, modify, backup, access;
};
static_assert(sizeof(AppleDoubleDates) == 16);

// A whole sidecar: its entries in file order, unknown ones included.
struct Sidecar {
  struct Entry {
    UInt32 id;
    std::string data;
  };
  std::vector<Entry> entries;

  const std::string *Find(UInt32 id) const;
  // Replaces (or adds) the entry's data.
  void Set(UInt32 id, std::string data);
  // True when nothing differs from an item without a sidecar.
  bool AllDefault() const;
};

// The entries of a sidecar's bytes. False, with out empty, for a damaged
// sidecar: a short header, another magic or version, or an entry table or
// an entry reaching past the end.
bool ParseSidecar(std::string_view data, Sidecar &out);
// Finder information, dates and resource-fork length from a sidecar's
// bytes; nothing present for a damaged sidecar.
Metadata SidecarMetadata(std::string_view data);
// The bytes of a sidecar: Finder information first, the resource fork
// (which may grow) last, every other entry in between in its old order.
// dskFulErr when the whole would pass 4 GiB; out is written only on noErr.
OSErr EmitSidecar(const Sidecar &sc, std::string &out);

// ---- Sidecar files (SidecarFiles.cpp) ---------------------------------------

// The name of the sidecar of the item named disk.
std::string SidecarName(const std::string &disk);
// True when name on disk is a sidecar's; item receives the name of the
// item it belongs to.
bool IsSidecarName(std::string_view name, std::string_view &item);
// Metadata from the sidecar of the item `disk` in the directory dirFd;
// nothing present when there is none, it cannot be read, or it is damaged.
Metadata ReadSidecar(int dirFd, const std::string &disk);
// Reads the sidecar of the item `disk` in folder dirPath. A missing sidecar
// reads as empty; a damaged one as empty too (it is replaced on the next
// store). Other read errors are returned.
OSErr LoadSidecar(const std::string &dirPath, const std::string &disk, Sidecar &out);
// Writes the sidecar in one step (a new file renamed over the old), or
// removes it when everything it holds is the default.
OSErr StoreSidecar(const std::string &dirPath, const std::string &disk, const Sidecar &sc);
// Removes the sidecar if there is one.
OSErr RemoveSidecar(const std::string &dirPath, const std::string &disk);
// Moves the sidecar along with its item; a stale sidecar at the new name is
// removed.
OSErr MoveSidecar(const std::string &fromDir, const std::string &fromDisk, const std::string &toDir,
                  const std::string &toDisk);

} // namespace ql::platform::files

#endif

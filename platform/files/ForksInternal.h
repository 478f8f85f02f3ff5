// Shared pieces of the File Manager's content calls (with the AppleDouble
// sidecars of AppleDouble.h): resolving FSSpecs to catalog nodes, the table of
// open forks with the reads and writes the parameter-block calls share, and
// items' locks and Finder information. Everything here runs under the File
// Manager's lock.
#ifndef PLATFORM_FILES_FORKSINTERNAL_H
#define PLATFORM_FILES_FORKSINTERNAL_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/AppleDouble.h"
#include "platform/files/FilesInternal.h"
#include "platform/files/Forks.h"

namespace ql::platform::files {

// The node an FSSpec names (vRefNum 0: the default volume).
OSErr NodeOfSpec(const FSSpec &spec, Node &out);

// True when a fork of the file (dev, ino) is open.
bool FileIsOpen(dev_t dev, ino_t ino);
// After a rename made through our calls: open resource forks of the file
// write their sidecar under the new name.
void ForksFollowRename(dev_t dev, ino_t ino, const std::string &dirPath, const std::string &disk);
// The rewritten resource fork of an open file, after FSpCreateResFile:
// open paths of that fork see the new contents.
void ForksReloadResource(dev_t dev, ino_t ino, const std::string &data);
// The number of the application's own resource fork, opened read-only on
// first use; 0 when it cannot be opened.
SInt16 ApplicationForkRef();

// ---- The table of open forks (ForkTable.cpp) --------------------------------

struct ResourceData {
  dev_t dev;
  ino_t ino;
  std::string dirPath, disk; // where its sidecar lives
  std::string data;
};

struct Path {
  SInt16 ref;
  bool rsrc;
  bool canWrite;
  bool exclusive; // write access that shuts out other writers
  bool counted;   // counted by PlatformOpenForkCount
  posix::UniqueFd fd;
  std::shared_ptr<ResourceData> res;
  UInt64 mark = 0;
  FSRef file;
  SInt16 vol;
  SInt32 parentID;
  dev_t dev;
  ino_t ino;
};

struct Table {
  std::map<SInt16, std::unique_ptr<Path>> paths;
  SInt16 next = 1;
  SInt16 appRef = 0;
};

// The table of open forks, made on first use.
Table &T();
// The open path with reference number ref, or null.
Path *Find(SInt16 ref);
// Counts a read, write or truncation at the "files.fork-io" fault site: the
// error to fail with when this is the armed call, else noErr.
OSErr Injected();

// ---- Reading and writing (ForkIO.cpp) ---------------------------------------

// The fork's length.
OSErr ForkSize(Path &p, UInt64 &size);
// Read or write count bytes at the position a mode and an offset name (see
// FSReadFork), moving the mark past them; done receives the bytes
// transferred, also on error.
OSErr DoRead(Path &p, UInt16 mode, SInt64 offset, UInt64 count, void *buf, UInt64 &done);
OSErr DoWrite(Path &p, UInt16 mode, SInt64 offset, UInt64 count, const void *buf, UInt64 &done);

// ---- Finder information (FileInfo.cpp) ------------------------------------

// The sidecar's 32 bytes of Finder information (old, or zeros when old is
// null or short) with fi written into the first 16, big-endian.
std::string WithFInfo(const std::string *old, const FInfo &fi);

} // namespace ql::platform::files

#endif

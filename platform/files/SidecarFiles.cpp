// The sidecar files beside items: reading one for a catalog node's
// metadata or whole for a change, and writing it anew beside the old one
// and renaming it over, so a reader never sees half a sidecar. A sidecar
// that would hold only defaults is removed instead; sidecars follow their
// items through renames and moves.
#include <fcntl.h>

#include "platform/files/AppleDouble.h"

namespace ql::platform::files {

namespace {

// Sidecars written by this platform are small; a resource fork may be
// large, but reading a catalog node's metadata needs only the entry table
// and the small entries.
constexpr size_t kMaxMetadataRead = size_t(64) << 20;
constexpr size_t kMaxSidecar = size_t(1) << 30;
constexpr std::string_view kSidecarPrefix = "._";

} // namespace

std::string SidecarName(const std::string &disk) { return std::string(kSidecarPrefix) + disk; }

bool IsSidecarName(std::string_view name, std::string_view &item) {
  if (name.size() <= kSidecarPrefix.size() || !name.starts_with(kSidecarPrefix))
    return false;
  item = name.substr(kSidecarPrefix.size());
  return true;
}

Metadata ReadSidecar(int dirFd, const std::string &disk) {
  std::string data;
  if (posix::ReadFileAt(dirFd, SidecarName(disk), data, kMaxMetadataRead) != noErr)
    return Metadata{};
  return SidecarMetadata(data);
}

OSErr LoadSidecar(const std::string &dirPath, const std::string &disk, Sidecar &out) {
  out.entries.clear();
  posix::UniqueFd dir;
  if (OSErr e = posix::OpenDirectory(dirPath, dir))
    return e;
  std::string data;
  OSErr e = posix::ReadFileAt(dir.get(), SidecarName(disk), data, kMaxSidecar);
  if (e == fnfErr)
    return noErr;
  if (e)
    return e;
  ParseSidecar(data, out); // a damaged sidecar reads as empty
  return noErr;
}

OSErr StoreSidecar(const std::string &dirPath, const std::string &disk, const Sidecar &sc) {
  const std::string path = posix::JoinPath(dirPath, SidecarName(disk));
  if (sc.AllDefault())
    return RemoveSidecar(dirPath, disk);
  std::string out;
  if (OSErr e = EmitSidecar(sc, out))
    return e;

  // The new file's name begins with "._" too, so listings never show it.
  const std::string temp = path + ".new";
  posix::UniqueFd fd;
  if (OSErr e = posix::OpenFile(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644, fd))
    return e;
  OSErr e = posix::PWrite(fd.get(), out.data(), out.size(), 0);
  fd.Reset();
  if (e == noErr)
    e = posix::Rename(temp, path);
  if (e)
    posix::Unlink(temp);
  return e;
}

OSErr RemoveSidecar(const std::string &dirPath, const std::string &disk) {
  OSErr e = posix::Unlink(posix::JoinPath(dirPath, SidecarName(disk)));
  return e == fnfErr ? noErr : e;
}

OSErr MoveSidecar(const std::string &fromDir, const std::string &fromDisk, const std::string &toDir,
                  const std::string &toDisk) {
  const std::string from = posix::JoinPath(fromDir, SidecarName(fromDisk));
  const std::string to = posix::JoinPath(toDir, SidecarName(toDisk));
  struct stat st;
  if (posix::Stat(from, st) == fnfErr)
    return RemoveSidecar(toDir, toDisk); // nothing to carry; drop a stale one
  return posix::Rename(from, to);
}

} // namespace ql::platform::files

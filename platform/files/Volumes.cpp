// Volumes: "/" as -1 and every other real mount from the mount table
// (pseudo file systems left out) as -2, -3, ... in mount-point order; the
// test volumes a test adds as directories of their own, from -100 down;
// and the volume an absolute path lies on.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/core/Internal.h"
#include "platform/files/CatalogState.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/text/MacRoman.h"
#include "platform/text/UnicodeCodecs.h"

namespace ql::platform::files {

namespace txt = ql::platform::text;

namespace {

// DefaultedVolume maps vRefNum 0 to this number.
constexpr SInt16 kRootVolume = -1;

std::string Unescape(const std::string &s) {
  // Mount points escape space, tab, newline and backslash as \ooo.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash with three more characters after it reads them as octal digits:
    // "/mnt/my\040disk" becomes "/mnt/my disk". A backslash near the end is copied unchanged.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      out.push_back(char(v));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Mounts whose file system type matches one of these names exactly are left out of the volume
// list.
bool IsPseudoFileSystem(const std::string &type) {
  static const char *const kPseudo[] = {"proc",     "sysfs",      "cgroup",   "cgroup2",   "devpts",
                                        "devtmpfs", "mqueue",     "securityfs", "debugfs", "tracefs",
                                        "pstore",   "bpf",        "autofs",   "fusectl",   "configfs",
                                        "hugetlbfs", "binfmt_misc", "nsfs",    "rpc_pipefs", "efivarfs"};
  for (const char *p : kPseudo)
    if (type == p)
      return true;
  return false;
}

// Uses the last component of the mount point, converted to MacRoman, or "Volume" when the
// conversion fails. It is cut to 27 bytes and colons become slashes, so "/media/a:b" is named
// "a/b".
std::string MacVolumeName(const std::string &root) {
  if (root == "/")
    return "Root";
  std::string base = root.substr(root.find_last_of('/') + 1);
  auto uni = txt::Utf8ToUtf16(base);
  std::optional<std::string> mac;
  if (uni)
    mac = txt::UnicodeToMacRoman(*uni);
  std::string name = mac ? *mac : std::string("Volume");
  if (name.size() > 27)
    name.resize(27);
  std::replace(name.begin(), name.end(), ':', '/');
  return name;
}

// Runs once per catalog: the flag is set before reading, so a failed read still leaves "/" as the
// only volume.
void LoadVolumes(Catalog &c) {
  if (c.volumesLoaded)
    return;
  c.volumesLoaded = true;
  std::vector<std::string> roots;
  std::string table;
  if (posix::ReadFile("/proc/self/mountinfo", table, 16 << 20) != noErr)
    table.clear(); // no mount table: "/" alone
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devnum, root, mountPoint;
    // mountinfo lines give mount ID, parent ID, major:minor, root and mount point, then optional
    // fields up to "-", then the file system type.
    fields >> id >> parent >> devnum >> root >> mountPoint;
    std::string tok;
    while (fields >> tok && tok != "-") {
    }
    std::string type;
    fields >> type;
    mountPoint = Unescape(mountPoint);
    if (mountPoint.empty() || mountPoint == "/" || IsPseudoFileSystem(type))
      continue;
    // A mount point mounted more than once is listed only once.
    if (std::find(roots.begin(), roots.end(), mountPoint) == roots.end())
      roots.push_back(mountPoint);
  }
  // Sorting fixes the numbers for a given mount table: "/boot" gets -2 and "/home" gets -3.
  std::sort(roots.begin(), roots.end());
  c.volumes.push_back(Volume{kRootVolume, "/", MacVolumeName("/"), false});
  SInt16 ref = kRootVolume - 1;
  for (const std::string &r : roots) {
    // Real mounts stop before kFirstTestVolume, so their numbers never meet those of test volumes.
    if (ref <= kFirstTestVolume)
      break;
    c.volumes.push_back(Volume{ref--, r, MacVolumeName(r), false});
  }
}

// The match must end at a component boundary: "/home2/x" is not under "/home", while "/" contains
// every path.
bool PathUnder(const std::string &path, const std::string &root) {
  if (root == "/")
    return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

} // namespace

const std::vector<Volume> &Volumes() {
  LoadVolumes(C());
  return C().volumes;
}

SInt16 DefaultedVolume(SInt16 vRefNum) { return vRefNum == 0 ? kRootVolume : vRefNum; }

const Volume *VolumeByRef(SInt16 ref) {
  for (const Volume &v : Volumes())
    if (v.ref == ref)
      return &v;
  return nullptr;
}

// The longest root that contains the path wins, and "/" at the front is the fallback.
const Volume &VolumeForPath(const std::string &absPath) {
  const std::vector<Volume> &vols = Volumes();
  const Volume *best = &vols.front();
  for (const Volume &v : vols)
    if (PathUnder(absPath, v.root) && v.root.size() >= best->root.size())
      best = &v; // test volumes come later and win ties
  return *best;
}

OSErr AddTestVolume(const std::string &dir, SInt16 &ref) {
  Catalog &c = C();
  LoadVolumes(c);
  struct stat st;
  if (OSErr e = posix::Stat(dir, st, true))
    return e;
  if (!S_ISDIR(st.st_mode))
    return dirNFErr;
  std::string root;
  // The resolved real path becomes the root, so it compares against absolute paths in
  // VolumeForPath.
  if (posix::sys::RealPath(dir.c_str(), root) != 0)
    return ErrnoToOSErr(errno);
  ref = c.nextTestVolume--;
  c.volumes.push_back(Volume{ref, root, MacVolumeName(root), true});
  return noErr;
}

OSErr RemoveTestVolume(SInt16 ref) {
  Catalog &c = C();
  // Only test volumes can be removed; a mount-table volume answers nsvErr.
  auto it = std::find_if(c.volumes.begin(), c.volumes.end(), [&](const Volume &v) { return v.ref == ref && v.test; });
  if (it == c.volumes.end())
    return nsvErr;
  c.volumes.erase(it);
  // Cached listings keyed by the removed number are dropped, so a number reused later cannot show
  // old entries.
  for (auto l = c.listings.begin(); l != c.listings.end();)
    l = l->first.vol == ref ? c.listings.erase(l) : std::next(l);
  return noErr;
}

} // namespace ql::platform::files

extern "C" {

OSErr PlatformAddTestVolume(const char *directory, SInt16 *vRefNum) noexcept {
  namespace f = ql::platform::files;
  if (directory == nullptr || vRefNum == nullptr)
    return paramErr;
  return ql::platform::Barrier([&]() -> OSErr {
    std::lock_guard g(f::Lock());
    return f::AddTestVolume(directory, *vRefNum);
  });
}

OSErr PlatformRemoveTestVolume(SInt16 vRefNum) noexcept {
  namespace f = ql::platform::files;
  std::lock_guard g(f::Lock());
  return f::RemoveTestVolume(vRefNum);
}

} // extern "C"

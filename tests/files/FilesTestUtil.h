// Helpers for file-system tests: specs and references from real paths.
#ifndef TESTS_FILES_FILESTESTUTIL_H
#define TESTS_FILES_FILESTESTUTIL_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/Files.h"
#include "toolbox/files/FileToolbox.h"

namespace qltest {

inline FSRef RefOf(const std::filesystem::path &p) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(p.c_str()), &ref, nullptr), noErr) << p;
  return ref;
}

inline FSSpec SpecOf(const std::filesystem::path &p) {
  FSRef ref = RefOf(p);
  FSSpec spec{};
  EXPECT_EQ(FSRefMakeFSSpec(&ref, &spec), noErr) << p;
  return spec;
}

inline std::string PathOf(const FSRef &ref) {
  UInt8 buf[4096];
  if (FSRefMakePath(&ref, buf, sizeof buf) != noErr)
    return "<no path>";
  return reinterpret_cast<const char *>(buf);
}

inline std::string PStr(const unsigned char *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

struct PString {
  Str255 s;
  explicit PString(const std::string &v) {
    s[0] = UInt8(v.size());
    memcpy(s + 1, v.data(), v.size());
  }
  operator const unsigned char *() const { return s; }
};

// The directory ID of a folder given by path.
inline SInt32 DirIDOf(const std::filesystem::path &p, SInt16 *vol = nullptr) {
  SInt16 v = 0;
  SInt32 id = 0;
  EXPECT_EQ(PlatformDirectoryIDForPath(p.c_str(), &v, &id), noErr) << p;
  if (vol)
    *vol = v;
  return id;
}

// Makes a chain of `levels` folders below base (which must exist), each
// named by `length` copies of a letter, whatever the length of the whole
// path (each folder is made inside the one before it). Returns the deepest
// folder's path and puts an open descriptor of it (the caller closes it)
// into *fd.
inline std::string MakeDeepFolders(const std::filesystem::path &base, int levels, size_t length, int *fd) {
  std::string path = base.string();
  int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(dir, 0) << base;
  for (int i = 0; i < levels && dir >= 0; ++i) {
    const std::string name(length, char('a' + i % 26));
    EXPECT_EQ(mkdirat(dir, name.c_str(), 0755), 0) << name;
    const int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(dir);
    dir = next;
    path += "/" + name;
  }
  *fd = dir;
  return path;
}

// Removes the tree below the open folder dir (not dir itself), whatever
// the length of its paths.
inline void RemoveTreeAt(int dir) {
  DIR *stream = fdopendir(dup(dir));
  if (stream == nullptr)
    return;
  while (dirent *e = readdir(stream)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      const int inner = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (inner >= 0) {
        RemoveTreeAt(inner);
        close(inner);
      }
      unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(dir, name.c_str(), 0);
    }
  }
  closedir(stream);
}

// Removes the folder at p and its tree, whatever the length of its paths.
inline void RemoveTree(const std::filesystem::path &p) {
  const int dir = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dir < 0)
    return;
  RemoveTreeAt(dir);
  close(dir);
  rmdir(p.c_str());
}

} // namespace qltest

#endif

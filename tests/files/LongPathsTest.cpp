// Folders whose paths are longer than the system takes (PATH_MAX): listed,
// walked, looked up by path and turned back into paths, through each
// folder's open directory.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/FilesTestUtil.h"
#include "platform/memory/Memory.h"
#include "support/TestSupport.h"
#include "toolbox/files/FileToolbox.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

class LongPathsTest : public ::testing::Test {
protected:
  void SetUp() override {
    base = tmp.Dir("base");
    tmp.File("base/first.txt", "1");
    tmp.File("base/zlast.txt", "2");
    int fd = -1;
    deep = MakeDeepFolders(base, kLevels, 250, &fd);
    ASSERT_GE(fd, 0);
    const int file = openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    close(file);
    close(fd);
    ASSERT_GT(deep.size(), size_t(PATH_MAX));
  }
  void TearDown() override { RemoveTree(base); }

  static constexpr int kLevels = 20;
  TempDir tmp;
  fs::path base;
  std::string deep;
};

TEST_F(LongPathsTest, TreesDeeperThanPathMaxAreWalkedWhole) {
  FSRef folder = RefOf(base);
  Handle list = nullptr;
  UInt32 count = 0;
  ASSERT_EQ(FSRefBuildSubItemList(&folder, &list, &count), noErr);
  EXPECT_EQ(count, UInt32(2 + kLevels + 1)) << "both files, every folder and the deepest file";
  std::vector<UInt8> path(65536);
  const FSRef *refs = reinterpret_cast<const FSRef *>(*list);
  ASSERT_EQ(FSRefMakePath(&refs[kLevels], path.data(), UInt32(path.size())), noErr);
  EXPECT_EQ(reinterpret_cast<const char *>(path.data()), deep + "/deep.txt");
  DisposeHandle(list);
}

TEST_F(LongPathsTest, LongPathsAreLookedUpAndHandedOut) {
  const std::string file = deep + "/deep.txt";
  FSRef ref;
  Boolean isDir = true;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(file.c_str()), &ref, &isDir), noErr);
  EXPECT_FALSE(isDir);
  std::vector<UInt8> path(65536);
  ASSERT_EQ(FSRefMakePath(&ref, path.data(), UInt32(path.size())), noErr);
  EXPECT_EQ(reinterpret_cast<const char *>(path.data()), file);
  FSCatalogInfo info;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(info.dataLogicalSize, 0u);
  // An item of the deep folder that cannot be read is that item's error,
  // not the whole path's.
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((deep + "/gone").c_str()), &ref, nullptr), fnfErr);
}

} // namespace

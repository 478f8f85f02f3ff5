// The paths the plug-in works with: a tree deeper than the system's path
// limit, documents selected through a linked folder, and hard links of
// documents and of encoders: each reaches the encoder by the path the user
// gave or the menu showed.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/PlugInFixture.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

// One item whose path passes PATH_MAX leaves the rest of the menu as it
// is: the encoders around it are offered and run.
TEST_F(PlugInTest, AnOverLongPathLeavesTheRestOfTheMenu) {
  Encoder("A");
  Encoder("Zed");
  const fs::path deepTop = scripts / "Encoders/Deep";
  fs::create_directories(deepTop);
  constexpr int kLevels = 18;
  int fd = -1;
  const std::string deep = MakeDeepFolders(deepTop, kLevels, 250, &fd);
  ASSERT_GE(fd, 0);
  const int file = openat(fd, "Z", O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "#!/bin/sh\n", 10), 10);
  close(file);
  close(fd);
  ASSERT_GT(deep.size(), size_t(PATH_MAX));

  const fs::path doc = Doc("x.txt");
  Select({doc});
  Added added = Examine();
  EXPECT_EQ(added.entries, (std::vector<MenuEntry>{{"A", 0}, {"Zed", kLevels + 3}}))
      << "A, Deep, its folders and Z (too long to run), Zed";
  ASSERT_EQ((*object)->HandleSelection(object, &context, kLevels + 3), noErr);
  EXPECT_EQ(Runs(), std::vector<std::string>{"Zed " + doc.string()});
  RemoveTree(deepTop);
}

// A document selected through a linked folder reaches the encoder by that
// path, not by its target's; so does an encoder in a linked folder.
TEST_F(PlugInTest, PathsThroughLinkedFoldersKeepTheirForm) {
  const fs::path real = tmp.Dir("real");
  std::ofstream(real / "t.txt") << "t";
  fs::create_directory_symlink(real, tmp.path() / "linkdir");
  const fs::path tools = tmp.Dir("tools");
  {
    std::ofstream(tools / "E") << "#!/bin/sh\necho \"$0 $*\" >> '" << log.string() << "'\n";
    fs::permissions(tools / "E", fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::create_directories(scripts / "Encoders");
  fs::create_directory_symlink(tools, scripts / "Encoders/Tools");

  const fs::path doc = tmp.path() / "linkdir/t.txt";
  Select({doc});
  Added added = Examine();
  ASSERT_EQ(added.entries, (std::vector<MenuEntry>{{"E", 1}}));
  EXPECT_EQ(HeldPath(1), (scripts / "Encoders/Tools/E").string());
  ASSERT_EQ((*object)->HandleSelection(object, &context, 1), noErr);
  EXPECT_EQ(Runs(), std::vector<std::string>{(scripts / "Encoders/Tools/E").string() + " " + doc.string()});
}

// A document and an encoder are the link they were chosen by, where the
// file has other hard links: IMG_0001.jpg is not opened as
// Best-of-2024.jpg, and a multi-call encoder sees the name it was run by.
TEST_F(PlugInTest, HardLinksStayTheLinkTheyWereChosenBy) {
  const fs::path doc = Doc("IMG_0001.jpg");
  fs::create_hard_link(doc, doc.parent_path() / "Best-of-2024.jpg");
  fs::create_directories(scripts / "Encoders");
  {
    std::ofstream(scripts / "Encoders/to-flac") << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log.string()
                                                 << "'\n";
    fs::permissions(scripts / "Encoders/to-flac", fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::create_hard_link(scripts / "Encoders/to-flac", scripts / "Encoders/to-alac");
  Select({doc});
  Added added = Examine();
  ASSERT_EQ(added.entries, (std::vector<MenuEntry>{{"to-alac", 0}, {"to-flac", 1}}));
  ASSERT_EQ((*object)->HandleSelection(object, &context, 1), noErr);
  EXPECT_EQ(Runs(), std::vector<std::string>{"to-flac " + doc.string()});
}

} // namespace

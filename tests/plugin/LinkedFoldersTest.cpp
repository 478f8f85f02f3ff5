// The Encoders tree with symbolic links in it: an Encoders folder that is
// a link (or a file, or a link leading nowhere), and linked folders inside
// the tree, walked into once each, with the hidden-folder rule applied to
// the names the items are reached by.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/PlugInFixture.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

class LinkedFoldersTest : public PlugInTest {
protected:
  // An encoder program at p (anywhere) that logs "NAME ARGS...".
  fs::path ScriptAt(const fs::path &p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\necho \"" << p.filename().string() << " $*\" >> '" << log.string() << "'\n";
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
    return p;
  }
  // The entries by name, each checked to name the held item its ID indexes.
  std::map<std::string, SInt32> EntriesByName(const Added &added) {
    std::map<std::string, SInt32> out;
    for (const MenuEntry &e : added.entries) {
      EXPECT_EQ(fs::path(HeldPath(e.id)).filename().string(), e.name) << "entry " << e.id;
      EXPECT_TRUE(out.emplace(e.name, e.id).second) << "offered twice: " << e.name;
    }
    return out;
  }
};

// A linked Encoders folder lists its target's tree; anything else named
// Encoders that is not a folder lists nothing and runs nothing.
TEST_F(LinkedFoldersTest, EncodersMayBeALinkToAFolderAndNothingElse) {
  const fs::path encoders = scripts / "Encoders";
  const fs::path dotfiles = home / "dotfiles/encoders";
  ScriptAt(dotfiles / "A");
  ScriptAt(dotfiles / "F/D");
  const fs::path program = ScriptAt(home / "programs/Tool");
  struct Case {
    const char *id;
    std::function<void()> make;
    std::map<std::string, SInt32> entries;
  } cases[] = {
      {"a link to a folder", [&] { fs::create_directory_symlink(dotfiles, encoders); }, {{"A", 0}, {"D", 2}}},
      {"a relative link to a folder", [&] { fs::create_directory_symlink("../../../dotfiles/encoders", encoders); },
       {{"A", 0}, {"D", 2}}},
      {"a link leading nowhere", [&] { fs::create_symlink(home / "gone", encoders); }, {}},
      {"a link to a program", [&] { fs::create_symlink(program, encoders); }, {}},
      {"a program named Encoders", [&] { ScriptAt(encoders); }, {}},
  };
  const fs::path doc = Doc("x.txt");
  Select({doc});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove(encoders);
    fs::remove(log);
    PlatformResetLaunchLog();
    c.make();
    Added added = Examine();
    EXPECT_EQ(added.records, c.entries.empty() ? 0 : 1);
    EXPECT_EQ(EntriesByName(added), c.entries);
    if (c.entries.empty()) {
      EXPECT_EQ(gAppFSRefsHandle, nullptr);
      EXPECT_EQ((*object)->HandleSelection(object, &context, 0), paramErr);
    } else {
      EXPECT_EQ((*object)->HandleSelection(object, &context, c.entries.at("D")), noErr);
    }
    EXPECT_EQ(Runs(), c.entries.empty() ? std::vector<std::string>{} : std::vector<std::string>{"D " + doc.string()});
    (*object)->PostMenuCleanup(object);
  }
}

// Folders reached through links inside Encoders are walked into, each
// folder once (so cycles end), and a link's own name counts for the
// hidden-folder rule where the target's path does not.
TEST_F(LinkedFoldersTest, LinkedFoldersAreWalkedIntoOnce) {
  const fs::path encoders = scripts / "Encoders";
  const fs::path more = home / ".dotfiles/more"; // below a hidden folder of the home folder
  ScriptAt(encoders / "A");
  ScriptAt(more / "B");
  ScriptAt(more / "Sub/C");
  fs::create_directory_symlink(encoders, more / "Back");  // a cycle through the top
  fs::create_directory_symlink(".", more / "Self");       // a cycle to itself
  fs::create_directory_symlink(more, encoders / "More");
  ScriptAt(home / "secret/S");
  fs::create_directory_symlink(home / "secret", encoders / ".Secret");
  fs::create_directories(encoders / "Tools");
  fs::create_directory_symlink(more, encoders / "Tools/Again"); // listed already through More
  fs::create_directory_symlink(home / "gone", encoders / "Tools/Dangling");

  const fs::path doc = Doc("x.txt");
  Select({doc});
  const std::map<std::string, SInt32> entries = EntriesByName(Examine());
  ASSERT_EQ(entries.size(), 3u) << "A, and B and C through the link";
  EXPECT_EQ(entries.count("A") + entries.count("B") + entries.count("C"), 3u);
  ASSERT_EQ((*object)->HandleSelection(object, &context, entries.at("C")), noErr);
  EXPECT_EQ(Runs(), std::vector<std::string>{"C " + doc.string()});
}

} // namespace

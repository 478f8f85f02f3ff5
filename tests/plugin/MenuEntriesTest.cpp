// Which items of the Encoders tree the submenu offers: tables of real
// items (scripts, hidden folders, ...), each checked against the menu the
// plug-in adds and against the list it holds, whose indexes are the
// entries' command IDs.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/PlugInFixture.h"

namespace fs = std::filesystem;
using namespace qltest;

namespace {

// An item of the Encoders tree, made by make at its path.
struct Item {
  const char *rel; // below Encoders
  std::function<void(const fs::path &)> make;
  bool offered;
};

// A script the user may run.
void Script(const fs::path &p) {
  std::ofstream(p) << "#!/bin/sh\nexit 0\n";
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
}

// A file with no execute bit at all: not runnable, even by root (tests
// often run as root, for whom any one execute bit would do).
void PlainFile(const fs::path &p) {
  std::ofstream(p) << "#!/bin/sh\nexit 0\n";
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
}

// Makes a symbolic link to target (a path below Encoders).
std::function<void(const fs::path &)> LinkTo(const std::string &target) {
  return [target](const fs::path &p) {
    fs::path encoders = p;
    while (encoders.filename() != "Encoders")
      encoders = encoders.parent_path();
    fs::create_symlink(encoders / target, p);
  };
}

void Fifo(const fs::path &p) {
  ASSERT_EQ(mkfifo(p.c_str(), 0755), 0) << p;
  ASSERT_EQ(chmod(p.c_str(), 0755), 0);
}

void Socket(const fs::path &p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof addr.sun_path) << "the temporary folder's path is too long for a socket";
  std::strcpy(addr.sun_path, p.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0) << p;
  close(fd);
  ASSERT_EQ(chmod(p.c_str(), 0755), 0);
}

class MenuEntriesTest : public PlugInTest {
protected:
  // Makes the items, examines a selection and checks that exactly the
  // items marked offered are entries, each named after its file, and that
  // every item, offered or not, stays in the held list at the index its
  // entry would carry.
  void ExpectOffered(const std::vector<Item> &items) {
    std::map<fs::path, const Item *> byPath;
    for (const Item &item : items) {
      fs::path p = scripts / "Encoders" / item.rel;
      fs::create_directories(p.parent_path());
      item.make(p);
      byPath[p] = &item;
    }
    Select({Doc("x.txt")});
    Added added = Examine();
    std::map<fs::path, MenuEntry> offered;
    for (const MenuEntry &e : added.entries) {
      fs::path p = HeldPath(e.id);
      EXPECT_EQ(e.name, p.filename().string()) << "entry " << e.id << " names another item than its index";
      offered.emplace(p, e);
    }
    std::set<fs::path> held;
    for (SInt32 i = 0; HeldPath(i) != ""; ++i)
      held.insert(HeldPath(i));
    for (const auto &[path, item] : byPath) {
      SCOPED_TRACE(item->rel);
      EXPECT_EQ(offered.count(path), item->offered ? 1u : 0u);
      EXPECT_EQ(held.count(path), 1u) << "left out of the list instead of the menu";
    }
    for (const auto &[path, entry] : offered)
      EXPECT_EQ(byPath.count(path), 1u) << "an entry for an item not made here: " << path;
  }
};

// A name beginning with "." hides the item and, for a folder, everything
// below it. (The Scripts folder itself lies below HOME/.local: only the
// folders below Encoders count.)
TEST_F(MenuEntriesTest, HiddenNamesHideTheirWholeTree) {
  ExpectOffered({
      {"Flac", Script, true},
      {"Tools/Opus", Script, true},
      {"Tools/v1.2/Lame", Script, true},
      {".x", Script, false},
      {".git/hooks/pre-commit.sample", Script, false},
      {".git/hooks/update.sample", Script, false},
      {".old/Secret", Script, false},
      {".old/Nested/Deep", Script, false},
      {"Tools/.cache/Helper", Script, false},
  });
}

// Only what the user may run is offered: a regular file with execute
// permission for this user, or a symbolic link that leads to one.
TEST_F(MenuEntriesTest, OnlyWhatTheUserMayRunIsOffered) {
  ExpectOffered({
      {"Run/Script", Script, true},
      {"Run/Link to the script", LinkTo("Run/Script"), true},
      {"Run/Link to the link", LinkTo("Run/Link to the script"), true},
      {"Not/No execute bit", PlainFile, false},
      {"Not/Link to a file without execute bits", LinkTo("Not/No execute bit"), false},
      {"Not/Dangling link", LinkTo("Not/Gone"), false},
      {"Folder/Inside", Script, true},
      {"Not/Link to a folder", LinkTo("Folder"), false},
      {"Not/Link to itself", LinkTo("Not/Link to itself"), false},
      {"Not/FIFO", Fifo, false},
      {"Not/Socket", Socket, false},
  });
}

} // namespace

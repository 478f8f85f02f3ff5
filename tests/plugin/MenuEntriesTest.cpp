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

// UTF-8 text as UTF-16 units (well-formed input only).
std::u16string Utf16(const std::string &utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += len;
    if (cp >= 0x10000)
      out += {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    else
      out += char16_t(cp);
  }
  return out;
}

// An entry's text is the item's Mac Roman name when that is exactly its
// name on disk, else its Unicode name (never a made-up short name); the
// catalog shows ':' as '/'.
TEST_F(MenuEntriesTest, EntriesCarryTheItemsOwnName) {
  struct Case {
    const char *disk;
    DescType type;
    std::string text; // Mac Roman bytes, or UTF-8 for Unicode text
  } cases[] = {
      {"Plain", typeChar, "Plain"},
      {"Caf\xC3\xA9", typeChar, "Caf\x8E"},
      {"a:b", typeChar, "a/b"},
      {"\xD0\xA1\xD0\xB6\xD0\xB0\xD1\x82\xD1\x8C", typeUnicodeText, "\xD0\xA1\xD0\xB6\xD0\xB0\xD1\x82\xD1\x8C"},
      {"zip \xF0\x9F\x93\xA6", typeUnicodeText, "zip \xF0\x9F\x93\xA6"},
      {"Re\xCC\x81sume\xCC\x81", typeUnicodeText, "Re\xCC\x81sume\xCC\x81"},
      {"An encoder name longer than thirty-one characters", typeChar,
       "An encoder name longer than thirty-one characters"},
      {"x:\xE7\x94\xBB", typeUnicodeText, "x/\xE7\x94\xBB"},
  };
  fs::create_directories(scripts / "Encoders");
  for (const Case &c : cases)
    Script(scripts / "Encoders" / c.disk);
  Select({Doc("x.txt")});
  AEDescList commands;
  ASSERT_EQ(AECreateList(nullptr, 0, false, &commands), noErr);
  ASSERT_EQ((*object)->ExamineContext(object, &context, &commands), noErr);
  AEDesc record, submenu;
  AEInitializeDesc(&record);
  AEInitializeDesc(&submenu);
  AEKeyword keyword;
  ASSERT_EQ(AEGetNthDesc(&commands, 1, typeAERecord, &keyword, &record), noErr);
  ASSERT_EQ(AEGetParamDesc(&record, keyContextualMenuSubmenu, typeAEList, &submenu), noErr);
  std::map<std::string, std::pair<DescType, std::string>> got; // by file name on disk
  SInt32 count = 0;
  ASSERT_EQ(AECountItems(&submenu, &count), noErr);
  for (SInt32 i = 1; i <= count; ++i) {
    AEDesc entry;
    AEInitializeDesc(&entry);
    ASSERT_EQ(AEGetNthDesc(&submenu, i, typeAERecord, &keyword, &entry), noErr);
    DescType type = 0, idType;
    char text[1024];
    Size size = 0, idSize;
    SInt32 id = -1;
    EXPECT_EQ(AEGetParamPtr(&entry, keyAEName, typeWildCard, &type, text, sizeof text, &size), noErr);
    EXPECT_EQ(AEGetParamPtr(&entry, keyContextualMenuCommandID, typeLongInteger, &idType, &id, sizeof id, &idSize),
              noErr);
    got[fs::path(HeldPath(id)).filename().string()] = {type, std::string(text, size_t(size))};
    AEDisposeDesc(&entry);
  }
  AEDisposeDesc(&submenu);
  AEDisposeDesc(&record);
  AEDisposeDesc(&commands);
  ASSERT_EQ(got.size(), std::size(cases));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.disk);
    const auto &[type, text] = got[c.disk];
    EXPECT_EQ(type, c.type);
    if (c.type == typeUnicodeText) {
      const std::u16string want = Utf16(c.text);
      EXPECT_EQ(text, std::string(reinterpret_cast<const char *>(want.data()), 2 * want.size()));
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

} // namespace

// The host's session with the plug-in, in this process, with the platform's
// calls failing one by one: the menu it reads is right, or it fails with a
// message; it never shows an entry with a lost name or path.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/HostProcess.h"
#include "host/PlugInSession.h"
#include "platform/testing/PlatformTesting.h"
#include "support/TestSupport.h"
#include "toolbox/appleevents/AppleEventToolbox.h"

namespace fs = std::filesystem;

namespace {

// Child exit statuses besides the host's own 1 (a failure it told).
enum { kRight = 0, kRightAndNothingFailed = 4, kWrong = 3 };

class PlugInSessionTest : public qltest::HostTestBase {
protected:
  PlugInSessionTest() { copy = Encoder("Copy", "true"); }

  // Reads the menu for the document the way the command does, and checks
  // every entry it got: the one encoder, with its name and path.
  int ExamineAndCheck() const {
    host::UseScriptsFolder(scripts.string());
    host::Context context({doc.string()});
    host::PlugIn plugIn(QL_PLUGIN_DIR);
    const std::vector<host::MenuItem> items = host::ExamineSelection(plugIn, context);
    bool right = true;
    for (const host::MenuItem &item : items) {
      right = right && item.name == "Quillomat" && item.isSubmenu;
      for (const host::MenuItem &entry : item.submenu)
        right = right && entry.name == "Copy" && host::EntryPath(plugIn.HeldList(), entry.commandID) == copy.string();
    }
    (*plugIn.menu())->PostMenuCleanup(plugIn.menu());
    return right ? kRight : kWrong;
  }

  fs::path copy;
};

TEST_F(PlugInSessionTest, EveryFailureIsToldNeverAnEmptyNameOrPath) {
  struct Case {
    const char *site;
    SInt32 error;
  } cases[] = {
      {"text.converter-create", memFullErr},
      {"corefoundation.create", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.site);
    int runs = 0;
    for (UInt32 n = 1; n < 1000; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " failing");
      // A process of its own for each run: a failure ends it.
      const qltest::HostOutcome r = qltest::RunInChild(tmp.path() / "work" / ("err." + std::to_string(n)), [&] {
        PlatformFailCall(c.site, n, c.error);
        const int result = ExamineAndCheck();
        return result == kRight && !PlatformCallFailed(c.site) ? kRightAndNothingFailed : result;
      });
      ++runs;
      ASSERT_GE(r.exitStatus, 0) << "ended by signal " << r.signal;
      const int code = r.exitStatus;
      if (code == kRightAndNothingFailed)
        break;
      const std::string &message = r.err;
      if (code == 1)
        EXPECT_EQ(message.rfind("quillomat: ", 0), 0u) << "a failure is told: " << message;
      else
        EXPECT_EQ(code, kRight) << "an entry with a lost name or path; " << message;
    }
    EXPECT_GT(runs, 1) << "the site was never reached";
  }
}

// Reading a menu as the plug-in makes it, with the calls failing one by
// one: every entry comes back right, or the read says what failed; nothing
// is left behind either way.
TEST(PlugInMenuReading, EveryFailureIsToldNeverAWrongEntry) {
  const unsigned char kTitle[] = "\x09Quillomat", kCopy[] = "\x04" "Copy", kColon[] = "\x03" "a/b";
  const UniChar kRussian[] = {0x421, 0x436, 0x430, 0x442, 0x44C};
  AEDescList submenu, commands;
  ASSERT_EQ(AECreateList(nullptr, 0, false, &submenu), noErr);
  ASSERT_EQ(AECreateList(nullptr, 0, false, &commands), noErr);
  CFStringRef russian = CFStringCreateWithCharacters(nullptr, kRussian, 5);
  ASSERT_NE(russian, nullptr);
  ASSERT_EQ(AddContextualMenuCommand(kCopy, 0, &submenu), noErr);
  ASSERT_EQ(AddContextualMenuCommandCFString(russian, 2, &submenu), noErr);
  ASSERT_EQ(AddContextualMenuCommand(kColon, 3, &submenu), noErr);
  ASSERT_EQ(AddContextualMenuHierarchicalCommandList(kTitle, 7, &submenu, &commands), noErr);
  CFRelease(russian);
  AEDisposeDesc(&submenu);
  const std::vector<std::pair<std::string, SInt32>> want = {
      {"Copy", 0}, {"\xD0\xA1\xD0\xB6\xD0\xB0\xD1\x82\xD1\x8C", 2}, {"a:b", 3}};
  struct Case {
    const char *site;
    SInt32 error;
  } cases[] = {{"memory.allocate", memFullErr}, {"appleevents.call", errAECorruptData}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.site);
    std::vector<host::MenuItem> items;
    std::optional<std::string> problem;
    int told = 0;
    const int runs = qltest::ForEachFault(
        c.site, c.error,
        [&]() -> OSErr {
          problem = host::ReadPlugInMenu(commands, items);
          return problem ? OSErr(c.error) : OSErr(noErr);
        },
        [&](OSErr result, bool injected) {
          if (result != noErr) {
            ++told;
            EXPECT_TRUE(items.empty());
            EXPECT_FALSE(problem->empty());
            return;
          }
          ASSERT_EQ(items.size(), 1u);
          EXPECT_EQ(items[0].name, "Quillomat");
          EXPECT_TRUE(items[0].isSubmenu);
          std::vector<std::pair<std::string, SInt32>> got;
          for (const host::MenuItem &e : items[0].submenu)
            got.emplace_back(e.name, e.commandID);
          EXPECT_EQ(got, want) << (injected ? "a failure not told" : "");
        });
    EXPECT_GT(runs, 1) << "the site was never reached";
    EXPECT_GT(told, 0);
  }
  AEDisposeDesc(&commands);
}

} // namespace

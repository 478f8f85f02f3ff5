// The quillomat command's command line: what it refuses (in one line with
// a hint, exit status 2) and the forms it accepts.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace fs = std::filesystem;

namespace {

// The two encoders share the name Copy. The first writes $1.copy and the second $1.second, so the
// file that appears shows which one ran.
class CommandLineTest : public qltest::HostTestBase {
protected:
  CommandLineTest() {
    Encoder("Copy", "cp \"$1\" \"$1.copy\"");
    Encoder("More/Copy", "cp \"$1\" \"$1.second\"");
  }
};

// Every refusal exits with 2 and writes exactly one line to stderr, prefixed "quillomat: ".
// Nothing goes to stdout.
TEST_F(CommandLineTest, AWrongCommandLineIsOneLineWithAHint) {
  const std::string d = doc.string();
  struct Case {
    const char *id;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"unknown option", {"--frob", "menu", d}, "unknown option --frob (see: quillomat --help)"},
      {"unknown option after the command", {"menu", "-x", d}, "unknown option -x (see: quillomat --help)"},
      {"unknown command", {"frobnicate", d}, "unknown command frobnicate (see: quillomat --help)"},
      {"option without its value", {"menu", d, "--scripts"}, "option --scripts needs a value (see: quillomat --help)"},
      {"value for an option that takes none", {"--json=yes", "menu", d},
       "option --json takes no value (see: quillomat --help)"},
      {"open's option given to menu", {"menu", "--wait", d}, "--wait does not apply to menu (see: quillomat --help)"},
      {"open's --timeout given to menu", {"menu", "--timeout=1", d},
       "--timeout does not apply to menu (see: quillomat --help)"},
      {"--timeout without --wait", {"open", "--timeout", "1", "Copy", d},
       "--timeout needs --wait (see: quillomat --help)"},
      {"--timeout that is no number of seconds", {"open", "--wait", "--timeout", "-1", "Copy", d},
       "option --timeout needs a number of seconds, not \"-1\" (see: quillomat --help)"},
      {"--json without --wait", {"open", "--json", "Copy", d}, "--json needs --wait (see: quillomat --help)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    qltest::HostOutcome r = Run(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, "quillomat: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// dir is other/Scripts, the parent of the Encoders folder. The only entry listed is Elsewhere, so
// in all three forms --scripts replaced the fixture's folder, including when the option comes
// after the document.
TEST_F(CommandLineTest, OptionsTakeTheirValueEitherWay) {
  fs::path other = tmp.Dir("other/Scripts/Encoders");
  std::ofstream(other / "Elsewhere") << "#!/bin/sh\n";
  fs::permissions(other / "Elsewhere", fs::perms::owner_all);
  const std::string dir = other.parent_path().string();
  for (const auto &args : {std::vector<std::string>{"--scripts", dir, "menu", doc.string()},
                           std::vector<std::string>{"--scripts=" + dir, "menu", doc.string()},
                           std::vector<std::string>{"menu", doc.string(), "--scripts=" + dir}}) {
    SCOPED_TRACE(args[0]);
    qltest::HostOutcome r = Run(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Quillomat/Elsewhere\n");
  }
  qltest::HostLaunch launch = Launch({"--plugin=" QL_PLUGIN_DIR, "menu", doc.string()});
  // Launch always puts "--plugin" and its directory first. Removing them leaves only the
  // "--plugin=" form under test, and the fixture's two encoders are listed.
  launch.args.erase(launch.args.begin(), launch.args.begin() + 2); // the fixture's --plugin DIR
  qltest::HostOutcome r = Run(launch);
  EXPECT_EQ(r.out, "Quillomat/Copy\nQuillomat/More/Copy\n") << r.err;
}

// The command runs in docs, so after "--" the name -v is taken as the file. Copy#1 picks the first
// Copy, which makes -v.copy.
TEST_F(CommandLineTest, AfterTwoDashesEverythingIsAFile) {
  const fs::path dash = tmp.File("docs/-v", "x");
  qltest::HostLaunch launch = Launch({"open", "--wait", "Copy#1", "--", "-v"});
  launch.directory = dash.parent_path().string();
  qltest::HostOutcome r = Run(launch);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(dash.string() + ".copy"));
}

TEST_F(CommandLineTest, EntryNumbersDoNotWrap) {
  // 2^32 + 2 would be 2 in 32 bits.
  for (const char *name : {"Copy#4294967298", "Copy#99999999999999999999999", "Copy#0"}) {
    SCOPED_TRACE(name);
    qltest::HostOutcome r = Run({"open", "--wait", name, doc.string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("no encoder named \"" + std::string(name) + "\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(doc.string() + ".second"));
    EXPECT_FALSE(fs::exists(doc.string() + ".copy"));
  }
  // Copy#2 picks the second entry, More/Copy, whose output is the .second file.
  qltest::HostOutcome r = Run({"open", "--wait", "Copy#2", doc.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(doc.string() + ".second"));
}

// help and --help give the same text, which must name "--" and exit statuses 0, 1 and 2.
TEST_F(CommandLineTest, HelpTellsTheExitStatuses) {
  qltest::HostOutcome help = Run({"help"});
  EXPECT_EQ(help.exitStatus, 0) << help.err;
  EXPECT_EQ(help.out, Run({"--help"}).out);
  for (const char *line : {"usage: quillomat", "  --             ", "exit status:\n", "  0  ", "  1  ", "  2  "})
    EXPECT_NE(help.out.find(line), std::string::npos) << line << "\n" << help.out;
}

} // namespace

// The quillomat command driven as a user runs it: the menu it lists, the
// encoder runs it starts, and its errors.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace fs = std::filesystem;

namespace {

class HostTest : public qltest::HostTestBase {
protected:
  // Every test starts with two encoders: Copy, which copies its file beside itself as NAME.copy,
  // and Tools/Fail, a script in a subfolder that exits with status 3.
  HostTest() {
    Encoder("Copy", "cp \"$1\" \"$1.copy\"");
    Encoder("Tools/Fail", "exit 3");
  }
};

TEST_F(HostTest, MenuListsTheEncoders) {
  qltest::HostOutcome r = Run({"menu", doc.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The plain listing is one "Quillomat/NAME" line per entry, and Fail is expected without its
  // Tools/ folder.
  EXPECT_EQ(r.out, "Quillomat/Copy\nQuillomat/Fail\n");
  r = Run({"menu", "--json", doc.string()});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("\"title\": \"Quillomat\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"name\": \"Copy\", \"commandID\": 0, \"path\": \"" + (scripts / "Encoders/Copy").string() + "\"}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"name\": \"Fail\", \"commandID\": 2"), std::string::npos) << r.out;
  // --scripts names another Scripts folder.
  fs::path other = tmp.Dir("other/Scripts/Encoders");
  std::ofstream(other / "Elsewhere") << "#!/bin/sh\n";
  // Owner-only permissions are enough, since the command runs as the test's own user.
  fs::permissions(other / "Elsewhere", fs::perms::owner_all);
  // --scripts takes the Scripts folder, the parent of Encoders, and the expected output holds only
  // its entry: the fixture's Copy and Fail are not listed.
  r = Run({"--scripts", other.parent_path().string(), "menu", doc.string()});
  EXPECT_EQ(r.out, "Quillomat/Elsewhere\n") << r.err;
}

TEST_F(HostTest, OpenRunsTheEncoderAndReports) {
  // With --wait the command returns only after the encoder has ended, so the copy can be checked
  // at once and its exit status is on standard error.
  qltest::HostOutcome r = Run({"open", "--wait", "Copy", doc.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(doc.string() + ".copy"));
  EXPECT_NE(r.err.find("exit status 0"), std::string::npos) << r.err;
  r = Run({"open", "--wait", "Quillomat/Fail", doc.string()});
  // The encoder's own status 3 shows up only in the message; the command itself exits with 1.
  EXPECT_EQ(r.exitStatus, 1) << "a failing encoder run is reported";
  EXPECT_NE(r.err.find("exit status 3"), std::string::npos) << r.err;
}

TEST_F(HostTest, ErrorsExitNonZeroWithAMessage) {
  struct Case {
    const char *id;
    std::vector<std::string> args;
    int status;
    const char *message;
  } cases[] = {
      {"unknown encoder", {"open", "Nope", doc.string()}, 1, "no encoder named \"Nope\""},
      {"missing file", {"open", "Copy", (tmp.path() / "missing").string()}, 1, "no such file"},
      {"empty file name", {"menu", ""}, 1, "no such file: ''"},
      {"empty file name for open", {"open", "Copy", doc.string(), ""}, 1, "no such file: ''"},
      {"no files", {"menu"}, 2, "no files given"},
      {"unknown command", {"frobnicate", "x"}, 2, "unknown command"},
      {"Scripts folder that is not there", {"--scripts", (tmp.path() / "nowhere").string(), "menu", doc.string()},
       1, "no such folder"},
      {"plug-in that does not load", {"--plugin", tmp.path().string(), "menu", doc.string()}, 1,
       "cannot load the plug-in"},
  };
  // Each case is a fresh run of the command. Usage mistakes (no files, unknown command) are
  // expected to exit with 2 and everything else with 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    qltest::HostOutcome r = Run(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // --help writes its usage text to standard output and exits with 0.
  qltest::HostOutcome help = Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("usage:"), std::string::npos);
}

TEST_F(HostTest, SameNamedEntriesArePickedByNumber) {
  Encoder("More/Copy", "cp \"$1\" \"$1.second\"");
  // With a second entry named Copy, Copy#2 must pick the one in More. Only NAME.second may appear,
  // so the top-level Copy counts as #1 and does not run.
  qltest::HostOutcome r = Run({"open", "--wait", "Copy#2", doc.string()});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(doc.string() + ".second"));
  EXPECT_FALSE(fs::exists(doc.string() + ".copy"));
}

TEST_F(HostTest, WhatCouldNotBeOpenedIsReported) {
  // An executable in Encoders whose interpreter is missing is offered, but
  // cannot start.
  fs::path broken = scripts / "Encoders" / "Broken";
  // Broken is executable by everyone, but the interpreter named on its #! line does not exist, so
  // the run cannot start.
  std::ofstream(broken) << "#!/nonexistent/sh\n";
  fs::permissions(broken, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // The failure is reported the same way whether the command waits or is only verbose.
  for (const char *wait : {"--wait", "--verbose"}) {
    SCOPED_TRACE(wait);
    qltest::HostOutcome r = Run({"open", wait, "Broken", doc.string()});
    EXPECT_EQ(r.exitStatus, 1) << "no encoder could be started: " << r.err;
    EXPECT_NE(r.err.find("opened 0 of 1 files"), std::string::npos) << r.err;
  }
}

TEST_F(HostTest, AwkwardFileNamesReachTheEncoderExactlyOnce) {
  // Each name is one argument of its own run, with no shell in between.
  Encoder("Record", "printf '%s\\0' \"$1\" >> \"$QL_RECORD\"");
  const std::vector<std::string> names = {
      "plain",      "two  spaces", " lead",  "trail ",   "-dash",       "--wait",   "quote'single", "quote\"double",
      "$(touch x)", "`touch y`",   "a;b|c&", "star*?[]", "back\\slash", "new\nline", "tab\there",    "\x1B[2Jclear",
      "caf\xC3\xA9", "bad\xFF",    "#hash",  "~tilde",   "%s%n",        "{a,b}",    "<in>out",      "!bang",
  };
  std::vector<std::string> args = {"open", "--wait", "Record", "--"};
  for (const std::string &name : names)
    args.push_back(tmp.File("awkward/" + name, "x").string());
  qltest::HostLaunch launch = Launch(args);
  const fs::path record = tmp.path() / "record";
  launch.env["QL_RECORD"] = record.string();
  qltest::HostOutcome r = Run(launch);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> got;
  for (std::string arg; std::getline(in, arg, '\0');)
    got.push_back(arg);
  // The first four arguments are options and the encoder name, not files. Both lists are sorted,
  // so only the count and the exact bytes of each name are checked, not the order of the runs.
  std::vector<std::string> want(args.begin() + 4, args.end());
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(HostTest, OddNamesKeepTheOutputWellFormed) {
  // Two names that could break the output: a byte that is not UTF-8, and a newline.
  Encoder("bad\xFFname", "true");
  Encoder("two\nlines", "true");
  qltest::HostOutcome r = Run({"menu", doc.string()});
  // The plain listing writes the newline as \x0A, so each entry stays on one line.
  EXPECT_NE(r.out.find("Quillomat/two\\x0Alines\n"), std::string::npos) << r.out;
  r = Run({"menu", "--json", doc.string()});
  EXPECT_EQ(r.out.find('\xFF'), std::string::npos) << "not UTF-8 in the JSON document";
  // In the JSON the invalid byte is replaced by U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_NE(r.out.find("\xEF\xBF\xBD"), std::string::npos) << r.out;
  // In the JSON the newline is escaped as \n.
  EXPECT_NE(r.out.find("two\\nlines"), std::string::npos) << r.out;
}

} // namespace

// What the quillomat command writes around the encoders' own output: its
// messages and --wait reports, with every control character a file name may
// carry escaped, on standard error (or as JSON lines on standard output),
// apart from what the encoders write.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace fs = std::filesystem;

namespace {

// The first byte of TEXT that would drive a terminal (a C0 control other
// than the newline, DEL, a C1 control, raw or as UTF-8), or npos.
size_t TerminalControl(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F && (i == 0 || text[i - 1] != '\xC2')) ||
        (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80))
      return i;
  }
  return std::string::npos;
}

class ReportsAndMessagesTest : public qltest::HostTestBase {
protected:
  ReportsAndMessagesTest() {
    Encoder("Copy", "cp \"$1\" \"$1.copy\"");
    Encoder("Say", "echo \"output of $1\"; echo \"error of $1\" >&2");
    // Offered (it is executable), but its interpreter is missing.
    fs::path broken = scripts / "Encoders" / "Broken";
    std::ofstream(broken) << "#!/nonexistent/sh\n";
    fs::permissions(broken, fs::perms::owner_all);
  }
  // Sets the window title, clears the screen, returns to the line's start,
  // breaks the line, and a CSI both raw and as UTF-8.
  const std::string hostile = "\x1B]0;owned\x07\x1B[2J\rx\nline\x9B" "1m\xC2\x9B" "2J\x7F";
};

TEST_F(ReportsAndMessagesTest, ControlCharactersInNamesAreEscapedInEveryMessage) {
  const std::string file = tmp.File("docs/" + hostile, "x").string();
  const std::string missing = (tmp.path() / "docs" / (hostile + "missing")).string();
  struct Case {
    const char *id;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {"missing file", {"open", "Copy", missing}, "no such file: "},
      {"unknown encoder", {"open", hostile, doc.string()}, "no encoder named"},
      {"unknown option", {"menu", "--" + hostile, doc.string()}, "unknown option"},
      {"unknown command", {hostile, doc.string()}, "unknown command"},
      {"run that cannot start", {"open", "Broken", file}, "cannot start"},
      {"report of a run", {"open", "--wait", "Copy", file}, "exit status 0"},
      {"notes", {"-v", "open", "--wait", "Copy", file}, "opening 1 file(s)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    qltest::HostOutcome r = Run(c.args);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(TerminalControl(r.err), std::string::npos) << r.err;
    EXPECT_EQ(TerminalControl(r.out), std::string::npos) << r.out;
    for (const std::string &line : qltest::Lines(r.err))
      EXPECT_EQ(line.rfind("quillomat: ", 0), 0u) << "a name broke a line: " << line;
    EXPECT_NE(r.err.find("\\x1B]0;owned\\x07\\x1B[2J\\x0Dx\\x0Aline\\x9B1m\\xC2\\x9B2J\\x7F"), std::string::npos)
        << r.err;
  }
}

TEST_F(ReportsAndMessagesTest, ReportsStayApartFromTheEncodersOutput) {
  const std::string other = tmp.File("docs/other", "x").string();
  // Text: the reports on standard error, the encoders' output where they
  // wrote it.
  qltest::HostOutcome r = Run({"open", "--wait", "Say", doc.string(), other});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::string> out = qltest::Lines(r.out); // the two runs write in either order
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<std::string>{"output of " + doc.string(), "output of " + other}));
  const std::string program = (scripts / "Encoders" / "Say").string();
  EXPECT_NE(r.err.find("quillomat: " + program + " " + doc.string() + ": exit status 0\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("error of " + other + "\n"), std::string::npos) << r.err;
  // JSON: one object a line on standard output, and nothing else there.
  r = Run({"open", "--wait", "--json", "Say", doc.string(), other});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "{\"encoder\": \"" + program + "\", \"file\": \"" + doc.string() +
                       "\", \"result\": \"exited\", \"exitStatus\": 0}\n"
                       "{\"encoder\": \"" + program + "\", \"file\": \"" + other +
                       "\", \"result\": \"exited\", \"exitStatus\": 0}\n");
  EXPECT_NE(r.err.find("output of " + other + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error of " + other + "\n"), std::string::npos) << r.err;
}

TEST_F(ReportsAndMessagesTest, JsonLinesTellEveryKindOfEnd) {
  Encoder("End", "case \"$1\" in *fail) exit 3;; *kill) kill -KILL $$;; *slow) exec sleep 5;; esac");
  const std::string fail = tmp.File("docs/fail", "").string();
  const std::string killed = tmp.File("docs/kill", "").string();
  const std::string slow = tmp.File("docs/slow", "").string();
  qltest::HostOutcome r = Run({"open", "--wait", "--json", "--timeout=1", "End", fail, killed, slow});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string program = (scripts / "Encoders" / "End").string();
  const std::string head = "{\"encoder\": \"" + program + "\", \"file\": \"";
  EXPECT_EQ(qltest::Lines(r.out),
            (std::vector<std::string>{
                head + fail + "\", \"result\": \"exited\", \"exitStatus\": 3}",
                head + killed + "\", \"result\": \"killed\", \"signal\": 9, \"signalName\": \"SIGKILL\"}",
                head + slow + "\", \"result\": \"unfinished\", \"reason\": \"still running after 1 s, left running\"}",
            }));
}

} // namespace

// The names the quillomat command shows for the plug-in's entries and
// accepts for open: names outside Mac Roman as they are, whatever their
// normalisation on disk; ':' in a name; entries of one name in several
// folders told apart by their place in the Encoders folder.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostProcess.h"

namespace fs = std::filesystem;

namespace {

class MenuNamesTest : public qltest::HostTestBase {
protected:
  // An encoder that appends its place below Encoders to the record.
  void Recorder(const std::string &rel) {
    Encoder(rel, "printf '%s\\n' \"${0#*/Encoders/}\" >> \"$QL_RECORD\"");
  }
  // Opens the document with the entry named ENTRY, waiting for the run;
  // returns the place of the encoder that ran ("" when none did).
  std::string OpenedWith(const std::string &entry) {
    fs::remove(record);
    qltest::HostLaunch launch = Launch({"open", "--wait", entry, doc.string()});
    launch.env["QL_RECORD"] = record.string();
    qltest::HostOutcome r = Run(launch);
    EXPECT_EQ(r.exitStatus, 0) << entry << ": " << r.err;
    std::string line = qltest::ReadFile(record);
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    return line;
  }
  std::set<std::string> MenuLines() {
    qltest::HostOutcome r = Run({"menu", doc.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> lines = qltest::Lines(r.out);
    return {lines.begin(), lines.end()};
  }

  const fs::path record = tmp.path() / "record";
};

// Names with characters outside Mac Roman, too long for a Mac Roman name,
// or with ':' are shown and accepted as they are on disk; they stay the
// same when an editor saves the script anew (a new file in its place).
TEST_F(MenuNamesTest, NamesAreShownAndAcceptedAsOnDisk) {
  const std::vector<std::string> names = {
      "\xD0\xA1\xD0\xB6\xD0\xB0\xD1\x82\xD1\x8C",                     // Сжать
      "\xCE\xA3\xCF\x84\xCE\xB5\xCE\xAF\xCE\xBB\xCE\xB5",             // Στείλε
      "\xE7\x94\xBB\xE5\x83\x8F\xE3\x82\x92\xE5\x9C\xA7\xE7\xB8\xAE", // 画像を圧縮
      "zip \xF0\x9F\x93\xA6",                                          // zip and a package sign
      "a:b",
      "Caf\xC3\xA9 au lait",                                           // Mac Roman: kept so
      "An encoder name longer than thirty-one characters",
  };
  for (const std::string &name : names)
    Recorder(name);
  std::set<std::string> want;
  for (const std::string &name : names)
    want.insert("Quillomat/" + name);
  EXPECT_EQ(MenuLines(), want);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenedWith(name), name);
    EXPECT_EQ(OpenedWith("Quillomat/" + name), name);
  }
  // Saved anew: another file (another inode) under the same name.
  const fs::path saved = scripts / "Encoders" / names[2];
  const fs::path fresh = tmp.path() / "fresh";
  fs::copy_file(saved, fresh);
  fs::rename(fresh, saved);
  EXPECT_EQ(MenuLines(), want);
  EXPECT_EQ(OpenedWith(names[2]), names[2]);
}

// A name stored decomposed on disk (e and a combining acute accent) is
// shown so and found when typed either way; so is one stored precomposed.
TEST_F(MenuNamesTest, EitherNormalisationFindsTheEntry) {
  const std::string decomposed = "Re\xCC\x81sume\xCC\x81";  // Résumé, NFD
  const std::string composed = "R\xC3\xA9sum\xC3\xA9";       // Résumé, NFC
  const std::string otherDecomposed = "Nai\xCC\x88ve";      // Naïve, NFD
  const std::string otherComposed = "Na\xC3\xAFve";         // Naïve, NFC
  Recorder(decomposed);
  Recorder(otherComposed);
  EXPECT_EQ(MenuLines(), (std::set<std::string>{"Quillomat/" + decomposed, "Quillomat/" + otherComposed}));
  for (const std::string &typed : {decomposed, composed})
    EXPECT_EQ(OpenedWith(typed), decomposed) << typed;
  for (const std::string &typed : {otherDecomposed, otherComposed})
    EXPECT_EQ(OpenedWith(typed), otherComposed) << typed;
}

// Entries of one name in several folders are listed by their place in the
// Encoders folder, in the catalog's order (their command IDs follow it),
// and open takes that place as well as the name and NAME#N.
TEST_F(MenuNamesTest, SameNamedEntriesAreToldApartByTheirPlace) {
  Recorder("sub1/Dup");
  Recorder("sub2/Dup");
  Recorder("sub2/Solo");
  qltest::HostOutcome r = Run({"menu", doc.string()});
  EXPECT_EQ(r.out, "Quillomat/sub1/Dup\nQuillomat/sub2/Dup\nQuillomat/Solo\n") << r.err;
  r = Run({"menu", "--json", doc.string()});
  const size_t first = r.out.find("{\"name\": \"Dup\", \"commandID\": ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"name\": \"Dup\", \"commandID\": ", first + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"path\": \"" + (scripts / "Encoders/sub2/Dup").string() + "\"}"), std::string::npos)
      << r.out;
  const struct {
    const char *typed, *ran;
  } cases[] = {
      {"sub2/Dup", "sub2/Dup"}, {"Quillomat/sub1/Dup", "sub1/Dup"}, {"Dup", "sub1/Dup"},
      {"Dup#2", "sub2/Dup"},    {"Quillomat/Dup#2", "sub2/Dup"},    {"sub2/Solo", "sub2/Solo"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(OpenedWith(c.typed), c.ran) << c.typed;
}

} // namespace

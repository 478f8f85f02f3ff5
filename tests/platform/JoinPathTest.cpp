// JoinPath, the one path join of the platform's files: one slash between a
// folder and a name, never two, whatever the folder ends with.
#include <gtest/gtest.h>

#include "platform/posix/Posix.h"

namespace {

TEST(JoinPath, PutsExactlyOneSlashBetween) {
  struct Case {
    const char *dir, *name, *want;
  };
  const Case cases[] = {
      {"/", "a", "/a"},           // the root
      {"/x", "a", "/x/a"},        // a folder
      {"/x/", "a", "/x/a"},       // a folder given with its slash
      {"", "a", "/a"},            // no folder: the root
      {"/x", "", "/x/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
    EXPECT_EQ(ql::platform::posix::JoinPath(c.dir, c.name), c.want);
  }
}

} // namespace

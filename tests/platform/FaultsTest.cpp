// The fault seam: every manager's site fails exactly its n-th call from
// when it was armed, with the given error, once; counts restart on arming;
// unknown names and an error of 0 are refused; PlatformResetForTest
// disarms everything.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>

#include "platform/corefoundation/CoreFoundation.h"
#include "platform/files/Forks.h"
#include "platform/memory/Memory.h"
#include "platform/testing/PlatformTesting.h"
#include "platform/text/TextEncoding.h"
#include "support/TestSupport.h"

namespace {

// One call through a site: its result, noErr when it went through.
struct Site {
  const char *name;
  SInt32 error;
  std::function<OSErr()> call;
};

OSErr AllocateOnce() {
  Handle h = NewHandle(8);
  OSErr e = h == nullptr ? MemError() : noErr;
  DisposeHandle(h);
  return e;
}

OSErr ConverterOnce() {
  TextToUnicodeInfo info = nullptr;
  OSStatus e = CreateTextToUnicodeInfoByEncoding(kTextEncodingMacRoman, &info);
  if (e == noErr)
    DisposeTextToUnicodeInfo(&info);
  return OSErr(e);
}

OSErr CFObjectOnce() {
  CFStringRef s = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
  if (s == nullptr)
    return memFullErr;
  CFRelease(s);
  return noErr;
}

TEST(Faults, EachSiteFailsItsNthCallOnce) {
  const Site sites[] = {
      {"memory.allocate", -7001, AllocateOnce},
      {"text.converter-create", -7002, ConverterOnce},
      {"corefoundation.create", -7003, CFObjectOnce},
  };
  for (const Site &s : sites) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(PlatformFailCall(s.name, 3, s.error), noErr);
    EXPECT_EQ(s.call(), noErr);
    EXPECT_EQ(s.call(), noErr);
    EXPECT_FALSE(PlatformCallFailed(s.name));
    const OSErr third = s.call();
    // CoreFoundation reports a failed creation as NULL, not as a code.
    EXPECT_EQ(third, std::string(s.name) == "corefoundation.create" ? memFullErr : s.error);
    EXPECT_TRUE(PlatformCallFailed(s.name));
    EXPECT_EQ(s.call(), noErr) << "the site must disarm as it fires";
    EXPECT_GE(PlatformCallCount(s.name), 4u);
    PlatformResetForTest();
    EXPECT_FALSE(PlatformCallFailed(s.name));
    EXPECT_EQ(PlatformCallCount(s.name), 0u);
  }
}

TEST(Faults, ArmingIsChecked) {
  EXPECT_EQ(PlatformFailCall("memory.alocate", 1, memFullErr), paramErr);
  EXPECT_EQ(PlatformFailCall(nullptr, 1, memFullErr), paramErr);
  EXPECT_EQ(PlatformFailCall("memory.allocate", 1, 0), paramErr) << "a failure must have an error";
  EXPECT_EQ(AllocateOnce(), noErr) << "a refused arming arms nothing";
  EXPECT_EQ(PlatformFailCall("memory.allocate", 0, 0), noErr);
  EXPECT_EQ(PlatformCallCount("no.such.site"), 0u);
}

TEST(Faults, SitesAreListedOnceEach) {
  std::set<std::string> names;
  for (UInt32 i = 0; const char *name = PlatformFaultSiteName(i); ++i)
    EXPECT_TRUE(names.insert(name).second) << "two sites named " << name;
  for (const char *wanted : {"memory.allocate", "files.fork-io", "appleevents.call", "text.converter-create",
                             "corefoundation.create"})
    EXPECT_EQ(names.count(wanted), 1u) << wanted;
}

// The sweep over one site finds the failing call, and a call that fails
// cleanly at every point passes it.
TEST(Faults, SweepRunsUntilNothingFires) {
  int calls = 0;
  const int runs = qltest::ForEachFault("memory.allocate", memFullErr,
                                        [&] {
                                          ++calls;
                                          OSErr e = AllocateOnce();
                                          return e != noErr ? e : AllocateOnce();
                                        },
                                        [](OSErr result, bool injected) { EXPECT_EQ(result != noErr, injected); });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(calls, 3);
}

} // namespace

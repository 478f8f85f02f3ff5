// Handle helpers that make handles: maximum sizes, temporary-memory
// fall-back, and what is available.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/PlatformTesting.h"
#include "support/TestSupport.h"
#include "tests/memory/MemoryTesting.h"
#include "toolbox/memory/MemoryToolbox.h"

namespace {

using memtest::Contents;
using memtest::kUnlimited;
using memtest::MakeHandle;
using memtest::MemoryTest;
using memtest::SentinelHandle;
using memtest::ZoneOf;
using memtest::ZoneRoom;

// Zone ids that ZoneOf reports, used to check which zone each handle came from.
constexpr int kApp = kPlatformApplicationZone;
constexpr int kTemp = kPlatformTemporaryZone;

class Handles : public MemoryTest {};

TEST_F(Handles, MaximumHandleSize) {
  struct Case {
    const char *id;
    // ZoneRoom takes the heap's and temporary memory's room in that order.
    SInt64 app, temp; // room in each zone
    Size wanted, reserve;
    Boolean useTemp;
    Size expect;
  } cases[] = {
      {"fits", 1000, 0, 100, 0, false, 100},
      {"cut to what is there", 1000, 0, 5000, 0, false, 1000},
      {"reserve kept", 1000, 0, 5000, 300, false, 700},
      {"reserve kept when it fits exactly", 1000, 0, 700, 300, false, 700},
      {"less than the reserve is there", 100, 0, 5000, 300, false, 0},
      {"wanted plus reserve beyond 32 bits", 1000, 0, INT32_MAX, 10, false, 990},
      {"both at the maximum", 1000, 0, INT32_MAX, INT32_MAX, false, 0},
      {"temporary memory's figure", 0, 500, 1000, 0, true, 500},
      {"temporary memory with reserve", 0, 500, 1000, 100, true, 400},
      {"negative wanted", 1000, 0, -5, 0, false, 0},
      {"negative reserve", 1000, 0, 5000, -5, false, 1000},
  };
  // The result is the wanted size, cut to the room left after the reserve and never below 0: 5000
  // wanted with reserve 300 in 1000 gives 700. INT32_MAX + 10 does not fit 32 bits, yet 1000 - 10
  // = 990 comes back. A negative wanted size gives 0, and a negative reserve counts as none.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ZoneRoom room(c.app, c.temp);
    EXPECT_EQ(GetMaximumHandleSize(c.wanted, c.reserve, false, c.useTemp), c.expect);
    // There are no purgeable blocks here, so the third argument must not change the answer.
    EXPECT_EQ(GetMaximumHandleSize(c.wanted, c.reserve, true, c.useTemp), c.expect);
  }
}

TEST_F(Handles, MaximumHandleSizeCountsPurgeableSpace) {
  Handle purgeable = NewHandle(400);
  ASSERT_NE(purgeable, nullptr);
  HPurge(purgeable);
  ZoneRoom room(600, 0);
  // MaxBlock leaves out the 400 purgeable bytes, while GetMaximumHandleSize counts them: 600 + 400
  // = 1000, so 900 fits and 2000 is cut to 1000.
  EXPECT_EQ(MaxBlock(), 600);
  EXPECT_EQ(GetMaximumHandleSize(900, 0, false, false), 900) << "purgeable bytes count as available";
  EXPECT_EQ(GetMaximumHandleSize(2000, 0, false, false), 1000);
  EXPECT_NE(*purgeable, nullptr) << "asking does not purge";
  // Trying hard purges, and the handle can then really be made.
  Handle h = nullptr;
  Size size = 900;
  // Passing true for the fourth argument purges the purgeable handle to make the 900 bytes.
  ASSERT_EQ(NewMaximumHandle(&h, &size, 0, true, false), noErr);
  EXPECT_EQ(size, 900);
  EXPECT_EQ(*purgeable, nullptr);
  DisposeHandle(h);
  DisposeHandle(purgeable);
}

TEST_F(Handles, NewMaximumHandle) {
  struct Case {
    const char *id;
    SInt64 app, temp;
    Size size, reserve;
    Boolean useTemp;
    OSErr err;
    Size expectSize;
    int zone;
  } cases[] = {
      {"all of it", 1000, 0, 100, 0, false, noErr, 100, kApp},
      {"what is there", 1000, 0, 5000, 0, false, noErr, 1000, kApp},
      {"what the reserve leaves", 1000, 0, 5000, 200, false, noErr, 800, kApp},
      {"from temporary memory", 0, 1000, 5000, 0, true, noErr, 1000, kTemp},
      {"nothing beyond the reserve", 300, 0, 5000, 300, false, memFullErr, 0, 0},
      {"no temporary memory", 1000, 0, 5000, 0, true, memFullErr, 0, 0},
      {"nothing at all", 0, 0, 10, 0, false, memFullErr, 0, 0},
      {"zero asked", 0, 0, 0, 0, false, memFullErr, 0, 0}, // even 0 bytes take a block here
  };
  // A failing call must leave both the handle (still the sentinel) and the size as they were; a
  // successful one returns the size it really made, e.g. 1000 - 200 = 800 when the reserve is
  // kept.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ZoneRoom room(c.app, c.temp);
    Handle h = SentinelHandle();
    Size size = c.size;
    EXPECT_EQ(NewMaximumHandle(&h, &size, c.reserve, false, c.useTemp), c.err);
    if (c.err != noErr) {
      EXPECT_EQ(h, SentinelHandle());
      EXPECT_EQ(size, c.size);
      continue;
    }
    EXPECT_EQ(size, c.expectSize);
    EXPECT_EQ(GetHandleSize(h), c.expectSize);
    EXPECT_EQ(ZoneOf(h), c.zone);
    DisposeHandle(h);
  }
  Size size = 10;
  Handle h = nullptr;
  // Either out-pointer being null is refused with paramErr.
  EXPECT_EQ(NewMaximumHandle(nullptr, &size, 0, false, false), paramErr);
  EXPECT_EQ(NewMaximumHandle(&h, nullptr, 0, false, false), paramErr);
}

TEST_F(Handles, NewMaximumQuantizedHandle) {
  struct Case {
    const char *id;
    SInt64 app, temp;
    UInt32 quantum, count;
    Size reserve;
    Boolean useTemp;
    OSErr err;
    UInt32 expectCount;
    int zone;
  } cases[] = {
      {"992 of 1000 bytes for 62 items", 1000, 0, 16, 100, 0, false, noErr, 62, kApp},
      {"all items fit", 1000, 0, 16, 10, 0, false, noErr, 10, kApp},
      {"reserve first", 1000, 0, 16, 100, 500, false, noErr, 31, kApp},
      {"temporary memory", 0, 1000, 16, 100, 0, true, noErr, 62, kTemp},
      {"temporary memory's figure decides", 5000, 1000, 8, 1000, 0, true, noErr, 125, kTemp},
      {"product beyond 32 bits", 1000, 0, 0x100, 0x01000000, 0, false, noErr, 3, kApp},
      {"quantum not a power of two", 1000, 0, 300, 10, 0, false, noErr, 3, kApp},
      {"not one item", 10, 0, 16, 100, 0, false, memFullErr, 0, 0},
      {"quantum 0", 1000, 0, 0, 100, 0, false, paramErr, 0, 0},
  };
  // The count is cut to the whole items that fit after the reserve: 1000 / 16 = 62 (992 bytes),
  // and (1000 - 500) / 16 = 31. With useTemp only temporary memory's 1000 counts, giving 1000 / 8
  // = 125 even though the heap has 5000. 0x100 * 0x01000000 wraps to 0 in 32 bits, yet the count
  // still comes out as 1000 / 256 = 3. Fewer than one item gives memFullErr and quantum 0 gives
  // paramErr.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ZoneRoom room(c.app, c.temp);
    Handle h = SentinelHandle();
    UInt32 count = c.count;
    EXPECT_EQ(NewMaximumQuantizedHandle(&h, c.quantum, &count, c.reserve, false, c.useTemp), c.err);
    if (c.err != noErr) {
      EXPECT_EQ(h, SentinelHandle());
      EXPECT_EQ(count, c.count);
      continue;
    }
    EXPECT_EQ(count, c.expectCount);
    // The handle's size is exactly count times quantum, with nothing left over.
    EXPECT_EQ(GetHandleSize(h), Size(c.expectCount * c.quantum));
    EXPECT_EQ(ZoneOf(h), c.zone);
    // Only heap handles are checked for zero fill; temporary ones are not.
    if (!c.useTemp) {
      const std::string bytes = Contents(h);
      EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "a heap handle comes cleared";
    }
    DisposeHandle(h);
  }
}

// Makers that try one kind of memory and then the other. Each is run with
// both zones open, with its first choice exhausted, and with both exhausted.
TEST_F(Handles, FallBackBetweenTemporaryMemoryAndHeap) {
  struct Case {
    const char *id;
    int first;
    int second; // -1: no second choice
    bool copies; // the new handle holds the source's bytes
    std::function<OSErr(Handle source, Handle *out)> make;
  };
  const Case cases[] = {
      {"NewAnyHandle", kTemp, kApp, false,
       [](Handle, Handle *out) {
         *out = NewAnyHandle(64);
         return *out ? OSErr(noErr) : OSErr(memFullErr);
       }},
      {"MemAllocHandle", kTemp, kApp, false, [](Handle, Handle *out) { return MemAllocHandle(64, out); }},
      {"PtrToAnyHand", kTemp, kApp, true,
       [](Handle source, Handle *out) { return PtrToAnyHand(*source, out, GetHandleSize(source)); }},
      {"NewTempOrRegularHandle preferring temporary", kTemp, kApp, false,
       [](Handle, Handle *out) { return NewTempOrRegularHandle(64, true, out); }},
      {"NewTempOrRegularHandle preferring the heap", kApp, kTemp, false,
       [](Handle, Handle *out) { return NewTempOrRegularHandle(64, false, out); }},
      {"HandToHandAndAllowTempMem preferring temporary", kTemp, kApp, true,
       [](Handle source, Handle *out) {
         *out = source;
         return HandToHandAndAllowTempMem(out, true);
       }},
      {"HandToHandAndAllowTempMem preferring the heap", kApp, kTemp, true,
       [](Handle source, Handle *out) {
         *out = source;
         return HandToHandAndAllowTempMem(out, false);
       }},
      {"NewHandleMax", kTemp, kApp, false,
       [](Handle, Handle *out) {
         *out = NewHandleMax(64, 0, nullptr);
         return *out ? OSErr(noErr) : OSErr(memFullErr);
       }},
      {"NewHandleTemp", kTemp, -1, false, [](Handle, Handle *out) { return NewHandleTemp(64, out); }},
      {"PtrToTempHand", kTemp, -1, true,
       [](Handle source, Handle *out) { return PtrToTempHand(*source, out, GetHandleSize(source)); }},
      {"HandToTempHand", kTemp, -1, true,
       [](Handle source, Handle *out) {
         *out = source;
         return HandToTempHand(out);
       }},
  };
  const std::string text(64, 'q');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    Handle source = MakeHandle(text);
    ASSERT_NE(source, nullptr);
    // closed counts how many choices are closed: 0 leaves both open, 1 closes the first choice, 2
    // closes both.
    for (int closed = 0; closed < 3; ++closed) { // nothing, the first choice, both
      SCOPED_TRACE(closed == 0 ? "both open" : closed == 1 ? "first choice exhausted" : "both exhausted");
      // Live handles are counted before the call, so a maker that fails but leaves a handle behind
      // shows up below.
      const SInt32 handles = PlatformLiveHandleCount();
      // A zone is given 0 room when both are closed, or when it is the first choice and only that
      // is closed. For makers with no second choice, closing the first already means memFullErr.
      ZoneRoom room(closed == 2 || (closed == 1 && c.first == kApp) ? 0 : kUnlimited,
                    closed == 2 || (closed == 1 && c.first == kTemp) ? 0 : kUnlimited);
      Handle h = nullptr;
      const OSErr err = c.make(source, &h);
      // Closing the first choice expects the handle from the second; with second at -1 it expects
      // nothing.
      const int expectZone = closed == 0 ? c.first : closed == 1 ? c.second : -1;
      if (expectZone < 0) {
        EXPECT_EQ(err, memFullErr);
        EXPECT_EQ(PlatformLiveHandleCount(), handles) << "nothing made, nothing leaked";
        continue;
      }
      ASSERT_EQ(err, noErr);
      ASSERT_NE(h, nullptr);
      // Copying makers get the source in *out, so this checks that a new handle replaced it.
      ASSERT_NE(h, source);
      EXPECT_EQ(ZoneOf(h), expectZone);
      EXPECT_EQ(GetHandleSize(h), 64);
      if (c.copies) {
        EXPECT_EQ(Contents(h), text);
      }
      DisposeHandle(h);
    }
    EXPECT_EQ(Contents(source), text) << "the source is never disposed of or changed";
    DisposeHandle(source);
  }
}

// Unlike the makers that keep the sentinel, a failing NewTempOrRegularHandle stores nullptr from
// its last attempt, whichever zone it preferred.
TEST_F(Handles, NewTempOrRegularHandleAlwaysStoresTheLastAttempt) {
  ZoneRoom room(0, 0);
  Handle h = SentinelHandle();
  EXPECT_EQ(NewTempOrRegularHandle(16, false, &h), memFullErr);
  EXPECT_EQ(h, nullptr);
  h = SentinelHandle();
  EXPECT_EQ(NewTempOrRegularHandle(16, true, &h), memFullErr);
  EXPECT_EQ(h, nullptr);
  // A null out-pointer is refused with paramErr.
  EXPECT_EQ(NewTempOrRegularHandle(16, true, nullptr), paramErr);
}

TEST_F(Handles, NewHandleTempOrLess) {
  struct Case {
    const char *id;
    SInt64 temp;
    UInt32 count;
    uint32_t sizes[3];
    OSErr err;
    Size expectSize;
  } cases[] = {
      {"first fits", 1000, 3, {500, 100, 0}, noErr, 500},
      {"only the second fits", 1000, 3, {5000, 100, 0}, noErr, 100},
      {"both fail, then 0", 50, 3, {5000, 100, 0}, paramErr, 0},
      {"all fail", 50, 2, {5000, 100, 0}, memFullErr, 0},
      {"0 before anything", 1000, 2, {0, 100, 0}, paramErr, 0},
      {"count 0", 1000, 0, {100, 0, 0}, paramErr, 0},
      {"a size no block can have is skipped", 1000, 2, {0x80000000u, 100, 0}, noErr, 100},
      {"count stops before the 0", 1000, 1, {100, 0, 0}, noErr, 100},
  };
  // Sizes are tried in order, at most count of them, and every handle comes from temporary memory.
  // A 0 reached before a fit gives paramErr, as does count 0. If all fail, the result is
  // memFullErr. 0x80000000 is too large for any block and is skipped.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ZoneRoom room(kUnlimited, c.temp);
    Handle h = SentinelHandle();
    Size size = -7;
    EXPECT_EQ(NewHandleTempOrLess(&h, &size, c.count, c.sizes[0], c.sizes[1], c.sizes[2]), c.err);
    // A failing call keeps both the sentinel handle and the -7 size.
    if (c.err != noErr) {
      EXPECT_EQ(h, SentinelHandle());
      EXPECT_EQ(size, -7);
      continue;
    }
    EXPECT_EQ(size, c.expectSize);
    EXPECT_EQ(GetHandleSize(h), c.expectSize);
    EXPECT_EQ(ZoneOf(h), kTemp);
    DisposeHandle(h);
  }
  Handle h = nullptr;
  // The size pointer may be null.
  ASSERT_EQ(NewHandleTempOrLess(&h, nullptr, 1, uint32_t(8)), noErr);
  DisposeHandle(h);
  EXPECT_EQ(NewHandleTempOrLess(nullptr, nullptr, 1, uint32_t(8)), paramErr);
}

TEST_F(Handles, NewHandleMax) {
  struct Case {
    const char *id;
    SInt64 app, temp;
    Size size, reserve;
    int zone; // -1: no handle
    Size expectSize;
  } cases[] = {
      {"temporary memory has room", 1000, 1000, 100, 50, kTemp, 100},
      {"only the heap has room", 1000, 120, 100, 50, kApp, 100},
      {"neither: all of temporary memory", 300, 500, 1000, 0, kTemp, 500},
      {"neither: all of the heap", 500, 300, 1000, 0, kApp, 500},
      {"reserve not kept when short", 140, 0, 100, 50, kApp, 140},
      {"both exhausted", 0, 0, 100, 0, -1, 0},
  };
  // Each zone is asked for size plus reserve, temporary memory first: 120 < 100 + 50, so the heap
  // serves. If neither has that much, the larger zone gives all its room, e.g. 500 from temporary
  // memory over the heap's 300. 140 < 150 in the heap alone, so all 140 bytes are handed out.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ZoneRoom room(c.app, c.temp);
    Size size = -7;
    Handle h = NewHandleMax(c.size, c.reserve, &size);
    if (c.zone < 0) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(size, c.expectSize);
    EXPECT_EQ(GetHandleSize(h), c.expectSize);
    EXPECT_EQ(ZoneOf(h), c.zone);
    DisposeHandle(h);
  }
  // A negative size gives no handle.
  EXPECT_EQ(NewHandleMax(-1, 0, nullptr), nullptr);
}

TEST_F(Handles, AvailabilityQuestions) {
  struct Case {
    const char *id;
    SInt64 app, temp;
    Size size;
    Boolean noTemp, tempOnly, tempFirst;
    Boolean expect;
  } cases[] = {
      {"heap has it", 1000, 0, 500, false, false, false, true},
      {"temporary memory makes up", 100, 1000, 500, false, false, false, true},
      {"no temporary memory wanted", 100, 1000, 500, true, false, false, false},
      {"temporary first has it", 0, 1000, 500, false, false, true, true},
      {"temporary first, heap makes up", 1000, 0, 500, false, false, true, true},
      {"temporary only", 1000, 0, 500, false, true, true, false},
      {"no temp overrides temp first", 1000, 0, 500, true, true, true, true},
      {"neither", 100, 100, 500, false, false, false, false},
  };
  // noTemp wins over tempOnly and tempFirst, so only the heap is asked and its 1000 bytes answer
  // yes. tempOnly with no temporary room answers no even though the heap has 1000.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ZoneRoom room(c.app, c.temp);
    EXPECT_EQ(IsMemoryAvailableAfterTryingHard(c.size, c.noTemp, c.tempOnly, c.tempFirst), c.expect);
  }
  ZoneRoom room(1000, 0);
  // With 1000 bytes of heap room, 1000 is available and 1001 is not.
  EXPECT_TRUE(IsMemoryAvailable(1000));
  EXPECT_FALSE(IsMemoryAvailable(1001));
}

} // namespace

// Handle helpers that change handles: purging, copies, resizing, item
// arrays, and what each does when memory runs out.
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
using memtest::ZoneOf;
using memtest::ZoneRoom;

// Zone id that ZoneOf reports for a handle in temporary memory; the copies made by HandToTempHand
// are checked against it.
constexpr int kTemp = kPlatformTemporaryZone;

class HandleEdits : public MemoryTest {};

TEST_F(HandleEdits, CompactAndPurgeHeapPurgesOnlyWhatMayGo) {
  Handle purgeable = NewHandle(300);
  Handle lockedPurgeable = NewHandle(200);
  Handle kept = NewHandle(100);
  HPurge(purgeable);
  HPurge(lockedPurgeable);
  HLock(lockedPurgeable);
  ZoneRoom room(1000, 0);
  // 1300 is the 1000 bytes of room plus the 300 bytes of the one handle that is both purgeable and
  // unlocked; the locked purgeable handle and the plain one add nothing.
  EXPECT_EQ(CompactAndPurgeHeap(), 1300);
  EXPECT_EQ(*purgeable, nullptr);
  EXPECT_NE(*lockedPurgeable, nullptr);
  EXPECT_NE(*kept, nullptr);
  DisposeHandle(purgeable);
  DisposeHandle(lockedPurgeable);
  DisposeHandle(kept);
}

TEST_F(HandleEdits, HandToTempHandKeepsTheOriginal) {
  Handle original = MakeHandle("payload");
  Handle h = original;
  // On success the call puts a new temporary-memory handle in h and leaves the one it was given
  // untouched.
  ASSERT_EQ(HandToTempHand(&h), noErr);
  ASSERT_NE(h, original);
  EXPECT_EQ(ZoneOf(h), kTemp);
  EXPECT_EQ(Contents(h), "payload");
  EXPECT_EQ(Contents(original), "payload");
  DisposeHandle(h);
  {
    // Temporary memory is closed while the heap stays open, so the copy fails and h must still
    // name the original.
    ZoneRoom room(kUnlimited, 0);
    h = original;
    EXPECT_EQ(HandToTempHand(&h), memFullErr);
    EXPECT_EQ(h, original);
  }
  Handle none = nullptr;
  // A null pointer and a pointer to a null handle are both refused with paramErr, whichever zone
  // HandToHandAndAllowTempMem would prefer.
  EXPECT_EQ(HandToTempHand(nullptr), paramErr);
  EXPECT_EQ(HandToTempHand(&none), paramErr);
  EXPECT_EQ(HandToHandAndAllowTempMem(&none, true), paramErr);
  EXPECT_EQ(HandToHandAndAllowTempMem(nullptr, false), paramErr);
  DisposeHandle(original);
}

TEST_F(HandleEdits, HandToXHand) {
  struct Case {
    const char *id;
    const char *source;
    const char *destination;
    bool emptied; // destination purged before the copy
  } cases[] = {
      {"same size", "abcd", "wxyz", false},
      {"grows", "abcdefgh", "xy", false},
      {"shrinks", "ab", "wxyz", false},
      {"empty source", "", "wxyz", false},
      {"emptied destination", "abc", "xyz", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    Handle src = MakeHandle(c.source);
    Handle dst = MakeHandle(c.destination);
    // Emptying leaves dst with no storage, so this case checks that the copy builds fresh storage
    // for it.
    if (c.emptied)
      EmptyHandle(dst);
    // dst takes the source's length and bytes whether it grows, shrinks or starts empty; src is
    // only read.
    ASSERT_EQ(HandToXHand(src, dst), noErr);
    EXPECT_EQ(Contents(dst), c.source);
    EXPECT_EQ(Contents(src), c.source);
    DisposeHandle(src);
    DisposeHandle(dst);
  }
  // A destination that cannot grow is left as it was.
  Handle src = MakeHandle(std::string(4096, 's'));
  Handle dst = MakeHandle("keep");
  // Locking keeps dst from growing to 4096 bytes here, so the copy must fail and leave its four
  // bytes as they were.
  HLock(dst);
  EXPECT_EQ(HandToXHand(src, dst), memFullErr);
  EXPECT_EQ(Contents(dst), "keep");
  EXPECT_EQ(HandToXHand(nullptr, dst), paramErr);
  EXPECT_EQ(HandToXHand(src, nullptr), paramErr);
  DisposeHandle(src);
  DisposeHandle(dst);
}

TEST_F(HandleEdits, AdjustHandleSize) {
  struct Case {
    const char *id;
    Size delta;
    Boolean clearNew;
    OSErr err;
    std::string after; // '#' marks bytes that must be zero, '?' any byte
  } cases[] = {
      {"grow and clear", 4, true, noErr, "abcdefgh####"},
      {"grow without clearing", 4, false, noErr, "abcdefgh????"},
      {"no change", 0, true, noErr, "abcdefgh"},
      {"shrink clears nothing", -3, true, noErr, "abcde"},
      {"to nothing", -8, true, noErr, ""},
      {"below nothing", -9, true, memFullErr, "abcdefgh"},
      {"beyond the largest block", INT32_MAX, true, memFullErr, "abcdefgh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Bytes past the end already hold something, so a missing clear shows.
    Handle h = MakeHandle("abcdefgh\xEE\xEE\xEE\xEE");
    SetHandleSize(h, 8);
    // -7 is a marker: it survives only if a failing call never writes the old size.
    Size old = -7;
    // 8 - 9 would give a negative size and 8 + INT32_MAX does not fit a 32-bit Size; both are
    // refused with memFullErr and leave the eight bytes as they were.
    EXPECT_EQ(AdjustHandleSize(h, c.delta, c.clearNew, &old), c.err);
    EXPECT_EQ(old, c.err == noErr ? 8 : -7);
    const std::string got = Contents(h);
    // Asserting the length first keeps the indexing of c.after below in range.
    ASSERT_EQ(got.size(), c.after.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (c.after[i] == '#') {
        EXPECT_EQ(got[i], '\0') << "byte " << i;
      } else if (c.after[i] != '?') {
        EXPECT_EQ(got[i], c.after[i]) << "byte " << i;
      }
    }
    DisposeHandle(h);
  }
  // The old-size pointer may be null; FaultSweeps also passes null with a real handle.
  EXPECT_EQ(AdjustHandleSize(nullptr, 4, true, nullptr), nilHandleErr);
}

TEST_F(HandleEdits, GrowingLockedAndUnlockedHandles) {
  // Growth is forced to move blocks, so a locked handle cannot grow at all while an unlocked one
  // must get a new master pointer.
  PlatformSetAlwaysMoveOnGrowth(true);
  Handle h = MakeHandle("contents");
  // Returns the state from before the lock; HSetState with it below unlocks the handle again.
  SignedByte before = HGetStateAndLock(h);
  EXPECT_EQ(before & kHandleLockedMask, 0);
  EXPECT_NE(HGetState(h) & kHandleLockedMask, 0);
  Ptr block = *h;
  Size old = -7;
  EXPECT_EQ(AdjustHandleSize(h, 1 << 20, true, &old), memFullErr);
  EXPECT_EQ(*h, block) << "a locked handle never moves";
  EXPECT_EQ(old, -7);
  EXPECT_EQ(Contents(h), "contents");
  HSetState(h, before);
  ASSERT_EQ(AdjustHandleSize(h, 1 << 20, true, &old), noErr);
  EXPECT_EQ(old, 8);
  EXPECT_NE(*h, block) << "an unlocked handle may move";
  // Only the first 8 bytes are compared, because Contents would also return the 1 MiB of new
  // zeroed bytes.
  EXPECT_EQ(std::string(*h, 8), "contents");
  EXPECT_EQ(GetHandleSize(h), 8 + (1 << 20));
  DisposeHandle(h);
}

TEST_F(HandleEdits, ItemsInAHandle) {
  // With 2-byte items, "ABCDEFGH" holds 4 items. The kBig rows check that the byte offset index *
  // 2 is not wrapped: a huge index must append or remove nothing rather than acting at offset 0,
  // and a count of kBig (2^32 bytes) must fail without changing the handle.
  constexpr UInt32 kBig = 0x80000000u; // index * 2 wraps 32 bits
  struct Case {
    const char *id;
    bool add;
    UInt32 index, count;
    const char *items;
    OSErr err;
    const char *after;
  } cases[] = {
      {"insert at the front", true, 0, 1, "12", noErr, "12ABCDEFGH"},
      {"insert inside", true, 2, 2, "1234", noErr, "ABCD1234EFGH"},
      {"insert at the end", true, 4, 1, "12", noErr, "ABCDEFGH12"},
      {"index past the end appends", true, 99, 1, "12", noErr, "ABCDEFGH12"},
      {"huge index appends", true, kBig, 1, "12", noErr, "ABCDEFGH12"},
      {"insert nothing", true, 1, 0, "", noErr, "ABCDEFGH"},
      {"more than a block can hold", true, 0, kBig, "12", memFullErr, "ABCDEFGH"},
      {"remove one", false, 1, 1, nullptr, noErr, "ABEFGH"},
      {"remove the last", false, 3, 1, nullptr, noErr, "ABCDEF"},
      {"remove past the end is clipped", false, 2, 5, nullptr, noErr, "ABCD"},
      {"remove everything", false, 0, 0xFFFFFFFFu, nullptr, noErr, ""},
      {"index at the end removes nothing", false, 4, 1, nullptr, noErr, "ABCDEFGH"},
      {"huge index removes nothing", false, kBig, 1, nullptr, noErr, "ABCDEFGH"},
      {"remove nothing", false, 1, 0, nullptr, noErr, "ABCDEFGH"},
  };
  // Removal clips the count to the items left: index 2 with count 5 removes only the last 2 items,
  // so "ABCD" remains.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    Handle h = MakeHandle("ABCDEFGH");
    const OSErr err = c.add ? AddItemsToHandle(h, 2, c.index, c.count, c.items)
                            : RemoveItemsFromHandle(h, 2, c.index, c.count);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(Contents(h), c.after);
    DisposeHandle(h);
  }
  // Items taken from the handle itself, which moves as it grows.
  PlatformSetAlwaysMoveOnGrowth(true);
  Handle h = MakeHandle("ABCDEFGH");
  // Three items from byte 2 are inserted at item 1: "AB" + "CDEFGH" + "CDEFGH". The inserted bytes
  // must be the original ones even though the source lies inside the block that moves as it grows.
  ASSERT_EQ(AddItemsToHandle(h, 2, 1, 3, *h + 2), noErr);
  EXPECT_EQ(Contents(h), "ABCDEFGHCDEFGH");
  DisposeHandle(h);
  EXPECT_EQ(AddItemsToHandle(nullptr, 2, 0, 1, "12"), nilHandleErr);
  EXPECT_EQ(RemoveItemsFromHandle(nullptr, 2, 0, 1), nilHandleErr);
}

// Every function that allocates either succeeds or reports memFullErr, and
// leaks nothing, whichever allocation fails.
TEST_F(HandleEdits, FaultSweeps) {
  struct Case {
    const char *id;
    std::function<OSErr()> body;
  };
  // Takes the handle's address: the call that fills it runs first.
  auto disposeIf = [](OSErr err, Handle *h) {
    if (err == noErr)
      DisposeHandle(*h);
    // err is returned unchanged, so the sweep judges the call that was made.
    return err;
  };
  const Case cases[] = {
      {"NewMaximumHandle",
       [&] {
         Handle h = nullptr;
         Size size = 100;
         return disposeIf(NewMaximumHandle(&h, &size, 10, true, true), &h);
       }},
      {"NewMaximumQuantizedHandle",
       [&] {
         Handle h = nullptr;
         UInt32 count = 10;
         return disposeIf(NewMaximumQuantizedHandle(&h, 8, &count, 0, false, false), &h);
       }},
      {"NewHandleTempOrLess",
       [&] {
         Handle h = nullptr;
         return disposeIf(NewHandleTempOrLess(&h, nullptr, 3, uint32_t(300), uint32_t(200), uint32_t(100)), &h);
       }},
      {"MemAllocHandle",
       [&] {
         Handle h = nullptr;
         return disposeIf(MemAllocHandle(50, &h), &h);
       }},
      {"PtrToAnyHand",
       [&] {
         Handle h = nullptr;
         return disposeIf(PtrToAnyHand("abc", &h, 3), &h);
       }},
      {"PtrToTempHand",
       [&] {
         Handle h = nullptr;
         return disposeIf(PtrToTempHand("abc", &h, 3), &h);
       }},
      {"HandToHandAndAllowTempMem",
       [&] {
         Handle src = MakeHandle("copy me");
         // MakeHandle may be the allocation that fails; reporting memFullErr keeps that an allowed
         // outcome.
         if (src == nullptr)
           return OSErr(memFullErr);
         Handle h = src;
         OSErr err = HandToHandAndAllowTempMem(&h, true);
         if (err == noErr && h == src)
           err = -1; // must be a new handle
         disposeIf(err, &h);
         DisposeHandle(src);
         return err;
       }},
      {"HandToXHand and AdjustHandleSize",
       [&] {
         Handle a = MakeHandle(std::string(100, 'a'));
         Handle b = MakeHandle("b");
         // After copying 100 'a' bytes into b and growing b by 1000, b must be 1100 bytes long and
         // start with a's bytes.
         OSErr err = a && b ? HandToXHand(a, b) : OSErr(memFullErr);
         if (err == noErr)
           err = AdjustHandleSize(b, 1000, true, nullptr);
         if (err == noErr && (GetHandleSize(b) != 1100 || std::memcmp(*b, *a, 100) != 0))
           err = -1;
         DisposeHandle(a);
         DisposeHandle(b);
         return err;
       }},
      {"AddItemsToHandle",
       [&] {
         Handle h = MakeHandle("ABCD");
         if (h == nullptr)
           return OSErr(memFullErr);
         OSErr err = noErr;
         // Six rounds each insert 100 four-byte items after "ABCD", 601 items in all; removing 600
         // from item 1 must leave "ABCD". The loop stops at the first error.
         for (int i = 0; i < 6 && err == noErr; ++i)
           err = AddItemsToHandle(h, 4, 1, 100, std::string(400, 'x').data());
         if (err == noErr)
           err = RemoveItemsFromHandle(h, 4, 1, 600);
         if (err == noErr && Contents(h) != "ABCD")
           err = -1;
         DisposeHandle(h);
         return err;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Forcing growth to move blocks makes each growth need a new block, so growth is among the
    // allocations the sweep can fail.
    PlatformSetAlwaysMoveOnGrowth(true);
    // The callback gets each run's result and whether an allocation was made to fail in it: such
    // runs may still succeed or report memFullErr, while a run with no failure must succeed.
    qltest::ForEachAllocFailure(c.body, [](OSErr result, bool injected) {
      if (injected) {
        EXPECT_TRUE(result == noErr || result == memFullErr) << result;
      } else {
        EXPECT_EQ(result, noErr);
      }
    });
  }
}

} // namespace

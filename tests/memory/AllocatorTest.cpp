// Allocators: the standard selectors, caller records, the fixed-size block
// pool, temporary pointers and the zone look-ups.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/PlatformTesting.h"
#include "support/TestSupport.h"
#include "tests/memory/MemoryTesting.h"
#include "toolbox/memory/MemoryToolbox.h"

namespace {

using memtest::MemoryTest;
using memtest::SentinelPtr;
using memtest::ZoneRoom;

// No members of its own: every test gets the zone set-up and checks of MemoryTest.
class Allocators : public MemoryTest {};

// True when each of the first N bytes at P is zero; an N of zero gives true.
bool AllZero(const void *p, size_t n) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0)
      return false;
  return true;
}

// The table gives each standard selector's answer to an allocation and to releasing NULL: the
// system selectors refuse allocation yet accept a NULL release, the resident and contiguous ones
// refuse both.
TEST_F(Allocators, StandardSelectors) {
  struct Case {
    const char *id;
    MemAllocatorRef ref;
    OSStatus allocErr;
    OSStatus freeErr; // of releasing NULL
  } cases[] = {
      {"default", kDefaultMemAllocator, noErr, noErr},
      {"temporary", kTempMemAllocator, noErr, noErr},
      {"system", kSystemMemAllocator, featureUnsupported, noErr},
      {"pageable system", kPageableSystemMemAllocator, featureUnsupported, noErr},
      {"resident", kResidentMemAllocator, featureUnsupported, featureUnsupported},
      {"physically contiguous", kPhysicallyContiguousMemAllocator, featureUnsupported, featureUnsupported},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    for (OptionBits flags : {OptionBits(0), OptionBits(kMemAllocateClear)}) {
      // A used block of the same size first, so that a missing clear shows.
      Ptr dirty = nullptr;
      // Only for the selectors that allocate: a 256-byte block filled with 0xEE and released, so a
      // clearing allocation that reused it without clearing would show 0xEE.
      if (MemAllocate(c.ref, 0, 256, &dirty) == noErr) {
        std::memset(dirty, 0xEE, 256);
        EXPECT_EQ(MemFree(c.ref, 0, dirty), noErr);
      }
      // The slot starts at SentinelPtr() rather than null, so the null check below proves that a
      // failing call wrote the slot itself.
      Ptr block = SentinelPtr();
      EXPECT_EQ(MemAllocate(c.ref, flags, 256, &block), c.allocErr);
      if (c.allocErr != noErr) {
        EXPECT_EQ(block, nullptr) << "a failed allocation leaves the block null";
        continue;
      }
      ASSERT_NE(block, nullptr);
      if (flags & kMemAllocateClear) {
        EXPECT_TRUE(AllZero(block, 256));
      }
      std::memset(block, 0x11, 256); // the caller owns every byte
      // Released with the same flags it was allocated with, kMemAllocateClear included.
      EXPECT_EQ(MemFree(c.ref, flags, block), noErr);
    }
    EXPECT_EQ(MemFree(c.ref, 0, nullptr), c.freeErr);
  }
}

TEST_F(Allocators, WhereStandardBlocksComeFrom) {
  {
    // With no temporary room the temporary selector fails and the default one still works, so the
    // second ZoneRoom argument limits the temporary zone and the first the default one; the next
    // block checks the reverse.
    ZoneRoom room(memtest::kUnlimited, 0);
    Ptr block = SentinelPtr();
    EXPECT_EQ(MemAllocate(kTempMemAllocator, 0, 16, &block), memFullErr);
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(MemAllocate(kDefaultMemAllocator, 0, 16, &block), noErr);
    EXPECT_EQ(MemFree(kDefaultMemAllocator, 0, block), noErr);
  }
  {
    ZoneRoom room(0, memtest::kUnlimited);
    Ptr block = SentinelPtr();
    EXPECT_EQ(MemAllocate(kDefaultMemAllocator, kMemAllocateClear, 16, &block), memFullErr);
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(MemAllocate(kTempMemAllocator, 0, 16, &block), noErr);
    EXPECT_EQ(MemFree(kTempMemAllocator, 0, block), noErr);
  }
  // Sizes a block cannot have.
  for (MemAllocatorRef ref : {kDefaultMemAllocator, kTempMemAllocator}) {
    Ptr block = SentinelPtr();
    // 0x80000000 bytes (2 GiB) is refused with memFullErr by both selectors, leaving the slot
    // null.
    EXPECT_EQ(MemAllocate(ref, 0, 0x80000000u, &block), memFullErr);
    EXPECT_EQ(block, nullptr);
  }
  // A null result slot is a parameter error, not an out-of-memory one.
  EXPECT_EQ(MemAllocate(kDefaultMemAllocator, 0, 16, nullptr), paramErr);
  // Small negative values beyond the selectors are no allocator at all.
  for (intptr_t bad : {intptr_t(-6), intptr_t(-4096)}) {
    Ptr block = SentinelPtr();
    // Both -6 and -4096 are refused with paramErr, for allocation and for releasing NULL alike.
    EXPECT_EQ(MemAllocate(reinterpret_cast<MemAllocatorRef>(bad), 0, 16, &block), paramErr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(MemFree(reinterpret_cast<MemAllocatorRef>(bad), 0, nullptr), paramErr);
  }
}

// A caller allocator record sees the reference as passed, its refCon, the
// flags and the size; its errors come back unchanged.
struct Recorder {
  // Its refCon is set to the Recorder itself, which is how the two callbacks below find these
  // fields.
  MemAllocator record;
  MemAllocatorRef seenRef = nullptr;
  void *seenRefCon = nullptr;
  OptionBits seenFlags = 0;
  ByteCount seenSize = 0;
  Ptr seenBlock = nullptr;
  OSStatus answer = noErr;
  // The block both callbacks deal in; the test asks for 24 of its 32 bytes.
  char storage[32];
};

OSStatus RecordingAllocate(MemAllocatorRef ref, void *refCon, OptionBits flags, ByteCount size, Ptr *out) {
  auto *r = static_cast<Recorder *>(refCon);
  r->seenRef = ref;
  r->seenRefCon = refCon;
  r->seenFlags = flags;
  r->seenSize = size;
  if (r->answer != noErr) {
    *out = r->storage; // even a failing allocator's slot must not reach the caller
    return r->answer;
  }
  *out = r->storage;
  return noErr;
}

// Records the reference, flags and block, and returns the same answer as allocation does.
OSStatus RecordingFree(MemAllocatorRef ref, void *refCon, OptionBits flags, Ptr block) {
  auto *r = static_cast<Recorder *>(refCon);
  r->seenRef = ref;
  r->seenFlags = flags;
  r->seenBlock = block;
  return r->answer;
}

TEST_F(Allocators, CallerRecord) {
  Recorder r;
  // The callbacks in the record's first two slots, with &r as the refCon they receive.
  r.record = {RecordingAllocate, RecordingFree, &r};
  Ptr block = nullptr;
  // Flags 7 and later 3 mean nothing to the record; they only show the flags reach the callbacks
  // unchanged.
  ASSERT_EQ(MemAllocate(&r.record, 7, 24, &block), noErr);
  EXPECT_EQ(block, r.storage);
  EXPECT_EQ(r.seenRef, &r.record);
  EXPECT_EQ(r.seenRefCon, &r);
  EXPECT_EQ(r.seenFlags, 7u);
  EXPECT_EQ(r.seenSize, 24u);
  EXPECT_EQ(MemFree(&r.record, 3, block), noErr);
  EXPECT_EQ(r.seenBlock, r.storage);
  EXPECT_EQ(r.seenFlags, 3u);

  // A made-up status, so the test can see that MemAllocate and MemFree pass a caller's error on as
  // it is.
  r.answer = -12345;
  block = SentinelPtr();
  EXPECT_EQ(MemAllocate(&r.record, 0, 24, &block), -12345);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(MemFree(&r.record, 0, r.storage), -12345);
}

// The table shows the rules: a block size under 4 (0 included) becomes 4, any other is kept, odd
// ones too, and 0 blocks per chunk becomes 1024.
TEST_F(Allocators, PoolSizeRules) {
  struct Case {
    const char *id;
    ByteCount blockSize;
    ItemCount blocksPerChunk;
    UInt32 expectBlockSize;
    UInt32 expectBlocksPerChunk;
  } cases[] = {
      {"size 1 becomes 4", 1, 8, 4, 8},  {"size 2 becomes 4", 2, 8, 4, 8},
      {"size 3 becomes 4", 3, 8, 4, 8},  {"size 0 becomes 4", 0, 8, 4, 8},
      {"size 4 kept", 4, 8, 4, 8},       {"odd size kept", 13, 8, 13, 8},
      {"48 kept", 48, 8, 48, 8},         {"chunk 0 becomes 1024", 16, 0, 16, 1024},
      {"chunk 1 kept", 16, 1, 16, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    FixedSizeBlockMemAllocator *pool = nullptr;
    ASSERT_EQ(FixedSizeBlockMemAllocatorNew(c.blockSize, c.blocksPerChunk, 0xFFFFFFFF, &pool), noErr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->blockSize, c.expectBlockSize);
    EXPECT_EQ(pool->blocksPerChunk, c.expectBlocksPerChunk);
    // A new pool is its own refCon and holds no chunk or free block until the first allocation.
    EXPECT_EQ(pool->refCon, pool);
    EXPECT_EQ(pool->chunkList, nullptr) << "no chunk before the first allocation";
    EXPECT_EQ(pool->freeList, nullptr);

    const SInt32 handles = PlatformLiveHandleCount();
    // Tries one byte less, one byte more and the size originally asked for, skipping that last one
    // when it was kept: for size 1 raised to 4 that is 3, 5 and 1; for size 4, only 3 and 5.
    for (ByteCount wrong : {ByteCount(c.expectBlockSize - 1), ByteCount(c.expectBlockSize + 1), ByteCount(c.blockSize)}) {
      if (wrong == c.expectBlockSize)
        continue;
      Ptr block = SentinelPtr();
      EXPECT_EQ(MemAllocate(reinterpret_cast<MemAllocatorRef>(pool), 0, wrong, &block), kMemAllocatorWrongSizeErr)
          << "size " << wrong;
      EXPECT_EQ(block, nullptr);
    }
    // An unchanged live handle count shows a wrong size made no chunk.
    EXPECT_EQ(PlatformLiveHandleCount(), handles) << "a wrong size allocates nothing";

    Ptr block = nullptr;
    ASSERT_EQ(MemAllocate(reinterpret_cast<MemAllocatorRef>(pool), kMemAllocateClear, c.expectBlockSize, &block), noErr);
    // Blocks are pointer-aligned even when the block size is odd, as in the 13-byte case.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void *), 0u) << "blocks are pointer-aligned";
    EXPECT_TRUE(AllZero(block, c.expectBlockSize));
    EXPECT_EQ(MemFree(reinterpret_cast<MemAllocatorRef>(pool), 0, block), noErr);
    EXPECT_EQ(FixedSizeBlockMemAllocatorDispose(pool), noErr);
  }
}

// Blocks of 5 bytes, with 1, 3, and 0 (which the pool raises to 1024) blocks per chunk.
TEST_F(Allocators, PoolChunks) {
  for (ItemCount perChunk : {ItemCount(1), ItemCount(3), ItemCount(0)}) {
    SCOPED_TRACE("blocks per chunk " + std::to_string(perChunk));
    FixedSizeBlockMemAllocator *pool = nullptr;
    ASSERT_EQ(FixedSizeBlockMemAllocatorNew(5, perChunk, 0, &pool), noErr);
    const UInt32 n = pool->blocksPerChunk;
    auto ref = reinterpret_cast<MemAllocatorRef>(pool);
    const SInt32 base = PlatformLiveHandleCount();
    std::vector<Ptr> blocks;
    // 2n + 1 blocks take exactly three chunks: with n = 3, the handle count after each of the 7
    // blocks goes 1, 1, 1, 2, 2, 2, 3, which is i / n + 1.
    for (UInt32 i = 0; i < 2 * n + 1; ++i) {
      Ptr b = nullptr;
      ASSERT_EQ(MemAllocate(ref, 0, 5, &b), noErr);
      blocks.push_back(b);
      // One chunk with the first block, the next with block n + 1, ...
      EXPECT_EQ(PlatformLiveHandleCount() - base, SInt32(i / n + 1)) << "after block " << i + 1;
      std::memset(b, int(i), 5); // the caller owns all 5 bytes
    }
    for (UInt32 i = 0; i < blocks.size(); ++i)
      for (int k = 0; k < 5; ++k)
        ASSERT_EQ(static_cast<unsigned char>(blocks[i][k]), static_cast<unsigned char>(i)) << "blocks overlap";
    // Distinct addresses for every block, checked apart from the byte patterns.
    EXPECT_EQ(std::set<Ptr>(blocks.begin(), blocks.end()).size(), blocks.size());
    // Released blocks are reused before any new chunk is made.
    for (Ptr b : blocks)
      EXPECT_EQ(MemFree(ref, 0, b), noErr);
    for (size_t i = 0; i < blocks.size(); ++i) {
      Ptr b = nullptr;
      ASSERT_EQ(MemAllocate(ref, 0, 5, &b), noErr);
    }
    // Reallocating all 2n + 1 released blocks still leaves three chunks.
    EXPECT_EQ(PlatformLiveHandleCount() - base, 3);
    // Disposing releases every chunk and the pool, whatever is outstanding.
    EXPECT_EQ(FixedSizeBlockMemAllocatorDispose(pool), noErr);
    // The base count was taken with the pool already made, so dispose drops the count from base +
    // 3 to base - 1: the three chunks and the pool's own handle.
    EXPECT_EQ(PlatformLiveHandleCount(), base - 1);
  }
}

TEST_F(Allocators, PoolReuseOrderAndNullRelease) {
  FixedSizeBlockMemAllocator *pool = nullptr;
  ASSERT_EQ(FixedSizeBlockMemAllocatorNew(24, 4, 0, &pool), noErr);
  auto ref = reinterpret_cast<MemAllocatorRef>(pool);
  Ptr a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(MemAllocate(ref, 0, 24, &a), noErr);
  ASSERT_EQ(MemAllocate(ref, 0, 24, &b), noErr);
  ASSERT_EQ(MemAllocate(ref, 0, 24, &c), noErr);
  EXPECT_EQ(MemFree(ref, 0, a), noErr);
  EXPECT_EQ(MemFree(ref, 0, b), noErr);
  // a and then b were released, so the free list now starts at b.
  Ptr head = pool->freeList;
  EXPECT_EQ(MemFree(ref, 0, nullptr), noErr);
  EXPECT_EQ(pool->freeList, head) << "a null release changes nothing";
  Ptr first = nullptr, second = nullptr;
  ASSERT_EQ(MemAllocate(ref, 0, 24, &first), noErr);
  ASSERT_EQ(MemAllocate(ref, 0, 24, &second), noErr);
  EXPECT_EQ(first, b) << "last released, first reused";
  EXPECT_EQ(second, a);
  // A reused block is cleared on request although its first bytes held a link.
  EXPECT_EQ(MemFree(ref, 0, first), noErr);
  std::memset(c, 0x77, 24);
  EXPECT_EQ(MemFree(ref, 0, c), noErr);
  Ptr cleared = nullptr;
  ASSERT_EQ(MemAllocate(ref, kMemAllocateClear, 24, &cleared), noErr);
  EXPECT_EQ(cleared, c);
  EXPECT_TRUE(AllZero(cleared, 24));
  EXPECT_EQ(FixedSizeBlockMemAllocatorDispose(pool), noErr);
  // Disposing a null pool is accepted with noErr.
  EXPECT_EQ(FixedSizeBlockMemAllocatorDispose(nullptr), noErr);
}

TEST_F(Allocators, PoolSizesThatCannotFit) {
  struct Case {
    const char *id;
    ByteCount blockSize;
    ItemCount blocksPerChunk;
  } cases[] = {
      {"product wraps 32 bits", 0x10000, 0x10000},
      {"block size near 4 GiB", 0xFFFFFFFF, 1},
      {"just over the largest block", 0x40000000, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    auto *untouched = reinterpret_cast<FixedSizeBlockMemAllocator *>(SentinelPtr());
    FixedSizeBlockMemAllocator *pool = untouched;
    EXPECT_EQ(FixedSizeBlockMemAllocatorNew(c.blockSize, c.blocksPerChunk, 0, &pool), memFullErr);
    // Unlike a failed MemAllocate, which nulls the slot, a failed pool creation leaves the
    // caller's pointer as it was.
    EXPECT_EQ(pool, untouched);
  }
  EXPECT_EQ(FixedSizeBlockMemAllocatorNew(4, 1, 0, nullptr), paramErr);
}

TEST_F(Allocators, PoolWithoutTemporaryMemory) {
  {
    // No temporary room at all: creating the pool fails, so the pool itself comes from the
    // temporary zone.
    ZoneRoom room(memtest::kUnlimited, 0);
    auto *untouched = reinterpret_cast<FixedSizeBlockMemAllocator *>(SentinelPtr());
    FixedSizeBlockMemAllocator *pool = untouched;
    EXPECT_EQ(FixedSizeBlockMemAllocatorNew(8, 4, 0, &pool), memFullErr);
    EXPECT_EQ(pool, untouched);
  }
  FixedSizeBlockMemAllocator *pool = nullptr;
  ASSERT_EQ(FixedSizeBlockMemAllocatorNew(8, 4, 0, &pool), noErr);
  {
    ZoneRoom room(memtest::kUnlimited, 0);
    Ptr block = SentinelPtr();
    // Its first chunk also comes from the temporary zone, and the failure leaves the pool without
    // any chunk or free block.
    EXPECT_EQ(MemAllocate(reinterpret_cast<MemAllocatorRef>(pool), 0, 8, &block), memFullErr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(pool->chunkList, nullptr);
    EXPECT_EQ(pool->freeList, nullptr);
  }
  Ptr block = nullptr;
  // With room again the same pool allocates, so the earlier failure left it usable.
  EXPECT_EQ(MemAllocate(reinterpret_cast<MemAllocatorRef>(pool), 0, 8, &block), noErr);
  EXPECT_EQ(FixedSizeBlockMemAllocatorDispose(pool), noErr);
}

TEST_F(Allocators, PoolFaultSweep) {
  // Each run makes a pool of 16-byte blocks, two a chunk, and allocates twelve; the check wants
  // memFullErr whenever an allocation failure was injected and noErr otherwise.
  qltest::ForEachAllocFailure(
      [] {
        FixedSizeBlockMemAllocator *pool = nullptr;
        OSStatus err = FixedSizeBlockMemAllocatorNew(16, 2, 0, &pool);
        if (err != noErr)
          return OSErr(err);
        // Keeps every other block, so the pool keeps growing.
        for (int i = 0; i < 12 && err == noErr; ++i) {
          Ptr b = nullptr;
          err = MemAllocate(reinterpret_cast<MemAllocatorRef>(pool), kMemAllocateClear, 16, &b);
          if (err == noErr && i % 2 == 0)
            err = MemFree(reinterpret_cast<MemAllocatorRef>(pool), 0, b);
        }
        // Disposed whether or not the loop failed, so a failed run leaves no chunks behind.
        FixedSizeBlockMemAllocatorDispose(pool);
        return OSErr(err);
      },
      [](OSErr result, bool injected) { EXPECT_EQ(result, injected ? OSErr(memFullErr) : OSErr(noErr)); });
}

TEST_F(Allocators, TemporaryPointers) {
  const SInt64 tempBefore = PlatformZoneBytesInUse(kPlatformTemporaryZone);
  Ptr p = NewPtrTemp(100);
  ASSERT_NE(p, nullptr);
  // At least 100 more bytes in use, not exactly 100, since the zone's count may include more than
  // the bytes asked for.
  EXPECT_GE(PlatformZoneBytesInUse(kPlatformTemporaryZone), tempBefore + 100);
  Handle h = RecoverHandle(p);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(HGetState(h) & kHandleLockedMask, 0) << "the block must never move";
  DisposePtrTemp(p);
  // Disposal brings the temporary zone back exactly to its count before the allocation.
  EXPECT_EQ(PlatformZoneBytesInUse(kPlatformTemporaryZone), tempBefore);
  // Pointers that are not temporary blocks are left alone.
  char local[8];
  DisposePtrTemp(nullptr);
  DisposePtrTemp(local);
  {
    // Only 99 bytes of temporary room, one fewer than asked for, so NewPtrTemp returns null.
    ZoneRoom room(memtest::kUnlimited, 99);
    EXPECT_EQ(NewPtrTemp(100), nullptr);
  }
  // A size of -1 is refused with null as well.
  EXPECT_EQ(NewPtrTemp(-1), nullptr);
}

TEST_F(Allocators, ZoneLookups) {
  // No pageable system zone is offered, while the compatibility getters match the plain ones.
  EXPECT_EQ(GetPageableSystemZone(), nullptr);
  ASSERT_NE(GetZoneCompat(), nullptr) << "the platform provides GetZone";
  EXPECT_EQ(GetZoneCompat(), GetZone());
  EXPECT_EQ(SystemZoneCompat(), SystemZone());
  SetZoneCompat(TempZone());
  EXPECT_EQ(GetZone(), TempZone());
  EXPECT_EQ(GetZoneCompat(), TempZone());
  Handle h = NewHandle(4);
  // The current zone is set back before the assertion below, so a failure there cannot leave later
  // tests allocating from the temporary zone.
  SetZoneCompat(ApplicationZone());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HandleZone(h), TempZone()) << "the current zone receives new handles";
  DisposeHandle(h);
  EXPECT_EQ(GetZoneCompat(), ApplicationZone());
}

} // namespace

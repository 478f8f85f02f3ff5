// Syncsafe sizes and unsynchronisation.

#include <gtest/gtest.h>

#include <random>

#include "platform/testing/PlatformTesting.h"
#include "tests/mp3/Mp3TestSupport.h"

using namespace mp3test;

namespace {

// Syncsafe words keep seven bits per byte, so 0x00000201 is 2 × 128 + 1 = 257 and 0x00000100 is
// 128, not 256; four such bytes hold at most 28 bits, 0x0FFFFFFF.
TEST(ID3Size, DecodeAndEncode) {
  struct Case {
    const char *id;
    UInt32 word;
    UInt32 value;
  } cases[] = {
      {"zero", 0, 0},
      {"257", 0x00000201, 257},
      {"127", 0x0000007F, 127},
      {"128", 0x00000100, 128},
      {"max", 0x7F7F7F7F, 0x0FFFFFFF},
  };
  // Each case is checked both ways, so encoding must give back exactly the word that decodes to
  // the value.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ID3DecodeSize(c.word), c.value);
    EXPECT_EQ(ID3EncodeSize(c.value), c.word);
  }
  // Top bits are ignored on decoding and lost above 28 bits on encoding.
  EXPECT_EQ(ID3DecodeSize(0xFFFFFFFF), 0x0FFFFFFFu);
  // 0x10000001 has bit 28 set, which no syncsafe byte can carry; only the low 1 is left.
  EXPECT_EQ(ID3EncodeSize(0x10000001), 0x00000001u);
}

// A 0x00 is inserted after a 0xFF when the next byte is 0xE0 or above, or 0x00, or when the 0xFF
// is the last byte; 0xFF before 0x41 or 0xDF stays as it is.
TEST(ID3Unsync, KnownVectors) {
  struct Case {
    const char *id;
    Bytes plain, unsynced;
  } cases[] = {
      {"spec pair", {0xFF, 0xE0, 0xFF}, {0xFF, 0x00, 0xE0, 0xFF, 0x00}},
      {"ff before zero", {0xFF, 0x00}, {0xFF, 0x00, 0x00}},
      {"ff before ff", {0xFF, 0xFF, 0x41}, {0xFF, 0x00, 0xFF, 0x41}},
      {"ff before low byte", {0xFF, 0x41, 0xFF, 0xDF}, {0xFF, 0x41, 0xFF, 0xDF}},
      {"empty", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // The predicted size must match the real output, so that a caller can size a buffer before
    // unsynchronising.
    EXPECT_EQ(ID3CalcUnsyncSize(c.plain.data(), UInt32(c.plain.size())), c.unsynced.size());
    OwnedHandle h(NewHandle(SInt32(c.plain.size())));
    if (!c.plain.empty())
      std::memcpy(*h, c.plain.data(), c.plain.size());
    ASSERT_EQ(ID3Unsync(h.get()), noErr);
    EXPECT_EQ(HandleBytes(h.get()), c.unsynced);
    // Resynchronising each result must restore the plain bytes exactly.
    ASSERT_EQ(ID3Sync(h.get()), noErr);
    EXPECT_EQ(HandleBytes(h.get()), c.plain);
  }
}

TEST(ID3Sync, WalkRules) {
  struct Case {
    const char *id;
    Bytes in, out;
  } cases[] = {
      {"spec", {0xFF, 0x00, 0xFF, 0xE0, 0xFF}, {0xFF, 0xFF, 0xE0, 0xFF}},
      // A 0xFF that follows a 0xFF is copied and not examined again.
      {"ff ff 00", {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0x00}},
      {"ff 00 00", {0xFF, 0x00, 0x00}, {0xFF, 0x00}},
      {"last ff", {0x41, 0xFF}, {0x41, 0xFF}},
  };
  // One 0x00 after a 0xFF is removed per pair, so 0xFF 0x00 0x00 loses only its first zero, and a
  // trailing 0xFF is kept.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    OwnedHandle h(NewHandle(SInt32(c.in.size())));
    std::memcpy(*h, c.in.data(), c.in.size());
    ASSERT_EQ(ID3Sync(h.get()), noErr);
    EXPECT_EQ(HandleBytes(h.get()), c.out);
  }
  // Both directions reject a null handle with nilHandleErr rather than touching it.
  EXPECT_EQ(ID3Sync(nullptr), nilHandleErr);
  EXPECT_EQ(ID3Unsync(nullptr), nilHandleErr);
}

// Unsynchronised data never holds a false sync (0xFF then 0xE0 or above)
// and always resynchronises to the original, whatever the bytes.
TEST(ID3Unsync, RandomBlocksRoundTrip) {
  // A fixed seed makes every round the same on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(7);
  // 0xFF is listed twice so that runs of 0xFF, and 0xFF before 0x00 or 0xE0, turn up often.
  const uint8_t alphabet[] = {0xFF, 0xFF, 0x00, 0xE0, 0xF3, 0x41};
  for (int round = 0; round < 200; ++round) {
    Bytes plain(rng() % 64);
    for (auto &b : plain)
      b = alphabet[rng() % sizeof alphabet];
    OwnedHandle h(NewHandle(SInt32(plain.size())));
    if (!plain.empty())
      std::memcpy(*h, plain.data(), plain.size());
    // The setting is on only for the ID3Unsync call and off again before the checks and the
    // resync.
    PlatformSetAlwaysMoveOnGrowth(true);
    ASSERT_EQ(ID3Unsync(h.get()), noErr);
    PlatformSetAlwaysMoveOnGrowth(false);
    const Bytes u = HandleBytes(h.get());
    for (size_t i = 0; i + 1 < u.size(); ++i)
      ASSERT_FALSE(u[i] == 0xFF && u[i + 1] >= 0xE0) << round;
    // A trailing 0xFF always gains a 0x00, so the last byte of non-empty output can never be 0xFF.
    if (!u.empty()) {
      ASSERT_NE(u.back(), 0xFF);
    }
    ASSERT_EQ(ID3Sync(h.get()), noErr);
    ASSERT_EQ(HandleBytes(h.get()), plain) << round;
  }
}

TEST(ID3Unsync, MemoryFailureLeavesTheHandle) {
  OwnedHandle h(NewHandle(2));
  (*h)[0] = char(0xFF);
  (*h)[1] = char(0xE0);
  // The injected failure makes ID3Unsync's allocation return memFullErr.
  PlatformFailCall("memory.allocate", 1, memFullErr);
  EXPECT_EQ(ID3Unsync(h.get()), memFullErr);
  // The injection is cleared before anything else allocates, so the handle check and later tests
  // are unaffected.
  PlatformFailCall("memory.allocate", 0, memFullErr);
  // On failure the handle still holds its two original bytes, with no 0x00 inserted.
  EXPECT_EQ(HandleBytes(h.get()), (Bytes{0xFF, 0xE0}));
}

} // namespace

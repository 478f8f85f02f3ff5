// The byte-order helpers: every width both ways on one fixture of distinct
// bytes, sign extension through the signed loads, syncsafe words at their
// edges, and a packed record of big-endian fields laid over bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"

namespace {

// Every byte is distinct, so a wrong order or width shows, and the high bits alternate, so signed
// loads meet a negative leading byte.
constexpr uint8_t kBytes[8] = {0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87, 0x08};

TEST(ByteOrder, LoadsReadTheStatedOrder) {
  EXPECT_EQ(ql::LoadBE16(kBytes), 0x8102u);
  EXPECT_EQ(ql::LoadBE24(kBytes), 0x810283u);
  EXPECT_EQ(ql::LoadBE32(kBytes), 0x81028304u);
  EXPECT_EQ(ql::LoadBE64(kBytes), 0x8102830485068708ull);
  EXPECT_EQ(ql::LoadLE16(kBytes), 0x0281u);
  EXPECT_EQ(ql::LoadLE24(kBytes), 0x830281u);
  EXPECT_EQ(ql::LoadLE32(kBytes), 0x04830281u);
  EXPECT_EQ(ql::LoadLE64(kBytes), 0x0887068504830281ull);
  // Signed loads keep the sign of the full width.
  EXPECT_EQ(ql::LoadBE<int16_t>(kBytes), int16_t(-32510));
  EXPECT_EQ(ql::LoadBE<int32_t>(kBytes), int32_t(0x81028304u));
}

TEST(ByteOrder, StoresWriteOnlyTheirWidth) {
  struct Case {
    const char *id;
    void (*store)(uint8_t *);
    std::vector<uint8_t> want; // the first bytes; the rest stay 0xAA
  };
  // Each case stores into a 10-byte buffer. The 24-bit cases pass a 0xFF top byte that must not be
  // written, and the last case stores -2 as the big-endian bytes FF FE.
  const Case cases[] = {
      {"BE16", [](uint8_t *p) { ql::StoreBE16(p, 0x8102); }, {0x81, 0x02}},
      {"BE24", [](uint8_t *p) { ql::StoreBE24(p, 0xFF810283); }, {0x81, 0x02, 0x83}},
      {"BE32", [](uint8_t *p) { ql::StoreBE32(p, 0x81028304); }, {0x81, 0x02, 0x83, 0x04}},
      {"BE64", [](uint8_t *p) { ql::StoreBE64(p, 0x8102830485068708ull); }, {0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87, 0x08}},
      {"LE16", [](uint8_t *p) { ql::StoreLE16(p, 0x8102); }, {0x02, 0x81}},
      {"LE24", [](uint8_t *p) { ql::StoreLE24(p, 0xFF810283); }, {0x83, 0x02, 0x81}},
      {"LE32", [](uint8_t *p) { ql::StoreLE32(p, 0x81028304); }, {0x04, 0x83, 0x02, 0x81}},
      {"LE64", [](uint8_t *p) { ql::StoreLE64(p, 0x8102830485068708ull); }, {0x08, 0x87, 0x06, 0x85, 0x04, 0x83, 0x02, 0x81}},
      {"signed", [](uint8_t *p) { ql::StoreBE<int16_t>(p, -2); }, {0xFF, 0xFE}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    uint8_t buf[10];
    std::memset(buf, 0xAA, sizeof buf);
    c.store(buf);
    // Every byte past the stored width must still hold 0xAA.
    for (size_t i = 0; i < sizeof buf; ++i)
      EXPECT_EQ(buf[i], i < c.want.size() ? c.want[i] : 0xAA) << "byte " << i;
  }
}

TEST(ByteOrder, AppendGrowsAnyByteContainer) {
  std::string s = "x";
  // 0x4142 appends the bytes 0x41 and 0x42, which are 'A' and 'B' in ASCII, so the string grows
  // from "x" to "xABCDEF".
  ql::AppendBE<uint16_t>(s, 0x4142);
  ql::AppendBE<uint32_t>(s, 0x43444546);
  EXPECT_EQ(s, "xABCDEF");
  std::vector<uint8_t> v;
  ql::AppendBE<uint64_t>(v, 0x0102030405060708ull);
  EXPECT_EQ(v, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A syncsafe word keeps 7 bits per byte with the high bit clear: 0x80 (128) becomes {0, 0, 1, 0},
// 257 = 2 * 128 + 1 becomes {0, 0, 2, 1}, and 0x0FFFFFFF fills all four bytes with 0x7F.
TEST(ByteOrder, SyncsafeWords) {
  struct Case {
    uint32_t value;
    uint8_t bytes[4];
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {0x7F, {0, 0, 0, 0x7F}},
      {0x80, {0, 0, 1, 0}},
      {0x0FFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F}},
      {257, {0, 0, 2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t out[4];
    ql::StoreSyncsafe32(out, c.value);
    EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0);
    EXPECT_EQ(ql::LoadSyncsafe32(c.bytes), c.value);
    // Encoding gives the 32-bit word whose big-endian bytes are the syncsafe bytes; decoding
    // undoes it.
    EXPECT_EQ(ql::EncodeSyncsafe32(c.value), ql::LoadBE32(c.bytes));
    EXPECT_EQ(ql::DecodeSyncsafe32(ql::LoadBE32(c.bytes)), c.value);
  }
  // High bits of a byte are not part of the value.
  const uint8_t dirty[4] = {0x80, 0x80, 0x80, 0x81};
  // The three 0x80 bytes add nothing, and 0x81 keeps only its low bits, which give 1.
  EXPECT_EQ(ql::LoadSyncsafe32(dirty), 1u);
}

TEST(ByteOrder, BigEndianFieldsLayOverBytes) {
  struct Record {
    ql::BigEndian<uint32_t> id;
    ql::BigEndian<uint16_t> flags;
    ql::BigEndian<int16_t> delta;
  };
  // No padding and alignment 1 let the record be copied straight over 8 raw bytes with memcpy.
  static_assert(sizeof(Record) == 8 && alignof(Record) == 1);
  const uint8_t bytes[8] = {0, 0, 0, 9, 0x12, 0x34, 0xFF, 0xFE};
  Record r;
  std::memcpy(&r, bytes, sizeof r);
  EXPECT_EQ(uint32_t(r.id), 9u);
  EXPECT_EQ(uint16_t(r.flags), 0x1234);
  // The bytes FF FE read as a big-endian int16_t give -2.
  EXPECT_EQ(int16_t(r.delta), -2);
  // Assigning stores big-endian bytes. flags is not assigned, so its 0x12 0x34 stay in place.
  r.id = 0x01020304;
  r.delta = 3;
  uint8_t back[8];
  std::memcpy(back, &r, sizeof r);
  const uint8_t want[8] = {1, 2, 3, 4, 0x12, 0x34, 0, 3};
  EXPECT_EQ(std::memcmp(back, want, 8), 0);
}

} // namespace

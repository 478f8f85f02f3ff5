// Writing ID3v2 tags: exact bytes, conversions between versions, and round
// trips through our own reader in every version.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/mp3/Mp3TestSupport.h"

using namespace mp3test;
using ql::FourCC;

namespace {

// Flattens one frame into a new empty handle and returns whatever the handle holds. A call that
// does not return noErr records a failure here but does not stop the test, so callers still
// compare the bytes.
Bytes FlattenFrame(const MP3Tag *tag, const MP3TagFrame *frame, UInt32 flags) {
  OwnedHandle h(NewHandle(0));
  EXPECT_EQ(ID3FlattenTagFrameToID3v2(tag, frame, flags, h.get()), noErr);
  return HandleBytes(h.get());
}

constexpr UInt32 kV22 = kMP3WriteID3v22, kV23 = kMP3WriteID3v23, kV24 = kMP3WriteID3v24;

TEST(ID3Write, EmptyTagWithAndWithoutPadding) {
  TagPtr tag = NewTag();
  {
    ScopedOptions padded(kMP3OptionPadTags);
    const Bytes out = Flatten(tag.get(), kV23);
    // 512 bytes is the 10-byte header plus 502 zero bytes of padding. The syncsafe size field
    // counts only the 502 bytes after the header.
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), Cat({B("ID3"), {3, 0, 0}, Syncsafe(502)}));
    EXPECT_TRUE(std::all_of(out.begin() + 10, out.end(), [](uint8_t b) { return b == 0; }));
  }
  ScopedOptions none(0);
  // With the options set to 0 there is no padding, so an empty tag is the bare 10-byte header with
  // a size of zero.
  EXPECT_EQ(Flatten(tag.get(), kV23), Cat({B("ID3"), {3, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(Flatten(tag.get(), kV24 | kV23), Cat({B("ID3"), {4, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(Flatten(tag.get(), 0), Cat({B("ID3"), {2, 0, 0, 0, 0, 0, 0}}));
}

TEST(ID3Write, TitleFrameInEachVersion) {
  TagPtr tag = NewTag();
  AddFrame(tag.get(), "TIT2", Text("Hi"));
  const MP3TagFrame *f = tag->firstFrame;
  // The 2.3 and 2.4 frame headers are a 4-byte ID, a 4-byte size and 2 flag bytes. The 2.2 header
  // is a 3-byte ID and a 3-byte size. The size 3 shows that Text("Hi") is three bytes long.
  EXPECT_EQ(FlattenFrame(tag.get(), f, kV23), Cat({B("TIT2"), {0, 0, 0, 3, 0, 0}, Text("Hi")}));
  EXPECT_EQ(FlattenFrame(tag.get(), f, kV22), Cat({B("TT2"), {0, 0, 3}, Text("Hi")}));
  EXPECT_EQ(FlattenFrame(tag.get(), f, kV24), Cat({B("TIT2"), {0, 0, 0, 3, 0, 0}, Text("Hi")}));
  ScopedOptions none(0);
  // The tag size of 13 is the 10-byte frame header plus the 3-byte body; the tag's own 10-byte
  // header is not counted.
  EXPECT_EQ(Flatten(tag.get(), kV23), Cat({B("ID3"), {3, 0, 0}, Syncsafe(13), B("TIT2"), {0, 0, 0, 3, 0, 0}, Text("Hi")}));
}

TEST(ID3Write, Version24SizesAreSyncsafe) {
  TagPtr tag = NewTag();
  AddFrame(tag.get(), "TXXX", Bytes(300, 'a'));
  const Bytes out = FlattenFrame(tag.get(), tag->firstFrame, kV24);
  // 300 = 2·128 + 44, so the 7-bit groups are 0, 0, 2 and 0x2C. The plain big-endian form would be
  // 0, 0, 1, 0x2C.
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), Syncsafe(300));
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), (Bytes{0, 0, 2, 0x2C}));
}

// A body with 0xFF before 0xE0 grows by one byte per pair; the flag byte
// keeps 0x80 in every version; bytes already in the handle stay as they were.
TEST(ID3Write, Unsynchronisation) {
  Bytes body(300, 'a');
  body[0] = 0;
  // With i = 10, 29, …, 181, ten FF pairs fit below 200. Each second byte is 0xE0 plus i % 32,
  // which always lands in 0xE0..0xFF. That is why pairs is 10.
  for (size_t i = 10; i < 200; i += 19) {
    body[i] = 0xFF;
    body[i + 1] = 0xE0 + uint8_t(i % 32);
  }
  const size_t pairs = 10;
  TagPtr tag = NewTag();
  AddFrame(tag.get(), "TIT2", body);
  tag->v2Flags = 0x80;
  ScopedOptions none(0);
  // The handle already holds its own FF E0 bytes. The checks below show the writer appends after
  // them and leaves them unchanged.
  const Bytes prefix = {0xFF, 0xE0, 0xFF};
  for (UInt32 flags : {kV22, kV23, kV24}) {
    SCOPED_TRACE(flags);
    OwnedHandle h(NewHandle(3));
    std::memcpy(*h, prefix.data(), 3);
    ASSERT_EQ(ID3FlattenTagToID3v2(tag.get(), flags, h.get()), noErr);
    const Bytes out = HandleBytes(h.get());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), prefix);
    // Offset 5 of the tag header is its flag byte, here read after the 3 prefix bytes.
    EXPECT_EQ(out[3 + 5], 0x80);
    const size_t header = flags == kV22 ? 6 : 10;
    const size_t dli = flags == kV24 ? 4 : 0;
    // For 2.3 this is 3 + 10 + 10 + 300 + 10 = 333. Version 2.4 adds a 4-byte data length, and 2.2
    // has a 6-byte frame header.
    EXPECT_EQ(out.size(), 3 + 10 + header + dli + body.size() + pairs);
    // The scan starts after the prefix, so it covers only the written tag.
    for (size_t i = 13; i + 1 < out.size(); ++i)
      ASSERT_FALSE(out[i] == 0xFF && out[i + 1] >= 0xE0) << i;
    if (flags == kV24) {
      // Per frame: unsynchronisation and data-length flags, the length of
      // the body as it was.
      EXPECT_EQ(Bytes(out.begin() + 21, out.begin() + 27), Cat({{0x00, 0x03}, Syncsafe(300)}));
    }
    // The reader is given the tag without the prefix. It must remove the inserted bytes to get the
    // 300-byte body back, and it keeps the header flag.
    TagPtr back = Parse(Bytes(out.begin() + 3, out.end()));
    ASSERT_EQ(back->frameCount, 1);
    EXPECT_EQ(Frames(back.get())[0].body, body);
    EXPECT_EQ(back->v2Flags, 0x80);
  }
}

TEST(ID3Write, CompressedFrames) {
  Bytes body = Text(std::string(500, 'q'));
  TagPtr tag = NewTag();
  AddFrame(tag.get(), "TIT2", body, kID3FrameCompressed | kID3FrameReadOnly);
  const Bytes v23 = FlattenFrame(tag.get(), tag->firstFrame, kV23);
  // The 2.3 frame size counts the 4-byte decompressed length as well as the deflated data.
  EXPECT_EQ(Bytes(v23.begin() + 4, v23.begin() + 8), BE32(uint32_t(v23.size() - 10)));
  // 0x20 in the status byte is read-only and 0x80 in the format byte is compression. The body is
  // 501 bytes, one more than the 500 characters.
  EXPECT_EQ(Bytes(v23.begin() + 8, v23.begin() + 14), Cat({{0x20, 0x80}, BE32(501)}));
  EXPECT_EQ(Inflate(v23.data() + 14, v23.size() - 14, 501), body);
  // 501 bytes of one repeated character deflate to far less than 100, so this shows the body
  // really was compressed.
  EXPECT_LT(v23.size(), 100u);

  const Bytes v24 = FlattenFrame(tag.get(), tag->firstFrame, kV24);
  EXPECT_EQ(Bytes(v24.begin() + 4, v24.begin() + 8), Syncsafe(uint32_t(v24.size() - 10)));
  // In 2.4 read-only moves to 0x10. The format byte 0x09 is compression (0x08) plus the data
  // length indicator (0x01), which carries the syncsafe 501.
  EXPECT_EQ(Bytes(v24.begin() + 8, v24.begin() + 14), Cat({{0x10, 0x09}, Syncsafe(501)}));
  EXPECT_EQ(Inflate(v24.data() + 14, v24.size() - 14, 501), body);

  // Version 2.2 has no compression: the body goes out as it is.
  EXPECT_EQ(FlattenFrame(tag.get(), tag->firstFrame, kV22), Cat({B("TT2"), BE24(501), body}));
}

TEST(ID3Write, FrameFlagsMapBetweenLayouts) {
  TagPtr tag = NewTag();
  // The in-memory flags are set to 0xE0 in the high byte and 0x1F in the low byte.
  AddFrame(tag.get(), "TIT2", Text("f"), 0xE000 | 0x001F);
  const Bytes v23 = FlattenFrame(tag.get(), tag->firstFrame, kV23);
  // In 2.3 the three high status bits come out as 0xE0 and the 0x1F bits are not written.
  EXPECT_EQ(Bytes(v23.begin() + 8, v23.begin() + 10), (Bytes{0xE0, 0x00}));
  const Bytes v24 = FlattenFrame(tag.get(), tag->firstFrame, kV24);
  // In 2.4 the same status bits sit one place lower (0x70). Reading them back restores 0xE000, as
  // the next check shows.
  EXPECT_EQ(Bytes(v24.begin() + 8, v24.begin() + 10), (Bytes{0x70, 0x00}));
  TagPtr back = Parse(Tag(4, 0, v24));
  EXPECT_EQ(back->firstFrame->frameFlags, 0xE000u);
}

// Frames without an ID in the version written are left out; TYER and TDRC
// stand for each other once.
TEST(ID3Write, IDsPerVersion) {
  // Each case gives a trace label, the frames to add in order, the version bits, and the frames
  // the reader sees after the trip, as "ID|content".
  struct Case {
    const char *id;
    std::vector<std::pair<std::string, Bytes>> frames;
    UInt32 flags;
    std::vector<std::string> written;
  } cases[] = {
      {"TDRC in 2.3", {{"TDRC", Text("2004-05-06")}}, kV23, {"TYER|2004"}},
      {"TDRC in 2.2", {{"TDRC", Text("2004")}}, kV22, {"TYER|2004"}},
      {"TDRC beside TYER", {{"TDRC", Text("1999")}, {"TYER", Text("2004")}}, kV23, {"TYER|2004"}},
      {"TYER in 2.4", {{"TYER", Text("2004")}}, kV24, {"TDRC|2004"}},
      {"TYER beside TDRC", {{"TYER", Text("2004")}, {"TDRC", Text("1999-01")}}, kV24, {"TDRC|1999-01"}},
      {"2.4-only in 2.3", {{"TSOP", Text("s")}, {"TIPL", Text("p")}, {"TIT2", Text("t")}}, kV23, {"TIT2|t"}},
      {"2.3-only in 2.4", {{"IPLS", Text("p")}, {"TORY", Text("1970")}, {"TIT2", Text("t")}}, kV24, {"TIT2|t"}},
      {"no 2.2 ID", {{"PRIV", B("o\0x")}, {"TSOP", Text("s")}, {"TIT2", Text("t")}}, kV22, {"TIT2|t"}},
      {"unknown IDs", {{"XYZW", B("u")}, {"ab!c", B("v")}}, kV23, {"XYZW|bin1:" + std::to_string(crc32(0, (const Bytef *)"u", 1))}},
  };
  ScopedOptions none(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    TagPtr tag = NewTag();
    for (const auto &[id, body] : c.frames)
      AddFrame(tag.get(), id, body);
    // The expectations are checked after parsing the written tag, so they describe what the reader
    // gets back.
    TagPtr back = Parse(Flatten(tag.get(), c.flags));
    EXPECT_EQ(Describe(back.get()), c.written);
  }
}

TEST(ID3Write, PicturesTakeThePICLayoutInVersion22) {
  TagPtr tag = NewTag();
  const Bytes data = {0xFF, 0xD8, 0xFF, 0xE0};
  // Each body is laid out as encoding, MIME type with terminator, picture type, description and
  // data.
  AddFrame(tag.get(), "APIC", Cat({{0}, B("image/jpeg"), {0}, {3}, B("front"), {0}, data}));
  AddFrame(tag.get(), "APIC", Cat({{0}, B("image/tiff"), {0}, {4}, {0}, data}));
  AddFrame(tag.get(), "APIC", Cat({{0}, B("image/png")})); // cut: no terminator
  ScopedOptions none(0);
  const Bytes out = Flatten(tag.get(), kV22);
  // In 2.2 the MIME type becomes a fixed 3-character format ("JPG", "TIF") with no terminator. The
  // third body stops inside its MIME type and is left out. Offset 10 skips the tag header.
  EXPECT_EQ(Bytes(out.begin() + 10, out.end()),
            Cat({Frame22("PIC", Cat({{0}, B("JPG"), {3}, B("front"), {0}, data})),
                 Frame22("PIC", Cat({{0}, B("TIF"), {4}, {0}, data}))}));
  TagPtr back = Parse(out);
  // Reading the PIC frame back yields the original APIC body, with "image/jpeg" restored.
  EXPECT_EQ(Frames(back.get())[0].body, Frames(tag.get())[0].body);
}

// Texts in UTF-16BE or UTF-8 become UTF-16 with a mark below version 2.4.
TEST(ID3Write, EncodingsOlderVersionsLack) {
  const Bytes comm = Cat({{3}, B("eng"), B("d"), {0}, B("\xC3\xBC")}); // "d", "ü"
  const Bytes title = {2, 0x00, 'A', 0x20, 0x13};                      // "A–"
  struct Case {
    const char *id;
    UInt32 options;
    Bytes comm, title;
  } cases[] = {
      {"little-endian mark", 0, Cat({{1}, B("eng"), {0xFF, 0xFE, 'd', 0, 0, 0}, {0xFF, 0xFE, 0xFC, 0}}),
       {1, 0xFF, 0xFE, 'A', 0, 0x13, 0x20}},
      {"big-endian mark", kMP3OptionBigEndianMark, Cat({{1}, B("eng"), {0xFE, 0xFF, 0, 'd', 0, 0}, {0xFE, 0xFF, 0, 0xFC}}),
       {1, 0xFE, 0xFF, 0, 'A', 0x20, 0x13}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Under option 0 the UTF-16 mark is FF FE with little-endian text. With
    // kMP3OptionBigEndianMark it is FE FF with big-endian text. The description and the text each
    // get their own mark.
    ScopedOptions options(c.options);
    TagPtr tag = NewTag();
    AddFrame(tag.get(), "COMM", comm);
    AddFrame(tag.get(), "TIT2", title);
    // Versions 2.2 and 2.3 both lack encodings 2 and 3, so both conversions are expected.
    for (UInt32 flags : {kV22, kV23}) {
      TagPtr back = Parse(Flatten(tag.get(), flags));
      auto frames = Frames(back.get());
      ASSERT_EQ(frames.size(), 2u);
      EXPECT_EQ(frames[0].body, c.comm);
      EXPECT_EQ(frames[1].body, c.title);
    }
    // Version 2.4 has UTF-8, so the COMM body comes back byte for byte.
    TagPtr same = Parse(Flatten(tag.get(), kV24));
    EXPECT_EQ(Frames(same.get())[0].body, comm);
  }
}

TEST(ID3Write, RawFramesOnlyIntoTheirVersion) {
  const Bytes stored = {0x81, 0xDE, 0xAD};
  // The frame with flag 0x0040 comes back as stored bytes, which are written only in the version
  // they came from.
  TagPtr tag = Parse(Tag(3, 0, Cat({Frame23("TIT2", stored, 0x0040), Frame23("TPE1", Text("x"))})));
  ScopedOptions none(0);
  // Written again as 2.3, the whole tag is identical to the input.
  EXPECT_EQ(Flatten(tag.get(), kV23), Tag(3, 0, Cat({Frame23("TIT2", stored, 0x0040), Frame23("TPE1", Text("x"))})));
  EXPECT_EQ(FrameIDs(Parse(Flatten(tag.get(), kV24)).get()), (std::vector<std::string>{"TPE1"}));
  EXPECT_EQ(FrameIDs(Parse(Flatten(tag.get(), kV22)).get()), (std::vector<std::string>{"TPE1"}));

  // A raw 2.4 frame without its own unsynchronisation flag keeps the
  // header from claiming that every frame is unsynchronised.
  TagPtr v24 = Parse(Tag(4, 0, Frame24("TIT2", stored, 0x0040)));
  v24->v2Flags = 0x80;
  AddFrame(v24.get(), "TPE1", {0, 0xFF, 0xE0});
  const Bytes out = Flatten(v24.get(), kV24);
  EXPECT_EQ(out[5], 0);
  TagPtr back = Parse(out);
  // The TPE1 body with FF E0 still comes back exactly, even though the header flag was cleared.
  EXPECT_EQ(Frames(back.get())[1].body, (Bytes{0, 0xFF, 0xE0}));
}

TEST(ID3Write, HeaderFlagsWrittenAreOnlyUnsynchronisation) {
  TagPtr tag = NewTag();
  // These bits are dropped in every version: 0x80 is the only header flag the writer keeps.
  tag->v2Flags = 0x40 | 0x20 | 0x10;
  AddFrame(tag.get(), "TIT2", Text("x"));
  ScopedOptions none(0);
  for (UInt32 flags : {kV22, kV23, kV24})
    EXPECT_EQ(Flatten(tag.get(), flags)[5], 0) << flags;
}

TEST(ID3Write, OversizedVersion22FrameIsLeftOut) {
  TagPtr tag = NewTag();
  AddFrame(tag.get(), "TIT2", Text("small"));
  // 0x1000000 is one more than the largest 3-byte size (0xFFFFFF), so this frame cannot be written
  // in 2.2. Only the TIT2 frame remains.
  AddFrame(tag.get(), "APIC", Cat({{0}, B("image/png"), {0}, {3}, {0}, Bytes(0x1000000, 7)}));
  ScopedOptions none(0);
  TagPtr back = Parse(Flatten(tag.get(), kV22));
  EXPECT_EQ(FrameIDs(back.get()), (std::vector<std::string>{"TIT2"}));
}

// A frame needs at least one byte of body; other readers stop at an empty
// one, so empty frames are left out of what is written, compressed or not.
TEST(ID3Write, EmptyFramesAreLeftOut) {
  TagPtr tag = NewTag();
  AddFrame(tag.get(), "TIT2", Text("t"));
  AddFrame(tag.get(), "TPE1", {});
  AddFrame(tag.get(), "PRIV", {});
  AddFrame(tag.get(), "TPE2", {}, kID3FrameCompressed);
  AddFrame(tag.get(), "TALB", Text("a"));
  ScopedOptions none(0);
  struct Case {
    const char *id;
    UInt32 flags;
    Bytes frames;
  } cases[] = {
      {"2.2", kV22, Cat({Frame22("TT2", Text("t")), Frame22("TAL", Text("a"))})},
      {"2.3", kV23, Cat({Frame23("TIT2", Text("t")), Frame23("TALB", Text("a"))})},
      {"2.4", kV24, Cat({Frame24("TIT2", Text("t")), Frame24("TALB", Text("a"))})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const Bytes out = Flatten(tag.get(), c.flags);
    // The size check comes before slicing, so a short output fails cleanly instead of reading past
    // the end.
    ASSERT_GE(out.size(), 10u);
    EXPECT_EQ(Bytes(out.begin() + 10, out.end()), c.frames);
    // The second frame is the empty TPE1, and flattening it alone gives no bytes at all.
    EXPECT_EQ(FlattenFrame(tag.get(), tag->firstFrame->nextFrame, c.flags), Bytes());
  }
}

// The linked frame's ID inside a LINK body has 3 bytes in version 2.2 and
// 4 after; it is converted when the tag is written in the other layout, and
// the frame left out when the ID has no counterpart.
TEST(ID3Write, LinkedFrameIDsFollowTheVersion) {
  const Bytes rest = Cat({B("http://example.com/t"), {0}, B("x")});
  struct Case {
    const char *id;
    Bytes tag; // as read
    UInt32 flags;
    Bytes frames; // as written
  } cases[] = {
      {"2.2 to 2.3", Tag(2, 0, Frame22("LNK", Cat({B("TT2"), rest}))), kV23, Frame23("LINK", Cat({B("TIT2"), rest}))},
      {"2.2 to 2.4", Tag(2, 0, Frame22("LNK", Cat({B("TAL"), rest}))), kV24, Frame24("LINK", Cat({B("TALB"), rest}))},
      {"2.3 to 2.2", Tag(3, 0, Frame23("LINK", Cat({B("TIT2"), rest}))), kV22, Frame22("LNK", Cat({B("TT2"), rest}))},
      {"2.4 to 2.2", Tag(4, 0, Frame24("LINK", Cat({B("COMM"), rest}))), kV22, Frame22("LNK", Cat({B("COM"), rest}))},
      {"2.2 to 2.2", Tag(2, 0, Frame22("LNK", Cat({B("TT2"), rest}))), kV22, Frame22("LNK", Cat({B("TT2"), rest}))},
      {"2.3 to 2.4", Tag(3, 0, Frame23("LINK", Cat({B("TIT2"), rest}))), kV24, Frame24("LINK", Cat({B("TIT2"), rest}))},
      {"no 2.2 ID", Tag(3, 0, Frame23("LINK", Cat({B("PRIV"), rest}))), kV22, {}},
      {"unknown 2.2 ID", Tag(2, 0, Frame22("LNK", Cat({B("XY1"), rest}))), kV23, {}},
      {"cut 2.2 body", Tag(2, 0, Frame22("LNK", B("TT"))), kV24, {}},
      {"cut 2.3 body", Tag(3, 0, Frame23("LINK", B("TIT"))), kV22, {}},
  };
  ScopedOptions none(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // The ID inside the body is converted only when the layout changes. A "2.3 to 2.4" trip keeps
    // TIT2 as it is.
    TagPtr tag = Parse(c.tag);
    const Bytes out = Flatten(tag.get(), c.flags);
    ASSERT_GE(out.size(), 10u);
    EXPECT_EQ(Bytes(out.begin() + 10, out.end()), c.frames);
  }
  // A new tag holds bodies in the 2.3/2.4 layout.
  TagPtr fresh = NewTag();
  AddFrame(fresh.get(), "LINK", Cat({B("TPE1"), rest}));
  // The new tag's LINK body holds the 4-character TPE1, which is shortened to TP1 for 2.2.
  EXPECT_EQ(FlattenFrame(fresh.get(), fresh->firstFrame, kV22), Frame22("LNK", Cat({B("TP1"), rest})));
}

TEST(ID3Write, NullArguments) {
  TagPtr tag = NewTag();
  OwnedHandle h(NewHandle(0));
  // A null tag, a null handle and a null frame each give paramErr.
  EXPECT_EQ(ID3FlattenTagToID3v2(nullptr, kV23, h.get()), paramErr);
  EXPECT_EQ(ID3FlattenTagToID3v2(tag.get(), kV23, nullptr), paramErr);
  EXPECT_EQ(ID3FlattenTagFrameToID3v2(tag.get(), nullptr, kV23, h.get()), paramErr);
}

// ---- Round trips --------------------------------------------------------

Bytes Picture(size_t n) {
  // The fixed seed gives the same bytes on every run. About one byte in five is 0xFF, so FF pairs
  // that need unsynchronising are common.
  std::mt19937 rng(42);
  Bytes data(n);
  for (auto &b : data)
    b = uint8_t(rng() % 5 == 0 ? 0xFF : rng());
  return data;
}

TagPtr RichTag(const Bytes &picture) {
  // Between them, the frames cover encodings 0 to 3, a picture, a year, a compressed frame, a
  // 2.4-only ID and PRIV, which has no 2.2 ID.
  TagPtr tag = NewTag();
  AddFrame(tag.get(), "TIT2", Cat({{0}, B("Caf\xE9")}));
  // "Ærø – 😀" in UTF-16 with a little-endian mark
  AddFrame(tag.get(), "TPE1", {1, 0xFF, 0xFE, 0xC6, 0, 'r', 0, 0xF8, 0, ' ', 0, 0x13, 0x20, ' ', 0, 0x3D, 0xD8, 0x00, 0xDE});
  AddFrame(tag.get(), "TALB", {2, 0x00, 'A', 0x20, 0x13, 0x00, 'B'});
  AddFrame(tag.get(), "TCON", Cat({{3}, B("Rock \xE2\x80\x93 \xF0\x9F\x98\x80")}));
  AddFrame(tag.get(), "COMM", Cat({{3}, B("eng"), B("desc"), {0}, B("comment \xC3\xBC")}));
  // The description and the value each carry their own big-endian mark.
  AddFrame(tag.get(), "TXXX", {1, 0xFE, 0xFF, 0, 'k', 0, 0, 0xFE, 0xFF, 0, 'v'});
  AddFrame(tag.get(), "USLT", Cat({{0}, B("eng"), {0}, B("la la\nla")}));
  AddFrame(tag.get(), "APIC", Cat({{0}, B("image/jpeg"), {0}, {3}, B("front"), {0}, picture}));
  AddFrame(tag.get(), "TYER", Text("2004"));
  AddFrame(tag.get(), "TIT3", Text(std::string(400, 's')), kID3FrameCompressed);
  AddFrame(tag.get(), "TSOP", Text("Sort"));
  AddFrame(tag.get(), "PRIV", Cat({B("owner"), {0, 0xFF, 0xFF, 0x00, 0xFF}}));
  return tag;
}

TEST(ID3RoundTrip, EveryVersionEncodingPictureCompressionAndUnsync) {
  const Bytes picture = Picture(300 * 1024);
  TagPtr tag = RichTag(picture);
  const std::vector<std::string> all = Describe(tag.get());
  struct Case {
    const char *id;
    UInt32 flags;
    std::vector<std::string> dropped; // IDs without a place in the version
    bool rename;                      // TYER comes back as TDRC
    UInt32 compressedFlag;            // TIT3's flags after the trip
  } cases[] = {
      {"2.2", kV22, {"TSOP", "PRIV"}, false, 0},
      {"2.3", kV23, {"TSOP"}, false, kID3FrameCompressed},
      {"2.4", kV24, {}, true, kID3FrameCompressed},
  };
  for (const Case &c : cases) {
    // Each version is written both with and without the header unsynchronisation flag.
    for (UInt8 headerFlags : {0x00, 0x80}) {
      SCOPED_TRACE(std::string(c.id) + (headerFlags ? " unsynchronised" : ""));
      tag->v2Flags = headerFlags;
      std::vector<std::string> expected;
      // Describe strings start with the 4-character ID, so the expected list is the full list with
      // dropped IDs removed and TYER renamed where needed.
      for (std::string d : all) {
        const std::string id = d.substr(0, 4);
        if (std::find(c.dropped.begin(), c.dropped.end(), id) != c.dropped.end())
          continue;
        if (c.rename && id == "TYER")
          d.replace(0, 4, "TDRC");
        expected.push_back(d);
      }
      const Bytes out = Flatten(tag.get(), c.flags);
      EXPECT_EQ(out.size() % 512, 0u); // the default options pad
      TagPtr back = Parse(out);
      EXPECT_EQ(back->v2MajorVersion, c.flags == kV24 ? 4 : c.flags == kV23 ? 3 : 2);
      EXPECT_EQ(back->v2Flags, headerFlags);
      // The size the reader reports equals the number of bytes written, padding included.
      EXPECT_EQ(back->v2TagSize, SInt32(out.size()));
      EXPECT_EQ(Describe(back.get()), expected);
      for (const FrameView &f : Frames(back.get())) {
        SCOPED_TRACE(f.longID);
        if (f.longID == "TIT3") {
          // Version 2.2 cannot compress, so TIT3 comes back with flags 0 there.
          EXPECT_EQ(f.flags, c.compressedFlag);
        }
        // Below 2.4, each text body starts with encoding 0 or 1. PRIV is skipped because its first
        // byte is part of the owner string, not an encoding.
        if (c.flags != kV24 && f.longID[0] != 'P') {
          EXPECT_LE(f.body[0], 1) << "encoding the version lacks";
        }
      }
      if (c.flags == kV24) { // nothing needs converting: bodies come back exactly
        for (size_t i = 0; i < expected.size(); ++i)
          EXPECT_EQ(Frames(back.get())[i].body, Frames(tag.get())[i].body) << i;
      }
    }
  }
}

// A tag read back and flattened again in the same version gives the same
// bytes.
TEST(ID3RoundTrip, FlattenParseFlattenIsStable) {
  TagPtr tag = RichTag(Picture(4096));
  for (UInt32 flags : {kV22, kV23, kV24}) {
    SCOPED_TRACE(flags);
    // The smaller picture keeps this trip fast. A second flatten of the parsed tag must match the
    // first byte for byte.
    const Bytes once = Flatten(tag.get(), flags);
    TagPtr back = Parse(once);
    EXPECT_EQ(Flatten(back.get(), flags), once);
  }
}

} // namespace

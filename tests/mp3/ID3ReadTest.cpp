// Reading ID3v2 tags: hand-made byte vectors for every layout other writers
// rarely produce, and hostile sizes.

#include <gtest/gtest.h>

#include "tests/mp3/Mp3TestSupport.h"

#include "platform/files/Forks.h"
#include "platform/testing/PlatformTesting.h"
#include "support/TestSupport.h"

using namespace mp3test;
using ql::FourCC;

namespace {

// The marker must be exactly upper-case "ID3"; a major version above 4 is too new; fewer than ten
// header bytes, or a body shorter than the declared size (here 128), give eofErr.
TEST(ID3Read, HeaderErrors) {
  struct Case {
    const char *id;
    Bytes bytes;
    OSErr err;
  } cases[] = {
      {"no marker", Cat({B("ID4"), {3, 0, 0, 0, 0, 0, 0}}), kMP3NoTagErr},
      {"lower case", Cat({B("id3"), {3, 0, 0, 0, 0, 0, 0}}), kMP3NoTagErr},
      {"version 5", Cat({B("ID3"), {5, 0, 0, 0, 0, 0, 0}}), errAENewerVersion},
      {"short header", B("ID3\3\0"), eofErr},
      {"body cut", Cat({B("ID3"), {3, 0, 0, 0, 0, 1, 0}}), eofErr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    TagPtr tag = Parse(c.bytes, c.err);
    // Whatever the error, the tag is left with no frames.
    EXPECT_EQ(tag->frameCount, 0);
  }
}

// A header declaring an empty body gives a tag of just its ten header bytes.
TEST(ID3Read, EmptyBodiesPaddingAndAudio) {
  TagPtr empty = Parse(Tag(3, 0, {}));
  EXPECT_EQ(empty->v2TagSize, 10);
  EXPECT_EQ(empty->v2MajorVersion, 3);
  EXPECT_EQ(empty->frameCount, 0);

  // Audio right after the header moves the tag's end there.
  TagPtr audio = Parse(Tag(3, 0, Cat({{0xFF, 0xFB}, Bytes(100, 0)})));
  EXPECT_EQ(audio->v2TagSize, 10);
  EXPECT_EQ(audio->audioOffset, 10);

  const Bytes frames = Cat({Frame23("TIT2", Text("a")), Frame23("TPE1", Text("b"))});
  // Zero padding after the frames ends the frame list but still counts in the tag size.
  TagPtr padded = Parse(Tag(3, 0, Cat({frames, Bytes(200, 0)})));
  EXPECT_EQ(FrameIDs(padded.get()), (std::vector<std::string>{"TIT2", "TPE1"}));
  EXPECT_EQ(padded->v2TagSize, 10 + SInt32(frames.size()) + 200);

  // In a version 2.4 tag, audio found right after the frames makes both the tag's end and its
  // audio offset fall there, cutting off the zeros that follow.
  TagPtr early = Parse(Tag(4, 0, Cat({frames, {0xFF, 0xFB, 0x90}, Bytes(50, 0)})));
  EXPECT_EQ(early->frameCount, 2);
  EXPECT_EQ(early->audioOffset, 10 + SInt32(frames.size()));
  EXPECT_EQ(early->v2TagSize, early->audioOffset);
}

TEST(ID3Read, Version22IDsAndPictures) {
  // The PIC body is an encoding byte, a three-letter image format, a picture type, a NUL-ended
  // description and the data.
  const Bytes pic = Cat({{0}, B("PNG"), {3}, B("cover"), {0}, {0x89, 'P', 'N', 'G'}});
  TagPtr tag = Parse(Tag(2, 0, Cat({Frame22("TT2", Text("Song")), Frame22("TP1", Text("Band")),
                                     Frame22("XYZ", B("odd")), Frame22("PIC", pic)})));
  const auto frames = Frames(tag.get());
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].key, FourCC("TIT2"));
  EXPECT_EQ(frames[0].longID, "TIT2");
  EXPECT_EQ(frames[0].shortID, "TT2");
  EXPECT_EQ(frames[1].key, FourCC("TPE1"));
  EXPECT_EQ(frames[1].longID, "TPE1");
  EXPECT_EQ(frames[2].key, FourCC("unkn"));
  EXPECT_EQ(frames[2].longID, "????");
  EXPECT_EQ(frames[2].shortID, "XYZ");
  EXPECT_EQ(frames[3].key, FourCC("APIC"));
  EXPECT_EQ(frames[3].shortID, "PIC");
  // The converted body replaces the format "PNG" with the NUL-ended type "image/png"; the
  // remaining bytes are unchanged.
  EXPECT_EQ(frames[3].body, Cat({{0}, B("image/png"), {0}, {3}, B("cover"), {0}, {0x89, 'P', 'N', 'G'}}));
}

TEST(ID3Read, UnknownVersion23FrameKeepsItsID) {
  // An unknown 2.3 ID keeps its own four letters as the long ID, has no short form, and keeps its
  // flags 0x2000 as stored.
  TagPtr tag = Parse(Tag(3, 0, Frame23("ZZZ9", B("raw"), 0x2000)));
  const auto frames = Frames(tag.get());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].key, FourCC("unkn"));
  EXPECT_EQ(frames[0].longID, "ZZZ9");
  EXPECT_EQ(frames[0].shortID, "???");
  EXPECT_EQ(frames[0].flags, 0x2000u);
}

// A version 2.3 tag unsynchronised as a whole, frame headers included.
TEST(ID3Read, UnsynchronisedVersion23Tag) {
  // TIT2 declares 6 bytes but stores 7, because its 0xFF before 0xE0 gained a 0x00; its final 0xFF
  // gains none, since the next byte is the 'T' of TALB.
  const Bytes body = Cat({B("TIT2"), {0, 0, 0, 6, 0, 0}, {0, 'a', 0xFF, 0x00, 0xE0, 'b', 0xFF},
                          // size 255: its 0xFF before the flags' 0x00 gains a 0x00
                          B("TALB"), {0, 0, 0, 0xFF, 0x00, 0, 0}, {0}, Bytes(254, 'x')});
  // Header flag 0x80 marks the whole tag as unsynchronised.
  TagPtr tag = Parse(Tag(3, 0x80, body));
  const auto frames = Frames(tag.get());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].body, (Bytes{0, 'a', 0xFF, 0xE0, 'b', 0xFF}));
  EXPECT_EQ(frames[1].body, Cat({{0}, Bytes(254, 'x')}));
  EXPECT_EQ(tag->v2Flags, 0x80);
  // The tag size counts the stored, unsynchronised bytes, not the resynchronised ones.
  EXPECT_EQ(tag->v2TagSize, 10 + SInt32(body.size()));
}

// Frame flag 0x0002 is per-frame unsynchronisation and 0x0001 a data-length indicator: a syncsafe
// count of the decoded bytes placed at the start of the body.
TEST(ID3Read, Version24FrameUnsyncAndDataLength) {
  const Bytes body = Cat({
      // per-frame unsynchronisation with a data-length indicator
      Frame24("TIT2", Cat({Syncsafe(5), {0, 'a', 0xFF, 0x00, 0xE0, 'z'}}), 0x0003),
      // a data-length indicator alone
      Frame24("TPE1", Cat({Syncsafe(3), {0, 'h', 'i'}}), 0x0001),
      Frame24("TALB", Text("plain")),
  });
  TagPtr tag = Parse(Tag(4, 0, body));
  const auto frames = Frames(tag.get());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].body, (Bytes{0, 'a', 0xFF, 0xE0, 'z'}));
  // Once the unsynchronisation and length indicator have been applied, no flags remain on the
  // frame.
  EXPECT_EQ(frames[0].flags, 0u);
  EXPECT_EQ(frames[1].body, (Bytes{0, 'h', 'i'}));
  EXPECT_EQ(frames[2].body, Text("plain"));

  // The header flag makes every frame unsynchronised; sizes are of the
  // stored bytes.
  TagPtr all = Parse(Tag(4, 0x80, Cat({Frame24("TIT2", {0, 0xFF, 0x00, 'q'}),
                                       Frame24("TPE1", {0, 0xFF, 0x00, 0x00})})));
  const auto allFrames = Frames(all.get());
  ASSERT_EQ(allFrames.size(), 2u);
  EXPECT_EQ(allFrames[0].body, (Bytes{0, 0xFF, 'q'}));
  // The second frame's body 0, 0xFF, 0x00, 0x00 loses only the zero inserted after the 0xFF.
  EXPECT_EQ(allFrames[1].body, (Bytes{0, 0xFF, 0x00}));
}

// A 2.3 compressed frame (flag 0x0080) starts with a big-endian count of the expanded bytes, here
// 11: a NUL plus "helloworld".
TEST(ID3Read, CompressedFrames) {
  const Bytes eleven = Cat({{0}, B("helloworld")});
  const Bytes z = Compress(eleven);
  TagPtr v23 = Parse(Tag(3, 0, Cat({Frame23("TIT2", Cat({BE32(11), z}), 0x0080),
                                    Frame23("TPE1", Text("after"))})));
  auto frames = Frames(v23.get());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].body, eleven);
  // In 2.3 the compression flag is reported as stored.
  EXPECT_EQ(frames[0].flags, 0x0080u);

  // Version 2.4: compression with its data-length indicator, alone and
  // unsynchronised; the flags come out in the 2.3 layout.
  Bytes big(3000);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = uint8_t(i % 7 == 0 ? 0xFF : i * 31);
  const Bytes zBig = Compress(big);
  OwnedHandle u(NewHandle(SInt32(zBig.size())));
  std::memcpy(*u, zBig.data(), zBig.size());
  // The APIC body is compressed first and then unsynchronised, so reading must undo the two in the
  // opposite order.
  ASSERT_EQ(ID3Unsync(u.get()), noErr);
  TagPtr v24 = Parse(Tag(4, 0, Cat({Frame24("TIT2", Cat({Syncsafe(11), z}), 0x4009),
                                    Frame24("APIC", Cat({Syncsafe(3000), HandleBytes(u.get())}), 0x000B)})));
  frames = Frames(v24.get());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].body, eleven);
  // 0x4009 carries the 2.4 tag-alter-preservation, compression and data-length bits; they come
  // back as the 2.3 compressed and tag-alter-preservation flags, with the length indicator
  // dropped.
  EXPECT_EQ(frames[0].flags, UInt32(kID3FrameCompressed | kID3FrameTagAlterPreservation));
  EXPECT_EQ(frames[1].body, big);

  // Compression without the data-length indicator the version requires:
  // the size is found by expanding.
  TagPtr bare = Parse(Tag(4, 0, Frame24("TALB", Compress(big), 0x0008)));
  ASSERT_EQ(bare->frameCount, 1);
  EXPECT_EQ(Frames(bare.get())[0].body, big);
}

// Every layout here must still yield exactly the two frames, so the extended header is stepped
// over and not read as a frame.
TEST(ID3Read, ExtendedHeadersAreSkipped) {
  const Bytes frames = Cat({Frame23("TIT2", Text("x")), Frame23("TPE1", Text("y"))});
  const Bytes frames24 = Cat({Frame24("TIT2", Text("x")), Frame24("TPE1", Text("y"))});
  struct Case {
    const char *id;
    Bytes tag;
  } cases[] = {
      {"2.3 six bytes", Tag(3, 0x40, Cat({BE32(6), {0, 0}, BE32(0), frames}))},
      {"2.3 with CRC", Tag(3, 0x40, Cat({BE32(10), {0x80, 0}, BE32(0), BE32(0x12345678), frames}))},
      {"2.3 unsynchronised", Tag(3, 0xC0, Cat({BE32(10), {0x80, 0}, BE32(0), {0xFF, 0x00, 0xFF, 0x00, 1, 2}, frames}))},
      {"2.4", Tag(4, 0x40, Cat({Syncsafe(6), {1, 0}, frames24}))},
      {"2.4 with CRC", Tag(4, 0x40, Cat({Syncsafe(12), {1, 0x20}, {5, 1, 2, 3, 4, 5}, frames24}))},
      {"flag without header", Tag(3, 0x40, frames)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    TagPtr tag = Parse(c.tag);
    EXPECT_EQ(Describe(tag.get()), (std::vector<std::string>{"TIT2|x", "TPE1|y"}));
  }
  // An extended header that claims more than the body: no frames, no error.
  TagPtr bad = Parse(Tag(3, 0x40, Cat({BE32(0x7FFFFFFF), frames})));
  EXPECT_EQ(bad->frameCount, 0);
}

TEST(ID3Read, Version24FooterCountsInTheTagSize) {
  const Bytes body = Frame24("TIT2", Text("foot"));
  // Flag 0x10 marks a 2.4 footer, which adds ten bytes to the tag size.
  TagPtr tag = Parse(Tag(4, 0x10, body, true));
  EXPECT_EQ(tag->v2TagSize, 10 + SInt32(body.size()) + 10);
  EXPECT_EQ(tag->audioOffset, tag->v2TagSize);
  EXPECT_EQ(Describe(tag.get()), (std::vector<std::string>{"TIT2|foot"}));
}

// Some writers put plain sizes in version 2.4 tags.
TEST(ID3Read, PlainSizesInVersion24) {
  // 200 has its top bit set in the last size byte, which a syncsafe reading cannot accept.
  const Bytes long1 = Cat({{0}, Bytes(199, 'a')}); // 200 = 0xC8: not syncsafe
  const Bytes long2 = Cat({{0}, Bytes(255, 'b')}); // 256 reads as 128 syncsafe
  const Bytes body = Cat({Frame23("TIT2", long1), Frame23("TALB", long2), Frame23("TPE1", Text("c"))});
  // These frames use plain sizes in a version 4 tag; the 30 zero bytes after them are padding.
  TagPtr tag = Parse(Tag(4, 0, Cat({body, Bytes(30, 0)})));
  const auto frames = Frames(tag.get());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].body, long1);
  EXPECT_EQ(frames[1].body, long2);
  EXPECT_EQ(frames[2].body, Text("c"));

  // Syncsafe sizes win whenever they walk cleanly.
  TagPtr good = Parse(Tag(4, 0, Cat({Frame24("TIT2", long1), Frame24("TALB", long2)})));
  EXPECT_EQ(FrameIDs(good.get()), (std::vector<std::string>{"TIT2", "TALB"}));
}

// Which sizes a version 2.4 tag uses is decided by walking it both ways.
// Bodies put 0x00 or 0xFF exactly where the wrong reading expects the next
// frame header, as pictures and text often do; junk after the frames must
// not turn a syncsafe tag into a plain one.
TEST(ID3Read, Version24SizeReadingWithBytesAtFrameHeaderDistance) {
  // n bytes of picture-like data (no zeros, no IDs) with `mark` at `at`.
  auto body = [](const Bytes &head, size_t n, size_t at, std::initializer_list<uint8_t> mark) {
    // Filler runs 'a' to 'z' from the end of the head up to n bytes, then the mark overwrites the
    // bytes starting at `at`.
    Bytes b = head;
    for (size_t i = b.size(); i < n; ++i)
      b.push_back(uint8_t('a' + i % 26));
    std::copy(mark.begin(), mark.end(), b.begin() + ptrdiff_t(at));
    return b;
  };
  const Bytes apic = Cat({{0}, B("image/jpeg"), {0, 3, 0}, {0xFF, 0xD8, 0xFF, 0xE0}});
  // 256 bytes: plain size 00 00 01 00, which syncsafe reads as 128.
  const Bytes pic0 = body(apic, 256, 128, {0x00});
  // Here the byte at the wrong reading's frame position is 0xFF instead of 0x00.
  const Bytes picFF = body(apic, 256, 128, {0xFF, 0xDB});
  // 304 bytes: plain size 00 00 01 30, read as 176 syncsafe; the NUL ends
  // the comment's description.
  const Bytes comm = body(Cat({{0}, B("eng")}), 304, 176, {0x00});
  // 128 bytes: syncsafe size 00 00 01 00, which plain reads as 256.
  const Bytes pic128 = body(apic, 128, 100, {0x00, 0xFF});
  // Each case ends with a short TIT2 frame that only the right reading reaches.
  const Bytes after = Text("after");
  const Bytes junk = B("xxxxxxxxxx");
  struct Case {
    const char *id;
    Bytes tagBody;
    std::vector<std::pair<std::string, Bytes>> frames;
  } cases[] = {
      {"plain sizes, picture with 0x00", Cat({Frame23("APIC", pic0), Frame23("TIT2", after), Bytes(20, 0)}),
       {{"APIC", pic0}, {"TIT2", after}}},
      {"plain sizes, picture with 0xFF", Cat({Frame23("APIC", picFF), Frame23("TIT2", after), Bytes(20, 0)}),
       {{"APIC", picFF}, {"TIT2", after}}},
      {"plain sizes, text with 0x00", Cat({Frame23("COMM", comm), Frame23("TIT2", after)}),
       {{"COMM", comm}, {"TIT2", after}}},
      {"plain sizes, picture last", Cat({Frame23("TIT2", after), Frame23("APIC", pic0), Bytes(300, 0)}),
       {{"TIT2", after}, {"APIC", pic0}}},
      {"syncsafe sizes, junk in the padding",
       Cat({Frame24("APIC", pic128), Frame24("TIT2", after), junk, Bytes(200, 0)}),
       {{"APIC", pic128}, {"TIT2", after}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    TagPtr tag = Parse(Tag(4, 0, c.tagBody));
    std::vector<std::pair<std::string, Bytes>> got;
    for (const FrameView &f : Frames(tag.get()))
      got.emplace_back(f.longID, f.body);
    EXPECT_EQ(got, c.frames);
    // A body whose last byte is 0 ends in padding, so the declared tag size is kept and no audio
    // found inside cuts it short.
    if (c.tagBody.back() == 0) { // ends in padding: the header's size stands
      EXPECT_EQ(tag->v2TagSize, 10 + SInt32(c.tagBody.size()));
      EXPECT_EQ(tag->audioOffset, tag->v2TagSize);
    }
  }
}

TEST(ID3Read, EncryptedAndGroupedFramesStayRaw) {
  // 2.3 flag 0x0040 and 2.4 flags 0x0048 each mark a frame whose body stays exactly as stored.
  const Bytes stored = {0x81, 0x01, 0xDE, 0xAD};
  TagPtr v23 = Parse(Tag(3, 0, Cat({Frame23("TIT2", stored, 0x0040), Frame23("TPE1", Text("x"))})));
  auto frames = Frames(v23.get());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].body, stored);
  // Raw frames keep their stored flags with the major version packed in above them, since the 2.3
  // and 2.4 flag layouts differ.
  EXPECT_EQ(frames[0].flags, 0x0040u | (3u << kID3FrameRawVersionShift));
  TagPtr v24 = Parse(Tag(4, 0, Frame24("TIT2", stored, 0x0048)));
  frames = Frames(v24.get());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].body, stored);
  EXPECT_EQ(frames[0].flags, 0x0048u | (4u << kID3FrameRawVersionShift));
}

// Untrusted sizes: a bad frame is dropped or ends the list, the frames
// before it stay, and nothing is read out of bounds (AddressSanitizer).
TEST(ID3Read, HostileSizes) {
  const Bytes first = Frame23("TIT2", Text("kept"));
  const Bytes after = Frame23("TPE1", Text("after"));
  struct Case {
    const char *id;
    Bytes body;
    std::vector<std::string> ids;
  } cases[] = {
      {"size 0xFFFFFFFF", Cat({first, B("TALB"), BE32(0xFFFFFFFF), {0, 0}, Text("x")}), {"TIT2"}},
      {"size one past the end", Cat({first, B("TALB"), BE32(3), {0, 0}, {0, 'x'}}), {"TIT2"}},
      {"cut frame header", Cat({first, B("TALB"), {0, 0}}), {"TIT2"}},
      {"absurd expanded size", Cat({first, Frame23("TALB", Cat({BE32(0xFFFFFFFF), Compress(B("abc"))}), 0x80), after}),
       {"TIT2", "TPE1"}},
      {"expanded size too small", Cat({first, Frame23("TALB", Cat({BE32(2), Compress(B("abcdef"))}), 0x80), after}),
       {"TIT2", "TPE1"}},
      {"corrupt stream", Cat({first, Frame23("TALB", Cat({BE32(10), {0x78, 0x9C, 1, 2, 3, 4}}), 0x80), after}),
       {"TIT2", "TPE1"}},
      {"compressed below 4 bytes", Cat({first, Frame23("TALB", {1, 2}, 0x80), after}), {"TIT2", "TPE1"}},
  };
  PlatformSetZoneLimit(kPlatformTemporaryZone, 1 << 20); // no giant allocation is tried
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // No header is parsed here, so the major version is set on the tag by hand before the body
    // parser runs.
    TagPtr tag = NewTag();
    tag->v2MajorVersion = 3;
    EXPECT_EQ(ID3Parse2Pt3Tag(c.body.data(), SInt32(c.body.size()), tag.get()), noErr);
    EXPECT_EQ(FrameIDs(tag.get()), c.ids);
  }
  // The limit is put back to unlimited so that later tests are not constrained.
  PlatformSetZoneLimit(kPlatformTemporaryZone, INT32_MAX);
}

// Every cut of a body keeps exactly the frames that end before it.
TEST(ID3Read, TruncationAtEveryByte) {
  const Bytes f1 = Frame24("TIT2", Text("one"));
  const Bytes f2 = Frame24("TPE1", Cat({Syncsafe(4), {0, 0xFF, 0x00, 0xE0, 'x'}}), 0x0003);
  const Bytes f3 = Frame24("TALB", Cat({Syncsafe(20), Compress(Bytes(20, 'z'))}), 0x0009);
  const Bytes body = Cat({f1, f2, f3});
  // All three versions must take every cut without error, but the frame counts are checked only
  // for version 4, the layout the frames were built in.
  for (uint8_t major : {2, 3, 4}) {
    for (size_t cut = 0; cut <= body.size(); ++cut) {
      SCOPED_TRACE(std::to_string(major) + " cut " + std::to_string(cut));
      Bytes part(body.begin(), body.begin() + cut);
      TagPtr tag = NewTag();
      tag->v2MajorVersion = major;
      const OSErr err = major == 2 ? ID3Parse2Pt2Tag(part.data(), SInt32(cut), tag.get())
                                   : ID3Parse2Pt3Tag(part.data(), SInt32(cut), tag.get());
      EXPECT_EQ(err, noErr);
      if (major == 4) {
        // For example a cut of exactly f1.size() keeps one frame, and a cut one byte short of that
        // keeps none.
        const SInt32 expected = cut >= body.size() ? 3 : cut >= f1.size() + f2.size() ? 2 : cut >= f1.size() ? 1 : 0;
        EXPECT_EQ(tag->frameCount, expected);
      }
    }
  }
}

// Two COMM frames, differing only in their description, are both kept in the order they were
// stored.
TEST(ID3Read, DuplicateFramesAreKept) {
  const Bytes c1 = Cat({{0}, B("eng"), {0}, B("first")});
  const Bytes c2 = Cat({{0}, B("eng"), B("x"), {0}, B("second")});
  TagPtr tag = Parse(Tag(3, 0, Cat({Frame23("COMM", c1), Frame23("COMM", c2)})));
  const auto frames = Frames(tag.get());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].body, c1);
  EXPECT_EQ(frames[1].body, c2);
}

TEST(ID3Read, TagSizeFromHeader) {
  struct Case {
    const char *id;
    Bytes bytes;
    OSErr err;
    SInt32 size;
  } cases[] = {
      {"257", Cat({B("ID3"), {3, 0, 0, 0, 0, 2, 1}}), noErr, 267},
      {"footer", Cat({B("ID3"), {4, 0, 0x10, 0, 0, 0, 5}}), noErr, 25},
      {"footer flag in 2.3", Cat({B("ID3"), {3, 0, 0x10, 0, 0, 0, 5}}), noErr, 15},
      {"no tag", B("TAG0123456"), kMP3NoTagErr, -1},
      {"version 9", Cat({B("ID3"), {9, 0, 0, 0, 0, 0, 5}}), errAENewerVersion, -1},
      {"short", B("ID3"), eofErr, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ql::detail::ID3MemorySource source{c.bytes.data(), c.bytes.size()};
    SInt32 size = -1;
    EXPECT_EQ(ql::detail::ID3ReadV2TagSize(source, &size), c.err);
    // On any error the size output stays at -1, untouched.
    EXPECT_EQ(size, c.size);
  }
  // The open-file forms never report success for a file that is not open.
  SInt32 size = -1;
  // -32000 is used as a reference number that is never opened.
  EXPECT_NE(ID3Getv2TagSize(-32000, &size), noErr);
  TagPtr tag = NewTag();
  EXPECT_NE(ID3Getv2Tag(-32000, tag.get()), noErr);
}

TEST(ID3Read, NullArguments) {
  TagPtr tag = NewTag();
  // Null data with a non-zero length, or a null tag, gives paramErr; null data with length 0 has
  // nothing to read and succeeds.
  EXPECT_EQ(ID3Parse2Pt3Tag(nullptr, 4, tag.get()), paramErr);
  EXPECT_EQ(ID3Parse2Pt2Tag("abc", 3, nullptr), paramErr);
  EXPECT_EQ(ID3Parse2Pt3Tag(nullptr, 0, tag.get()), noErr);
}

} // namespace

namespace {

// The tag read from an open file, as the tag files use it.
TEST(ID3Read, FromAnOpenFile) {
  qltest::TempDir tmp;
  const Bytes frames = Cat({Frame23("TIT2", Text("title")), Frame23("TPE1", Text("artist"))});
  // The file holds a 2.3 tag with 64 bytes of padding, then audio bytes.
  const Bytes file = Cat({Tag(3, 0, Cat({frames, Bytes(64, 0)})), {0xFF, 0xFB, 0x90, 0x00}, Bytes(400, 0x55)});
  // The file is turned into a path, an FSRef, then an FSSpec, whose data fork is opened read-only.
  std::filesystem::path path = tmp.File("song.mp3", std::string(file.begin(), file.end()));
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr);
  FSSpec spec;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  SInt16 refNum = 0;
  ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &refNum), noErr);
  SInt32 size = 0;
  EXPECT_EQ(ID3Getv2TagSize(refNum, &size), noErr);
  // The padding counts in the tag size; the audio after it is excluded.
  EXPECT_EQ(size, 10 + SInt32(frames.size()) + 64);
  // The tag is read from a file positioned at its start.
  ASSERT_EQ(SetFPos(refNum, fsFromStart, 0), noErr);
  TagPtr tag = NewTag();
  EXPECT_EQ(ID3Getv2Tag(refNum, tag.get()), noErr);
  EXPECT_EQ(FrameIDs(tag.get()), (std::vector<std::string>{"TIT2", "TPE1"}));
  // The fork is closed before the temporary directory is removed.
  EXPECT_EQ(FSClose(refNum), noErr);
}

} // namespace

// Parsing ID3v2 tags held in memory: 1,000 version 2.3 tags, each with a
// dozen text frames (Latin-1 and UTF-16) and a 30 KB picture, parsed into
// frame lists by the library and, in the same binary on the same bytes, by
// the C++ tag library from Debian's libtag1-dev (when it was found at
// configure time). Before anything is timed, the library must find every
// frame of every tag, and the tag library the same frames in the same
// order with the same text and picture bytes; otherwise the program says
// what differs and exits with status 1. A second benchmark flattens tags
// of 10,000 and 100,000 year frames, whose times must grow linearly.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchChecks.h"
#include "platform/memory/Memory.h"
#include "toolbox/mp3/MP3Core.h"
#include "toolbox/mp3/MP3Toolbox.h"

#ifdef QL_HAVE_TAGLIB
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTags = 1000;
constexpr int kFramesPerTag = 13; // 12 text frames and the picture

using qlbench::Check;

void Add(MP3Tag *tag, const char *id, const Bytes &body) {
  char longID[4], shortID[3];
  const OSType key = ql::FourCC(reinterpret_cast<const char(&)[5]>(*id));
  Check(ql::detail::ID3FindFrameInfo(key, longID, shortID), "frame ID not in the table");
  Check(ql::detail::ID3SetFrame(tag, true, key, longID, shortID, 0, SInt32(body.size()), body.data(),
                                nullptr) == noErr,
        "ID3SetFrame failed");
}

Bytes Latin1(const std::string &s) {
  Bytes b(s.size() + 1, 0);
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

Bytes UTF16(const std::string &s) {
  Bytes b{1, 0xFF, 0xFE};
  for (char c : s) {
    b.push_back(uint8_t(c));
    b.push_back(0);
  }
  return b;
}

// The tags as version 2.3 bytes, made by the library's own writer.
std::vector<Bytes> MakeTags() {
  static const char *kTextIDs[] = {"TIT2", "TPE1", "TALB", "TCON", "TRCK", "TYER",
                                   "TCOM", "TPE2", "TPOS", "TENC", "TCOP", "TBPM"};
  std::vector<Bytes> tags;
  uint32_t seed = 1;
  for (int t = 0; t < kTags; ++t) {
    MP3Tag *tag = nullptr;
    Check(MP3NewTag(0, &tag) == noErr, "MP3NewTag failed");
    for (int i = 0; i < 12; ++i) {
      const std::string text = std::string(kTextIDs[i]) + " text " + std::to_string(t * 31 + i);
      Add(tag, kTextIDs[i], i % 3 == 1 ? UTF16(text) : Latin1(text));
    }
    Bytes picture = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 'c', 0};
    for (int i = 0; i < 30 * 1024; ++i) {
      seed = seed * 1103515245u + 12345u;
      picture.push_back(uint8_t(seed >> 16));
    }
    Add(tag, "APIC", picture);
    Handle h = NewHandle(0);
    Check(ID3FlattenTagToID3v2(tag, kMP3WriteID3v23, h) == noErr, "flattening failed");
    const auto *p = reinterpret_cast<const uint8_t *>(*h);
    tags.emplace_back(p, p + GetHandleSize(h));
    DisposeHandle(h);
    MP3FreeTag(tag);
  }
  return tags;
}

const std::vector<Bytes> &Tags() {
  static const std::vector<Bytes> tags = MakeTags();
  return tags;
}

// Frames found by the library in all the tags.
long LibraryParseAll(const std::vector<Bytes> &tags) {
  long frames = 0;
  for (const Bytes &bytes : tags) {
    MP3Tag *tag = nullptr;
    MP3NewTag(0, &tag);
    if (ql::detail::ID3ParseTagBytes(bytes.data(), bytes.size(), tag) == noErr)
      frames += tag->frameCount;
    MP3FreeTag(tag);
  }
  return frames;
}

void BM_Library_Parse1000Tags(benchmark::State &state) {
  const auto &tags = Tags();
  for (auto _ : state)
    benchmark::DoNotOptimize(LibraryParseAll(tags));
  state.SetItemsProcessed(state.iterations() * kTags);
}
BENCHMARK(BM_Library_Parse1000Tags)->Unit(benchmark::kMillisecond);

// Flattening a tag of n recording-time frames as version 2.3: each becomes
// a year frame unless the tag has one of its own, which is decided once per
// tag, so 100,000 frames cost about ten times what 10,000 do.
void BM_Library_FlattenYearFrames(benchmark::State &state) {
  const int n = int(state.range(0));
  MP3Tag *tag = nullptr;
  Check(MP3NewTag(0, &tag) == noErr, "MP3NewTag failed");
  const Bytes time = Latin1("2004-05-06");
  for (int i = 0; i < n; ++i) // TDRC has no table row: kept as a reader keeps it
    Check(ql::detail::ID3SetFrame(tag, true, ql::detail::kMP3UnknownFrameKey, "TDRC", "???", 0,
                                  SInt32(time.size()), time.data(), nullptr) == noErr,
          "ID3SetFrame failed");
  Handle h = NewHandle(0);
  for (auto _ : state) {
    SetHandleSize(h, 0);
    Check(ID3FlattenTagToID3v2(tag, kMP3WriteID3v23, h) == noErr, "flattening failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
  DisposeHandle(h);
  MP3FreeTag(tag);
}
BENCHMARK(BM_Library_FlattenYearFrames)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

#ifdef QL_HAVE_TAGLIB
long TagLibParseAll(const std::vector<Bytes> &tags) {
  long frames = 0;
  for (const Bytes &bytes : tags) {
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(reinterpret_cast<const char *>(bytes.data()), unsigned(bytes.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (TagLib::ID3v2::Tag *tag = file.ID3v2Tag())
      frames += long(tag->frameList().size());
  }
  return frames;
}

void BM_TagLib_Parse1000Tags(benchmark::State &state) {
  const auto &tags = Tags();
  for (auto _ : state)
    benchmark::DoNotOptimize(TagLibParseAll(tags));
  state.SetItemsProcessed(state.iterations() * kTags);
}
BENCHMARK(BM_TagLib_Parse1000Tags)->Unit(benchmark::kMillisecond);
#endif

// A frame as "ID: content", the content being the text of a text frame (the
// bench writes ASCII only, as Latin-1 or as UTF-16 with a byte-order mark)
// or the size and a checksum of a picture's image bytes.
std::string PictureContent(const uint8_t *data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum = sum * 31 + data[i];
  return "picture of " + std::to_string(size) + " bytes, sum " + std::to_string(sum);
}

std::string LibraryFrame(const MP3TagFrame &frame) {
  const std::string id(frame.longID, 4);
  const auto *body = reinterpret_cast<const uint8_t *>(frame.data);
  const size_t size = size_t(frame.dataLength);
  std::string text;
  if (id == "APIC") {
    // encoding, MIME type and NUL, picture type, description and NUL (Latin-1).
    const uint8_t *mimeEnd = std::find(body + 1, body + size, 0);
    const uint8_t *descEnd = std::find(std::min(mimeEnd + 2, body + size), body + size, 0);
    const uint8_t *image = std::min(descEnd + 1, body + size);
    return id + ": " + PictureContent(image, size_t(body + size - image));
  }
  const size_t step = size > 0 && body[0] == 1 ? 2 : 1; // UTF-16LE after its mark
  for (size_t i = step == 2 ? 3 : 1; i + step <= size; i += step)
    if (body[i] != 0)
      text.push_back(char(body[i]));
  return id + ": " + text;
}

std::vector<std::string> LibraryFrames(const Bytes &bytes) {
  std::vector<std::string> frames;
  MP3Tag *tag = nullptr;
  MP3NewTag(0, &tag);
  if (ql::detail::ID3ParseTagBytes(bytes.data(), bytes.size(), tag) == noErr)
    for (const MP3TagFrame *f = tag->firstFrame; f != nullptr; f = f->nextFrame)
      frames.push_back(LibraryFrame(*f));
  MP3FreeTag(tag);
  return frames;
}

#ifdef QL_HAVE_TAGLIB
// The one documented difference: the tag library renames version 2.3 frames
// to their version 2.4 IDs as it reads them (the year frame TYER becomes
// TDRC, with the same text); the library keeps the IDs as stored. The
// comparison takes the tag library's ID back to the stored one.
std::string StoredID(const std::string &id) { return id == "TDRC" ? "TYER" : id; }

std::vector<std::string> TagLibFrames(const Bytes &bytes) {
  std::vector<std::string> frames;
  TagLib::ByteVectorStream stream(
      TagLib::ByteVector(reinterpret_cast<const char *>(bytes.data()), unsigned(bytes.size())));
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (TagLib::ID3v2::Tag *tag = file.ID3v2Tag())
    for (TagLib::ID3v2::Frame *frame : tag->frameList()) {
      const std::string id = StoredID(std::string(frame->frameID().data(), frame->frameID().size()));
      if (auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
        frames.push_back(id + ": " + PictureContent(reinterpret_cast<const uint8_t *>(picture->picture().data()),
                                                    picture->picture().size()));
      else
        frames.push_back(id + ": " + frame->toString().to8Bit(true));
    }
  return frames;
}
#endif

// "" when both parsers find the same frames in every tag, otherwise what differs.
std::string CompareParsers() {
  const auto &tags = Tags();
  for (size_t t = 0; t < tags.size(); ++t) {
    const std::vector<std::string> library = LibraryFrames(tags[t]);
    if (library.size() != size_t(kFramesPerTag))
      return "the library found " + std::to_string(library.size()) + " frames in tag " + std::to_string(t);
#ifdef QL_HAVE_TAGLIB
    const std::vector<std::string> anchor = TagLibFrames(tags[t]);
    if (library != anchor) {
      auto [a, b] = std::mismatch(library.begin(), library.end(), anchor.begin(), anchor.end());
      return "tag " + std::to_string(t) + ": the library read \"" + (a != library.end() ? *a : "(end)") +
             "\", the tag library \"" + (b != anchor.end() ? *b : "(end)") + "\"";
    }
#endif
  }
  return "";
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const std::string difference = CompareParsers();
  if (!difference.empty()) {
    std::fprintf(stderr, "bench_mp3: the parsers differ: %s\n", difference.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

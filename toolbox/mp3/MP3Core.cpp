// The frame-list primitives and the ID3v2 tag reader over any byte source
// (declared, with their contracts, in MP3Core.h).
#include "toolbox/mp3/MP3Core.h"

#include <algorithm>
#include <cstring>

namespace ql::detail {

// A linear walk from firstFrame along nextFrame until null.
MP3TagFrame *ID3FindFrame(const MP3Tag *tag, OSType key) noexcept {
  if (tag == nullptr)
    return nullptr;
  for (MP3TagFrame *f = tag->firstFrame; f != nullptr; f = f->nextFrame)
    if (f->frameKey == key)
      return f;
  return nullptr;
}

// The row's IDs are copied as fixed 4 and 3 bytes without terminators. When no row has the key,
// the outputs are left untouched.
bool ID3FindFrameInfo(OSType key, char *longID, char *shortID) noexcept {
  for (const MP3FrameInfo &row : kMP3FrameDispatchTable) {
    if (row.key != key)
      continue;
    if (longID != nullptr)
      std::memcpy(longID, row.longID, 4);
    if (shortID != nullptr)
      std::memcpy(shortID, row.shortID, 3);
    return true;
  }
  return false;
}

OSErr ID3RemoveFrame(MP3Tag *tag, MP3TagFrame *frame) noexcept {
  // frame must be in tag's list. Its neighbours, or the tag's first and last pointers where it has
  // none, are relinked around it before it is freed.
  if (tag == nullptr || frame == nullptr)
    return paramErr;
  (frame->prevFrame ? frame->prevFrame->nextFrame : tag->firstFrame) = frame->nextFrame;
  (frame->nextFrame ? frame->nextFrame->prevFrame : tag->lastFrame) = frame->prevFrame;
  DisposePtr(frame->data);
  DisposePtr(reinterpret_cast<Ptr>(frame));
  --tag->frameCount;
  return noErr;
}

OSErr ID3SetFrame(MP3Tag *tag, bool addAlways, OSType key, const char *longID,
                         const char *shortID, UInt32 frameFlags, SInt32 length, const void *data,
                         MP3TagFrame **outFrame) noexcept {
  if (tag == nullptr || length < 0)
    return paramErr;
  // With addAlways no search is made, so a second frame with the same key can be added after the
  // first.
  MP3TagFrame *frame = addAlways ? nullptr : ID3FindFrame(tag, key);
  if (frame == nullptr) {
    char ids[7] = {'?', '?', '?', '?', '?', '?', '?'};
    if (longID == nullptr || shortID == nullptr) {
      ID3FindFrameInfo(key, ids, ids + 4);
    } else {
      std::memcpy(ids, longID, 4);
      std::memcpy(ids + 4, shortID, 3);
    }
    frame = reinterpret_cast<MP3TagFrame *>(NewPtrClear(Size(sizeof(MP3TagFrame))));
    // If either allocation fails, nothing has been linked yet, so the tag is unchanged.
    Ptr body = frame != nullptr ? NewPtrClear(length) : nullptr;
    if (body == nullptr) {
      DisposePtr(reinterpret_cast<Ptr>(frame));
      return memFullErr;
    }
    frame->frameKey = key;
    std::memcpy(frame->longID, ids, 4);
    std::memcpy(frame->shortID, ids + 4, 3);
    frame->frameFlags = frameFlags;
    frame->dataLength = length;
    frame->data = body;
    if (data != nullptr && length > 0)
      std::memcpy(body, data, size_t(length));
    // New frames are appended at the end of the list.
    frame->prevFrame = tag->lastFrame;
    (tag->lastFrame ? tag->lastFrame->nextFrame : tag->firstFrame) = frame;
    tag->lastFrame = frame;
    ++tag->frameCount;
  } else {
    // A new body is allocated only when the length changes, and before the old one is freed, so a
    // failed allocation leaves the frame as it was.
    if (length != frame->dataLength) {
      Ptr body = NewPtrClear(length);
      if (body == nullptr)
        return memFullErr;
      DisposePtr(frame->data);
      frame->data = body;
      frame->dataLength = length;
    }
    if (length > 0) {
      // memmove allows data to point into the frame's own body.
      if (data != nullptr)
        std::memmove(frame->data, data, size_t(length));
      else
        std::memset(frame->data, 0, size_t(length));
    }
  }
  if (outFrame != nullptr)
    *outFrame = frame;
  return noErr;
}

void ID3UnsyncInPlace(uint8_t *p, size_t oldLength, size_t newLength) noexcept {
  // j fills the larger block from its end and stays past i, so unread bytes are never overwritten.
  // FF E0 with room for 3 gives FF 00 E0, and a final FF gets a 00 after it.
  size_t j = newLength;
  int next = -1; // the original byte after position i, -1 past the end
  for (size_t i = oldLength; i-- > 0;) {
    const uint8_t c = p[i];
    if (c == 0xFF && (next < 0 || next == 0 || next >= 0xE0))
      p[--j] = 0;
    p[--j] = c;
    next = c;
  }
}

// ---- Reading a whole tag ---------------------------------------------------

SInt32 ID3TagSizeFromHeader(const uint8_t *header) noexcept {
  // Bytes 6-9 are the syncsafe body size: 00 00 07 7F gives 7 * 128 + 127 = 1023. The tag then
  // takes 1033 bytes, or 1043 with a 2.4 footer (flag 0x10).
  SInt32 size = 10 + SInt32(ql::LoadSyncsafe32(header + 6));
  if (header[3] == 4 && (header[5] & 0x10) != 0)
    size += 10;
  return size;
}

OSErr ID3CheckHeader(const uint8_t *header) noexcept {
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3')
    return kMP3NoTagErr;
  // Only the major version is checked; any revision passes.
  if (header[3] > 4)
    return errAENewerVersion;
  return noErr;
}

OSErr ID3MemorySource::Read(void *buffer, SInt32 count) noexcept {
  // count is compared with what remains rather than added to position_, so large counts cannot
  // overflow. A failed read leaves the position unchanged.
  if (count < 0 || size_t(count) > length_ - position_)
    return eofErr;
  if (count > 0)
    std::memcpy(buffer, bytes_ + position_, size_t(count));
  position_ += size_t(count);
  return noErr;
}

OSErr ID3ReadV2Tag(ID3ByteSource &source, MP3Tag *tag) noexcept {
  if (tag == nullptr)
    return paramErr;
  uint8_t header[10];
  if (OSErr err = source.Read(header, 10); err != noErr)
    return err;
  if (OSErr err = ID3CheckHeader(header); err != noErr)
    return err;
  tag->v2MajorVersion = header[3];
  tag->v2Revision = header[4];
  tag->v2Flags = header[5];
  // Reading a v2 tag records no v1 tag.
  tag->v1Version = 0;
  tag->v2TagSize = tag->audioOffset = ID3TagSizeFromHeader(header);
  const Size bodySize = Size(ql::LoadSyncsafe32(header + 6));

  OSErr err = noErr;
  Handle body = TempNewHandle(0, &err);
  if (body == nullptr)
    return memFullErr;
  Size have = 0;
  // The handle grows by 64 KB, then 128 KB, 256 KB and so on up to 16 MB per step, and each step
  // is filled by one read. A false size therefore fails with the source's error at most one step
  // past what the source held.
  Size chunk = 64 * 1024;
  while (have < bodySize) {
    const Size want = std::min(bodySize - have, chunk);
    SetHandleSize(body, have + want);
    if ((err = MemError()) == noErr)
      err = source.Read(*body + have, want);
    if (err != noErr) {
      DisposeHandle(body);
      return err;
    }
    have += want;
    chunk = std::min<Size>(chunk * 2, 16 * 1024 * 1024);
  }
  // Versions 2.2 and 2.3 are resynchronised as a whole before parsing; 2.4 is left to the parser.
  if ((tag->v2Flags & 0x80) != 0 && tag->v2MajorVersion < 4) {
    if ((err = ID3Sync(body)) != noErr) {
      DisposeHandle(body);
      return err;
    }
  }
  // Locked so the pointer *body stays put while the parser reads it; length is taken after any
  // resynchronisation.
  HLock(body);
  const SInt32 length = GetHandleSize(body);
  // Major versions 3 and 4 share the 2.3 parser, which reads the v2MajorVersion and v2Flags set
  // above.
  err = tag->v2MajorVersion >= 3 ? ID3Parse2Pt3Tag(*body, length, tag)
                                 : ID3Parse2Pt2Tag(*body, length, tag);
  DisposeHandle(body);
  return err;
}

OSErr ID3ReadV2TagSize(ID3ByteSource &source, SInt32 *size) noexcept {
  uint8_t header[10];
  if (OSErr err = source.Read(header, 10); err != noErr)
    return err;
  if (OSErr err = ID3CheckHeader(header); err != noErr)
    return err;
  // Only the header is read, leaving the source 10 bytes on.
  if (size != nullptr)
    *size = ID3TagSizeFromHeader(header);
  return noErr;
}

OSErr ID3ParseTagBytes(const void *bytes, size_t length, MP3Tag *tag) noexcept {
  // The bytes must start with the 10-byte header; bytes past the body size the header claims are
  // not read.
  ID3MemorySource source{static_cast<const uint8_t *>(bytes), length};
  return ID3ReadV2Tag(source, tag);
}

} // namespace ql::detail

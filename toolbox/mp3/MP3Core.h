// Internal pieces of the MP3 tag family: the frame table, the process-wide
// options, the frame-list primitives every tag call builds on, and the
// ID3v2 tag reader over any byte source (a file or memory).
//
// Internal: not exported from the shared library. Tests, fuzz targets and
// benchmarks reach them through the toolbox's internal static library.
#ifndef TOOLBOX_MP3_MP3CORE_H
#define TOOLBOX_MP3_MP3CORE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/memory/Memory.h"
#include "toolbox/mp3/MP3Toolbox.h"

namespace ql::detail {

// ---- Frame table -----------------------------------------------------------

// One row: the accessor key (the long ID read as a big-endian OSType), the
// version 2.3/2.4 ID and the version 2.2 ID ("" where 2.2 has none).
struct MP3FrameInfo {
  OSType key;
  char longID[5];
  char shortID[4];
};

constexpr MP3FrameInfo Row(const char (&longID)[5], const char (&shortID)[4]) {
  return {FourCC(longID), {longID[0], longID[1], longID[2], longID[3], 0},
          {shortID[0], shortID[1], shortID[2], 0}};
}
constexpr MP3FrameInfo Row(const char (&longID)[5], const char (&)[1]) {
  return {FourCC(longID), {longID[0], longID[1], longID[2], longID[3], 0}, {0, 0, 0, 0}};
}

inline constexpr int kMP3FrameDispatchTableCount = 77;

// Lookups scan from the first row and take the first match.
inline constexpr MP3FrameInfo kMP3FrameDispatchTable[kMP3FrameDispatchTableCount] = {
    Row("AENC", "CRA"), Row("APIC", "PIC"), Row("COMM", "COM"), Row("COMR", ""), Row("ENCR", ""),
    Row("EQUA", "EQU"), Row("ETCO", "ETC"), Row("GEOB", "GEO"), Row("GRID", ""),
    Row("IPLS", "IPL"), Row("LINK", "LNK"), Row("MCDI", "MCI"), Row("MLLT", "MLL"),
    Row("OWNE", ""), Row("PRIV", ""), Row("PCNT", "CNT"), Row("POPM", "POP"), Row("POSS", ""),
    Row("RBUF", "BUF"), Row("RVAD", "RVA"), Row("RVRB", "REV"), Row("SYLT", "SLT"),
    Row("SYTC", "STC"), Row("TALB", "TAL"), Row("TBPM", "TBP"), Row("TCOM", "TCM"),
    Row("TCON", "TCO"), Row("TCOP", "TCR"), Row("TDAT", "TDA"), Row("TDLY", "TDY"),
    Row("TENC", "TEN"), Row("TEXT", "TXT"), Row("TFLT", "TFT"), Row("TIME", "TIM"),
    Row("TIPL", ""), Row("TIT1", "TT1"), Row("TIT2", "TT2"), Row("TIT3", "TT3"),
    Row("TKEY", "TKE"), Row("TLAN", "TLA"), Row("TLEN", "TLE"), Row("TMED", "TMT"),
    Row("TOAL", "TOT"), Row("TOFN", "TOF"), Row("TOLY", "TOL"), Row("TOPE", "TOA"),
    Row("TORY", "TOR"), Row("TOWN", ""), Row("TPE1", "TP1"), Row("TPE2", "TP2"),
    Row("TPE3", "TP3"), Row("TPE4", "TP4"), Row("TPOS", "TPA"), Row("TPUB", "TPB"),
    Row("TRCK", "TRK"), Row("TRDA", "TRD"), Row("TRSN", ""), Row("TRSO", ""), Row("TSRC", "TRC"),
    Row("TSOA", ""), Row("TSOP", ""), Row("TSOT", ""), Row("TSSE", "TSS"), Row("TYER", "TYE"),
    Row("TXXX", "TXX"), Row("UFID", "UFI"), Row("USER", ""), Row("USLT", "ULT"),
    Row("WCOM", "WCM"), Row("WCOP", "WCP"), Row("WOAF", "WAF"), Row("WOAR", "WAR"),
    Row("WOAS", "WAS"), Row("WORS", ""), Row("WPAY", ""), Row("WPUB", "WPB"), Row("WXXX", "WXX"),
};

// Key of frames whose ID is in no row.
inline constexpr OSType kMP3UnknownFrameKey = FourCC("unkn");

// ---- Options ---------------------------------------------------------------

// Process-wide option bits (MP3GetOptions / MP3SetOptions); initially
// kMP3OptionPadTags | kMP3OptionSmartUnicode | kMP3OptionKeepUnicode. Lives
// in the library; code outside it uses MP3GetOptions.
extern UInt32 gMP3Options;

// ---- Frame-list primitives ------------------------------------------------

// The first frame in list order with the key, or null.
MP3TagFrame *ID3FindFrame(const MP3Tag *tag, OSType key) noexcept;

// The IDs of the first table row with the key: exactly 4 and 3 bytes (an
// empty short ID gives three zero bytes). False when no row has the key.
bool ID3FindFrameInfo(OSType key, char *longID, char *shortID) noexcept;

// Unlinks the frame, frees its body and the frame.
OSErr ID3RemoveFrame(MP3Tag *tag, MP3TagFrame *frame) noexcept;

// Adds a frame (when none has the key, or addAlways is set) or replaces the
// body of the first frame with the key (its IDs and flags kept). A null
// longID or shortID takes both IDs from the table row of the key, "????" and
// "???" without one. data may be null (a zero-filled body). noErr, paramErr,
// memFullErr (nothing changed).
OSErr ID3SetFrame(MP3Tag *tag, bool addAlways, OSType key, const char *longID, const char *shortID,
                  UInt32 frameFlags, SInt32 length, const void *data, MP3TagFrame **outFrame) noexcept;

// Unsynchronisation in place: the block holds oldLength bytes and has room
// for newLength = ID3CalcUnsyncSize(block, oldLength); a 0x00 is inserted
// after every 0xFF followed by 0xE0-0xFF, 0x00 or nothing. Works from the end
// so that no byte is overwritten before it is moved.
void ID3UnsyncInPlace(uint8_t *p, size_t oldLength, size_t newLength) noexcept;

// ---- Reading a whole tag -------------------------------------------------------

// Bytes of a tag from its 10-byte header: 10 + body (+ 10 for a 2.4 footer).
SInt32 ID3TagSizeFromHeader(const uint8_t *header) noexcept;

// Checks a header: noErr, kMP3NoTagErr or errAENewerVersion.
OSErr ID3CheckHeader(const uint8_t *header) noexcept;

// A byte source: Read(buffer, count) fills exactly count bytes, or returns
// an error (eofErr when the source ends first).
class ID3ByteSource {
public:
  virtual OSErr Read(void *buffer, SInt32 count) noexcept = 0;

protected:
  ~ID3ByteSource() = default;
};

// Bytes in memory as a source.
class ID3MemorySource final : public ID3ByteSource {
public:
  ID3MemorySource(const uint8_t *bytes, size_t length) noexcept : bytes_(bytes), length_(length) {}
  OSErr Read(void *buffer, SInt32 count) noexcept override;
  size_t position() const noexcept { return position_; }

private:
  const uint8_t *bytes_;
  size_t length_;
  size_t position_ = 0;
};

// Reads a tag from the source's current position into tag: header fields,
// v2TagSize and audioOffset, then the frames. The body is read in growing
// chunks, so a size field that claims more than the source holds costs no
// more memory than the source has. Versions 2.2/2.3 with the
// unsynchronisation flag are resynchronised as a whole; 2.4 frames are
// resynchronised one by one by the parser.
OSErr ID3ReadV2Tag(ID3ByteSource &source, MP3Tag *tag) noexcept;

// Reads a header from the source and gives the tag's size.
OSErr ID3ReadV2TagSize(ID3ByteSource &source, SInt32 *size) noexcept;

// Parses a whole tag held in memory (header first) into tag.
OSErr ID3ParseTagBytes(const void *bytes, size_t length, MP3Tag *tag) noexcept;

} // namespace ql::detail

#endif

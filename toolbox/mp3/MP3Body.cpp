// Frame body conversions between ID3v2 versions.

#include "toolbox/mp3/MP3Body.h"

#include <cstring>
#include <string>

#include "platform/core/ByteOrder.h"
#include "toolbox/mp3/MP3Core.h"

namespace ql::detail {
namespace {

// Pairs of a version 2.2 image format and its MIME type, scanned in both directions by the picture
// converters; the "-->" pair maps onto itself either way.
struct ImageFormat {
  const char *format; // version 2.2 three-letter form
  const char *mime;
};
constexpr ImageFormat kImageFormats[] = {
    {"JPG", "image/jpeg"}, {"PNG", "image/png"}, {"GIF", "image/gif"},
    {"BMP", "image/bmp"},  {"-->", "-->"},
};

// ASCII-only case mapping: bytes outside A-Z or a-z pass unchanged, including every byte from 0x80
// up.
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }
uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// Equal only when b's length is exactly n, letters compared without case. "jpg" against "JPG" is
// true, but a 3-byte "JP\0" against "JP" is false on length.
bool EqualNoCase(const uint8_t *a, size_t n, const char *b) {
  if (std::strlen(b) != n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(uint8_t(b[i])))
      return false;
  return true;
}

// ---- Text ---------------------------------------------------------------

// Decodes one string of the encoding from [p, p + n), up to and including its
// terminator (or the end). Returns the bytes consumed.
size_t DecodeString(int encoding, const uint8_t *p, size_t n, std::u32string &text,
                    bool &terminated) {
  terminated = false;
  size_t i = 0;
  // Encodings 1 and 2 are UTF-16. A leading FF FE or FE FF mark sets the byte order and is
  // skipped; otherwise encoding 1 is read little-endian and encoding 2 big-endian.
  if (encoding == 1 || encoding == 2) {
    bool little = false;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
      little = true;
      i = 2;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
      i = 2;
    } else {
      little = encoding == 1; // a mark-less UTF-16 string: the common writers' order
    }
    // The pending high surrogate, 0 when none. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A high surrogate without a following low, and a lone low, each become U+FFFD.
    uint32_t high = 0;
    // i + 1 < n stops before an odd last byte, so that byte is never decoded.
    for (; i + 1 < n; i += 2) {
      const uint32_t u = little ? ql::LoadLE16(p + i) : ql::LoadBE16(p + i);
      // The two-byte NUL counts in the bytes consumed, so the caller's next string starts after
      // it.
      if (u == 0) {
        terminated = true;
        i += 2;
        break;
      }
      if (u >= 0xD800 && u < 0xDC00) {
        if (high != 0)
          text.push_back(0xFFFD);
        high = u;
        continue;
      }
      if (u >= 0xDC00 && u < 0xE000 && high != 0) {
        text.push_back(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
        high = 0;
        continue;
      }
      if (high != 0)
        text.push_back(0xFFFD);
      high = 0;
      text.push_back(u >= 0xDC00 && u < 0xE000 ? 0xFFFD : u);
    }
    if (high != 0)
      text.push_back(0xFFFD);
    if (!terminated)
      i = n; // an odd trailing byte belongs to the cut string
    return i;
  }
  // Every encoding other than 1, 2 and 3 is read as Latin-1, each byte becoming the same code
  // point; only encoding 3 decodes UTF-8.
  for (; i < n; ++i) {
    const uint8_t c = p[i];
    if (c == 0) {
      terminated = true;
      return i + 1;
    }
    if (encoding != 3 || c < 0x80) {
      text.push_back(c);
      continue;
    }
    // Continuation bytes the lead byte asks for: C2-DF one, E0-EF two, F0-F4 three. 80-C1 give -1
    // and F5-FF fail the next test, both becoming U+FFFD.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0 || c > 0xF4) {
      text.push_back(0xFFFD);
      continue;
    }
    // The lead byte keeps 5, 4 or 3 payload bits. E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    size_t k = 1;
    // Stops at the first byte that is not 10xxxxxx, or at the end, so k - 1 counts the
    // continuation bytes taken.
    for (; k <= size_t(extra) && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
      cp = (cp << 6) | (p[i + k] & 0x3F);
    // Rejects a short sequence, overlong three- and four-byte forms, code points above U+10FFFF,
    // and surrogates. Only the lead and the continuations read are skipped, so a byte that cut a
    // sequence short is read again as a lead.
    if (k <= size_t(extra) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
      text.push_back(0xFFFD);
      i += k - 1;
      continue;
    }
    text.push_back(cp);
    i += size_t(extra);
  }
  return n;
}

// Writes the low 16 bits of u; code points above 0xFFFF are split into surrogates before they
// reach it.
void PutUnit(ByteVector &out, uint32_t u, bool bigEndian) {
  uint8_t unit[2];
  if (bigEndian)
    ql::StoreBE16(unit, uint16_t(u));
  else
    ql::StoreLE16(unit, uint16_t(u));
  out.insert(out.end(), unit, unit + 2);
}

// Always starts with U+FEFF, which comes out as FE FF big-endian or FF FE little-endian. A
// two-byte NUL ends it only when the source string was terminated, so a cut last string stays cut.
// 0x1F600 gives D83D DE00.
void EncodeUTF16(const std::u32string &text, bool bigEndian, bool terminated, ByteVector &out) {
  PutUnit(out, 0xFEFF, bigEndian);
  for (char32_t c : text) {
    if (c >= 0x10000) {
      PutUnit(out, 0xD800 + ((c - 0x10000) >> 10), bigEndian);
      PutUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), bigEndian);
    } else {
      PutUnit(out, c, bigEndian);
    }
  }
  if (terminated) {
    out.push_back(0);
    out.push_back(0);
  }
}

// Where the encoded strings of a frame body are. After the encoding byte:
// a digit copies that many bytes, Z copies a Latin-1 string and its NUL, S
// converts one encoded string, R converts strings to the end, Y converts
// (string, 4-byte time stamp) pairs to the end, B copies the rest.
const char *TextLayout(const char *id) {
  // TXXX is tested before the generic T rule because its description is a separate string ahead of
  // the value.
  if (std::memcmp(id, "TXXX", 4) == 0)
    return "SR";
  // Every other ID starting with T holds only encoded strings after its encoding byte.
  if (id[0] == 'T')
    return "R";
  struct Layout {
    const char *id;
    const char *layout;
  };
  // COMM and USLT: three language bytes, a description, then text. APIC: MIME type, picture type
  // byte, description, data. SYLT: language, two single bytes, a descriptor, then timed strings.
  static constexpr Layout kLayouts[] = {
      {"WXXX", "SB"},   {"COMM", "3SR"},  {"USLT", "3SR"}, {"USER", "3R"},
      {"APIC", "Z1SB"}, {"GEOB", "ZSSB"}, {"IPLS", "R"},   {"SYLT", "311SY"},
      {"OWNE", "Z8R"},  {"COMR", "Z8Z1SSZB"},
  };
  for (const Layout &l : kLayouts)
    if (std::memcmp(id, l.id, 4) == 0)
      return l.layout;
  // Null means the frame has no encoded text to convert.
  return nullptr;
}

} // namespace

bool ID3PicToApic(const uint8_t *body, size_t length, ByteVector &out) {
  // The encoding byte, three format letters and the picture type make the 5-byte minimum.
  if (length < 5)
    return false;
  // The encoding byte is kept; the description after it is not converted here.
  out.assign(body, body + 1);
  const uint8_t *format = body + 1;
  const char *mime = nullptr;
  for (const ImageFormat &f : kImageFormats)
    if (EqualNoCase(format, 3, f.format))
      mime = f.mime;
  // An unknown format becomes "image/" plus its letters in lower case, with spaces and NULs
  // dropped. "TIF" gives "image/tif" and "X  " gives "image/x".
  if (mime != nullptr) {
    out.insert(out.end(), mime, mime + std::strlen(mime));
  } else {
    static constexpr char kImage[] = "image/";
    out.insert(out.end(), kImage, kImage + 6);
    for (int i = 0; i < 3; ++i)
      if (format[i] != ' ' && format[i] != 0)
        out.push_back(Lower(format[i]));
  }
  out.push_back(0);
  // From the picture type on, everything is copied unchanged.
  out.insert(out.end(), body + 4, body + length);
  return true;
}

bool ID3ApicToPic(const uint8_t *body, size_t length, ByteVector &out) {
  if (length < 2)
    return false;
  // The MIME type runs from byte 1 to the first NUL. At least one byte must follow that NUL, for
  // the picture type.
  const auto *end = static_cast<const uint8_t *>(std::memchr(body + 1, 0, length - 1));
  if (end == nullptr || size_t(end - body) + 1 >= length) // no NUL, or no picture type
    return false;
  const uint8_t *mime = body + 1;
  const size_t mimeLength = size_t(end - mime);
  char format[3] = {' ', ' ', ' '};
  bool known = false;
  // Known MIME types map back through the same table, and "image/jpg" is also taken as JPG.
  for (const ImageFormat &f : kImageFormats)
    if (EqualNoCase(mime, mimeLength, f.mime)) {
      std::memcpy(format, f.format, 3);
      known = true;
    }
  if (!known && EqualNoCase(mime, mimeLength, "image/jpg")) {
    std::memcpy(format, "JPG", 3);
    known = true;
  }
  if (!known) {
    // "image/tiff" gives "TIF"; a bare subtype is taken as it stands.
    const uint8_t *slash = static_cast<const uint8_t *>(std::memchr(mime, '/', mimeLength));
    const uint8_t *sub = slash != nullptr ? slash + 1 : mime;
    const size_t subLength = size_t(end - sub);
    // The subtype's first three bytes, in upper case; a shorter subtype leaves spaces, so
    // "image/x" gives "X  ".
    for (size_t i = 0; i < 3 && i < subLength; ++i)
      format[i] = char(Upper(sub[i]));
  }
  out.assign(body, body + 1);
  out.insert(out.end(), format, format + 3);
  // Picture type, description and data after the NUL are copied unchanged.
  out.insert(out.end(), end + 1, body + length);
  return true;
}

ID3Conversion ID3ConvertToUTF16(const char *longID, const uint8_t *body, size_t length,
                                bool bigEndianMark, ByteVector &out) {
  const char *layout = TextLayout(longID);
  // For kUnchanged, out is left untouched.
  if (layout == nullptr || length < 1 || (body[0] != 2 && body[0] != 3))
    return ID3Conversion::kUnchanged;
  const int encoding = body[0];
  out.clear();
  out.reserve(length * 2 + 8);
  // The encoding byte becomes 1: UTF-16 with a byte-order mark.
  out.push_back(1);
  size_t p = 1;
  std::u32string text;
  // Decodes one string at p, advances p by the bytes it took and appends it re-encoded. At the end
  // of the body it still writes a lone byte-order mark.
  auto convertOne = [&]() {
    bool terminated = false;
    text.clear();
    p += DecodeString(encoding, body + p, length - p, text, terminated);
    EncodeUTF16(text, bigEndianMark, terminated, out);
  };
  for (const char *op = layout; *op != 0; ++op) {
    switch (*op) {
    case 'Z': {
      // Z needs a NUL before the end; the Latin-1 string and its NUL are copied as they stand.
      const void *nul = p < length ? std::memchr(body + p, 0, length - p) : nullptr;
      if (nul == nullptr)
        return ID3Conversion::kImpossible;
      const size_t end = size_t(static_cast<const uint8_t *>(nul) - body) + 1;
      out.insert(out.end(), body + p, body + end);
      p = end;
      break;
    }
    case 'S':
      convertOne();
      break;
    case 'R':
      while (p < length)
        convertOne();
      break;
    case 'Y':
      // Each string must be followed by its four time-stamp bytes, else the body is impossible.
      while (p < length) {
        convertOne();
        if (length - p < 4)
          return ID3Conversion::kImpossible;
        out.insert(out.end(), body + p, body + p + 4);
        p += 4;
      }
      break;
    case 'B':
      out.insert(out.end(), body + p, body + length);
      p = length;
      break;
    default: { // a digit: that many bytes as they stand
      const size_t k = size_t(*op - '0');
      // Too few bytes left for the fixed field ends the conversion, with out holding the part
      // built so far.
      if (length - p < k)
        return ID3Conversion::kImpossible;
      out.insert(out.end(), body + p, body + p + k);
      p += k;
      break;
    }
    }
  }
  return ID3Conversion::kConverted;
}

bool ID3YearFromTimestamp(const uint8_t *body, size_t length, ByteVector &out) {
  // Encodings 0 to 3 are accepted, and the string need not be terminated.
  if (length < 1 || body[0] > 3)
    return false;
  std::u32string text;
  bool terminated = false;
  DecodeString(body[0], body + 1, length - 1, text, terminated);
  // Only the first four characters count. "2004-05-06T10:00" gives encoding byte 0 and the bytes
  // "2004", with no terminator.
  if (text.size() < 4)
    return false;
  for (int i = 0; i < 4; ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  out.assign(1, 0);
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(text[i]));
  return true;
}

bool ID3ConvertLinkedFrameID(const uint8_t *body, size_t length, bool toShort, ByteVector &out) {
  // The length of the ID at the start of the body: 4 when going to the short form, 3 when going to
  // the long one.
  const size_t from = toShort ? 4 : 3;
  if (length < from)
    return false;
  for (const MP3FrameInfo &row : kMP3FrameDispatchTable) {
    // Rows without a version 2.2 ID are skipped in both directions, so "COMR" has no counterpart;
    // the first matching row wins.
    if (row.shortID[0] == 0 || std::memcmp(toShort ? row.longID : row.shortID, body, from) != 0)
      continue;
    const char *id = toShort ? row.shortID : row.longID;
    // With toShort, "TALB" followed by data gives "TAL" and the same data.
    out.assign(id, id + (toShort ? 3 : 4));
    out.insert(out.end(), body + from, body + length);
    return true;
  }
  return false;
}

} // namespace ql::detail

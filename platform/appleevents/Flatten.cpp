// The flattened form of descriptors (see AppleEvents.h for the layout):
// sizing, writing, and a parser that checks every length and count against
// the bytes that remain.

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "platform/appleevents/AEInternal.h"
#include "platform/core/ByteOrder.h"
#include "platform/files/Files.h"
#include "platform/core/Internal.h"

namespace ql::platform::ae {
namespace {

// Both unflatten entries check the magic first. Version 1 is the only one read. A higher version
// gives errAENewerVersion, and any other value gives errAECorruptData.
constexpr UInt32 kMagic = ql::FourCC("QLAE");
constexpr UInt16 kVersion = 1;

// The stream's header: magic, version, a reserved zero, the whole length.
struct FlatHeader {
  BigEndian<UInt32> magic;
  BigEndian<UInt16> version, reserved;
  BigEndian<UInt32> total;
};
// Because the header has no padding, it can be copied to and from a stream as exactly 12 bytes.
// Each field stores its bytes big-endian.
static_assert(sizeof(FlatHeader) == 12);
constexpr size_t kHeader = sizeof(FlatHeader);

// memcpy reads the header from an address that may not be aligned for these fields.
FlatHeader HeaderAt(const void *p) {
  FlatHeader h;
  std::memcpy(&h, p, sizeof h);
  return h;
}
// ReadDesc gives the root depth 0 and each nested item one more. A depth above 64 is rejected,
// which bounds the recursion on deeply nested input.
constexpr int kMaxDepth = 64;
// The smallest descriptor is 5 bytes: a 4-byte type and a 1-byte kind, as a Null descriptor is
// written.
constexpr size_t kMinDesc = 5; // type and kind

SInt64 DescSize(DescType type, const Storage *s);

// In memory, the data of numeric descriptors holds host-order values; the
// flattened form carries them big-endian, as every other field, so that the
// bytes mean the same to any reader. Reversing a field's bytes is its own
// inverse: the same walk converts in both directions. Data whose size does
// not fit its type's layout is carried as it is.
void ReverseField(UInt8 *p, size_t n) { std::reverse(p, p + n); }

// Both WriteDesc and ReadDesc call this to change a copy of the data bytes, never the stored
// bytes. A size that does not fit the layout is left as it is: for example, a typeSInt32 of 3
// bytes is not changed.
void SwapDataOrder(DescType type, UInt8 *p, size_t n) {
  if constexpr (std::endian::native == std::endian::big)
    return;
  switch (type) {
  case typeSInt16:
    if (n == 2)
      ReverseField(p, 2);
    break;
  case typeSInt32:
  case typeUInt32:
  case typeIEEE32BitFloatingPoint:
  case typeType:
  case typeKeyword:
  case typeEnumerated:
  case typeProperty:
  case typeApplSignature:
  case typeKernelProcessID:
    if (n == 4)
      ReverseField(p, 4);
    break;
  case typeIEEE64BitFloatingPoint:
    if (n == 8)
      ReverseField(p, 8);
    break;
  case typeProcessSerialNumber: // high and low 32-bit halves
    if (n == 8) {
      ReverseField(p, 4);
      ReverseField(p + 4, 4);
    }
    break;
  case typeFSS: // volume (16-bit), parent ID (32-bit), name bytes
    if (n == sizeof(FSSpec)) {
      ReverseField(p, 2);
      // Only the volume and parent ID fields are reversed. The name bytes that follow stay in
      // their order.
      ReverseField(p + 2, 4);
    }
    break;
  case typeUnicodeText: // UTF-16 code units
    // An odd trailing byte of UTF-16 text is left as it is.
    for (size_t i = 0; i + 1 < n; i += 2)
      ReverseField(p + i, 2);
    break;
  default:
    break;
  }
}

// The size is 4 for the count, plus, for each item, 4 for its keyword when keyed and the item's
// descriptor size. It returns -1 as soon as the sum passes INT32_MAX, and checking at each step
// keeps the SInt64 from overflowing. For example, a record holding one 4-byte typeSInt32 item
// gives 4 + 4 + (5+4+4) = 21.
SInt64 ItemsSize(const std::vector<Item> &items, bool keyed) {
  SInt64 n = 4;
  for (const Item &it : items) {
    SInt64 d = DescSize(it.desc.type, it.desc.data.get());
    if (d < 0)
      return -1;
    n += (keyed ? 4 : 0) + d;
    if (n > INT32_MAX)
      return -1;
  }
  return n;
}

// The result must match WriteDesc byte for byte, because Flatten writes this sum into the header's
// total and Unflatten rejects any difference. For example, the record above takes 5 + 21 = 26
// bytes, or 38 with the header.
SInt64 DescSize(DescType type, const Storage *s) {
  if (s == nullptr)
    return SInt64(kMinDesc);
  switch (s->kind) {
  case Kind::Data:
    return SInt64(kMinDesc) + 4 + SInt64(s->Bytes().size());
  case Kind::List:
  case Kind::Record: {
    SInt64 n = ItemsSize(s->items, s->kind == Kind::Record);
    return n < 0 ? -1 : SInt64(kMinDesc) + n;
  }
  case Kind::Event: {
    // An event is sized as its attributes followed by its parameters, each keyed, in the order
    // WriteDesc writes them.
    SInt64 a = ItemsSize(s->attrs, true), p = ItemsSize(s->items, true);
    return a < 0 || p < 0 ? -1 : SInt64(kMinDesc) + a + p;
  }
  case Kind::Null:
    break;
  }
  // Null-kind storage is sized like a null handle, matching WriteDesc, which writes only the type
  // and kind for it.
  return SInt64(kMinDesc);
}

void WriteDesc(DescType type, const Storage *s, std::string &o);

void WriteItems(const std::vector<Item> &items, bool keyed, std::string &o) {
  // The count is written first, and ReadItems checks it against the bytes that remain.
  AppendBE<UInt32>(o, UInt32(items.size()));
  for (const Item &it : items) {
    if (keyed)
      AppendBE<UInt32>(o, it.key);
    WriteDesc(it.desc.type, it.desc.data.get(), o);
  }
}

void WriteDesc(DescType type, const Storage *s, std::string &o) {
  AppendBE<UInt32>(o, type);
  if (s == nullptr) {
    o.push_back(char(Kind::Null));
    return;
  }
  o.push_back(char(s->kind));
  switch (s->kind) {
  case Kind::Data: {
    auto b = s->Bytes();
    AppendBE<UInt32>(o, UInt32(b.size()));
    // The offset is saved rather than a pointer, and the pointer is formed again after append,
    // because append may move the string's buffer.
    const size_t at = o.size();
    o.append(reinterpret_cast<const char *>(b.data()), b.size());
    SwapDataOrder(type, reinterpret_cast<UInt8 *>(o.data() + at), b.size());
    break;
  }
  case Kind::List:
  case Kind::Record:
    WriteItems(s->items, s->kind == Kind::Record, o);
    break;
  case Kind::Event:
    WriteItems(s->attrs, true, o);
    WriteItems(s->items, true, o);
    break;
  case Kind::Null:
    break;
  }
}

// A cursor bounded by n. Each read checks Left first, and pos grows only by checked amounts, so
// Left never underflows and no read passes the buffer.
struct Reader {
  const UInt8 *p;
  size_t n;
  size_t pos = 0;
  size_t Left() const { return n - pos; }
  bool U32(UInt32 &v) {
    if (Left() < 4)
      return false;
    v = LoadBE32(p + pos);
    pos += 4;
    return true;
  }
  bool U8(UInt8 &v) {
    if (Left() < 1)
      return false;
    v = p[pos++];
    return true;
  }
};

OSErr ReadDesc(Reader &r, int depth, Desc &out);

OSErr ReadItems(Reader &r, int depth, bool keyed, std::vector<Item> &items) {
  UInt32 count;
  if (!r.U32(count))
    return errAECorruptData;
  // Each item takes at least its type and kind (and keyword): a count the
  // remaining bytes cannot hold is corrupt before anything is allocated.
  if (count > r.Left() / (kMinDesc + (keyed ? 4 : 0)))
    return errAECorruptData;
  // This set catches repeated keywords. Unkeyed lists never fill it.
  std::unordered_set<AEKeyword> keys;
  for (UInt32 i = 0; i < count; ++i) {
    Item it;
    if (keyed && !r.U32(it.key))
      return errAECorruptData;
    if (OSErr e = ReadDesc(r, depth + 1, it.desc))
      return e;
    // The duplicate is caught after the item is parsed. Any failure returns at once, and the
    // partly filled vector is dropped by Unflatten, which moves out its result only on success.
    if (keyed && !keys.insert(it.key).second)
      return errAECorruptData; // a keyword appears once
    items.push_back(std::move(it));
  }
  return noErr;
}

OSErr ReadDesc(Reader &r, int depth, Desc &out) {
  if (depth > kMaxDepth)
    return errAECorruptData;
  UInt32 type;
  UInt8 kind;
  if (!r.U32(type) || !r.U8(kind))
    return errAECorruptData;
  switch (Kind(kind)) {
  case Kind::Null:
    if (type != typeNull)
      return errAECorruptData;
    out = Desc{};
    return noErr;
  case Kind::Data: {
    UInt32 len;
    // A data item with typeNull is rejected, since Flatten never writes one: MakeData makes
    // typeNull without storage. The length is checked against the remaining bytes before any byte
    // is read.
    if (type == typeNull || !r.U32(len) || len > r.Left())
      return errAECorruptData;
    // The bytes are copied out of the caller's const buffer so that SwapDataOrder can work on them
    // in place.
    std::string host(reinterpret_cast<const char *>(r.p + r.pos), len);
    SwapDataOrder(type, reinterpret_cast<UInt8 *>(host.data()), len);
    if (OSErr e = MakeData(type, host.data(), len, out))
      return e;
    // pos moves past the data only after the descriptor has been made.
    r.pos += len;
    return noErr;
  }
  case Kind::List:
    // Each container kind must carry a matching type. A list takes only typeAEList and an event
    // only typeAppleEvent, while a record takes any type except those two and typeNull.
    if (type != typeAEList)
      return errAECorruptData;
    MakeContainer(Kind::List, type, out);
    return ReadItems(r, depth, false, out.data->items);
  case Kind::Record:
    if (type == typeNull || type == typeAEList || type == typeAppleEvent)
      return errAECorruptData;
    MakeContainer(Kind::Record, type, out);
    return ReadItems(r, depth, true, out.data->items);
  case Kind::Event:
    if (type != typeAppleEvent)
      return errAECorruptData;
    MakeContainer(Kind::Event, type, out);
    if (OSErr e = ReadItems(r, depth, true, out.data->attrs))
      return e;
    return ReadItems(r, depth, true, out.data->items);
  }
  // A kind byte that is none of the known kinds is corrupt.
  return errAECorruptData;
}

} // namespace

// The 12-byte header is added, and the result is -1 when the whole does not fit INT32_MAX, so a
// Size can always hold a size that succeeds.
SInt64 FlatSize(DescType type, const Storage *s) {
  SInt64 n = DescSize(type, s);
  if (n < 0 || n + SInt64(kHeader) > INT32_MAX)
    return -1;
  return n + SInt64(kHeader);
}

// The header and the body are appended to out, so whatever out already holds stays in front of
// them. When FlatSize succeeds, the header's total equals the number of bytes appended.
void Flatten(DescType type, const Storage *s, std::string &out) {
  SInt64 total = FlatSize(type, s);
  out.reserve(out.size() + size_t(total < 0 ? 0 : total));
  FlatHeader header;
  header.magic = kMagic;
  header.version = kVersion;
  header.reserved = 0;
  header.total = UInt32(total);
  out.append(reinterpret_cast<const char *>(&header), sizeof header);
  WriteDesc(type, s, out);
}

// The checks run in this order: length, magic, version, reserved field, and then total, which must
// equal n exactly. Bytes left over after the root descriptor are rejected at the end. out changes
// only on full success.
OSErr Unflatten(const UInt8 *p, size_t n, Desc &out) {
  if (p == nullptr || n < kHeader)
    return errAECorruptData;
  const FlatHeader header = HeaderAt(p);
  if (header.magic != kMagic)
    return errAECorruptData;
  const UInt16 version = header.version;
  if (version > kVersion)
    return errAENewerVersion;
  if (version != kVersion || header.reserved != 0 || header.total != n)
    return errAECorruptData;
  Reader r{p, n, kHeader};
  Desc d;
  if (OSErr e = ReadDesc(r, 0, d))
    return e;
  if (r.pos != n)
    return errAECorruptData;
  out = std::move(d);
  return noErr;
}

} // namespace ql::platform::ae

using namespace ql::platform::ae;
using ql::platform::Barrier;

extern "C" {

// A null or unregistered descriptor gives 0, and so does one too large to flatten. A descriptor
// with no storage gives 12 + 5 = 17.
Size AESizeOfFlattenedDesc(const AEDesc *theAEDesc) noexcept {
  std::lock_guard g(Lock());
  View v;
  if (Look(theAEDesc, v) != noErr)
    return 0;
  SInt64 n = FlatSize(v.type, v.s);
  return n < 0 ? 0 : Size(n);
}

// The needed size is computed before anything is written. For example, if 38 bytes are needed and
// bufferSize is 20, the call returns errAEBufferTooSmall, sets actualSize to 38 and writes nothing
// to the buffer.
OSStatus AEFlattenDesc(const AEDesc *theAEDesc, Ptr buffer, Size bufferSize, Size *actualSize) noexcept {
  if (bufferSize < 0 || (buffer == nullptr && bufferSize > 0))
    return paramErr;
  return Barrier([&]() -> OSStatus {
    std::lock_guard g(Lock());
    View v;
    if (OSErr e = Look(theAEDesc, v))
      return e;
    SInt64 n = FlatSize(v.type, v.s);
    if (n < 0)
      return memFullErr;
    if (n > bufferSize) {
      if (actualSize)
        *actualSize = Size(n);
      return errAEBufferTooSmall;
    }
    std::string out;
    Flatten(v.type, v.s, out);
    std::memcpy(buffer, out.data(), out.size());
    if (actualSize)
      *actualSize = Size(out.size());
    return noErr;
  });
}

// The caller's bufferSize bounds every read, and the header's total must equal it exactly.
OSStatus PlatformAEUnflattenDescSized(const void *buffer, Size bufferSize, AEDesc *result) noexcept {
  if (buffer == nullptr || result == nullptr || bufferSize < 0)
    return paramErr;
  return Barrier([&]() -> OSStatus {
    std::lock_guard g(Lock());
    if (OSErr e = Tick())
      return e;
    Desc d;
    if (OSErr e = Unflatten(static_cast<const UInt8 *>(buffer), size_t(bufferSize), d))
      return e;
    Hand(std::move(d), result);
    return noErr;
  });
}

OSStatus AEUnflattenDesc(const void *buffer, AEDesc *result) noexcept {
  if (buffer == nullptr || result == nullptr)
    return paramErr;
  // The header's own total length bounds the parse; the magic is checked
  // before the rest of the header is read.
  if (ql::LoadBE32(buffer) != kMagic)
    return errAECorruptData;
  const UInt32 total = HeaderAt(buffer).total;
  // The buffer's length is taken from the header's total. A total smaller than the header is
  // refused, and the INT32_MAX bound keeps the conversion to Size exact.
  if (total < kHeader || total > UInt32(INT32_MAX))
    return errAECorruptData;
  return PlatformAEUnflattenDescSized(buffer, Size(total), result);
}

} // extern "C"

// Alias records as bytes: the record format (the classic six-byte header,
// the target's identity and four length-prefixed fields, big-endian) parsed
// and serialized, and alias handles read and rewritten with it.
#include "platform/aliases/AliasesInternal.h"

#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/memory/Memory.h"

namespace ql::platform::aliases {
namespace {

static_assert(sizeof(AliasRecord) == 6, "the classic alias record header");
constexpr UInt32 kMagic = ql::FourCC("QLal");
constexpr size_t kMaxRecord = 0xFFFF;

// The fixed part of a record, its first six bytes the classic header. Four
// fields follow, each a 16-bit length and its bytes: the target's path,
// the "from" file's path, the volume's name and the target's name.
struct FixedPart {
  BigEndian<OSType> userType;
  BigEndian<UInt16> size; // of the whole record
  BigEndian<UInt16> version;
  BigEndian<UInt32> magic;
  BigEndian<UInt16> flags, reserved;
  BigEndian<UInt64> dev, ino;
};
static_assert(sizeof(FixedPart) == 32);

} // namespace

bool Parse(std::span<const UInt8> b, Record &out) {
  if (b.size() < sizeof(FixedPart) + 8)
    return false;
  const UInt8 *p = b.data();
  FixedPart fixed;
  std::memcpy(&fixed, p, sizeof fixed);
  if (fixed.size != b.size() || fixed.version != kQLAliasRecordVersion || fixed.magic != kMagic)
    return false;
  Record r;
  r.userType = fixed.userType;
  r.flags = fixed.flags;
  r.dev = fixed.dev;
  r.ino = fixed.ino;
  size_t pos = sizeof(FixedPart);
  std::string *fields[] = {&r.path, &r.from, &r.volume, &r.name};
  for (std::string *f : fields) {
    if (b.size() - pos < 2)
      return false;
    size_t n = ql::LoadBE16(p + pos);
    pos += 2;
    if (b.size() - pos < n)
      return false;
    f->assign(reinterpret_cast<const char *>(p + pos), n);
    pos += n;
  }
  if (pos != b.size() || r.path.empty() || r.path[0] != '/' || r.path.find('\0') != std::string::npos ||
      r.from.find('\0') != std::string::npos || (!r.from.empty() && r.from[0] != '/'))
    return false;
  out = std::move(r);
  return true;
}

OSErr Serialize(const Record &r, std::string &out) {
  size_t size = sizeof(FixedPart);
  for (const std::string *f : {&r.path, &r.from, &r.volume, &r.name}) {
    if (f->size() > kMaxRecord)
      return paramErr;
    size += 2 + f->size();
  }
  if (size > kMaxRecord)
    return paramErr;
  FixedPart fixed;
  fixed.userType = r.userType;
  fixed.size = UInt16(size);
  fixed.version = kQLAliasRecordVersion;
  fixed.magic = kMagic;
  fixed.flags = r.flags;
  fixed.reserved = 0;
  fixed.dev = r.dev;
  fixed.ino = r.ino;
  std::string o(reinterpret_cast<const char *>(&fixed), sizeof fixed);
  o.reserve(size);
  for (const std::string *f : {&r.path, &r.from, &r.volume, &r.name}) {
    ql::AppendBE(o, UInt16(f->size()));
    o += *f;
  }
  out = std::move(o);
  return noErr;
}

std::span<const UInt8> BytesOf(AliasHandle a) {
  Handle h = reinterpret_cast<Handle>(a);
  if (h == nullptr || *h == nullptr)
    return {};
  return {reinterpret_cast<const UInt8 *>(*h), size_t(GetHandleSize(h))};
}

OSErr ParseHandle(AliasHandle a, Record &r) {
  if (a == nullptr)
    return paramErr;
  return Parse(BytesOf(a), r) ? noErr : paramErr;
}

OSErr NewHandleFor(const Record &r, AliasHandle *out) {
  std::string bytes;
  if (OSErr e = Serialize(r, bytes))
    return e;
  Handle h = NewHandle(Size(bytes.size()));
  if (h == nullptr)
    return memFullErr;
  std::memcpy(*h, bytes.data(), bytes.size());
  *out = reinterpret_cast<AliasHandle>(h);
  return noErr;
}

// Rewrites the handle with r's bytes; changed tells whether they differ.
OSErr Rewrite(AliasHandle a, const Record &r, bool &changed) {
  std::string bytes;
  if (OSErr e = Serialize(r, bytes))
    return e;
  auto old = BytesOf(a);
  changed = old.size() != bytes.size() || std::memcmp(old.data(), bytes.data(), bytes.size()) != 0;
  if (!changed)
    return noErr;
  Handle h = reinterpret_cast<Handle>(a);
  SetHandleSize(h, Size(bytes.size()));
  if (OSErr e = MemError())
    return e;
  std::memcpy(*h, bytes.data(), bytes.size());
  return noErr;
}

} // namespace ql::platform::aliases

using namespace ql::platform::aliases;

extern "C" {

// The classic header: the user type, then the record's size.
UInt16 GetAliasSize(AliasHandle alias) noexcept {
  auto b = BytesOf(alias);
  return b.size() < 6 ? 0 : ql::LoadBE16(b.data() + 4);
}

OSType GetAliasUserType(AliasHandle alias) noexcept {
  auto b = BytesOf(alias);
  return b.size() < 6 ? 0 : ql::LoadBE32(b.data());
}

void SetAliasUserType(AliasHandle alias, OSType userType) noexcept {
  auto b = BytesOf(alias);
  if (b.size() < 6)
    return;
  ql::StoreBE32(const_cast<UInt8 *>(b.data()), userType);
}

} // extern "C"

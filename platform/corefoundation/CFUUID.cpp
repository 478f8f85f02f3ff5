// UUIDs: values of 16 bytes; constant UUIDs are interned by their bytes and
// live for the whole process.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "platform/corefoundation/CFInternal.h"
#include "platform/posix/SystemCalls.h"

namespace ql::platform::cf {

// Two UUIDs are equal when all 16 bytes match. The cast does not check the type of other, so the
// caller must already know it is a UUID.
bool UUID::Equals(const Object &other) const { return static_cast<const UUID &>(other).bytes == bytes; }

// Folds the 16 bytes in order into a 32-bit value. Each byte is XORed in and the result is
// multiplied, wrapping modulo 2^32. Equal byte arrays therefore hash equally, as Equals requires.
CFHashCode UUID::Hash() const {
  CFHashCode h = 2166136261u;
  for (UInt8 b : bytes)
    h = (h ^ b) * 16777619u;
  return h;
}

// Gives the UUID's bytes, or 16 zero bytes whenever As yields no UUID. That is how
// CFUUIDGetUUIDBytes returns all zeros for NULL.
UUIDKey KeyOf(CFUUIDRef uuid) noexcept {
  auto *u = As<UUID>(uuid, kTypeUUID);
  return u ? u->bytes : UUIDKey{};
}

namespace {

// Maps one hex digit of either case to 0–15 and anything else to -1. Parse widens each character
// to char16_t first, so this one function serves both string types.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9')
    return c - u'0';
  if (c >= u'a' && c <= u'f')
    return c - u'a' + 10;
  if (c >= u'A' && c <= u'F')
    return c - u'A' + 10;
  return -1;
}

// Accepts only the 36-character 8-4-4-4-12 form, optionally inside braces (38 characters), and
// writes out only on success. For example, "0E2A1B8C-0000-..." fills key[0..3] with 0x0E, 0x2A,
// 0x1B, 0x8C.
template <class Char>
bool Parse(std::basic_string_view<Char> t, UUIDKey &out) noexcept {
  if (t.size() == 38 && t.front() == Char('{') && t.back() == Char('}'))
    t = t.substr(1, 36);
  if (t.size() != 36)
    return false;
  UUIDKey key{};
  size_t byte = 0;
  // i moves 1 over a hyphen and 2 over a digit pair. Every group has an even length, so t[i + 1]
  // stays inside the 36 characters, and the 32 digits fill exactly key[0] through key[15].
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != Char('-'))
        return false;
      ++i;
      continue;
    }
    int hi = HexValue(char16_t(t[i])), lo = HexValue(char16_t(t[i + 1]));
    if (hi < 0 || lo < 0)
      return false;
    key[byte++] = UInt8(hi << 4 | lo);
    i += 2;
  }
  out = key;
  return true;
}

UUIDKey FromArgs(UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8,
                 UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15) {
  return UUIDKey{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
}

// Hands the key to Make<UUID> and casts the result to the opaque C handle. Make can yield null,
// and that comes back as a NULL reference.
CFUUIDRef Create(const UUIDKey &key) noexcept { return reinterpret_cast<CFUUIDRef>(static_cast<Object *>(Make<UUID>(key))); }

// Registry of constant UUIDs keyed by their bytes. The mutex guards the map, and nothing here ever
// removes an entry.
struct Interned {
  std::mutex lock;
  std::map<UUIDKey, UUID *> constants;
};
// Created on first use and never destroyed, so the registry and its constants stay reachable even
// during process exit.
Interned &Constants() {
  static Interned *s = new Interned; // lives as long as the constants it holds
  return *s;
}

} // namespace

bool ParseUUID(std::u16string_view text, UUIDKey &out) noexcept { return Parse(text, out); }
bool ParseUUID(std::string_view text, UUIDKey &out) noexcept { return Parse(text, out); }

// Writes 32 upper-case hex digits, high nibble first, with a hyphen before bytes 4, 6, 8 and 10.
// This gives the 8-4-4-4-12 layout that ParseUUID reads back.
std::string FormatUUID(const UUIDKey &key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      s += '-';
    s += kHex[key[i] >> 4];
    s += kHex[key[i] & 15];
  }
  return s;
}

} // namespace ql::platform::cf

using namespace ql::platform::cf;

extern "C" {

CFTypeID CFUUIDGetTypeID(void) noexcept { return kTypeUUID; }

// Fills the 16 bytes from the system random device. If that fails to open or gives a short read,
// it falls back to std::random_device, keeping the low byte of each value. The allocator is
// ignored.
CFUUIDRef CFUUIDCreate(CFAllocatorRef) noexcept {
  UUIDKey key{};
  bool filled = false;
  namespace sys = ql::platform::posix::sys;
  const int fd = sys::Open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    filled = sys::Read(fd, key.data(), key.size()) == ssize_t(key.size());
    sys::Close(fd);
  }
  if (!filled) {
    std::random_device rd;
    for (auto &b : key)
      b = UInt8(rd());
  }
  key[6] = UInt8((key[6] & 0x0F) | 0x40); // version 4
  key[8] = UInt8((key[8] & 0x3F) | 0x80); // RFC 4122 variant
  return Create(key);
}

// Non-strings, including NULL, are rejected by type ID. Any exception raised while getting the
// characters becomes NULL instead of leaving this noexcept function.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) noexcept {
  if (CFGetTypeID(uuidStr) != CFStringGetTypeID())
    return nullptr;
  UUIDKey key;
  try {
    if (!ParseUUID(std::u16string_view(StringChars(uuidStr)), key))
      return nullptr;
  } catch (...) {
    return nullptr;
  }
  return Create(key);
}

CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5,
                                UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12,
                                UInt8 b13, UInt8 b14, UInt8 b15) noexcept {
  return Create(FromArgs(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
}

// The static_assert at the end of the file pins CFUUIDBytes at 16 bytes with no padding, so byte0
// lands in key[0].
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes b) noexcept {
  UUIDKey key;
  std::memcpy(key.data(), &b, 16);
  return Create(key);
}

// Lookup and creation both happen under the registry lock, so concurrent callers with the same
// bytes get one object. If insertion throws, the new UUID is deleted and NULL is returned.
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4,
                                         UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10,
                                         UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15) noexcept {
  UUIDKey key = FromArgs(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
  Interned &in = Constants();
  std::lock_guard<std::mutex> guard(in.lock);
  auto it = in.constants.find(key);
  if (it != in.constants.end())
    return reinterpret_cast<CFUUIDRef>(static_cast<Object *>(it->second));
  UUID *u = Make<UUID>(key);
  if (u == nullptr)
    return nullptr;
  try {
    in.constants.emplace(key, u);
  } catch (...) {
    delete u;
    return nullptr;
  }
  // Marked constant only once the map holds it, so every constant handed out is also registered.
  u->MakeConstant();
  return reinterpret_cast<CFUUIDRef>(static_cast<Object *>(u));
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) noexcept {
  UUIDKey key = KeyOf(uuid);
  CFUUIDBytes b;
  std::memcpy(&b, key.data(), 16);
  return b;
}

// Formatting allocates and may throw, and the catch turns that into NULL. Invalid or NULL
// references also give NULL.
CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) noexcept {
  auto *u = As<UUID>(uuid, kTypeUUID);
  if (u == nullptr)
    return nullptr;
  try {
    return StringFromUtf8(FormatUUID(u->bytes));
  } catch (...) {
    return nullptr;
  }
}

} // extern "C"

static_assert(sizeof(CFUUIDBytes) == 16, "CFUUIDBytes is 16 bytes");

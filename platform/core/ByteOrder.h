// Bytes become integers here and nowhere else. Every file format and wire
// form the system reads or writes states the byte order of its fields; code
// that turns such bytes into values (or back) uses these loads and stores,
// which are written with shifts so they mean the same bytes on any host.
//
//     uint8_t header[10];
//     ...
//     const uint32_t size = ql::LoadSyncsafe32(header + 6);
//     ql::StoreBE16(out + 4, version);
//
// Packed records whose fields are big-endian use BigEndian<T> fields, with
// a static_assert on the record's size beside the record:
//
//     struct EntryDescriptor {
//       ql::BigEndian<uint32_t> id, offset, length;
//     };
//     static_assert(sizeof(EntryDescriptor) == 12);
//
// C++ only; shared by the platform and the toolbox, not installed.
#ifndef PLATFORM_CORE_BYTEORDER_H
#define PLATFORM_CORE_BYTEORDER_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace ql {

namespace byteorder_detail {
template <class T> using Unsigned = std::make_unsigned_t<T>;
inline const uint8_t *Bytes(const void *p) { return static_cast<const uint8_t *>(p); }
inline uint8_t *Bytes(void *p) { return static_cast<uint8_t *>(p); }
} // namespace byteorder_detail

// ---- Any width ----------------------------------------------------------------

namespace byteorder_detail {
// Unrolled, so compilers see one byte-swapping load or store.
template <class U, size_t... I> inline U LoadBig(const uint8_t *b, std::index_sequence<I...>) noexcept {
  constexpr size_t n = sizeof...(I);
  return U(((U(b[I]) << (8 * (n - 1 - I))) | ...));
}
template <class U, size_t... I> inline U LoadLittle(const uint8_t *b, std::index_sequence<I...>) noexcept {
  return U(((U(b[I]) << (8 * I)) | ...));
}
template <class U, size_t... I> inline void StoreBig(uint8_t *b, U v, std::index_sequence<I...>) noexcept {
  constexpr size_t n = sizeof...(I);
  ((b[I] = uint8_t(v >> (8 * (n - 1 - I)))), ...);
}
template <class U, size_t... I> inline void StoreLittle(uint8_t *b, U v, std::index_sequence<I...>) noexcept {
  ((b[I] = uint8_t(v >> (8 * I))), ...);
}
} // namespace byteorder_detail

// The first N bytes at p, most significant first (N defaults to sizeof(T)).
template <std::integral T, size_t N = sizeof(T)> inline T LoadBE(const void *p) noexcept {
  static_assert(N >= 1 && N <= sizeof(T));
  using U = byteorder_detail::Unsigned<T>;
  return T(byteorder_detail::LoadBig<U>(byteorder_detail::Bytes(p), std::make_index_sequence<N>()));
}

// The first N bytes at p, least significant first.
template <std::integral T, size_t N = sizeof(T)> inline T LoadLE(const void *p) noexcept {
  static_assert(N >= 1 && N <= sizeof(T));
  using U = byteorder_detail::Unsigned<T>;
  return T(byteorder_detail::LoadLittle<U>(byteorder_detail::Bytes(p), std::make_index_sequence<N>()));
}

// Writes the low N bytes of value at p, most significant first.
template <std::integral T, size_t N = sizeof(T)> inline void StoreBE(void *p, T value) noexcept {
  static_assert(N >= 1 && N <= sizeof(T));
  using U = byteorder_detail::Unsigned<T>;
  byteorder_detail::StoreBig<U>(byteorder_detail::Bytes(p), U(value), std::make_index_sequence<N>());
}

// Writes the low N bytes of value at p, least significant first.
template <std::integral T, size_t N = sizeof(T)> inline void StoreLE(void *p, T value) noexcept {
  static_assert(N >= 1 && N <= sizeof(T));
  using U = byteorder_detail::Unsigned<T>;
  byteorder_detail::StoreLittle<U>(byteorder_detail::Bytes(p), U(value), std::make_index_sequence<N>());
}

// Appends v to a byte container (std::string, std::vector<uint8_t>, ...),
// most significant byte first.
template <std::integral T, class Bytes> void AppendBE(Bytes &out, T value) {
  uint8_t b[sizeof(T)];
  StoreBE(b, value);
  out.insert(out.end(), b, b + sizeof(T));
}

// ---- Named widths ---------------------------------------------------------------

inline uint16_t LoadBE16(const void *p) noexcept { return LoadBE<uint16_t>(p); }
inline uint32_t LoadBE24(const void *p) noexcept { return LoadBE<uint32_t, 3>(p); }
inline uint32_t LoadBE32(const void *p) noexcept { return LoadBE<uint32_t>(p); }
inline uint64_t LoadBE64(const void *p) noexcept { return LoadBE<uint64_t>(p); }
inline uint16_t LoadLE16(const void *p) noexcept { return LoadLE<uint16_t>(p); }
inline uint32_t LoadLE24(const void *p) noexcept { return LoadLE<uint32_t, 3>(p); }
inline uint32_t LoadLE32(const void *p) noexcept { return LoadLE<uint32_t>(p); }
inline uint64_t LoadLE64(const void *p) noexcept { return LoadLE<uint64_t>(p); }

inline void StoreBE16(void *p, uint16_t v) noexcept { StoreBE(p, v); }
inline void StoreBE24(void *p, uint32_t v) noexcept { StoreBE<uint32_t, 3>(p, v); }
inline void StoreBE32(void *p, uint32_t v) noexcept { StoreBE(p, v); }
inline void StoreBE64(void *p, uint64_t v) noexcept { StoreBE(p, v); }
inline void StoreLE16(void *p, uint16_t v) noexcept { StoreLE(p, v); }
inline void StoreLE24(void *p, uint32_t v) noexcept { StoreLE<uint32_t, 3>(p, v); }
inline void StoreLE32(void *p, uint32_t v) noexcept { StoreLE(p, v); }
inline void StoreLE64(void *p, uint64_t v) noexcept { StoreLE(p, v); }

// ---- Syncsafe integers ------------------------------------------------------------

// A 28-bit value in four bytes of seven bits each, most significant first
// (the high bit of every byte clear), as tag headers store their sizes.
inline uint32_t LoadSyncsafe32(const void *p) noexcept {
  const uint8_t *b = byteorder_detail::Bytes(p);
  return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) |
         uint32_t(b[3] & 0x7F);
}
// Writes the low 28 bits of v as a syncsafe integer.
inline void StoreSyncsafe32(void *p, uint32_t v) noexcept {
  uint8_t *b = byteorder_detail::Bytes(p);
  b[0] = uint8_t((v >> 21) & 0x7F);
  b[1] = uint8_t((v >> 14) & 0x7F);
  b[2] = uint8_t((v >> 7) & 0x7F);
  b[3] = uint8_t(v & 0x7F);
}
// The same spread over a 32-bit word: the value's bits moved into the low
// seven bits of each byte (and back).
constexpr uint32_t EncodeSyncsafe32(uint32_t v) noexcept {
  return ((v & 0x0FE00000u) << 3) | ((v & 0x001FC000u) << 2) | ((v & 0x00003F80u) << 1) | (v & 0x7Fu);
}
constexpr uint32_t DecodeSyncsafe32(uint32_t v) noexcept {
  return ((v >> 3) & 0x0FE00000u) | ((v >> 2) & 0x001FC000u) | ((v >> 1) & 0x00003F80u) | (v & 0x7Fu);
}

// ---- Big-endian fields of packed records ------------------------------------------------

// A field that holds a T as sizeof(T) big-endian bytes: no padding, byte
// alignment, converts to and from T. For records laid over file or wire
// bytes; the record's size is checked with a static_assert beside it.
template <std::integral T> class BigEndian {
public:
  BigEndian() noexcept = default;
  BigEndian(T value) noexcept { StoreBE(bytes_, value); }
  operator T() const noexcept { return LoadBE<T>(bytes_); }
  BigEndian &operator=(T value) noexcept {
    StoreBE(bytes_, value);
    return *this;
  }

private:
  uint8_t bytes_[sizeof(T)] = {};
};

static_assert(sizeof(BigEndian<uint16_t>) == 2 && alignof(BigEndian<uint16_t>) == 1);
static_assert(sizeof(BigEndian<uint32_t>) == 4 && alignof(BigEndian<uint32_t>) == 1);
static_assert(sizeof(BigEndian<uint64_t>) == 8 && alignof(BigEndian<uint64_t>) == 1);
static_assert(sizeof(BigEndian<int16_t>) == 2 && alignof(BigEndian<int16_t>) == 1);

} // namespace ql

#endif

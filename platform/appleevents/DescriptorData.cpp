// Single descriptors: making one from bytes (AECreateDesc), duplicating,
// coercing and disposing one, and reading its data (AEGetDescData); with
// the helpers that copy a caller's descriptor and copy data out to a
// caller's buffer, which the list, record and Apple event calls share.

#include <algorithm>
#include <cstring>

#include "platform/appleevents/DescriptorsInternal.h"

namespace ql::platform::ae {

OSErr CopyOut(std::span<const UInt8> b, DescType type, DescType *typeCode, void *dataPtr, Size maximumSize,
              Size *actualSize) {
  // A negative maximumSize is refused before it is converted to size_t, where it would turn into a
  // huge bound.
  if (maximumSize < 0)
    return paramErr;
  // Only the smaller of the data size and maximumSize is copied. For example, 10 bytes of data
  // with maximumSize 4 copies 4 bytes, while actualSize still reports 10, so the caller can tell
  // the data was cut short.
  size_t n = std::min(b.size(), size_t(maximumSize));
  // A null buffer is accepted only when nothing would be copied, that is, when maximumSize is 0 or
  // the data is empty, so a caller can ask for the size alone.
  if (n && dataPtr == nullptr)
    return paramErr;
  if (n)
    std::memcpy(dataPtr, b.data(), n);
  if (typeCode)
    *typeCode = type;
  if (actualSize)
    *actualSize = Size(b.size());
  return noErr;
}

// A copy of d coerced to desiredType (typeWildCard: as it is).
OSErr Coerced(const Desc &d, DescType desiredType, Desc &out) {
  return Coerce(d.type, d.data.get(), desiredType, out);
}

// Copies the coerced data of d to the caller's buffer.
OSErr ReadPtr(const Desc &d, DescType desiredType, DescType *typeCode, void *dataPtr, Size maximumSize,
              Size *actualSize) {
  std::string scratch;
  // The wildcard and same-type cases skip coercion and its copy. DataOf may return a span into
  // scratch (the flattened form of a container), so scratch must live until CopyOut is done.
  if (desiredType == typeWildCard || desiredType == d.type)
    return CopyOut(DataOf(d.type, d.data.get(), scratch), d.type, typeCode, dataPtr, maximumSize, actualSize);
  Desc c;
  // A failed coercion returns its error before anything is written to the caller's outputs.
  if (OSErr e = Coerced(d, desiredType, c))
    return e;
  return CopyOut(DataOf(c.type, c.data.get(), scratch), c.type, typeCode, dataPtr, maximumSize, actualSize);
}

// A copy of a caller's descriptor.
OSErr CopyCaller(const AEDesc *d, Desc &out) {
  // Look rejects a handle that is not in the registry. A descriptor with a null handle gives a
  // View with no storage, and it is copied as that type with no data.
  View v;
  if (OSErr e = Look(d, v))
    return e;
  return CopyDesc(v.type, v.s, out);
}

} // namespace ql::platform::ae

using namespace ql::platform::ae;

extern "C" {

void AEInitializeDesc(AEDesc *desc) noexcept {
  // A null desc is ignored rather than reported, since this call returns nothing.
  if (desc) {
    desc->descriptorType = typeNull;
    desc->dataHandle = nullptr;
  }
}

OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result) noexcept {
  // A null dataPtr is allowed only with dataSize 0, which makes an empty data descriptor.
  if (result == nullptr || dataSize < 0 || (dataPtr == nullptr && dataSize > 0))
    return paramErr;
  return Locked([&]() -> OSErr {
    // The fault site is hit before any storage is made, so an injected failure leaves result
    // untouched.
    if (OSErr e = Tick())
      return e;
    Desc d;
    if (OSErr e = MakeData(typeCode, dataPtr, size_t(dataSize), d))
      return e;
    // Hand adds the storage to the live set and passes its ownership to the caller's AEDesc.
    Hand(std::move(d), result);
    return noErr;
  });
}

OSErr AEDisposeDesc(AEDesc *theAEDesc) noexcept {
  if (theAEDesc == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    View v;
    if (OSErr e = Look(theAEDesc, v))
      return e;
    // A descriptor with no storage has nothing to free, but it is still reset below.
    if (v.s) {
      // Taking the storage out of the live set is what makes Look reject this handle from now on.
      S().live.erase(v.s);
      delete v.s;
    }
    AEInitializeDesc(theAEDesc);
    return noErr;
  });
}

// The copy is deep: a list, record or event is copied item by item, so the duplicate shares no
// storage with the original.
OSErr AEDuplicateDesc(const AEDesc *theAEDesc, AEDesc *result) noexcept {
  if (theAEDesc == nullptr || result == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    Desc d;
    if (OSErr e = CopyCaller(theAEDesc, d))
      return e;
    Hand(std::move(d), result);
    return noErr;
  });
}

// This call returns 0 both for an invalid or storage-free descriptor and for a container too large
// to flatten. A data descriptor reports its raw byte count, and a container reports its flattened
// size, which matches what AEGetDescData copies through DataOf.
Size AEGetDescDataSize(const AEDesc *theAEDesc) noexcept {
  Guard g(Lock());
  View v;
  if (Look(theAEDesc, v) != noErr || v.s == nullptr)
    return 0;
  if (v.s->kind == Kind::Data)
    return Size(v.s->Bytes().size());
  SInt64 n = FlatSize(v.type, v.s);
  return n < 0 ? 0 : Size(n);
}

// A null theAEDesc reaches Look, which returns paramErr. No type or full size is reported, so a
// caller who needs to detect truncation must compare against AEGetDescDataSize.
OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize) noexcept {
  return Locked([&]() -> OSErr {
    View v;
    if (OSErr e = Look(theAEDesc, v))
      return e;
    std::string scratch;
    return CopyOut(DataOf(v.type, v.s, scratch), v.type, nullptr, dataPtr, maximumSize, nullptr);
  });
}

OSErr AECoercePtr(DescType typeCode, const void *dataPtr, Size dataSize, DescType toType,
                  AEDesc *result) noexcept {
  if (result == nullptr || dataSize < 0 || (dataPtr == nullptr && dataSize > 0))
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    Desc d;
    std::span<const UInt8> b(static_cast<const UInt8 *>(dataPtr), size_t(dataSize));
    if (OSErr e = CoerceBytes(typeCode, b, toType, d))
      return e;
    Hand(std::move(d), result);
    return noErr;
  });
}

OSErr AECoerceDesc(const AEDesc *theAEDesc, DescType toType, AEDesc *result) noexcept {
  if (theAEDesc == nullptr || result == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    View v;
    if (OSErr e = Look(theAEDesc, v))
      return e;
    Desc d;
    // Coerce reads the caller's storage directly, so the caller's descriptor is not copied first.
    if (OSErr e = Coerce(v.type, v.s, toType, d))
      return e;
    Hand(std::move(d), result);
    return noErr;
  });
}

} // extern "C"

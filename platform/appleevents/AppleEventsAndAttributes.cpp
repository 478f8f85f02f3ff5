// Apple events: making one with its standard attributes
// (AECreateAppleEvent), its parameters (AEPutParamPtr, AEGetParamDesc...)
// and attributes (AEPutAttributePtr, AEGetAttributeDesc...) over the keyed
// core of DescriptorRecords.cpp, and the missed keyword an event reports
// (keyMissedKeywordAttr).

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/appleevents/DescriptorsInternal.h"

namespace ql::platform::ae {

// The first unread parameter not named in keyOptionalKeywordAttr.
bool MissedKeyword(const Storage &ev, AEKeyword &missed) {
  // Collects the keywords the event declares optional; keyOptionalKeywordAttr may hold a single
  // 4-byte data descriptor, a container whose items are 4-byte data descriptors, or both forms
  // across several attributes.
  std::vector<AEKeyword> optional;
  for (const Item &a : ev.attrs) {
    // Only the optional-keyword attribute counts, and one with no storage is skipped rather than
    // dereferenced.
    if (a.key != keyOptionalKeywordAttr || !a.desc.data)
      continue;
    const Storage &o = *a.desc.data;
    if (o.kind == Kind::Data && o.Bytes().size() == 4) {
      AEKeyword k;
      std::memcpy(&k, o.Bytes().data(), 4);
      optional.push_back(k);
    }
    for (const Item &i : o.items)
      if (i.desc.data && i.desc.data->kind == Kind::Data && i.desc.data->Bytes().size() == 4) {
        AEKeyword k;
        std::memcpy(&k, i.desc.data->Bytes().data(), 4);
        optional.push_back(k);
      }
  }
  // Parameters are scanned in stored order, so the first unread, non-optional one is reported;
  // when every parameter is read or optional the result is false and missed is left unchanged.
  for (const Item &p : ev.items) {
    if (p.read)
      continue;
    if (std::find(optional.begin(), optional.end(), p.key) != optional.end())
      continue;
    missed = p.key;
    return true;
  }
  return false;
}

} // namespace ql::platform::ae

using namespace ql::platform::ae;

extern "C" {

OSErr AEPutParamPtr(AppleEvent *e, AEKeyword k, DescType t, const void *p, Size n) noexcept {
  // The false flag routes the shared keyed helper to the event's parameters; the attribute calls
  // below pass true for the same helpers.
  return PutKeyedPtr(e, k, false, t, p, n);
}
OSErr AEPutParamDesc(AppleEvent *e, AEKeyword k, const AEDesc *d) noexcept { return PutKeyedDesc(e, k, false, d); }
OSErr AEGetParamPtr(const AppleEvent *e, AEKeyword k, DescType want, DescType *t, void *p, Size max,
                    Size *actual) noexcept {
  return GetKeyedPtr(e, k, false, want, t, p, max, actual);
}
OSErr AEGetParamDesc(const AppleEvent *e, AEKeyword k, DescType want, AEDesc *r) noexcept {
  return GetKeyedDesc(e, k, false, want, r);
}
OSErr AESizeOfParam(const AppleEvent *e, AEKeyword k, DescType *t, Size *n) noexcept {
  return SizeOfKeyed(e, k, false, t, n);
}
// Unlike the other parameter calls, no parameter/attribute flag is passed here; DeleteKeyed takes
// only the keyword.
OSErr AEDeleteParam(AppleEvent *e, AEKeyword k) noexcept { return DeleteKeyed(e, k); }

OSErr AEPutAttributePtr(AppleEvent *e, AEKeyword k, DescType t, const void *p, Size n) noexcept {
  return PutKeyedPtr(e, k, true, t, p, n);
}
OSErr AEPutAttributeDesc(AppleEvent *e, AEKeyword k, const AEDesc *d) noexcept { return PutKeyedDesc(e, k, true, d); }
OSErr AEGetAttributePtr(const AppleEvent *e, AEKeyword k, DescType want, DescType *t, void *p, Size max,
                        Size *actual) noexcept {
  return GetKeyedPtr(e, k, true, want, t, p, max, actual);
}
OSErr AEGetAttributeDesc(const AppleEvent *e, AEKeyword k, DescType want, AEDesc *r) noexcept {
  return GetKeyedDesc(e, k, true, want, r);
}
OSErr AESizeOfAttribute(const AppleEvent *e, AEKeyword k, DescType *t, Size *n) noexcept {
  return SizeOfKeyed(e, k, true, t, n);
}

OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc *target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent *result) noexcept {
  // A null result is rejected before the lock is taken, so nothing is built.
  if (result == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    // Tick runs first, and its error aborts creation before any descriptor is made.
    if (OSErr e = Tick())
      return e;
    // With no target, addr stays an empty Desc and is still stored under keyAddressAttr below.
    Desc addr;
    if (target) {
      if (OSErr e = CopyCaller(target, addr))
        return e;
    }
    if (returnID == kAutoGenerateReturnID) {
      SInt16 &next = S().nextReturnID;
      returnID = next;
      // The shared counter wraps from INT16_MAX back to 1, so a counter at 32767 hands out 32767
      // and then continues with 1.
      next = next == INT16_MAX ? 1 : SInt16(next + 1);
    }
    Desc ev;
    MakeContainer(Kind::Event, typeAppleEvent, ev);
    auto &attrs = ev.data->attrs;
    // The same Desc is refilled by each MakeData after being moved into the attribute list.
    Desc d;
    // Class and ID are stored as 4-byte typeType values, the return ID as a 2-byte SInt16 and the
    // transaction ID as a 4-byte SInt32.
    if (OSErr e = MakeData(typeType, &theAEEventClass, 4, d))
      return e;
    PutKey(attrs, keyEventClassAttr, std::move(d));
    if (OSErr e = MakeData(typeType, &theAEEventID, 4, d))
      return e;
    PutKey(attrs, keyEventIDAttr, std::move(d));
    PutKey(attrs, keyAddressAttr, std::move(addr));
    if (OSErr e = MakeData(typeSInt16, &returnID, 2, d))
      return e;
    PutKey(attrs, keyReturnIDAttr, std::move(d));
    if (OSErr e = MakeData(typeSInt32, &transactionID, 4, d))
      return e;
    PutKey(attrs, keyTransactionIDAttr, std::move(d));
    // The caller's result is written only here, after every attribute was built, so an early error
    // return leaves it untouched.
    Hand(std::move(ev), result);
    return noErr;
  });
}

} // extern "C"

// Records and Apple events: their exported accessors, over the descriptor
// model of DescriptorRegistry.cpp.

#include <algorithm>
#include <cstring>

#include "platform/appleevents/DescriptorsInternal.h"

using namespace ql::platform::ae;

namespace {

bool Keyed(const View &v) { return v.kind() == Kind::Record || v.kind() == Kind::Event; }

OSErr KeyedView(const AEDesc *d, View &v) {
  if (OSErr e = Look(d, v))
    return e;
  return Keyed(v) ? noErr : errAEWrongDataType;
}

OSErr EventView(const AEDesc *d, View &v) {
  if (OSErr e = Look(d, v))
    return e;
  return v.kind() == Kind::Event ? noErr : errAENotAppleEvent;
}

Item *FindKey(std::vector<Item> &items, AEKeyword key) {
  for (Item &it : items)
    if (it.key == key)
      return &it;
  return nullptr;
}

// Puts a descriptor under key (replacing in place).
void PutKey(std::vector<Item> &items, AEKeyword key, Desc &&d) {
  if (Item *it = FindKey(items, key)) {
    it->desc = std::move(d);
    it->read = false;
    return;
  }
  Item n;
  n.key = key;
  n.desc = std::move(d);
  items.push_back(std::move(n));
}

OSErr PutKeyed(AEDesc *container, AEKeyword key, Desc &&d, bool attribute) {
  View v;
  if (OSErr e = attribute ? EventView(container, v) : KeyedView(container, v))
    return e;
  PutKey(attribute ? v.s->attrs : v.s->items, key, std::move(d));
  return noErr;
}

// The first unread parameter not named in keyOptionalKeywordAttr.
bool MissedKeyword(const Storage &ev, AEKeyword &missed) {
  std::vector<AEKeyword> optional;
  for (const Item &a : ev.attrs) {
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

// The descriptor stored under key: a parameter (marked read) or an
// attribute (keyMissedKeywordAttr computed).
OSErr GetKeyed(const AEDesc *container, AEKeyword key, bool attribute, Desc &computed, const Desc *&found) {
  View v;
  if (OSErr e = attribute ? EventView(container, v) : KeyedView(container, v))
    return e;
  if (attribute && key == keyMissedKeywordAttr) {
    AEKeyword missed;
    if (!MissedKeyword(*v.s, missed))
      return errAEDescNotFound;
    if (OSErr e = MakeData(typeKeyword, &missed, 4, computed))
      return e;
    found = &computed;
    return noErr;
  }
  Item *it = FindKey(attribute ? v.s->attrs : v.s->items, key);
  if (it == nullptr)
    return errAEDescNotFound;
  if (!attribute)
    it->read = true;
  found = &it->desc;
  return noErr;
}

OSErr GetKeyedPtr(const AEDesc *c, AEKeyword key, bool attribute, DescType desiredType, DescType *typeCode,
                  void *dataPtr, Size maximumSize, Size *actualSize) {
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    Desc computed;
    const Desc *d;
    if (OSErr e = GetKeyed(c, key, attribute, computed, d))
      return e;
    return ReadPtr(*d, desiredType, typeCode, dataPtr, maximumSize, actualSize);
  });
}

OSErr GetKeyedDesc(const AEDesc *c, AEKeyword key, bool attribute, DescType desiredType, AEDesc *result) {
  if (result == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    Desc computed;
    const Desc *d;
    if (OSErr e = GetKeyed(c, key, attribute, computed, d))
      return e;
    Desc out;
    if (OSErr e = Coerced(*d, desiredType, out))
      return e;
    Hand(std::move(out), result);
    return noErr;
  });
}

OSErr SizeOfKeyed(const AEDesc *c, AEKeyword key, bool attribute, DescType *typeCode, Size *dataSize) {
  return Locked([&]() -> OSErr {
    View v;
    if (OSErr e = attribute ? EventView(c, v) : KeyedView(c, v))
      return e;
    Desc computed;
    const Desc *d = nullptr;
    if (attribute && key == keyMissedKeywordAttr) {
      AEKeyword missed;
      if (!MissedKeyword(*v.s, missed))
        return errAEDescNotFound;
      if (typeCode)
        *typeCode = typeKeyword;
      if (dataSize)
        *dataSize = 4;
      return noErr;
    }
    Item *it = FindKey(attribute ? v.s->attrs : v.s->items, key);
    if (it == nullptr)
      return errAEDescNotFound;
    d = &it->desc;
    std::string scratch;
    if (typeCode)
      *typeCode = d->type;
    if (dataSize)
      *dataSize = Size(DataOf(d->type, d->data.get(), scratch).size());
    return noErr;
  });
}

OSErr PutKeyedPtr(AEDesc *c, AEKeyword key, bool attribute, DescType typeCode, const void *dataPtr,
                  Size dataSize) {
  if (dataSize < 0 || (dataPtr == nullptr && dataSize > 0))
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    View v;
    if (OSErr e = attribute ? EventView(c, v) : KeyedView(c, v))
      return e;
    Desc d;
    if (OSErr e = MakeData(typeCode, dataPtr, size_t(dataSize), d))
      return e;
    return PutKeyed(c, key, std::move(d), attribute);
  });
}

OSErr PutKeyedDesc(AEDesc *c, AEKeyword key, bool attribute, const AEDesc *theAEDesc) {
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    View v;
    if (OSErr e = attribute ? EventView(c, v) : KeyedView(c, v))
      return e;
    Desc d;
    if (OSErr e = CopyCaller(theAEDesc, d))
      return e;
    return PutKeyed(c, key, std::move(d), attribute);
  });
}

OSErr DeleteKeyed(AEDesc *c, AEKeyword key) {
  return Locked([&]() -> OSErr {
    View v;
    if (OSErr e = KeyedView(c, v))
      return e;
    auto &items = v.s->items;
    for (auto it = items.begin(); it != items.end(); ++it)
      if (it->key == key) {
        items.erase(it);
        return noErr;
      }
    return errAEDescNotFound;
  });
}

} // namespace

extern "C" {

OSErr AEPutParamPtr(AppleEvent *e, AEKeyword k, DescType t, const void *p, Size n) noexcept {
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
OSErr AEDeleteParam(AppleEvent *e, AEKeyword k) noexcept { return DeleteKeyed(e, k); }

OSErr AEPutKeyPtr(AERecord *r, AEKeyword k, DescType t, const void *p, Size n) noexcept {
  return PutKeyedPtr(r, k, false, t, p, n);
}
OSErr AEPutKeyDesc(AERecord *r, AEKeyword k, const AEDesc *d) noexcept { return PutKeyedDesc(r, k, false, d); }
OSErr AEGetKeyPtr(const AERecord *r, AEKeyword k, DescType want, DescType *t, void *p, Size max,
                  Size *actual) noexcept {
  return GetKeyedPtr(r, k, false, want, t, p, max, actual);
}
OSErr AEGetKeyDesc(const AERecord *r, AEKeyword k, DescType want, AEDesc *res) noexcept {
  return GetKeyedDesc(r, k, false, want, res);
}
OSErr AESizeOfKeyDesc(const AERecord *r, AEKeyword k, DescType *t, Size *n) noexcept {
  return SizeOfKeyed(r, k, false, t, n);
}
OSErr AEDeleteKeyDesc(AERecord *r, AEKeyword k) noexcept { return DeleteKeyed(r, k); }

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
  if (result == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    Desc addr;
    if (target) {
      if (OSErr e = CopyCaller(target, addr))
        return e;
    }
    if (returnID == kAutoGenerateReturnID) {
      SInt16 &next = S().nextReturnID;
      returnID = next;
      next = next == INT16_MAX ? 1 : SInt16(next + 1);
    }
    Desc ev;
    MakeContainer(Kind::Event, typeAppleEvent, ev);
    auto &attrs = ev.data->attrs;
    Desc d;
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
    Hand(std::move(ev), result);
    return noErr;
  });
}

} // extern "C"

// Records: putting, getting, sizing and deleting items by key (AEPutKeyPtr,
// AEGetKeyDesc, AESizeOfKeyDesc, AEDeleteKeyDesc...), over the keyed core
// here that Apple events' parameters and attributes share.

#include <string>
#include <vector>

#include "platform/appleevents/DescriptorsInternal.h"

using namespace ql::platform::ae;

namespace {

// Lists are excluded because their items carry no keywords.
bool Keyed(const View &v) { return v.kind() == Kind::Record || v.kind() == Kind::Event; }

OSErr KeyedView(const AEDesc *d, View &v) {
  if (OSErr e = Look(d, v))
    return e;
  return Keyed(v) ? noErr : errAEWrongDataType;
}

OSErr EventView(const AEDesc *d, View &v) {
  if (OSErr e = Look(d, v))
    return e;
  // The attribute calls need an event, and they report any other descriptor as errAENotAppleEvent,
  // not as a wrong data type.
  return v.kind() == Kind::Event ? noErr : errAENotAppleEvent;
}

// The search is linear and returns the first match. PutKey and ReadItems keep each keyword once
// per vector, so the first match is the only one.
Item *FindKey(std::vector<Item> &items, AEKeyword key) {
  for (Item &it : items)
    if (it.key == key)
      return &it;
  return nullptr;
}

OSErr PutKeyed(AEDesc *container, AEKeyword key, Desc &&d, bool attribute) {
  View v;
  // attribute chooses both the check and the vector: an event's attrs, or the items of a record or
  // event.
  if (OSErr e = attribute ? EventView(container, v) : KeyedView(container, v))
    return e;
  PutKey(attribute ? v.s->attrs : v.s->items, key, std::move(d));
  return noErr;
}

// The descriptor stored under key: a parameter (marked read) or an
// attribute (keyMissedKeywordAttr computed).
OSErr GetKeyed(const AEDesc *container, AEKeyword key, bool attribute, Desc &computed, const Desc *&found) {
  View v;
  if (OSErr e = attribute ? EventView(container, v) : KeyedView(container, v))
    return e;
  // The missed-keyword attribute is stored nowhere. It is built on request into the caller's
  // computed, so found points at computed and is valid only while computed lives. If no parameter
  // is missed, the result is errAEDescNotFound.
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
  // Only parameters are marked read, and MissedKeyword reports the first parameter that is unread
  // and not optional, so fetching a parameter here takes it out of that report.
  if (!attribute)
    it->read = true;
  found = &it->desc;
  return noErr;
}

} // namespace

namespace ql::platform::ae {

// Puts a descriptor under key (replacing in place).
void PutKey(std::vector<Item> &items, AEKeyword key, Desc &&d) {
  // Replacing a value keeps the item's position and clears read, so a new value counts as unread
  // even if the old one was fetched.
  if (Item *it = FindKey(items, key)) {
    it->desc = std::move(d);
    it->read = false;
    return;
  }
  Item n;
  n.key = key;
  n.desc = std::move(d);
  // A new key is appended, so items keep the order in which they were put, which is the order in
  // which Flatten writes them.
  items.push_back(std::move(n));
}

OSErr GetKeyedPtr(const AEDesc *c, AEKeyword key, bool attribute, DescType desiredType, DescType *typeCode,
                  void *dataPtr, Size maximumSize, Size *actualSize) {
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    // computed is declared in the locked body, so d can point at it through ReadPtr.
    Desc computed;
    const Desc *d;
    if (OSErr e = GetKeyed(c, key, attribute, computed, d))
      return e;
    return ReadPtr(*d, desiredType, typeCode, dataPtr, maximumSize, actualSize);
  });
}

OSErr GetKeyedDesc(const AEDesc *c, AEKeyword key, bool attribute, DescType desiredType, AEDesc *result) {
  // A null result is refused before the lock is taken. A null container is refused later by Look.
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
    // The missed-keyword case answers typeKeyword and 4 bytes without building the descriptor. As
    // in the other sizing call, nothing is marked read and no Tick is made.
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
    // A data item reports its raw byte count, and a container reports its flattened size.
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
    // The container is checked before MakeData, so a wrong target allocates nothing. PutKeyed then
    // looks up the container again.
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
    // The source is copied before it is stored, so a record put under a key of itself stores a
    // snapshot of its earlier contents. A null theAEDesc gives paramErr through Look.
    if (OSErr e = CopyCaller(theAEDesc, d))
      return e;
    return PutKeyed(c, key, std::move(d), attribute);
  });
}

OSErr DeleteKeyed(AEDesc *c, AEKeyword key) {
  return Locked([&]() -> OSErr {
    View v;
    // Only items are searched, so on an event this deletes a parameter and never an attribute. A
    // missing key gives errAEDescNotFound. Unlike the put and get calls, this makes no Tick.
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

} // namespace ql::platform::ae

extern "C" {

OSErr AEPutKeyPtr(AERecord *r, AEKeyword k, DescType t, const void *p, Size n) noexcept {
  // These record calls pass attribute=false, so on an event they work on its parameters.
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

} // extern "C"

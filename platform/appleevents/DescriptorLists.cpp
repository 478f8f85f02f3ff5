// Descriptor lists: making a list or record (AECreateList), counting its
// items, putting, getting, sizing and deleting items by index (AEPutPtr,
// AEGetNthPtr, AESizeOfNthItem, AEDeleteItem...).

#include <string>

#include "platform/appleevents/DescriptorsInternal.h"

using namespace ql::platform::ae;

namespace {

bool Indexed(const View &v) {
  // Events count as indexed, so their parameters can be counted, read and deleted by position.
  // PutIndexed still accepts lists only.
  return v.kind() == Kind::List || v.kind() == Kind::Record || v.kind() == Kind::Event;
}

OSErr IndexedView(const AEDesc *d, View &v) {
  if (OSErr e = Look(d, v))
    return e;
  return Indexed(v) ? noErr : errAEWrongDataType;
}

// Indexes start at 1. With 3 items, 1 to 3 are valid, and 0 or 4 gives errAEIllegalIndex. The
// returned item pointer points into the items vector, so it is valid only while the lock is held
// and the vector is not changed.
OSErr NthItem(const AEDesc *list, SInt32 index, View &v, Item *&item) {
  if (OSErr e = IndexedView(list, v))
    return e;
  if (index < 1 || size_t(index) > v.s->items.size())
    return errAEIllegalIndex;
  item = &v.s->items[size_t(index) - 1];
  return noErr;
}

// Index 0 or count+1 appends, and 1 to count replaces. With 2 items, 0 and 3 append, 1 and 2
// replace, and 4 or -1 gives errAEIllegalIndex. A replaced item keeps its key and its read flag.
OSErr PutIndexed(AEDescList *list, SInt32 index, Desc &&d) {
  View v;
  if (OSErr e = Look(list, v))
    return e;
  if (v.kind() != Kind::List)
    return errAEWrongDataType;
  auto &items = v.s->items;
  // The negative check comes before the size_t conversion, so a negative index cannot be taken as
  // a huge one.
  if (index < 0 || size_t(index) > items.size() + 1)
    return errAEIllegalIndex;
  if (index == 0 || size_t(index) == items.size() + 1) {
    Item it;
    it.desc = std::move(d);
    items.push_back(std::move(it));
  } else {
    items[size_t(index) - 1].desc = std::move(d);
  }
  return noErr;
}

} // namespace

extern "C" {

OSErr AECreateList(const void *factoringPtr, Size factoredSize, Boolean isRecord,
                   AEDescList *resultList) noexcept {
  if (resultList == nullptr)
    return paramErr;
  // isRecord chooses both the kind and the type: Record with typeAERecord, or List with
  // typeAEList. The new container starts with no items.
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    Desc d;
    MakeContainer(isRecord ? Kind::Record : Kind::List, isRecord ? typeAERecord : typeAEList, d);
    Hand(std::move(d), resultList);
    return noErr;
  });
}

// This also counts a record's items and an event's parameters. An event's attributes are kept
// apart and are not counted.
OSErr AECountItems(const AEDescList *theAEDescList, SInt32 *theCount) noexcept {
  if (theCount == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    View v;
    if (OSErr e = IndexedView(theAEDescList, v))
      return e;
    *theCount = SInt32(v.s->items.size());
    return noErr;
  });
}

OSErr AEPutPtr(AEDescList *theAEDescList, SInt32 index, DescType typeCode, const void *dataPtr,
               Size dataSize) noexcept {
  // A null list is not checked here, because Look inside the lock returns paramErr for it.
  if (dataSize < 0 || (dataPtr == nullptr && dataSize > 0))
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    View v;
    if (OSErr e = Look(theAEDescList, v))
      return e;
    // The kind is checked before MakeData so that no data is built for a container that PutIndexed
    // would refuse.
    if (v.kind() != Kind::List)
      return errAEWrongDataType;
    Desc d;
    if (OSErr e = MakeData(typeCode, dataPtr, size_t(dataSize), d))
      return e;
    return PutIndexed(theAEDescList, index, std::move(d));
  });
}

OSErr AEPutDesc(AEDescList *theAEDescList, SInt32 index, const AEDesc *theAEDesc) noexcept {
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    View v;
    if (OSErr e = Look(theAEDescList, v))
      return e;
    if (v.kind() != Kind::List)
      return errAEWrongDataType;
    Desc d;
    if (OSErr e = CopyCaller(theAEDesc, d)) // copied first: the list may be put into itself
      return e;
    return PutIndexed(theAEDescList, index, std::move(d));
  });
}

// Reading by position never sets the item's read flag, unlike the keyed getters. The keyword is
// written only after the data has been read, so a failed read leaves it as it was.
OSErr AEGetNthPtr(const AEDescList *theAEDescList, SInt32 index, DescType desiredType, AEKeyword *theAEKeyword,
                  DescType *typeCode, void *dataPtr, Size maximumSize, Size *actualSize) noexcept {
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    View v;
    Item *it;
    if (OSErr e = NthItem(theAEDescList, index, v, it))
      return e;
    if (OSErr e = ReadPtr(it->desc, desiredType, typeCode, dataPtr, maximumSize, actualSize))
      return e;
    if (theAEKeyword)
      *theAEKeyword = it->key;
    return noErr;
  });
}

// Coerced gives an independent copy, so the result stays valid after the item is replaced or
// deleted.
OSErr AEGetNthDesc(const AEDescList *theAEDescList, SInt32 index, DescType desiredType, AEKeyword *theAEKeyword,
                   AEDesc *result) noexcept {
  if (result == nullptr)
    return paramErr;
  return Locked([&]() -> OSErr {
    if (OSErr e = Tick())
      return e;
    View v;
    Item *it;
    if (OSErr e = NthItem(theAEDescList, index, v, it))
      return e;
    Desc d;
    if (OSErr e = Coerced(it->desc, desiredType, d))
      return e;
    if (theAEKeyword)
      *theAEKeyword = it->key;
    Hand(std::move(d), result);
    return noErr;
  });
}

// The type reported is the stored type, with no coercion. The size is the raw byte count for a
// data item and the flattened size for a container item. Neither a Tick nor the read flag is
// involved.
OSErr AESizeOfNthItem(const AEDescList *theAEDescList, SInt32 index, DescType *typeCode, Size *dataSize) noexcept {
  return Locked([&]() -> OSErr {
    View v;
    Item *it;
    if (OSErr e = NthItem(theAEDescList, index, v, it))
      return e;
    std::string scratch;
    if (typeCode)
      *typeCode = it->desc.type;
    if (dataSize)
      *dataSize = Size(DataOf(it->desc.type, it->desc.data.get(), scratch).size());
    return noErr;
  });
}

// A record's item or an event's parameter can also be deleted by position. NthItem has already
// checked the range, so the erase position is valid.
OSErr AEDeleteItem(AEDescList *theAEDescList, SInt32 index) noexcept {
  return Locked([&]() -> OSErr {
    View v;
    Item *it;
    if (OSErr e = NthItem(theAEDescList, index, v, it))
      return e;
    v.s->items.erase(v.s->items.begin() + (index - 1));
    return noErr;
  });
}

} // extern "C"

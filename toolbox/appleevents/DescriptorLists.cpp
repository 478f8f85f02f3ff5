// Descriptor-list access: the n-th item of a list as an FSSpec or as a
// resolved FSRef, and a descriptor's data copied into a new handle.
#include "platform/aliases/Aliases.h"
#include "platform/core/Guards.h"
#include "platform/memory/Memory.h"
#include "toolbox/appleevents/AppleEventToolbox.h"

using ql::ScopedDesc;
using ql::ScopedHandle;

namespace {

constexpr DescType kTypeFSS = ql::FourCC("fss ");
constexpr DescType kTypeAlias = ql::FourCC("alis");

} // namespace

extern "C" {

OSErr AEGetNthFSSpec(const AEDescList *list, SInt32 index, FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  AEKeyword keyword;
  DescType type;
  Size actual = 0;
  if (OSErr err = AEGetNthPtr(list, index, kTypeFSS, &keyword, &type, spec, sizeof(FSSpec), &actual))
    return err;
  // A short record would leave part of the FSSpec unset, and a name length
  // beyond its field would make readers run past it: neither is a spec.
  if (actual != Size(sizeof(FSSpec)) || spec->name[0] > 63)
    return errAECoercionFail;
  return noErr;
}

OSErr AEGetNthFSRef(const AEDescList *list, SInt32 index, FSRef *ref) noexcept {
  if (list == nullptr || ref == nullptr)
    return paramErr;
  ScopedDesc item;
  ScopedHandle alias;
  AEKeyword keyword;
  if (OSErr err = AEGetNthDesc(list, index, kTypeAlias, &keyword, &item.d))
    return err;
  if (OSErr err = AEGetDescDataHandle(&item.d, &alias.h))
    return err;
  HUnlock(alias.h);
  FSRef target;
  Boolean changed = false;
  if (OSErr err = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias.h), &target, &changed))
    return err;
  *ref = target;
  return noErr;
}

OSErr AEGetDescDataHandle(const AEDesc *desc, Handle *data) noexcept {
  if (desc == nullptr || data == nullptr)
    return paramErr;
  const Size size = AEGetDescDataSize(desc);
  Handle h = NewHandle(size);
  if (h == nullptr)
    return memFullErr;
  if (OSErr err = AEGetDescData(desc, *h, size)) {
    DisposeHandle(h);
    return err;
  }
  *data = h;
  return noErr;
}

} // extern "C"

// The descriptor model's core: the registry of descriptors handed to
// callers (looking one up, handing one out), the manager's lock, the fault
// site of the calls that make data, building and copying descriptors, the
// bytes a getter reads, and the live count the tests read.

#include <cstring>

#include "platform/appleevents/DescriptorsInternal.h"
#include "platform/core/Faults.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::ae {

State &S() {
  static State *s = new State; // never destroyed: descriptors may outlive statics
  return *s;
}

namespace {

FaultSite sCall("appleevents.call");

} // namespace

std::recursive_mutex &Lock() { return S().lock; }

OSErr Tick() { return OSErr(sCall.Hit()); }

OSErr Look(const AEDesc *d, View &out) {
  if (d == nullptr)
    return paramErr;
  const Storage *s = reinterpret_cast<const Storage *>(d->dataHandle);
  if (s == nullptr) {
    out = View{d->descriptorType, nullptr};
    return noErr;
  }
  if (!S().live.contains(s))
    return errAENotAEDesc;
  out = View{d->descriptorType, const_cast<Storage *>(s)};
  return noErr;
}

void Hand(Desc &&d, AEDesc *out) {
  if (d.data)
    S().live.insert(d.data.get()); // may throw; d still owns the storage then
  out->descriptorType = d.type;
  out->dataHandle = reinterpret_cast<AEDataStorage>(d.data.release());
}

OSErr MakeData(DescType type, const void *p, size_t n, Desc &out) {
  if (type == typeNull) {
    out = Desc{};
    return noErr;
  }
  if (n > size_t(INT32_MAX))
    return memFullErr;
  auto st = std::make_unique<Storage>();
  st->kind = Kind::Data;
  st->bytes = NewHandle(Size(n));
  if (st->bytes == nullptr)
    return memFullErr;
  if (n)
    std::memcpy(*st->bytes, p, n);
  out.type = type;
  out.data = std::move(st);
  return noErr;
}

OSErr MakeContainer(Kind kind, DescType type, Desc &out) {
  auto st = std::make_unique<Storage>();
  st->kind = kind;
  out.type = type;
  out.data = std::move(st);
  return noErr;
}

static OSErr CopyItems(const std::vector<Item> &from, std::vector<Item> &to) {
  to.reserve(from.size());
  for (const Item &it : from) {
    Item c;
    c.key = it.key;
    c.read = it.read;
    if (OSErr e = CopyDesc(it.desc, c.desc))
      return e;
    to.push_back(std::move(c));
  }
  return noErr;
}

OSErr CopyDesc(DescType type, const Storage *s, Desc &out) {
  if (s == nullptr) {
    out = Desc{type, nullptr};
    return noErr;
  }
  if (s->kind == Kind::Data) {
    auto b = s->Bytes();
    return MakeData(type, b.data(), b.size(), out);
  }
  Desc d;
  MakeContainer(s->kind, type, d);
  if (OSErr e = CopyItems(s->items, d.data->items))
    return e;
  if (OSErr e = CopyItems(s->attrs, d.data->attrs))
    return e;
  out = std::move(d);
  return noErr;
}

std::span<const UInt8> DataOf(DescType type, const Storage *s, std::string &scratch) {
  if (s == nullptr)
    return {};
  if (s->kind == Kind::Data)
    return s->Bytes();
  scratch.clear();
  Flatten(type, s, scratch);
  return {reinterpret_cast<const UInt8 *>(scratch.data()), scratch.size()};
}

} // namespace ql::platform::ae

using namespace ql::platform::ae;

extern "C" {

SInt32 PlatformLiveDescriptorCount(void) noexcept {
  Guard g(Lock());
  return SInt32(S().live.size());
}

} // extern "C"

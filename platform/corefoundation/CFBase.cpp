// Reference counting, equality, the live-object count and the creation
// fault site; immutable arrays.
#include <vector>

#include "platform/core/Faults.h"
#include "platform/corefoundation/CFInternal.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::cf {

namespace {
// Counts objects that are alive and not constant. The constructor adds one, and then either
// MakeConstant or the destructor takes it away, never both. PlatformCFLiveObjectCount can
// therefore show leaks without counting interned constants.
std::atomic<SInt32> gLive{0};
ql::platform::FaultSite sCreate("corefoundation.create");
} // namespace

Object::Object(CFTypeID t) noexcept : type(t) { gLive.fetch_add(1, std::memory_order_relaxed); }

Object::~Object() {
  if (!constant)
    gLive.fetch_sub(1, std::memory_order_relaxed);
}

// The flag guard stops a second call from subtracting again.
void Object::MakeConstant() noexcept {
  if (!constant) {
    constant = true;
    gLive.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Adds a reference only while the count is above zero, so an object whose last reference is
// already gone is not revived. On failure compare_exchange_weak reloads n, so the loop retries
// until it wins or sees 0; a count of 0 returns false at once.
bool Object::TryRetain() noexcept {
  SInt32 n = retainCount.load(std::memory_order_relaxed);
  while (n > 0) {
    if (retainCount.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
      return true;
  }
  return false;
}

// Creation is allowed only when the fault site's Hit reports 0.
bool CreationAllowed() noexcept { return sCreate.Hit() == 0; }

namespace {

class Array final : public Object {
public:
  Array() noexcept : Object(kTypeArray) {}
  ~Array() override {
    // Each stored value goes back to the release callback with a null allocator, matching the
    // retain done in CFArrayCreate.
    if (callbacks.release)
      for (const void *v : values)
        callbacks.release(nullptr, v);
  }
  std::vector<const void *> values;
  CFArrayCallBacks callbacks{};

  bool Equals(const Object &other) const override {
    // The cast relies on CFEqual having checked that both type IDs match.
    auto &o = static_cast<const Array &>(other);
    if (o.values.size() != values.size())
      return false;
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] == o.values[i])
        continue;
      // Elements that are not the same pointer match only through the equal callback; with no
      // callback they count as different.
      if (callbacks.equal == nullptr || !callbacks.equal(values[i], o.values[i]))
        return false;
    }
    return true;
  }
  // Hashes by count alone, so arrays that compare equal, which must have the same size, get the
  // same hash.
  CFHashCode Hash() const override { return CFHashCode(values.size()); }
};

const void *RetainValue(CFAllocatorRef, const void *v) { return CFRetain(v); }
void ReleaseValue(CFAllocatorRef, const void *v) { CFRelease(v); }
Boolean EqualValues(const void *a, const void *b) { return CFEqual(a, b); }

} // namespace

} // namespace ql::platform::cf

using namespace ql::platform::cf;

extern "C" {

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, RetainValue, ReleaseValue, nullptr, EqualValues};

CFTypeRef CFRetain(CFTypeRef cf) noexcept {
  auto *o = static_cast<const Object *>(cf);
  if (o == nullptr)
    return nullptr;
  const_cast<Object *>(o)->retainCount.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

void CFRelease(CFTypeRef cf) noexcept {
  auto *o = const_cast<Object *>(static_cast<const Object *>(cf));
  if (o == nullptr)
    return;
  if (o->constant) {
    // Counted, so that callers' balance can be checked, but never below 1.
    SInt32 n = o->retainCount.load(std::memory_order_relaxed);
    // On failure the exchange reloads n and the loop retries, stopping once n is 1 or less: a
    // count of 3 becomes 2, and a count of 1 stays 1.
    while (n > 1 && !o->retainCount.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
    }
    return;
  }
  // acq_rel ordering makes earlier writes by other releasers visible to the thread that sees the
  // count drop from 1 and deletes.
  if (o->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) noexcept {
  auto *o = static_cast<const Object *>(cf);
  return o ? o->retainCount.load(std::memory_order_relaxed) : 0;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) noexcept {
  auto *a = static_cast<const Object *>(cf1);
  auto *b = static_cast<const Object *>(cf2);
  // Null on either side is unequal, even when both are null.
  if (a == nullptr || b == nullptr)
    return false;
  if (a == b)
    return true;
  return a->type == b->type && a->Equals(*b);
}

CFHashCode CFHash(CFTypeRef cf) noexcept {
  auto *o = static_cast<const Object *>(cf);
  return o ? o->Hash() : 0;
}

CFTypeID CFGetTypeID(CFTypeRef cf) noexcept {
  auto *o = static_cast<const Object *>(cf);
  return o ? o->type : 0;
}

CFTypeID CFArrayGetTypeID(void) noexcept { return kTypeArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues,
                         const CFArrayCallBacks *callBacks) noexcept {
  if (numValues < 0 || (numValues > 0 && values == nullptr))
    return nullptr;
  Array *a = Make<Array>();
  if (a == nullptr)
    return nullptr;
  try {
    // Values are copied before callbacks are set, so deleting here runs a destructor with no
    // release callback and releases nothing that was never retained.
    a->values.assign(values, values + numValues);
  } catch (...) {
    delete a;
    return nullptr;
  }
  if (callBacks) {
    a->callbacks = *callBacks;
    // The retain callback's result replaces the stored value.
    if (a->callbacks.retain)
      for (const void *&v : a->values)
        v = a->callbacks.retain(nullptr, v);
  }
  return reinterpret_cast<CFArrayRef>(static_cast<Object *>(a));
}

CFIndex CFArrayGetCount(CFArrayRef theArray) noexcept {
  auto *a = As<Array>(theArray, kTypeArray);
  return a ? CFIndex(a->values.size()) : 0;
}

const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) noexcept {
  auto *a = As<Array>(theArray, kTypeArray);
  // An out-of-range index gives null, the same as a stored null value.
  if (a == nullptr || idx < 0 || size_t(idx) >= a->values.size())
    return nullptr;
  return a->values[size_t(idx)];
}

SInt32 PlatformCFLiveObjectCount(void) noexcept { return gLive.load(std::memory_order_relaxed); }

} // extern "C"

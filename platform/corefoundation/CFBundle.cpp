// Bundles (a NAME.plugin directory with a manifest and a shared object) and
// the plug-in registry: factories, the types they serve, and instance counts.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/corefoundation/CFInternal.h"
#include "platform/posix/Posix.h"
#include "platform/testing/PlatformTesting.h"

namespace ql::platform::cf {

namespace {

class Bundle;

// A factory slot is served either by a bundle, whose functionName is looked up in its executable,
// or by a function registered directly. CFPlugInRegisterFactoryFunction refuses to set function
// while bundle is set, and CFBundleCreate skips slots that already hold a function.
struct Factory {
  Bundle *bundle = nullptr;           // the bundle that declares it (not owned), or
  CFPlugInFactoryFunction function{}; // a function registered directly
  std::string functionName;
};

// All fields are guarded by lock. It is recursive because CFPlugInInstanceCreate calls
// CFBundleLoadExecutable under it, and a CFRelease made under it can run ~Bundle; both take the
// lock again.
struct Registry {
  std::recursive_mutex lock;
  std::map<std::string, Bundle *> bundlesByPath; // not owned
  std::map<UUIDKey, Factory> factories;
  // A list rather than a map: one type may have many factories, and the same pair appears more
  // than once when several bundles declare it.
  std::vector<std::pair<UUIDKey, UUIDKey>> types; // (type, factory)
  // Counts per factory UUID, raised and lowered by the Add and Remove instance calls; an entry is
  // dropped when its count reaches zero.
  std::map<UUIDKey, SInt32> instances;
};
Registry &Reg() {
  static Registry *r = new Registry; // outlives every bundle, even at exit
  return *r;
}

// Per-thread, so PlatformCFBundleCreateError reports the last CFBundleCreate failure on the
// calling thread; each create clears it first.
thread_local std::string tCreateError;

class Bundle final : public Object {
public:
  Bundle() noexcept : Object(kTypeBundle) {}
  ~Bundle() override;

  std::string path; // the bundle directory, resolved
  std::string executable;
  CFStringRef identifier = nullptr;
  // Kept as declared in the manifest, so the destructor can remove exactly what this bundle added
  // to the registry.
  std::vector<std::pair<UUIDKey, std::string>> factories;
  std::vector<std::pair<UUIDKey, UUIDKey>> types; // (type, factory)
  // While non-null, the bundle holds one extra reference on itself, taken by
  // CFBundleLoadExecutable and dropped by CFBundleUnloadExecutable.
  void *handle = nullptr; // dlopen handle while loaded
  std::string loadError;

  // Identity equality; CFBundleCreate hands out the same object for one resolved path while it is
  // alive.
  bool Equals(const Object &other) const override { return &other == this; }
  CFHashCode Hash() const override { return CFHashCode(reinterpret_cast<uintptr_t>(this)); }
};

// Called with the registry lock held by the releasing thread's last
// CFRelease: forget the bundle's registrations.
Bundle::~Bundle() {
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  // The map entry is removed only if it still points here. A bundle whose count reached zero can
  // be replaced by a new one for the same path before this destructor gets the lock.
  auto it = r.bundlesByPath.find(path);
  if (it != r.bundlesByPath.end() && it->second == this)
    r.bundlesByPath.erase(it);
  // Likewise only slots this bundle still serves are erased; CFBundleCreate may already have
  // handed them to a live bundle.
  for (auto fit = r.factories.begin(); fit != r.factories.end();) {
    if (fit->second.bundle == this)
      fit = r.factories.erase(fit);
    else
      ++fit;
  }
  // One matching pair is removed for each declared pair, so copies added by others stay: if two
  // bundles declare (T, F), one entry remains after either is destroyed.
  for (const auto &t : types) {
    for (auto tit = r.types.begin(); tit != r.types.end(); ++tit) {
      if (*tit == t) {
        r.types.erase(tit);
        break;
      }
    }
  }
  CFRelease(identifier);
}

Bundle *AsBundle(CFTypeRef cf) { return AsMutable<Bundle>(cf, kTypeBundle); }
CFBundleRef Ref(Bundle *b) { return reinterpret_cast<CFBundleRef>(static_cast<Object *>(b)); }

// Reads and checks the manifest into b; false with a message on error.
bool ReadManifest(Bundle &b, std::string &error) {
  std::string manifest;
  if (ql::platform::posix::ReadFile(b.path + "/Info.manifest", manifest, 1 << 20) != noErr) {
    error = "no Info.manifest in " + b.path;
    return false;
  }
  std::istringstream in(manifest);
  std::string line, id, exe;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream words(line);
    std::string key;
    // Blank lines and lines whose first word begins with '#' are skipped.
    if (!(words >> key) || key[0] == '#')
      continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;)
      args.push_back(w);
    // Records the path and 1-based line number and returns false, so each check can return it
    // directly.
    auto bad = [&](const std::string &why) {
      error = b.path + "/Info.manifest:" + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (key == "identifier" || key == "executable") {
      if (args.size() != 1)
        return bad(key + " takes one value");
      (key == "identifier" ? id : exe) = args[0];
    } else if (key == "factory") {
      UUIDKey f;
      if (args.size() != 2 || !ParseUUID(std::string_view(args[0]), f))
        return bad("factory takes a UUID and a function name");
      b.factories.emplace_back(f, args[1]);
    } else if (key == "type") {
      UUIDKey t;
      // "type T F1 F2" becomes the pairs (T, F1) and (T, F2); at least one factory is required.
      if (args.size() < 2 || !ParseUUID(std::string_view(args[0]), t))
        return bad("type takes a UUID and one or more factory UUIDs");
      for (size_t i = 1; i < args.size(); ++i) {
        UUIDKey f;
        if (!ParseUUID(std::string_view(args[i]), f))
          return bad("bad factory UUID " + args[i]);
        b.types.emplace_back(t, f);
      }
    } else {
      // An unknown directive fails the whole manifest rather than being ignored.
      return bad("unknown directive " + key);
    }
  }
  // identifier and executable may appear on any line, and a later line overrides an earlier one;
  // both must be set by the end.
  if (id.empty() || exe.empty()) {
    error = b.path + "/Info.manifest: identifier and executable are required";
    return false;
  }
  b.identifier = StringFromUtf8(id);
  if (b.identifier == nullptr) {
    error = "out of memory";
    return false;
  }
  // A relative executable is joined to the resolved bundle directory: "lib/x.so" in /p/A.plugin
  // gives /p/A.plugin/lib/x.so.
  b.executable = exe[0] == '/' ? exe : b.path + "/" + exe;
  return true;
}

// Checks every factory the bundle declared, whether or not it serves that slot, so a positive
// count under any of those UUIDs blocks unloading.
bool HasLiveInstance(Registry &r, const Bundle &b) {
  for (const auto &f : b.factories) {
    auto it = r.instances.find(f.first);
    if (it != r.instances.end() && it->second > 0)
      return true;
  }
  return false;
}

// A null only means factories served by any bundle or function; otherwise only those served by
// that bundle are listed.
CFArrayRef FindFactories(CFUUIDRef typeUUID, Bundle *only) noexcept {
  if (CFGetTypeID(typeUUID) != kTypeUUID)
    return nullptr;
  UUIDKey type = KeyOf(typeUUID);
  std::vector<CFUUIDRef> found;
  CFArrayRef result = nullptr;
  try {
    Registry &r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (const auto &t : r.types) {
      if (t.first != type)
        continue;
      auto f = r.factories.find(t.second);
      // Pairs whose factory is not registered are skipped.
      if (f == r.factories.end() || (only != nullptr && f->second.bundle != only))
        continue;
      CFUUIDBytes bytes;
      std::memcpy(&bytes, t.second.data(), 16);
      CFUUIDRef u = CFUUIDCreateFromUUIDBytes(nullptr, bytes);
      if (u == nullptr)
        throw std::bad_alloc();
      found.push_back(u);
    }
    // The array retains each UUID through kCFTypeArrayCallBacks, so releasing the local references
    // below leaves the array as their only owner. The same loop frees them if an exception ended
    // the scan. A duplicated pair yields a duplicated UUID.
    result = CFArrayCreate(nullptr, reinterpret_cast<const void **>(found.data()), CFIndex(found.size()),
                           &kCFTypeArrayCallBacks);
  } catch (...) {
    result = nullptr;
  }
  for (CFUUIDRef u : found)
    CFRelease(u);
  return result;
}

} // namespace

} // namespace ql::platform::cf

using namespace ql::platform::cf;

extern "C" {

CFTypeID CFBundleGetTypeID(void) noexcept { return kTypeBundle; }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) noexcept {
  tCreateError.clear();
  try {
    // The path is resolved with RealPath, so different spellings of one directory share a bundle.
    const std::string *given = URLPath(bundleURL);
    if (given == nullptr) {
      tCreateError = "not a file URL";
      return nullptr;
    }
    std::string path;
    if (ql::platform::posix::sys::RealPath(given->c_str(), path) != 0) {
      tCreateError = "no bundle at " + *given;
      return nullptr;
    }
    struct stat st;
    if (ql::platform::posix::sys::Stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      tCreateError = path + " is not a bundle directory";
      return nullptr;
    }
    Registry &r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    auto it = r.bundlesByPath.find(path);
    // A live bundle for the path is returned with one more reference. If TryRetain fails because
    // the old bundle's last reference is gone, a fresh bundle is built and replaces its map entry.
    if (it != r.bundlesByPath.end() && it->second->TryRetain())
      return Ref(it->second);
    Bundle *b = Make<Bundle>();
    if (b == nullptr) {
      tCreateError = "out of memory";
      return nullptr;
    }
    b->path = path;
    if (!ReadManifest(*b, tCreateError)) {
      // Nothing in bundlesByPath or factories points at this bundle yet when it is released.
      CFRelease(Ref(b));
      return nullptr;
    }
    r.bundlesByPath[path] = b;
    for (const auto &f : b->factories) {
      Factory &slot = r.factories[f.first];
      // The first live bundle that declares a factory serves it.
      bool taken = slot.function != nullptr || (slot.bundle != nullptr && slot.bundle->retainCount.load() > 0);
      if (!taken) {
        slot.bundle = b;
        slot.functionName = f.second;
      }
    }
    // All of the bundle's type pairs are added, even those naming a factory that another bundle
    // serves.
    r.types.insert(r.types.end(), b->types.begin(), b->types.end());
    return Ref(b);
  } catch (...) {
    tCreateError = "out of memory";
    return nullptr;
  }
}

// No reference is added for the caller. Among live bundles with the identifier, a loaded one wins;
// otherwise the first in path order is returned, or null if none matches.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) noexcept {
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Bundle *found = nullptr;
  for (const auto &entry : r.bundlesByPath) {
    Bundle *b = entry.second;
    if (b->retainCount.load() > 0 && CFEqual(b->identifier, bundleID)) {
      if (b->handle != nullptr)
        return Ref(b);
      if (found == nullptr)
        found = b;
    }
  }
  return Ref(found);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) noexcept {
  Bundle *b = AsBundle(bundle);
  return b ? b->identifier : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) noexcept {
  Bundle *b = AsBundle(bundle);
  // URLFromPath builds a new URL object, marked as a directory.
  return b ? URLFromPath(b->path, true) : nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) noexcept {
  Bundle *b = AsBundle(bundle);
  return b ? URLFromPath(b->executable, false) : nullptr;
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle) noexcept {
  Bundle *b = AsBundle(bundle);
  if (b == nullptr)
    return false;
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  // Loading again returns true and takes no second reference.
  if (b->handle != nullptr)
    return true;
  // RTLD_NOW resolves all symbols at load, so unresolved ones fail here instead of at first call.
  void *h = ql::platform::posix::sys::DlOpen(b->executable.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (h == nullptr) {
    const char *why = ql::platform::posix::sys::DlError();
    // Building the message may throw; since the function is noexcept, a failure to record it is
    // swallowed.
    try {
      b->loadError = why ? why : "cannot load " + b->executable;
    } catch (...) {
    }
    return false;
  }
  b->loadError.clear();
  b->handle = h;
  CFRetain(bundle); // a loaded bundle stays alive until it is unloaded
  return true;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) noexcept {
  Bundle *b = AsBundle(bundle);
  if (b == nullptr)
    return false;
  std::lock_guard<std::recursive_mutex> guard(Reg().lock);
  return b->handle != nullptr;
}

void CFBundleUnloadExecutable(CFBundleRef bundle) noexcept {
  Bundle *b = AsBundle(bundle);
  if (b == nullptr)
    return;
  Registry &r = Reg();
  std::unique_lock<std::recursive_mutex> guard(r.lock);
  // Does nothing while the bundle is not loaded, or while any factory it declares has live
  // instances.
  if (b->handle == nullptr || HasLiveInstance(r, *b))
    return;
  ql::platform::posix::sys::DlClose(b->handle);
  b->handle = nullptr;
  // The lock is released before the load's reference is dropped; that release may destroy the
  // bundle, whose destructor takes the lock itself.
  guard.unlock();
  CFRelease(bundle);
}

void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) noexcept {
  Bundle *b = AsBundle(bundle);
  if (b == nullptr)
    return nullptr;
  try {
    std::string name;
    if (!StringToUtf8(functionName, name))
      return nullptr;
    std::lock_guard<std::recursive_mutex> guard(Reg().lock);
    // Looks only in an executable that is already loaded; it does not load it.
    return b->handle ? dlsym(b->handle, name.c_str()) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// A bundle object serves as its own plug-in, so both calls only check the type and return the
// argument.
CFPlugInRef CFBundleGetPlugIn(CFBundleRef bundle) noexcept { return AsBundle(bundle) ? bundle : nullptr; }
CFBundleRef CFPlugInGetBundle(CFPlugInRef plugIn) noexcept { return AsBundle(plugIn) ? plugIn : nullptr; }

CFArrayRef CFPlugInFindFactoriesForPlugInType(CFUUIDRef typeUUID) noexcept { return FindFactories(typeUUID, nullptr); }

CFArrayRef CFPlugInFindFactoriesForPlugInTypeInPlugIn(CFUUIDRef typeUUID, CFPlugInRef plugIn) noexcept {
  Bundle *b = AsBundle(plugIn);
  return b ? FindFactories(typeUUID, b) : nullptr;
}

void *CFPlugInInstanceCreate(CFAllocatorRef allocator, CFUUIDRef factoryUUID, CFUUIDRef typeUUID) noexcept {
  if (CFGetTypeID(factoryUUID) != kTypeUUID || CFGetTypeID(typeUUID) != kTypeUUID)
    return nullptr;
  UUIDKey factory = KeyOf(factoryUUID), type = KeyOf(typeUUID);
  CFPlugInFactoryFunction fn = nullptr;
  {
    Registry &r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    auto it = r.factories.find(factory);
    if (it == r.factories.end())
      return nullptr;
    // The factory must be registered for exactly this type.
    bool serves = false;
    for (const auto &t : r.types)
      serves = serves || (t.first == type && t.second == factory);
    if (!serves)
      return nullptr;
    if (it->second.function != nullptr) {
      fn = it->second.function;
    } else {
      Bundle *b = it->second.bundle;
      // A bundle whose last reference is gone is refused. Loading happens under the recursive
      // lock, and the handle's reference keeps the bundle alive.
      if (b->retainCount.load() == 0 || !CFBundleLoadExecutable(Ref(b)))
        return nullptr;
      // A missing symbol leaves fn null, and so the result is null.
      fn = reinterpret_cast<CFPlugInFactoryFunction>(dlsym(b->handle, it->second.functionName.c_str()));
    }
  }
  // A loaded bundle is not unloaded while the factory makes its instance:
  // unloading waits for the instance count, which the factory raises.
  return fn ? fn(allocator, typeUUID) : nullptr;
}

Boolean CFPlugInRegisterFactoryFunction(CFUUIDRef factoryUUID, CFPlugInFactoryFunction func) noexcept {
  if (CFGetTypeID(factoryUUID) != kTypeUUID || func == nullptr)
    return false;
  try {
    Registry &r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    Factory &slot = r.factories[KeyOf(factoryUUID)];
    // Fails when a bundle serves the slot or a different function holds it; registering the same
    // function again succeeds.
    if (slot.bundle != nullptr || (slot.function != nullptr && slot.function != func))
      return false;
    slot.function = func;
    return true;
  } catch (...) {
    return false;
  }
}

Boolean CFPlugInRegisterPlugInType(CFUUIDRef factoryUUID, CFUUIDRef typeUUID) noexcept {
  if (CFGetTypeID(factoryUUID) != kTypeUUID || CFGetTypeID(typeUUID) != kTypeUUID)
    return false;
  try {
    Registry &r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    std::pair<UUIDKey, UUIDKey> entry(KeyOf(typeUUID), KeyOf(factoryUUID));
    // Adding a pair that is already present succeeds without making a duplicate.
    for (const auto &t : r.types)
      if (t == entry)
        return true;
    r.types.push_back(entry);
    return true;
  } catch (...) {
    return false;
  }
}

Boolean CFPlugInUnregisterFactory(CFUUIDRef factoryUUID) noexcept {
  if (CFGetTypeID(factoryUUID) != kTypeUUID)
    return false;
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto it = r.factories.find(KeyOf(factoryUUID));
  // Only directly registered factories can be removed here; bundle-served ones go with their
  // bundle.
  if (it == r.factories.end() || it->second.bundle != nullptr)
    return false;
  UUIDKey f = it->first;
  r.factories.erase(it);
  // Every type pair naming this factory is removed, including pairs that bundles added.
  std::erase_if(r.types, [&](const auto &t) { return t.second == f; });
  return true;
}

void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID) noexcept {
  if (CFGetTypeID(factoryID) != kTypeUUID)
    return;
  try {
    Registry &r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // operator[] creates the entry at 0 before the increment; an allocation failure leaves the
    // count unchanged.
    ++r.instances[KeyOf(factoryID)];
  } catch (...) {
  }
}

void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID) noexcept {
  if (CFGetTypeID(factoryID) != kTypeUUID)
    return;
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto it = r.instances.find(KeyOf(factoryID));
  // An unknown UUID is ignored; the entry is erased once its count falls to zero or below.
  if (it != r.instances.end() && --it->second <= 0)
    r.instances.erase(it);
}

const char *PlatformCFBundleCreateError(void) noexcept { return tCreateError.c_str(); }

const char *PlatformCFBundleGetLoadError(CFBundleRef bundle) noexcept {
  Bundle *b = AsBundle(bundle);
  // The message from the last failed load, cleared by a successful one.
  return b ? b->loadError.c_str() : "";
}

SInt32 PlatformCFPlugInInstanceCount(CFUUIDRef factoryID) noexcept {
  if (CFGetTypeID(factoryID) != kTypeUUID)
    return 0;
  Registry &r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto it = r.instances.find(KeyOf(factoryID));
  return it == r.instances.end() ? 0 : it->second;
}

} // extern "C"

// The plug-in object, its factory, and the encoder submenu.
#include <cstdlib>
#include <cstring>

#include "platform/files/Folders.h"
#include "platform/memory/Memory.h"
#include "plugin/EncoderList.h"
#include "plugin/MenuEntries.h"
#include "plugin/QuillomatPlugIn.h"
#include "toolbox/appleevents/AppleEventToolbox.h"
#include "toolbox/files/FileToolbox.h"

namespace {

constexpr SInt32 kSubmenuCommandID = SInt32(ql::FourCC("Qlmt"));
const unsigned char kSubmenuTitle[] = "\x09Quillomat";
const unsigned char kEncodersFolder[] = "\x08" "Encoders";

// The plug-in object. The host's interface pointer is the object's address,
// whose first field points to the interface table.
struct PlugInInstance {
  ContextualMenuInterfaceStruct *interface;
  CFUUIDRef factoryID; // retained; the key of the factory's instance count
  UInt32 refCount;
  CFBundleRef bundle;  // the plug-in's own bundle, not owned
};

CFStringRef MakeString(const char *text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

void ReleasePlugInType(PlugInInstance *object) {
  CFUUIDRef factoryID = object->factoryID;
  std::free(object);
  if (factoryID) {
    CFPlugInRemoveInstanceForFactory(factoryID);
    CFRelease(factoryID);
  }
}

OSErr CreatePlugInType(CFUUIDRef factoryID, PlugInInstance **out) {
  auto *object = static_cast<PlugInInstance *>(std::calloc(1, sizeof(PlugInInstance)));
  if (object == nullptr)
    return memFullErr;
  object->interface = &gTestInterfaceFunctionTable;
  object->factoryID = factoryID ? static_cast<CFUUIDRef>(CFRetain(factoryID)) : nullptr;
  if (object->factoryID == nullptr) {
    ReleasePlugInType(object);
    return coreFoundationUnknownErr;
  }
  CFPlugInAddInstanceForFactory(object->factoryID);
  object->refCount = 1;
  CFStringRef identifier = MakeString(QUILLOMAT_BUNDLE_IDENTIFIER);
  object->bundle = identifier ? CFBundleGetBundleWithIdentifier(identifier) : nullptr;
  if (identifier)
    CFRelease(identifier);
  if (object->bundle == nullptr) {
    ReleasePlugInType(object);
    return resNotFound;
  }
  *out = object;
  return noErr;
}

ULONG PlugInAddRef(void *thisPointer) {
  auto *object = static_cast<PlugInInstance *>(thisPointer);
  return ++object->refCount;
}

ULONG PlugInRelease(void *thisPointer) {
  auto *object = static_cast<PlugInInstance *>(thisPointer);
  const ULONG count = --object->refCount;
  if (count == 0)
    ReleasePlugInType(object);
  return count;
}

HRESULT PlugInQueryInterface(void *thisPointer, REFIID iid, LPVOID *ppv) {
  CFUUIDRef requested = CFUUIDCreateFromUUIDBytes(nullptr, iid);
  HRESULT result;
  if (requested && (CFEqual(requested, kContextualMenuInterfaceID) || CFEqual(requested, IUnknownUUID))) {
    PlugInAddRef(thisPointer);
    *ppv = thisPointer;
    result = S_OK;
  } else {
    *ppv = nullptr;
    result = E_NOINTERFACE;
  }
  if (requested)
    CFRelease(requested);
  return result;
}

void DisposeHeldList() {
  if (gAppFSRefsHandle) {
    DisposeHandle(gAppFSRefsHandle);
    gAppFSRefsHandle = nullptr;
  }
}

// True when the user may run the item: a regular file (a symbolic link is
// followed to one) that the user may execute. Folders, links that lead
// nowhere or to a folder, FIFOs, sockets and files without execute
// permission cannot be run.
bool UserMayRun(const FSRef &item) {
  FSCatalogInfo info;
  if (FSGetCatalogInfo(&item, kFSCatInfoUserAccess, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  const UInt32 access = info.permissions[3];
  return (access & kFSUserAccessTypeMask) == kFSUserAccessRegularFile && (access & kFSUserAccessExecute) != 0;
}

// Builds the submenu from the named folder inside the user's Scripts
// folder (or the folder a symbolic link of that name leads to): one entry
// per file of its tree, named by the file's display name, whose command ID
// is the file's index in the held list. Items are left out of the menu,
// never out of the list, so that every index stays the same: items whose
// own name or any folder's name below the listed folder (as the walk
// reached it) begins with ".", and items the user cannot run (folders and
// links to folders among them).
OSErr AddAppsFromFolder(ConstStr255Param folderName, AEDescList *commandList) {
  // A list held from an earlier examination goes first, so that a failed
  // build never leaves a stale list for the selection.
  DisposeHeldList();
  SInt16 vRefNum;
  SInt32 dirID;
  if (OSErr err = FindFolder(kUserDomain, kScriptsFolderType, kDontCreateFolder, &vRefNum, &dirID))
    return err;
  ql::plugin::EncoderList list;
  if (OSErr err = ql::plugin::BuildEncoderList(vRefNum, dirID, folderName, list))
    return err;
  gAppFSRefsHandle = list.refs;
  const UInt32 count = list.count;
  if (count == 0)
    return noErr;

  HLock(gAppFSRefsHandle);
  AEDescList submenu;
  AEInitializeDesc(&submenu);
  OSErr err = AECreateList(nullptr, 0, false, &submenu);
  if (err == noErr) {
    const FSRef *refs = reinterpret_cast<const FSRef *>(*gAppFSRefsHandle);
    // An entry that cannot be added (out of memory) abandons the submenu:
    // a menu missing some encoders would look complete.
    for (UInt32 i = 0; i < count && err == noErr; ++i) {
      FSSpec spec;
      Str255 name;
      if (FSRefMakeFSSpec(&refs[i], &spec) != noErr || FSpGetName(&spec, name) != noErr)
        continue;
      if (list.hidden[i] || !UserMayRun(refs[i]))
        continue;
      err = ql::plugin::AddEncoderEntry(refs[i], name, SInt32(i), &submenu);
    }
    if (err == noErr)
      err = AddContextualMenuHierarchicalCommandList(kSubmenuTitle, kSubmenuCommandID, &submenu, commandList);
    AEDisposeDesc(&submenu);
  }
  HUnlock(gAppFSRefsHandle);
  return err;
}

OSStatus PlugInExamineContext(void *thisInstance, const AEDesc *inContext, AEDescList *outCommandPairs) {
  if (inContext == nullptr)
    return paramErr;
  FSRef first;
  if (OSErr err = AEGetNthFSRef(inContext, 1, &first))
    return err;
  AddAppsFromFolder(kEncodersFolder, outCommandPairs);
  return noErr;
}

OSStatus PlugInHandleSelection(void *thisInstance, AEDesc *inContext, SInt32 inCommandID) {
  // Only an index of the held list names an application; anything else
  // (the plain submenu command, no list) opens nothing.
  if (gAppFSRefsHandle == nullptr || inCommandID < 0 ||
      UInt32(inCommandID) >= UInt32(GetHandleSize(gAppFSRefsHandle)) / sizeof(FSRef))
    return paramErr;
  const SignedByte state = HGetState(gAppFSRefsHandle);
  HLock(gAppFSRefsHandle);
  FSSpec application;
  OSErr err = FSRefMakeFSSpec(reinterpret_cast<const FSRef *>(*gAppFSRefsHandle) + inCommandID, &application);
  if (err == noErr) {
    // Every file is tried, whatever happened to the ones before it, and
    // nothing is said: each launch, failed or not, stays in the platform's
    // launch log, which the host reads. A file gone since the click is
    // never launched and leaves no record.
    SInt32 count = 0;
    if (AECountItems(inContext, &count) != noErr)
      count = 0;
    for (SInt32 n = 1; n <= count; ++n) {
      FSSpec item;
      if (AEGetNthFSSpec(inContext, n, &item) == noErr)
        SimpleLaunchApplicationWithDocuments(&application, &item, 1, true);
    }
  }
  HSetState(gAppFSRefsHandle, state);
  return err;
}

void PlugInPostMenuCleanup(void *thisInstance) { DisposeHeldList(); }

} // namespace

extern "C" {

Handle gAppFSRefsHandle = nullptr;

ContextualMenuInterfaceStruct gTestInterfaceFunctionTable = {
    nullptr,
    PlugInQueryInterface,
    PlugInAddRef,
    PlugInRelease,
    PlugInExamineContext,
    PlugInHandleSelection,
    PlugInPostMenuCleanup,
};

void *PlugInFactory(CFAllocatorRef allocator, CFUUIDRef typeID) noexcept {
  if (typeID == nullptr || !CFEqual(typeID, kContextualMenuTypeID))
    return nullptr;
  CFStringRef text = MakeString(QUILLOMAT_FACTORY_UUID);
  CFUUIDRef factoryID = text ? CFUUIDGetConstantUUIDWithString(nullptr, text) : nullptr;
  if (text)
    CFRelease(text);
  PlugInInstance *object = nullptr;
  if (factoryID == nullptr || CreatePlugInType(factoryID, &object) != noErr)
    return nullptr;
  return object;
}

} // extern "C"

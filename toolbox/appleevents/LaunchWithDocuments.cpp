// Launching applications, with or without documents: the open-documents
// event, its delivery to a running process, and the process lookups it
// rests on (by type and creator, or by application file).
#include <cstring>

#include "platform/aliases/Aliases.h"
#include "platform/core/Guards.h"
#include "platform/memory/Memory.h"
#include "toolbox/appleevents/AppleEventToolbox.h"
#include "toolbox/files/FileToolbox.h"

using ql::ScopedDesc;
using ql::ScopedHandle;

namespace {

constexpr DescType kTypeAlias = ql::FourCC("alis");
constexpr DescType kTypePSN = ql::FourCC("psn ");
constexpr DescType kTypeAppParameters = ql::FourCC("appa");
constexpr AEKeyword kKeyDirect = ql::FourCC("----");
constexpr AEEventClass kCoreClass = ql::FourCC("aevt");
constexpr AEEventID kOpenDocuments = ql::FourCC("odoc");
constexpr OSType kUnknownCode = ql::FourCC("????");

constexpr SInt16 kAutoReturnID = -1;
constexpr SInt32 kAnyTransaction = 0;
constexpr AESendMode kNoReply = 1;
constexpr AESendPriority kNormalPriority = 0;
constexpr SInt32 kNoTimeOutTicks = -2;

// Launch block values.
constexpr UInt16 kExtendedBlock = 0x4C43; // 'LC'
constexpr UInt32 kExtendedBlockLen = 32;
constexpr UInt16 kLaunchContinue = 0x4000;
constexpr UInt16 kLaunchNoFileFlags = 0x0800;
constexpr UInt16 kLaunchDontSwitch = 0x0200;
constexpr UInt16 kLaunchFileFlagsWithDocuments = 0x0800;

// Codes that do not tell one application from another: 0 and '????' match
// anything or everything unknown, and every symbolic link reads as
// 'slnk'/'rhap' whatever it points to.
bool CodesIdentifyApplication(OSType type, OSType creator) {
  if (type == 0 || creator == 0 || type == kUnknownCode || creator == kUnknownCode)
    return false;
  return !(type == ql::FourCC("slnk") && creator == ql::FourCC("rhap"));
}

// The running process launched from this application file, found by
// comparing application files, not type and creator codes.
OSErr FindProcessByApplicationFile(const FSSpec &application, ProcessSerialNumber &found) {
  FSRef appRef;
  if (OSErr err = FSpMakeFSRef(&application, &appRef))
    return err;
  ProcessSerialNumber psn = {0, kNoProcess};
  for (;;) {
    if (OSErr err = GetNextProcess(&psn))
      return err; // procNotFound at the end of the list
    FSSpec spec;
    ProcessInfoRec info;
    std::memset(&info, 0, sizeof info);
    info.processInfoLength = sizeof info;
    info.processAppSpec = &spec;
    if (GetProcessInformation(&psn, &info) != noErr)
      continue;
    FSRef ref;
    if (FSpMakeFSRef(&spec, &ref) == noErr && FSCompareFSRefs(&ref, &appRef) == noErr) {
      found = psn;
      return noErr;
    }
  }
}

} // namespace

extern "C" {

OSErr SimpleLaunchApplication(const FSSpec *application, Boolean bringToFront) noexcept {
  if (application == nullptr)
    return paramErr;
  LaunchParamBlockRec launch;
  std::memset(&launch, 0, sizeof launch);
  launch.launchBlockID = kExtendedBlock;
  launch.launchEPBLength = kExtendedBlockLen;
  launch.launchFileFlags = 0;
  launch.launchControlFlags = UInt16(kLaunchContinue | kLaunchNoFileFlags | (bringToFront ? 0 : kLaunchDontSwitch));
  launch.launchAppSpec = const_cast<FSSpecPtr>(application);
  launch.launchAppParameters = nullptr;
  return LaunchApplication(&launch);
}

OSErr SimpleLaunchApplicationWithDocuments(const FSSpec *application, const FSSpec *documents, UInt32 count,
                                           Boolean bringToFront) noexcept {
  if (application == nullptr || documents == nullptr || count == 0)
    return paramErr;
  OSType type = 0, creator = 0;
  if (OSErr err = FSpGetTypeAndCreator(application, &type, &creator))
    return err;
  ProcessSerialNumber running;
  OSErr found = CodesIdentifyApplication(type, creator) ? FindTypeCreatorProcess(type, creator, &running)
                                                       : FindProcessByApplicationFile(*application, running);
  if (found == noErr) {
    if (OSErr err = OpenDocumentsWithRunningApplication(&running, documents, count))
      return err;
    return bringToFront ? SetFrontProcess(&running) : OSErr(noErr);
  }
  if (found != procNotFound)
    return found;

  // Not running: launch it with the event in its launch parameters. The
  // event's address does not matter; it travels inside the parameters.
  ProcessSerialNumber self;
  if (OSErr err = GetCurrentProcess(&self))
    return err;
  ScopedDesc coerced;
  {
    ScopedDesc event;
    if (OSErr err = BuildOpenDocumentEvent(&self, documents, count, &event.d))
      return err;
    if (OSErr err = AECoerceDesc(&event.d, kTypeAppParameters, &coerced.d))
      return err;
  }
  ScopedHandle parameters;
  if (OSErr err = AEGetDescDataHandle(&coerced.d, &parameters.h))
    return err;
  HLock(parameters.h);
  LaunchParamBlockRec launch;
  std::memset(&launch, 0, sizeof launch);
  launch.launchBlockID = kExtendedBlock;
  launch.launchEPBLength = kExtendedBlockLen;
  launch.launchFileFlags = kLaunchFileFlagsWithDocuments;
  launch.launchControlFlags = UInt16(kLaunchContinue | (bringToFront ? 0 : kLaunchDontSwitch));
  launch.launchAppSpec = const_cast<FSSpecPtr>(application);
  launch.launchAppParameters = reinterpret_cast<AppParametersPtr>(*parameters.h);
  return LaunchApplication(&launch);
}

OSErr OpenDocumentsWithRunningApplication(const ProcessSerialNumber *process, const FSSpec *documents,
                                          UInt32 count) noexcept {
  if (process == nullptr || documents == nullptr || count == 0)
    return paramErr;
  ScopedDesc event;
  if (OSErr err = BuildOpenDocumentEvent(process, documents, count, &event.d))
    return err;
  ScopedDesc reply;
  return AESend(&event.d, &reply.d, kNoReply, kNormalPriority, kNoTimeOutTicks, nullptr, nullptr);
}

OSErr BuildOpenDocumentEvent(const ProcessSerialNumber *process, const FSSpec *documents, UInt32 count,
                             AppleEvent *event) noexcept {
  if (process == nullptr || documents == nullptr || count == 0 || event == nullptr)
    return paramErr;
  ScopedDesc built;
  {
    ScopedDesc address;
    if (OSErr err = AECreateDesc(kTypePSN, process, sizeof *process, &address.d))
      return err;
    if (OSErr err = AECreateAppleEvent(kCoreClass, kOpenDocuments, &address.d, kAutoReturnID, kAnyTransaction,
                                       &built.d))
      return err;
  }
  ScopedDesc list;
  if (OSErr err = AECreateList(nullptr, 0, false, &list.d))
    return err;
  for (UInt32 i = 0; i < count; ++i) {
    AliasHandle alias = nullptr;
    if (OSErr err = NewAlias(nullptr, &documents[i], &alias))
      return err;
    HLock(reinterpret_cast<Handle>(alias));
    ScopedDesc item;
    OSErr err = AECreateDesc(kTypeAlias, *alias, GetHandleSize(reinterpret_cast<Handle>(alias)), &item.d);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    if (err)
      return err;
    if (OSErr putErr = AEPutDesc(&list.d, 0, &item.d))
      return putErr;
  }
  if (OSErr err = AEPutParamDesc(&built.d, kKeyDirect, &list.d))
    return err;
  *event = built.Release(); // the caller's to dispose of
  return noErr;
}

OSErr FindTypeCreatorProcess(OSType fileType, OSType creator, ProcessSerialNumber *process) noexcept {
  ProcessSerialNumber psn = {0, kNoProcess};
  for (;;) {
    if (OSErr err = GetNextProcess(&psn))
      return err; // procNotFound: the end of the list
    ProcessInfoRec info;
    std::memset(&info, 0, sizeof info);
    info.processInfoLength = 60; // the record as the library knows it
    info.processName = nullptr;
    info.processAppSpec = nullptr;
    if (OSErr err = GetProcessInformation(&psn, &info))
      return err;
    if (fileType != 0 && fileType != info.processType)
      continue;
    if (creator != 0 && creator != info.processSignature)
      continue;
    if (process)
      *process = psn;
    return noErr;
  }
}

} // extern "C"

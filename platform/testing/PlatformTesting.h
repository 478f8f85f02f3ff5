/*
 * What tests use to look inside the platform and to make it fail: the fault
 * sites, the counts of live objects, and the switches that put a manager in
 * a state a test needs. Programs other than tests have no use for these.
 *
 *     // The third write from now fails as if the disk were full.
 *     PlatformFailCall("posix.write", 3, ENOSPC);
 *     ... run the code under test ...
 *     EXPECT_TRUE(PlatformCallFailed("posix.write"));
 *     PlatformResetForTest();
 *
 * Fault sites. Each is named "manager.operation"; a site counts its calls,
 * and PlatformFailCall arms it to fail its n-th call from now, once: the
 * site disarms as it fires. What the error means depends on the site:
 *   posix.*                 a system call of the seam every platform
 *                           manager goes through; the error is the errno
 *                           value the call fails with (ENOSPC, EACCES, ...),
 *                           translated to a result code as a real failure
 *                           would be. Names: posix.<call> (posix.open,
 *                           posix.pwrite, posix.mkdir, posix.socket, ...);
 *                           PlatformFaultSiteName lists them all.
 *   memory.allocate         every Memory Manager call that obtains a new
 *                           block: handle and pointer creation, growth of a
 *                           handle or pointer beyond its capacity,
 *                           ReallocateHandle and the handle utilities; the
 *                           call fails and MemError reports the error.
 *   files.fork-io           a fork transfer: a read, a write or a change of
 *                           a fork's size; the call returns the error.
 *   appleevents.call        the calls that create or copy descriptor data:
 *                           AECreateDesc, AEDuplicateDesc, AECoercePtr,
 *                           AECoerceDesc, AECreateList, AECreateAppleEvent,
 *                           AEPut..., AEGet... (those returning data),
 *                           AEUnflattenDesc, PlatformAEUnflattenDescSized and
 *                           AESend; the call returns the error before doing
 *                           anything.
 *   text.converter-create   making a Unicode or text-encoding converter;
 *                           the call returns the error.
 *   corefoundation.create   making a CoreFoundation object (constants that
 *                           already exist are not made); the call returns
 *                           NULL and the error is not used.
 */
#ifndef PLATFORM_TESTING_PLATFORMTESTING_H
#define PLATFORM_TESTING_PLATFORMTESTING_H

#include "platform/core/MacTypes.h"
#include "platform/core/PlatformExport.h"
#include "platform/corefoundation/CoreFoundation.h"

PLATFORM_BEGIN_DECLS

/* ---- Fault sites --------------------------------------------------------- */

/* Arms site to fail its n-th call from now (counting from 1) with error;
 * n = 0 disarms. Arming restarts the site's call count. paramErr for a name
 * that is no site or an error of 0 with n > 0 (nothing changes), else
 * noErr. */
PLATFORM_API OSErr PlatformFailCall(const char *site, UInt32 n, SInt32 error) PLATFORM_NOEXCEPT;
/* True when site's armed failure has fired since it was armed. */
PLATFORM_API Boolean PlatformCallFailed(const char *site) PLATFORM_NOEXCEPT;
/* Calls of site since it was last armed or cleared (0 for no such site). */
PLATFORM_API UInt32 PlatformCallCount(const char *site) PLATFORM_NOEXCEPT;
/* The index-th site's name (0-based), or NULL past the last. */
PLATFORM_API const char *PlatformFaultSiteName(UInt32 index) PLATFORM_NOEXCEPT;
/* Disarms every site and zeroes every count. */
PLATFORM_API void PlatformClearFaults(void) PLATFORM_NOEXCEPT;

/* Errors for a path rather than a call: from now on, operation op on the
 * item at the absolute path fails with err, until the errors are cleared. */
enum {
  kPlatformFileOpList = 1,   /* reading a directory's entries */
  kPlatformFileOpLookup = 2, /* reading an item's status */
  kPlatformFileOpAny = 3
};
PLATFORM_API void PlatformInjectFileError(const char *absolutePath, int op, OSErr err) PLATFORM_NOEXCEPT;
PLATFORM_API void PlatformClearFileErrors(void) PLATFORM_NOEXCEPT;

/* Puts every switch below back to its default and clears every fault:
 * sites, path errors, zone limits, always-move, asynchronous delay, the
 * Gestalt table, the international resources, the Apple-event handlers and
 * hooks, the launch log and job limit, the cached listings. Live objects stay. */
PLATFORM_API void PlatformResetForTest(void) PLATFORM_NOEXCEPT;

/* ---- Memory Manager ------------------------------------------------------
 * Zones: 0 is the application heap, 1 temporary memory. A limit is the
 * number of bytes the zone may hold in blocks at once; the default is
 * "unlimited" (INT32_MAX). */
enum { kPlatformApplicationZone = 0, kPlatformTemporaryZone = 1 };
PLATFORM_API void PlatformSetZoneLimit(int zone, SInt64 limitBytes) PLATFORM_NOEXCEPT;
PLATFORM_API SInt64 PlatformZoneBytesInUse(int zone) PLATFORM_NOEXCEPT;
/* Number of live handles (including empty ones) and pointers. */
PLATFORM_API SInt32 PlatformLiveHandleCount(void) PLATFORM_NOEXCEPT;
PLATFORM_API SInt32 PlatformLivePtrCount(void) PLATFORM_NOEXCEPT;
/* When on, every growth of an unlocked handle moves its block, so stale
 * dereferenced handles are caught by AddressSanitizer. */
PLATFORM_API void PlatformSetAlwaysMoveOnGrowth(Boolean on) PLATFORM_NOEXCEPT;

/* ---- File Manager -------------------------------------------------------- */
/* Makes directory a volume of its own (its root is directory 2 of the new
 * volume); *vRefNum receives its number. */
PLATFORM_API OSErr PlatformAddTestVolume(const char *directory, SInt16 *vRefNum) PLATFORM_NOEXCEPT;
PLATFORM_API OSErr PlatformRemoveTestVolume(SInt16 vRefNum) PLATFORM_NOEXCEPT;
/* Forgets cached directory listings (not directory IDs). */
PLATFORM_API void PlatformResetCatalogCache(void) PLATFORM_NOEXCEPT;
/* Number of directory listings cached and of directory IDs registered. */
PLATFORM_API SInt32 PlatformCachedListingCount(void) PLATFORM_NOEXCEPT;
PLATFORM_API SInt32 PlatformDirectoryIDCount(void) PLATFORM_NOEXCEPT;
/* Number of forks open through the fork calls (the application's own fork
 * of LMGetCurApRefNum is not counted). */
PLATFORM_API SInt32 PlatformOpenForkCount(void) PLATFORM_NOEXCEPT;
/* Delays the completion of asynchronous requests by the given number of
 * milliseconds (0: they complete inside the call, the default). */
PLATFORM_API void PlatformSetAsyncCompletionDelay(UInt32 milliseconds) PLATFORM_NOEXCEPT;

/* ---- Apple events, CoreFoundation, text converters ----------------------- */
/* Descriptors handed out and not yet disposed of (every AEDesc that holds
 * data, whatever its kind; items inside a list do not count on their own). */
PLATFORM_API SInt32 PlatformLiveDescriptorCount(void) PLATFORM_NOEXCEPT;
/* Removes every installed handler and the hooks. */
PLATFORM_API void PlatformResetAppleEvents(void) PLATFORM_NOEXCEPT;
/* Objects alive, constants left out. */
PLATFORM_API SInt32 PlatformCFLiveObjectCount(void) PLATFORM_NOEXCEPT;
/* Plug-in instances of the factory alive (added and not removed). */
PLATFORM_API SInt32 PlatformCFPlugInInstanceCount(CFUUIDRef factoryID) PLATFORM_NOEXCEPT;
/* Converters made and not yet disposed of. */
PLATFORM_API SInt32 PlatformLiveConverterCount(void) PLATFORM_NOEXCEPT;

/* ---- Events, Gestalt, international resources, processes ------------------ */
/* How often WaitNextEvent and YieldToAnyThread have been called. */
PLATFORM_API UInt32 PlatformWaitNextEventCount(void) PLATFORM_NOEXCEPT;
PLATFORM_API UInt32 PlatformYieldCount(void) PLATFORM_NOEXCEPT;
/* Sets, removes one of, and restores the platform's Gestalt answers. */
PLATFORM_API void PlatformGestaltSet(OSType selector, SInt32 response) PLATFORM_NOEXCEPT;
PLATFORM_API void PlatformGestaltRemove(OSType selector) PLATFORM_NOEXCEPT;
PLATFORM_API void PlatformGestaltReset(void) PLATFORM_NOEXCEPT;
/* Makes GetIntlResource and GetIntlResourceTable behave as if the
 * international resources were missing (true) or present (false). When
 * `err` is not noErr, GetIntlResource instead succeeds but leaves ResError
 * at err. */
PLATFORM_API void PlatformSetIntlResourcesMissing(Boolean missing) PLATFORM_NOEXCEPT;
PLATFORM_API void PlatformSetIntlResourceError(OSErr err) PLATFORM_NOEXCEPT;
/* Empties the launch log, zeroes the process counts and lifts the launch
 * job limit (children stay known). */
PLATFORM_API void PlatformResetLaunchLog(void) PLATFORM_NOEXCEPT;

PLATFORM_END_DECLS

#endif

/*
 * Handles and blocks.
 *
 * Handles: makers that try temporary memory first and fall back to the
 * application heap (or the other way round), handles as large as memory
 * allows, copies and conversions, and item arrays kept in a handle.
 *
 * Blocks: fill, set, clear, reverse, swap and compare bytes, binary search
 * with a caller comparator, compaction of an array of 32-bit values, page
 * table tests. None of these allocates or checks its pointers.
 *
 *     // Up to 1 MiB, temporary memory first, leaving 32 KiB free.
 *     Handle h;
 *     Size size = 1 << 20;
 *     if (NewMaximumHandle(&h, &size, 32768, false, true) == noErr) {
 *       BlockClear(*h, (UInt32)size);   // size now holds the bytes made
 *       DisposeHandle(h);
 *     }
 *
 * Argument order: functions whose names begin with Mem take the byte count
 * first (MemFill(count-of-pattern, pattern, count, destination)), those
 * beginning with Block take the block first; BlockCompare takes the length
 * first.
 *
 * Results are OSErr/OSStatus codes: paramErr (-50) for a missing required
 * pointer, memFullErr (-108) when memory cannot be had, Memory Manager codes
 * passed through otherwise. Out-parameters are written only on success unless
 * a declaration says otherwise. No function disposes of a handle it was
 * given.
 */
#ifndef TOOLBOX_MEMORY_HANDLESANDBLOCKS_H
#define TOOLBOX_MEMORY_HANDLESANDBLOCKS_H

#include <stdint.h>

#include "platform/core/MacErrors.h"
#include "platform/core/MacTypes.h"
#include "platform/memory/Memory.h"
#include "toolbox/common/Export.h"

QL_BEGIN_DECLS

/* ======================================================================
 * Handles and available memory
 *
 * "Temp first": TempNewHandle is tried, and NewHandle only when it fails.
 * Sizes are bytes; a negative size never allocates.
 * ====================================================================== */

/* The largest size not above wantedSize that leaves reserve bytes free.
 * The available figure is TempMaxMem with useTemp; otherwise MaxBlock, then
 * (when that is below wantedSize + reserve) PurgeSpace's contiguous figure,
 * then (when still below and tryHard is set) MaxMem, which purges the heap.
 * The result is between 0 and wantedSize: it is 0 when no more than reserve
 * bytes are available. Negative arguments count as 0, and the sum does not
 * overflow. */
QL_EXPORT Size GetMaximumHandleSize(Size wantedSize, Size reserve, Boolean tryHard,
                                    Boolean useTemp) QL_NOEXCEPT;

/* Makes a handle of GetMaximumHandleSize(*ioSize, reserve, tryHard, useTemp)
 * bytes, temp first with useTemp, else with NewHandle.
 * Results: noErr with *outHandle and *ioSize (the size made) set; paramErr
 * when a pointer is NULL; memFullErr when nothing can be had for a positive
 * *ioSize (nothing is made); the Memory Manager's error otherwise. */
QL_EXPORT OSErr NewMaximumHandle(Handle *outHandle, Size *ioSize, Size reserve, Boolean tryHard,
                                 Boolean useTemp) QL_NOEXCEPT;

/* Makes a handle for as many quantum-byte items as memory allows, up to
 * *ioCount: GetMaximumHandleSize(quantum * *ioCount, ...) rounded down to a
 * multiple of quantum (the product is computed without overflow and capped
 * at the largest block size). Temp first with useTemp, else NewHandleClear.
 * Results: noErr with *outHandle set and *ioCount = items made room for;
 * paramErr for a NULL pointer or a quantum of 0; memFullErr when not one
 * item fits (for a positive *ioCount); the Memory Manager's error. */
QL_EXPORT OSErr NewMaximumQuantizedHandle(Handle *outHandle, UInt32 quantum, UInt32 *ioCount,
                                          Size reserve, Boolean tryHard, Boolean useTemp) QL_NOEXCEPT;

/* MaxBlock() >= size. */
QL_EXPORT Boolean IsMemoryAvailable(Size size) QL_NOEXCEPT;

/* Whether size bytes can be had after purging. With tempFirst (and not
 * noTemp): TempMaxMem >= size, else (unless tempOnly) MaxMem >= size.
 * Otherwise: MaxMem >= size, else (unless noTemp) TempMaxMem >= size.
 * MaxMem purges the application heap. */
QL_EXPORT Boolean IsMemoryAvailableAfterTryingHard(Size size, Boolean noTemp, Boolean tempOnly,
                                                   Boolean tempFirst) QL_NOEXCEPT;

/* Purges the application heap (MaxMem) and returns the largest block then
 * available. */
QL_EXPORT Size CompactAndPurgeHeap(void) QL_NOEXCEPT;

/* preferTemp: TempNewHandle, then NewHandle on failure; otherwise NewHandle,
 * then TempNewHandle on failure. *outHandle receives whatever the last
 * attempt returned (NULL on failure) and its error is the result; paramErr
 * (nothing written) when outHandle is NULL. */
QL_EXPORT OSErr NewTempOrRegularHandle(Size size, Boolean preferTemp, Handle *outHandle) QL_NOEXCEPT;

/* A temporary-memory handle only. noErr and *outHandle, or memFullErr;
 * paramErr when outHandle is NULL. */
QL_EXPORT OSErr NewHandleTemp(Size size, Handle *outHandle) QL_NOEXCEPT;

/* Tries NewHandleTemp with each of the count sizes that follow, in order,
 * and stops at the first success. Each size is read as a uint32_t (pass
 * uint32_t values; a size above 2^31 - 1 always fails).
 * Results: noErr with *outHandle and *outSize (may be NULL) set to the size
 * that succeeded; paramErr when outHandle is NULL, count is 0, or a size of
 * 0 is reached before any success; memFullErr when every size fails. */
QL_EXPORT OSErr NewHandleTempOrLess(Handle *outHandle, Size *outSize, UInt32 count, ...) QL_NOEXCEPT;

/* A handle of size bytes, temp first; NULL on failure. */
QL_EXPORT Handle NewAnyHandle(Size size) QL_NOEXCEPT;

/* A handle of size bytes, temp first. paramErr when outHandle is NULL;
 * memFullErr (or the Memory Manager's error) on failure; else noErr. */
QL_EXPORT OSErr MemAllocHandle(Size size, Handle *outHandle) QL_NOEXCEPT;

/* A new handle holding length bytes from source, temp first. paramErr when
 * outHandle is NULL, length negative, or source NULL with a positive length;
 * memFullErr when neither kind of memory can give it. */
QL_EXPORT OSErr PtrToAnyHand(const void *source, Handle *outHandle, Size length) QL_NOEXCEPT;

/* As PtrToAnyHand, with temporary memory only. */
QL_EXPORT OSErr PtrToTempHand(const void *source, Handle *outHandle, Size length) QL_NOEXCEPT;

/* Replaces *ioHandle with a new temporary-memory handle holding a copy of
 * its contents. The original handle is not disposed of (the caller keeps
 * its own reference to it). paramErr when ioHandle or *ioHandle is NULL; the
 * Memory Manager's error (nothing written) on failure. */
QL_EXPORT OSErr HandToTempHand(Handle *ioHandle) QL_NOEXCEPT;

/* As HandToTempHand, trying temporary memory and the application heap
 * (HandToHand) in the order preferTemp gives; the error of the last attempt
 * is returned. */
QL_EXPORT OSErr HandToHandAndAllowTempMem(Handle *ioHandle, Boolean preferTemp) QL_NOEXCEPT;

/* Makes destination a copy of source: resizes it (only when the sizes
 * differ) and copies the bytes. paramErr when either is NULL; the Memory
 * Manager's error otherwise (destination unchanged when the resize fails). */
QL_EXPORT OSErr HandToXHand(Handle source, Handle destination) QL_NOEXCEPT;

/* Resizes h by delta bytes (negative shrinks). On success, with clearNew and
 * delta > 0, the delta new bytes are zeroed, and *outOldSize (may be NULL)
 * receives the old size. A locked handle that must grow beyond its room
 * fails without moving. Result: the Memory Manager's error (memFullErr for
 * a size below 0 or above 2^31 - 1); on error nothing else happens. */
QL_EXPORT OSErr AdjustHandleSize(Handle h, Size delta, Boolean clearNew, Size *outOldSize) QL_NOEXCEPT;

/* Locks h and returns its state from before (for HSetState). */
QL_EXPORT SignedByte HGetStateAndLock(Handle h) QL_NOEXCEPT;

/* Inserts count items of itemSize bytes from items at item index (an index
 * past the end appends). items may point into h. Result: the Memory
 * Manager's error (memFullErr when the handle would exceed 2^31 - 1 bytes,
 * paramErr for a negative itemSize or NULL items with items to insert). */
QL_EXPORT OSErr AddItemsToHandle(Handle h, Size itemSize, UInt32 index, UInt32 count,
                                 const void *items) QL_NOEXCEPT;

/* Removes count items of itemSize bytes from item index, clipped to the
 * handle: items past the end are not there to remove. Result: the Memory
 * Manager's error (paramErr for a negative itemSize). */
QL_EXPORT OSErr RemoveItemsFromHandle(Handle h, Size itemSize, UInt32 index, UInt32 count) QL_NOEXCEPT;

/* A handle of size bytes that leaves reserve bytes free: from temporary
 * memory when it has size + reserve bytes, else from the application heap
 * when that has them, else the whole of the larger of the two (reserve not
 * kept). *outSize (may be NULL) receives the size asked for. NULL on failure,
 * when size or reserve is negative, or when both are exhausted. */
QL_EXPORT Handle NewHandleMax(Size size, Size reserve, Size *outSize) QL_NOEXCEPT;

/* ======================================================================
 * Blocks and arrays
 * ====================================================================== */

/* destination[j] = pattern[j % patternLength] for j < count; a patternLength
 * of 0 repeats pattern[0]. */
QL_EXPORT void MemFill(UInt32 patternLength, const void *pattern, UInt32 count,
                       void *destination) QL_NOEXCEPT;
QL_EXPORT void BlockFill(const void *pattern, UInt32 patternLength, void *destination,
                         UInt32 destinationLength) QL_NOEXCEPT;
/* Fills with the repeating bytes 0x68 0xF1 0x68 0xF1 (easy to spot). */
QL_EXPORT void MemTrash(UInt32 count, void *destination) QL_NOEXCEPT;
QL_EXPORT void BlockSet(void *block, UInt32 length, UInt8 value) QL_NOEXCEPT;
QL_EXPORT void BlockClear(void *block, UInt32 length) QL_NOEXCEPT;
/* Reverse the byte order in place. */
QL_EXPORT void MemReverse(UInt32 count, void *block) QL_NOEXCEPT;
QL_EXPORT void BlockReverse(void *block, UInt32 length) QL_NOEXCEPT;
/* destination[count - 1 - i] = source[i]; the blocks must not overlap. */
QL_EXPORT void MemReverseCopy(UInt32 count, const void *source, void *destination) QL_NOEXCEPT;
/* Exchanges two non-overlapping blocks. */
QL_EXPORT void BlockSwap(void *blockA, void *blockB, UInt32 length) QL_NOEXCEPT;
/* Exchanges elements i and j of an array. */
QL_EXPORT void BlockSwapIndexed(void *base, UInt32 elementSize, UInt32 i, UInt32 j) QL_NOEXCEPT;
/* Reverses the order of count elements; each element's bytes keep their
 * order. */
QL_EXPORT void BlockReverseIndexed(void *base, UInt32 elementSize, UInt32 count) QL_NOEXCEPT;
/* 1 when the length bytes of the two blocks are equal, else 0. */
QL_EXPORT Boolean BlockCompare(UInt32 length, const void *blockA, const void *blockB) QL_NOEXCEPT;

/* Compares a key with one element: negative when the key sorts before the
 * element, 0 when they match, positive when after. keyA and keyB are the
 * caller's values given to BinarySearch (typically a key and its length). */
typedef SInt32 (*BinarySearchCompareProcPtr)(void *refCon, const void *keyA, uintptr_t keyB,
                                             const void *element, UInt32 elementSize);

/* Searches count elements of elementSize bytes at base, sorted in the
 * comparator's order. Element 0 is compared first (a key before it is not
 * there); then elements 1 to count - 1 are bisected. Returns a matching
 * element or NULL (also for a NULL base or comparator, or a zero count or
 * size). */
QL_EXPORT void *BinarySearch(const void *base, UInt32 count, UInt32 elementSize, const void *keyA,
                             uintptr_t keyB, BinarySearchCompareProcPtr comparator,
                             void *refCon) QL_NOEXCEPT;

/* Moves the non-zero values to the front, keeping their order, and zeroes
 * the rest. Returns the number of non-zero values. */
QL_EXPORT UInt32 CollapseArray(UInt32 count, UInt32 *array) QL_NOEXCEPT;

/* Page tables: one 32-bit address per page. The previous page is contiguous
 * when table[index - 1] and table[index], each rounded down to a multiple of
 * pageSize, lie exactly one page apart (false for index 0 or pageSize 0).
 * The next page is contiguous when table[index] rounded down, plus pageSize,
 * equals table[index + 1] (false for pageSize 0). */
QL_EXPORT Boolean IsPreviousPageContiguous(const UInt32 *pageTable, UInt32 index,
                                           UInt32 pageSize) QL_NOEXCEPT;
QL_EXPORT Boolean IsNextPageContiguous(const UInt32 *pageTable, UInt32 index,
                                       UInt32 pageSize) QL_NOEXCEPT;

/* Stores the processor's level-1 data-cache line size in *outSize (may be
 * NULL): the system's figure, or 64 when the system does not say. Always
 * noErr. */
QL_EXPORT OSErr CalculateCacheLineSize(UInt32 *outSize) QL_NOEXCEPT;

QL_END_DECLS

#endif

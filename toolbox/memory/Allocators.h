/*
 * Allocators: one way to obtain and release non-relocatable blocks from
 * different sources. An allocator is either one of six standard selectors
 * or a pointer to a MemAllocator record; MemAllocate and MemFree dispatch to
 * the record's functions. The fixed-size block pool is such a record: it
 * hands out blocks of one size from large chunks and keeps released blocks
 * on a free list. The family also holds the temporary-pointer pair and the
 * zone look-ups.
 *
 *     FixedSizeBlockMemAllocator *pool;
 *     Ptr node;
 *     if (FixedSizeBlockMemAllocatorNew(48, 0, 0, &pool) != noErr) return memFullErr;
 *     if (MemAllocate((MemAllocatorRef)pool, kMemAllocateClear, 48, &node) == noErr)
 *       MemFree((MemAllocatorRef)pool, 0, node);
 *     FixedSizeBlockMemAllocatorDispose(pool);
 *
 * Results are OSErr/OSStatus codes: paramErr (-50) for a missing required
 * pointer, memFullErr (-108) when memory cannot be had, Memory Manager codes
 * passed through otherwise. Out-parameters are written only on success unless
 * a declaration says otherwise.
 */
#ifndef TOOLBOX_MEMORY_ALLOCATORS_H
#define TOOLBOX_MEMORY_ALLOCATORS_H

#include <stdint.h>

#include "platform/core/MacErrors.h"
#include "platform/core/MacTypes.h"
#include "platform/memory/Memory.h"
#include "toolbox/common/Export.h"

QL_BEGIN_DECLS

/* A pool allocation of a size other than the pool's block size. */
enum { kMemAllocatorWrongSizeErr = -23002 };

/* Flags given to MemAllocate and MemFree. kMemAllocateClear asks for a block
 * whose bytes are all zero; no other bit is defined. */
enum { kMemAllocateClear = 1 };

typedef struct MemAllocator MemAllocator;

/* Either a pointer to a MemAllocator (or to a record that begins like one,
 * such as a FixedSizeBlockMemAllocator) or one of the selectors below. */
typedef MemAllocator *MemAllocatorRef;

/* The standard allocators, named by small negative values in the pointer:
 *   kDefaultMemAllocator              NewPtr / NewPtrClear; DisposePtr
 *   kTempMemAllocator                 NewPtrTemp (zeroed on request);
 *                                     DisposePtrTemp
 *   kSystemMemAllocator,
 *   kPageableSystemMemAllocator       allocate: featureUnsupported;
 *                                     free: DisposePtr, noErr
 *   kResidentMemAllocator,
 *   kPhysicallyContiguousMemAllocator allocate and free: featureUnsupported
 * Allocation failure is memFullErr. Any other value at or below zero is no
 * allocator: MemAllocate and MemFree answer paramErr. */
#define kDefaultMemAllocator ((MemAllocatorRef)(intptr_t)0)
#define kTempMemAllocator ((MemAllocatorRef)(intptr_t)-1)
#define kSystemMemAllocator ((MemAllocatorRef)(intptr_t)-2)
#define kPageableSystemMemAllocator ((MemAllocatorRef)(intptr_t)-3)
#define kResidentMemAllocator ((MemAllocatorRef)(intptr_t)-4)
#define kPhysicallyContiguousMemAllocator ((MemAllocatorRef)(intptr_t)-5)

/* An allocate function: stores a new block of size bytes in *outBlock and
 * returns noErr, or returns an error. allocatorRef is the reference exactly
 * as given to MemAllocate (a selector stays a selector); refCon is the
 * record's refCon. */
typedef OSStatus (*MemAllocateProcPtr)(MemAllocatorRef allocatorRef, void *refCon, OptionBits flags,
                                       ByteCount size, Ptr *outBlock);
/* A free function: releases block. */
typedef OSStatus (*MemFreeProcPtr)(MemAllocatorRef allocatorRef, void *refCon, OptionBits flags,
                                   Ptr block);

/* The allocator record. refCon is handed unchanged to both functions. */
struct MemAllocator {
  MemAllocateProcPtr allocate;
  MemFreeProcPtr free;
  void *refCon;
};

/* The pool record. It begins with the MemAllocator fields, so a pool pointer
 * is itself a MemAllocatorRef. Read-only for callers.
 *   blockSize       bytes per block (at least 4); every request must ask
 *                   for exactly this many bytes
 *   blocksPerChunk  blocks carved from each chunk
 *   chunkList       newest chunk or NULL; each chunk is one temporary
 *                   pointer whose first 8 bytes link to the chunk made before
 *                   it, followed by blocksPerChunk blocks
 *   freeList        last released block or NULL; a free block's first 8
 *                   bytes link to the block released before it
 *   blocksCarved    blocks of the newest chunk handed out so far
 * Inside a chunk, blocks lie at a stride of blockSize rounded up to a
 * multiple of 8 (at least 8), so every block is aligned for a pointer. An
 * allocation takes the last released block, else the next block of the
 * newest chunk in address order, else makes a chunk. A block in use carries
 * no header: the caller owns all blockSize bytes. */
typedef struct FixedSizeBlockMemAllocator {
  MemAllocateProcPtr allocate;
  MemFreeProcPtr free;
  void *refCon; /* the record itself */
  UInt32 blockSize;
  UInt32 blocksPerChunk;
  Ptr chunkList;
  Ptr freeList;
  UInt32 blocksCarved;
} FixedSizeBlockMemAllocator;

/* Stores NULL in *outBlock, then asks allocatorRef's allocate function for
 * size bytes (flags: kMemAllocateClear or 0). On noErr *outBlock holds the
 * block; any other result is returned unchanged with *outBlock NULL.
 * Results: noErr, memFullErr, featureUnsupported (an allocator kind this
 * platform lacks), kMemAllocatorWrongSizeErr (a pool asked for another
 * size), paramErr (outBlock NULL, or allocatorRef neither a selector nor a
 * record), or a caller allocator's own codes. */
QL_EXPORT OSStatus MemAllocate(MemAllocatorRef allocatorRef, OptionBits flags, ByteCount size,
                               Ptr *outBlock) QL_NOEXCEPT;

/* Releases block through allocatorRef's free function and returns its
 * result. Pools and the default and temporary allocators accept NULL. */
QL_EXPORT OSStatus MemFree(MemAllocatorRef allocatorRef, OptionBits flags, Ptr block) QL_NOEXCEPT;

/* Makes a pool of blocks of blockSize bytes (1 to 3 become 4), carved
 * blocksPerChunk at a time (0 means 1024). flags is ignored. No chunk is made
 * until the first allocation. The pool record is a temporary pointer.
 * Results: noErr with *outAllocator set; paramErr when outAllocator is NULL;
 * memFullErr (and *outAllocator untouched) when the record cannot be had or
 * a chunk of blocksPerChunk blocks would not fit in one block (more than
 * 2^31 - 1 bytes). */
QL_EXPORT OSStatus FixedSizeBlockMemAllocatorNew(ByteCount blockSize, ItemCount blocksPerChunk,
                                                 OptionBits flags,
                                                 FixedSizeBlockMemAllocator **outAllocator) QL_NOEXCEPT;

/* Releases every chunk of the pool, then the pool itself. Blocks still in
 * use become invalid. NULL is accepted. Always noErr. */
QL_EXPORT OSStatus FixedSizeBlockMemAllocatorDispose(FixedSizeBlockMemAllocator *allocator) QL_NOEXCEPT;

/* A non-relocatable block from temporary memory: a locked temporary handle's
 * block. NULL when temporary memory cannot give size bytes. Release it with
 * DisposePtrTemp (never DisposePtr). */
QL_EXPORT Ptr NewPtrTemp(Size size) QL_NOEXCEPT;
/* Releases a NewPtrTemp block; NULL or any other pointer is ignored. */
QL_EXPORT void DisposePtrTemp(Ptr ptr) QL_NOEXCEPT;

/* The platform's GetZone, SetZone and SystemZone, looked up by name on first
 * use (a failed look-up is retried on the next call). When the platform
 * lacks them, GetZoneCompat and SystemZoneCompat return NULL and
 * SetZoneCompat does nothing. */
QL_EXPORT THz GetZoneCompat(void) QL_NOEXCEPT;
QL_EXPORT void SetZoneCompat(THz zone) QL_NOEXCEPT;
QL_EXPORT THz SystemZoneCompat(void) QL_NOEXCEPT;
/* There is no pageable system zone: always NULL. */
QL_EXPORT THz GetPageableSystemZone(void) QL_NOEXCEPT;

QL_END_DECLS

#endif

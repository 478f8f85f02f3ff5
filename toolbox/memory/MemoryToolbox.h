/*
 * Memory: the public header of toolbox/memory. It only gathers the family
 * headers; each opens with its own contract and example.
 *
 *   Allocators.h           allocator records and selectors, the fixed-size
 *                          block pool, temporary pointers, zone look-ups
 *   HandlesAndBlocks.h     handle makers with temporary-memory fall-back,
 *                          copies, item arrays in handles, and byte-block
 *                          operations, binary search and page tests
 *   PackingAndByteOrder.h  format-driven packing and unpacking, byte-order
 *                          swapping of records and arrays, host order
 */
#ifndef TOOLBOX_MEMORY_MEMORYTOOLBOX_H
#define TOOLBOX_MEMORY_MEMORYTOOLBOX_H

#include "toolbox/memory/Allocators.h"
#include "toolbox/memory/HandlesAndBlocks.h"
#include "toolbox/memory/PackingAndByteOrder.h"

#endif

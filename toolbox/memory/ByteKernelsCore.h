// Internal core of the block reversers and the array byte-order swappers:
// the kernels that move the bytes, one set per instruction set, and the set
// chosen for the CPU the process runs on. Every set gives byte-identical
// results; the wider ones only take more bytes per step.
#ifndef TOOLBOX_MEMORY_BYTEKERNELSCORE_H
#define TOOLBOX_MEMORY_BYTEKERNELSCORE_H

#include <cstddef>
#include <span>

namespace ql::detail {

struct ByteKernels {
  const char *name; // "plain", "avx2"
  // Reverses length bytes in place: block[i] and block[length - 1 - i]
  // change places.
  void (*reverse)(unsigned char *block, std::size_t length);
  // Reverse the bytes of each of count consecutive 2-, 4- or 8-byte values
  // in place. The block may be unaligned; nothing after the last value is
  // read or written.
  void (*swap16)(unsigned char *block, std::size_t count);
  void (*swap32)(unsigned char *block, std::size_t count);
  void (*swap64)(unsigned char *block, std::size_t count);
};

// The kernels every x86-64 (and any other) CPU runs.
extern const ByteKernels kPlainByteKernels;

// The fastest set this CPU runs, chosen from its features on first use
// and kept for the life of the process.
const ByteKernels &ChosenByteKernels();

// Every set this CPU runs, the plain one first: what the differential tests
// and the benchmarks compare.
std::span<const ByteKernels *const> RunnableByteKernels();

// Blocks shorter than this are reversed or swapped by the plain kernels
// directly: below two vector steps the choice costs more than it saves.
constexpr std::size_t kVectorKernelMinimumBytes = 64;

} // namespace ql::detail

#endif

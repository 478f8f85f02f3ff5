// Internal core of the format engines (PackData, UnpackData and
// EndianSwapFormatted): the cursor that takes a format's arguments in order
// and the widths of the shifted-digit letters.
#ifndef TOOLBOX_MEMORY_PACKINGCORE_H
#define TOOLBOX_MEMORY_PACKINGCORE_H

#include <stdarg.h>

#include <cstdint>
#include <cstring>

namespace ql::detail {

// Reads the arguments of a format in order. Every argument the formats take
// (32-bit values, 32-bit counts, pointers) is of the integer class and
// travels in one 8-byte slot, so on the x86-64 System V ABI the cursor walks
// the slots itself: the register slots saved by va_start that are left,
// then the stack slots. That is what va_arg does for these types, but with
// the position in a register instead of in the va_list in memory, which
// removes a store-to-load chain from every field.
//
// The position is the byte offset of the next slot, counted as gp_offset
// counts it (the register slots end at 48) and carried on past 48 into the
// stack slots. Each slot's address is a base chosen by a conditional move
// plus that offset, so the only chain from one slot to the next is the add
// that advances the offset; the base and the load hang off it in parallel.
// Other targets use va_arg.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
class ArgCursor {
public:
  explicit ArgCursor(va_list *ap) {
    struct SysVList {
      unsigned gpOffset;
      unsigned fpOffset;
      const char *overflowArea;
      const char *regSaveArea;
    } list;
    static_assert(sizeof(SysVList) == sizeof(va_list), "System V va_list layout");
    std::memcpy(&list, *ap, sizeof list);
    Start(list.gpOffset, list.regSaveArea, list.overflowArea);
  }
  // The cursor of a variadic function's own arguments, from what va_start
  // saved: named integer arguments before the variable ones take
  // gpOffset / 8 of the six registers.
  ArgCursor(unsigned gpOffset, const char *regSaveArea, const char *overflowArea) {
    Start(gpOffset, regSaveArea, overflowArea);
  }
  std::uint32_t U32() { return std::uint32_t(Slot()); }
  std::int32_t S32() { return std::int32_t(std::uint32_t(Slot())); }
  template <typename T> T *Ptr() { return reinterpret_cast<T *>(std::uintptr_t(Slot())); }

private:
  // 48 bytes of register save area hold the six integer argument registers.
  static constexpr std::uintptr_t kRegisterBytes = 48;

  void Start(unsigned gpOffset, const char *regSaveArea, const char *overflowArea) {
    offset_ = gpOffset;
    // The stack slots begin at the first offset at or past 48.
    const std::uintptr_t firstStack = gpOffset > kRegisterBytes ? gpOffset : kRegisterBytes;
    regBase_ = reinterpret_cast<std::uintptr_t>(regSaveArea);
    stackBase_ = reinterpret_cast<std::uintptr_t>(overflowArea) - firstStack;
  }
  std::uint64_t Slot() {
    const std::uintptr_t base = offset_ < kRegisterBytes ? regBase_ : stackBase_;
    std::uint64_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(base + offset_), 8);
    offset_ += 8;
    return v;
  }
  std::uintptr_t offset_;
  std::uintptr_t regBase_;
  std::uintptr_t stackBase_;
};
#else
class ArgCursor {
public:
  explicit ArgCursor(va_list *ap) : ap_(ap) {}
  std::uint32_t U32() { return va_arg(*ap_, std::uint32_t); }
  std::int32_t S32() { return va_arg(*ap_, std::int32_t); }
  template <typename T> T *Ptr() { return va_arg(*ap_, T *); }

private:
  va_list *ap_;
};
#endif

// Width of a shifted-digit letter (@ 2, # 3, $ 4, % 5, ^ 6, & 7, * 8, ( 9),
// or 0 for any other character.
constexpr int ShiftedDigitWidth(char c) {
  switch (c) {
  case '@': return 2;
  case '#': return 3;
  case '$': return 4;
  case '%': return 5;
  case '^': return 6;
  case '&': return 7;
  case '*': return 8;
  case '(': return 9;
  default: return 0;
  }
}

} // namespace ql::detail

#endif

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
// removes a store-to-load chain from every field, and with the step from the
// last register slot to the stack made by a conditional move instead of a
// branch on every slot. Other targets use va_arg.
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
    // 48 bytes of register save area hold the six integer argument
    // registers; the stack slots lie elsewhere, so the end of the register
    // slots is never reached again once the cursor is on the stack.
    regsEnd_ = list.regSaveArea + 48;
    overflow_ = list.overflowArea;
    next_ = list.gpOffset < 48 ? list.regSaveArea + list.gpOffset : list.overflowArea;
  }
  std::uint32_t U32() { return std::uint32_t(Slot()); }
  std::int32_t S32() { return std::int32_t(std::uint32_t(Slot())); }
  template <typename T> T *Ptr() { return reinterpret_cast<T *>(std::uintptr_t(Slot())); }

private:
  std::uint64_t Slot() {
    std::uint64_t v;
    std::memcpy(&v, next_, 8);
    next_ += 8;
    next_ = next_ == regsEnd_ ? overflow_ : next_;
    return v;
  }
  const char *next_;
  const char *regsEnd_;
  const char *overflow_;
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

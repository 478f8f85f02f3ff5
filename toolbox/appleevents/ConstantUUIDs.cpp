// Constant UUIDs from their text form.
#include "toolbox/appleevents/AppleEventToolbox.h"

extern "C" {

// Parses the text into a temporary UUID, then returns the constant UUID with the same 16 bytes.
// Text that does not parse gives null.
CFUUIDRef CFUUIDGetConstantUUIDWithString(CFAllocatorRef allocator, CFStringRef text) noexcept {
  CFUUIDRef made = CFUUIDCreateFromString(allocator, text);
  if (made == nullptr)
    return nullptr;
  CFUUIDBytes b = CFUUIDGetUUIDBytes(made);
  // b holds the bytes by value, so releasing the temporary first leaves them intact.
  CFRelease(made);
  return CFUUIDGetConstantUUIDWithBytes(allocator, b.byte0, b.byte1, b.byte2, b.byte3, b.byte4, b.byte5, b.byte6,
                                        b.byte7, b.byte8, b.byte9, b.byte10, b.byte11, b.byte12, b.byte13, b.byte14,
                                        b.byte15);
}

} // extern "C"

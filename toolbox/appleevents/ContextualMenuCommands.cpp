// Contextual-menu command records: a command's text (Mac Roman or UTF-16)
// and ID, or a submenu, appended to a command list.
#include <cstdlib>

#include "platform/core/Guards.h"
#include "toolbox/appleevents/AppleEventToolbox.h"

using ql::ScopedDesc;

namespace {

// Descriptor types and keywords for the command records, as four-character codes.
constexpr DescType kTypeChar = ql::FourCC("TEXT");
constexpr DescType kTypeUnicodeText = ql::FourCC("utxt");
constexpr DescType kTypeLongInteger = ql::FourCC("long");
constexpr AEKeyword kKeyName = ql::FourCC("pnam");
constexpr AEKeyword kKeyCommandID = ql::FourCC("cmcd");
constexpr AEKeyword kKeySubmenu = ql::FourCC("cmsb");

// Makes an empty record (AECreateList with a true isRecord flag) and puts the name under kKeyName.
// If the put fails, the created record is still the caller's to dispose of.
OSErr NewCommandRecordWithText(AEDesc &record, DescType textType, const void *text, Size length) {
  if (OSErr err = AECreateList(nullptr, 0, true, &record))
    return err;
  return AEPutParamPtr(&record, kKeyName, textType, text, length);
}

// The ID goes in as a 32-bit long. Index 0 asks AEPutDesc to append at the end of the list, which
// takes its own copy of the record.
OSErr AppendCommand(DescType textType, const void *text, Size length, SInt32 commandID, AEDescList *commandList) {
  ScopedDesc record;
  if (OSErr err = NewCommandRecordWithText(record.d, textType, text, length))
    return err;
  if (OSErr err = AEPutParamPtr(&record.d, kKeyCommandID, kTypeLongInteger, &commandID, sizeof commandID))
    return err;
  return AEPutDesc(commandList, 0, &record.d);
}

} // namespace

extern "C" {

OSErr AddContextualMenuCommand(ConstStr255Param text, SInt32 commandID, AEDescList *commandList) noexcept {
  if (text == nullptr || commandList == nullptr)
    return paramErr;
  // The first byte of a Pascal string is its length, so the text begins one byte later and runs at
  // most 255 bytes.
  return AppendCommand(kTypeChar, text + 1, text[0], commandID, commandList);
}

OSErr AddContextualMenuCommandCFString(CFStringRef text, SInt32 commandID, AEDescList *commandList) noexcept {
  if (text == nullptr || commandList == nullptr)
    return paramErr;
  const CFIndex length = CFStringGetLength(text);
  // May be null when the string keeps no UTF-16 buffer of its own; then the characters are copied
  // out below.
  const UniChar *units = CFStringGetCharactersPtr(text);
  UniChar *copy = nullptr;
  // An empty string needs no copy (a zero-byte allocation may come back
  // null and would read as a memory failure).
  if (units == nullptr && length > 0) {
    copy = static_cast<UniChar *>(std::malloc(size_t(length) * sizeof(UniChar)));
    if (copy == nullptr)
      return memFullErr;
    CFStringGetCharacters(text, CFRangeMake(0, length), copy);
    units = copy;
  }
  // The length is given in bytes, two per UTF-16 unit.
  OSErr err = AppendCommand(kTypeUnicodeText, units, Size(length * Size(sizeof(UniChar))), commandID, commandList);
  // When no copy was made, copy is null and std::free does nothing.
  std::free(copy);
  return err;
}

OSErr AddContextualMenuHierarchicalCommandList(ConstStr255Param title, SInt32 commandID, const AEDescList *submenu,
                                               AEDescList *commandList) noexcept {
  if (title == nullptr || submenu == nullptr || commandList == nullptr)
    return paramErr;
  ScopedDesc record;
  if (OSErr err = NewCommandRecordWithText(record.d, kTypeChar, title + 1, title[0]))
    return err;
  SInt32 count = 0;
  if (OSErr err = AECountItems(submenu, &count))
    return err;
  // A submenu with items is stored under kKeySubmenu. An empty one turns the entry into a plain
  // command carrying commandID.
  OSErr err = count > 0 ? AEPutParamDesc(&record.d, kKeySubmenu, submenu)
                        : AEPutParamPtr(&record.d, kKeyCommandID, kTypeLongInteger, &commandID, sizeof commandID);
  if (err)
    return err;
  return AEPutDesc(commandList, 0, &record.d);
}

} // extern "C"

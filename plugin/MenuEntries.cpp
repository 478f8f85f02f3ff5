// Making an entry of the submenu from an item's names: the Mac Roman name
// when it is exact, else the Unicode long name.
#include "plugin/MenuEntries.h"

#include "platform/corefoundation/CoreFoundation.h"
#include "toolbox/appleevents/AppleEventToolbox.h"

namespace ql::plugin {

namespace {

// Whether MACNAME is all ASCII and the same as the long name NAME: decided
// with no string objects, which may fail to be made.
bool SameAscii(ConstStr255Param macName, const HFSUniStr255 &name) {
  bool same = macName[0] == name.length;
  for (UInt16 i = 0; same && i < name.length; ++i)
    same = macName[1 + i] < 0x80 && name.unicode[i] == macName[1 + i];
  return same;
}

// Whether MACNAME, read as Mac Roman, is the long name UNICODE. Not when
// that cannot be decided: the Unicode name is right either way.
bool SameInMacRoman(ConstStr255Param macName, CFStringRef unicode) {
  CFStringRef roman = CFStringCreateWithPascalString(nullptr, macName, kCFStringEncodingMacRoman);
  const bool same = roman != nullptr && CFEqual(roman, unicode);
  if (roman)
    CFRelease(roman);
  return same;
}

} // namespace

OSErr AddEncoderEntry(const FSRef &item, ConstStr255Param macName, SInt32 commandID, AEDescList *submenu) {
  HFSUniStr255 name;
  if (FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr)
    return AddContextualMenuCommand(macName, commandID, submenu); // the only name there is
  if (SameAscii(macName, name))
    return AddContextualMenuCommand(macName, commandID, submenu);
  CFStringRef unicode = CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
  if (unicode == nullptr)
    return memFullErr;
  const OSErr err = SameInMacRoman(macName, unicode)
                        ? AddContextualMenuCommand(macName, commandID, submenu)
                        : AddContextualMenuCommandCFString(unicode, commandID, submenu);
  CFRelease(unicode);
  return err;
}

} // namespace ql::plugin

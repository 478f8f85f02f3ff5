// The submenu's entries: one per item the user may run, named after the
// item as the catalog names it.
#ifndef PLUGIN_MENUENTRIES_H
#define PLUGIN_MENUENTRIES_H

#include "platform/appleevents/AppleEvents.h"
#include "platform/files/Files.h"

namespace ql::plugin {

// Appends to SUBMENU the entry for ITEM with COMMANDID. Its text is
// MACNAME (the item's Mac Roman name) when that is exactly the item's long
// name; otherwise (a name with characters outside Mac Roman, or longer than
// a Mac Roman name may be, whose Mac Roman form is a made-up short name)
// the long name as Unicode text. The catalog's names show ':' of a name on
// disk as '/', and so do the entries. Returns the failing call's error;
// nothing is added then.
OSErr AddEncoderEntry(const FSRef &item, ConstStr255Param macName, SInt32 commandID, AEDescList *submenu);

} // namespace ql::plugin

#endif

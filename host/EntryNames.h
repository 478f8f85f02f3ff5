// The names the user types for the plug-in's entries: finding the entry
// that `quillomat open ENCODER` names in the menu the plug-in offers.
#ifndef HOST_ENTRYNAMES_H
#define HOST_ENTRYNAMES_H

#include <optional>
#include <string>
#include <vector>

#include "host/PlugInSession.h"

namespace host {

// The command ID of the entry of MENU named WANTED: its menu text, the
// submenu's title and "/" before it, and "#N" after it for the N-th of
// several entries with one name. Nothing when no entry has that name.
std::optional<SInt32> FindEntry(const std::vector<MenuItem> &menu, std::string wanted);

} // namespace host

#endif

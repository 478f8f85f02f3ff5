// The names the user types for the plug-in's entries: finding the entry
// that `quillomat open ENCODER` names in the menu the plug-in offers.
#ifndef HOST_ENTRYNAMES_H
#define HOST_ENTRYNAMES_H

#include <optional>
#include <string>
#include <vector>

#include "host/PlugInSession.h"

namespace host {

// NAME in Unicode normalisation form C; NAME itself when it is not UTF-8.
std::string NormalName(const std::string &name);

// The command ID of the entry of MENU named WANTED: its menu text, with
// "#N" after it for the N-th of several entries with one name (the first
// without), or else its place in the Encoders folder ("Tools/Copy"); either
// may have the submenu's title and "/" before it. Names are compared in
// normalisation form C. Nothing when no entry has that name.
std::optional<SInt32> FindEntry(const std::vector<MenuItem> &menu, std::string wanted);

} // namespace host

#endif

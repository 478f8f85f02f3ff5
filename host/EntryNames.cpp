// Finding the entry the user names among those the plug-in offers.
#include "host/EntryNames.h"

#include <charconv>

namespace host {

std::optional<SInt32> FindEntry(const std::vector<MenuItem> &menu, std::string wanted) {
  for (const MenuItem &item : menu) {
    if (!item.isSubmenu)
      continue;
    std::string name = wanted;
    if (name.rfind(item.name + "/", 0) == 0)
      name = name.substr(item.name.size() + 1);
    int nth = 1;
    if (size_t hash = name.rfind('#'); hash != std::string::npos && hash + 1 < name.size() &&
                                        name.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
      bool exact = false;
      for (const MenuItem &e : item.submenu)
        exact = exact || e.name == name;
      if (!exact) {
        // A number past INT_MAX names no entry (0 names none either).
        const char *digits = name.c_str() + hash + 1;
        if (std::from_chars(digits, name.c_str() + name.size(), nth).ec != std::errc())
          nth = 0;
        name.resize(hash);
      }
    }
    int seen = 0;
    for (const MenuItem &e : item.submenu)
      if (e.name == name && ++seen == nth)
        return e.commandID;
  }
  return std::nullopt;
}

} // namespace host

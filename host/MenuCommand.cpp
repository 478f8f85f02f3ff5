// quillomat menu [--json] FILE...: prints the menu the plug-in offers for
// the files, one entry a line as Submenu/Entry (an entry whose name another
// entry has too as Submenu/its/place/in/Encoders), or with --json as one
// JSON document with each entry's name, command ID and path.
#include <cstdio>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/EntryNames.h"
#include "host/Messages.h"
#include "host/PlugInSession.h"
#include "host/TextOutput.h"

namespace host {

namespace {

// What the listing shows for ENTRY of SUBMENU: its name, or its place in
// the Encoders folder when another entry has the same name.
const std::string &Shown(const MenuItem &entry, const std::vector<MenuItem> &submenu) {
  if (entry.place.empty())
    return entry.name;
  for (const MenuItem &other : submenu)
    if (&other != &entry && NormalName(other.name) == NormalName(entry.name))
      return entry.place;
  return entry.name;
}

void PrintMenu(const std::vector<MenuItem> &menu, bool json, Handle held) {
  if (!json) {
    for (const MenuItem &item : menu) {
      if (!item.isSubmenu) {
        std::printf("%s\n", OneLine(item.name).c_str());
        continue;
      }
      for (const MenuItem &entry : item.submenu)
        std::printf("%s/%s\n", OneLine(item.name).c_str(), OneLine(Shown(entry, item.submenu)).c_str());
    }
    return;
  }
  // One object: the title and entries of what the plug-in added (a plain
  // command has a command ID and no entries; nothing added: a null title).
  const MenuItem *added = menu.empty() ? nullptr : &menu.front();
  if (added == nullptr) {
    std::printf("{\"title\": null, \"entries\": []}\n");
    return;
  }
  std::printf("{\"title\": %s", JsonString(added->name).c_str());
  if (!added->isSubmenu)
    std::printf(", \"commandID\": %d", added->commandID);
  std::printf(", \"entries\": [");
  for (size_t j = 0; j < added->submenu.size(); ++j) {
    const MenuItem &e = added->submenu[j];
    std::printf("%s\n  {\"name\": %s, \"commandID\": %d, \"path\": %s}", j ? "," : "", JsonString(e.name).c_str(),
                e.commandID, JsonString(EntryPath(held, e.commandID)).c_str());
  }
  std::printf("%s]}\n", added->submenu.empty() ? "" : "\n");
}

} // namespace

int MenuCommand(const Options &options, std::vector<std::string> operands) {
  if (operands.empty())
    Fail(2, "menu: no files given");
  UseScriptsFolder(options.scripts);

  Context context(operands);
  PlugIn plugIn(options.plugin.empty() ? DefaultPlugInPath() : Absolute(options.plugin));
  ContextualMenuInterfaceStruct **menu = plugIn.menu();
  std::vector<MenuItem> items = ExamineSelection(plugIn, context);

  PrintMenu(items, options.json, plugIn.HeldList());
  (*menu)->PostMenuCleanup(menu);
  return 0;
}

} // namespace host

// The quillomat command's session with the plug-in: where the bundle is,
// loading it and its contextual-menu object, the files handed to it as the
// clicked items, the menu it offers for them, and the paths of the entries
// it holds.
//
// A subcommand sets it up in this order, so that the user sees the errors
// of the command line before those of the plug-in:
//
//   UseScriptsFolder(options.scripts);
//   Context context(files);
//   PlugIn plugIn(options.plugin.empty() ? DefaultPlugInPath() : Absolute(options.plugin));
//   std::vector<MenuItem> items = ExamineSelection(plugIn, context);
//   ...
//   (*plugIn.menu())->PostMenuCleanup(plugIn.menu());
//
// Every failure here ends the process through Fail(1, ...).
#ifndef HOST_PLUGINSESSION_H
#define HOST_PLUGINSESSION_H

#include <string>
#include <vector>

#include "platform/appleevents/AppleEvents.h"
#include "platform/contextmenu/ContextualMenuPlugins.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "platform/memory/Memory.h"

namespace host {

// PATH made absolute against the working directory.
std::string Absolute(const std::string &path);

// The installed bundle, <prefix>/<libdir>/quillomat/Quillomat.plugin beside
// <prefix>/bin/quillomat, when it exists; else the one in the build tree.
std::string DefaultPlugInPath();

// Makes SCRIPTS the Scripts folder whose Encoders folder the plug-in lists;
// does nothing when SCRIPTS is empty. Fails when it is not a folder.
void UseScriptsFolder(const std::string &scripts);

// One entry of the menu the plug-in contributed.
struct MenuItem {
  std::string name; // UTF-8
  SInt32 commandID = 0;
  std::vector<MenuItem> submenu;
  bool isSubmenu = false;
};

// The loaded plug-in object, through its contextual-menu interface.
class PlugIn {
public:
  // Loads the bundle at BUNDLEPATH and makes its contextual-menu object;
  // fails when either cannot be done. With -v, names the bundle and every
  // mapped copy of the toolbox library.
  explicit PlugIn(const std::string &bundlePath);
  // Releases the object; the bundle stays loaded until the process ends.
  ~PlugIn();
  ContextualMenuInterfaceStruct **menu() const { return menu_; }
  // The FSRef list the plug-in holds for its entries (its exported global).
  Handle HeldList() const { return heldList_ ? *heldList_ : nullptr; }

private:
  CFBundleRef bundle_ = nullptr;
  ContextualMenuInterfaceStruct **menu_ = nullptr;
  Handle *heldList_ = nullptr;
};

// The clicked items: a descriptor list with one alias per file.
class Context {
public:
  // Fails when a file does not exist or cannot be made an alias.
  explicit Context(const std::vector<std::string> &files);
  ~Context() { AEDisposeDesc(&list_); }
  AEDescList *desc() { return &list_; }

private:
  AEDescList list_;
};

// Asks the plug-in what it offers for CONTEXT: the menu it contributed,
// empty when it offers nothing (-v says so).
std::vector<MenuItem> ExamineSelection(const PlugIn &plugIn, Context &context);

// The path of the entry with command ID ID in HELD, the plug-in's held
// list; "" when there is no such entry or its path cannot be made.
std::string EntryPath(Handle held, SInt32 id);

} // namespace host

#endif

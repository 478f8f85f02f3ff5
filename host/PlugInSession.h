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

#include <optional>
#include <string>
#include <vector>

#include "platform/appleevents/AppleEvents.h"
#include "platform/contextmenu/ContextualMenuPlugins.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "platform/memory/Memory.h"

namespace host {

// PATH made absolute against the working directory.
std::string Absolute(const std::string &path);

// The bundle this program uses by default: for the program in the build
// tree, the build tree's bundle; for any other (the installed one), only
// <prefix>/<libdir>/quillomat/Quillomat.plugin beside <prefix>/bin/quillomat,
// whether it exists or not (loading a missing one fails with a message).
std::string DefaultPlugInPath();

// Makes SCRIPTS the Scripts folder whose Encoders folder the plug-in lists;
// does nothing when SCRIPTS is empty. Fails when it is not a folder.
void UseScriptsFolder(const std::string &scripts);

// The Encoders folder of the default Scripts folder, for the environment
// of this process (XDG_DATA_HOME, HOME), whether it exists or not.
std::string DefaultEncodersFolder();

// What is at the place where the plug-in looks for encoders: the Encoders
// folder of the Scripts folder in use.
struct EncodersFolder {
  enum Kind {
    kReadable,   // a folder whose items can be read
    kMissing,    // nothing there (or no Scripts folder)
    kNotFolder,  // a file, or a link that leads nowhere or to a file
    kUnreadable, // a folder whose items cannot be read
  };
  Kind kind = kReadable;
  std::string path;
  std::string why; // kNotFolder and kUnreadable: what it is, why not
};

// Looks at the Encoders folder, reading it through the platform as the
// plug-in does (the platform's fault sites apply).
EncodersFolder LookAtEncodersFolder();

// One entry of the menu the plug-in contributed.
struct MenuItem {
  std::string name; // UTF-8
  SInt32 commandID = 0;
  // An entry's path inside the Encoders folder ("Tools/Copy"); empty when
  // it is not known.
  std::string place;
  std::vector<MenuItem> submenu;
  bool isSubmenu = false;
};

// The loaded plug-in object, through its contextual-menu interface.
class PlugIn {
public:
  // Loads the bundle at BUNDLEPATH and makes its contextual-menu object;
  // fails when either cannot be done, and refuses a bundle folder or
  // executable that users other than this one and root own or may write
  // to (group or other write permission). With -v, names the bundle and every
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

// Reads the menu the plug-in put in COMMANDS (its records, and the entries
// of a submenu) into ITEMS. Nothing on success; else what could not be
// read ("the command ID of item 2: error -108"), and ITEMS is empty.
std::optional<std::string> ReadPlugInMenu(const AEDescList &commands, std::vector<MenuItem> &items);

// Asks the plug-in what it offers for CONTEXT: the menu it contributed,
// empty when it offers nothing (-v says so). The plug-in says nothing of
// its Encoders folder; this says on standard error where it looked when
// nothing can be listed: "no encoders: FOLDER does not exist" or "... is
// not a folder", and fails (status 1) when the folder cannot be read or
// the menu cannot be read ("cannot read the plug-in's menu (...)").
std::vector<MenuItem> ExamineSelection(const PlugIn &plugIn, Context &context);

// The path of the entry with command ID ID in HELD, the plug-in's held
// list; "" when there is no such entry or its path cannot be made.
std::string EntryPath(Handle held, SInt32 id);

} // namespace host

#endif

// The list of encoders the plug-in holds: every item of the user's
// Encoders tree in walk order (a folder's items right after it), with
// folders reached through symbolic links walked into once each, and for
// each item whether a folder on its way down (or the item itself) has a
// name beginning with ".".
#ifndef PLUGIN_ENCODERLIST_H
#define PLUGIN_ENCODERLIST_H

#include <vector>

#include "platform/files/Files.h"
#include "platform/memory/Memory.h"

namespace ql::plugin {

struct EncoderList {
  Handle refs = nullptr;     // FSRefs in walk order; the caller disposes of it
  UInt32 count = 0;          // items in refs
  std::vector<bool> hidden;  // per item: its name, or a folder's name on its way down, begins with "."
};

// Lists the tree of the folder named folderName inside folder dirID of
// volume vRefNum. The folder may be a symbolic link to a folder, whose
// target's tree is listed; a symbolic link inside the tree that leads to a
// folder stays in the list as an item and is then walked into like a
// folder, under the name it has in the tree, unless that folder (by device
// and inode) was listed already: so link cycles end. Names count for the
// hidden flag as the items are reached from the listed folder; folders
// above it do not count.
//
// An item that cannot be read, and a folder that cannot be listed, are
// left out: the walk goes on with the next one. Results: noErr (out.refs
// set, possibly with no items); fnfErr when folderName is missing, or is a
// plain file, a link leading nowhere or to a file; memFullErr; the File
// Manager's error when the folder itself cannot be listed. out is written
// only on noErr.
OSErr BuildEncoderList(SInt16 vRefNum, SInt32 dirID, ConstStr255Param folderName, EncoderList &out);

} // namespace ql::plugin

#endif

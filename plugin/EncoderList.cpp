// Building the plug-in's list of encoders: a walk of the Encoders tree one
// folder at a time, walking into folders reached through symbolic links
// once each (a visited set by device and inode), and recording for every
// item whether it lies below a hidden folder as reached from the top.
#include "plugin/EncoderList.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/aliases/Aliases.h"
#include "platform/core/ByteOrder.h"
#include "toolbox/files/FileToolbox.h"

namespace ql::plugin {

namespace {

// No real tree is this deep; a deeper walk is cut there.
constexpr int kMaxDepth = 1024;

bool IsHiddenName(ConstStr255Param name) { return name[0] > 0 && name[1] == '.'; }

// An item of one folder, as the folder's walk met it.
struct LevelItem {
  FSRef ref;
  bool folder;
  bool alias;       // an alias file: a symbolic link, which may lead to a folder
  bool hiddenName;  // its name begins with "."
};

struct Level {
  std::vector<LevelItem> items;
  OSErr error = noErr; // memFullErr from making an item's reference
};

SInt32 CollectItem(void *userData, CInfoPBRec *pb) {
  auto *level = static_cast<Level *>(userData);
  LevelItem item;
  const HFileInfo &h = pb->hFileInfo;
  const OSErr err = HMakeFSRef(h.ioVRefNum, h.ioFlParID, h.ioNamePtr, &item.ref);
  if (err == memFullErr) {
    level->error = err;
    return err;
  }
  if (err != noErr)
    return 0; // gone since it was listed: left out
  item.folder = (h.ioFlAttrib & kioFlAttribDirMask) != 0;
  item.alias = !item.folder && (h.ioFlFndrInfo.fdFlags & kIsAlias) != 0;
  item.hiddenName = IsHiddenName(h.ioNamePtr);
  level->items.push_back(item);
  return 0;
}

using Identity = std::pair<UInt64, UInt64>; // device, inode

// The device and inode of an item, as an alias record holds them (bytes
// 16 to 31 of the record, big-endian).
OSErr IdentityOf(const FSRef &item, Identity &out) {
  AliasHandle alias = nullptr;
  if (OSErr err = FSNewAliasMinimal(&item, &alias))
    return err;
  OSErr err = noErr;
  if (GetHandleSize(reinterpret_cast<Handle>(alias)) < 32) {
    err = paramErr;
  } else {
    const UInt8 *bytes = reinterpret_cast<const UInt8 *>(*alias);
    out = {ql::LoadBE64(bytes + 16), ql::LoadBE64(bytes + 24)};
  }
  DisposeHandle(reinterpret_cast<Handle>(alias));
  return err;
}

// The folder a symbolic link leads to, reached through the link: the
// link's own path with "/." after it, looked up by path. fnfErr when the
// link leads nowhere or to something other than a folder.
OSErr FolderThroughLink(const FSRef &link, FSRef &folder) {
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(&link, kFSCatInfoUserAccess, &info, nullptr, nullptr, nullptr))
    return err;
  if ((info.permissions[3] & kFSUserAccessTypeMask) != kFSUserAccessFolder)
    return fnfErr;
  std::vector<UInt8> path(65536);
  if (OSStatus err = FSRefMakePath(&link, path.data(), UInt32(path.size() - 2)))
    return OSErr(err);
  std::string text(reinterpret_cast<const char *>(path.data()));
  text += "/.";
  Boolean isFolder = false;
  if (OSStatus err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(text.c_str()), &folder, &isFolder))
    return OSErr(err);
  return isFolder ? OSErr(noErr) : OSErr(fnfErr);
}

class Walk {
public:
  Walk(Handle list, std::vector<bool> &hidden) : list_(list), hidden_(hidden) {}

  // Lists folder's items and, after each folder among them, that folder's
  // tree. hidden: the folder lies below (or is) a hidden one.
  OSErr Folder(const FSRef &folder, bool hidden, int depth) {
    Identity id;
    if (OSErr err = IdentityOf(folder, id))
      return err == memFullErr ? err : OSErr(noErr);
    if (!visited_.insert(id).second || depth > kMaxDepth)
      return noErr; // listed already: a link cycle, or a folder reached twice
    // The folder by its directory ID: a folder reached through a link has
    // one of its own, where its FSSpec would name the link.
    FSCatalogInfo info;
    OSStatus walked = FSGetCatalogInfo(&folder, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
    Level level;
    if (walked == noErr)
      walked = FSIterateFolder(info.volume, SInt32(info.nodeID), nullptr, 1, 0, CollectItem, &level);
    if (level.error != noErr)
      return level.error;
    if (walked == memFullErr)
      return memFullErr;
    if (walked != noErr && depth == 0)
      return OSErr(walked); // the listed folder itself cannot be listed
    // A folder below the top that cannot be listed is left out with what
    // it holds; the walk goes on.
    for (const LevelItem &item : level.items) {
      if (OSErr err = PtrAndHand(&item.ref, list_, SInt32(sizeof item.ref)))
        return err;
      const bool itemHidden = hidden || item.hiddenName;
      hidden_.push_back(itemHidden);
      FSRef inner;
      if (item.folder) {
        inner = item.ref;
      } else if (!item.alias || FolderThroughLink(item.ref, inner) != noErr) {
        continue;
      }
      if (OSErr err = Folder(inner, itemHidden, depth + 1); err == memFullErr)
        return err;
    }
    return noErr;
  }

private:
  Handle list_;
  std::vector<bool> &hidden_;
  std::set<Identity> visited_;
};

} // namespace

OSErr BuildEncoderList(SInt16 vRefNum, SInt32 dirID, ConstStr255Param folderName, EncoderList &out) {
  FSRef top;
  if (OSErr err = HMakeFSRef(vRefNum, dirID, folderName, &top))
    return err;
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(&top, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr))
    return err;
  if ((info.nodeFlags & kFSNodeIsDirectoryMask) == 0) {
    // A symbolic link to a folder (the usual way to keep one's encoders
    // with one's other settings) is listed as its target; a plain file, or
    // a link leading nowhere or to a file, lists nothing.
    FSRef target;
    if (FolderThroughLink(top, target) != noErr)
      return fnfErr;
    top = target;
  }
  OSErr err = noErr;
  Handle list = TempNewHandle(0, &err);
  if (list == nullptr)
    return memFullErr;
  std::vector<bool> hidden;
  err = Walk(list, hidden).Folder(top, false, 0);
  if (err != noErr) {
    DisposeHandle(list);
    return err;
  }
  out.refs = list;
  out.count = UInt32(GetHandleSize(list) / Size(sizeof(FSRef)));
  out.hidden = std::move(hidden);
  return noErr;
}

} // namespace ql::plugin

// Catalog access, item tests, and the FSRef capability test they consult
// (asked once, then remembered for the life of the process).
#include <cstring>

#include "platform/gestalt/Gestalt.h"
#include "platform/text/TextEncoding.h"
#include "toolbox/files/FilesCore.h"
#include "toolbox/strings/StringToolbox.h"
#include "toolbox/text/TextToolbox.h"

namespace {

// Both flags start false. HasHFSPlusAPIs asks Gestalt on its first call, stores the answer in
// sHasHFSPlus and then sets sAskedHFSPlus, so every later call reads the stored answer.
bool sAskedHFSPlus = false;
bool sHasHFSPlus = false;

// Zeroes the whole block, so every field a call does not set starts at zero.
void ClearBlock(CInfoPBRec &pb) { std::memset(&pb, 0, sizeof pb); }

// A spec's name as a mutable buffer for a parameter block.
struct NameCopy {
  // Gives the parameter block a name it may write to. A null name becomes an empty string (length
  // byte 0).
  Str255 buf;
  explicit NameCopy(ConstStr255Param name) {
    if (name)
      CopyPascalString(name, buf);
    else
      buf[0] = 0;
  }
};

// Clears the block first, so only the fields set here reach the lookup. Index 0 selects a lookup
// by name. The block keeps pointing at name, so that buffer must stay alive while pb is read.
OSErr LookupByName(SInt16 vRefNum, SInt32 dirID, StringPtr name, CInfoPBRec &pb) {
  ClearBlock(pb);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = vRefNum;
  pb.hFileInfo.ioFDirIndex = 0;
  pb.hFileInfo.ioDirID = dirID;
  return PBGetCatInfoSync(&pb);
}

} // namespace

namespace ql::detail {

// ioFDirIndex is 16-bit, so only indexes 1 to 32767 go through the indexed lookup. Index 0 and
// larger ones, such as 40000, go through PBGetCatInfoAtIndexSync with ioFDirIndex 0, so nothing
// wraps to a negative index. The block is not cleared here: the caller's ioNamePtr and other
// fields stay.
OSErr GetIndexedCatInfo(CInfoPBRec &pb, SInt16 vRefNum, SInt32 dirID, UInt32 index) noexcept {
  pb.hFileInfo.ioVRefNum = vRefNum;
  pb.hFileInfo.ioDirID = dirID;
  if (index >= 1 && index <= 0x7FFF) {
    pb.hFileInfo.ioFDirIndex = SInt16(index);
    return PBGetCatInfoSync(&pb);
  }
  pb.hFileInfo.ioFDirIndex = 0;
  return PBGetCatInfoAtIndexSync(&pb, index);
}

} // namespace ql::detail

extern "C" {

OSErr FSGetCatInfo(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name, CInfoPBRec *pb) noexcept {
  if (pb == nullptr)
    return paramErr;
  // The block points at the caller's name, which a lookup by name leaves alone.
  ClearBlock(*pb);
  pb->hFileInfo.ioNamePtr = const_cast<StringPtr>(name);
  pb->hFileInfo.ioVRefNum = vRefNum;
  pb->hFileInfo.ioFDirIndex = 0;
  pb->hFileInfo.ioDirID = dirID;
  return PBGetCatInfoSync(pb);
}

OSErr FSpGetCatInfo(const FSSpec *spec, CInfoPBRec *pb) noexcept {
  if (spec == nullptr)
    return paramErr;
  // bdNamErr comes before any lookup; a null pb is caught by FSGetCatInfo.
  if (!ql::detail::SpecNameFits(spec))
    return bdNamErr;
  return FSGetCatInfo(spec->vRefNum, spec->parID, spec->name, pb);
}

OSErr FSGetFolderID(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name, SInt32 *folderID,
                    Boolean *isFolder) noexcept {
  SInt32 id;
  bool folder;
  // Lengths 32 to 255 do not fit an FSSpec's name. Without the FSRef interfaces, such a name still
  // goes through the classic lookup below.
  if (name && name[0] >= 32 && HasHFSPlusAPIs()) {
    // A name an FSSpec cannot hold: ask through the FSRef interfaces.
    FSCatalogInfo info;
    OSErr err = HGetCatalogInfo(vRefNum, dirID, name, kFSCatInfoNodeFlags | kFSCatInfoNodeID | kFSCatInfoParentDirID,
                                &info, nullptr, nullptr, nullptr);
    if (err)
      return err;
    folder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
    // For a folder the node ID is its own directory ID; for a file, the parent's ID is taken
    // instead.
    id = SInt32(folder ? info.nodeID : info.parentDirID);
  } else {
    CInfoPBRec pb;
    // With a null name, index -1 asks for directory dirID itself, and its name is written into
    // this empty 256-byte buffer.
    Str255 empty = {0};
    NameCopy copy(name);
    OSErr err;
    if (name) {
      err = LookupByName(vRefNum, dirID, copy.buf, pb);
    } else {
      ClearBlock(pb);
      pb.hFileInfo.ioNamePtr = empty;
      pb.hFileInfo.ioVRefNum = vRefNum;
      pb.hFileInfo.ioFDirIndex = -1;
      pb.hFileInfo.ioDirID = dirID;
      err = PBGetCatInfoSync(&pb);
    }
    if (err)
      return err;
    folder = (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
    // A folder's ID is read through dirInfo and a file's parent through hFileInfo, two views of
    // the same block.
    id = folder ? pb.dirInfo.ioDrDirID : pb.hFileInfo.ioFlParID;
  }
  // The outputs are written only after a successful lookup.
  if (folderID)
    *folderID = id;
  if (isFolder)
    *isFolder = folder;
  return noErr;
}

OSErr FSpGetFolderID(const FSSpec *spec, SInt32 *folderID, Boolean *isFolder) noexcept {
  if (spec == nullptr)
    return paramErr;
  if (!ql::detail::SpecNameFits(spec))
    return bdNamErr;
  return FSGetFolderID(spec->vRefNum, spec->parID, spec->name, folderID, isFolder);
}

OSErr HMakeFSRef(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name, FSRef *ref) noexcept {
  FSRef scratch;
  // With a null ref the reference is built into scratch and dropped, so only the result remains.
  // HExists and FSExists rely on this.
  FSRef *out = ref ? ref : &scratch;
  FSSpec spec;
  spec.vRefNum = vRefNum;
  spec.parID = dirID;
  spec.name[0] = 0;
  // Names of 0 to 31 characters fit the spec and resolve in one call. A null name leaves spec.name
  // empty, which names directory dirID itself.
  if (name == nullptr || name[0] <= 31) {
    if (name)
      CopyPascalString(name, spec.name);
    return FSpMakeFSRef(&spec, out);
  }
  // 32 to 255 characters: look the name up in Unicode inside the directory.
  FSRef dirRef;
  // The spec with an empty name resolves to directory dirID, and the Unicode lookup below runs
  // inside it.
  if (OSErr err = FSpMakeFSRef(&spec, &dirRef))
    return err;
  UniChar units[255];
  UInt32 length = 0;
  // The converter's OSStatus is narrowed to OSErr. length counts the UniChars written into units,
  // at most 255.
  if (OSStatus err = ConvertPStringToUnicode(name, 255, &length, units))
    return OSErr(err);
  return FSMakeFSRefUnicode(&dirRef, length, units, kTextEncodingUnknown, out);
}

OSErr FSMakeFSRef(SInt16 vRefNum, SInt32 dirID, const HFSUniStr255 *name, FSRef *ref) noexcept {
  FSRef scratch;
  FSRef *out = ref ? ref : &scratch;
  FSSpec spec;
  spec.vRefNum = vRefNum;
  spec.parID = dirID;
  spec.name[0] = 0;
  // A null name yields the directory's own reference.
  if (name == nullptr)
    return FSpMakeFSRef(&spec, out);
  FSRef dirRef;
  if (OSErr err = FSpMakeFSRef(&spec, &dirRef))
    return err;
  return FSMakeFSRefUnicode(&dirRef, name->length, name->unicode, kTextEncodingUnknown, out);
}

OSErr HGetCatalogInfo(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name, FSCatalogInfoBitmap whichInfo,
                      FSCatalogInfo *catalogInfo, HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef) noexcept {
  FSRef ref;
  if (OSErr err = HMakeFSRef(vRefNum, dirID, name, &ref))
    return err;
  return FSGetCatalogInfo(&ref, whichInfo, catalogInfo, outName, fsSpec, parentRef);
}

OSErr FSRefMakeFSSpec(const FSRef *ref, FSSpec *spec) noexcept {
  if (spec == nullptr)
    return paramErr;
  return FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr);
}

OSErr FSpIsFolder(const FSSpec *spec, Boolean *isFolder) noexcept {
  if (spec == nullptr || isFolder == nullptr)
    return paramErr;
  // No lookup is made here, so even a spec with a bad name passes.
  if (spec->parID == fsRtParID) {
    *isFolder = true;
    return noErr;
  }
  CInfoPBRec pb;
  if (OSErr err = FSpGetCatInfo(spec, &pb))
    return err;
  *isFolder = (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0;
  return noErr;
}

OSErr FSRefIsFolder(const FSRef *ref, Boolean *isFolder) noexcept {
  if (isFolder == nullptr)
    return paramErr;
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr))
    return err;
  *isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  return noErr;
}

OSErr FSpGetTypeAndCreator(const FSSpec *spec, OSType *fileType, OSType *creator) noexcept {
  CInfoPBRec pb;
  if (OSErr err = FSpGetCatInfo(spec, &pb))
    return err;
  // A folder gives fnfErr and leaves both outputs unwritten.
  if (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask)
    return fnfErr;
  if (fileType)
    *fileType = pb.hFileInfo.ioFlFndrInfo.fdType;
  if (creator)
    *creator = pb.hFileInfo.ioFlFndrInfo.fdCreator;
  return noErr;
}

OSErr FSpGetName(const FSSpec *spec, StringPtr name) noexcept {
  if (spec == nullptr || name == nullptr)
    return paramErr;
  if (!ql::detail::SpecNameFits(spec))
    return bdNamErr;
  if (HasHFSPlusAPIs()) {
    FSRef ref;
    HFSUniStr255 uni;
    Str255 converted;
    // The long name is converted into a local buffer first, so name is written only once the whole
    // chain succeeds. Any failure falls through to the spec's own name.
    if (FSpMakeFSRef(spec, &ref) == noErr &&
        FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &uni, nullptr, nullptr) == noErr &&
        ConvertUnicodeToPString(uni.unicode, uni.length, converted) == noErr) {
      CopyPascalString(converted, name);
      return noErr;
    }
  }
  CopyPascalString(spec->name, name);
  return noErr;
}

OSErr FSpExists(const FSSpec *spec) noexcept {
  CInfoPBRec pb;
  return FSpGetCatInfo(spec, &pb);
}

OSErr HExists(SInt16 vRefNum, SInt32 dirID, ConstStr255Param name) noexcept {
  // The FSRef path is taken only for a non-null name, so names up to 255 characters are found. A
  // null name, or no FSRef interfaces, uses the classic lookup, which with a null name tests the
  // directory itself.
  if (name && HasHFSPlusAPIs())
    return HMakeFSRef(vRefNum, dirID, name, nullptr);
  CInfoPBRec pb;
  return FSGetCatInfo(vRefNum, dirID, name, &pb);
}

OSErr FSExists(SInt16 vRefNum, SInt32 dirID, const HFSUniStr255 *name) noexcept {
  return FSMakeFSRef(vRefNum, dirID, name, nullptr);
}

Boolean HasHFSPlusAPIs(void) noexcept {
  if (!sAskedHFSPlus) {
    SInt32 response = 0;
    // A Gestalt error counts as no support and is stored like a real answer, so it is not asked
    // again.
    sHasHFSPlus = Gestalt(gestaltFSAttr, &response) == noErr && (response & (1 << gestaltHasHFSPlusAPIs)) != 0;
    sAskedHFSPlus = true;
  }
  return sHasHFSPlus;
}

} // extern "C"

// Names and paths for aliases: the Mac Roman names of names on disk and
// back, and the File Manager's records (FSSpec, FSRef) as absolute paths
// and back.
#include "platform/aliases/AliasesInternal.h"

#include "platform/files/FilesInternal.h"
#include "platform/text/MacRoman.h"
#include "platform/text/UnicodeCodecs.h"

namespace ql::platform::aliases {
namespace {

namespace txt = ql::platform::text;
using ql::platform::files::PathOfRef;

} // namespace

// The Mac Roman form of a name on disk (':' on disk reads as '/').
bool MacNameOfDisk(const std::string &disk, std::string &mac) {
  auto uni = txt::Utf8ToUtf16(disk);
  if (!uni)
    return false;
  for (char16_t &c : *uni)
    if (c == u':')
      c = u'/';
  auto m = txt::UnicodeToMacRoman(*uni);
  if (!m)
    return false;
  mac = *m;
  return true;
}

// The name on disk of a Mac Roman name ('/' in a Mac name is ':' on disk).
bool DiskNameOfMac(std::string_view mac, std::string &disk) {
  std::u16string uni = txt::MacRomanToUnicode(mac);
  for (char16_t &c : uni)
    if (c == u'/')
      c = u':';
  auto u8 = txt::Utf16ToUtf8(uni);
  if (!u8)
    return false;
  disk = *u8;
  return true;
}

OSErr PathOfSpec(const FSSpec &spec, std::string &out) {
  FSRef ref;
  if (OSErr e = FSpMakeFSRef(&spec, &ref))
    return e;
  return PathOfRef(ref, out);
}

OSErr RefOfPath(const std::string &path, FSRef &out) {
  return OSErr(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &out, nullptr));
}

OSErr SpecOfPath(const std::string &path, FSSpec &out) {
  FSRef ref;
  if (OSErr e = RefOfPath(path, ref))
    return e;
  return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &out, nullptr);
}

OSErr FromPathOfSpec(const FSSpec *from, std::string &out) {
  out.clear();
  return from ? PathOfSpec(*from, out) : noErr;
}
OSErr FromPathOfRef(const FSRef *from, std::string &out) {
  out.clear();
  return from ? PathOfRef(*from, out) : noErr;
}

} // namespace ql::platform::aliases

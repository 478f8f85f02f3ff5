// Names in the catalog: catalog order, the short mangled name of an item
// whose name an FSSpec cannot hold, the UTF-16 long names of nodes and
// listing entries, Mac Roman case folding, and a Mac Roman name's form on
// disk.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/CatalogState.h"
#include "platform/text/MacRoman.h"
#include "platform/text/UnicodeCodecs.h"

namespace ql::platform::files {

namespace txt = ql::platform::text;

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return UInt8(ch) < 0x80; });
}

namespace {

UInt8 AsciiFold(UInt8 c) { return (c >= 'a' && c <= 'z') ? UInt8(c - 32) : c; }

} // namespace

bool CatalogLess(const std::string &a, const std::string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    UInt8 x = AsciiFold(UInt8(a[i])), y = AsciiFold(UInt8(b[i]));
    if (x != y)
      return x < y;
  }
  if (a.size() != b.size())
    return a.size() < b.size();
  return a < b;
}

// The short name of an item whose name an FSSpec cannot hold: as much of
// the name's Mac Roman start as fits, '#', the node ID in hexadecimal, and
// a short extension when the name has one.
std::string Mangle(const std::u16string &uni, const std::string &disk, UInt32 nodeID, UInt32 attempt) {
  std::string start;
  for (char16_t c : uni) {
    auto m = txt::UnicodeToMacRoman(std::u16string_view(&c, 1));
    if (!m || (*m)[0] == '#' || ((*m)[0] == '.' && start.empty()))
      break;
    start += *m;
  }
  if (size_t dot = start.rfind('.'); dot != std::string::npos && dot > 0)
    start.resize(dot);
  std::string ext;
  if (size_t dot = disk.rfind('.'); dot != std::string::npos && dot > 0 && disk.size() - dot <= 6) {
    ext = disk.substr(dot);
    if (!std::all_of(ext.begin() + 1, ext.end(), [](char ch) {
          return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        }))
      ext.clear();
  }
  char hex[24];
  if (attempt == 0)
    std::snprintf(hex, sizeof hex, "#%X", nodeID);
  else
    std::snprintf(hex, sizeof hex, "#%X~%u", nodeID, attempt);
  size_t room = 31 - std::strlen(hex) - ext.size();
  if (start.size() > room)
    start.resize(room);
  return start + hex + ext;
}

std::u16string Node::Uni() const {
  if (!uni.empty() || disk.empty())
    return uni;
  std::u16string out(disk.begin(), disk.end());
  std::replace(out.begin(), out.end(), u':', u'/');
  return out;
}

std::u16string EntryUni(const Entry &e) {
  if (!e.uni.empty())
    return e.uni;
  std::u16string out(e.disk.begin(), e.disk.end());
  std::replace(out.begin(), out.end(), u':', u'/');
  return out;
}

std::string FoldMac(std::string_view mac) {
  std::string out(mac);
  for (char &ch : out)
    ch = char(txt::MacRomanUpper(UInt8(ch)));
  return out;
}

std::optional<std::string> DiskNameFromMac(std::string_view mac) {
  std::u16string uni = txt::MacRomanToUnicode(mac);
  std::replace(uni.begin(), uni.end(), u'/', u':');
  return txt::Utf16ToUtf8(uni);
}

} // namespace ql::platform::files

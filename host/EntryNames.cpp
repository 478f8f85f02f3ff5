// Finding the entry the user names among those the plug-in offers. Names
// are compared in Unicode normalisation form C (through ICU), so that a
// name typed precomposed finds an entry whose file name on disk is
// decomposed, and the other way round.
#include "host/EntryNames.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>

#include "host/TextOutput.h"

namespace host {

std::string NormalName(const std::string &name) {
  if (ValidUtf8(name) != name)
    return name; // bytes that are no text stay as they are
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status))
    return name;
  const icu::UnicodeString normal = nfc->normalize(icu::UnicodeString::fromUTF8(name), status);
  if (U_FAILURE(status))
    return name;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

std::optional<SInt32> FindEntry(const std::vector<MenuItem> &menu, std::string wanted) {
  wanted = NormalName(wanted);
  for (const MenuItem &item : menu) {
    if (!item.isSubmenu)
      continue;
    const std::string title = NormalName(item.name) + "/";
    const std::string unprefixed = wanted.rfind(title, 0) == 0 ? wanted.substr(title.size()) : wanted;
    std::vector<std::string> names;
    for (const MenuItem &e : item.submenu)
      names.push_back(NormalName(e.name));
    // First the menu text, the first entry of that name or the N-th.
    std::string name = unprefixed;
    int nth = 1;
    if (size_t hash = name.rfind('#'); hash != std::string::npos && hash + 1 < name.size() &&
                                        name.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
      bool exact = false;
      for (const std::string &n : names)
        exact = exact || n == name;
      if (!exact) {
        // A number past INT_MAX names no entry (0 names none either).
        const char *digits = name.c_str() + hash + 1;
        if (std::from_chars(digits, name.c_str() + name.size(), nth).ec != std::errc())
          nth = 0;
        name.resize(hash);
      }
    }
    int seen = 0;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name && ++seen == nth)
        return item.submenu[i].commandID;
    // Then the place in the Encoders folder ("Tools/Copy").
    for (const MenuItem &e : item.submenu)
      if (!e.place.empty() && NormalName(e.place) == unprefixed)
        return e.commandID;
  }
  return std::nullopt;
}

} // namespace host

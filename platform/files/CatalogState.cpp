// The catalog's one state object, the File Manager's lock that is its
// mutex, and the path join the catalog's files share.
#include "platform/files/CatalogState.h"

namespace ql::platform::files {

Catalog &C() {
  static Catalog *c = new Catalog;
  return *c;
}

std::recursive_mutex &Lock() { return C().lock; }

std::string Join(const std::string &dir, const std::string &name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

} // namespace ql::platform::files

// The catalog's one state object, and the File Manager's lock that is its
// mutex.
#include "platform/files/CatalogState.h"

namespace ql::platform::files {

Catalog &C() {
  static Catalog *c = new Catalog;
  return *c;
}

std::recursive_mutex &Lock() { return C().lock; }

} // namespace ql::platform::files

// Mac Roman <-> Latin-1 byte mapping used by the packing letter 'l': the
// character-set tables, under the names the packing engine uses.
#ifndef TOOLBOX_MEMORY_MACLATIN1_H
#define TOOLBOX_MEMORY_MACLATIN1_H

#include "toolbox/text/CharsetTables.h"

namespace ql::detail::packing {

using ql::detail::charsets::kLatin1ToMac;
using ql::detail::charsets::kMacToLatin1;

} // namespace ql::detail::packing

#endif

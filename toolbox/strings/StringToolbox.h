/*
 * Strings: the public header of toolbox/strings. It only gathers the
 * family headers; each opens with its own contract and example.
 *
 *   PascalAndCStrings.h  copying, converting, inserting, appending,
 *                        comparing, searching, counting, removing and
 *                        trimming Pascal and C strings
 *   NumberText.h         integers to and from decimal, hexadecimal, binary
 *                        and octal text, version numbers as text, and
 *                        floating-point values through number formats
 */
#ifndef TOOLBOX_STRINGS_STRINGTOOLBOX_H
#define TOOLBOX_STRINGS_STRINGTOOLBOX_H

#include "toolbox/strings/NumberText.h"
#include "toolbox/strings/PascalAndCStrings.h"

#endif

/*
 * Text: the public header of toolbox/text. It only gathers the family
 * headers; each opens with its own contract and example.
 *
 *   CompareAndSearch.h  ordered and natural comparison, wildcard equality,
 *                       substring, stream, byte and byte-set searches over
 *                       text blocks
 *   CharacterSets.h     Mac Roman and Latin-1 tables, bytes and UTF-16
 *                       units, UTF-16 helpers, UTF-16 <-> UTF-8, and file
 *                       names between UTF-16 and Pascal strings
 */
#ifndef TOOLBOX_TEXT_TEXTTOOLBOX_H
#define TOOLBOX_TEXT_TEXTTOOLBOX_H

#include "toolbox/text/CharacterSets.h"
#include "toolbox/text/CompareAndSearch.h"

#endif

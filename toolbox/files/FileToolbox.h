/*
 * Files: the public header of toolbox/files. It only gathers the family
 * headers; each opens with its own contract and example.
 *
 *   CatalogAndListing.h  catalog queries, item tests, folder walks and
 *                        listings, and the FSRef capability test
 *   FileData.h           whole forks and ranges, copies, open-file reads,
 *                        writes, shifts and searches, file buffers, and
 *                        standard I/O streams
 */
#ifndef TOOLBOX_FILES_FILETOOLBOX_H
#define TOOLBOX_FILES_FILETOOLBOX_H

#include "toolbox/files/CatalogAndListing.h"
#include "toolbox/files/FileData.h"

#endif

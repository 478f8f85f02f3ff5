/*
 * The system calls the toolbox makes on descriptors it was handed (a
 * stdio stream's descriptor, say), through the platform's one seam: each
 * counts at the same fault site as the platform's own call ("posix.<call>")
 * and retries EINTR. Results as the system call's: 0, or -1 with errno.
 *
 *     if (PlatformFTruncate(fileno(stream), size) != 0) return -1;
 */
#ifndef PLATFORM_POSIX_POSIXCALLS_H
#define PLATFORM_POSIX_POSIXCALLS_H

#include "platform/core/MacTypes.h"
#include "platform/core/PlatformExport.h"

PLATFORM_BEGIN_DECLS

/* Sets the size of the open file fd to length bytes (ftruncate). */
PLATFORM_API int PlatformFTruncate(int fd, SInt64 length) PLATFORM_NOEXCEPT;

PLATFORM_END_DECLS

#endif

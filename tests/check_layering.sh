#!/usr/bin/env bash
# Usage: check_layering.sh SOURCE_DIR
# Keeps the tree's layering rules (docs/architecture.md): which directory may
# include which, system calls only through the posix seam, and bytes turned
# into integers only in ByteOrder.h. Prints every breach; fails on any.
set -uo pipefail
cd "$1"
status=0
breach() { echo "$1:"; echo "$2" | sed 's/^/  /'; status=1; }
check() { # description, grep output
  [ -n "$2" ] && breach "$1" "$2"
}
src() { find "$@" -name '*.cpp' -o -name '*.h' -o -name '*.inc' 2>/dev/null; }

# The platform knows no toolbox, plug-in or host.
check "platform includes a higher layer" \
  "$(grep -n '#include "\(toolbox\|plugin\|host\)/' $(src platform))"

# The seam depends on nothing but the platform's core and testing headers.
check "the posix seam includes a manager" \
  "$(grep -n '#include "platform/' $(src platform/posix) | grep -v '"platform/\(core\|posix\|testing\)/')"

# The toolbox, plug-in and host use public platform headers only.
check "an internal platform header used outside the platform" \
  "$(grep -n '#include "platform/[a-z]*/\([A-Za-z]*Internal\|AppleDouble\|CatalogState\|Faults\|MacRoman\|Posix\|SystemCalls\|UnicodeCodecs\)\.h"' $(src toolbox plugin host))"

# Subsystems below files/ never include it.
check "a lower subsystem includes toolbox/files" \
  "$(grep -n '#include "toolbox/files/' $(src toolbox/strings toolbox/text toolbox/memory toolbox/numbers toolbox/encoding))"

# Lower toolbox subsystems include no higher one (levels, lowest first).
levels=(memory text strings numbers "encoding parsing datetime mp3" "files resources system appleevents" "graphics ui")
for ((i = 0; i < ${#levels[@]}; ++i)); do
  for low in ${levels[$i]}; do
    for ((j = i + 1; j < ${#levels[@]}; ++j)); do
      for high in ${levels[$j]}; do
        [ -d "toolbox/$low" ] || continue
        # Packing maps Latin-1 through the exported character-set tables:
        # both are conversions, one level above memory and text.
        hits=$(grep -n "#include \"toolbox/$high/" $(src "toolbox/$low") |
               grep -v '^toolbox/memory/Packing.cpp:.*"toolbox/text/CharacterSets.h"' || true)
        check "toolbox/$low includes toolbox/$high" "$hits"
      done
    done
  done
done

# System calls go through platform/posix/ only. The names are the calls the
# platform makes; the C library's stdio streams (a caller's FILE *) are not
# system calls of ours.
calls='open|openat|close|read|write|pread|pwrite|lseek|fstat|stat|lstat|fstatat|mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat|chmod|fchmod|ftruncate|truncate|fsync|fdatasync|syncfs|readlink|readlinkat|realpath|access|faccessat|getcwd|opendir|readdir|closedir|socket|bind|listen|accept|accept4|connect|send|recv|sendmsg|recvmsg|poll|shutdown|setsockopt|getsockopt|kill|waitpid|waitid|posix_spawn|posix_spawnp|fork|execv|execve|pipe|pipe2|dup|dup2|nanosleep|sched_yield|dlopen|dlclose|statvfs|fstatvfs|symlink|link|utimensat|futimens|syscall'
check "a system call outside the posix seam" \
  "$(grep -nE "(^|[^A-Za-z0-9_.>:]|::)($calls)\s*\(" $(src platform toolbox plugin | grep -v '^platform/posix/') \
     | grep -vE '^[^:]*:[0-9]+:\s*(//|\*|/\*)' | grep -vE 'std::(ifstream|ofstream)' )"
check "a file stream outside the posix seam" \
  "$(grep -nE 'std::(ifstream|ofstream|fstream)' $(src platform toolbox plugin | grep -v '^platform/posix/'))"

# Bytes become integers in ByteOrder.h only: no hand-written load or store
# helpers, no integers assembled from byte shifts.
check "a byte-order helper outside ByteOrder.h" \
  "$(grep -nE '\b(inline |static |constexpr )*[A-Za-z0-9_:]+ +(Load|Store|Get|Put|Read|Write)(BE|LE|Be|Le|Big|Little)?(16|24|32|64)(BE|LE)?\s*\(' $(src platform toolbox plugin host) | grep -v '^platform/core/ByteOrder.h')"
# (Extended80.cpp joins the 16-bit words of a record in memory, not bytes.)
check "an integer assembled from bytes outside ByteOrder.h" \
  "$(grep -nE '\[[^]]*\]\)? *<< *(8|16|24|32|40|48|56)\b.*\||\|.*\[[^]]*\]\)? *<< *(8|16|24|32|40|48|56)\b' $(src platform toolbox plugin host) |
     grep -v '^platform/core/ByteOrder.h' | grep -v '^platform/intl/Extended80.cpp:.*x\.man\[')"

[ $status -eq 0 ] && echo "layering: every rule holds"
exit $status

#!/usr/bin/env bash
# Usage: check_consumer.sh BUILD_DIR SOURCE_DIR
# Installs the build into a temporary prefix and builds a small program
# against the installed headers and libraries twice: as C through
# pkg-config, and as C++ through the CMake package. Both must run.
set -euo pipefail
build=$1 consumer=$2/tests/consumer
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
expected="quillomat 12 1"

pc=$(find "$prefix" -name quillomat.pc)
libdir=$(dirname "$(dirname "$pc")")
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs quillomat)
cc -std=c11 -Wall -Werror -o "$prefix/consumer-c" "$consumer/consumer.c" $flags -Wl,-rpath,"$libdir"
out=$("$prefix/consumer-c")
[ "$out" = "$expected" ] || { echo "FAIL: the pkg-config program printed '$out'"; exit 1; }

cmake -S "$consumer" -B "$prefix/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$prefix/consumer-build" > /dev/null
out=$("$prefix/consumer-build/consumer")
[ "$out" = "$expected" ] || { echo "FAIL: the find_package program printed '$out'"; exit 1; }
echo "consumer: built and ran against the installed tree with pkg-config and find_package"

#!/bin/sh
# Builds the benchmark corpus in bench/corpus/ from the machine's own files:
# text.dat (documentation), source.dat (C and C++ headers), binary.dat
# (shared libraries and programs), about 100 MB each, always in the same order
# so that every run and every machine measures the same kind of data.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus"
limit=$((100 * 1024 * 1024))
mkdir -p "$out"
export LC_ALL=C

# gather <output> <find arguments...>: concatenates regular files in sorted
# order until the limit is reached; compressed documents are unpacked.
gather() {
  dest=$1
  shift
  tmp="$dest.tmp"
  : >"$tmp"
  find "$@" -type f 2>/dev/null | sort | while IFS= read -r f; do
    size=$(stat -c %s "$tmp")
    [ "$size" -ge "$limit" ] && break
    case "$f" in
      *.gz) gzip -dc -- "$f" >>"$tmp" 2>/dev/null || true ;;
      *) cat -- "$f" >>"$tmp" 2>/dev/null || true ;;
    esac
  done
  head -c "$limit" "$tmp" >"$dest"
  rm -f "$tmp"
  echo "$dest: $(stat -c %s "$dest") bytes"
}

gather "$out/text.dat" /usr/share/doc /usr/share/man /usr/share/common-licenses
gather "$out/source.dat" /usr/include
gather "$out/binary.dat" /usr/lib/x86_64-linux-gnu /usr/bin -name '*' ! -name '*.a'

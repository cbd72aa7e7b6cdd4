#!/usr/bin/env bash
# `cmake --install` puts the program and its desktop entry under the prefix, and nothing that
# only serves the tests.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop="$prefix/share/applications/com.tessaron.wrenlock.desktop"
test -f "$desktop"
desktop-file-validate "$desktop"
grep -qx 'MimeType=x-scheme-handler/wrenlock;' "$desktop"
grep -qx 'Exec=wrenlock %u' "$desktop"
if [ -n "${2:-}" ]; then test -x "$prefix/bin/$2"; fi
unexpected=$(find "$prefix" -type f ! -path "$prefix/bin/wrenlock" ! -path "$desktop")
if [ -n "$unexpected" ]; then
  echo "installed but not part of the program: $unexpected" >&2
  exit 1
fi

#!/bin/sh
# Installs a build tree with DESTDIR and prefix /usr and checks what it laid
# down: the expected files plus www/ as it is in the source tree in /www,
# nothing else; the paths in the server snippet installed; no file naming
# the source tree or the build tree.
# Arguments: cmake, build tree, expected list, source tree.
set -u
cmake=$1 build=$2 expected=$3 source=$4
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
stage=$work/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
status=0
fail() { echo "$*"; status=1; }

{ cat "$expected"; (cd "$source/www" && find . -type f) | sed "s|^\.|/www|"; } | sort >"$work/want"
(cd "$stage" && find . ! -type d) | sed 's|^\.||' | sort >"$work/got"
diff -u "$work/want" "$work/got" >"$work/diff" ||
  fail "installed files differ from the expected list (- expected, + installed):
$(cat "$work/diff")"

conf=$(grep '/usb-modems.conf$' "$expected")
for name in program filter; do
  path=$(sed -n "s/^var\.$name = \"\(.*\)\"$/\1/p" "$stage$conf")
  [ -n "$path" ] && [ -x "$stage$path" ] || fail "var.$name ($path) is no installed program"
done

# The store is linked in, so neither program needs a library search path:
# each entry, and an empty one means the working directory, is searched for
# the C library at every start, the build tree's copies included.
for exe in "$stage$(sed -n 's/^var\.program = "\(.*\)"$/\1/p' "$stage$conf")" \
  "$stage$(sed -n 's/^var\.filter = "\(.*\)"$/\1/p' "$stage$conf")" \
  "$build/network-usb-modems.cgi" "$build/translate"; do
  readelf -d "$exe" | grep -E 'RPATH|RUNPATH' && fail "$exe carries a library search path"
done
for name in www_root catalogs; do
  path=$(sed -n "s/^var\.$name = \"\(.*\)\"$/\1/p" "$stage$conf")
  [ -n "$path" ] && [ -d "$stage$path" ] || fail "var.$name ($path) is no installed directory"
done

for tree in "$source" "$build"; do
  named=$(grep -rlF "$tree" "$stage")
  [ -z "$named" ] || fail "installed files naming $tree:
$named"
done
exit $status

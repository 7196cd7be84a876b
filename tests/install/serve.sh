#!/bin/sh
# Configures an install with the prefix and every location in a temporary
# directory, installs it, removes the build tree, starts lighttpd from the
# installed snippet (plus address and port, the integrator's part) and
# fetches the page in German and a static file.
# Arguments: cmake, source tree, C++ compiler, lighttpd, curl.
set -u
cmake=$1 source=$2 cxx=$3 lighttpd=$4 curl=$5
root=$(mktemp -d) || exit 1
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$root"' EXIT
"$cmake" -S "$source" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$root/usr" -DUSB_MODEMS_WWW_DIR="$root/www" \
  -DUSB_MODEMS_SERVER_CONF_DIR="$root/etc/lighttpd" -DUSB_MODEMS_CONFIG_DIR="$root/config" \
  -DUSB_MODEMS_LANGUAGE=de -DUSB_MODEMS_HOSTS='127\.0\.0\.1' >"$root/log" 2>&1 &&
  "$cmake" --build "$root/build" -j2 >>"$root/log" 2>&1 &&
  "$cmake" --install "$root/build" >>"$root/log" 2>&1 || { cat "$root/log"; exit 1; }
rm -rf "$root/build"
cp -r "$source/examples/config" "$root/config"

for try in 1 2 3 4 5; do
  port=$(( 20000 + ($$ * 7 + try * 4099) % 40000 ))
  printf 'server.bind = "127.0.0.1"\nserver.port = %s\ninclude "%s"\n' \
    "$port" "$root/etc/lighttpd/usb-modems.conf" >"$root/lighttpd.conf"
  "$lighttpd" -D -f "$root/lighttpd.conf" 2>"$root/server.err" &
  server=$!
  for _ in $(seq 50); do
    "$curl" -s -o /dev/null "http://127.0.0.1:$port/tulvo.js" && break 2
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  kill "$server" 2>/dev/null
  server=
done
[ -n "$server" ] || { echo "lighttpd did not start:"; cat "$root/server.err"; exit 1; }

status=0
fail() { echo "$*"; status=1; }
code=$("$curl" -s -o "$root/page" -w '%{http_code}' "http://127.0.0.1:$port/")
[ "$code" = 200 ] || fail "GET / answered $code"
grep -q '<title>USB-Modem-Konfiguration' "$root/page" || fail "the page is not in German"
! grep -q '@TR<<' "$root/page" || fail "markers left in the page"
tail -c 16 "$root/page" | grep -q '</html>' || fail "the page is cut short"
"$curl" -s -o "$root/tulvo.js" "http://127.0.0.1:$port/tulvo.js" &&
  cmp -s "$root/tulvo.js" "$source/www/tulvo.js" || fail "/tulvo.js is not www/tulvo.js"
# The script's German texts, built into the web root.
code=$("$curl" -s -o "$root/texts.js" -w '%{http_code}' "http://127.0.0.1:$port/js/texts/de.js")
[ "$code" = 200 ] && grep -q '"No password": "Kein Passwort"' "$root/texts.js" ||
  fail "/js/texts/de.js answered $code without the German texts"
kill "$server" && wait "$server"
server=
# Anything but its own start and stop lines is a complaint (the filter's and
# the program's included).
if grep -v '(server\.c\.[0-9]*) server \(started\|stopped\)' "$root/server.err" >"$root/complaints"; then
  fail "lighttpd's error output:"
  cat "$root/complaints"
fi
exit $status

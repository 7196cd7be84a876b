# Sourced by scripts/serve and scripts/test: installs the Debian packages
# that are missing, with one apt-get update at most.
missing=()
need_cmd() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_pkg() { dpkg -s "$1" >/dev/null 2>&1 || missing+=("$1"); }
install_missing() {
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" = 0 ] || sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  missing=()
}
need_build_tools() {
  need_cmd cmake cmake
  need_cmd g++ g++
  need_cmd make make
  need_cmd msgfmt gettext   # compiles the catalogs
}

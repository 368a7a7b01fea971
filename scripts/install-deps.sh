#!/usr/bin/env bash
# Installs everything Elvane desktop needs to build, run and test on Debian 12.
# Idempotent: packages already present are skipped quickly. Needs root (or sudo).
#   scripts/install-deps.sh [PACKAGE...]   also installs the named Debian packages
#                                          (scripts/package.sh names its packaging tools)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev clang-format
  # client core (time zones: CCTZ over the machine's tzdata)
  libcurl4-openssl-dev nlohmann-json3-dev libsimdjson-dev curl libcctz-dev tzdata
  # natural-language input
  libicu-dev libpcre2-dev libical-dev
  # desktop host
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  libsecret-1-dev libbrotli-dev brotli librsvg2-bin desktop-file-utils xdg-utils
  # local server (radicale: the CalDAV server its tests and the CalDAV demo run against;
  # xandikos: a second CalDAV server the same tests run against)
  libboost1.81-dev libsqlite3-dev libssl-dev zlib1g-dev libxml2-dev radicale xandikos
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils x11-xkb-utils xkb-data imagemagick webkit2gtk-driver dbus dbus-x11 gnome-keyring
  libx11-dev libglib2.0-bin util-linux
  # the desktop portal's frontend and a test backend for it (the GlobalShortcuts window tests)
  xdg-desktop-portal python3-dbus python3-gi
  # the suite run at other dates (scripts/any-day.sh)
  faketime
  # page runtime bundling
  nodejs
  "$@"
)
# Some machines carry a nodejs build that ships npm itself and conflicts with Debian's npm.
command -v npm >/dev/null 2>&1 || packages+=(npm)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update
  as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm packages of the page runtime (morphdom) and of the end-to-end test driver.
if [ -f "$here/package.json" ]; then
  if [ ! -d "$here/node_modules" ] || [ "$here/package.json" -nt "$here/node_modules/.stamp" ] \
     || { [ -f "$here/package-lock.json" ] && [ "$here/package-lock.json" -nt "$here/node_modules/.stamp" ]; }; then
    (cd "$here" && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
    touch "$here/node_modules/.stamp"
  fi
fi

# Register the program for elvane: links (the return from a browser sign-in). The entry points at
# the release build that scripts/run.sh makes; the system starts it with the link as its argument.
# Once the elvane package is installed its own entry, of the same name, does this: an entry in the
# user's folder would hide it, so a development entry is taken away again and none is written.
# (A link then starts the installed program, which hands it to a development window that is open.)
installed_entry() {
  local dir
  local IFS=:
  for dir in ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}; do
    [ -f "$dir/applications/elvane.desktop" ] && return 0
  done
  return 1
}

register_deep_links() {
  local apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  local entry="$apps/elvane.desktop"
  local wanted
  if installed_entry; then
    if [ -f "$entry" ] && grep -q '^Exec=.*/build/release/host/elvane %u$' "$entry"; then
      rm -f "$entry"
      command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" >/dev/null 2>&1 || true
    fi
    return 0
  fi
  wanted=$(sed -e "s|@ELVANE_PROGRAM@|$here/build/release/host/elvane|" \
               -e "s|@ELVANE_ICON@|$here/assets/icon.svg|" "$here/assets/elvane.desktop.in")
  if [ -f "$entry" ] && [ "$(cat "$entry")" = "$wanted" ]; then return 0; fi
  mkdir -p "$apps" && printf '%s\n' "$wanted" > "$entry" || return 0
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" >/dev/null 2>&1 || true
  command -v xdg-mime >/dev/null 2>&1 && xdg-mime default elvane.desktop x-scheme-handler/elvane >/dev/null 2>&1 || true
}
register_deep_links

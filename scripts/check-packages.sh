#!/usr/bin/env bash
# Tries the packages of scripts/package.sh on a fresh Debian 12: installs them into a new root made
# with debootstrap (under build/check/), with their dependencies from the machine's Debian mirror,
# and checks there that
#   - `elvane-server --help` works, and the user unit's command serves the API on loopback with its
#     data in the user's data folder (a token from `elvane-server --new-token` signs in);
#   - the installed `elvane` opens its window under Xvfb (a screenshot lands in build/check/);
#   - `xdg-mime query default x-scheme-handler/elvane` names the package's desktop entry;
#   - a second `elvane 'elvane://oauth-done?account_connected=1'` hands over to the first and ends;
#   - no installed file names the build tree;
#   - purging both packages leaves none of their files behind, and the user's data stays.
# Needs root (debootstrap, chroot, mounts). Not part of scripts/test.sh.
#   scripts/check-packages.sh           check build/package/packages/*.deb (made first if missing)
# The first run keeps a pristine root as build/check/bookworm-minbase.tar; later runs unpack it
# afresh, so every run starts from a clean system.
set -euo pipefail

user=checker
display=:77

# ------------------------------------------------------------------------------------------------
# Inside the root: the checks themselves, run by the part below as `check-packages.sh --inside STEP`.
# ------------------------------------------------------------------------------------------------
failures=0
pass() { echo "check: ok      $*"; }
fail() { echo "check: FAILED  $*" >&2; failures=$((failures + 1)); }

# Runs a command as the test user, in a clean environment. setpriv replaces itself with the
# command, so `(exec_as_user CMD) &` leaves the command's own id in $!.
exec_as_user() {
  exec setpriv --reuid="$user" --regid="$user" --init-groups env -i PATH=/usr/bin:/bin \
    HOME="/home/$user" USER="$user" LANG=C.UTF-8 XDG_RUNTIME_DIR="/tmp/runtime-$user" \
    DISPLAY="$display" ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} "$@"
}
as_user() { (exec_as_user "$@"); }

# An HTTP GET over bash's /dev/tcp (the fresh root has no HTTP client); prints the status line.
http_status() {
  local port=$1 path=$2 token=${3:-}
  as_user bash -c '
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\nConnection: close\r\n\r\n" "$2" "$3" >&3
    head -n 1 <&3' _ "$port" "$path" "$token"
}

inside_server() {
  if out=$(as_user elvane-server --help) && grep -q '^Usage: elvane-server' <<<"$out"; then
    pass "elvane-server --help"
  else
    fail "elvane-server --help"
  fi
  [ -f /usr/share/man/man1/elvane-server.1.gz ] && pass "server man page" || fail "server man page"

  # The user unit's own command line, as the user's service manager would start it.
  local unit=/usr/lib/systemd/user/elvane-server.service command
  command=$(sed -n 's/^ExecStart=//p' "$unit")
  (exec_as_user bash -c "exec $command") >/tmp/server.out 2>/tmp/server.err &
  local pid=$! port=${command##*:}
  for _ in $(seq 1 100); do
    http_status "$port" /v1/me >/dev/null 2>&1 && break
    sleep 0.1
  done
  [[ $(http_status "$port" /v1/me) == *" 401 "* ]] && pass "unit command serves on loopback" \
    || fail "unit command serves on loopback ($(cat /tmp/server.err))"
  [ -f "/home/$user/.local/share/elvane-server/elvane.db" ] && pass "server data in the user's data folder" \
    || fail "server data in the user's data folder"
  local token
  token=$(as_user elvane-server --new-token | sed -n 's/^    \([^ ]\+\)$/\1/p')
  [[ $(http_status "$port" /v1/me "$token") == *" 200 "* ]] && pass "a new token signs in to the running server" \
    || fail "a new token signs in to the running server"
  kill "$pid"
  wait "$pid" || true
}

visible_windows() { as_user xdotool search --onlyvisible --name '^Elvane$' 2>/dev/null || true; }

wait_for_window() {
  for _ in $(seq 1 600); do
    [ -n "$(visible_windows)" ] && return 0
    sleep 0.1
  done
  return 1
}

inside_desktop() {
  mkdir -p "/tmp/runtime-$user" && chown "$user" "/tmp/runtime-$user" && chmod 700 "/tmp/runtime-$user"
  if as_user systemd-analyze --user verify --man=no /usr/lib/systemd/user/elvane-server.service; then
    pass "systemd-analyze verifies the user unit"
  else
    fail "systemd-analyze verifies the user unit"
  fi

  (exec_as_user Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp) >/tmp/xvfb.log 2>&1 &
  local xvfb=$!
  for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  # A session bus, as a desktop session has one (the tray and the keyring speak over it).
  local bus
  bus=$(as_user dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
  local bus_pid=${bus##*$'\n'}

  (exec_as_user elvane) >/tmp/elvane.log 2>&1 &
  local first=$!
  if wait_for_window; then
    pass "elvane opens its window"
  else
    fail "elvane opens its window ($(tail -n 5 /tmp/elvane.log))"
  fi
  sleep 5 # let the page draw before the screenshot
  as_user xwd -root -silent -out /tmp/window.xwd || true

  local handler
  handler=$(as_user xdg-mime query default x-scheme-handler/elvane)
  [ "$handler" = elvane.desktop ] && pass "xdg-mime names elvane.desktop" \
    || fail "xdg-mime names elvane.desktop (got '$handler')"

  # Hide the window; a second start with a link must hand over to the first, which shows it again.
  local window
  window=$(visible_windows | head -n 1)
  [ -n "$window" ] && as_user xdotool windowunmap --sync "$window"
  [ -z "$(visible_windows)" ] || fail "hiding the window before the second start"
  local status=0
  as_user timeout 30 elvane 'elvane://oauth-done?account_connected=1' >/tmp/second.log 2>&1 || status=$?
  [ "$status" -eq 0 ] && pass "a second elvane with a link ends with status 0" \
    || fail "a second elvane with a link ends with status 0 (status $status: $(tail -n 3 /tmp/second.log))"
  kill -0 "$first" 2>/dev/null && pass "the first elvane keeps running" || fail "the first elvane keeps running"
  sleep 2
  local shown
  shown=$(visible_windows | wc -l)
  [ "$shown" -eq 1 ] && pass "the first window shows again, and only it" \
    || fail "the first window shows again, and only it ($shown windows)"

  # A signal ends the program as Quit does, with status 0.
  kill -TERM "$first"
  status=0
  wait "$first" || status=$?
  [ "$status" -eq 0 ] && pass "elvane ends with status 0 on SIGTERM" \
    || fail "elvane ends with status 0 on SIGTERM (status $status)"
  kill "$bus_pid" "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}

if [ "${1:-}" = --inside ]; then
  "inside_$2"
  exit "$((failures > 0))"
fi

# ------------------------------------------------------------------------------------------------
# Outside: make the root, install the packages, run the checks inside, purge, look for leftovers.
# ------------------------------------------------------------------------------------------------
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
work=$here/build/check
root=$work/root
base=$work/bookworm-minbase.tar

shopt -s nullglob
debs=(build/package/packages/elvane_*.deb build/package/packages/elvane-server_*.deb)
if [ "${#debs[@]}" -ne 2 ]; then
  bash scripts/package.sh
  debs=(build/package/packages/elvane_*.deb build/package/packages/elvane-server_*.deb)
fi
command -v debootstrap >/dev/null 2>&1 || bash scripts/install-deps.sh debootstrap

# The machine's Debian mirror: the first of its Debian sources.
debian_mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\(http[^[:space:]]*\/debian\)\/\?\([[:space:]].*\)\?$/\1/p' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\(http[^[:space:]]*\/debian\)\/\?[[:space:]].*/\2/p' \
    /etc/apt/sources.list 2>/dev/null | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

unmount_root() {
  local point
  # The programs' output inside, for a look after a failed check.
  if mountpoint -q "$root/tmp" 2>/dev/null; then
    mkdir -p "$work/logs" && cp "$root"/tmp/*.log "$root"/tmp/*.out "$root"/tmp/*.err "$work/logs/" 2>/dev/null || true
  fi
  for point in tmp dev/shm dev/pts dev proc; do
    if mountpoint -q "$root/$point" 2>/dev/null; then umount "$root/$point"; fi
  done
}
trap unmount_root EXIT

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# The checks run in a network namespace of their own: the server's port, the X display and the
# single-instance socket cannot meet anything else running on this machine.
run_inside() {
  unshare --net sh -c 'ip link set lo up && exec "$@"' _ \
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash /tmp/check-packages.sh --inside "$1"
}

# 1. A fresh root.
unmount_root
rm -rf --one-file-system "$root"
if [ ! -f "$base" ]; then
  mirror=$(debian_mirror)
  echo "check: making a Debian 12 root from $mirror (once)"
  rm -rf --one-file-system "$work/base"
  mkdir -p "$work"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log"
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$work/base"
fi
mkdir -p "$root"
tar -C "$root" -xf "$base"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The machine's Debian sources (security updates included), as a Debian 12 system has them.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list"
fi
in_root useradd --create-home --shell /bin/bash "$user"

# 2. Only the two packages, their dependencies from Debian.
cp "${debs[@]}" scripts/check-packages.sh "$root/tmp/"
chmod 644 "$root"/tmp/*.deb
in_root apt-get update -q >"$work/apt.log"
in_root sh -c 'cd /tmp && apt-get install -y -q ./elvane_*.deb ./elvane-server_*.deb' >>"$work/apt.log"
in_root dpkg-query -L elvane elvane-server | sort -u >"$work/package-files.txt"
echo "check: installed $(in_root dpkg-query -W -f='${Package} ${Version}\n' elvane elvane-server | tr '\n' ' ')"

status=0
found=$(while read -r path; do
  [ -f "$root$path" ] && grep -l -F "$here" "$root$path"
done <"$work/package-files.txt" || true)
if [ -z "$found" ]; then echo "check: ok      no installed file names the build tree"; else
  echo "check: FAILED  installed files name the build tree: $found" >&2; status=1; fi

run_inside server || status=1

# 3. The tools of the desktop checks only (not dependencies of the packages).
in_root apt-get install -y -q --no-install-recommends xvfb xauth xdotool x11-apps xdg-utils dbus-daemon systemd \
  >>"$work/apt.log"
run_inside desktop || status=1
if [ -f "$root/tmp/window.xwd" ] && command -v convert >/dev/null 2>&1; then
  convert "xwd:$root/tmp/window.xwd" "$work/window.png" && echo "check: screenshot in $work/window.png"
fi

# 4. Purge both; every file of theirs must be gone, the user's data must stay.
before=$(cd "$root/home/$user" && find . | sort)
in_root apt-get purge -y -q elvane elvane-server >>"$work/apt.log"
left=$(while read -r path; do
  if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
    # A folder may stay when it holds other files or belongs to another package too.
    [ -z "$(ls -A "$root$path")" ] && ! in_root dpkg-query -S "$path" >/dev/null 2>&1 && echo "$path"
  elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
    echo "$path"
  fi
done <"$work/package-files.txt" || true)
if [ -z "$left" ]; then echo "check: ok      purging leaves no files of the packages"; else
  echo "check: FAILED  purging left:" $left >&2; status=1; fi
after=$(cd "$root/home/$user" && find . | sort)
if [ "$before" = "$after" ] && grep -q elvane-server <<<"$after"; then
  echo "check: ok      the user's data stays ($(grep -c . <<<"$after") entries in the home folder)"
else
  echo "check: FAILED  the user's data changed on purge" >&2; status=1
fi

[ "$status" -eq 0 ] && echo "check: all checks passed" || echo "check: some checks failed" >&2
exit "$status"

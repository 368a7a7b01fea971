#!/bin/sh
# Runs a test program on a private session bus.
#   with_keyring.sh keyring PROGRAM ARGS…   with GNOME Keyring unlocked (a fresh HOME)
#   with_keyring.sh bus PROGRAM ARGS…       with the bus alone, no secret service
mode=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ "$mode" = keyring ]; then
  exec dbus-run-session -- sh -c '
    printf "elvane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    ELVANE_TEST_KEYRING=1 exec "$@"' sh "$@"
fi
exec dbus-run-session -- "$@"

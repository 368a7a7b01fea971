#!/bin/sh
# Runs a test program on a private session bus.
#   with_keyring.sh keyring PROGRAM ARGS…   with GNOME Keyring unlocked (a fresh HOME)
#   with_keyring.sh session PROGRAM ARGS…   with GNOME Keyring holding only its in-memory
#                                           "session" collection (no keyring on disk)
#   with_keyring.sh bus PROGRAM ARGS…       with the bus alone, no secret service
# The keyring daemon would outlive the bus; it is ended with the program.
mode=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
case "$mode" in
  keyring | session) ;;
  *) exec dbus-run-session -- "$@" ;;
esac
exec dbus-run-session -- sh -c '
  mode=$1
  shift
  if [ "$mode" = keyring ]; then
    printf "elvane-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  else
    gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 </dev/null &
  fi
  daemon=$!
  # In the foreground the daemon is ours to end, but it takes the bus name a moment later.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
      echo "with_keyring.sh: gnome-keyring-daemon did not start" >&2
      kill "$daemon" 2>/dev/null
      exit 1
    fi
    sleep 0.05
  done
  ELVANE_TEST_KEYRING=$mode "$@"
  status=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit "$status"' sh "$mode" "$@"

#!/usr/bin/env bash
# Builds Elvane desktop (release) and starts it against a local Elvane server.
#
# The first run starts `elvane-server --demo` with its data under the user's data
# directory (${XDG_DATA_HOME:-~/.local/share}/elvane-server): it fills in two
# weeks of sample data and prints an admin token once; paste that token into the
# window's sign-in screen. Later runs reuse the same data (the window remembers
# the token). Closing the window stops the server this command started; a server
# that was already running is left alone.
#
#   scripts/run.sh -j 4           build with 4 jobs (default: every core; ELVANE_JOBS=4 too)
#   ELVANE_SERVER_DATA=DIR        keep the server's data elsewhere
#   ELVANE_SERVER_LISTEN=H:P      listen elsewhere (default 127.0.0.1:8787)
#   ELVANE_DEMO_CALDAV=1          also start a local CalDAV server (Radicale) with a demo calendar
#                                 and link it, to see two-way sync without an account anywhere;
#                                 its data lives beside the server's, in elvane-demo-caldav
#   ELVANE_DEMO_CALDAV_LISTEN=H:P where that CalDAV server listens (default 127.0.0.1:5232)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
source scripts/job-count.sh
read_job_count run "$@"
shift "$job_args"
bash scripts/install-deps.sh

build=build/release
# Warnings stay errors in the test build (scripts/test.sh); here they must not keep a user from running.
# A configure step that fails (a half-finished part elsewhere) falls back on what an earlier run built.
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DELVANE_BUILD_TESTS=OFF \
  -DELVANE_BUILD_BENCHMARKS=OFF -DELVANE_WERROR=OFF; then
  echo "run: configuring the build failed; going on with what an earlier run built." >&2
fi
# The server first, so a half-finished part elsewhere cannot keep it from being built;
# then everything else, going on past failures.
if [ ! -f "$build/build.ninja" ]; then
  echo "run: there is no build to run; see the errors above." >&2
elif ! cmake --build "$build" -j "$jobs" --target elvane-server; then
  echo "run: the local server did not build." >&2
fi
if [ -f "$build/build.ninja" ] && ! cmake --build "$build" -j "$jobs" -- -k 0; then
  echo "run: part of the build failed; going on with what was built." >&2
fi

server_bin="$build/server/elvane-server"
window_bin="$build/host/elvane"
listen=${ELVANE_SERVER_LISTEN:-127.0.0.1:8787}
data=${ELVANE_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/elvane-server}
export ELVANE_DEFAULT_SERVER=${ELVANE_DEFAULT_SERVER:-http://$listen}
# A window pointed at another server needs no local one.
wants_local=yes
case "${ELVANE_DEFAULT_SERVER%/}" in
  "http://$listen" | "http://localhost:${listen##*:}") ;;
  *) wants_local=no ;;
esac

server_answers() {
  # Any HTTP answer (a 401 without a token) means a server is listening.
  curl -s -o /dev/null --max-time 2 "http://$listen/v1/me"
}

server_pid=
caldav_pid=
stop_server() {
  for pid in "$server_pid" "$caldav_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# The demo CalDAV server: Radicale with one user and a calendar of a few events around today.
server_args=()
start_demo_caldav() {
  local dir="${data%/}-demo-caldav" caldav_listen=${ELVANE_DEMO_CALDAV_LISTEN:-127.0.0.1:5232}
  local calendar="$dir/collections/collection-root/demo/calendar"
  if [ ! -f "$dir/users" ]; then
    mkdir -p "$calendar" && chmod 700 "$dir"
    printf 'demo:%s\n' "$(head -c 18 /dev/urandom | base64 | tr -d '/+=')" > "$dir/users"
    chmod 600 "$dir/users"
    printf '%s' '{"C:supported-calendar-component-set": "VEVENT", "D:displayname": "Demo calendar", "ICAL:calendar-color": "#81b29a", "tag": "VCALENDAR"}' \
      > "$calendar/.Radicale.props"
    local n=0 when title
    for demo_event in "tomorrow 09:30|Coffee with Sam" "2 days 14:00|Dentist" "4 days 18:00|Book club"; do
      when=${demo_event%%|*} title=${demo_event#*|} n=$((n + 1))
      printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Elvane//Demo//EN\r\nBEGIN:VEVENT\r\nUID:demo-%s@elvane\r\nDTSTAMP:%s\r\nDTSTART:%s\r\nDTEND:%s\r\nSUMMARY:%s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
        "$n" "$(date -u +%Y%m%dT%H%M%SZ)" "$(date -u -d "$when" +%Y%m%dT%H%M%SZ)" \
        "$(date -u -d "$when 45 minutes" +%Y%m%dT%H%M%SZ)" "$title" > "$calendar/demo-$n.ics"
    done
  fi
  cat > "$dir/config" <<CONFIG
[server]
hosts = $caldav_listen
[auth]
type = htpasswd
htpasswd_filename = $dir/users
htpasswd_encryption = plain
[storage]
filesystem_folder = $dir/collections
[web]
type = none
[logging]
level = warning
CONFIG
  radicale --config "$dir/config" &
  caldav_pid=$!
  for _ in $(seq 1 50); do
    curl -s -o /dev/null --max-time 1 "http://$caldav_listen/" && break
    sleep 0.1
  done
  export ELVANE_CALDAV_USERNAME=demo
  ELVANE_CALDAV_PASSWORD=$(sed -n 's/^demo://p' "$dir/users")
  export ELVANE_CALDAV_PASSWORD
  server_args=(--link-caldav "http://$caldav_listen/")
  echo "run: demo CalDAV server on http://$caldav_listen (user demo, password in $dir/users)."
}

if [ "$wants_local" = no ]; then
  echo "run: the window opens against $ELVANE_DEFAULT_SERVER; no local server is started."
elif server_answers; then
  echo "run: a server is already listening on $listen; using it."
elif [ -x "$server_bin" ]; then
  if [ ! -f "$data/elvane.db" ]; then
    echo "run: first start: the server fills $data with demo data and prints your token."
  else
    echo "run: sign in with the token the server printed on its first start (the window remembers it)."
    echo "run: lost it? In another terminal: $here/$server_bin --data \"$data\" --new-token"
  fi
  if [ "${ELVANE_DEMO_CALDAV:-}" = 1 ]; then
    if command -v radicale >/dev/null 2>&1; then start_demo_caldav; else echo "run: radicale is not installed." >&2; fi
  fi
  "$server_bin" --data "$data" --listen "$listen" --demo "${server_args[@]}" &
  server_pid=$!
  for _ in $(seq 1 100); do
    server_answers && break
    kill -0 "$server_pid" 2>/dev/null || {
      echo "run: the server did not start; if $listen is taken, choose another port with" \
        "ELVANE_SERVER_LISTEN=127.0.0.1:PORT." >&2
      exit 1
    }
    sleep 0.1
  done
else
  echo "run: the local server (server/elvane-server) is not built; the window will need another server." >&2
fi

if [ ! -x "$window_bin" ]; then
  echo "run: the desktop window (host/elvane) is not built yet; built what exists in $build." >&2
  if [ -n "$server_pid" ]; then
    echo "run: the server keeps running on http://$listen until you press Ctrl+C."
    wait "$server_pid" || true
  fi
  exit 0
fi

echo "run: opening Elvane (default server $ELVANE_DEFAULT_SERVER)."
status=0
"$window_bin" "$@" || status=$?
# The window runs once per machine: when Elvane was already open (in the tray, say), this start
# hands over to it and ends at once, and the open window still needs the server.
if [ "$status" -eq 0 ] && [ -n "$server_pid" ] && ss -xl 2>/dev/null | grep -q "app_elvane_desktop_si.sock"; then
  echo "run: Elvane was already open and took over; the server keeps running until you press Ctrl+C."
  wait "$server_pid" || true
fi
exit "$status"

#!/usr/bin/env bash
# The wall display client in action: installs what it needs, builds the client and the
# central-server simulator, starts a NATS broker on the login port 8092, the simulator
# with a demo wall of two virtual screens on two monitors and their display processes,
# shows four live panes on one screen and a tour on the other, and writes a screenshot
# of the whole desktop. Runs on the X display in DISPLAY when there is one, else on a
# headless two-monitor display of its own. Everything it started ends with it.
# Usage: scripts/demo.sh [--screenshot FILE] [--hold-s SECONDS] [--build-dir DIR]
#   --hold-s: how long the wall stays up after the screenshot (default: until Enter on
#             a terminal with the user's display, else 0).
set -euo pipefail

repo=$(cd "$(dirname "$(realpath "$0")")/.." && pwd)
screenshot="$PWD/muralon-demo.png"
hold=""
build="$repo/build-demo"
while [ $# -gt 0 ]; do
	case "$1" in
	--screenshot) screenshot=$(realpath -m "$2"); shift 2 ;;
	--hold-s) hold=$2; shift 2 ;;
	--build-dir) build=$(realpath -m "$2"); shift 2 ;;
	-h | --help) sed -n '2,11p' "$0"; exit 0 ;;
	*) echo "demo: unknown option $1" >&2; exit 2 ;;
	esac
done

say() { echo "demo: $*"; }

"$repo/scripts/setup-deps.sh"

say "building the client and the simulator in $build"
if [ ! -f "$build/build.ninja" ]; then
	cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$repo/.demo-configure.log" 2>&1 ||
		{ cat "$repo/.demo-configure.log" >&2; exit 1; }
	rm -f "$repo/.demo-configure.log"
fi
cmake --build "$build" --target Muralon centralsim >/dev/null
muralon="$build/bin/Muralon"
centralsim="$build/bin/centralsim"

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/8092") 2>/dev/null; }
if port_open; then
	echo "demo: port 8092 is in use; the display processes log in there, so it must be free" >&2
	exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/muralon-demo.XXXXXX")
nats_pid=""
sim_pid=""
own_display=""
cleanup() {
	status=$?
	set +e
	if [ -n "$sim_pid" ]; then
		echo '{"do":"stop"}' >&3 2>/dev/null
		for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
		kill -TERM "$sim_pid" 2>/dev/null
		wait "$sim_pid" 2>/dev/null
	fi
	exec 3>&- 2>/dev/null
	if [ -n "$nats_pid" ]; then
		kill -INT "$nats_pid" 2>/dev/null
		wait "$nats_pid" 2>/dev/null
	fi
	[ -n "$own_display" ] && "$repo/tests/fixtures/twomonitor/stop-two-monitor-display.sh" "$own_display" >/dev/null
	if [ $status -ne 0 ]; then
		echo "demo: failed; logs kept in $work" >&2
	else
		rm -rf "$work"
	fi
	exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The user's display, else a two-monitor display of our own.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
	say "using the X display $DISPLAY"
	[ -n "$hold" ] || { [ -t 0 ] && hold=enter || hold=0; }
else
	own_display="$work/x"
	"$repo/tests/fixtures/twomonitor/start-two-monitor-display.sh" "$own_display" >/dev/null
	DISPLAY=$(cat "$own_display/display")
	XAUTHORITY="$own_display/xauthority"
	export DISPLAY XAUTHORITY LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb
	say "no X display given: using a two-monitor test display ($DISPLAY)"
	[ -n "$hold" ] || hold=0
fi

# Two virtual screens: the first two monitors, or the halves of a single one.
mapfile -t heads < <(xdpyinfo -ext XINERAMA 2>/dev/null |
	sed -n 's/^ *head #[0-9]*: \([0-9]*\)x\([0-9]*\) @ \(-*[0-9]*\),\(-*[0-9]*\).*/\3 \4 \1 \2/p')
if [ ${#heads[@]} -eq 0 ]; then
	read -r w h < <(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p' | head -n1)
	heads=("0 0 $w $h")
fi
if [ ${#heads[@]} -ge 2 ]; then
	read -r ax ay aw ah <<<"${heads[0]}"
	read -r bx by bw bh <<<"${heads[1]}"
else
	read -r x y w h <<<"${heads[0]}"
	ax=$x; ay=$y; aw=$((w / 2)); ah=$h
	bx=$((x + w / 2)); by=$y; bw=$((w - w / 2)); bh=$h
fi
area() { echo "{\"left\": $1, \"top\": $2, \"right\": $(($1 + $3)), \"bottom\": $(($2 + $4))}"; }
camera() { echo "{\"type_\": 1, \"camera\": {\"cameraId\": {\"id\": $1}}}"; }

cat >"$work/scenario.json" <<JSON
{
  "users": [{"name": "operator", "password": "demo-only"}],
  "walls": [{"id": "demo-wall", "info": {"wallId": "demo-wall"},
    "detail": {"info": {"text1": "Demo wall", "screens": {"screens": [
      {"config": {"id": "demo-left", "name": "Left screen", "monitors": [{"area": $(area "$ax" "$ay" "$aw" "$ah")}]}},
      {"config": {"id": "demo-right", "name": "Right screen", "monitors": [{"area": $(area "$bx" "$by" "$bw" "$bh")}]}}
    ]}}}}],
  "tourPlans": {"demo-tour": {"text1": "Demo tour", "state": 1, "value1": 3000,
    "sources": [$(camera 11), $(camera 12), $(camera 13)]}}
}
JSON

mkdir -p "$work/client" "$work/run" "$work/logs"
chmod 1777 "$work/run"
export ZL_CLIENT_DIR="$work/client" ZL_RUNTIME_DIR="$work/run"

nats-server -a 127.0.0.1 -p 8092 >"$work/nats.log" 2>&1 &
nats_pid=$!
for _ in $(seq 100); do port_open && break; sleep 0.1; done
port_open || { echo "demo: nats-server did not start" >&2; exit 1; }
say "NATS broker on 127.0.0.1:8092"

mkfifo "$work/requests"
exec 3<>"$work/requests"
"$centralsim" wall --address 127.0.0.1 --port 8092 --scenario "$work/scenario.json" --muralon "$muralon" \
	--log-dir "$work/logs" <"$work/requests" >"$work/events.jsonl" 2>"$work/centralsim.log" &
sim_pid=$!

tag=0
reply=""
# Sends one request line and leaves its reply line in $reply.
request() {
	tag=$((tag + 1))
	reply=""
	echo "${1%\}},\"tag\":$tag}" >&3
	for _ in $(seq 300); do
		reply=$(grep -m1 "\"tag\":$tag[,}]" "$work/events.jsonl" || true)
		[ -n "$reply" ] && return 0
		sleep 0.1
	done
	return 1
}
# The reply's own code (the body may hold codes of its own, so it is read at the line's start).
answered() { request "$1" && [[ "$reply" =~ \"code\":0,\"command\" ]]; }

for _ in $(seq 300); do grep -q '"event":"ready"' "$work/events.jsonl" && break; sleep 0.1; done
grep -q '"event":"ready"' "$work/events.jsonl" || { echo "demo: the simulator did not come up" >&2; exit 1; }
for screen in demo-left demo-right; do
	ok=""
	for _ in $(seq 60); do
		if answered "{\"do\":\"command\",\"screen\":\"$screen\",\"command\":201,\"timeoutMs\":1000}"; then ok=1; break; fi
		sleep 0.5
	done
	[ -n "$ok" ] || { echo "demo: display $screen did not answer" >&2; exit 1; }
done
say "both display processes logged in and serve their wall commands"

answered "{\"do\":\"command\",\"screen\":\"demo-left\",\"command\":200,\"body\":{\"type\":\"ZLProtoMuralonLivePlayInfos\",\"sources\":[$(camera 1),$(camera 2),$(camera 3),$(camera 4)]}}" ||
	{ echo "demo: the layout was refused" >&2; exit 1; }
answered "{\"do\":\"command\",\"screen\":\"demo-right\",\"command\":200,\"body\":{\"type\":\"ZLProtoMuralonLivePlayInfos\",\"sources\":[{\"type_\":4,\"stringId\":{\"id\":\"demo-tour\"}}]}}" ||
	{ echo "demo: the tour was refused" >&2; exit 1; }
say "four live panes on the left screen, a tour on the right screen"

sleep 2
import -window root "$screenshot"
say "screenshot of the whole desktop: $screenshot"

if [ "$hold" = enter ]; then
	read -r -p "demo: press Enter to stop the wall " _
elif [ "$hold" != 0 ]; then
	sleep "$hold"
fi
say "stopping"

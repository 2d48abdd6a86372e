#!/usr/bin/env bash
# Syncthing (Debian's 1.19) through the steps of indexed_sync_bench, for the figures beside ours
# in README.md: the source device scans FOLDER, then a second device with an empty folder joins
# and the time until it holds everything is taken; then, with --rename DIR, DIR is renamed on
# the source and the time until the second device shows the new name is taken. Both devices
# listen on the loopback only, with discovery, relays and NAT off; fsync stays on (Syncthing's
# default). Every wait is bounded (ST_LIMIT seconds, 900 by default).
#
# Usage: syncthing_bench.sh FOLDER [--rename DIR]   (FOLDER: a copy that the run may change)
set -euo pipefail

folder=$(realpath "$1")
rename=""
[ "${2:-}" = "--rename" ] && rename="$3"
limit=${ST_LIMIT:-900}
work=$(mktemp -d /tmp/syncthing-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

declare -A id gui peer key
for side in a b; do
  STNODEFAULTFOLDER=1 syncthing generate --home="$work/$side" >/dev/null 2>&1
  id[$side]=$(syncthing serve --home="$work/$side" --device-id)
  gui[$side]=$(free_port)
  peer[$side]=$(free_port)
done
mkdir -p "$work/target"

# One folder shared by both devices; each knows the other at its loopback address only.
configure() {
  local side=$1 path=$2 type=$3
  python3 - "$work/$side/config.xml" "$side" "$path" "$type" "${id[a]}" "${id[b]}" \
    "${gui[$side]}" "${peer[a]}" "${peer[b]}" <<'EOF'
import sys, xml.etree.ElementTree as ET
conf, side, path, kind, ida, idb, gui, pa, pb = sys.argv[1:]
tree = ET.parse(conf)
root = tree.getroot()
for d in root.findall("device"):
    root.remove(d)
for dev, port in ((ida, pa), (idb, pb)):
    d = ET.SubElement(root, "device", id=dev, name=dev[:7], compression="never")
    ET.SubElement(d, "address").text = "tcp://127.0.0.1:" + port
root.find("gui/address").text = "127.0.0.1:" + gui
options = root.find("options")
settings = {
    "listenAddress": "tcp://127.0.0.1:" + (pa if side == "a" else pb),
    "globalAnnounceEnabled": "false", "localAnnounceEnabled": "false",
    "relaysEnabled": "false", "natEnabled": "false", "urAccepted": "-1",
    "crashReportingEnabled": "false", "autoUpgradeIntervalH": "0",
    "startBrowser": "false", "setLowPriority": "false",
}
for name, value in settings.items():
    options.find(name).text = value
f = ET.SubElement(root, "folder", id="bench", label="bench", path=path, type=kind,
                  rescanIntervalS="3600", fsWatcherEnabled="false", ignorePerms="false",
                  autoNormalize="true")
for dev in (ida, idb):
    ET.SubElement(f, "device", id=dev)
ET.SubElement(f, "disableFsync").text = "false"
tree.write(conf)
EOF
  key[$side]=$(python3 -c 'import sys,xml.etree.ElementTree as E; print(E.parse(sys.argv[1]).find("gui/apikey").text)' "$work/$side/config.xml")
}
configure a "$folder" sendreceive
configure b "$work/target" sendreceive

start() {
  syncthing serve --home="$work/$1" --no-browser --no-restart --logflags=0 >"$work/$1.log" 2>&1 &
  pids+=($!)
}
status() {
  curl -fsS -H "X-API-Key: ${key[$1]}" "http://127.0.0.1:${gui[$1]}/rest/db/status?folder=bench" 2>/dev/null || true
}
field() { python3 -c 'import sys,json; d=json.loads(sys.stdin.read() or "{}"); print(d.get(sys.argv[1], ""))' "$1"; }
# Waits until the status of a side passes the check, at most `limit` seconds.
wait_for() {
  local side=$1 check=$2 deadline=$((SECONDS + limit))
  while [ $SECONDS -lt $deadline ]; do
    if status "$side" | python3 -c "import sys,json; d=json.loads(sys.stdin.read() or '{}'); sys.exit(0 if d and ($check) else 1)"; then
      return 0
    fi
    sleep 0.1
  done
  echo "timed out after ${limit} s" >&2
  return 1
}
now() { date +%s.%N; }

files=$(find "$folder" -type f | wc -l)
start a
t0=$(now)
wait_for a "d['state'] == 'idle' and d['localFiles'] == $files"
echo "source scan             $(echo "$(now) - $t0" | bc) s ($files files)"

start b
t0=$(now)
wait_for b "d['state'] == 'idle' and d['localFiles'] == $files and d['needFiles'] == 0"
initial=$(echo "$(now) - $t0" | bc)
bytes=$(status b | field localBytes)
echo "initial sync            $initial s, $(echo "$bytes / $initial / 1000000" | bc) MB/s"

if [ -n "$rename" ]; then
  mv "$folder/$rename" "$folder/$rename-renamed"
  t0=$(now)
  curl -fsS -X POST -H "X-API-Key: ${key[a]}" "http://127.0.0.1:${gui[a]}/rest/db/scan?folder=bench"
  deadline=$((SECONDS + limit))
  until [ -d "$work/target/$rename-renamed" ] && [ ! -e "$work/target/$rename" ] &&
    [ "$(find "$work/target/$rename-renamed" -type f | wc -l)" = "$(find "$folder/$rename-renamed" -type f | wc -l)" ]; do
    [ $SECONDS -lt $deadline ] || { echo "rename timed out" >&2; break; }
    sleep 0.05
  done
  echo "rename                  $(echo "$(now) - $t0" | bc) s"
  mv "$folder/$rename-renamed" "$folder/$rename"
fi
echo "load average            $(cut -d' ' -f1-3 /proc/loadavg)"

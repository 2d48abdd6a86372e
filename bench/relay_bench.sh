#!/usr/bin/env bash
# Remote access through the relay host's stand-in on the loopback, with TLS:
#   bench/relay_bench.sh [build/rel]
# 1 GiB up and down through the relay with curl (throughput, bytes compared, and the peak
# resident size of the process that runs the WebDAV server and the agent), then 1,000 small
# PROPFINDs over one kept connection, relayed and direct (median of each). The stand-in relay
# runs in a process of its own. Figures go to bench/README.md.
set -euo pipefail
build=${1:-build/rel}
work=$(mktemp -d /dev/shm/relay-bench.XXXXXX)
trap 'kill $agent $host 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/data"
user=bench
pass=bench-pass
size=1073741824
head -c $size /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00 -iv 00 2>/dev/null \
  | head -c $size > "$work/source.bin"
echo small > "$work/data/small.txt"

"$build/bench/relay_host_serve" "$work/ca.pem" > "$work/host.out" &
host=$!
until grep -q relay "$work/host.out" 2>/dev/null; do sleep 0.1; done
relay=$(awk '{print $2}' "$work/host.out")
"$build/bench/relay_serve" "$work/data" $user $pass "$relay" "$work/ca.pem" > "$work/agent.out" &
agent=$!
until grep -q port "$work/agent.out" 2>/dev/null; do sleep 0.1; done
port=$(awk '{print $2}' "$work/agent.out")
sleep 1
public="https://$relay/fs/bench/d1"
direct="http://127.0.0.1:$port"
fetch=(curl -s -f -u "$user:$pass" --cacert "$work/ca.pem")

rate() { awk -v b=$size -v s="$1" 'BEGIN { printf "%.0f MB/s (%.2f s)", b / 1e6 / s, s }'; }
source "$(dirname "$0")/timed.sh"

up=$(timed "${fetch[@]}" -T "$work/source.bin" "$public/big.bin")
cmp "$work/source.bin" "$work/data/big.bin"
echo "upload through the relay:   $(rate "$up")"
down=$(timed "${fetch[@]}" -o "$work/back.bin" "$public/big.bin")
cmp "$work/source.bin" "$work/back.bin"
rm -f "$work/back.bin"
echo "download through the relay: $(rate "$down")"
echo "peak resident size of the server and agent process: $(awk '/VmHWM/ { print $2, $3 }' /proc/$agent/status)"

median() {
  local base=$1
  : > "$work/urls"
  for _ in $(seq 1000); do echo "url = \"$base/small.txt\"" >> "$work/urls"; done
  "${fetch[@]}" -X PROPFIND -H 'Depth: 0' -K "$work/urls" -o /dev/null \
    -w '%{stderr}%{time_total}\n' > /dev/null 2> "$work/times"
  sort -n "$work/times" | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] * 1000 }'
}
relayed=$(median "$public")
plain=$(median "$direct")
echo "PROPFIND median: relayed $relayed ms, direct $plain ms, added $(awk -v a="$relayed" -v b="$plain" 'BEGIN { printf "%.3f", a - b }') ms"

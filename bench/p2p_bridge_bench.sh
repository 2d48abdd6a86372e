#!/usr/bin/env bash
# A peer bridge over a WebRTC data channel between two network namespaces joined by a veth
# pair (as root):
#   bench/p2p_bridge_bench.sh [build/rel]
# The answering side serves a folder in /dev/shm over WebDAV; the offering side's bridge takes
# a 256 MiB download and a 256 MiB upload with curl (bytes compared after each). Printed:
# throughput, CPU time per MB of each bridge process, and how far each one's resident size
# grew over its size before the transfers (VmHWM − VmRSS). Figures go to bench/README.md.
set -euo pipefail
build=${1:-build/rel}
work=$(mktemp -d /dev/shm/p2p-bench.XXXXXX)
ns1=p2pbench1-$$
ns2=p2pbench2-$$
cleanup() {
  kill $offer $answer 2>/dev/null || true
  wait 2>/dev/null || true
  ip netns del $ns1 2>/dev/null || true
  ip netns del $ns2 2>/dev/null || true
  rm -rf "$work"
}
offer=""
answer=""
trap cleanup EXIT
size=268435456
user=bench
pass=bench-pass
mkdir -p "$work/data"
head -c $size /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00 -iv 00 2>/dev/null \
  | head -c $size > "$work/data/big.bin"
cp "$work/data/big.bin" "$work/source.bin"

ip netns add $ns1
ip netns add $ns2
ip link add p2pb1 netns $ns1 type veth peer name p2pb2 netns $ns2
ip -n $ns1 addr add 10.77.0.1/24 dev p2pb1
ip -n $ns2 addr add 10.77.0.2/24 dev p2pb2
for ns in $ns1 $ns2; do ip -n $ns link set lo up; done
ip -n $ns1 link set p2pb1 up
ip -n $ns2 link set p2pb2 up
# The kernel reports a new link's carrier up to a second late, and libnice gathers nothing on a
# link without one: wait for it.
for ns in $ns1 $ns2; do
  for _ in $(seq 100); do
    ip -n $ns -o link show | grep -v LOOPBACK | grep -qv "state UP" || break
    sleep 0.05
  done
done

mkfifo "$work/to-offer" "$work/to-answer"
ip netns exec $ns2 "$build/bench/p2p_bridge_serve" answer "$work/to-answer" "$work/to-offer" \
  "$work/data" $user $pass > "$work/answer.out" 2> "$work/answer.err" &
answer=$!
ip netns exec $ns1 "$build/bench/p2p_bridge_serve" offer "$work/to-offer" "$work/to-answer" \
  > "$work/offer.out" 2> "$work/offer.err" &
offer=$!
for _ in $(seq 300); do grep -q bridge "$work/offer.out" 2>/dev/null && break; sleep 0.1; done
bridge=$(awk '/bridge/ { print $2 }' "$work/offer.out")
[ -n "$bridge" ] && [ "$bridge" != none ] || { cat "$work"/*.err; exit 1; }
sleep 1

cpu() { awk '{ print $14 + $15 }' /proc/$1/stat; }
rss() { awk -v k="$2" '$1 == k":" { print $2 }' /proc/$1/status; }
source "$(dirname "$0")/timed.sh"
ticks=$(getconf CLK_TCK)
report() {
  local what=$1 seconds=$2 before_offer=$3 before_answer=$4
  awk -v b=$size -v s="$seconds" -v w="$what" 'BEGIN { printf "%s: %.0f MB/s (%.2f s)\n", w, b / 1e6 / s, s }'
  for side in offer answer; do
    local pid=${!side} before
    [ $side = offer ] && before=$before_offer || before=$before_answer
    awk -v t=$(( $(cpu $pid) - before )) -v hz=$ticks -v b=$size -v side=$side \
      'BEGIN { printf "  %s side CPU: %.2f ms per MB\n", side, t * 1000 / hz / (b / 1e6) }'
  done
}

base_offer=$(rss $offer VmRSS)
base_answer=$(rss $answer VmRSS)
fetch=(ip netns exec $ns1 curl -s -f -u "$user:$pass")

c1=$(cpu $offer); c2=$(cpu $answer)
down=$(timed "${fetch[@]}" -o "$work/back.bin" "http://$bridge/big.bin")
cmp "$work/source.bin" "$work/back.bin"
rm -f "$work/back.bin"
report "256 MiB download over the bridge" "$down" $c1 $c2

c1=$(cpu $offer); c2=$(cpu $answer)
up=$(timed "${fetch[@]}" -T "$work/source.bin" "http://$bridge/up.bin")
cmp "$work/source.bin" "$work/data/up.bin"
report "256 MiB upload over the bridge" "$up" $c1 $c2

for side in offer answer; do
  pid=${!side}
  base=$([ $side = offer ] && echo $base_offer || echo $base_answer)
  echo "$side side resident size: $(( base / 1024 )) MiB before, grew by $(( ($(rss $pid VmHWM) - base) / 1024 )) MiB at most"
done

#!/usr/bin/env bash
# The WebDAV server's own GET forms, on files in memory (/dev/shm):
#   bench/webdav_ext_bench.sh [build/rel]
# - archive of gen-tree.py's small tree (50,000 files) beside `bsdtar -a -cf` of the same folder,
#   and of a 1 GiB folder, which must unpack with bsdtar and unzip to the same bytes;
# - 1,000 thumbnails of a 4000 x 3000 JPEG, 8 at a time;
# - the JSON listing of a folder of 10,000 entries.
# Each line gives the figure and the server's peak resident size so far. Figures go to README.md.
set -euo pipefail
build=${1:-build/rel}
serve=$build/bench/webdav_serve
work=$(mktemp -d /dev/shm/webdav-ext-bench.XXXXXX)
trap 'kill $ours 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/tmp"
user=bench
pass=bench-pass

python3 /work/shared/bench-data/gen-tree.py "$work/data/tree" --small-only
mkdir -p "$work/data/gig"
head -c 1073741824 /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00 -iv 00 2>/dev/null \
  | split -b 67108864 - "$work/data/gig/part-"
mkdir -p "$work/data/photos"
convert -size 4000x3000 plasma: -quality 90 "$work/data/photos/p0000.jpg"
for i in $(seq 1 999); do cp "$work/data/photos/p0000.jpg" "$work/data/photos/p$(printf %04d "$i").jpg"; done
mkdir -p "$work/data/wide"
(cd "$work/data/wide" && seq -f 'entry-%05g' 1 10000 | xargs touch)

# The archives' temporary folders go to memory too, and are counted afterwards.
TMPDIR=$work/tmp "$serve" "$work/data" "$user" "$pass" > "$work/ours.port" &
ours=$!
sleep 0.5
port=$(awk '{print $2}' "$work/ours.port")
base=http://127.0.0.1:$port
rss() { awk '/VmHWM/ {print $2, $3}' /proc/$ours/status; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

curl -s -u "$user:$pass" -o "$work/tree.zip" -w 'archive of 50,000 files: first byte %{time_starttransfer} s, end %{time_total} s, %{size_download} bytes\n' "$base/tree/small/?zip=1"
echo "  peak resident size: $(rss)"
start=$(date +%s.%N)
(cd "$work/data/tree/small" && bsdtar -a -cf "$work/bsdtar.zip" .)
echo "bsdtar -a -cf of the same folder: $(echo "$(date +%s.%N) - $start" | bc) s, $(stat -c %s "$work/bsdtar.zip") bytes"
rm -f "$work/tree.zip" "$work/bsdtar.zip"

curl -s -u "$user:$pass" -o "$work/gig.zip" -w 'archive of 1 GiB: first byte %{time_starttransfer} s, end %{time_total} s\n' "$base/gig/?zip=1"
echo "  peak resident size: $(rss)"
for tool in bsdtar unzip; do
  mkdir -p "$work/out-$tool"
  if [ $tool = bsdtar ]; then bsdtar -xf "$work/gig.zip" -C "$work/out-$tool"; else unzip -q "$work/gig.zip" -d "$work/out-$tool"; fi
  diff -r "$work/data/gig" "$work/out-$tool" > /dev/null && echo "  $tool: same bytes" || echo "  $tool: DIFFERENT"
  rm -rf "$work/out-$tool"
done
echo "  temporary folders left: $(ls "$work/tmp" | wc -l)"
rm -f "$work/gig.zip"

first=$(curl -s -u "$user:$pass" -o /dev/null -w '%{time_total}' "$base/photos/p0000.jpg?thumb=1")
echo "first thumbnail: $first s"
start=$(date +%s.%N)
seq -f "$base/photos/p%04g.jpg?thumb=1" 0 999 \
  | xargs -P 8 -I{} curl -s -u "$user:$pass" -o /dev/null {}
elapsed=$(echo "$(date +%s.%N) - $start" | bc)
echo "1,000 thumbnails, 8 at a time: $elapsed s, $(echo "1000 / $elapsed" | bc -l | cut -c1-5) per second"
echo "  peak resident size: $(rss)"

for i in $(seq 21); do
  curl -s -u "$user:$pass" -o /dev/null -w '%{time_total}\n' "$base/wide/?json=1"
done | sort -g | awk '{a[NR]=$1} END {print "listing of 10,000 entries (median of 21): " a[11] " s"}'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

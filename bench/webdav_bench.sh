#!/usr/bin/env bash
# The WebDAV server beside nginx with its WebDAV module, in one run on the same files:
#   bench/webdav_bench.sh [build/rel]
# Both serve a folder in memory (/dev/shm) so that the disk does not decide; nginx runs one
# worker process, as the server runs on the loop's one thread. Figures go to bench/README.md.
set -euo pipefail
build=${1:-build/rel}
serve=$build/bench/webdav_serve
load=$build/bench/webdav_load
work=$(mktemp -d /dev/shm/webdav-bench.XXXXXX)
trap 'kill $ours $theirs 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/nginx/body"
user=bench
pass=bench-pass
auth=$(printf '%s:%s' "$user" "$pass" | base64)

head -c 1073741824 /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00 -iv 00 2>/dev/null \
  | head -c 1073741824 > "$work/source.bin"
cp "$work/source.bin" "$work/data/big.bin"
head -c 4096 "$work/source.bin" > "$work/data/small.bin"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

"$serve" "$work/data" "$user" "$pass" > "$work/ours.port" &
ours=$!
sleep 0.5
our_port=$(awk '{print $2}' "$work/ours.port")

their_port=$(free_port)
printf '%s:{PLAIN}%s\n' "$user" "$pass" > "$work/nginx/htpasswd"
cat > "$work/nginx/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;
user root;
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/body;
  fastcgi_temp_path $work/nginx/body;
  uwsgi_temp_path $work/nginx/body;
  scgi_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$their_port;
    root $work/data;
    client_max_body_size 0;
    dav_methods PUT DELETE MKCOL MOVE;
    dav_ext_methods PROPFIND OPTIONS;
    create_full_put_path on;
    auth_basic "bench";
    auth_basic_user_file $work/nginx/htpasswd;
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
theirs=$!
sleep 0.5

best() { sort -g | tail -1; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {
  local name=$1 port=$2
  local get put puts propfind wrk
  get=$(for i in 1 2 3; do curl -s -u "$user:$pass" -o /dev/null -w '%{speed_download}\n' \
    "http://127.0.0.1:$port/big.bin"; done | best)
  put=$(for i in 1 2 3; do curl -s -u "$user:$pass" -T "$work/source.bin" -w '%{speed_upload}\n' \
    "http://127.0.0.1:$port/up-$name.bin"; done | best)
  rm -f "$work/data/up-$name.bin"
  puts=$(for i in 1 2 3; do rm -rf "$work/data/many-$name"; mkdir "$work/data/many-$name"
    "$load" puts "$port" "$auth" "/many-$name/" 2000 8 4096; done | median)
  propfind=$("$load" propfind "$port" "$auth" "/many-$name/" 21)
  wrk=$(wrk -t4 -c8 -d5s -H "Authorization: Basic $auth" "http://127.0.0.1:$port/small.bin" \
    | awk '/Requests\/sec/ {print $2}')
  printf '%s | %.0f MB/s | %.0f MB/s | %s ms | %s ms | %s req/s\n' "$name" \
    "$(echo "$get / 1000000" | bc -l)" "$(echo "$put / 1000000" | bc -l)" "$puts" "$propfind" "$wrk"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "server | GET 1 GiB | PUT 1 GiB | 2,000 PUTs of 4 KiB, 8 parallel | PROPFIND Depth 1 of them | wrk GET 4 KiB, 8 connections"
measure ours "$our_port"
measure nginx "$their_port"

# Resident memory of our server through a 2 GiB upload and download.
head -c 2147483648 /dev/zero | curl -s -u "$user:$pass" -T - "http://127.0.0.1:$our_port/two.bin"
curl -s -u "$user:$pass" -o /dev/null "http://127.0.0.1:$our_port/two.bin"
echo "our server's peak resident size after every step and a 2 GiB PUT and GET:" \
  "$(awk '/VmHWM/ {print $2, $3}' /proc/$ours/status)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Load run of the HTTP layer against nginx, one request per connection.
#
#   bench/http_load.sh [echo|dravik|pages]     (default: echo)
#
# echo, dravik: starts the echo test server (or ./dravik) on one loopback
# port and nginx (a temporary configuration, keepalive off, a 450-byte static
# file) on another, drives each with wrk at 64 concurrent connections sending
# "Connection: close", and prints requests/s, p50 and p99 latency, the ratio
# of the two rates, and the server's memory after its run.
#
# pages: the pages of ./dravik against nginx serving the very same bytes.
# One server (in a scratch working folder, without log files) is filled by
# bench/populate.py; for each target the page is fetched once and written to
# a file that nginx serves, then dravik and nginx are driven one after the
# other, ROUNDS times. Targets: "/" with 100 games, "/hra" of a game of 500
# rounds (game 1), "/" with 1,000 games. For each run it prints requests/s,
# the ratio, the CPU time per request of the server under test (user +
# system, from /proc) and, for dravik, its peak resident size during that
# run (VmHWM, reset before the run).
#
# Installs wrk and nginx from Debian's packages when they are missing.
# Environment: BUILD (build folder, default "build"), DURATION (seconds per
# run, default 10), THREADS (wrk threads, default 4), ROUNDS (pages: pairs of
# runs per target, default 2), DRAVIK (pages: the program, default ./dravik).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-echo}
build=${BUILD:-build}
duration=${DURATION:-10}
threads=${THREADS:-4}
connections=64

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${need[@]}"
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_port() {
  for _ in $(seq 1 500); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.01
  done
  echo "port $1 did not open" >&2
  return 1
}

tmp=$(mktemp -d /tmp/http-load-XXXXXX)
chmod 755 "$tmp"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The server under test.
server_port=$(free_port)
case "$target" in
  echo)
    binary="$build/echo_server"
    [ -x "$binary" ] || { echo "missing $binary: build the target echo_server first" >&2; exit 1; }
    "$binary" "$server_port" 2>"$tmp/server.err" &
    server_pid=$!
    pids+=($!)
    # The echoed parameter makes a body of about the size of nginx's file.
    path="/bench?text=$(head -c 430 /dev/zero | tr '\0' 'x')"
    ;;
  dravik)
    [ -x ./dravik ] || { echo "missing ./dravik: build it first" >&2; exit 1; }
    ./dravik "$server_port" 2>"$tmp/server.err" &
    server_pid=$!
    pids+=($!)
    path="/"
    ;;
  pages)
    dravik=$(realpath "${DRAVIK:-./dravik}")
    [ -x "$dravik" ] || { echo "missing $dravik: build it first" >&2; exit 1; }
    # A working folder of its own: the project's maps, and a plain file named
    # "logy" so that no game writes a log file.
    mkdir -p "$tmp/run"
    cp -r mapy "$tmp/run/mapy"
    : >"$tmp/run/logy"
    (cd "$tmp/run" && exec "$dravik" "$server_port" 2>"$tmp/server.err") &
    server_pid=$!
    pids+=($!)
    ;;
  *)
    echo "usage: $0 [echo|dravik|pages]" >&2
    exit 2
    ;;
esac

# nginx with its own configuration, everything inside the temporary folder.
nginx_port=$(free_port)
mkdir -p "$tmp/www" "$tmp/nginx"
chmod 755 "$tmp/www"
head -c 450 /dev/zero | tr '\0' 'x' >"$tmp/www/file.txt"
cat >"$tmp/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $tmp/www;
  }
}
EOF
"$nginx_bin" -c "$tmp/nginx.conf" -e "$tmp/nginx/error.log" &
nginx_pid=$!
pids+=($!)

wait_port "$server_port"
wait_port "$nginx_port"

# Runs wrk and prints "requests/s p50 p99".
drive() {
  local url=$1 out
  out=$(wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -H "Connection: close" "$url")
  echo "$out" >"$tmp/last-wrk.txt"
  local rate p50 p99 errors
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  echo "$rate $p50 $p99 ${errors:-}"
}

# CPU time (user + system) of a process and its children threads, in clock ticks.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# CPU ticks of nginx: the master and its worker processes.
nginx_ticks() {
  local total=0 pid
  for pid in $nginx_pid $(pgrep -P "$nginx_pid"); do
    total=$((total + $(cpu_ticks "$pid")))
  done
  echo "$total"
}

# Runs wrk on one URL and prints "requests/s requests errors cpu-us/request",
# the CPU measured by the function named in $2.
drive_cpu() {
  local url=$1 ticks_of=$2 before after out rate count errors
  before=$($ticks_of)
  out=$(wrk -t"$threads" -c"$connections" -d"${duration}s" -H "Connection: close" "$url")
  after=$($ticks_of)
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  count=$(awk '/requests in/ {print $1}' <<<"$out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr -s ' \n' ' ')
  awk -v r="$rate" -v n="$count" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v e="${errors:-}" \
    'BEGIN { printf "%s %s %.1f %s\n", r, n, (n > 0 ? t * 1e6 / hz / n : 0), e }'
}

if [ "$target" = pages ]; then
  rounds=${ROUNDS:-2}
  wait_port "$server_port"
  wait_port "$nginx_port"
  server_ticks() { cpu_ticks "$server_pid"; }
  echo "wrk: $threads threads, $connections connections, ${duration}s each, one request per connection;" \
    "dravik and nginx alternate, $rounds pairs per target"
  printf '%-22s %9s %11s %11s %6s %12s %12s %10s\n' target "page KB" "dravik r/s" "nginx r/s" ratio \
    "dravik us/rq" "nginx us/rq" "VmHWM MiB"
  measure() {  # name path
    local name=$1 path=$2 size i d n hwm
    curl -sf "http://127.0.0.1:$server_port$path" -o "$tmp/www/page.html"
    size=$(stat -c %s "$tmp/www/page.html")
    for i in $(seq 1 "$rounds"); do
      echo 5 >"/proc/$server_pid/clear_refs"  # restart the peak from the current size
      read -r d_rate d_count d_cpu d_err <<<"$(drive_cpu "http://127.0.0.1:$server_port$path" server_ticks)"
      hwm=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$server_pid/status")
      read -r n_rate n_count n_cpu n_err <<<"$(drive_cpu "http://127.0.0.1:$nginx_port/page.html" nginx_ticks)"
      printf '%-22s %9.1f %11s %11s %6.2f %12s %12s %10s %s\n' "$name" "$(awk -v s="$size" 'BEGIN{print s/1024}')" \
        "$d_rate" "$n_rate" "$(awk -v a="$d_rate" -v b="$n_rate" 'BEGIN { print a / b }')" "$d_cpu" "$n_cpu" "$hwm" \
        "${d_err:-}${n_err:+ nginx: $n_err}"
    done
  }
  python3 bench/populate.py "$server_port" 1 500 >/dev/null
  python3 bench/populate.py "$server_port" 99 >/dev/null
  measure "/ (100 games)" /
  measure "/hra (500 rounds)" "/hra?id=1"
  python3 bench/populate.py "$server_port" 900 >/dev/null
  measure "/ (1000 games)" /
  awk '/^(VmHWM|VmRSS|Threads):/ { printf "%s %s %s  ", $1, $2, $3 } END { print "" }' "/proc/$server_pid/status"
  if [ -s "$tmp/server.err" ]; then
    echo "standard error of dravik (first lines):"
    head -5 "$tmp/server.err"
  fi
  exit 0
fi

echo "wrk: $threads threads, $connections connections, ${duration}s each, one request per connection"
read -r s_rate s_p50 s_p99 s_err <<<"$(drive "http://127.0.0.1:$server_port$path")" || true
read -r n_rate n_p50 n_p99 n_err <<<"$(drive "http://127.0.0.1:$nginx_port/file.txt")" || true
printf '%-8s %12s %10s %10s  %s\n' "server" "requests/s" "p50" "p99" "errors"
printf '%-8s %12s %10s %10s  %s\n' "$target" "$s_rate" "$s_p50" "$s_p99" "${s_err:-}"
printf '%-8s %12s %10s %10s  %s\n' "nginx" "$n_rate" "$n_p50" "$n_p99" "${n_err:-}"
awk -v a="$s_rate" -v b="$n_rate" 'BEGIN { printf "ratio %s/nginx: %.2f\n", "'"$target"'", a / b }'
# Memory of the server under test after its run: peak and current resident
# size, and its threads (the connection threads still idle in the pool).
awk '/^(VmHWM|VmRSS|Threads):/ { printf "%s %s %s  ", $1, $2, $3 } END { print "" }' "/proc/$server_pid/status"
if [ -s "$tmp/server.err" ]; then
  echo "standard error of $target (first lines):"
  head -5 "$tmp/server.err"
fi

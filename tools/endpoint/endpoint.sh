#!/usr/bin/env bash
# Starts and stops the test programs' HTTP endpoint (endpoint.py) detached.
#
#   endpoint.sh start DIR [PORT]   start it on 127.0.0.1:PORT (default 0: a free
#                                  port) with its files in DIR, print the port
#   endpoint.sh stop DIR           stop it and remove DIR/pid and DIR/port
#
# start returns once DIR/port exists (at most 5 s) and fails loudly when the
# endpoint does not come up, e.g. because PORT is taken. When DIR/pid already
# names a live endpoint, start only prints its port. The endpoint runs in a
# session of its own with no descriptor of the caller's open, so it never
# holds a caller's pipe; its output goes to DIR/endpoint.log.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
  echo "usage: endpoint.sh start DIR [PORT] | endpoint.sh stop DIR" >&2
  exit 2
}

# True while process $1 exists and has not ended (a zombie has ended).
alive() {
  local stat
  kill -0 "$1" 2>/dev/null || return 1
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Prints the PID in $1/pid when it is a live endpoint.
live_endpoint() {
  local pid
  pid=$(cat "$1/pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  alive "$pid" || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'endpoint\.py$' || return 1
  echo "$pid"
}

# Waits up to 5 s for $1/port while process $2 lives; prints the port.
wait_for_port() {
  local i
  for ((i = 0; i < 100; i++)); do
    if [ -s "$1/port" ]; then
      cat "$1/port"
      return 0
    fi
    alive "$2" || return 1
    sleep 0.05
  done
  return 1
}

start() {
  local dir=$1 port=$2 pid log offset child rc
  if ! [[ $port =~ ^[0-9]{1,5}$ ]] || ((10#$port > 65535)); then
    echo "endpoint.sh: bad port '$port'" >&2
    exit 2
  fi
  port=$((10#$port))
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if pid=$(live_endpoint "$dir"); then
    wait_for_port "$dir" "$pid" && return 0
    echo "endpoint.sh: the endpoint $pid in $dir runs but wrote no port" >&2
    exit 1
  fi
  rm -f "$dir/pid" "$dir/port"
  log=$dir/endpoint.log
  offset=$(stat -c %s "$log" 2>/dev/null || echo 0)
  (
    # Close every descriptor but the three standard ones, which go nowhere
    # the caller could be waiting on.
    for fd in /proc/self/fd/*; do
      fd=${fd##*/}
      ((fd > 2)) && eval "exec $fd>&-" 2>/dev/null || true
    done
    exec setsid -w python3 "$here/endpoint.py" --dir "$dir" --port "$port" \
      </dev/null >>"$log" 2>&1
  ) &
  child=$!
  wait_for_port "$dir" "$child" && return 0

  if alive "$child"; then
    kill -KILL "$child" 2>/dev/null || true
    pid=$(cat "$dir/pid" 2>/dev/null || true)
    [[ $pid =~ ^[0-9]+$ ]] && kill -KILL "$pid" 2>/dev/null || true
    echo "endpoint.sh: the endpoint in $dir wrote no port within 5 s" >&2
  else
    rc=0
    wait "$child" || rc=$?
    if ((rc == 3 && port != 0)); then
      echo "endpoint.sh: port $port is in use" >&2
    else
      echo "endpoint.sh: the endpoint in $dir ended at start (exit status $rc)" >&2
    fi
  fi
  echo "endpoint.sh: its log says:" >&2
  tail -c +$((offset + 1)) "$log" 2>/dev/null | sed 's/^/  /' >&2 || true
  exit 1
}

stop() {
  local dir=$1 pid i
  if pid=$(live_endpoint "$dir"); then
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      alive "$pid" || break
      sleep 0.05
    done
    if alive "$pid"; then
      echo "endpoint.sh: the endpoint $pid did not end on SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      for ((i = 0; i < 40; i++)); do
        alive "$pid" || break
        sleep 0.05
      done
    fi
  fi
  rm -f "$dir/pid" "$dir/port"
}

case "${1:-}" in
  start)
    if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
    start "$2" "${3:-0}"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop "$2"
    ;;
  *) usage ;;
esac

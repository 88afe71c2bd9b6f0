#!/usr/bin/env bash
# The Wine test harness: a private prefix per build tree, an Xvfb display, a
# sandbox around Wine 10 and a persistent wineserver inside it, and the
# wrapper that runs Windows programs there. One harness serves both builds:
# the 64-bit Wine of the root runs the x86_64 programs natively and the i686
# ones through its WoW64 mode.
#
#   harness.sh prefix BUILD           make the prefix (once; reused afterwards)
#   harness.sh start BUILD            start Xvfb, the sandbox and the wineserver, detached
#   harness.sh stop BUILD             stop them; everything left running inside ends
#   harness.sh run BUILD EXE [ARGS]   copy EXE's folder into the prefix and run EXE
#   harness.sh wine BUILD ARGS        run wine in the sandbox (working folder C:\)
#   harness.sh inside BUILD CMD       run a Linux command in the sandbox
#   harness.sh windows-path BUILD P   print the Linux path of the Windows path P
#   harness.sh display BUILD          print the session's X display
#   harness.sh endpoint BUILD         print the test endpoint's folder (a Linux
#                                     path; C:\vorud-endpoint inside)
#   harness.sh scale BUILD DPI        set the prefix's display scale (LogPixels: 96,
#                                     120, 144, 192, ...) and restart the session's
#                                     Wine for it; 96 is the prefix's default. The
#                                     scale stays with the prefix: whoever changes
#                                     it sets 96 again on every way out
#
# With the session runs the build tree's HTTP test endpoint
# (tools/endpoint/endpoint.sh) on 127.0.0.1, on the port the build tree was
# configured with (VORUD_ENDPOINT_PORT): the hosts built into the program
# name it, and the test programs find its files in C:\vorud-endpoint.
#
# With VORUD_DISPLAY set when the session starts, its programs show on that X
# display (a person's own screen) instead of a new Xvfb; its authority
# cookie, when xauth knows one, goes along into the sandbox.
#   harness.sh compositor BUILD       run a compositing manager on it (once), so that
#                                     per-pixel alpha shows over what lies below
#
# Wine runs in a Debian trixie root (tools/wine/root.sh) entered through a
# mount and process namespace of the build tree's own (tools/wine/sandbox.sh):
# the root is read-only there, and of the host only the build tree's Wine
# folder is bound in, so no Windows program reaches the host's files, not
# even through Wine's \\?\unix\ paths. In the prefix itself there is no Z:
# drive, and the profile folders that Wine links to $HOME are real folders.
# D: is a second drive inside the prefix (drive_d).
set -euo pipefail
shopt -s inherit_errexit

cmd=${1:?usage: harness.sh prefix|start|stop|run|wine|inside|windows-path|display|endpoint|compositor|scale BUILD ...}
build=$(cd "${2:?usage: harness.sh $cmd BUILD ...}" && pwd)
shift 2

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
winedir="$build/wine"
session="$winedir/session"
prefix="$winedir/prefix"
# The same folders as the programs inside the sandbox see them.
inside_winedir=/harness
inside_prefix="$inside_winedir/prefix"
wine_overrides="mscoree,mshtml="

mkdir -p "$session"

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# ----------------------------------------------------------------- endpoint
endpoint_dir() { echo "$prefix/drive_c/vorud-endpoint"; }
endpoint_port() { sed -n 's/^VORUD_ENDPOINT_PORT:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true; }
ensure_endpoint() {
  local port
  port=$(endpoint_port)
  [ -n "$port" ] && [ -d "$prefix/drive_c" ] || return 0
  mkdir -p "$(endpoint_dir)"
  bash "$here/../endpoint/endpoint.sh" start "$(endpoint_dir)" "$port" >/dev/null
}
stop_endpoint() {
  [ -d "$(endpoint_dir)" ] || return 0
  bash "$here/../endpoint/endpoint.sh" stop "$(endpoint_dir)" >/dev/null 2>&1 || true
}

display_of_session() {
  if [ -f "$session/host-display" ]; then
    cat "$session/host-display"
    return 0
  fi
  local pid
  pid=$(cat "$session/xvfb.pid" 2>/dev/null || true)
  if alive "$pid" && [ -f "$session/display" ]; then
    cat "$session/display"
  fi
}

# Process 1 of the sandbox's namespaces, as the host numbers it: alive, and
# still the process whose root is the sandbox's (not another one that took
# its number).
sandbox_pid() {
  local pid
  pid=$(cat "$session/sandbox.pid" 2>/dev/null || true)
  if alive "$pid" && [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$(wine_root)" ]; then
    echo "$pid"
  fi
  return 0
}

# The root the sandbox runs, and the stamp of a prefix made for it by this
# recipe: a changed script or a new root makes a fresh prefix.
wine_root() { cat "$session/root" 2>/dev/null || true; }
stamp() {
  echo "$prefix/.vorud-ready-$(cksum <"${BASH_SOURCE[0]}" | cut -d' ' -f1)-$(basename "$(wine_root)")"
}

# ------------------------------------------------------------------ sandbox
# inside [-C DIR] CMD...: runs CMD in the sandbox with the Wine environment,
# in DIR (a path inside) or the prefix's C: drive (once there is one). The
# caller's standard handles pass through; its environment does not.
inside() {
  inside_command "$@" || return 1
  "${inside_argv[@]}"
}
# The same in a session of its own and with no handle of the caller's, so
# that nothing it leaves running holds the caller's pipes; it is waited for.
detached() {
  inside_command "$@" || return 1
  setsid --wait "${inside_argv[@]}" </dev/null >/dev/null 2>&1 7>&- 8>&-
}
inside_command() {
  local dir="$inside_prefix/drive_c"
  [ -d "$prefix/drive_c" ] || dir=$inside_winedir
  if [ "${1:-}" = "-C" ]; then
    dir=$2
    shift 2
  fi
  local ns
  ns=$(sandbox_pid)
  [ -n "$ns" ] || { echo "harness: the sandbox of $build is not running" >&2; return 1; }
  local authority=()
  [ -f "$session/xauthority" ] && authority=(XAUTHORITY="$inside_winedir/session/xauthority")
  # Sets inside_argv, the whole command line.
  inside_argv=(nsenter --target "$ns" --mount --pid --root -- /usr/bin/env -i -C "$dir"
    PATH=/usr/lib/wine:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LOGNAME=root
    LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/xdg DISPLAY="${DISPLAY:-}" "${authority[@]}"
    WINEPREFIX="$inside_prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="$wine_overrides"
    "$@")
}
wine() { inside /usr/lib/wine/wine64 "$@"; }
wineserver() { inside /usr/lib/wine/wineserver "$@"; }

start_sandbox() {
  [ -n "$(sandbox_pid)" ] && return 0
  end_sandbox
  local root
  root=$(bash "$here/root.sh")
  echo "$root" >"$session/root"
  rm -f "$session/sandbox.ready"
  # unshare forks the namespace's first process and keeps it from outliving
  # unshare itself.
  setsid unshare --mount --pid --fork --kill-child --propagation private -- \
    bash "$here/sandbox.sh" "$root" "$winedir" "$session/sandbox.ready" \
    </dev/null >"$session/sandbox.log" 2>&1 7>&- 8>&- &
  local unshare=$! i child=""
  echo "$unshare" >"$session/unshare.pid"
  # Ready once its mounts are made and it has entered the root.
  for i in $(seq 1 100); do
    if [ -f "$session/sandbox.ready" ]; then
      child=$(cat "/proc/$unshare/task/$unshare/children" 2>/dev/null | tr -d ' ')
      if [ -n "$child" ] && [ "$(readlink "/proc/$child/root" 2>/dev/null)" = "$root" ]; then
        echo "$child" >"$session/sandbox.pid"
        return 0
      fi
    fi
    alive "$unshare" || break
    sleep 0.1
  done
  echo "harness: the sandbox did not start:" >&2
  cat "$session/sandbox.log" >&2
  end_sandbox
  exit 1
}

# Ends the namespace's first process, and with it every process left
# inside, then unshare, which waits for it (and ignores SIGTERM).
end_sandbox() {
  local pid i
  pid=$(sandbox_pid)
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  pid=$(cat "$session/unshare.pid" 2>/dev/null || true)
  if alive "$pid" && [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = unshare ]; then
    kill -KILL "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do
      alive "$pid" || break
      sleep 0.1
    done
  fi
  rm -f "$session/unshare.pid" "$session/sandbox.pid" "$session/sandbox.ready"
}

# The prefix's wineserver listens on a socket in the sandbox's /tmp, in a
# folder named after the prefix folder's device and inode.
wineserver_running() {
  local ns dev ino
  ns=$(sandbox_pid)
  [ -n "$ns" ] || return 1
  read -r dev ino < <(stat -c '%d %i' "$prefix" 2>/dev/null) || return 1
  find "/proc/$ns/root/tmp" -maxdepth 3 -type s \
    -path "*/server-$(printf '%x' "$dev")-$(printf '%x' "$ino")/socket" 2>/dev/null | grep -q .
}

# ------------------------------------------------------------------- prefix
registry_file() {
  # Multi-string value data as regedit's hex(7) form.
  local link
  link=$( { printf 'wqy-microhei.ttc,WenQuanYi Micro Hei\0\0'; } | iconv -f UTF-8 -t UTF-16LE \
          | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /,/g')
  cat <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"微软雅黑"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"Microsoft YaHei UI"="WenQuanYi Micro Hei"
"宋体"="WenQuanYi Micro Hei"
"SimSun"="WenQuanYi Micro Hei"
"新細明體"="WenQuanYi Micro Hei"
"PMingLiU"="WenQuanYi Micro Hei"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=hex(7):$link
"Microsoft Sans Serif"=hex(7):$link
"MS Shell Dlg"=hex(7):$link
"MS Shell Dlg 2"=hex(7):$link
EOF
}

# A failed step of making the prefix: said, and after the third try the end,
# with the tail of Wine's log.
prefix_failed() {
  echo "harness: $1" >&2
  if [ "$2" -ge 3 ]; then
    tail -n 30 "$winedir/wineboot.log" >&2 || true
    exit 1
  fi
  sleep 1
}

make_prefix() {
  local stamp
  stamp=$(stamp)
  [ -f "$stamp" ] && return 0
  exec 8>"$winedir/.prefix.lock"
  flock 8
  if [ -f "$stamp" ]; then
    exec 8>&-
    return 0
  fi

  echo "harness: making the Wine prefix in $prefix" >&2
  wineserver -k 2>/dev/null || true
  stop_endpoint
  rm -rf --one-file-system "$prefix"
  mkdir -p "$prefix"
  : >"$winedir/wineboot.log"
  local try
  for try in 1 2 3; do
    wine wineboot -i </dev/null >>"$winedir/wineboot.log" 2>&1 7>&- 8>&- || true
    wineserver -w || true
    [ -f "$prefix/system.reg" ] && [ -d "$prefix/drive_c/windows" ] && break
    prefix_failed "wineboot did not make the prefix (try $try)" "$try"
    rm -rf --one-file-system "$prefix"
    mkdir -p "$prefix"
  done

  # No drive but C: — in particular no Z: onto the file system's root.
  local d
  for d in "$prefix"/dosdevices/?:; do
    [ "$(basename "$d")" = "c:" ] && continue
    rm -f "$d"
  done
  # A second fixed drive inside the prefix, for what differs off the Windows
  # drive.
  mkdir -p "$prefix/drive_d"
  ln -s ../drive_d "$prefix/dosdevices/d:"
  # Real folders instead of every link out of the prefix.
  local link
  while IFS= read -r -d '' link; do
    case "$(readlink -f "$link" 2>/dev/null || true)" in
      "$prefix"/*) ;;
      *) rm -f "$link"; mkdir -p "$link" ;;
    esac
  done < <(find "$prefix/drive_c" -type l -print0)
  if find "$prefix/drive_c" -type l | grep -q .; then
    echo "harness: links remain in the prefix:" >&2
    find "$prefix/drive_c" -type l >&2
    exit 1
  fi

  # Fonts: Wine's own and a CJK face the UI's Chinese fonts map to. The UI
  # and its tests need both: a missing one ends the set-up here.
  local root fonts="$prefix/drive_c/windows/Fonts"
  root=$(wine_root)
  mkdir -p "$fonts"
  cp -f "$root"/usr/share/wine/fonts/* "$fonts/"
  cp -f "$root/usr/share/fonts/truetype/wqy/wqy-microhei.ttc" "$fonts/"
  local f
  for f in tahoma.ttf tahomabd.ttf wqy-microhei.ttc; do
    [ -s "$fonts/$f" ] || { echo "harness: the font $f is missing from the prefix" >&2; exit 1; }
  done

  { printf '\xff\xfe'; registry_file | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } \
    >"$prefix/drive_c/vorud-harness.reg"
  for try in 1 2 3; do
    local code=0
    wine regedit /S 'C:\vorud-harness.reg' </dev/null >>"$winedir/wineboot.log" 2>&1 7>&- 8>&- || code=$?
    wineserver -w || true
    [ "$code" = 0 ] && break
    prefix_failed "regedit returned $code (try $try)" "$try"
  done
  rm -f "$prefix/drive_c/vorud-harness.reg"

  rm -f "$prefix"/.vorud-ready-*
  touch "$stamp"
  exec 8>&-
}

# ------------------------------------------------------------------ session
start_session() {
  exec 7>"$winedir/.session.lock"
  flock 7
  local display
  display=$(display_of_session)
  if [ -z "$display" ] && [ -n "${VORUD_DISPLAY:-}" ]; then
    display=$VORUD_DISPLAY
    rm -f "$session/xauthority"
    if command -v xauth >/dev/null 2>&1; then
      xauth extract "$session/xauthority" "$display" >/dev/null 2>&1 || rm -f "$session/xauthority"
    fi
    echo "$display" >"$session/host-display"
  fi
  if [ -z "$display" ]; then
    local n
    for n in $(seq 90 190); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    display=":$n"
    setsid bash -c 'Xvfb "$1" -screen 0 1280x1024x24 -nolisten tcp -ac </dev/null >/dev/null 2>&1 & echo $! >"$2"' \
      _ "$display" "$session/xvfb.pid" </dev/null >/dev/null 2>&1 7>&- 8>&-
    local i
    for i in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X${display#:}" ] && break
      sleep 0.1
    done
    if [ ! -e "/tmp/.X11-unix/X${display#:}" ]; then
      echo "harness: Xvfb did not start on $display" >&2
      exit 1
    fi
    echo "$display" >"$session/display"
  fi
  export DISPLAY="$display"
  start_sandbox
  make_prefix
  # A persistent wineserver and Wine's own background processes, started
  # detached so that nothing inherits the caller's pipes.
  if ! wineserver_running; then
    # A new session is at 96 DPI, even after a run that set another scale
    # and was killed before it could set it back (the server is not running:
    # its registry file may be edited).
    if [ -f "$prefix/user.reg" ]; then
      awk '/^\[/ { desktop = ($0 ~ /^\[Control Panel\\\\Desktop\]/) }
           !(desktop && /^"LogPixels"=/)' "$prefix/user.reg" >"$prefix/user.reg.new" &&
        mv "$prefix/user.reg.new" "$prefix/user.reg"
    fi
    detached /usr/lib/wine/wineserver -p || true
    detached /usr/lib/wine/wine64 wineboot || true
  fi
  ensure_endpoint
  exec 7>&-
}

stop_session() {
  stop_endpoint
  if [ -n "$(sandbox_pid)" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  end_sandbox
  local pid
  for pid in $(cat "$session/xcompmgr.pid" "$session/xvfb.pid" 2>/dev/null || true); do
    if alive "$pid"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  rm -f "$session/xcompmgr.pid" "$session/xvfb.pid" "$session/display" "$session/host-display" "$session/xauthority"
  # Output files of programs whose run was killed before it could remove them.
  rm -f "$winedir"/run.??????
}

ensure_session() {
  local display
  display=$(display_of_session)
  if [ -z "$display" ] || [ -z "$(sandbox_pid)" ] || [ ! -f "$(stamp)" ] || ! wineserver_running; then
    start_session >&2
    display=$(display_of_session)
  fi
  export DISPLAY="$display"
  ensure_endpoint
}

# ---------------------------------------------------------------------- run
run_program() {
  local exe=${1:?harness.sh run BUILD EXE [ARGS]}
  shift
  exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
  ensure_session
  # The program runs from a copy of its folder inside the prefix, so it sees
  # only Windows paths on C:.
  local folder
  folder=$(basename "$(dirname "$exe")")
  (
    flock 6
    mkdir -p "$prefix/drive_c/vorud/$folder"
    cp -u -p -r "$(dirname "$exe")/." "$prefix/drive_c/vorud/$folder/"
  ) 6>"$winedir/.stage.lock"
  # The program writes to a file that is followed onto our output until the
  # program ends. A console program it starts gets a console host from Wine
  # that inherits the Unix standard handles and may outlive everything;
  # holding a file is harmless, holding the caller's pipe would keep ctest
  # waiting for its end of file.
  local out
  out=$(mktemp "$winedir/run.XXXXXX")
  inside -C "$inside_prefix/drive_c/vorud/$folder" /usr/lib/wine/wine64 \
    "C:\\vorud\\$folder\\$(basename "$exe")" "$@" </dev/null >"$out" 2>&1 &
  local program=$!
  tail -n +1 -s 0.2 -f --pid="$program" "$out" &
  local follower=$!
  local code=0
  wait "$program" || code=$?
  wait "$follower" || true
  rm -f "$out"
  return "$code"
}

start_compositor() {
  ensure_session
  exec 7>"$winedir/.session.lock"
  flock 7
  local pid
  pid=$(cat "$session/xcompmgr.pid" 2>/dev/null || true)
  if ! alive "$pid"; then
    setsid bash -c 'xcompmgr </dev/null >/dev/null 2>&1 & echo $! >"$1"' _ "$session/xcompmgr.pid" \
      </dev/null >/dev/null 2>&1 7>&-
    sleep 0.5
    pid=$(cat "$session/xcompmgr.pid" 2>/dev/null || true)
    if ! alive "$pid"; then
      echo "harness: the compositing manager did not start on $DISPLAY" >&2
      exit 1
    fi
  fi
  exec 7>&-
}

# ------------------------------------------------------------------- scale
# Wine reads the display scale of the user's desktop when its server starts:
# a new value takes a new wineserver, which ends every Windows program of the
# session. Without the value (a fresh prefix) the scale is 96.
scale_key='HKCU\Control Panel\Desktop'
current_scale() {
  local value
  value=$( { wine reg query "$scale_key" /v LogPixels 2>/dev/null || true; } | tr -d '\r' \
          | awk '$1 == "LogPixels" { print $3 }')
  if [ -n "$value" ]; then echo $((value)); else echo 96; fi
}
set_scale() {
  local dpi=${1:?harness.sh scale BUILD DPI}
  case "$dpi" in
    *[!0-9]*) echo "harness: $dpi is no DPI value" >&2; exit 2 ;;
  esac
  if [ "$dpi" -lt 96 ] || [ "$dpi" -gt 480 ]; then
    echo "harness: a scale of $dpi DPI is out of range (96 to 480)" >&2
    exit 2
  fi
  ensure_session
  exec 7>"$winedir/.session.lock"
  flock 7
  if [ "$(current_scale)" != "$dpi" ]; then
    if [ "$dpi" = 96 ]; then
      wine reg delete "$scale_key" /v LogPixels /f >/dev/null
    else
      wine reg add "$scale_key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    fi
    # The server writes the registry out as it ends.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    detached /usr/lib/wine/wineserver -p || true
    detached /usr/lib/wine/wine64 wineboot || true
    if [ "$(current_scale)" != "$dpi" ]; then
      echo "harness: the prefix's scale is $(current_scale) DPI, not $dpi" >&2
      exit 1
    fi
  fi
  exec 7>&-
}

# The Linux path of a path on the prefix's C: or D: drive.
windows_path() {
  local path=${1:?harness.sh windows-path BUILD PATH}
  local drive rest
  drive=$(echo "${path:0:1}" | tr 'A-Z' 'a-z')
  rest=$(echo "${path:2}" | tr '\\' '/')
  case "$drive" in
    c|d) echo "$prefix/drive_$drive$rest" ;;
    *) echo "harness: $path is on no drive of the prefix" >&2; return 1 ;;
  esac
}

case "$cmd" in
  prefix) ensure_session ;;
  start) start_session ;;
  stop) stop_session ;;
  run) run_program "$@" ;;
  wine) ensure_session; wine "$@" ;;
  inside) ensure_session; inside "$@" ;;
  windows-path) windows_path "$@" ;;
  display) ensure_session; echo "$DISPLAY" ;;
  endpoint) ensure_session; endpoint_dir ;;
  compositor) start_compositor ;;
  scale) set_scale "$@" ;;
  *) echo "harness: unknown command $cmd" >&2; exit 2 ;;
esac

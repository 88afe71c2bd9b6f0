#!/usr/bin/env bash
# Makes the Debian trixie root that the Wine harness runs Windows programs in,
# once, and prints its path.
#
#   tools/wine/root.sh
#
# The root holds Wine 10 with the i386 PE libraries of trixie's i386 libwine
# copied into its 64-bit tree, so that one 64-bit Wine runs both the x86_64
# and the i686 (PE32, through WoW64) programs without any 32-bit Linux
# library; Wine's fonts and the CJK font the UI's Chinese fonts map to; and
# an /etc/hosts, without which "localhost" does not resolve.
#
# Trixie's Wine needs trixie's C library, hence a root of its own rather
# than packages on the host. It is made with debootstrap from the mirror the
# system's apt sources name and cached outside the build tree (VORUD_CACHE,
# default ~/.cache/vorud), keyed by trixie's Wine version and this recipe:
# a new Wine in trixie or a changed recipe makes a new root, and the old ones
# are removed. Offline, the newest root already made is used.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../lib/private-apt.sh"

suite=trixie
cache=${VORUD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorud}
roots="$cache/wine-root"
# The recipe: the part of this script that makes the root (between its
# "making it" and "made" markers), so that other edits keep the root.
recipe=$(sed -n '/^# -* making it$/,/^# -* made$/p' "${BASH_SOURCE[0]}" | cksum | cut -d' ' -f1)
# Where the harness binds a build tree's Wine folder inside the root.
mount_point=/harness

log() { echo "wine-root: $*" >&2; }
fail() { log "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "making and entering the root needs root (chroot and mount namespaces)"
mkdir -p "$roots"
exec 9>"$roots/.lock"
flock 9

# ------------------------------------------------------------ trixie's lists
# A private apt configuration that knows only trixie's main archive, to read
# the Wine version the root would get.
aptdir="$roots/apt"
private_apt "$aptdir"
apt_opts+=(-o "APT::Architecture=amd64" -o "Acquire::Languages=none")

mirror=$(debian_archive_uri)
[ -n "$mirror" ] || fail "no Debian archive found in the system's apt sources"

trixie_wine_version() {
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$aptdir/sources.list"
  refresh_private_lists "$aptdir" || log "reading trixie's package lists failed (see $aptdir/update.log)"
  apt-cache "${apt_opts[@]}" show wine64 2>/dev/null | sed -n 's/^Version: //p' | head -n 1
}

# A root's folder name: the Wine version with the characters a path may not
# carry replaced, and the recipe.
root_name() { echo "$suite-wine-$(echo "$1" | tr '~:+' '_._')-$recipe"; }

newest_root() {
  ls -dt "$roots"/"$suite"-wine-*/ 2>/dev/null | while read -r d; do
    [ -f "$d/.complete" ] && { echo "${d%/}"; break; }
  done
}

version=$(trixie_wine_version)
if [ -z "$version" ]; then
  root=$(newest_root)
  [ -n "$root" ] || fail "trixie's Wine version is unknown and no root has been made yet"
  log "offline: using $root"
  echo "$root"
  exit 0
fi
root="$roots/$(root_name "$version")"
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

# ------------------------------------------------------------- making it
work="$root.partial"
rm -rf "$work"
mkdir -p "$work"
log "making the trixie root with Wine $version in $root (about a minute)"

# Runs a command inside the root being made, with /proc and /dev of its own
# mount namespace; the mounts vanish with the command.
in_work_root() {
  unshare --mount --propagation private -- bash -c '
    set -e
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    root=$1; shift
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"' _ "$work" "$@"
}

if ! debootstrap --variant=minbase --arch=amd64 "$suite" "$work" "$mirror" >"$work.log" 2>&1; then
  tail -n 20 "$work.log" >&2
  fail "debootstrap failed (see $work.log)"
fi
echo "deb $mirror $suite main" >"$work/etc/apt/sources.list"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$work/etc/hosts"

if ! in_work_root bash -c '
    set -e
    apt-get -qq update
    apt-get install -y -qq --no-install-recommends "wine64=$1" "libwine=$1" fonts-wine fonts-wqy-microhei
    dpkg --add-architecture i386
    apt-get -qq update
    cd /tmp
    apt-get download -qq "libwine:i386=$1"
    dpkg -x libwine_*_i386.deb /tmp/libwine-i386
    cp -a /tmp/libwine-i386/usr/lib/i386-linux-gnu/wine/i386-windows/. /usr/lib/x86_64-linux-gnu/wine/i386-windows/
    rm -rf /tmp/libwine-i386 /tmp/libwine_*_i386.deb
    apt-get clean
    rm -rf /var/lib/apt/lists/* /usr/share/doc /usr/share/man /usr/share/locale
  ' _ "$version" >>"$work.log" 2>&1; then
  tail -n 20 "$work.log" >&2
  fail "installing Wine in the root failed (see $work.log)"
fi

# What the harness relies on; a root without any of it fails here, loudly,
# rather than passing a set-up that later tests would trip over.
for f in usr/lib/wine/wine64 usr/lib/wine/wineserver \
         usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll \
         usr/lib/x86_64-linux-gnu/wine/i386-windows/ntdll.dll \
         usr/lib/x86_64-linux-gnu/wine/i386-windows/kernel32.dll \
         usr/lib/x86_64-linux-gnu/wine/x86_64-windows/wow64.dll \
         usr/share/wine/fonts/tahoma.ttf \
         usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
  [ -e "$work/$f" ] || fail "the root lacks /$f"
done
mkdir -p "$work$mount_point"
rm -f "$work.log"

# ------------------------------------------------------------------- made
mv "$work" "$root"
touch "$root/.complete"
# Older roots take two gigabytes each; one that a running sandbox still holds
# stays until a later run.
in_use() { for p in /proc/[0-9]*/root; do [ "$(readlink "$p" 2>/dev/null)" = "$1" ] && return 0; done; return 1; }
for old in "$roots"/"$suite"-wine-*; do
  [ "$old" = "$root" ] && continue
  [ -d "$old" ] || continue
  in_use "$old" || rm -rf --one-file-system "$old"
done
log "root ready"
echo "$root"

#!/usr/bin/env bash
# The first process of a harness sandbox: started by harness.sh as
#
#   unshare --mount --pid --fork --propagation private sandbox.sh ROOT WINEDIR READY
#
# it lays out the mounts of its new mount namespace and stays, as process 1
# of the new process namespace, until the harness stops it; every Windows
# program then runs inside with nsenter.
#
# Inside, a Windows program reaches the Linux file system only through
# Wine's \\?\unix\ paths, and there it finds:
#   /            the trixie root, read-only
#   /harness     the build tree's Wine folder (prefix and session), bound
#   /proc        this process namespace's own: no way to another process's root
#   /dev         a few character devices, a private pts and shm, no disk
#   /tmp         a tmpfs (wineserver's socket), with the host's X socket folder
set -euo pipefail

root=${1:?root} winedir=${2:?wine folder} ready=${3:?ready file}

# The root read-only, so that nothing run inside can change it for later runs.
mount --bind "$root" "$root"
mount -o remount,bind,ro "$root"

mount -t proc -o nosuid,nodev,noexec proc "$root/proc"

mount -t tmpfs -o mode=755,nosuid,size=1m dev "$root/dev"
for d in null zero full random urandom tty; do
  touch "$root/dev/$d"
  mount --bind "/dev/$d" "$root/dev/$d"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"

mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
mkdir -m 1777 "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mkdir -m 700 "$root/tmp/xdg"

mount --bind "$winedir" "$root/harness"

touch "$ready"
# Process 1 of the namespace: it adopts the processes whose parents end and
# reaps them; when it is killed, everything inside ends with it.
exec chroot "$root" /bin/bash -c 'trap "exit 0" TERM; while :; do sleep 3600 & wait $!; done'
